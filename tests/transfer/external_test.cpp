/*
 * Exercises reading dBASE and FoxPro tables and importing their rows into a station's database.
 * Reader tests funnel through readTable, which opens a source, walks its rows and keeps the
 * columns, values and error together, so that one result can be checked for content or for
 * refusal. Import tests build a small table or take a fixture, name the wanted columns in a
 * mapping, run Import_External and then compare three things: the outcome, the messages shown and
 * the records stored. Damage is made by rewriting bytes in a temporary folder, so the fixtures
 * themselves stay untouched. The last test runs an import while a second station is saving.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <map>
#include <thread>

#include "dbf_writer.h"
#include "open_office.h"
#include "platform/engine.h"
#include "platform/fault_vfs.h"
#include "station_fixture.h"
#include "stored_rows.h"
#include "transfer/encoding.h"
#include "transfer/external_source.h"
#include "transfer/import_external.h"

namespace vt {
namespace {

using test::DbfColumn;
using test::DbfTable;
using test::headerValue;
using test::SharedFolder;
using test::storedRows;
using test::TestStation;

// EXTERNAL_FIXTURES must be defined by the build as a string literal, because it is joined to "/"
// by literal concatenation.
QString fixture(const char* name) {
    return QStringLiteral(EXTERNAL_FIXTURES "/") + QLatin1String(name);
}

// A file that cannot be opened gives an empty array, not a failure. The damage tests lean on this:
// an empty memo array is how they learn that a fixture has no memo file beside it.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so a shorter cut never keeps the tail of a longer one. The
// file is closed when f goes out of scope, which puts the bytes in place before the caller opens
// the path again. A failed assertion leaves this function only; the calling test carries on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The outcome of one walk. An empty error means that the table opened and its walk reported no
// failure; a walk that fails part-way keeps the rows read before the failure next to its error.
struct Read {
    QStringList columns;
    std::vector<ExternalRow> rows;
    QString error;
};

// Every row of a one-table file, as the import would walk it.
Read readTable(const QString& path) {
    Read r;
    QString why;
    auto source = openDbfSource(path, &why);
    if (!source) {
        // A refusal that came without a reason still gets a non-empty error here, so callers can
        // test error.isEmpty() alone. Tests that care about the reason itself call openDbfSource
        // directly.
        r.error = why.isEmpty() ? QStringLiteral("refused") : why;
        return r;
    }
    // value(0) gives an empty name if the list is empty, so a wrong table count is reported by the
    // check below without an out-of-range access. The check has to be an EXPECT, since gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    const QStringList tables = source->Tables();
    EXPECT_EQ(tables.size(), 1);
    r.columns = source->Columns(tables.value(0));
    auto rows = source->Rows(tables.value(0));
    if (!rows) return r;
    ExternalRow row;
    while (rows->Next(row)) r.rows.push_back(row);
    // Next returning false can mean the end of the table or a failure, so the error has to be
    // asked for after the loop.
    r.error = rows->Error();
    return r;
}

// Gives a cell as text, with two markers that keep failures readable: "<missing>" for an unknown
// column or a row past the end, "<null>" for a cell without a value. An empty string therefore
// means a value that is present and empty.
QString at(const Read& r, size_t row, const QString& column) {
    const qsizetype c = r.columns.indexOf(column);
    if (c < 0 || row >= r.rows.size()) return QStringLiteral("<missing>");
    const auto& v = r.rows[row][size_t(c)];
    return v ? *v : QStringLiteral("<null>");
}

// ---- the reader on real files ----------------------------------------------------------

TEST(DbfReader, EveryFixtureReadsWithItsColumnsAndRows) {
    struct Case {
        const char* file;
        int columns;
        size_t rows;
        const char* firstColumn;
    };
    // Each line gives the file, its column count, the rows a walk must return and the first
    // column's name. The row figure is what the reader hands out, so records it skips are not part
    // of it.
    const Case cases[] = {
        {"dbase3-people.dbf", 2, 2, "NAME"},     {"dbase3-memo.dbf", 15, 67, "ID"},
        {"dbase4-memo.dbf", 6, 10, "CHARACTER"}, {"foxpro2-people.dbf", 8, 3, "NAME"},
        {"foxpro2-notes.dbf", 18, 5, "ACCOUNT"}, {"vfp-contacts.dbf", 29, 5, "CONTACT_ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Read r = readTable(fixture(c.file));
        EXPECT_EQ(r.error, QString());
        EXPECT_EQ(r.columns.size(), c.columns);
        EXPECT_EQ(r.rows.size(), c.rows);
        EXPECT_EQ(r.columns.value(0), QLatin1String(c.firstColumn));
    }
}

// Two rows must come back, Alice then Bob, with nothing between or after them. The date column
// shows the form in which dates are handed on: year, month and day joined by hyphens.
TEST(DbfReader, DeletedRecordIsSkipped) {
    const Read r = readTable(fixture("dbase3-people.dbf"));
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(at(r, 0, "NAME"), QStringLiteral("Alice"));
    EXPECT_EQ(at(r, 1, "NAME"), QStringLiteral("Bob"));
    EXPECT_EQ(at(r, 0, "BIRTHDATE"), QStringLiteral("1987-03-01"));
}

TEST(DbfReader, DbaseFourMemoTakesExactlyItsLength) {
    const Read r = readTable(fixture("dbase4-memo.dbf"));
    ASSERT_EQ(r.rows.size(), 10u);
    // The first memo keeps its closing line break, so the reader must not trim memo text. The list
    // has nine entries for ten rows; the tenth row has no memo and is checked below as null, not
    // as an empty string.
    const QStringList want = {"First memo\r\n", "Second memo", "Thierd memo",
                              "Fourth memo",    "Fifth memo",  "Sixth memo",
                              "Seventh memo",   "Eigth memo",  "Nineth memo"};
    for (int i = 0; i < want.size(); ++i) EXPECT_EQ(at(r, size_t(i), "MEMO"), want[i]) << i;
    EXPECT_EQ(at(r, 9, "MEMO"), QStringLiteral("<null>"));
    EXPECT_EQ(at(r, 0, "LOGICAL"), QStringLiteral("True"));
}

TEST(DbfReader, DbaseThreeMemosReadToTheirEndMark) {
    const Read r = readTable(fixture("dbase3-memo.dbf"));
    ASSERT_EQ(r.rows.size(), 67u);
    // The longest memo and the total of line breaks stand in for comparing 67 texts. A memo cut
    // short at a block edge, or one running on into its neighbour, would shift at least one of
    // these totals in most cases.
    qsizetype longest = 0, breaks = 0;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const QString m = at(r, i, "DESC");
        ASSERT_NE(m, QStringLiteral("<null>")) << i;
        // 0x1A is the mark that ends a dBASE III memo. It must be consumed as the end and must not
        // show up in the text.
        EXPECT_FALSE(m.contains(QChar(0x1A)));
        longest = std::max(longest, m.size());
        breaks += m.count(QStringLiteral("\r\n"));
    }
    EXPECT_EQ(longest, 1268);
    EXPECT_EQ(breaks, 229);
}

TEST(DbfReader, FoxProMemosTextAndBinary) {
    const Read r = readTable(fixture("foxpro2-people.dbf"));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(at(r, 0, "NAME"), QStringLiteral("Groot"));
    EXPECT_TRUE(at(r, 0, "BIO").startsWith(QStringLiteral("Groot (")));
    // The text memo and the two binary columns are checked on each row, because the same memo file
    // serves both kinds and the reader has to tell them apart.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(at(r, i, "BIO"), QStringLiteral("<null>"));
        // Pictures stored in memo blocks and OLE fields are no text.
        EXPECT_EQ(at(r, i, "IMAGE"), QStringLiteral("<null>"));
        EXPECT_EQ(at(r, i, "GENERAL"), QStringLiteral("<null>"));
    }
}

TEST(DbfReader, FoxProLongCharacterColumnKeepsLaterColumnsInPlace) {
    const Read r = readTable(fixture("foxpro2-notes.dbf"));
    ASSERT_EQ(r.rows.size(), 5u);
    // An empty character field reads as an empty string. Had the column not been found, at() would
    // give "<missing>" and this would fail.
    EXPECT_EQ(at(r, 0, "SUBJECT"), QString());
    EXPECT_EQ(at(r, 2, "SUBJECT"), QStringLiteral("Subject"));
    EXPECT_EQ(at(r, 3, "SUBJECT"), QStringLiteral("Subject 2"));
    EXPECT_TRUE(at(r, 1, "NOTE").startsWith(QStringLiteral("0000000000111111111122222")));
    // These columns show whether the record offsets are still right: if the width of a long
    // character column were taken wrongly, the fields behind it would be read from shifted
    // positions and give other text.
    EXPECT_EQ(at(r, 2, "LSTUPDATE"), QStringLiteral("20200911172642"));
    EXPECT_EQ(at(r, 2, "NOTEMEMO"), QStringLiteral("First note main field"));
}

TEST(DbfReader, VisualFoxProAddressOfTwoLines) {
    const Read r = readTable(fixture("vfp-contacts.dbf"));
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(at(r, 0, "FIRST_NAME"), QStringLiteral("Nancy"));
    // The line break inside the address is part of the value. The import relies on it later, when
    // it splits such an address over the separate address lines.
    EXPECT_EQ(at(r, 0, "ADDRESS"), QStringLiteral("507 - 20th Ave. E.\r\nApt. 2A"));
    EXPECT_EQ(at(r, 0, "CONTACT_ID"), QStringLiteral("1"));
}

// ---- code pages ------------------------------------------------------------------------

TEST(DbfReader, CodePageFromTheLanguageDriverByte) {
    struct Case {
        unsigned char language;
        QByteArray bytes;
        QString want;
    };
    // The same four bytes are read under several marks, so a reader that ignored the mark could
    // not pass. The byte 0x9B, for example, is a cent sign in 437, an o with stroke in 850 and a
    // closing angle quote in 1252.
    const QByteArray western("\x82\x9B\xE1\x85");
    const QString windows = QStringLiteral("\u201A\u203A\u00E1\u2026");
    // The bytes are what goes into the file and want is the text expected back. The multi-byte
    // pages need care: in the last case the second bytes 0x78 and 0x5F are also the ASCII
    // characters x and underscore, so decoding one byte at a time would give wrong text. A mark of
    // 0x00 falls back to 1252.
    const Case cases[] = {
        {0x01, western, QStringLiteral("\u00E9\u00A2\u00DF\u00E0")},  // 437
        {0x02, western, QStringLiteral("\u00E9\u00F8\u00DF\u00E0")},  // 850
        {0x03, western, windows},                                     // 1252
        {0x57, western, windows},
        {0x00, western, windows},                                      // none named
        {0xC9, "\xCC\xEE\xF1\xEA\xE2\xE0", QStringLiteral("Москва")},  // 1251
        {0x65, "\x8C\xAE\xE1\xAA\xA2\xA0", QStringLiteral("Москва")},  // 866
        {0x26, "\x8C\xAE\xE1\xAA\xA2\xA0", QStringLiteral("Москва")},  // 866
        {0xC8, "\x8A\x9A\xBE", QStringLiteral("\u0160\u0161\u013E")},  // 1250
        {0x64, "\xA5\xE7", QStringLiteral("\u0105\u0161")},            // 852
        {0x6B, "\x9E\xA7", QStringLiteral("\u015E\u011F")},            // 857
        {0x67, "\x8B\x8D", QStringLiteral("\u00D0\u00DE")},            // 861
        {0x66, "\x9B\x9D", QStringLiteral("\u00F8\u00D8")},            // 865
        {0xCB, "\xE1\xE2", QStringLiteral("\u03B1\u03B2")},            // 1253
        {0xCA, "\xF0\xFE", QStringLiteral("\u011F\u015F")},            // 1254
        {0x7D, "\xE0\xE1", QStringLiteral("\u05D0\u05D1")},            // 1255
        {0x7E, "\xC7\xC8", QStringLiteral("\u0627\u0628")},            // 1256
        {0xCC, "\xE0\xE8", QStringLiteral("\u0105\u010D")},            // 1257
        {0x7C, "\xA1\xA2", QStringLiteral("\u0E01\u0E02")},            // 874
        {0x4D, "\xB1\xB1\xBE\xA9", QStringLiteral("北京")},            // 936
        {0x7A, "\xB1\xB1\xBE\xA9", QStringLiteral("北京")},            // 936
        {0x13, "\x93\x8C\x8B\x9E", QStringLiteral("東京")},            // 932
        {0x4E, "\xBC\xAD\xBF\xEF", QStringLiteral("서울")},            // 949
        {0x4F, "\xA5\x78\xA5\x5F", QStringLiteral("台北")},            // 950
    };
    SharedFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.language));
        DbfTable t;
        t.language = c.language;
        // The column names are in the table's code page too.
        t.columns = {{c.bytes, 'C', 10}, {"NOTE", 'M', 10}};
        // The same bytes go into a character field and into a memo, which are stored in different
        // files, so both paths must use the table's code page.
        t.rows = {{c.bytes, c.bytes}};
        const Read r = readTable(t.Write(folder.dir.path(), QStringLiteral("cp")));
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.columns.value(0), c.want);
        // Looking the cell up by its decoded name proves that the name and the value were decoded
        // alike; a name decoded otherwise would end in "<missing>".
        EXPECT_EQ(at(r, 0, c.want), c.want);
        EXPECT_EQ(at(r, 0, "NOTE"), c.want);
    }
}

// The user's encoding wins over the table's mark (or its lack of one).
TEST(DbfReader, ChosenEncodingOverridesTheMark) {
    SharedFolder folder;
    // Three starting points: no mark, the mark for 1252 and the mark for 437. The result must be
    // the same Cyrillic text for each, since the encoding passed in takes precedence.
    for (int mark : {0x00, 0x03, 0x01}) {
        DbfTable t;
        t.language = static_cast<unsigned char>(mark);
        t.columns = {{"\xC8\xCC\xDF", 'C', 10}};
        t.rows = {{"\xCC\xEE\xF1\xEA\xE2\xE0"}};
        const QString path = t.Write(folder.dir.path(), QStringLiteral("ru"));
        auto source = openDbfSource(path, nullptr, TextEncoding::byName(QStringLiteral("CP1251")));
        ASSERT_NE(source, nullptr);
        // The chosen encoding must reach the column names as well as the cells, because a mapping
        // refers to columns by their decoded names.
        EXPECT_EQ(source->Columns(QStringLiteral("ru")), QStringList{QStringLiteral("ИМЯ")});
        auto rows = source->Rows(QStringLiteral("ru"));
        ExternalRow row;
        ASSERT_TRUE(rows->Next(row));
        EXPECT_EQ(row[0], std::optional<QString>(QStringLiteral("Москва")));
    }
}

// ---- damaged and hostile files ---------------------------------------------------------

// Every cut of a real table (and of its memo file) either refuses to open or reads without
// fault; a table cut inside its records refuses to open.
TEST(DbfReader, EveryTruncationIsRefusedOrReadSafely) {
    SharedFolder folder;
    // The three names cover the two memo formats and the reading of a table by itself. The first
    // letter picks the extension: f gives .fpt, the others .dbt.
    for (const char* name : {"dbase3-people", "dbase4-memo", "foxpro2-notes"}) {
        SCOPED_TRACE(name);
        const QByteArray dbf = readAll(fixture(name) + QStringLiteral(".dbf"));
        const QString ext =
            QLatin1String(name).startsWith(u'f') ? QStringLiteral(".fpt") : QStringLiteral(".dbt");
        const QByteArray memo = readAll(fixture(name) + ext);
        const QString path = folder.path(QStringLiteral("t.dbf"));
        // The whole memo file is put in place first, so that in the first loop the table is the
        // only damaged part.
        if (!memo.isEmpty()) writeBytes(folder.path(QStringLiteral("t")) + ext, memo);
        // Every cut inside the header and the first records, then every 29th byte.
        for (qsizetype n = 0; n < dbf.size(); n += n < 300 ? 1 : 29) {
            writeBytes(path, dbf.left(n));
            const Read r = readTable(path);
            // The record area ends with an optional end mark: one byte short still reads.
            if (n < dbf.size() - 1) {
                EXPECT_FALSE(r.error.isEmpty()) << n;
            }
        }
        if (memo.isEmpty()) continue;
        // The first loop left a cut table behind, so the complete one is restored before the memo
        // file is cut in turn.
        writeBytes(path, dbf);
        for (qsizetype n = 0; n < memo.size(); n += 97) {
            writeBytes(folder.path(QStringLiteral("t")) + ext, memo.left(n));
            readTable(path);  // a memo past the end is a read failure, never a fault
        }
    }
}

TEST(DbfReader, HostileHeadersAreRefused) {
    SharedFolder folder;
    const QByteArray good = readAll(fixture("dbase3-people.dbf"));
    // Overwrites as many bytes as it is given, so the file keeps its size and one header field
    // changes at a time. The callers pass explicit lengths because a QByteArray made from a plain
    // literal stops at the first NUL, which would turn the two zero bytes of "record length 0"
    // into no patch at all.
    auto patched = [&](int offset, QByteArray bytes) {
        QByteArray b = good;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    // The offsets are those of the DBF header: version at 0, record count at 4 in four bytes,
    // header length at 8 and record length at 10 in two bytes each, low byte first. So FF FF FF 7F
    // claims 2147483647 records, and 10 00 claims a header of 16 bytes, less than the 32 that one
    // column descriptor takes.
    const std::pair<const char*, QByteArray> cases[] = {
        {"huge record count", patched(4, QByteArray("\xFF\xFF\xFF\x7F", 4))},
        {"header past the end", patched(8, QByteArray("\xFF\xFF", 2))},
        {"header shorter than one descriptor", patched(8, QByteArray("\x10\x00", 2))},
        {"record length 0", patched(10, QByteArray("\x00\x00", 2))},
        {"columns wider than the record", patched(10, QByteArray("\x05\x00", 2))},
        {"unknown version", patched(0, QByteArray("\x99", 1))},
        {"empty file", QByteArray()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const QString path = folder.path(QStringLiteral("h.dbf"));
        writeBytes(path, bytes);
        QString why;
        // The opener is called directly, not through readTable, because readTable fills in a
        // reason of its own and would hide an empty one.
        EXPECT_EQ(openDbfSource(path, &why), nullptr);
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(DbfReader, MemoPointingOutsideItsFileStopsTheWalkWithAnError) {
    SharedFolder folder;
    DbfTable t;
    t.columns = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
    t.rows = {{"A", "one"}, {"B", "two"}};
    const QString path = t.Write(folder.dir.path(), QStringLiteral("m"));
    QByteArray b = readAll(path);
    // Finds the second record by its name. This works as long as no earlier byte of the file is a
    // capital B, so the column names and the first row must stay free of that letter.
    const qsizetype second = b.indexOf("B");
    // NAME is 10 wide, so the memo reference starts 10 bytes after the B. The replacement is also
    // 10 characters, two spaces and eight digits, which keeps the record length and gives a block
    // number far past the end of the memo file.
    b.replace(second + 10, 10, "  99999999");
    writeBytes(path, b);
    const Read r = readTable(path);
    // The record with the bad reference is not handed out in part: the walk stops before it,
    // leaving the first row and an error.
    EXPECT_EQ(r.rows.size(), 1u);
    EXPECT_FALSE(r.error.isEmpty());
}

// Without its memo file the table still opens: the memo columns are what need it.
TEST(DbfReader, MissingMemoFileIsNamedForTheMemoColumnsOnly) {
    SharedFolder folder;
    DbfTable t;
    t.columns = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
    t.rows = {{"Ann", "x"}};
    const QString path = t.Write(folder.dir.path(), QStringLiteral("nomemo"));
    // Write has just made the memo file beside the table, so it is removed to get a table that
    // refers to a file that is gone.
    QFile::remove(folder.path(QStringLiteral("nomemo.dbt")));
    auto source = openDbfSource(path, nullptr);
    ASSERT_NE(source, nullptr);
    // MissingFile answers for a given set of columns: an empty string when those columns can be
    // read, else the path of the file they lack. The import can thus let a table through as long
    // as no memo column is wanted.
    EXPECT_EQ(source->MissingFile({QStringLiteral("NAME")}), QString());
    EXPECT_EQ(source->MissingFile({QStringLiteral("NAME"), QStringLiteral("NOTE")}),
              folder.path(QStringLiteral("nomemo.dbt")));
    const Read r = readTable(path);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(at(r, 0, "NAME"), QStringLiteral("Ann"));
}

// Random byte changes over the real files: every one opens or is refused, and a walk ends.
TEST(DbfReader, RandomlyDamagedFilesNeverFault) {
    SharedFolder folder;
    // The fixed seed gives the same damage on each run, so a failing round named in the trace can
    // be repeated.
    QRandomGenerator rng(12);
    for (const char* name : {"dbase3-memo", "dbase4-memo", "foxpro2-notes", "vfp-contacts"}) {
        const QByteArray dbf = readAll(fixture(name) + QStringLiteral(".dbf"));
        const bool fox = QLatin1String(name).contains(QLatin1String("fox")) ||
                         QLatin1String(name).startsWith(u'v');
        const QString ext = fox ? QStringLiteral(".fpt") : QStringLiteral(".dbt");
        const QByteArray memo = readAll(fixture(name) + ext);
        const Read whole = readTable(fixture(name) + QStringLiteral(".dbf"));
        ASSERT_EQ(whole.error, QString());
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(
                QStringLiteral("%1 round %2").arg(QLatin1String(name)).arg(round).toStdString());
            QByteArray d = dbf, m = memo;
            for (int k = 0; k < 4; ++k) {
                // Odd steps change the table, even steps the memo file. Without a memo file the
                // even steps go to the table too, so each round still makes four changes.
                QByteArray& target = (k % 2 || m.isEmpty()) ? d : m;
                const qsizetype limit =
                    (k % 2) ? std::min<qsizetype>(target.size(), 600) : target.size();
                target[qsizetype(rng.bounded(int(limit)))] = char(rng.bounded(256));
            }
            writeBytes(folder.path(QStringLiteral("r.dbf")), d);
            writeBytes(folder.path(QStringLiteral("r")) + ext, m);
            const Read r = readTable(folder.path(QStringLiteral("r.dbf")));
            // Refused or read, what comes back holds together: every row has a value per
            // column, and there are never more rows than the header counts.
            if (r.columns.isEmpty()) {
                EXPECT_FALSE(r.error.isEmpty());
                EXPECT_TRUE(r.rows.empty());
                continue;
            }
            // Rebuilds the record count from the damaged header, low byte first: bytes 05 01 00 00
            // give 5 + 256 = 261. Each byte is widened to quint32 before its shift, since a plain
            // int could overflow at the shift by 24. The count is an upper limit because deleted
            // records are skipped.
            const quint32 counted = quint32(uchar(d[4])) | quint32(uchar(d[5])) << 8 |
                                    quint32(uchar(d[6])) << 16 | quint32(uchar(d[7])) << 24;
            EXPECT_LE(r.rows.size(), size_t(counted));
            for (const ExternalRow& row : r.rows) EXPECT_EQ(row.size(), size_t(r.columns.size()));
            // Damage to the memo file alone leaves the table's own rows as they were.
            if (d == dbf && r.error.isEmpty()) {
                EXPECT_EQ(r.columns, whole.columns);
                EXPECT_EQ(r.rows.size(), whole.rows.size());
            }
        }
    }
}

// ---- the Import dialog's hand-over -----------------------------------------------------

struct Office : test::OpenOffice {
    Office() : OpenOffice(QStringLiteral("IMPORTER")) {}
    // The mapping with `target` (a caption) set to `column` for each pair.
    static QStringList map(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        // Starts with one empty entry per target, and an empty entry means not mapped. Position
        // decides the target, so the order of the pairs in a call has no effect on the order in
        // which the import handles them.
        QStringList m(kExternalTargetCount);
        const QStringList targets = externalTargets();
        for (const auto& [target, column] : pairs) {
            const qsizetype i = targets.indexOf(QLatin1String(target));
            // Catches a caption misspelled in a test. The condition that follows keeps the index
            // of -1 from being used, as the check itself does not stop the function.
            EXPECT_GE(i, 0) << target;
            if (i >= 0) m[i] = QString::fromUtf8(column);
        }
        return m;
    }
    // Writes the table as "src" in the office's own folder and imports it in one go. A second call
    // in the same test replaces that file, while records stored by the first call remain.
    ImportOutcome run(const DbfTable& t, const QStringList& mapping,
                      const ImportCount& onCount = {}) {
        const QString path = t.Write(folder.dir.path(), QStringLiteral("src"));
        auto source = openDbfSource(path, nullptr);
        EXPECT_NE(source, nullptr);
        // Handing back a default outcome lets the test fail on its own comparisons instead of
        // dereferencing a null source.
        if (!source) return {};
        return Import_External(s(), *source, QStringLiteral("src"), mapping, path, onCount);
    }
};

TEST(ExternalImportDialog, HandOverAndFailureMessages) {
    Office o;
    int shown = 0;
    ExternalHandOver seen;
    // Stands in for the dialog. It counts how often the hand-over happens and copies what was
    // handed over, so the source can still be used after importOk has returned.
    auto ok = [&](const QString& file, const QString& format) {
        return importOk(o.s(), file, format, {}, {}, [&](ExternalHandOver& h) {
            ++shown;
            seen = h;
        });
    };
    const QString people = fixture("dbase3-people.dbf");
    EXPECT_TRUE(ok(people, QStringLiteral("dBASE IV")));
    EXPECT_EQ(shown, 1);
    // A DBF file holds a single table, so there is no list to choose from and the table is named
    // at once, after the file.
    EXPECT_FALSE(seen.tableList);
    EXPECT_EQ(seen.table, QStringLiteral("dbase3-people"));
    EXPECT_EQ(externalColumns(*seen.source, seen.table),
              (QStringList{QStringLiteral("NAME"), QStringLiteral("BIRTHDATE")}));
    EXPECT_FALSE(o.ui().Busy());

    // Not a table: dBASE III says it cannot open the file, the others that it is no database.
    const QString text = o.folder.path(QStringLiteral("notes.dbf"));
    writeBytes(text, "just some text, not a table at all\n");
    EXPECT_FALSE(ok(text, QStringLiteral("dBASE III")));
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("Unable To Open ") + text +
                                     QStringLiteral("\nPlease Re-Enter Filename"));
    // The format picked by the user appears in the message, so the same bad file is tried under
    // each name to show that the wording follows the choice.
    for (const char* format : {"dBASE IV", "FoxPro version 2.0", "FoxPro version 2.5"}) {
        EXPECT_FALSE(ok(text, QLatin1String(format)));
        EXPECT_EQ(o.ui().LastText(), text + QStringLiteral(" is not a valid ") +
                                         QLatin1String(format) + QStringLiteral(" Database"));
    }
    // Still 1 after four failed attempts: a file that cannot be opened never reaches the dialog.
    // The busy state must be cleared on the failing path as well.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(o.ui().Busy());
}

TEST(ExternalImportDialog, TableNameFromTheFileName) {
    // The folder part ends at a slash, a backslash or a drive colon, and the name ends at its
    // first dot. So people.list.dbf gives people and not people.list, and A:x.db gives x.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\DATA\\ADDR.DBF", "ADDR"},        {"ADDR.DBF", "ADDR"}, {"ADDRESS", "ADDRESS"},
        {"/home/a/people.list.dbf", "people"}, {"A:x.db", "x"},
    };
    for (const auto& [file, table] : cases)
        EXPECT_EQ(externalTableName(QLatin1String(file)), QLatin1String(table)) << file;
}

TEST(ExternalImportDialog, CaptionsFollowTheEdition) {
    const QStringList uk = externalTargets(QStringLiteral("UK"));
    // An ASSERT because the fixed positions below would be out of range in a shorter list.
    ASSERT_EQ(uk.size(), kExternalTargetCount);
    EXPECT_EQ(uk[8], QStringLiteral("Town"));
    EXPECT_EQ(uk[9], QStringLiteral("County"));
    EXPECT_EQ(uk[10], QStringLiteral("Postcode"));
    const QStringList usa = externalTargets(QStringLiteral("USA"));
    EXPECT_EQ(usa[8], QStringLiteral("Suburb"));
    EXPECT_EQ(usa[9], QStringLiteral("State"));
    EXPECT_EQ(usa[10], QStringLiteral("Zipcode"));
    // Positions matter more than wording: a mapping is a list in target order, so the editions may
    // change the captions at 8, 9 and 10 but must not move a target.
    EXPECT_EQ(uk[4], QStringLiteral("Full Name"));
    EXPECT_EQ(uk[13], QStringLiteral("Facsimile"));
}

// ---- the import ------------------------------------------------------------------------

DbfTable numbered(int n) {
    // Names count from 1, so that in an empty station record number k holds "Namek" and a test can
    // check a record by its number.
    DbfTable t;
    t.columns = {{"NAME", 'C', 20}};
    for (int i = 0; i < n; ++i) t.rows.push_back({"Name" + QByteArray::number(i + 1)});
    return t;
}

// 250 rows: the count every 10 and at the end; what another station sees is always a
// committed prefix, and everything at the end.
TEST(ExternalImport, RunningCountEveryTenRecords) {
    Office o;
    TestStation other(o.folder, QStringLiteral("OTHER"));
    ASSERT_TRUE(other.Open());
    std::vector<long long> counts;
    std::vector<long long> seenByOther;
    const ImportOutcome out =
        o.run(numbered(250), Office::map({{"Surname", "NAME"}}), [&](long long n) {
            counts.push_back(n);
            // Looks from the second station while the import is still running, at 50, 100, 150 and
            // 200. The ends are left out, which makes exactly four samples.
            if (n % 50 == 0 && n > 0 && n < 250)
                seenByOther.push_back(qint64(storedRows(other.station).size()));
        });
    EXPECT_EQ(out.result, ImportOutcome::Result::Completed);
    EXPECT_EQ(out.imported, 250);
    // The expected calls are 0 at the start, then 10, 20 and so on to 250, then 250 once more as
    // the closing count. That makes 1 + 25 + 1 = 27 entries, with 250 twice.
    std::vector<long long> want = {0};
    for (long long n = 10; n <= 250; n += 10) want.push_back(n);
    want.push_back(250);
    EXPECT_EQ(counts, want);
    ASSERT_EQ(seenByOther.size(), 4u);
    for (size_t i = 0; i < seenByOther.size(); ++i) {
        // The other station may lag behind, as rows not yet committed are invisible to it, but it
        // can never see more than the count at that moment. No lower limit is set beyond not going
        // back, so the test does not depend on the batch size.
        EXPECT_LE(seenByOther[i], qint64(50 * (i + 1)));
        if (i > 0) {
            EXPECT_GE(seenByOther[i], seenByOther[i - 1]);
        }
    }
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("250 Records Imported OK"));
    EXPECT_EQ(o.ui().said.back().icon, Icon::Information);
    EXPECT_EQ(headerValue(o.s(), "Record_Count"), QStringLiteral("250"));
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 250u);
    // The first and the last record show that the order of the source is kept and that numbering
    // starts at 1.
    EXPECT_EQ(rows.at(1).at("Surname"), QStringLiteral("Name1"));
    EXPECT_EQ(rows.at(250).at("Surname"), QStringLiteral("Name250"));
    EXPECT_EQ(storedRows(other.station).size(), 250u);
    EXPECT_FALSE(o.s().db->InTransaction());
    EXPECT_FALSE(o.ui().Busy());
}

// The case where the source ends on a round count. Whatever is opened and closed at such steps, no
// transaction may remain open after the last row.
TEST(ExternalImport, ExactlyOneHundredLeavesNoTransactionOpen) {
    Office o;
    EXPECT_EQ(o.run(numbered(100), Office::map({{"Surname", "NAME"}})).imported, 100);
    EXPECT_FALSE(o.s().db->InTransaction());
    EXPECT_EQ(storedRows(o.s()).size(), 100u);
}

TEST(ExternalImport, NothingMappedOrNoRowsGivesZero) {
    Office o;
    // Five rows are there, but with nothing mapped none of them becomes a blank record. It still
    // counts as a finished import with the usual message.
    EXPECT_EQ(o.run(numbered(5), QStringList(kExternalTargetCount)).imported, 0);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("0 Records Imported OK"));
    EXPECT_EQ(o.run(numbered(0), Office::map({{"Surname", "NAME"}})).imported, 0);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("0 Records Imported OK"));
    EXPECT_TRUE(storedRows(o.s()).empty());
}

TEST(ExternalImport, StoringRules) {
    struct Case {
        const char* what;
        QByteArray value;
        const char* target;
        std::map<QString, QString> want;
    };
    // The order of cutting and trimming depends on the line breaks. A single line is cut first:
    // six spaces and 24 digits fill the width of 30, and trimming leaves the 24 digits. With a
    // break, each piece is trimmed first, so the same text keeps 30 digits. In the same way a
    // title of three spaces and ten letters, cut to 10, keeps seven letters. Captions and stored
    // columns differ too: Town is stored in Suburb.
    const Case cases[] = {
        {"title of 14 cut to 10", "Professorially", "Title", {{"Title", "Professori"}}},
        {"14 characters", "ABCDEFGHIJKLMN", "Title", {{"Title", "ABCDEFGHIJ"}}},
        {"three leading spaces use up width", "   ABCDEFGHIJ", "Title", {{"Title", "ABCDEFG"}}},
        {"trailing spaces trimmed", "Leeds   ", "Town", {{"Suburb", "Leeds"}}},
        {"four lines: the fourth is ignored",
         "1 High St\r\nFlat 2\r\nBeeston\r\nLeeds",
         "Address Line 1",
         {{"Address_Line_1", "1 High St"},
          {"Address_Line_2", "Flat 2"},
          {"Address_Line_3", "Beeston"}}},
        {"two lines and a trailing break",
         "1 High St\r\nFlat 2\r\n",
         "Address Line 1",
         {{"Address_Line_1", "1 High St"}, {"Address_Line_2", "Flat 2"}, {"Address_Line_3", ""}}},
        {"two lines",
         "  1 High St  \r\n  Flat 2  ",
         "Address Line 1",
         {{"Address_Line_1", "1 High St"}, {"Address_Line_2", "Flat 2"}}},
        {"an empty line in the middle",
         "1 High St\r\n\r\nLeeds",
         "Address Line 1",
         {{"Address_Line_1", "1 High St"}, {"Address_Line_2", ""}, {"Address_Line_3", "Leeds"}}},
        {"a piece is trimmed before its cut",
         "      123456789012345678901234567890XYZ\r\nx",
         "Address Line 1",
         {{"Address_Line_1", "123456789012345678901234567890"}, {"Address_Line_2", "x"}}},
        {"one line: cut then trimmed",
         "      123456789012345678901234567890XYZ",
         "Address Line 1",
         {{"Address_Line_1", "123456789012345678901234"}}},
        {"full name split",
         "Mr John Smith",
         "Full Name",
         {{"Title", "Mr"}, {"First_Name", "John"}, {"Surname", "Smith"}}},
        {"comments keep their line breaks", "a\r\nb", "Comments", {{"Comments", "a\r\nb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Office o;
        DbfTable t;
        // A memo column carries the value, so leading and trailing spaces and line breaks reach
        // the import without field padding. The 10 is the width of the block reference in the
        // record and does not limit the text.
        t.columns = {{"V", 'M', 10}};
        t.rows = {{c.value}};
        ASSERT_EQ(o.run(t, Office::map({{c.target, "V"}})).imported, 1);
        const auto rows = storedRows(o.s());
        ASSERT_EQ(rows.size(), 1u);
        // Just the listed columns are compared, so a case names what its rule affects and leaves
        // the rest of the record open.
        for (const auto& [column, value] : c.want)
            EXPECT_EQ(rows.begin()->second.at(column), value) << column.toStdString();
    }
}

// No NUL is ever stored: each is a space, trimmed as one at the ends. The dBASE reader drops
// NUL padding at a character field's end but keeps one inside it.
TEST(ExternalImport, NulBytesAreStoredAsSpaces) {
    struct Case {
        const char* what;
        QByteArray value;
        const char* target;
        std::map<QString, QString> want;
    };
    // Lengths are given because a literal without one would end at its first NUL. In "before the
    // padding" the text holds NUL, space, NUL between Leeds and x, which comes out as three
    // spaces: inner runs are neither collapsed nor trimmed.
    const Case cases[] = {
        {"inside a value", QByteArray("Sm\0th", 5), "Surname", {{"Surname", "Sm th"}}},
        {"before the padding", QByteArray("Leeds\0 \0x", 9), "Town", {{"Suburb", "Leeds   x"}}},
        {"leading, trimmed", QByteArray("\0\0York", 6), "Town", {{"Suburb", "York"}}},
        {"in comments", QByteArray("a\0\r\nb", 5), "Comments", {{"Comments", "a \r\nb"}}},
        {"in a full name",
         QByteArray("Mr John\0Smith", 13),
         "Full Name",
         {{"Title", "Mr"}, {"First_Name", "John"}, {"Surname", "Smith"}}},
        {"in an address of two lines",
         QByteArray("1 High St\0\r\nLeeds", 18),
         "Address Line 1",
         {{"Address_Line_1", "1 High St"}, {"Address_Line_2", "Leeds"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Office o;
        DbfTable t;
        // A character field this time, wide enough for the longest value here, so that the
        // reader's handling of padding behind the value is part of what is tested.
        t.columns = {{"V", 'C', 20}};
        t.rows = {{c.value}};
        ASSERT_EQ(o.run(t, Office::map({{c.target, "V"}})).imported, 1);
        const auto rows = storedRows(o.s());
        ASSERT_EQ(rows.size(), 1u);
        for (const auto& [column, value] : c.want)
            EXPECT_EQ(rows.begin()->second.at(column), value) << column.toStdString();
    }
}

TEST(ExternalImport, FullNameWinsOverSurnameWhenNotEmpty) {
    Office o;
    DbfTable t;
    t.columns = {{"FULL", 'C', 30}, {"SUR", 'C', 20}, {"A1", 'C', 60}, {"A2", 'C', 20}};
    // The first row fills both rivals for the surname and an address of three lines next to a
    // separate second line; the second row leaves the full name empty. Between them they show who
    // wins in each case.
    t.rows = {{"Mrs Jane Brown", "Green", "1 Lane\r\nBig Flat\r\nTown", "Second"},
              {"", "Green", "", ""}};
    ASSERT_EQ(o.run(t, Office::map({{"Surname", "SUR"},
                                    {"Full Name", "FULL"},
                                    {"Address Line 1", "A1"},
                                    {"Address Line 2", "A2"}}))
                  .imported,
              2);
    const auto rows = storedRows(o.s());
    EXPECT_EQ(rows.at(1).at("Surname"), QStringLiteral("Brown"));
    EXPECT_EQ(rows.at(1).at("Title"), QStringLiteral("Mrs"));
    // The later Address Line 2 target overwrites what the split stored there.
    EXPECT_EQ(rows.at(1).at("Address_Line_2"), QStringLiteral("Second"));
    EXPECT_EQ(rows.at(1).at("Address_Line_3"), QStringLiteral("Town"));
    // An empty full name leaves the mapped surname alone.
    EXPECT_EQ(rows.at(2).at("Surname"), QStringLiteral("Green"));
}

TEST(ExternalImport, RowOfAbsentValuesStillAddsARecord) {
    Office o;
    DbfTable t;
    t.columns = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
    t.rows = {{"", ""}};
    // Unlike an import with nothing mapped, here columns are mapped and merely have no content.
    // The row still becomes a record and counts in the header.
    ASSERT_EQ(o.run(t, Office::map({{"Comments", "NOTE"}, {"Title", "NAME"}})).imported, 1);
    const auto rows = storedRows(o.s());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(1).at("Comments"), QString());
    EXPECT_EQ(headerValue(o.s(), "Record_Count"), QStringLiteral("1"));
}

// A memo that cannot be read after 150 records: the records read before it stay, as in the
// text imports, the program's message is said, and the program goes on.
TEST(ExternalImport, SourceFailurePartWayKeepsCommittedBatches) {
    Office o;
    DbfTable t;
    t.columns = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
    // The names start at N0, so N150 is the 151st row and exactly 150 rows come before it.
    for (int i = 0; i < 200; ++i) t.rows.push_back({"N" + QByteArray::number(i), "memo"});
    const QString path = t.Write(o.folder.dir.path(), QStringLiteral("bad"));
    QByteArray b = readAll(path);
    // The space after N150 is the field's padding. As above, the memo reference lies 10 bytes on,
    // behind the NAME field, and is overwritten with the same number of characters.
    const qsizetype record = b.indexOf("N150 ");
    b.replace(record + 10, 10, "  99999999");
    writeBytes(path, b);
    auto source = openDbfSource(path, nullptr);
    ASSERT_NE(source, nullptr);
    ImportOutcome out;
    // NOTE is not mapped, yet its bad reference ends the import: the reader takes in the whole row
    // before the mapping picks from it. The failure has to come back as an outcome, not as an
    // exception.
    EXPECT_NO_THROW(out = Import_External(o.s(), *source, QStringLiteral("bad"),
                                          Office::map({{"Surname", "NAME"}}), path));
    EXPECT_EQ(out.result, ImportOutcome::Result::Failed);
    EXPECT_EQ(out.imported, 150);
    ASSERT_GE(o.ui().said.size(), 2u);
    // Two messages are expected in this order: the cause with the file's path, then how many
    // records were kept. The cause is therefore the last but one.
    EXPECT_EQ(o.ui().said[o.ui().said.size() - 2].text, QStringLiteral("Unable To Read ") + path);
    EXPECT_EQ(o.ui().LastText(), QStringLiteral("150 Records Were Imported Before The Failure"));
    // Rows read since the last commit are kept as well, because the fault lies in the source and
    // the database can still commit them.
    EXPECT_EQ(storedRows(o.s()).size(), 150u);
    EXPECT_EQ(headerValue(o.s(), "Record_Count"), QStringLiteral("150"));
    EXPECT_FALSE(o.s().db->InTransaction());
    EXPECT_FALSE(o.ui().Busy());
}

// The disk fills part-way: committed transactions stay, the open one goes, no end of
// program.
TEST(ExternalImport, DiskFullPartWayKeepsCommittedBatches) {
    // Declared before Office, so it is constructed first and, as locals are destroyed in reverse
    // order, outlives the office and its database.
    test::FaultVfs vfs;
    Office o;
    bool armed = false;
    ImportOutcome out;
    EXPECT_NO_THROW(
        out = o.run(numbered(300), Office::map({{"Surname", "NAME"}}), [&](long long n) {
            // The fault is set while the import is under way, after 150 rows have been counted.
            // The flag makes sure that it is armed once, even if the same count were reported
            // again.
            if (n == 150 && !armed) {
                armed = true;
                vfs.Arm(test::FaultCall::Write, 1, SQLITE_FULL, test::FaultPersist::FromNOn);
            }
        }));
    // Lifted before the checks, so that reading the stored rows back is not affected by the fault.
    vfs.Disarm();
    EXPECT_EQ(out.result, ImportOutcome::Result::DiskFull);
    // Fewer than the 150 already counted on screen: rows in the open transaction are lost when the
    // write fails, so the outcome must report what was committed, not what was read.
    EXPECT_LT(out.imported, 150);
    ASSERT_GE(o.ui().said.size(), 2u);
    EXPECT_EQ(o.ui().said[o.ui().said.size() - 2].text,
              QStringLiteral("There Is Insufficient Disk Space\nTo Perform This Operation"));
    EXPECT_EQ(o.ui().LastText(),
              QStringLiteral("%1 Records Were Imported Before The Failure").arg(out.imported));
    // The exact number depends on the batch size, so the test compares the message, the stored
    // rows and the header with the reported figure, and the three must agree.
    EXPECT_EQ(qint64(storedRows(o.s()).size()), out.imported);
    EXPECT_EQ(headerValue(o.s(), "Record_Count"), QString::number(out.imported));
}

// A table whose memo file is gone imports while no memo column is mapped; with one mapped
// the import says which file it cannot open and stores nothing.
// A memo file that is missing, or a pipe in its place (which must not be waited on), is
// named when a memo column is mapped and does not matter otherwise.
TEST(ExternalImport, MissingMemoFileMattersOnlyForMappedMemoColumns) {
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "missing");
        Office o;
        DbfTable t;
        t.columns = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
        t.rows = {{"Ann", "a note"}, {"Bob", ""}};
        const QString path = t.Write(o.folder.dir.path(), QStringLiteral("src"));
        const QString memo = o.folder.path(QStringLiteral("src.dbt"));
        QFile::remove(memo);
        if (pipe) {
            // Opening a named pipe for reading normally blocks until a writer appears, and none
            // ever does here. A plain open would hang the test, so the reader has to notice that
            // this is no regular file.
            ASSERT_EQ(::mkfifo(QFile::encodeName(memo).constData(), 0600), 0);
        }
        ExternalHandOver h;
        // The hand-over succeeds without the memo file, because which columns are wanted is not
        // known until the mapping is made.
        ASSERT_TRUE(importOk(o.s(), path, QStringLiteral("dBASE III"), {}, {},
                             [&](ExternalHandOver& given) { h = given; }));
        ASSERT_TRUE(h.source);
        ImportOutcome out =
            Import_External(o.s(), *h.source, h.table,
                            Office::map({{"Surname", "NAME"}, {"Comments", "NOTE"}}), path);
        EXPECT_EQ(out.result, ImportOutcome::Result::Refused);
        EXPECT_EQ(o.ui().LastText(), QStringLiteral("Unable To Open ") + memo);
        EXPECT_TRUE(storedRows(o.s()).empty());
        // The same source is used again after the refusal, so a refusal must leave it usable. As
        // nothing was stored the first time, Ann becomes record 1.
        out = Import_External(o.s(), *h.source, h.table, Office::map({{"Surname", "NAME"}}), path);
        EXPECT_EQ(out.result, ImportOutcome::Result::Completed);
        EXPECT_EQ(out.imported, 2);
        EXPECT_EQ(storedRows(o.s()).at(1).at("Surname"), QStringLiteral("Ann"));
    }
}

// A table marked with a code page imports its text and its column names in it, and the
// mapping names the columns as they read.
TEST(ExternalImport, CodePageOfTheTableOrOfTheUser) {
    Office o;
    DbfTable t;
    t.language = 0xC9;
    t.columns = {{"\xD4\xC0\xCC\xC8\xCB\xC8\xDF", 'C', 20}};
    t.rows = {{"\xC8\xE2\xE0\xED\xEE\xE2"}};
    // The mapping names the column by its decoded text. If the header were decoded differently
    // from the rows, the column would not be found and the surname would stay empty.
    ASSERT_EQ(o.run(t, Office::map({{"Surname", "ФАМИЛИЯ"}})).imported, 1);
    EXPECT_EQ(storedRows(o.s()).at(1).at("Surname"), QStringLiteral("Иванов"));
    // Without the mark the user says which code page it is.
    t.language = 0;
    // The same bytes without a mark would be taken as 1252, as the code page test shows, so the
    // encoding handed to importOk has to carry through to both the names and the rows.
    const QString path = t.Write(o.folder.dir.path(), QStringLiteral("plain"));
    ExternalHandOver h;
    ASSERT_TRUE(importOk(
        o.s(), path, QStringLiteral("dBASE IV"), {}, {},
        [&](ExternalHandOver& given) { h = given; },
        TextEncoding::byName(QStringLiteral("Windows-1251"))));
    EXPECT_EQ(externalColumns(*h.source, h.table), QStringList{QStringLiteral("ФАМИЛИЯ")});
    ASSERT_EQ(
        Import_External(o.s(), *h.source, h.table, Office::map({{"Surname", "ФАМИЛИЯ"}}), path)
            .imported,
        1);
    // Record 2, because the first import in this test went into the same office.
    EXPECT_EQ(storedRows(o.s()).at(2).at("Surname"), QStringLiteral("Иванов"));
}

// Every dBASE and FoxPro fixture imports; the mapped columns land where they belong.
TEST(ExternalImport, EveryFixtureImports) {
    struct Case {
        const char* file;
        QStringList mapping;
        long long count;
        const char* column;
        const char* first;  // the value of `column` in record 1
    };
    // A null last entry skips the comparison of record 1, while an empty string demands an empty
    // value. For the contacts, Apt. 2A in the second address line shows the split at work, since
    // ADDRESS was the one address column mapped.
    const Case cases[] = {
        {"dbase3-people.dbf", Office::map({{"Surname", "NAME"}}), 2, "Surname", "Alice"},
        {"dbase3-memo.dbf", Office::map({{"Company Name", "NAME"}, {"Comments", "DESC"}}), 67,
         "Company_Name", nullptr},
        {"dbase4-memo.dbf", Office::map({{"Surname", "CHARACTER"}, {"Comments", "MEMO"}}), 10,
         "Comments", "First memo\r\n"},
        {"foxpro2-people.dbf", Office::map({{"Surname", "NAME"}, {"Comments", "BIO"}}), 3,
         "Surname", "Groot"},
        {"foxpro2-notes.dbf", Office::map({{"Comments", "NOTEMEMO"}, {"Surname", "SUBJECT"}}), 5,
         "Surname", ""},
        {"vfp-contacts.dbf",
         Office::map({{"First Name", "FIRST_NAME"},
                      {"Surname", "LAST_NAME"},
                      {"Address Line 1", "ADDRESS"},
                      {"Town", "CITY"},
                      {"County", "STATE"},
                      {"Postcode", "POSTALCODE"}}),
         5, "Address_Line_2", "Apt. 2A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Office o;
        // Opened where it lies, without a copy, so the memo file next to each fixture is found
        // under its own name.
        auto source = openDbfSource(fixture(c.file), nullptr);
        ASSERT_NE(source, nullptr);
        const QString table = source->Tables().value(0);
        const ImportOutcome out =
            Import_External(o.s(), *source, table, c.mapping, fixture(c.file));
        EXPECT_EQ(out.result, ImportOutcome::Result::Completed);
        EXPECT_EQ(out.imported, c.count);
        const auto rows = storedRows(o.s());
        ASSERT_EQ(qint64(rows.size()), c.count);
        if (c.first) {
            EXPECT_EQ(rows.at(1).at(QLatin1String(c.column)), QString::fromUtf8(c.first));
        }
    }
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A long import while a person at another desk saves records: neither is refused, every
// count is exact and no number is handed out twice.
TEST(ExternalImportConcurrency, SecondStationSavesMeanwhile) {
    Office o;
    // Large enough for the import to last while the other station saves; with few rows the two
    // might never overlap.
    constexpr int kRows = 20000;
    test::TypingStation other(o.folder);
    ImportOutcome out;
    // An exception is caught here so that the other station is still stopped and the checks below
    // still run. It is recorded as a failure together with the last message shown.
    try {
        out = o.run(numbered(kRows), Office::map({{"Surname", "NAME"}}));
    } catch (...) {
        ADD_FAILURE() << "the import ended: " << o.ui().LastText().toStdString();
    }
    // Must come before the totals are read: while the other station still saves, the row count and
    // its own figure could change between two checks.
    other.Stop();
    EXPECT_EQ(out.imported, kRows);
    // Without at least one save the test would show nothing about two stations working together.
    EXPECT_GT(other.Saved(), 0);
    EXPECT_EQ(other.Refused(), 0);
    const auto rows = storedRows(o.s());
    // The rows are keyed by record number, so a number given out twice would leave one entry for
    // two records, and the size would fall short of the sum. The header count is checked apart, as
    // a lost update there would not show in the rows.
    EXPECT_EQ(qint64(rows.size()), kRows + other.Saved());
    EXPECT_EQ(headerValue(o.s(), "Record_Count").toLongLong(), kRows + other.Saved());
}

}  // namespace
}  // namespace vt
