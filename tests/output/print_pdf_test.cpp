#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "output/print_page.h"
#include "station_fixture.h"

using namespace vt;

namespace {

// Pages need the window system's fonts: one application for the whole test program, on the
// platform the test runs under (offscreen).
void needGui() {
    static int argc = 1;
    static char name[] = "print_pdf_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// What pdftotext reads from the file ("-layout" keeps the columns); empty when it failed.
QString pdfText(const QString& file, const QString& mode = QStringLiteral("-layout")) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {mode, file, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils) could not read " << file.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text's lines that hold anything, right-trimmed.
QStringList filledLines(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        line.remove(u'\f');
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        if (!line.isEmpty()) out << line;
    }
    return out;
}

const QString kLongComment = QStringLiteral(
    "Met at the county fair in the summer, where the stand sold honey from the orchard hives "
    "and asked about a delivery every month to the shop in the High Street; call after six "
    "on weekdays and never on a Sunday, and remember that the back gate sticks in the wet.");

// The record with every field: Address Line 3 is the one empty box.
void fillEveryField(EditBuffer& b) {
    const std::vector<std::pair<int, const char*>> boxes = {{0, "Mr"},
                                                            {1, "John"},
                                                            {2, "Smith"},
                                                            {3, "J"},
                                                            {4, "1 High Street"},
                                                            {5, "Little Village"},
                                                            {7, "Oxford"},
                                                            {8, "Oxfordshire"},
                                                            {9, "OX1 2AB"},
                                                            {10, "England"},
                                                            {11, "01865 123456"},
                                                            {12, "01865 654321"},
                                                            {13, "07700 900123"},
                                                            {14, "01865 111222"},
                                                            {15, "Acme Trading Ltd"}};
    for (const auto& [box, text] : boxes) b.text[size_t(box)] = QString::fromUtf8(text);
    b.text[kCommentsBox] = kLongComment;
    for (int i = 0; i < 10; ++i)
        b.text[size_t(kFirstExtraBox + i)] = QStringLiteral("EXTRA%1VALUE").arg(i + 1);
}

// The labelled lines of that record as the listing orders them.
const std::vector<std::pair<QString, QString>> kEveryField = {
    {"Name", "Mr John Smith"},
    {"Company Name", "Acme Trading Ltd"},
    {"Address", "1 High Street"},
    {"", "Little Village"},
    {"", "Oxford"},
    {"", "Oxfordshire"},
    {"", "OX1 2AB"},
    {"", "England"},
    {"Telephone", "01865 123456"},
    {"Fax", "01865 654321"},
    {"Mobile_Telephone", "07700 900123"},
    {"Company Telephone", "01865 111222"},
};

// The printed lines of the file, page after page and top to bottom: each line's words left
// to right with the left and right edges of their boxes.
struct PdfWord {
    double x = 0, right = 0;
    QString text;
};
std::vector<std::vector<PdfWord>> pdfRows(const QString& file) {
    const QRegularExpression wordRe(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"[0-9.]+\">([^<]*)</word>"));
    std::vector<std::vector<PdfWord>> rows;
    for (const QString& page :
         pdfText(file, QStringLiteral("-bbox")).split(QStringLiteral("<page"))) {
        std::map<long, std::vector<PdfWord>> byLine;  // by the top edge, to a tenth of a point
        for (auto it = wordRe.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            byLine[std::lround(m.captured(2).toDouble() * 10)].push_back(
                {m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(4)});
        }
        for (auto& [top, words] : byLine) {
            std::sort(words.begin(), words.end(),
                      [](const PdfWord& a, const PdfWord& b) { return a.x < b.x; });
            rows.push_back(words);
        }
    }
    return rows;
}

