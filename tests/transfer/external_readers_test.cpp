// The Access (libmdb) and Paradox (pxlib) readers on real files from public test suites,
// on damaged copies of them, and on every input the fuzz driver found that once crashed
// or hung a reader.

#include "transfer/external_source.h"

#include <gtest/gtest.h>

#include "transfer/external_values.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <map>

#include "fuzz/external_walk.h"
#include "qstring_printer.h"

namespace vt {
namespace {

QString fixture(const QString& name) {
    return QStringLiteral(VT_EXTERNAL_FIXTURES "/") + name;
}

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

// All rows of a table; the walk must end cleanly.
std::vector<ExternalRow> readAll(ExternalSource& source, const QString& table) {
    std::vector<ExternalRow> rows;
    std::unique_ptr<ExternalRows> walk = source.Rows(table);
    EXPECT_TRUE(walk) << source.Error().toStdString();
    if (!walk) return rows;
    ExternalRow row;
    while (walk->Next(row)) rows.push_back(row);
    EXPECT_EQ(walk->Error(), QString()) << table.toStdString();
    return rows;
}

std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}

// A fixture copied into a temporary folder, cut to `keep` bytes.
QString truncatedCopy(const QTemporaryDir& dir, const QString& name, qint64 keep) {
    QFile in(fixture(name));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll().left(keep);
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
}

// ---- Text forms shared by both readers ---------------------------------------------

TEST(ExternalValues, NumbersMoneyAndDatesReadAsAUserExpects) {
    struct Case {
        QString got;
        const char* expected;
    };
    const Case cases[] = {
        {external::numberText(135.38), "135.38"},
        {external::numberText(68.0625), "68.0625"},
        {external::numberText(-2.5), "-2.5"},
        {external::numberText(0.0), "0"},
        {external::numberText(1e20), "1e+20"},
        {external::numberText(0.1f), "0.1"},
        {external::scaledText(8000000, 4, 2), "800.00"},
        {external::scaledText(-12345, 4, 2), "-1.2345"},
        {external::scaledText(5, 4, 2), "0.0005"},
        {external::scaledText(std::numeric_limits<std::int64_t>::min(), 4, 2),
         "-922337203685477.5808"},
        {external::moneyText(19.5), "19.50"},
        {external::dateTimeText(QDate(1996, 2, 2), 0), "1996-02-02"},
        {external::dateTimeText(QDate(1996, 2, 2), 3600000 + 61000), "1996-02-02 01:01:01"},
        {external::timeText(86399999), "23:59:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

// The code page the file names, Windows-1252 when it names none or one iconv lacks, and
// a mark for a byte the code page leaves undefined.
TEST(ExternalValues, CodePagesDecodeAndFallBackToWindows1252) {
    EXPECT_EQ(external::CodePageText(437).decode("Cr\x8Ame", 5), QStringLiteral("Crème"));
    EXPECT_EQ(external::CodePageText(0).decode("a\x85", 2), QStringLiteral("a…"));
    EXPECT_EQ(external::CodePageText(0).codePage(), 1252);
    EXPECT_EQ(external::CodePageText(99999).codePage(), 1252);
    EXPECT_EQ(external::CodePageText(1252).decode("x\x81y", 3), QStringLiteral("x\uFFFDy"));
}

// ---- Access ------------------------------------------------------------------------

struct AccessTable {
    const char* file;
    const char* table;
    QStringList columns;
    std::size_t rows;
};

class AccessFixture : public ::testing::TestWithParam<AccessTable> {};

// Tables and columns as mdb-tables and mdb-schema list them (and SOURCES.md with them).
TEST(AccessReader, ListsUserTablesInCatalogueOrderWithoutSystemTables) {
    QString error;
    auto jet3 = openAccessSource(fixture(QStringLiteral("jet3-employees.mdb")), &error);
    ASSERT_TRUE(jet3) << error.toStdString();
    EXPECT_EQ(jet3->Tables(), list({"Room", "Computer", "Employee", "Inventory"}));
    auto jet4 = openAccessSource(fixture(QStringLiteral("jet4-actors.mdb")), &error);
    ASSERT_TRUE(jet4) << error.toStdString();
    EXPECT_EQ(jet4->Tables(), list({"Actors", "EmptyTable", "Movies"}));
}

TEST_P(AccessFixture, ColumnsInTableOrderAndEveryRow) {
    const AccessTable& t = GetParam();
    auto source = openAccessSource(fixture(QString::fromUtf8(t.file)), nullptr);
    ASSERT_TRUE(source);
    const QString table = QString::fromUtf8(t.table);
    EXPECT_EQ(source->Columns(table), t.columns);
    const auto rows = readAll(*source, table);
    EXPECT_EQ(rows.size(), t.rows);
    for (const ExternalRow& row : rows) EXPECT_EQ(row.size(), std::size_t(t.columns.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AccessFixture,
    ::testing::Values(
        AccessTable{"jet3-employees.mdb", "Room",
                    list({"Area", "Room", "Room_Type", "Entity_Handle"}), 92},
        AccessTable{
            "jet3-employees.mdb", "Computer",
            list({"Tag_Number", "Manufacturer", "Equipment_Description", "Item_Type", "Room"}),
            172},
        AccessTable{
            "jet3-employees.mdb", "Employee",
            list({"Last_Name", "First_Name", "Gender", "Title", "Department", "Room", "Emp_Id"}),
            53},
        AccessTable{
            "jet3-employees.mdb", "Inventory",
            list({"Inv_ID", "Type", "Description", "Manufacturer", "Model", "Price", "Room"}), 267},
        AccessTable{"jet4-actors.mdb", "Actors", list({"ID", "FirstName", "LastName", "Birthdate"}),
                    5},
        AccessTable{"jet4-actors.mdb", "EmptyTable", list({"ID"}), 0},
        AccessTable{"jet4-actors.mdb", "Movies", list({"ID", "Title", "Year"}), 7}));

// Values as mdb-export shows them, with dates as yyyy-MM-dd and money with two decimals.
TEST(AccessReader, ReadsKnownValuesExactly) {
    auto jet4 = openAccessSource(fixture(QStringLiteral("jet4-actors.mdb")), nullptr);
    ASSERT_TRUE(jet4);
    const auto actors = readAll(*jet4, QStringLiteral("Actors"));
    ASSERT_EQ(actors.size(), 5u);
    EXPECT_EQ(actors[0],
              (ExternalRow{text("1"), text("Chris"), text("Evans"), text("1981-06-13")}));
    // Jet 4's compressed Unicode with a letter outside ASCII.
    EXPECT_EQ(actors[4],
              (ExternalRow{text("5"), text("Stellan"), text("Skarsgård"), text("1951-06-13")}));
    const auto movies = readAll(*jet4, QStringLiteral("Movies"));
    ASSERT_EQ(movies.size(), 7u);
    EXPECT_EQ(movies[6], (ExternalRow{text("7"), text("The Amazing Spider-Man"), text("2012")}));

    auto jet3 = openAccessSource(fixture(QStringLiteral("jet3-employees.mdb")), nullptr);
    ASSERT_TRUE(jet3);
    const auto rooms = readAll(*jet3, QStringLiteral("Room"));
    ASSERT_GE(rooms.size(), 3u);
    EXPECT_EQ(rooms[0],
              (ExternalRow{text("135.38"), text("6004"), text("STOR-GEN"), text("9D7A")}));
    EXPECT_EQ(rooms[2][0], text("68.0625"));
    const auto computers = readAll(*jet3, QStringLiteral("Computer"));
    ASSERT_GE(computers.size(), 1u);
    EXPECT_EQ(computers[0],
              (ExternalRow{text("24352"), text("MITSUBISHI"), text("HL6605ATK, COLOR, 16\""),
                           text("MONITOR COLOR 16"), text("6090")}));
    const auto inventory = readAll(*jet3, QStringLiteral("Inventory"));
    ASSERT_GE(inventory.size(), 1u);
    EXPECT_EQ(inventory[0],
              (ExternalRow{text("1008"), text("Furniture"), text("Adjustable Chair"),
                           text("Chairs R Us"), text("A_Chair1"), text("800.00"), text("6021")}));
}

// Two walks at once each keep their own place (libmdb keeps the page in its handle).
TEST(AccessReader, TwoWalksAtOnceDoNotDisturbEachOther) {
    auto source = openAccessSource(fixture(QStringLiteral("jet3-employees.mdb")), nullptr);
    ASSERT_TRUE(source);
    const auto alone = readAll(*source, QStringLiteral("Employee"));
    auto employees = source->Rows(QStringLiteral("Employee"));
    auto rooms = source->Rows(QStringLiteral("Room"));
    ASSERT_TRUE(employees && rooms);
    std::vector<ExternalRow> interleaved;
    ExternalRow row;
    while (employees->Next(row)) {
        interleaved.push_back(row);
        ExternalRow other;
        rooms->Next(other);
        EXPECT_EQ(source->Columns(QStringLiteral("Inventory")).size(), 7);
    }
    EXPECT_EQ(interleaved, alone);
}

TEST(AccessReader, UnknownTableGivesAnError) {
    auto source = openAccessSource(fixture(QStringLiteral("jet4-actors.mdb")), nullptr);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->Columns(QStringLiteral("MSysObjects")).isEmpty());
    EXPECT_FALSE(source->Error().isEmpty());
    EXPECT_EQ(source->Rows(QStringLiteral("Nope")), nullptr);
    EXPECT_FALSE(source->Error().isEmpty());
}

// ---- Paradox -----------------------------------------------------------------------

struct ParadoxTable {
    const char* file;
    const char* table;
    QStringList columns;
    std::size_t rows;
};

class ParadoxFixture : public ::testing::TestWithParam<ParadoxTable> {};

TEST_P(ParadoxFixture, OneTableNamedAfterTheFileWithItsColumnsAndRows) {
    const ParadoxTable& t = GetParam();
    QString error;
    auto source = openParadoxSource(fixture(QString::fromUtf8(t.file)), &error);
    ASSERT_TRUE(source) << error.toStdString();
    const QString table = QString::fromUtf8(t.table);
    EXPECT_EQ(source->Tables(), QStringList{table});
    EXPECT_EQ(source->Columns(table), t.columns);
    const auto rows = readAll(*source, table);
    EXPECT_EQ(rows.size(), t.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ParadoxFixture,
    ::testing::Values(ParadoxTable{"paradox3-states.db", "paradox3-states",
                                   list({"Abv", "State", "Zip From", "Zip To"}), 53},
                      ParadoxTable{"paradox7-contacts.db", "paradox7-contacts",
                                   list({"Last Name", "First Name", "Company", "Phone"}), 55},
                      ParadoxTable{
                          "paradox7-customer.db", "paradox7-customer",
                          list({"CustNo", "FirstName", "LastName", "EMail", "Street", "City",
                                "State/Prov", "Zip/Postal Code", "Comments", "DateEntered"}),
                          20}));

TEST(ParadoxReader, ReadsKnownValuesExactly) {
    auto states = openParadoxSource(fixture(QStringLiteral("paradox3-states.db")), nullptr);
    ASSERT_TRUE(states);
    const auto stateRows = readAll(*states, QStringLiteral("paradox3-states"));
    ASSERT_EQ(stateRows.size(), 53u);
    EXPECT_EQ(stateRows[0], (ExternalRow{text("AK"), text("Alaska"), text("995"), text("999")}));

    auto contacts = openParadoxSource(fixture(QStringLiteral("paradox7-contacts.db")), nullptr);
    ASSERT_TRUE(contacts);
    const auto contactRows = readAll(*contacts, QStringLiteral("paradox7-contacts"));
    ASSERT_EQ(contactRows.size(), 55u);
    EXPECT_EQ(contactRows[0], (ExternalRow{text("Pan"), text("Jerry"), text("Kauai Dive Shoppe"),
                                           text("808-555-0270")}));

    auto customers = openParadoxSource(fixture(QStringLiteral("paradox7-customer.db")), nullptr);
    ASSERT_TRUE(customers);
    const auto rows = readAll(*customers, QStringLiteral("paradox7-customer"));
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], (ExternalRow{text("1"), text("Luke"), text("Justice"), text("luke@fun.com"),
                                    text("4-976 Sugarloaf Hwy"), text("Santa Cruz"), text("CA"),
                                    text("94766"), text("Small comment (less 100 symbols)"),
                                    text("1996-02-02")}));
    // An empty memo is Null; so is nothing else in that row.
    EXPECT_EQ(rows[5][8], std::nullopt);
    EXPECT_EQ(rows[5][1], text("Billy"));
}

// Memos beyond the record's leader come from the .mb file, whole: three from blocks
// shared by small memos, one from a block of its own.
TEST(ParadoxReader, MemosAreReadWholeFromTheMemoFile) {
    auto source = openParadoxSource(fixture(QStringLiteral("paradox7-customer.db")), nullptr);
    ASSERT_TRUE(source);
    const auto rows = readAll(*source, QStringLiteral("paradox7-customer"));
    ASSERT_EQ(rows.size(), 20u);
    const std::map<std::size_t, qsizetype> lengths = {
        {0, 32}, {1, 518}, {2, 318}, {3, 56864}, {4, 426}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& memo = rows[i][8];
        const auto expected = lengths.find(i);
        if (expected == lengths.end()) {
            EXPECT_EQ(memo, std::nullopt) << i;
            continue;
        }
        ASSERT_TRUE(memo) << i;
        EXPECT_EQ(memo->size(), expected->second) << i;
    }
    EXPECT_TRUE(rows[3][8]->startsWith(QStringLiteral(" The PARADOX File Structure")));
    EXPECT_TRUE(rows[2][8]->startsWith(QStringLiteral("mvn versions:set -DgenerateBackupPoms=fa")));
}

// Without its .mb file a table still opens; the first memo that lives there stops the
// walk with an error instead of passing off its leader as the whole text.
TEST(ParadoxReader, MissingMemoFileStopsTheWalkAtTheFirstMemoItHolds) {
    QTemporaryDir dir;
    const QString path = truncatedCopy(dir, QStringLiteral("paradox7-customer.db"), 1 << 20);
    auto source = openParadoxSource(path, nullptr);
    ASSERT_TRUE(source);
    auto walk = source->Rows(QStringLiteral("paradox7-customer"));
    ASSERT_TRUE(walk);
    ExternalRow row;
    EXPECT_TRUE(walk->Next(row));  // its memo fits in the record
    EXPECT_EQ(row[8], text("Small comment (less 100 symbols)"));
    EXPECT_FALSE(walk->Next(row));
    EXPECT_FALSE(walk->Error().isEmpty());
}

// ---- Damaged files -----------------------------------------------------------------

struct Cut {
    const char* file;
    bool access;
    qint64 keep;
};

class TruncatedFile : public ::testing::TestWithParam<Cut> {};

// A file cut short opens to nothing or reads to an error; it never crashes or reads on.
TEST_P(TruncatedFile, GivesNullOrAnError) {
    const Cut& cut = GetParam();
    QTemporaryDir dir;
    const QString path = truncatedCopy(dir, QString::fromUtf8(cut.file), cut.keep);
    QString error;
    auto source = cut.access ? openAccessSource(path, &error) : openParadoxSource(path, &error);
    if (!source) {
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    bool failed = false;
    for (const QString& table : source->Tables()) {
        const QStringList columns = source->Columns(table);
        auto rows = source->Rows(table);
        if (columns.isEmpty() || !rows) {
            failed = true;
            continue;
        }
        ExternalRow row;
        while (rows->Next(row)) {
        }
        failed = failed || !rows->Error().isEmpty();
    }
    EXPECT_TRUE(failed) << "a cut file read cleanly";
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedFile,
                         ::testing::Values(Cut{"jet3-employees.mdb", true, 0},
                                           Cut{"jet3-employees.mdb", true, 100},
                                           Cut{"jet3-employees.mdb", true, 415744 / 2 + 100},
                                           Cut{"jet4-actors.mdb", true, 249856 - 1},
                                           Cut{"paradox7-customer.db", false, 0},
                                           Cut{"paradox7-customer.db", false, 0x60},
                                           Cut{"paradox7-customer.db", false, 2048 + 100},
                                           Cut{"paradox7-customer.db", false, 10240 - 1},
                                           Cut{"paradox7-contacts.db", false, 8192 / 2},
                                           Cut{"paradox3-states.db", false, 1800}));

// A file of another format is refused by both readers.
TEST(ExternalReaders, RefuseAFileOfAnotherFormat) {
    QString error;
    EXPECT_EQ(openAccessSource(fixture(QStringLiteral("paradox7-customer.db")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_EQ(openParadoxSource(fixture(QStringLiteral("jet4-actors.mdb")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(openParadoxSource(fixture(QStringLiteral("paradox7-customer.px")), &error), nullptr);
    EXPECT_EQ(openAccessSource(fixture(QStringLiteral("no-such-file.mdb")), &error), nullptr);
    EXPECT_EQ(openParadoxSource(fixture(QStringLiteral("no-such-file.db")), &error), nullptr);
}

// Every input the fuzz driver kept: each opens to nothing, reads cleanly or stops on an
// error, and its walk ends.

// ---- damage that loses rows, and text the libraries cannot give ------------------------

QByteArray fixtureBytes(const QString& name) {
    QFile in(fixture(name));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

QString writeCopy(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
}

struct Walked {
    bool opened = false;
    std::map<QString, std::size_t> rows;  // per table
    QStringList errors;
};

Walked walkAll(std::unique_ptr<ExternalSource> source) {
    Walked w;
    if (!source) return w;
    w.opened = true;
    for (const QString& table : source->Tables()) {
        auto rows = source->Rows(table);
        if (!rows) {
            w.errors << table;
            continue;
        }
        ExternalRow row;
        while (rows->Next(row)) ++w.rows[table];
        if (!rows->Error().isEmpty()) w.errors << table;
    }
    return w;
}

// One page (block) at a time zeroed, as a bad sector leaves a file: every table either
// gives all its rows or says it could not; none loses rows quietly. A zeroed block of the
// Paradox table took 54 of its 55 rows with it; a zeroed Access page 27 of 92.
TEST(ExternalReaders, AZeroedPageNeverLosesRowsQuietly) {
    struct Case {
        const char* file;
        qsizetype page;
        qsizetype firstPage;  // the pages before hold the header: damage there refuses the file
    };
    const Case cases[] = {{"jet3-employees.mdb", 2048, 3},
                          {"jet4-actors.mdb", 4096, 3},
                          {"paradox7-contacts.db", 2048, 1}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.file);
        const bool access = name.endsWith(QLatin1String(".mdb"));
        const auto open = [&](const QString& path) {
            return access ? openAccessSource(path, nullptr) : openParadoxSource(path, nullptr);
        };
        const Walked whole = walkAll(open(fixture(name)));
        ASSERT_TRUE(whole.opened);
        ASSERT_TRUE(whole.errors.isEmpty());
        const QByteArray bytes = fixtureBytes(name);
        int caught = 0;
        for (qsizetype p = c.firstPage; p * c.page < bytes.size(); ++p) {
            SCOPED_TRACE(QStringLiteral("%1 page %2").arg(name).arg(p).toStdString());
            QByteArray damaged = bytes;
            damaged.replace(p * c.page, std::min(c.page, bytes.size() - p * c.page),
                            QByteArray(std::min(c.page, bytes.size() - p * c.page), '\0'));
            const Walked w = walkAll(open(writeCopy(dir, name, damaged)));
            if (!w.opened) continue;
            for (const auto& [table, count] : whole.rows) {
                if (w.errors.contains(table)) {
                    ++caught;
                    continue;
                }
                EXPECT_EQ(w.rows.count(table) ? w.rows.at(table) : 0u, count)
                    << table.toStdString();
            }
        }
        EXPECT_GT(caught, 0) << c.file;
    }
}

// Jet 4 keeps text as UTF-16; a character outside the Basic Multilingual Plane is a pair of
// units, which libmdb's UCS-2 conversion turns into "??".
TEST(AccessReader, TextOutsideTheBasicPlaneIsReadWhole) {
    QByteArray bytes = fixtureBytes(QStringLiteral("jet4-actors.mdb"));
    // "Chris" in compressed form (FF FE C h r i s) becomes: switch to two bytes per
    // character at once, then U+1F642 as its surrogate pair.
    const qsizetype at =
        bytes.indexOf(QByteArray("\xFF\xFE"
                                 "Chris",
                                 7));
    ASSERT_GT(at, 0);
    bytes.replace(at, 7, QByteArray("\xFF\xFE\x00\x3D\xD8\x42\xDE", 7));
    QTemporaryDir dir;
    auto source = openAccessSource(writeCopy(dir, QStringLiteral("a.mdb"), bytes), nullptr);
    ASSERT_TRUE(source);
    const auto actors = readAll(*source, QStringLiteral("Actors"));
    ASSERT_EQ(actors.size(), 5u);
    EXPECT_EQ(actors[0][1], std::optional<QString>(QString::fromUcs4(U"\U0001F642")));
    EXPECT_EQ(actors[0][2], text("Evans"));
}

// A calculated column (Access 2010's extended column flags 0xC0) and a multi-value or
// attachment column (type 0x12) hold no text of their own: they read as Null, as binary
// columns do. The Actors table's definition is on page 18; its column entries (25 bytes)
// follow the one real index entry (12 bytes) from offset 63.
TEST(AccessReader, CalculatedAndMultiValueColumnsReadAsNull) {
    QByteArray bytes = fixtureBytes(QStringLiteral("jet4-actors.mdb"));
    const qsizetype entries = 18 * 4096 + 63 + 12;
    ASSERT_EQ(bytes.mid(18 * 4096, 2), QByteArray("\x02\x01", 2));
    ASSERT_EQ(int(bytes[entries + 0 * 25]), 0x04);  // ID, a long integer
    ASSERT_EQ(int(bytes[entries + 2 * 25]), 0x0A);  // LastName, text
    bytes[entries + 0 * 25] = char(0x12);
    bytes[entries + 2 * 25 + 16] = char(bytes[entries + 2 * 25 + 16] | 0xC0);
    QTemporaryDir dir;
    auto source = openAccessSource(writeCopy(dir, QStringLiteral("c.mdb"), bytes), nullptr);
    ASSERT_TRUE(source);
    const auto actors = readAll(*source, QStringLiteral("Actors"));
    ASSERT_EQ(actors.size(), 5u);
    for (const ExternalRow& row : actors) {
        EXPECT_EQ(row[0], std::nullopt);
        EXPECT_EQ(row[2], std::nullopt);
        EXPECT_TRUE(row[1].has_value());
    }
    EXPECT_EQ(actors[0][1], text("Chris"));
}

// A formatted memo's blob is the editor's formatting stream (NUL and BEL bytes, a font
// name), not text: the column reads as Null, as graphic and OLE columns do. The customer
// table's ninth field is a plain memo; its type byte (header 0x78 + 2 * 8) made a formatted
// one.
TEST(ParadoxReader, FormattedMemoReadsAsNull) {
    QByteArray bytes = fixtureBytes(QStringLiteral("paradox7-customer.db"));
    ASSERT_EQ(int(bytes[0x78 + 16]), 0x0C);
    bytes[0x78 + 16] = char(0x0E);
    QTemporaryDir dir;
    writeCopy(dir, QStringLiteral("customer.mb"),
              fixtureBytes(QStringLiteral("paradox7-customer.mb")));
    auto plain = openParadoxSource(fixture(QStringLiteral("paradox7-customer.db")), nullptr);
    auto formatted =
        openParadoxSource(writeCopy(dir, QStringLiteral("customer.db"), bytes), nullptr);
    ASSERT_TRUE(plain && formatted);
    const auto before = readAll(*plain, QStringLiteral("paradox7-customer"));
    const auto after = readAll(*formatted, QStringLiteral("customer"));
    ASSERT_EQ(before.size(), after.size());
    int memos = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        memos += before[i][8].has_value();
        EXPECT_EQ(after[i][8], std::nullopt) << i;
        EXPECT_EQ(after[i][1], before[i][1]) << i;
    }
    EXPECT_GT(memos, 0);
}

TEST(ExternalReaders, InputsTheFuzzDriverFoundNoLongerCrashOrHang) {
    const QDir found(fixture(QStringLiteral("fuzz-found")));
    const QStringList inputs =
        found.entryList({QStringLiteral("*.mdb"), QStringLiteral("*.db")}, QDir::Files);
    for (const QString& name : inputs) {
        SCOPED_TRACE(name.toStdString());
        const test::OpenExternal open = name.endsWith(QLatin1String(".mdb"))
                                            ? test::OpenExternal(openAccessSource)
                                            : test::OpenExternal(openParadoxSource);
        const test::ExternalWalk walk = test::walkExternal(open, found.filePath(name), 10'000'000);
        EXPECT_FALSE(walk.rowsBeyondCap);
    }
}

}  // namespace
}  // namespace vt
