/*
 * Tests how address files are read and stored: text lines, quoted records over several lines,
 * fixed-width blocks, suggested mappings, previews, and the messages shown on bad input. The early
 * tests take one step alone, such as splitting a line or finding line ends. The later ones write a
 * file into a shared folder, run an import through an Office, and compare three things that must
 * agree: the returned count, the stored rows, and the counters in the database header. The random
 * tests use fixed seeds, so a failure comes back with the same data on the next run. The last
 * group runs an import against a second connection or a failing disk and checks that what was
 * committed is still whole.
 */
#include "transfer/import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "file_integrity.h"
#include "fuzz/delimited_walk.h"
#include "open_office.h"
#include "platform/engine.h"
#include "platform/fault_vfs.h"
#include "station_fixture.h"
#include "store/schema.h"
#include "stored_rows.h"
#include "transfer/encoding.h"
#include "transfer/import_external.h"
#include "transfer/text_file.h"
#include "transfer/vcard.h"

namespace vt {
namespace {

using test::headerValue;
using test::integrityOf;
using test::SharedFolder;
using test::StoredRow;
using test::storedRows;
using test::TestStation;

// Opening with WriteOnly truncates, so a test may reuse one name for case after case. The QFile
// closes, and so flushes, when the function returns, before the caller hands the path to a reader.
// A failed open is an EXPECT because gtest's fatal ASSERT macros only work in functions that
// return void.
QString writeFile(const SharedFolder& f, const QString& name, const QByteArray& bytes) {
    QFile file(f.path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return f.path(name);
}

using Row = StoredRow;

// Extra field 1 "Birthday" of length 6, or none.
Ui::CreateFormText birthdayField(bool extra) {
    Ui::CreateFormText form;
    // Index 0 is the slot the tests later read back as Extra_Field_1. The length is what cuts a
    // stored value: "1234567" ends up as "123456".
    if (extra) {
        form.descriptions[0] = QStringLiteral("Birthday");
        form.lengths[0] = QStringLiteral("6");
    }
    return form;
}

// A database folder with one open station.
struct Office : test::OpenOffice {
    // With the default, "Birthday" is a valid target name. The tests that map a column to it
    // depend on this.
    explicit Office(bool extra = true)
        : OpenOffice(QStringLiteral("IMPORTER"), birthdayField(extra)) {}
    // Writes next to the database, in the same folder, and replaces an earlier file of that name.
    QString file(const QString& name, const QByteArray& bytes) {
        return writeFile(folder, name, bytes);
    }
    // Targets go by position: the first name takes the first value of each record, the second name
    // the second value, and so on. The defaults are a comma and a double quote.
    ImportOutcome delimited(const QString& path, const QStringList& targets,
                            const QString& d = QStringLiteral(","),
                            const QString& q = QStringLiteral("\"")) {
        return Import_Delimited(s(), path, targets, d, q);
    }
};

// ---- value extraction ------------------------------------------------------------------

TEST(SplitDelimitedLine, QuotedPlainAndMissingValues) {
    struct Case {
        const char* line;
        const char* q;
        // How many values the caller wants. A longer line is cut off there and a shorter one is
        // filled up with empty values, so the result has exactly this size.
        int count;
        QStringList want;
    };
    // "a,,c" asked for 4 values gives "a", "", "c" and one empty value as filler, while "a,b,c,d"
    // asked for 2 stops after "b". Spaces around a value belong to it, and an empty quote string
    // switches quoting off altogether.
    const Case cases[] = {
        {R"("Smith","John")", "\"", 2, {"Smith", "John"}},
        {R"("",x)", "\"", 2, {"", "x"}},
        {R"(")", "\"", 1, {""}},
        {R"("abc)", "\"", 1, {"abc"}},
        {R"(abc")", "\"", 1, {"abc"}},
        // A quoted comma stays in its value; doubled quotes give one.
        {R"("Smith, Jr","say ""hi""",3)", "\"", 3, {"Smith, Jr", R"(say "hi")", "3"}},
        // Text after the closing quote is kept up to the next delimiter.
        {R"("ab"cd,e)", "\"", 2, {"abcd", "e"}},
        // Never closed: to the end of the line, doubled quotes still one.
        {R"(x,"a,""b,c)", "\"", 3, {"x", R"(a,"b,c)", ""}},
        // Not starting with the quote: doubled quotes are kept.
        {R"(O""Brien,y)", "\"", 2, {R"(O""Brien)", "y"}},
        {"a,,c", "\"", 4, {"a", "", "c", ""}},
        {"a,b,c,d", "\"", 2, {"a", "b"}},
        {" a , b", "\"", 2, {" a ", " b"}},
        {"a,", "\"", 3, {"a", "", ""}},
        // No text delimiter: quotes are plain characters.
        {R"("a,b")", "", 2, {"\"a", "b\""}},
    };
    // SCOPED_TRACE adds the line to any failure message, without which a failing entry of the
    // table could not be told from its neighbours.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(
            splitDelimitedLine(QString::fromUtf8(c.line), u',', QString::fromUtf8(c.q), c.count),
            c.want);
    }
}

// Random lines: always exactly one value per entry, and a line built from values without
// delimiters or quotes splits back into them.
TEST(SplitDelimitedLine, RandomLines) {
    QRandomGenerator rng(11);
    // The comma and the double quote are active here. The tab and semicolon have no meaning under
    // these settings and must pass through as plain text, as must é and a lone CR.
    const QString alphabet = QStringLiteral("ab ,\"\t;é\r");
    for (int n = 0; n < 20000; ++n) {
        QString line;
        const int len = int(rng.bounded(40));
        for (int i = 0; i < len; ++i) line += alphabet[int(rng.bounded(alphabet.size()))];
        // Runs from 0 to 7, so asking for no values at all is covered too and must give an empty
        // list.
        const int count = int(rng.bounded(8));
        const QStringList v = splitDelimitedLine(line, u',', QStringLiteral("\""), count);
        ASSERT_EQ(v.size(), count) << line.toStdString();
        // Every value of the line (the preview's split) begins with the import's, which
        // only adds empty values beyond the line's end.
        const QStringList all = splitDelimitedLine(line, u',', QStringLiteral("\""), -1);
        // Even an empty line holds one value, the empty one.
        ASSERT_GE(all.size(), 1);
        // QStringList::value gives an empty string for an index past the end, so the comparison
        // also covers the filler values without a bounds check.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(v[i], all.value(i)) << line.toStdString() << " value " << i;
        // The bound is at least 1, so there is at least one part. Parts have 0 to 3 characters,
        // and a single empty part joins to an empty line, which must split back into one empty
        // value.
        QStringList parts;
        for (int i = 0; i < 1 + int(rng.bounded(5)); ++i)
            parts << QString(int(rng.bounded(4)), u'x');
        ASSERT_EQ(
            splitDelimitedLine(parts.join(u','), u',', QStringLiteral("\""), int(parts.size())),
            parts);
    }
}

// ---- line reading ----------------------------------------------------------------------

QStringList readAll(const QString& path, TextLineReader::Encoding* enc = nullptr) {
    // Shared by the tests that need a file's plain lines. An error is recorded but does not stop
    // the caller, who gets whatever lines were read.
    TextLineReader r;
    EXPECT_TRUE(r.Open(path));
    // Asked before the first ReadLine, so Open must already have settled the encoding. In the
    // "utf8 cut at the end" case the byte that decides it stands on the second line.
    if (enc) *enc = r.encoding();
    QStringList lines;
    QString line;
    while (r.ReadLine(line)) lines << line;
    // ReadLine returns false at the end of the file, and a read error would end the loop in the
    // same way. Only Failed tells a complete list from a broken-off one.
    EXPECT_FALSE(r.Failed());
    return lines;
}

TEST(TextLineReader, LineEndsAndEncodings) {
    SharedFolder f;
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList want;
        TextLineReader::Encoding enc;
    };
    using E = TextLineReader::Encoding;
    // CR LF in that order is one line end, while LF CR is two with an empty line between them. One
    // byte sequence that is not valid UTF-8 turns the whole file into Windows-1252, so a lone 0xC3
    // reads as Ã. The byte order mark is not part of the first line, and an empty file has no
    // lines rather than one empty line.
    const Case cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}, E::Utf8},
        {"lf", "a\nb\n", {"a", "b"}, E::Utf8},
        {"cr", "a\rb\r", {"a", "b"}, E::Utf8},
        {"mixed, no end", "a\r\n\nb\rc", {"a", "", "b", "c"}, E::Utf8},
        {"lf cr is two ends", "a\n\rb", {"a", "", "b"}, E::Utf8},
        {"bom", "\xEF\xBB\xBFM\xC3\xBCller\n", {QStringLiteral("Müller")}, E::Utf8},
        {"cp1252", "M\xFCller \x80\x96\n", {QStringLiteral("Müller €–")}, E::Windows1252},
        {"utf8 cut at the end",
         "ok\n\xC3",
         {QStringLiteral("ok"), QStringLiteral("Ã")},
         E::Windows1252},
        {"empty", "", {}, E::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLineReader::Encoding enc{};
        EXPECT_EQ(readAll(writeFile(f, QStringLiteral("t.txt"), c.bytes), &enc), c.want);
        EXPECT_EQ(enc, c.enc);
    }
}

// A CR LF split across the reader's buffer refills is still one line end, and a line of a
// megabyte comes through whole.
TEST(TextLineReader, LongLinesAndEndsAcrossBuffers) {
    SharedFolder f;
    // The first three sizes lie around 64 KiB. With 65535 characters the CR is the last byte of
    // the first 65536 and the LF the first byte after them; with 65536 and 65537 the line itself
    // runs across that border.
    for (int len : {65535, 65536, 65537, 1 << 20}) {
        SCOPED_TRACE(len);
        const QByteArray big(len, 'x');
        const QStringList lines =
            readAll(writeFile(f, QStringLiteral("t.txt"), big + "\r\n" + big + "\r\nz"));
        // Fatal because the checks below index the list. The third line is the "z", which has no
        // line end and must still be returned.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].size(), len);
        EXPECT_EQ(lines[1].size(), len);
        EXPECT_EQ(lines[2], QStringLiteral("z"));
    }
}

// Accounts for each byte of a file by adding up what the reader gives out: the characters of the
// lines plus the bytes of the line ends.
TEST(TextLineReader, RandomBytesGiveBackEveryByte) {
    SharedFolder f;
    QRandomGenerator rng(5);
    for (int n = 0; n < 40; ++n) {
        QByteArray b;
        const int len = int(rng.bounded(300000));
        b.resize(len);
        // The literal has seven bytes before its terminator, so bounded(7) can pick each of them
        // but not the closing NUL. C3 A9 is a valid UTF-8 pair, but picked at random the three
        // high bytes soon stand in an order that is not valid, which sends the file down the
        // Windows-1252 path.
        for (int i = 0; i < len; ++i) b[i] = "ab\r\n\xC3\xA9\x80"[rng.bounded(7)];
        TextLineReader r;
        ASSERT_TRUE(r.Open(writeFile(f, QStringLiteral("r.txt"), b)));
        QString line;
        qint64 chars = 0;
        int lines = 0;
        while (r.ReadLine(line)) {
            chars += line.size();
            ++lines;
        }
        // Position counts bytes, not characters, so it must reach the file's length under either
        // encoding.
        EXPECT_EQ(r.Position(), len);
        // Only here is one byte one character, which makes the character count predictable. A file
        // that happens to be valid UTF-8, an empty one for instance, skips these checks.
        if (r.encoding() == TextLineReader::Encoding::Windows1252) {
            // A CR LF pair is counted once under CR and once under LF, so the pairs are taken off
            // again. "a\r\nb\r" has two CR, one LF and one pair: 2 + 1 - 1 = 2 ends.
            const qint64 ends = b.count('\r') + b.count('\n') - b.count("\r\n");
            EXPECT_EQ(chars, len - b.count('\r') - b.count('\n'));
            // Text after the last line end is a line as well, hence one more when the file ends in
            // neither CR nor LF.
            EXPECT_EQ(lines, ends + (len > 0 && !b.endsWith('\r') && !b.endsWith('\n') ? 1 : 0));
        }
    }
}

// ---- the Import dialog -----------------------------------------------------------------

TEST(ImportDialog, ExtensionRuleAndOk) {
    // The extension outweighs the format chosen before, and its case does not matter: ADDR.DBF
    // gives dBASE IV although FoxPro was passed in. For a.csv the delimited format stays.
    EXPECT_EQ(formatForFile(QStringLiteral("c:/x/addr.mdb"), kFixedLengthFormat),
              QStringLiteral("Microsoft Access"));
    EXPECT_EQ(formatForFile(QStringLiteral("ADDR.DBF"), QStringLiteral("FoxPro version 2.5")),
              QStringLiteral("dBASE IV"));
    EXPECT_EQ(formatForFile(QStringLiteral("a.csv"), kTextDelimitedFormat), kTextDelimitedFormat);

    Office o;
    // These count the hand-over to the fixed-length and the delimited step. Checking for exactly 1
    // after both refused and accepted calls shows that a refusal hands nothing over and that the
    // right step runs once.
    int fixed = 0, delimited = 0;
    // The result says whether the dialog may close: true when the file was handed on, false when a
    // message was shown and the user has to choose again.
    auto ok = [&](const QString& file, const QString& format) {
        return importOk(
            o.s(), file, format, [&] { ++fixed; }, [&] { ++delimited; });
    };
    EXPECT_FALSE(ok(QString(), kFixedLengthFormat));
    EXPECT_EQ(o.ui().LastText(), kNoImportFileMessage);
    const QString missing = o.folder.path(QStringLiteral("missing.txt"));
    EXPECT_FALSE(ok(missing, kFixedLengthFormat));
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("Unable To Open ") + missing +
                                     QStringLiteral("\nPlease Re-Enter Filename"));
    EXPECT_FALSE(ok(o.folder.folder(), kFixedLengthFormat));  // a folder is no file
    const QString file = o.file(QStringLiteral("a.txt"), "x\n");
    EXPECT_TRUE(ok(file, kFixedLengthFormat));
    EXPECT_TRUE(ok(file, kTextDelimitedFormat));
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(delimited, 1);
    // Remembered so that the checks below can tell one new message from several, which LastText
    // alone would not show.
    const size_t said = o.ui().said.size();
    // A text file is no database: the format's message, and the dialog stays open.
    EXPECT_FALSE(ok(file, QStringLiteral("Paradox")));
    ASSERT_EQ(o.ui().said.size(), said + 1);
    EXPECT_EQ(o.ui().LastText(), file + QStringLiteral(" is not a valid Paradox Database"));
    EXPECT_TRUE(ok(file, QStringLiteral("Parad")));  // matches no format: nothing happens
    EXPECT_EQ(o.ui().said.size(), said + 1);
    EXPECT_FALSE(o.ui().Busy());
    // Choosing a file and a format stores nothing. Records come only from the import that follows.
    EXPECT_TRUE(storedRows(o.s()).empty());
}

// The Import dialog's "can it be read" step and each import itself, on sources no import
// may read: nothing waits (a pipe without a writer used to freeze the window), nothing is
// read, and the message names the file.
TEST(ImportDialog, HostileSourcesAreRefusedForEveryFormat) {
    Office o;
    // Without a name, path() is the database file itself. It must not be read as a source: on
    // POSIX systems a process that closes any descriptor of a file loses its record locks on it,
    // and the station has this file open.
    const QString db = o.folder.path();
    const QString fifo = o.folder.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    o.file(QStringLiteral("VANTROPE.MDB-journal"), {});  // empty: never a hot journal
    // The name ends in .dbf but leads to the open database, so the check has to follow the link
    // rather than go by the name.
    const QString link = o.folder.path(QStringLiteral("link.dbf"));
    ASSERT_TRUE(QFile::link(db, link));
    // The two devices deliver bytes without end, so reading until the end of the file would not
    // return. The folder and the missing file cover the ordinary mistakes.
    const QString sources[] = {fifo,
                               QStringLiteral("/dev/zero"),
                               QStringLiteral("/dev/urandom"),
                               o.folder.dir.path(),
                               db,
                               db + QStringLiteral("-journal"),
                               link,
                               o.folder.path(QStringLiteral("missing.txt"))};
    QStringList formats = importFormats();
    formats << kVcardFormat;
    for (const QString& path : sources) {
        SCOPED_TRACE(path.toStdString());
        const QString refused = unableToOpenMessage(path);
        // One counter for the three kinds of hand-over, since a refused source must reach none of
        // them whatever the format.
        int handedOver = 0;
        for (const QString& format : formats) {
            SCOPED_TRACE(format.toStdString());
            EXPECT_FALSE(importOk(
                o.s(), path, format, [&] { ++handedOver; }, [&] { ++handedOver; },
                [&](ExternalHandOver&) { ++handedOver; }));
            EXPECT_EQ(o.ui().LastText(), refused);
        }
        EXPECT_EQ(handedOver, 0);
        // The imports are also called directly, without importOk before them, so each must refuse
        // the source by itself. A check in the dialog alone would not pass here.
        EXPECT_EQ(o.delimited(path, {"Surname"}).result, ImportOutcome::Result::Refused);
        EXPECT_EQ(o.ui().LastText(), refused);
        // Record length and field width are both 4, so the layout is in order and the refusal can
        // only be about the source.
        EXPECT_EQ(Import_Fixed(o.s(), path, QStringLiteral("4"),
                               {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("4"))})
                      .result,
                  ImportOutcome::Result::Refused);
        EXPECT_EQ(o.ui().LastText(), refused);
        EXPECT_EQ(Import_Vcard(o.s(), path).result, ImportOutcome::Result::Refused);
        EXPECT_EQ(o.ui().LastText(), refused);
        EXPECT_FALSE(o.ui().Busy());
    }
    EXPECT_TRUE(storedRows(o.s()).empty());
}

// ---- delimited import ------------------------------------------------------------------

TEST(DelimitedMapping, AddRemoveAndRenumber) {
    // New entries are numbered on from the end of the list. The second call offers Surname again,
    // which is dropped as already mapped, while the discard entry may repeat and becomes Field 04,
    // with Town as Field 05.
    QStringList m = addMapping({}, {"Surname", "First Name", kDiscardField});
    m = addMapping(m, {"Surname", kDiscardField, "Town"});
    EXPECT_EQ(
        m, (QStringList{"Field 01 - Surname", "Field 02 - First Name", "Field 03 - {Discard Field}",
                        "Field 04 - {Discard Field}", "Field 05 - Town"}));
    // The index starts at 0, so 1 takes out "First Name". The entries behind it move up and are
    // numbered afresh, because the number must stay equal to the column's place in the file.
    m = removeMapping(m, 1);
    EXPECT_EQ(m, (QStringList{"Field 01 - Surname", "Field 02 - {Discard Field}",
                              "Field 03 - {Discard Field}", "Field 04 - Town"}));
    // Strips the "Field 04 - " in front and gives back the bare target name.
    EXPECT_EQ(mappingTarget(m[3]), QStringLiteral("Town"));
}

TEST(DelimitedImport, TargetListFollowsEditionAndExtraFields) {
    Office o;
    const QStringList t = delimitedTargets(o.s());
    EXPECT_EQ(t.first(), QStringLiteral("Title"));
    EXPECT_TRUE(t.contains(QStringLiteral("Town")));
    EXPECT_TRUE(t.contains(QStringLiteral("County")));
    EXPECT_TRUE(t.contains(QStringLiteral("Postcode")));
    // The extra field comes after the built-in ones and just before the discard entry. The
    // fixed-length list ends in a discard entry of its own, kDiscard, which is a different
    // constant.
    EXPECT_EQ(t[t.size() - 2], QStringLiteral("Birthday"));
    EXPECT_EQ(t.last(), kDiscardField);
    EXPECT_FALSE(t.contains(kNotUsed));
    EXPECT_EQ(fixedTargets(o.s()).last(), kDiscard);
}

// A file as Python's csv module writes it: every column lands in its place.
TEST(DelimitedImport, PythonCsvWithQuotedCommasAndDoubledQuotes) {
    Office o;
    const QString path = o.folder.path(QStringLiteral("py.csv"));
    QProcess py;
    // Python quotes a value only where it must and doubles the quotes inside, so the first row is
    // "Smith, 0","Jo ""Jr"" 0","1, High St",Leeds,Ünïcode,x. Opening with newline='' keeps Python
    // from changing the CR LF that its csv writer puts after each row.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv,sys\n"
                             "w=csv.writer(open(sys.argv[1],'w',newline='',encoding='utf-8'))\n"
                             "for i in range(50):\n"
                             "  w.writerow(['Smith, %d'%i,'Jo \"Jr\" %d'%i,'1, High St','Leeds',"
                             "'Ünïcode','x'])\n"),
              path});
    // Also false when python3 could not be started, so this test needs python3 on the machine and
    // fails without it.
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const ImportOutcome out = o.delimited(
        path, {"Surname", "First Name", "Address Line 1", "Town", "Country", "Birthday"});
    EXPECT_EQ(out.result, ImportOutcome::Result::Completed);
    EXPECT_EQ(out.imported, 50);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("50 Records Imported"));
    EXPECT_EQ(o.ui().said.back().icon, Icon::Information);
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 50u);
    // Rows are keyed by record number, which starts at 1 in a new database, so line i of the file
    // is record i + 1.
    for (int i = 0; i < 50; ++i) {
        const Row& r = rows.at(i + 1);
        EXPECT_EQ(r.at("Surname"), QStringLiteral("Smith, %1").arg(i));
        EXPECT_EQ(r.at("First_Name"), QStringLiteral("Jo \"Jr\" %1").arg(i));
        EXPECT_EQ(r.at("Address_Line_1"), QStringLiteral("1, High St"));
        // The target called Town is stored in the column Suburb. Target names and column names are
        // not the same set.
        EXPECT_EQ(r.at("Suburb"), QStringLiteral("Leeds"));
        EXPECT_EQ(r.at("Country"), QStringLiteral("Ünïcode"));
        EXPECT_EQ(r.at("Extra_Field_1"), QStringLiteral("x"));
        EXPECT_EQ(r.at("Locked_Flag"), QString());
    }
    EXPECT_EQ(headerValue(o.s(), "Record_Count"), QStringLiteral("50"));
    // The next free number is one past the last one used: after 50 records it is 51.
    EXPECT_EQ(headerValue(o.s(), "Next_Record_Number"), QStringLiteral("51"));
}

TEST(DelimitedImport, LfOnlyFileStoresOneRecordPerLine) {
    Office o;
    QByteArray bytes;
    for (int i = 0; i < 300; ++i) bytes += "Name" + QByteArray::number(i) + ",Leeds\n";
    const ImportOutcome out =
        o.delimited(o.file(QStringLiteral("lf.csv"), bytes), {"Surname", "Town"});
    EXPECT_EQ(out.imported, 300);
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 300u);
    // Record 300 comes from i = 299, the last line, so neither the first nor the last line was
    // lost.
    EXPECT_EQ(rows.at(300).at("Surname"), QStringLiteral("Name299"));
    EXPECT_EQ(rows.at(300).at("Suburb"), QStringLiteral("Leeds"));
}

TEST(DelimitedImport, StoringRules) {
    Office o;
    const QByteArray bytes =
        "   \r\n"                          // spaces only: skipped
        ",,\r\n"                           // nothing mapped has data: no record
        "ABCDE,Mr John Smith,x\r\n"        // initials before the full name are lost
        "Mr John Smith,ABCDE,1234567\r\n"  // after it they survive, cut to 3; extra cut to 6
        ",,,kept\r\n"    // only a discarded value: a record with every column empty
        " Lee ,,x\r\n";  // spaces stay
    const QString path = o.file(QStringLiteral("r.csv"), bytes);
    ImportOutcome out = o.delimited(path, {"Initials", "Fullname", "Birthday", kDiscardField});
    // Six lines give four records. The two skipped lines use up no record number, so record 1 is
    // the third line of the file.
    EXPECT_EQ(out.imported, 4);
    auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].at("Title"), QStringLiteral("Mr"));
    EXPECT_EQ(rows[1].at("First_Name"), QStringLiteral("John"));
    EXPECT_EQ(rows[1].at("Surname"), QStringLiteral("Smith"));
    EXPECT_EQ(rows[1].at("Initials"), QString());
    EXPECT_EQ(rows[1].at("Extra_Field_1"), QStringLiteral("x"));
    EXPECT_EQ(rows[2].at("Initials"), QString());  // the full name came after: blanked
    EXPECT_EQ(rows[3].at("Surname"), QString());
    // Initials are cut to three characters counting the leading space: " Lee " becomes " Le". The
    // empty full name after it does not blank them.
    EXPECT_EQ(rows[4].at("Initials"), QStringLiteral(" Le"));

    // Targets are worked through from left to right, and a full name resets the initials. With the
    // mapping turned round the full name comes first, so ABCDE outlives it and is cut to ABC. In
    // the first file the same line had put the name under Initials and ABCDE under Fullname.
    Office o2;
    const QString path2 = o2.file(QStringLiteral("r.csv"), "Mr John Smith,ABCDE,1234567\n");
    out = o2.delimited(path2, {"Fullname", "Initials", "Birthday"});
    rows = storedRows(o2.s());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[1].at("Initials"), QStringLiteral("ABC"));
    EXPECT_EQ(rows[1].at("Extra_Field_1"), QStringLiteral("123456"));

    // An empty mapping imports nothing.
    out = o2.delimited(path2, {});
    EXPECT_EQ(out.imported, 0);
    EXPECT_EQ(o2.ui().LastText(), QStringLiteral("0 Records Imported"));
}

// ---- records over several lines ---------------------------------------------------------

QStringList records(const QString& path, const QString& q = QStringLiteral("\"")) {
    // Runs the two readers as a chain: TextLineReader finds the physical lines, and
    // DelimitedReader joins those that belong to one quoted value.
    TextLineReader lines;
    EXPECT_TRUE(lines.Open(path));
    DelimitedReader reader(lines, u',', q);
    QStringList out;
    QString record;
    while (reader.Next(record)) out << record;
    EXPECT_FALSE(lines.Failed());
    // Looking for a closing quote means reading ahead. Once the last record is out, nothing may be
    // left unread, even when that search ran to the end and had to be taken back.
    EXPECT_EQ(lines.Position(), lines.Size());
    return out;
}

// A quoted value goes on over line ends to its closing quote; a quote the file never
// closes leaves its line a record of its own, and the lines after it are read as before.
TEST(DelimitedReader, QuotedValuesOverSeveralLines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList want;
    };
    // Line ends inside a value come back as CR LF whatever the file had. In the case "a / x"y,"z
    // the first quote does close on the second line, but the value "z opened behind it never does.
    // The first line therefore stands alone, and the search starts afresh with the second, where
    // the quote after x is plain text.
    const Case cases[] = {
        {"one line each", "a,b\r\nc,d\r\n", {"a,b", "c,d"}},
        {"a quoted CR LF", "\"a\r\nb\",c\r\nd\r\n", {"\"a\r\nb\",c", "d"}},
        {"LF and a lone CR inside", "\"a\nb\rc\",d\n", {"\"a\r\nb\r\nc\",d"}},
        {"a blank line inside", "\"a\n\nb\"\nc\n", {"\"a\r\n\r\nb\"", "c"}},
        {"two values open over the same ends",
         "x,\"a\nb\",\"c\nd\"\ne",
         {"x,\"a\r\nb\",\"c\r\nd\"", "e"}},
        {"a doubled quote at a line end stays inside", "\"a\"\"\nb\"\nc", {"\"a\"\"\r\nb\"", "c"}},
        {"a quote inside a plain value opens nothing", "O\"Brien,x\ny\n", {"O\"Brien,x", "y"}},
        {"a stray quote", "a\n\"b,c\nd\ne\n", {"a", "\"b,c", "d", "e"}},
        {"a quote that starts a line closes the value",
         "\"s\nt\n\"u\nv\"\nw\n",
         {"\"s\r\nt\r\n\"u", "v\"", "w"}},
        {"after a quote ran to the end, a later one does too",
         "\"a\nx\"y,\"z\nq\n",
         {"\"a", "x\"y,\"z", "q"}},
        {"the last line's quote", "a\nb,\"c", {"a", "b,\"c"}},
    };
    SharedFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records(writeFile(f, QStringLiteral("m.csv"), c.bytes)), c.want);
    }
    // Without a text delimiter every line is a record.
    EXPECT_EQ(records(writeFile(f, QStringLiteral("m.csv"), "\"a\nb\"\n"), QString()),
              (QStringList{"\"a", "b\""}));
}

// Random files of quotes, commas and line ends: the records hold every line once, in order,
// whatever the quotes do.
TEST(DelimitedReader, RandomFilesKeepEveryLineInOrder) {
    SharedFolder f;
    QRandomGenerator rng(13);
    for (int n = 0; n < 400; ++n) {
        QByteArray b(int(rng.bounded(400)), '\0');
        // The double quote and the LF each stand twice among the nine characters, so quoted values
        // that run over several lines turn up often.
        for (char& c : b) c = "ab\",\r\n \"\n"[rng.bounded(9)];
        const QString path = writeFile(f, QStringLiteral("r.csv"), b);
        QStringList joined;
        // Splitting at the line break that the reader puts in undoes the joining, so the list must
        // equal the plain lines of the file. A blank line is a record with empty text, which
        // splits into one empty part and so is counted too.
        for (const QString& record : records(path)) joined += record.split(kValueLineBreak);
        ASSERT_EQ(joined, readAll(path)) << b.toStdString();
    }
}

// The delimited fixtures and every input the fuzz driver ever found troublesome, read
// with each delimiter and quote the driver tries.
TEST(DelimitedReader, FixturesAndFuzzFindsReadWhole) {
    // DELIMITED_FIXTURES is a string literal that the build has to define as the path of the
    // fixture folder.
    const QDir fixtures(QStringLiteral(DELIMITED_FIXTURES));
    QStringList files;
    for (const QString& name : fixtures.entryList({"*.csv", "*.txt"}, QDir::Files))
        files << fixtures.filePath(name);
    const QDir found(fixtures.filePath(QStringLiteral("fuzz-found")));
    for (const QString& name : found.entryList(QDir::Files)) files << found.filePath(name);
    // Listing a folder that does not exist gives an empty list. Without this check a wrong path
    // would leave the loops below nothing to do and the test would pass.
    ASSERT_GE(files.size(), 4);
    for (const QString& file : files)
        for (const QChar d : {u',', u';', u'\t', u'"'})
            for (const char* q : {"\"", "'", ""}) {
                // The combinations include the double quote as delimiter and as text delimiter at
                // once, and that pair has to get through as well.
                SCOPED_TRACE(file.toStdString() + " " + char(d.unicode()) + " " + q);
                const test::DelimitedWalk walk = test::walkDelimited(file, d, QLatin1String(q), 23);
                EXPECT_TRUE(walk.opened);
                // The walk reports a broken rule as text, so an empty string means that it found
                // none, and a failure prints what went wrong.
                EXPECT_EQ(walk.broken, QString());
            }
}

// A contact as a web mail service exports it: notes and address over several lines, a
// doubled quote, a stray quote at the end. One record per contact; Comments keep their
// line breaks as CR LF, any other column gets a space for each.
// ---- column names and the preview ------------------------------------------------------

TEST(HeadingTargets, CommonHeadingsOfferAMapping) {
    SharedFolder folder;
    // The E-mail target in the cases is this extra field, so an Office, whose extra field is
    // Birthday, would not do. For the same reason "Birthday" counts as an unknown heading here.
    Ui::CreateFormText form;
    form.descriptions[0] = QStringLiteral("E-mail");
    form.lengths[0] = QStringLiteral("40");
    test::CreateDatabase(folder, form);
    TestStation st(folder, QStringLiteral("ME"));
    ASSERT_TRUE(st.Open());
    struct Case {
        QStringList headings, want;
    };
    // Case and outer spaces are ignored. In the last but one case "Phone" takes Telephone, "Home
    // Phone" would want it again and is discarded, and "Primary Email" takes E-mail. The final
    // "Email" is then left off, because nothing mapped follows it.
    const Case cases[] = {
        {{"Last Name", "Given Name", "E-mail Address"}, {"Surname", "First Name", "E-mail"}},
        // A web mail service's export (fixtures/delimited/webmail.csv).
        {{"First Name", "Last Name", "Notes", "Home Address", "E-mail"},
         {"First Name", "Surname", "Comments", "Address Line 1", "E-mail"}},
        {{"title", "FORENAME", " surname "}, {"Title", "First Name", "Surname"}},
        {{"Full Name", "Company", "Business Phone", "Mobile Phone", "Fax"},
         {"Fullname", "Company Name", "Company Telephone", "Mobile Telephone", "Fax"}},
        {{"Street", "Street 2", "City", "Postal Code", "Country/Region", "State"},
         {"Address Line 1", "Address Line 2", "Town", "Postcode", "Country", "County"}},
        // Unknown columns are discarded, and none is mapped after the last known one.
        {{"ID", "Surname", "Shoe Size", "Birthday"}, {"{Discard Field}", "Surname"}},
        // Each target once: its first column.
        {{"Phone", "Home Phone", "Primary Email", "Email"},
         {"Telephone", "{Discard Field}", "E-mail"}},
        {{"", "Nothing"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headings.join(u'|').toStdString());
        EXPECT_EQ(headingTargets(st.station, c.headings), c.want);
    }
}

// The first line, when it holds column names, is left out of the import; off, it is a
// record like any other.
TEST(DelimitedImport, HeaderLineIsNotImported) {
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header);
        Office o;
        const QString path =
            o.file(QStringLiteral("h.csv"), "Last Name,Given Name\r\nSmith,John\r\nJones,Mary\r\n");
        // The sixth argument is the progress callback, left empty here, and the last one says
        // whether the first line holds column names.
        const ImportOutcome out =
            Import_Delimited(o.s(), path, {QStringLiteral("Surname"), QStringLiteral("First Name")},
                             QStringLiteral(","), QStringLiteral("\""), {}, nullptr, header);
        EXPECT_EQ(out.imported, header ? 2 : 3);
        QStringList surnames;
        for (const auto& [n, row] : storedRows(o.s()))
            surnames << row.at(QStringLiteral("Surname"));
        // Sorted so that the comparison depends only on which records were stored, not on their
        // order.
        surnames.sort();
        EXPECT_EQ(surnames, header ? QStringList({"Jones", "Smith"})
                                   : QStringList({"Jones", "Last Name", "Smith"}));
    }
}

// The preview's records are the import's: read over the same line ends and quotes, blank
// lines passed over, at most the count asked for.
TEST(DelimitedSample, ReadsAsTheImportReads) {
    Office o;
    struct Case {
        QByteArray bytes;
        bool header;
        QStringList headings;
        QList<QStringList> rows;
    };
    // Rows keep the number of values their line has, with no filling up. In the third case the
    // blank line and the line of spaces are passed over before the headings are taken, and of six
    // data lines five are shown, the count used when none is given. A NUL byte leaves the whole
    // sample empty; the byte array is given its length because a C string would end at that byte.
    const Case cases[] = {
        {"a,b\n\n\"c,d\",e\n", false, {}, {{"a", "b"}, {"c,d", "e"}}},
        {"Name,Notes\r\nSmith,\"two\r\nlines\"\r\n",
         true,
         {"Name", "Notes"},
         {{"Smith", "two\r\nlines"}}},
        {"\n  \nH1,H2\n1\n2\n3\n4\n5\n6\n",
         true,
         {"H1", "H2"},
         {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
        {QByteArray("x\0y\n", 4), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString path = o.file(QStringLiteral("s.csv"), c.bytes);
        const DelimitedSample sample =
            sampleDelimited(o.s(), path, QStringLiteral(","), QStringLiteral("\""), c.header);
        EXPECT_EQ(sample.headings, c.headings);
        EXPECT_EQ(sample.rows, c.rows);
    }
    // What the preview shows under a target is what the import stores there.
    const QString webmail = QStringLiteral(DELIMITED_FIXTURES "/webmail.csv");
    const DelimitedSample sample =
        sampleDelimited(o.s(), webmail, QStringLiteral(","), QStringLiteral("\""), true);
    ASSERT_FALSE(sample.rows.isEmpty());
    // Goes the way of a user who accepts the suggestion: headings from the sample, targets from
    // the headings, then an import with those targets.
    const QStringList targets = headingTargets(o.s(), sample.headings);
    Import_Delimited(o.s(), webmail, targets, QStringLiteral(","), QStringLiteral("\""), {},
                     nullptr, true);
    const auto rows = storedRows(o.s());
    ASSERT_FALSE(rows.empty());
    const Row& first = rows.begin()->second;
    // Columns 1 and 2 of the fixture are Last Name and Notes, which headingTargets maps to Surname
    // and Comments.
    EXPECT_EQ(first.at(QStringLiteral("Surname")), sample.rows[0][1]);
    EXPECT_EQ(first.at(QStringLiteral("Comments")), sample.rows[0][2]);
}

TEST(FixedFields, CutByCharacters) {
    struct Case {
        QString block;
        QList<long long> widths;
        QStringList want;  // the rest last
    };
    // With the rest there is one item more than there are widths. "abc" cut by 2 and 5 gives "ab",
    // a short "c" and an empty rest; widths that start beyond the end of the block give empty
    // fields instead of shortening the list.
    const Case cases[] = {
        {"Smith     Jo\r\n", {10, 2}, {"Smith     ", "Jo", "\r\n"}},
        {"abc", {2, 5}, {"ab", "c", ""}},
        {"ab", {2, 3, 1}, {"ab", "", "", ""}},
        // A character outside the Basic Multilingual Plane is one character.
        {QStringLiteral("\U0001F600bc"), {1, 2}, {QStringLiteral("\U0001F600"), "bc", ""}},
        {"abc", {}, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        EXPECT_EQ(cutFixedFields(c.block, c.widths, true), c.want);
        // The last argument only decides whether the rest is appended. The fields before it must
        // be the same either way.
        EXPECT_EQ(cutFixedFields(c.block, c.widths, false), c.want.first(c.want.size() - 1));
    }
}

// The fixed-length preview cuts blocks of the record length as the import does, or the
// lines while no record length is given.
TEST(FixedSample, BlocksOrLines) {
    Office o;
    const QString path = o.file(QStringLiteral("f.dat"),
                                "Mr   Smith     \r\n               \r\nDr   Brown     \r\n");
    const QStringList layout = {layoutEntry(1, QStringLiteral("Title"), QStringLiteral("5")),
                                layoutEntry(2, QStringLiteral("Surname"), QStringLiteral("10"))};
    // A block of spaces and a line end holds data for the import, so it shows; a line of
    // spaces does not.
    EXPECT_EQ(sampleFixed(o.s(), path, QStringLiteral("17"), layout),
              (QList<QStringList>{{"Mr   ", "Smith     ", "\r\n"},
                                  {"     ", "          ", "\r\n"},
                                  {"Dr   ", "Brown     ", "\r\n"}}));
    // Title and Surname take 15 characters and the line end 2, so 17 fits the lines exactly. A
    // length of 16 cuts between CR and LF and leaves only the CR as the rest; the final 1 asks for
    // a single row.
    EXPECT_EQ(sampleFixed(o.s(), path, QStringLiteral("16"), layout, 1),
              (QList<QStringList>{{"Mr   ", "Smith     ", "\r"}}));
    // When the file is read by lines the line end is already off, so the rest is empty instead of
    // CR LF.
    EXPECT_EQ(sampleFixed(o.s(), path, QString(), layout),
              (QList<QStringList>{{"Mr   ", "Smith     ", ""}, {"Dr   ", "Brown     ", ""}}));
    // The NUL is the third byte. With a record length of 2 the first block "ab" would be readable,
    // yet nothing of the file is shown.
    const QString binary = o.file(QStringLiteral("b.dat"), QByteArray("ab\0cd", 5));
    EXPECT_TRUE(sampleFixed(o.s(), binary, QStringLiteral("2"), {}).isEmpty());
    EXPECT_TRUE(sampleFixed(o.s(), binary, QString(), {}).isEmpty());
}

TEST(DelimitedImport, QuotedValuesOverSeveralLinesAreOneRecord) {
    Office o;
    // John's record covers three lines of the file and Ann's two. Zed's quote is never closed, so
    // it must not swallow "Last,Line", which stays the fifth record.
    const QByteArray bytes =
        "John,Smith,\"Met at the fair.\r\nCall after 6.\",\"1 High St\r\n"
        "Leeds\",john@example.com\r\n"
        "Ann,Lee,,\"2 Low Rd\nYork\",\r\n"
        "\"Bob \"\"Bobby\"\"\",Stone,\"Line one\n\nLine three\",,\r\n"
        "Zed,\"Unclosed\r\nLast,Line\r\n";
    const ImportOutcome out =
        o.delimited(o.file(QStringLiteral("contacts.csv"), bytes),
                    {"First Name", "Surname", "Comments", "Address Line 1", kDiscardField});
    EXPECT_EQ(out.imported, 5);
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.at(1).at("Comments"), QStringLiteral("Met at the fair.\r\nCall after 6."));
    EXPECT_EQ(rows.at(1).at("Address_Line_1"), QStringLiteral("1 High St Leeds"));
    EXPECT_EQ(rows.at(2).at("Address_Line_1"), QStringLiteral("2 Low Rd York"));
    EXPECT_EQ(rows.at(3).at("First_Name"), QStringLiteral("Bob \"Bobby\""));
    // The file has bare LF here, and both breaks, the blank line between them included, are stored
    // as CR LF.
    EXPECT_EQ(rows.at(3).at("Comments"), QStringLiteral("Line one\r\n\r\nLine three"));
    EXPECT_EQ(rows.at(4).at("Surname"), QStringLiteral("Unclosed"));  // to its line's end
    EXPECT_EQ(rows.at(5).at("First_Name"), QStringLiteral("Last"));
    EXPECT_EQ(rows.at(5).at("Surname"), QStringLiteral("Line"));
}

// ---- bad input -------------------------------------------------------------------------

TEST(ImportBadInput, ClearMessageNeverACrash) {
    struct Case {
        const char* name;
        bool fixed;
        QByteArray bytes;  // the file; "<dir>" for a folder, "<none>" for no file
        QString recordLength;
        QString want;  // the last message; "%1" stands for the file name
        // Checked against the returned count, the stored rows and the header, so a refused file
        // must leave all three at 0.
        long long stored;
    };
    const QByteArray longLine = QByteArray(1 << 20, 'y') + "\n";
    // In the "fixed layout longer" case the widths add up to 2 + 2 = 4 against a record length of
    // 3. In "fixed NUL in the last record" the blocks MrSm and MsJo are good text, yet 0 records
    // may be stored, because the third block makes the whole file binary. The \x7f is a literal of
    // its own because the E of ELF is a hex digit and would be read into the escape.
    const Case cases[] = {
        {"missing", false, "<none>", {}, "Unable To Open %1\nPlease Re-Enter Filename", 0},
        {"folder", false, "<dir>", {}, "Unable To Open %1\nPlease Re-Enter Filename", 0},
        {"empty", false, "", {}, "0 Records Imported", 0},
        {"binary",
         false,
         QByteArray("\x7f"
                    "ELF\x02\x01\0\0\0,x\n",
                    13),
         {},
         "%1 Is Not A Text File",
         0},
        {"NUL byte", false, QByteArray("a,b\nc\0d,e\n", 10), {}, "%1 Is Not A Text File", 0},
        {"line of 1 MB", false, longLine, {}, "1 Records Imported", 1},
        {"no final line end", false, "a,b\nc,d", {}, "2 Records Imported", 2},
        {"value longer than column",
         false,
         QByteArray(100, 'z') + ",w\n",
         {},
         "1 Records Imported",
         1},
        {"fixed missing", true, "<none>", "4", "Unable To Open %1\nPlease Re-Enter Filename", 0},
        {"fixed layout longer", true, "abcd", "3", "Field Lengths Must Equal Record Lengths", 0},
        {"fixed length 0", true, "abcd", "0", "The Record Length Must Be Numeric", 0},
        {"fixed length text", true, "abcd", "ab", "The Record Length Must Be Numeric", 0},
        {"fixed length empty", true, "abcd", "", "A Record Length Must Be Entered", 0},
        {"fixed binary", true, QByteArray("\0\0\0\0ab\0c\xff\xfe", 10), "4",
         "%1 Is Not A Text File", 0},
        {"fixed NUL in the last record", true,
         QByteArray("MrSmMsJo\x7f\0LF", 12),  // two good records, then a binary one
         "4", "%1 Is Not A Text File", 0},
        {"fixed empty", true, "", "4", "0 Records Imported", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, because the counts below are totals and not differences.
        Office o;
        QString path = o.folder.path(QStringLiteral("in.txt"));
        if (c.bytes == "<dir>")
            QDir().mkpath(path);
        else if (c.bytes != "<none>")
            o.file(QStringLiteral("in.txt"), c.bytes);
        const ImportOutcome out =
            c.fixed ? Import_Fixed(o.s(), path, c.recordLength,
                                   {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("2")),
                                    layoutEntry(2, QStringLiteral("Title"), QStringLiteral("2"))})
                    : o.delimited(path, {"Surname", "First Name"});
        // Works on a copy, since QString::replace changes the string in place and the case is
        // const.
        EXPECT_EQ(o.ui().LastText(), QString(c.want).replace(QLatin1String("%1"), path));
        EXPECT_EQ(out.imported, c.stored);
        EXPECT_EQ(storedRows(o.s()).size(), size_t(c.stored));
        EXPECT_EQ(headerValue(o.s(), "Record_Count").toLongLong(), c.stored);
        EXPECT_FALSE(o.ui().Busy());
        // A refusal must not leave a transaction open, as that could keep other stations from
        // writing.
        EXPECT_FALSE(o.s().db->InTransaction());
        for (const auto& [n, row] : storedRows(o.s())) {
            // The line of a megabyte and the value of 100 characters must have been cut to the
            // column widths, 30 for the surname and 20 for the first name.
            EXPECT_LE(row.at("Surname").size(), 30);
            EXPECT_LE(row.at("First_Name").size(), 20);
        }
    }
}

// Random bytes through both imports into a real file: no crash, counts agree.
TEST(ImportBadInput, RandomFiles) {
    // One database takes the records of all 60 runs, so an error in one run's count shows in the
    // final comparison with the sum.
    Office o;
    QRandomGenerator rng(7);
    long long total = 0;
    for (int runs = 0; runs < 60; ++runs) {
        QByteArray b(int(rng.bounded(3000)), '\0');
        // One byte in four is drawn from the full range, the others from six characters that
        // matter to the readers. A file that is refused adds 0 to the total and must store
        // nothing.
        for (char& c : b)
            c = char(rng.bounded(4) == 0 ? rng.bounded(256) : "a,\" \r\n"[rng.bounded(6)]);
        const QString path = o.file(QStringLiteral("rand.txt"), b);
        // Odd runs use the fixed-length import, whose widths 5 + 2 match the record length of 7,
        // and even runs the delimited one.
        const ImportOutcome out =
            runs % 2 ? Import_Fixed(o.s(), path, QStringLiteral("7"),
                                    {layoutEntry(1, kFullname, QStringLiteral("5")),
                                     layoutEntry(2, kDiscard, QStringLiteral("2"))})
                     : o.delimited(path, {"Fullname", "Comments", kDiscardField, "Birthday"});
        total += out.imported;
    }
    EXPECT_EQ(static_cast<long long>(storedRows(o.s()).size()), total);
    EXPECT_EQ(headerValue(o.s(), "Record_Count").toLongLong(), total);
}

// ---- fixed-length import ---------------------------------------------------------------

QByteArray fixedRecord(const QByteArray& surname, const QByteArray& first,
                       const QByteArray& postcode) {
    // Gives 30 + 20 + 8 = 58 bytes. leftJustified fills up but does not cut, so a longer value
    // would push the fields after it out of place.
    return surname.leftJustified(30, ' ') + first.leftJustified(20, ' ') +
           postcode.leftJustified(8, ' ');
}

TEST(FixedImport, LayoutsOverCrLfAndLfFiles) {
    struct Case {
        const char* name;
        const char* lineEnd;
        const char* recordLength;
        const char* discard;  // width of the {Discard} at the end, or null for none
        long long records;
        bool aligned;
    };
    // Lines are 58 bytes plus their end, so 60 and 59 hit each line and the discard field swallows
    // the end. With 58 on CR LF lines each block starts two bytes earlier in its line than the one
    // before: the 180 bytes give three blocks of 58 and a fourth of 6 bytes, hence 4 records.
    const Case cases[] = {
        {"CR LF, discard 2", "\r\n", "60", "2", 3, true},
        {"LF, discard 1", "\n", "59", "1", 3, true},
        {"CR LF, no discard", "\r\n", "58", nullptr, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Office o;
        QByteArray bytes;
        for (int i = 0; i < 3; ++i)
            bytes += fixedRecord("Smith" + QByteArray::number(i), "John", "LS1 1AA") + c.lineEnd;
        QStringList layout = {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("30")),
                              layoutEntry(2, QStringLiteral("First Name"), QStringLiteral("20")),
                              layoutEntry(3, QStringLiteral("Postcode"), QStringLiteral("8"))};
        // The widths have to add up to the record length, so the line end needs a field of its own
        // whenever the length includes it.
        if (c.discard) layout << layoutEntry(4, kDiscard, QString::fromLatin1(c.discard));
        const ImportOutcome out = Import_Fixed(o.s(), o.file(QStringLiteral("f.dat"), bytes),
                                               QString::fromLatin1(c.recordLength), layout);
        EXPECT_EQ(out.imported, c.records);
        const auto rows = storedRows(o.s());
        ASSERT_EQ(static_cast<long long>(rows.size()), c.records);
        if (c.aligned) {
            for (int i = 0; i < 3; ++i) {
                const Row& r = rows.at(i + 1);
                // Fixed-length values are stored with their padding, unlike what a user would
                // type.
                EXPECT_EQ(r.at("Surname"), QStringLiteral("Smith%1").arg(i).leftJustified(30));
                EXPECT_EQ(r.at("First_Name"), QStringLiteral("John").leftJustified(20));
                EXPECT_EQ(r.at("Postcode"), QStringLiteral("LS1 1AA "));
                EXPECT_EQ(r.at("Initials"), QStringLiteral("J"));  // from the forename
            }
        } else {
            // The second block begins with the CR LF left over from the first line, and those two
            // characters become part of the surname.
            EXPECT_TRUE(rows.at(2).at("Surname").startsWith(QStringLiteral("\r\nSmith1")));
        }
    }
}

TEST(FixedImport, WidthsFillerInitialsAndShortLastBlock) {
    Office o;
    // Title 10 (typed "10x"), Initials 3, Mobile 25 (cut to 20), Birthday 8 (cut to 6).
    const QByteArray rec1 =
        QByteArray("Mr").leftJustified(10) + "   " + QByteArray("0").repeated(25) + "19700101";
    // Exactly one block of nothing but spaces. It is passed over and uses up no record number, so
    // the block after it is record 2.
    const QByteArray blank(46, ' ');
    // Only 12 of 46 characters. A short last block is still a record: the fields it reaches are
    // filled and the others stay empty.
    const QByteArray shortRec = QByteArray("Dr").leftJustified(10) + "AB";
    // "10x" counts as 10, by its leading digits, so the sum is 10 + 3 + 25 + 8 = 46 as required.
    // The width says how much to read from the file; the column then cuts what is stored.
    const QStringList layout = {
        layoutEntry(1, QStringLiteral("Title"), QStringLiteral("10x")),
        layoutEntry(2, QStringLiteral("Initials"), QStringLiteral("3")),
        layoutEntry(3, QStringLiteral("Mobile Telephone"), QStringLiteral("25")),
        layoutEntry(4, QStringLiteral("Birthday"), QStringLiteral("8"))};
    const ImportOutcome out =
        Import_Fixed(o.s(), o.file(QStringLiteral("w.dat"), rec1 + blank + shortRec),
                     QStringLiteral("46"), layout);
    EXPECT_EQ(out.imported, 2);
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(1).at("Title"), QStringLiteral("Mr        "));
    EXPECT_EQ(rows.at(1).at("Initials"), QStringLiteral("   "));
    EXPECT_EQ(rows.at(1).at("Mobile_Telephone"), QString(20, u'0'));
    EXPECT_EQ(rows.at(1).at("Extra_Field_1"), QStringLiteral("197001"));
    EXPECT_EQ(rows.at(2).at("Title"), QStringLiteral("Dr        "));
    EXPECT_EQ(rows.at(2).at("Initials"), QStringLiteral("AB"));
    EXPECT_EQ(rows.at(2).at("Mobile_Telephone"), QString());
}

TEST(FixedImport, WindowsCodePageOneByteOneCharacter) {
    Office o;
    // Eight bytes are eight characters: seven for the surname and one for the title. The same text
    // in UTF-8 would take 12 bytes, and the widths would no longer fit.
    const ImportOutcome out = Import_Fixed(
        o.s(), o.file(QStringLiteral("c.dat"), "M\xFCller\x80\xE9"), QStringLiteral("8"),
        {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("7")),
         layoutEntry(2, QStringLiteral("Title"), QStringLiteral("1"))});
    EXPECT_EQ(out.imported, 1);
    EXPECT_EQ(storedRows(o.s()).at(1).at("Surname"), QStringLiteral("Müller€"));
    EXPECT_EQ(storedRows(o.s()).at(1).at("Title"), QStringLiteral("é"));
}

// Another encoding for the file: in UTF-8 the record length and widths count characters
// (as the fixed-length export in UTF-8 writes them); a value holding bytes the encoding
// does not define is counted in the completion message.
TEST(FixedImport, ChosenEncodings) {
    struct Case {
        const char* encoding;
        QByteArray bytes;
        std::vector<const char*> surnames;
        const char* message;
    };
    // The first line is 14 bytes but 10 characters with its line end: the emoji counts as one
    // although it takes four bytes and two UTF-16 units. A byte that the encoding does not define
    // becomes U+FFFD and still fills one place, so the fields behind it do not shift.
    const Case cases[] = {
        {"UTF-8",
         "M\xC3\xBCller\xF0\x9F\x99\x82 \r\nabcdefgh\r\n",
         {"Müller🙂 ", "abcdefgh"},
         "2 Records Imported"},
        {"UTF-8",
         "M\xFCller  x",
         {"M\uFFFDller  "},
         "1 Records Imported; 1 Value Changed, Bytes Not In UTF-8"},
        {"Windows-1252",
         "M\xFCller\x81 ",
         {"Müller\uFFFD "},
         "1 Records Imported; 1 Value Changed, Bytes Not In Windows-1252"},
        {"IBM866", "\x8C\xAE\xE1\xAA\xA2\xA0  ", {"Москва  "}, "1 Records Imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        Office o;
        // The last argument is the encoding of the file; the test before this one leaves it out
        // and gets Windows-1252.
        const ImportOutcome out =
            Import_Fixed(o.s(), o.file(QStringLiteral("e.dat"), c.bytes), QStringLiteral("10"),
                         {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("8")),
                          layoutEntry(2, kDiscard, QStringLiteral("2"))},
                         {}, nullptr, TextEncoding::byName(QLatin1String(c.encoding)));
        EXPECT_EQ(out.imported, qint64(c.surnames.size()));
        for (size_t i = 0; i < c.surnames.size(); ++i)
            EXPECT_EQ(storedRows(o.s()).at(qint64(i) + 1).at("Surname"),
                      QString::fromUtf8(c.surnames[i]));
        EXPECT_EQ(o.ui().LastText(), QString::fromUtf8(c.message));
    }
}

TEST(FieldLen, PromptsAndChecks) {
    EXPECT_EQ(fieldLenPrompt(QStringLiteral("Surname")),
              QStringLiteral("Enter Length Of Surname Field"));
    EXPECT_EQ(fieldLenPrompt(kDiscard), QStringLiteral("Enter The Number Of Characters To Skip"));
    struct Case {
        const char* typed;
        QString want;
        bool clear;
    };
    // Leading digits are enough and a leading space is allowed. Nothing typed has a message of its
    // own and leaves the box alone; zero, a negative number or text asks for the box to be
    // cleared.
    const Case cases[] = {{"12ab", {}, false},
                          {"", kNumberMustBeEnteredMessage, false},
                          {"abc", kNumericOnlyMessage, true},
                          {"0", kNumericOnlyMessage, true},
                          {"-5", kNumericOnlyMessage, true},
                          {" 7", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts as the opposite of what is expected, so the check fails if the function leaves
        // the flag untouched.
        bool clear = !c.clear;
        EXPECT_EQ(fieldLenProblem(QString::fromLatin1(c.typed), clear), c.want);
        EXPECT_EQ(clear, c.clear);
    }
    EXPECT_EQ(numericValue(QStringLiteral("12ab")), 12);
    // The second width holds a tab, and Split_Layout_Entry must give the typed text back whole.
    const QStringList layout = {layoutEntry(1, QStringLiteral("Surname"), QStringLiteral("3")),
                                layoutEntry(2, kDiscard, QStringLiteral("2\tx"))};
    EXPECT_TRUE(layoutHasTarget(layout, QStringLiteral("Surname")));
    EXPECT_TRUE(layoutHasTarget(layout, kDiscard));
    EXPECT_FALSE(layoutHasTarget(layout, QStringLiteral("Title")));
    EXPECT_EQ(Split_Layout_Entry(layout[1]).width, QStringLiteral("2\tx"));
}

// ---- stations working at once, failures part-way -----------------------------------------

// An import runs while a second station saves records: both finish and every count is
// exact; no number is handed out twice.
TEST(ImportConcurrency, SecondStationSavesMeanwhile) {
    Office o;
    // Enough rows to keep the import running while the other station saves. The check that Saved
    // is above 0 fails if the two did not overlap.
    constexpr int kRows = 20000;
    QByteArray bytes;
    for (int i = 0; i < kRows; ++i) bytes += "Imp" + QByteArray::number(i) + ",Leeds\n";
    const QString path = o.file(QStringLiteral("big.csv"), bytes);

    test::TypingStation other(o.folder);
    ImportOutcome out;
    // An exception must not skip the Stop below, so it is turned into a test failure that carries
    // the last message shown.
    try {
        out = o.delimited(path, {"Surname", "Town"});
    } catch (...) {
        ADD_FAILURE() << "the import ended: " << o.ui().LastText().toStdString();
    }
    // Stopped before anything is counted, since a save in the middle of the checks would make the
    // totals disagree.
    other.Stop();
    EXPECT_EQ(out.imported, kRows);
    EXPECT_GT(other.Saved(), 0);
    // The other station was not turned away even once, so the import has to let go of the write
    // lock often enough for a waiting save to get in.
    EXPECT_EQ(other.Refused(), 0);
    // Rows are keyed by record number. A number given out twice would leave fewer rows than the
    // sum, and a skipped one would push the next free number beyond the sum plus one.
    const auto rows = storedRows(o.s());
    EXPECT_EQ(static_cast<long long>(rows.size()), kRows + other.Saved());
    EXPECT_EQ(headerValue(o.s(), "Record_Count").toLongLong(), kRows + other.Saved());
    EXPECT_EQ(headerValue(o.s(), "Next_Record_Number").toLongLong(), kRows + other.Saved() + 1);
    int imported = 0;
    for (const auto& [n, r] : rows) imported += r.at("Surname").startsWith(QLatin1String("Imp"));
    EXPECT_EQ(imported, kRows);
}

// Another station keeps the write lock past the busy time: the engine's message, the
// program ends, and what was committed before stays.
TEST(ImportConcurrency, WriteLockHeldTooLong) {
    Office o;
    // Applies to the database class as a whole and not to one connection, so it is set back to
    // 5000 further down for the tests that follow.
    Database::SetBusyTimeout(100);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(o.folder.path().toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take it only at the
    // first write and leave the import free to run.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString path = o.file(QStringLiteral("a.csv"), "a\nb\n");
    EXPECT_THROW(o.delimited(path, {"Surname"}), ProgramEnded);
    ASSERT_GE(o.ui().said.size(), 2u);
    // Two messages are expected, the engine's error and then the count, so the error is the last
    // but one.
    const auto& failure = o.ui().said[o.ui().said.size() - 2];
    EXPECT_EQ(failure.text,
              QStringLiteral("Database Error No. 3260\nUnable To Continue Processing"));
    EXPECT_EQ(failure.icon, Icon::Critical);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("0 Records Were Imported Before The Failure"));
    EXPECT_FALSE(o.ui().Busy());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Database::SetBusyTimeout(5000);
    EXPECT_TRUE(storedRows(o.s()).empty());
}

// The disk fills part-way: the Part's message, then how many records were kept; the
// records committed before stay, the header agrees with the rows and the file is sound. `armAt` is
// the count of stored records at which the disk fills (0: before the first one).
TEST(ImportFailure, DiskFullPartWay) {
    test::FaultVfs vfs;
    // Three places for the fault: before anything is written, inside the first transaction, and
    // after at least one commit.
    for (long long armAt : {0, 3, 6000}) {
        SCOPED_TRACE(armAt);
        Office o;
        QByteArray bytes;
        for (int i = 0; i < 12000; ++i) bytes += "Name" + QByteArray::number(i) + "\n";
        const QString path = o.file(QStringLiteral("d.csv"), bytes);
        // The callback runs for each record and may ask for the fault again and again. The flag
        // makes sure that it is armed just once.
        bool armed = false;
        auto fill = [&] {
            if (armed) return;
            armed = true;
            // From the first write on, each one fails with SQLITE_FULL, so trying again does not
            // help the import.
            vfs.Arm(test::FaultCall::Write, 1, SQLITE_FULL, test::FaultPersist::FromNOn);
        };
        // The callback reports 1 at the first record, so a fault that must strike before it is
        // armed ahead of the import.
        if (armAt == 0) fill();
        // A second connection sees the import's first commit; the disk fills after it.
        sqlite3* watcher = nullptr;
        ASSERT_EQ(sqlite3_open_v2(o.folder.path().toUtf8().constData(), &watcher,
                                  SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        auto committed = [&] {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(watcher, "SELECT COUNT(*) FROM Records", -1, &st, nullptr);
            // Only committed rows are visible to this connection. If the query cannot run at that
            // moment the answer is "not yet", and the next record asks again.
            const bool some = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0;
            // An open statement would keep its read lock and could hold up the very commit that
            // this function waits for.
            sqlite3_finalize(st);
            return some;
        };
        QDeadlineTimer due;
        const ImportOutcome out = Import_Delimited(
            o.s(), path, {QStringLiteral("Surname")}, QStringLiteral(","), QStringLiteral("\""),
            [&](long long n) {
                if (armAt <= 1000) {
                    if (n == armAt) fill();
                    return;
                }
                // The writer's transaction opened with the first record: its
                // commit is due no later than the clock started here runs out.
                if (n == 1) due.setRemainingTime(kImportCommitMs);
                // Traced for 6000: the clock starts at record 1, and record 3000 sleeps for
                // whatever is left of it, so the commit is due. From record 3001 on the watcher is
                // asked, and the disk fills as soon as it sees rows. The 12000 lines leave plenty
                // still to be written after that.
                if (n == armAt / 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(due.remainingTime()));
                if (n > armAt / 2 && committed()) fill();
            });
        sqlite3_close(watcher);
        const int failed = vfs.Failed();
        // The checks below read the database again and need storage that works.
        vfs.Disarm();
        // Without a write that really failed, the round would say nothing about a full disk.
        EXPECT_GT(failed, 0);
        // A full disk ends in an ordinary result with a count, while the lock held too long in the
        // test above ends in an exception.
        EXPECT_EQ(out.result, ImportOutcome::Result::DiskFull);
        ASSERT_GE(o.ui().said.size(), 2u);
        EXPECT_EQ(o.ui().said[o.ui().said.size() - 2].text,
                  QStringLiteral("There Is Insufficient Disk Space\nTo Perform This Operation"));
        EXPECT_EQ(o.ui().LastText(),
                  QStringLiteral("%1 Records Were Imported Before The Failure").arg(out.imported));
        EXPECT_FALSE(o.ui().Busy());
        if (armAt > 1000) {
            EXPECT_GT(out.imported, 0);  // several transactions were in by then
        }
        const auto rows = storedRows(o.s());
        EXPECT_EQ(static_cast<long long>(rows.size()), out.imported);
        EXPECT_EQ(headerValue(o.s(), "Record_Count").toLongLong(), out.imported);
        // The kept records must be an unbroken start of the file: numbers from 1 without a gap,
        // record 1 holding Name0, record 2 Name1 and so on. A half-finished transaction or a lost
        // batch would break the row.
        long long expect = 1;
        for (const auto& [num, r] : rows) {
            EXPECT_EQ(num, expect);
            EXPECT_EQ(r.at("Surname"), QStringLiteral("Name%1").arg(expect - 1));
            ++expect;
        }
        EXPECT_EQ(integrityOf(o.folder.path()), QStringLiteral("ok"));
        o.st.reset();
    }
}

}  // namespace
}  // namespace vt