// Checks the page against the listing: the heading, each label at the left with its value
// in one column to the right of every label, then "Comments" and the comment's words from
// the left edge. Positions are read from the words' boxes and compared within a character's
// width, so the check holds whatever widths the installed fonts have. A value given with
// leading spaces is printed with them: it starts that many spaces right of the column.
void expectListing(const QString& file, const std::vector<std::pair<QString, QString>>& fields,
                   const QString& comments) {
    const QStringList lines = filledLines(pdfText(file));
    ASSERT_GE(lines.size(), qsizetype(fields.size() + 2)) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("VANTROPE RECORD LISTING"));
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString& line = lines[qsizetype(i) + 1];
        const auto& [label, value] = fields[i];
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith(label)) << "labels at the left";
        EXPECT_EQ(line.mid(label.size()).trimmed(), value.trimmed());
        EXPECT_TRUE(line.mid(label.size()).startsWith(u' ')) << "a gap after the label";
    }
    const qsizetype after = qsizetype(fields.size()) + 1;
    ASSERT_GT(lines.size(), after);
    EXPECT_EQ(lines[after], QStringLiteral("Comments"));
    EXPECT_EQ(lines.mid(after + 1).join(u' ').simplified(), comments.simplified());

    const std::vector<std::vector<PdfWord>> rows = pdfRows(file);
    ASSERT_EQ(rows.size(), size_t(lines.size())) << "one printed line a text line";
    const double charWidth = 6;  // about one character of the listing's faces
    const double left = rows[0].front().x;
    double column = -1;
    double labelsEnd = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& [label, value] = fields[i];
        const std::vector<PdfWord>& row = rows[i + 1];
        SCOPED_TRACE(lines[qsizetype(i) + 1].toStdString());
        const size_t labelWords = size_t(label.split(u' ', Qt::SkipEmptyParts).size());
        ASSERT_GT(row.size(), labelWords);
        if (labelWords > 0) {
            EXPECT_NEAR(row.front().x, left, charWidth) << "labels at the left";
            labelsEnd = std::max(labelsEnd, row[labelWords - 1].right);
        }
        const double x = row[labelWords].x;
        const qsizetype spaces =
            value.size() - QString(value).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        if (spaces == 0 && column < 0) column = x;
        if (column < 0) continue;
        EXPECT_GE(x, column - charWidth) << "values in one column";
        EXPECT_LE(x, column + double(spaces) * charWidth / 2 + charWidth) << "values in one column";
    }
    EXPECT_GT(column, labelsEnd) << "values to the right of every label";
    for (size_t i = size_t(after) + 1; i < rows.size(); ++i)
        EXPECT_NEAR(rows[i].front().x, left, charWidth) << "comment lines from the left edge";
}

struct PrintPdf : ::testing::Test {
    test::SharedFolder folder;
    ScriptedUi ui;
    Station station{ui};
    QString file = folder.path(QStringLiteral("record.pdf"));
    void SetUp() override { needGui(); }
};

TEST_F(PrintPdf, EveryFieldInOrderAndColumnsWithoutTheExtraFields) {
    fillEveryField(station.buffer);
    ASSERT_EQ(printRecordToPdf(station, file), PrintOutcome::Printed);
    EXPECT_TRUE(ui.said.empty());
    const QString text = pdfText(file);
    expectListing(file, kEveryField, kLongComment);
    EXPECT_FALSE(text.contains(QStringLiteral("EXTRA"))) << "extra fields are not printed";
    EXPECT_EQ(text.count(u'\f'), 1) << "one page";
}

