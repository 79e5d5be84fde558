/*
 * Runs the command-line program as a separate process for each step and checks exit code, stdout,
 * stderr and the exact bytes of the files it writes. The fixture builds a fresh two-record
 * database for each test, and every later command reaches it through the same temporary folder, so
 * state passes between runs only on disk. The tests cover delimited and fixed-length export, mail
 * merge with and without a header row, refusals, line breaks inside values and an empty database.
 * Expected rows come out in surname order, not in the order the records were added.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "run_vantrope.h"

namespace {

using Result = vt::test::Ran;

// `vantrope export` and `vantrope mailmerge` as separate processes on a database in a
// temporary folder.
class TransferCli : public ::testing::Test {
  protected:
    // The fatal assertions stop a test here if the database can't be built, so later failures
    // aren't just echoes of a broken setup. Smith is added first and Adams second, which makes the
    // expected order Adams, Smith a real check of sorting. Adams has only a surname and a country,
    // to exercise empty columns.
    void SetUp() override {
        ASSERT_EQ(run({"create", "--extra", "Birth Day:10"}).code, 0);
        ASSERT_EQ(run({"add", "Title=Mr", "First_Name=John", "Surname=Smith",
                       "Company_Name=Acme, Ltd", "Address_Line_1=1 High St", "Suburb=Leeds",
                       "Postcode=LS1 1AA", "Country=United Kingdom", "Extra_Field_1=1970"})
                      .code,
                  0);
        ASSERT_EQ(run({"add", "Surname=Adams", "Country=France"}).code, 0);
    }
    // The arguments are taken by value because the folder option is appended to them. The config
    // path lies inside the same temporary folder, so settings stay with the test too.
    Result run(QStringList args) {
        args << QStringLiteral("--dir") << dir.path();
        return vt::test::runVantrope(dir.path() + QStringLiteral("/config"), args);
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The marker text keeps a file that can't be opened distinct from one that exists but is
    // empty.
    QByteArray read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(TransferCli, ExportWritesAndAnswersTheOverwriteQuestion) {
    Result r = run({"export", "--out", path("out.txt").toUtf8().constData(), "--field", "Fullname",
                    "--field", "Company Name", "--field", "Birth Day"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The message shows the file name in upper case, while the file itself is read back under the
    // lower-case name that was given.
    EXPECT_EQ(r.out, QStringLiteral("2 Records Written To OUT.TXT\n"));
    EXPECT_EQ(r.err, QString());  // no progress bar when stderr is not a terminal
    // Values aren't quoted, so the comma in "Acme, Ltd" is dropped to keep the columns aligned.
    // Adams has neither company nor birth day, leaving two bare commas.
    EXPECT_EQ(read("out.txt"), QByteArray("Adams,,\r\nMr John Smith,Acme Ltd,1970\r\n"));

    // Without --overwrite the question is answered No: nothing written, exit 1.
    r = run({"export", "--out", path("out.txt").toUtf8().constData(), "--field", "Surname",
             "--fixed-length"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QStringLiteral("--overwrite"))) << r.err.toStdString();
    EXPECT_EQ(read("out.txt"), QByteArray("Adams,,\r\nMr John Smith,Acme Ltd,1970\r\n"));

    r = run({"export", "--out", path("out.txt").toUtf8().constData(), "--field", "Surname",
             "--fixed-length", "--overwrite"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Fixed-length output has no separators or line ends: two surnames padded to 30 give exactly
    // 60 bytes.
    EXPECT_EQ(read("out.txt"), QByteArray("Adams").leftJustified(30, ' ') +
                                   QByteArray("Smith").leftJustified(30, ' '));
}

TEST_F(TransferCli, RefusalsAndWrongCommandLines) {
    struct Case {
        QStringList args;
        int code;
        QString err;  // part of stderr
    };
    const QString db = path("VANTROPE.MDB");
    // Code 1 means a well-formed command was refused, code 2 that the command line itself was
    // wrong. The first two cases show that --overwrite doesn't open the way to the database or its
    // journal name.
    const Case cases[] = {
        {{"export", "--out", db, "--field", "Surname", "--overwrite"},
         1,
         "Unable To Open File Or Invalid File Name"},
        {{"mailmerge", "--out", db + "-journal", "--overwrite"},
         1,
         "Unable To Open File Or Invalid File Name"},
        {{"export", "--out", path("x.txt")}, 1, "No Fields Have Been Specified For Output"},
        {{"export", "--out", dir.path() + "/", "--field", "Surname"},
         1,
         "An Output Filename Must Be Specified"},
        {{"export", "--out", path("x.txt"), "--field", "Nonsense"}, 2, "Nonsense"},
        {{"export", "--field", "Surname"}, 2, "--out"},
        {{"mailmerge", "--out", path("x.txt"), "--bogus"}, 2, "mailmerge"},
    };
    // Taken before the loop, so the comparison at the end covers all the refused commands
    // together.
    const QByteArray before = read("VANTROPE.MDB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    EXPECT_EQ(read("VANTROPE.MDB"), before);
    EXPECT_FALSE(QFile::exists(path("x.txt")));
}

TEST_F(TransferCli, MailMergeFlavoursAndSettings) {
    Result r = run({"mailmerge", "--out", path("mm.csv").toUtf8().constData()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 Records Written To MM.CSV\n"));
    // The space before Address_Line_3 is part of the expected header. With default settings suburb
    // and postcode share one column, and United Kingdom is left blank while France is printed.
    EXPECT_EQ(read("mm.csv"), QByteArray("Name,Company_Name,Address_Line_1,Address_Line_2, "
                                         "Address_Line_3,Address_Line_4,Country\r\n"
                                         "Adams,,,,,,France\r\n"
                                         "Mr John Smith,Acme Ltd,1 High St,Leeds LS1 1AA,,,\r\n"));
    r = run({"mailmerge", "--out", path("mm.csv").toUtf8().constData(), "--wordperfect",
             "--overwrite", "--address-format", "3000", "--name-format", "1000"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // This flavour has no header row. With these two format settings the name is the surname
    // alone, the company and France disappear, and suburb and postcode take separate columns; the
    // row still has seven.
    EXPECT_EQ(read("mm.csv"), QByteArray("Adams,,,,,,\r\n"
                                         "Smith,1 High St,Leeds,LS1 1AA,,,\r\n"));
}

// Values holding line breaks (as `add`, the external and fixed-length imports store them)
// stay on their record's line in both export layouts and both mail-merge flavours.
TEST_F(TransferCli, LineBreaksInsideValuesKeepOneLinePerRecord) {
    ASSERT_EQ(run({"add", "Surname=Brown\r\nJr", "Company_Name=Acme\rWest, Ltd",
                   "Address_Line_1=1 High St\nBack", "Suburb=York", "Country=France"})
                  .code,
              0);
    Result r = run({"export", "--out", path("d.txt"), "--field", "Surname", "--field",
                    "Company Name", "--field", "Address Line 1"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // CR LF, a lone CR and a lone LF each become a single space, one kind being tried in each
    // field.
    EXPECT_EQ(read("d.txt"), QByteArray("Adams,,\r\nBrown Jr,Acme West Ltd,1 High St Back\r\n"
                                        "Smith,Acme Ltd,1 High St\r\n"));
    r = run({"export", "--out", path("f.txt"), "--field", "Surname", "--fixed-length"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Padding is counted after the replacement: "Brown Jr" is 8 characters plus 22 spaces, so the
    // next record still starts at a multiple of 30.
    EXPECT_EQ(read("f.txt"), QByteArray("Adams").leftJustified(30, ' ') +
                                 QByteArray("Brown Jr").leftJustified(30, ' ') +
                                 QByteArray("Smith").leftJustified(30, ' '));
    for (const bool wordPerfect : {false, true}) {
        SCOPED_TRACE(wordPerfect);
        // Both passes write the same file, so the second needs --overwrite.
        QStringList args = {"mailmerge", "--out", path("m.csv"), "--overwrite"};
        if (wordPerfect) args << "--wordperfect";
        r = run(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const QList<QByteArray> lines = read("m.csv").split('\n');
        const qsizetype headerLines = wordPerfect ? 0 : 1;
        // Splitting after the final line end yields one extra empty element: 1 + 3 + 1 = 5 with a
        // header, 0 + 3 + 1 = 4 without. The assertion is fatal because the next check indexes
        // into the list.
        ASSERT_EQ(lines.size(), headerLines + 3 + 1) << read("m.csv").toStdString();
        EXPECT_EQ(lines[headerLines + 1], QByteArray("Brown Jr,Acme West Ltd,1 High St Back,"
                                                     "York,,,France\r"));
        // The empty last element is left out; six commas mean seven columns, in the header as
        // well.
        for (const QByteArray& line : lines.mid(0, lines.size() - 1))
            EXPECT_EQ(line.count(','), 6) << line.toStdString();
    }
}

// Without records the commands refuse as the menus do, and write nothing.
TEST_F(TransferCli, NoRecordsIsRefusedAsTheMenusRefuse) {
    ASSERT_EQ(run({"delete", "1"}).code, 0);
    // Record 2 keeps its number after record 1 is deleted.
    ASSERT_EQ(run({"delete", "2"}).code, 0);
    struct Case {
        QStringList args;
        QString err;
    };
    const Case cases[] = {
        {{"export", "--out", path("x.txt"), "--field", "Surname"},
         "There Are No Records To Export"},
        {{"export", "--out", path("x.txt"), "--field", "Surname", "--fixed-length"},
         "There Are No Records To Export"},
        {{"export", "--vcard", "--out", path("x.txt")}, "There Are No Records To Export"},
        {{"mailmerge", "--out", path("x.txt")},
         "There Are No Records With Which To Create A Mailmerge File"},
        {{"mailmerge", "--out", path("x.txt"), "--wordperfect"},
         "There Are No Records With Which To Create A Mailmerge File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        // Checked inside the loop, so the trace names the command that left a file behind.
        EXPECT_FALSE(QFile::exists(path("x.txt")));
    }
}

}  // namespace