TEST_F(PrintPdf, CompanyOnlyPrintsTheFrameAndNothingUnderComments) {
    station.buffer.text[kCompanyNameBox] = QStringLiteral("Acme");
    ASSERT_EQ(printRecordToPdf(station, file), PrintOutcome::Printed);
    const QStringList lines = filledLines(pdfText(file));
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("VANTROPE RECORD LISTING"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Company Name ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Acme")));
    EXPECT_EQ(lines[2], QStringLiteral("Comments"));
}

TEST_F(PrintPdf, AddressLineTwoWithoutLineOneHasNoAddressLabel) {
    station.buffer.text[kTitleBox] = QStringLiteral("Ms");
    station.buffer.text[kForenameBox] = QStringLiteral("Ann");
    station.buffer.text[kSurnameBox] = QStringLiteral("Smith");
    station.buffer.text[5] = QStringLiteral("Little Village");
    ASSERT_EQ(printRecordToPdf(station, file), PrintOutcome::Printed);
    const QString text = pdfText(file);
    EXPECT_FALSE(text.contains(QStringLiteral("Address"))) << text.toStdString();
    expectListing(file, {{"Name", "Ms Ann Smith"}, {"", "Little Village"}}, {});
}

// Long values wrap at the right edge of the printable area, in their own column; a long
// comment goes on to a second page. Nothing is lost past the edge of the paper.
TEST_F(PrintPdf, LongValuesWrapAndContinueOnASecondPage) {
    station.buffer.text[kCompanyNameBox] = QString(50, u'W');
    station.buffer.text[kTitleBox] = QStringLiteral("Ms");
    station.buffer.text[kForenameBox] = QStringLiteral("Ann");
    station.buffer.text[kSurnameBox] = QStringLiteral("Smith");
    // Sixty short lines: more than the first page holds below the fields, less than two.
    QStringList comment;
    for (int i = 1; i <= 60; ++i)
        comment << QStringLiteral("Line%1 ").arg(i) + kLongComment.left(50);
    station.buffer.text[kCommentsBox] = comment.join(u'\n');
    ASSERT_EQ(printRecordToPdf(station, file), PrintOutcome::Printed);

    const QString text = pdfText(file);
    EXPECT_EQ(text.count(u'\f'), 2) << "two pages";
    const QStringList lines = filledLines(text);
    // The name and every part of the company name start in the same column. How many
    // parts there are depends on the fonts installed.
    const QStringList wrappedCompany =
        lines.filter(QRegularExpression(QStringLiteral("(^|\\s)W+$")));
    ASSERT_GE(wrappedCompany.size(), 2) << text.toStdString();
    const qsizetype column = lines[1].indexOf(QStringLiteral("Ms Ann Smith"));
    for (const QString& part : wrappedCompany)
        EXPECT_EQ(part.indexOf(u'W'), column) << part.toStdString();
    EXPECT_EQ(wrappedCompany.join(QString()).count(u'W'), 50) << text.toStdString();
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Line%1 ").arg(i))).size(), 1)
            << "comment line " << i;
    EXPECT_EQ(text.count(kLongComment.left(50)), 60);

    // Every word lies inside the page, left of the right margin (15 mm).
    const QString boxes = pdfText(file, QStringLiteral("-bbox"));
    const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\""));
    const auto page = pageRe.match(boxes);
    ASSERT_TRUE(page.hasMatch());
    const double limit = page.captured(1).toDouble() - 15 / 25.4 * 72 + 1;
    const QRegularExpression wordRe(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" "
                       "xMax=\"([0-9.]+)\""));
    int words = 0;
    for (auto it = wordRe.globalMatch(boxes); it.hasNext(); ++words) {
        const auto m = it.next();
        EXPECT_LE(m.captured(2).toDouble(), limit) << "a word runs past the right margin";
    }
    EXPECT_GT(words, 60 * 9);
}

// A printer's page as it comes (margins of a few points) or a printer that cannot print
// within 20 mm of the edge: every word of a two-page listing keeps at least 15 mm, or the
// printer's own limit, from every edge of the paper.
TEST_F(PrintPdf, TheListingKeepsClearOfEveryEdge) {
    constexpr double kPt = 72 / 25.4;  // points in a millimetre
    struct Case {
        const char* name;
        QMarginsF margins, minimum;  // points
        double edgeMm;
    };
    const Case cases[] = {
        {"a printer's default margins", QMarginsF(10, 10, 10, 15), QMarginsF(), 15},
        {"printable area 20 mm in", QMarginsF(), QMarginsF(20, 20, 20, 20) * kPt, 20},
        {"wider margins chosen", QMarginsF(25, 30, 25, 30) * kPt, QMarginsF(), 25},
    };
    station.buffer.text[kSurnameBox] = QStringLiteral("Smith");
    station.buffer.text[kCompanyNameBox] = QString(50, u'W');
    QStringList comment;
    for (int i = 1; i <= 60; ++i) comment << kLongComment.left(50);
    station.buffer.text[kCommentsBox] = comment.join(u'\n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QPdfWriter pdf(file);
            pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          c.margins, QPageLayout::Point, c.minimum));
            ASSERT_TRUE(paintListing(pdf, recordListing(station.buffer), printFamily()));
        }
        const QString boxes = pdfText(file, QStringLiteral("-bbox"));
        const QRegularExpression pageRe(
            QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
        const auto page = pageRe.match(boxes);
        ASSERT_TRUE(page.hasMatch());
        const double edge = c.edgeMm * kPt - 1;  // one point for rounding
        const double right = page.captured(1).toDouble() - edge;
        const double bottom = page.captured(2).toDouble() - edge;
        const QRegularExpression wordRe(
            QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                           "yMax=\"([0-9.]+)\""));
        int words = 0;
        double least = 1e9;
        for (auto it = wordRe.globalMatch(boxes); it.hasNext(); ++words) {
            const auto m = it.next();
            least = std::min({least, m.captured(1).toDouble(), m.captured(2).toDouble(),
                              right + edge - m.captured(3).toDouble(),
                              bottom + edge - m.captured(4).toDouble()});
        }
        EXPECT_GE(least, edge) << "closest word to an edge, in points";
        EXPECT_GT(words, 60 * 9);
        EXPECT_GE(pdfText(file).count(u'\f'), 2) << "the bottom of a page was reached";
    }
}

TEST_F(PrintPdf, AnEmptyRecordIsRefusedAndNothingIsWritten) {
    station.buffer.text[kFirstExtraBox + 2] = QString();
    EXPECT_EQ(printRecordToPdf(station, file), PrintOutcome::NothingToPrint);
    ASSERT_EQ(ui.said.size(), 1u);
    EXPECT_EQ(ui.said[0].text, QStringLiteral("There Is No Detail To Print"));
    EXPECT_EQ(ui.said[0].buttons, Buttons::Ok);
    EXPECT_EQ(ui.said[0].icon, Icon::Exclamation);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PrintPdf, AFileThatCannotBeWrittenIsReported) {
    station.buffer.text[kSurnameBox] = QStringLiteral("Smith");
    const QString nowhere = folder.path(QStringLiteral("missing/record.pdf"));
    EXPECT_EQ(printRecordToPdf(station, nowhere), PrintOutcome::Failed);
    ASSERT_EQ(ui.said.size(), 1u);
    EXPECT_EQ(ui.said[0].text, printFailedMessage(nowhere));
    EXPECT_EQ(ui.said[0].icon, Icon::Exclamation);
    EXPECT_EQ(station.buffer.text[kSurnameBox], QStringLiteral("Smith"));
}

// A new record typed but not saved prints what was typed.
TEST_F(PrintPdf, AnUnsavedTypedRecordPrintsWhatWasTyped) {
    test::CreateDatabase(folder);
    test::TestStation s(folder, QStringLiteral("ANN"));
    ASSERT_TRUE(s.Open());
    s.Add({{kSurnameBox, QStringLiteral("Stored")}});
    New_Record(s.station);
    for (QChar c : QStringLiteral("Typed")) ASSERT_TRUE(s.Type(kSurnameBox, c));
    for (QChar c : QStringLiteral("0123")) ASSERT_TRUE(s.Type(11, c));
    ASSERT_EQ(printRecordToPdf(s.station, file), PrintOutcome::Printed);
    // An empty title and forename leave their two spaces before the surname.
    expectListing(file, {{"Name", "  Typed"}, {"Telephone", "0123"}}, {});
    EXPECT_TRUE(s->buffer.label22.isEmpty()) << "printing makes no save";
}

// The family: the rule over the installed families, and the platform's sans-serif when the
// chosen family cannot write the text.
TEST_F(PrintPdf, TheFamilyFallsBackToTheSansSerifWhenItHasNoFont) {
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(printFamily({QStringLiteral("No Such Family 9f3a")}), sans);
    EXPECT_EQ(printFamily({}), sans);
    const QStringList installed = QFontDatabase::families();
    ASSERT_FALSE(installed.isEmpty());
    const QString chosen = choosePrintFamily(installed);
    if (QFontDatabase::writingSystems(chosen).contains(QFontDatabase::Latin))
        EXPECT_EQ(printFamily(), chosen);
    else
        EXPECT_EQ(printFamily(), sans);
    // Every machine the install script set up prints in the same widths, so the listing's
    // columns read back the same everywhere.
    EXPECT_TRUE(printFamily().startsWith(QLatin1String("Arial")) ||
                printFamily() == QLatin1String("Liberation Sans"))
        << "printing in " << printFamily().toStdString() << ": is fonts-liberation installed?";
    // A family that only the list names after a real one still loses to a real Arial-less
    // first family: the first of the list is taken as it stands.
    EXPECT_EQ(printFamily({installed.front(), QStringLiteral("No Such Family 9f3a")}),
              printFamily({installed.front()}));
}

// ---- the command line --------------------------------------------------------------------

struct PrintCommand : ::testing::Test {
    test::SharedFolder folder;
    QTemporaryDir home;
    QString number;

    void SetUp() override {
        Ui::CreateFormText form;
        for (int i = 0; i < 10; ++i) {
            form.descriptions[size_t(i)] = QStringLiteral("Extra %1").arg(i + 1);
            form.lengths[size_t(i)] = QStringLiteral("20");
        }
        test::CreateDatabase(folder, form);
        test::TestStation s(folder, QStringLiteral("SEED"));
        ASSERT_TRUE(s.Open());
        s.Add({{kSurnameBox, QStringLiteral("Other")}});
        New_Record(s.station);
        fillEveryField(s->buffer);
        Save_Record(s.station);
        number = s->buffer.label22;
        ASSERT_FALSE(number.isEmpty());
    }

    struct Run {
        int code;
        QString out, err;
    };
    // The command as a person runs it; `viaXvfb` starts it under xvfb-run (a real X server),
    // otherwise with no display at all.
    Run print(const QStringList& args, bool viaXvfb = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("VANTROPE_USER"), QStringLiteral("PRINTER"));
        QStringList all = QStringList{QStringLiteral("print")} + args +
                          QStringList{QStringLiteral("--dir"), folder.dir.path()};
        QProcess p;
        p.setProcessEnvironment(env);
        if (viaXvfb)
            p.start(QStringLiteral("xvfb-run"),
                    QStringList{QStringLiteral("-a"), QStringLiteral(VANTROPE_EXECUTABLE)} + all);
        else
            p.start(QStringLiteral(VANTROPE_EXECUTABLE), all);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}, QStringLiteral("did not finish")};
        }
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(PrintCommand, PrintsTheNumberedRecordIntoAPdfFile) {
    const QString file = folder.path(QStringLiteral("out.pdf"));
    const Run r = print({number, QStringLiteral("--out"), file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    const QString text = pdfText(file);
    expectListing(file, kEveryField, kLongComment);
    EXPECT_FALSE(text.contains(QStringLiteral("EXTRA")));
    EXPECT_FALSE(text.contains(QStringLiteral("Other")));
}

TEST_F(PrintCommand, AnUnknownNumberIsRefused) {
    const QString file = folder.path(QStringLiteral("out.pdf"));
    const Run r = print({QStringLiteral("999"), QStringLiteral("--out"), file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("There Is No Record Numbered 999")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PrintCommand, AWrongCommandLineIsAUsageError) {
    const QString file = folder.path(QStringLiteral("out.pdf"));
    for (const QStringList& args :
         {QStringList{number}, QStringList{QStringLiteral("--out"), file},
          QStringList{QStringLiteral("x1"), QStringLiteral("--out"), file},
          QStringList{number, QStringLiteral("7"), QStringLiteral("--out"), file}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(print(args).code, 2);
    }
    EXPECT_FALSE(QFile::exists(file));
}

// The offscreen platform and a real X server draw the same pages.
TEST_F(PrintCommand, OffscreenAndARealXServerGiveTheSameText) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    const QString offscreen = folder.path(QStringLiteral("offscreen.pdf"));
    const QString x11 = folder.path(QStringLiteral("x11.pdf"));
    Run r = print({number, QStringLiteral("--out"), offscreen});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = print({number, QStringLiteral("--out"), x11}, true);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString text = pdfText(offscreen);
    expectListing(offscreen, kEveryField, kLongComment);
    EXPECT_EQ(pdfText(x11), text);
    // Word by word at the same places, apart from the file's own dates.
    auto places = [](const QString& boxes) {
        return boxes.split(u'\n').filter(QStringLiteral("<word"));
    };
    EXPECT_EQ(places(pdfText(x11, QStringLiteral("-bbox"))),
              places(pdfText(offscreen, QStringLiteral("-bbox"))));
}

}  // namespace
