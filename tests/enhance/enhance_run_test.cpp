/*
 * Runs Enhance_Data against a real database file in a temporary shared folder, after checking the
 * field rules of enhanceValues and cutToWidth on plain values. The fixture creates the file,
 * seed() fills it, open() starts a station on it, and snapshot() reads it back through a
 * connection of its own, so the checks see what other stations would see. The callback passed to
 * Enhance_Data fires at each commit, and that is where most of the multi-station tests delete
 * rows, store one or take a write transaction. The last tests drive the same run through runCli
 * and check its exit codes.
 */
#include "enhance/enhance_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "open_result_printer.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/test_util.h"
#include "qstring_printer.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/report_error.h"
#include "records/save.h"
#include "station_fixture.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

namespace vt {
namespace {

using Fields = std::vector<std::pair<QString, FieldValue>>;
using Row = std::vector<FieldValue>;

// Remembers every change of the pointer so a test can tell that the hourglass never showed.
class RecordingUi : public ScriptedUi {
  public:
    // Notes the change first and then passes it on, so the base class still tracks the current
    // state that expectWindowRestored reads through Busy().
    void SetBusy(bool busy) override {
        busyCalls.push_back(busy);
        ScriptedUi::SetBusy(busy);
    }
    std::vector<bool> busyCalls;
};

// One running copy of the program with what its window would have been told.
struct TestStation {
    // Must stay declared before s, which is built with a reference to it; members are built in
    // this order and destroyed in reverse, so the station never outlives its ui.
    RecordingUi ui;
    Station s{ui};
    std::vector<bool> windowEnabled;
    // Strip texts in the order they arrived; the fraction sent with each one is dropped.
    std::vector<QString> progress;
    int progressCleared = 0;
};

// The file's rows as another reader sees them, by record number.
struct Snapshot {
    // Gives the order of the values in every Row: the value at index k belongs to the column named
    // at index k.
    QStringList columns;
    std::map<long long, Row> rows;
    // The number must be in rows, since at() throws otherwise, and the column must be one of
    // columns, since indexOf gives -1 for an unknown name. A null comes back as "<null>", which
    // keeps it apart from stored empty text.
    QString text(long long number, const QString& column) const {
        const Row& row = rows.at(number);
        return row[size_t(columns.indexOf(column))].value_or(QStringLiteral("<null>"));
    }
};

// Pads to three digits, so 7 gives SURNAME007 and text order matches number order up to 999. The
// width is a minimum: 1000 gives SURNAME1000, which sorts before SURNAME101, so tests that rely on
// cursor places must stay below that.
QString surnameOf(int i) {
    return QStringLiteral("SURNAME%1").arg(i, 3, 10, QLatin1Char('0'));
}

// A messy record whose surname sorts it into place i of the cursor.
Fields messy(int i) {
    // All four values change when tidied, so a run that reaches the row leaves a visible mark;
    // tidiedCount() looks for it in the surname.
    return {{QStringLiteral("Title"), QStringLiteral("MR")},
            {QStringLiteral("Surname"), surnameOf(i)},
            {QStringLiteral("Address_Line_1"), QStringLiteral("1 HIGH ST")},
            {QStringLiteral("Country"), QStringLiteral("uk")}};
}

// Gives each test its own folder with a newly created, empty database. Tests seed first and open
// stations afterwards, unless the point is that a station's list or count is out of date.
class EnhanceRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept short because one test makes a station wait for a lock that is not released until
        // its run has given up.
        Database::SetBusyTimeout(300);
        ScriptedUi ui;
        Station creator(ui);
        creator.settings.networkPath = folder.folder();
        ASSERT_EQ(createDatabaseFile(creator, createFormFields({})), CreateResult::Created);
    }

    // Starts a station under the given lock tag with the first record on show. The tag is what
    // lands in Locked_Flag when that station locks a record. A failed open is reported with
    // EXPECT, because GoogleTest's ASSERT macros need a function that returns void.
    std::unique_ptr<TestStation> open(const QString& tag) {
        auto t = std::make_unique<TestStation>();
        Station& s = t->s;
        s.settings.networkPath = folder.folder();
        s.userLockTag = tag;
        EXPECT_EQ(Open_Database(s), OpenResult::Opened);
        // The callbacks keep this raw pointer. It stays good when the unique_ptr is moved to the
        // caller, because the TestStation itself stays where it is on the heap.
        TestStation* p = t.get();
        s.onWindowEnabled = [p](bool enabled) { p->windowEnabled.push_back(enabled); };
        s.onProgress = [p](const QString& text, double) { p->progress.push_back(text); };
        s.onProgressClear = [p] { ++p->progressCleared; };
        Display_Record(s);  // start-up shows the first record
        // Drops what start-up left behind, so a test can compare busyCalls and said with exactly
        // what the run produced.
        t->ui.busyCalls.clear();
        t->ui.said.clear();
        return t;
    }

    // Stores records numbered from 1 in one transaction; the header count follows unless
    // a test wants it otherwise.
    void seed(const std::vector<Fields>& rows, std::optional<long long> headerCount = {}) {
        // A separate connection, closed on return, so the stations opened later find the rows
        // already committed.
        auto db = Database::Open(folder.path());
        db->BeginTrans();
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
        // Numbering starts at 1 on every call, so this suits a table that has no rows yet. After
        // the loop n is one past the last number: three rows leave n at 4, which gives a
        // Record_Count of 3 and a Next_Record_Number of 4.
        long long n = 1;
        for (const Fields& row : rows) {
            rs->AddNew();
            rs->SetField(QStringLiteral("Record_Number"), QString::number(n++));
            for (const auto& [column, value] : row) rs->SetField(column, value);
            rs->Update();
        }
        auto header = db->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
        header->MoveFirst();
        header->Edit();
        // A headerCount replaces the count alone. Two rows with a headerCount of 0 store
        // Record_Count 0 but still Next_Record_Number 3.
        header->SetField(QStringLiteral("Record_Count"),
                         QString::number(headerCount.value_or(n - 1)));
        header->SetField(QStringLiteral("Next_Record_Number"), QString::number(n));
        header->Update();
        db->CommitTrans();
    }

    // Numbers and cursor places agree here, so lockedByBob can be read as either. The lock is
    // written straight into Locked_Flag, with no station called BOB running.
    void seedMessy(int count, const std::vector<int>& lockedByBob = {}) {
        std::vector<Fields> rows;
        for (int i = 1; i <= count; ++i) {
            rows.push_back(messy(i));
            for (int l : lockedByBob)
                if (l == i)
                    rows.back().emplace_back(QStringLiteral("Locked_Flag"), QStringLiteral("BOB"));
        }
        seed(rows);
    }

    // Reads through a new connection, so changes a station has not yet committed do not show. This
    // is what lets the tests call it from inside the commit callback.
    Snapshot snapshot() {
        auto db = Database::Open(folder.path());
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records ORDER BY Record_Number"));
        Snapshot out;
        out.columns = rs->Columns();
        // An empty table returns before MoveFirst, with the columns filled in and no rows.
        if (rs->RecordCount() == 0) return out;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            Row row;
            for (const QString& c : out.columns) row.push_back(rs->Field(c));
            out.rows[rs->Text(QStringLiteral("Record_Number")).toLongLong()] = row;
        }
        return out;
    }

    // Rows of messy() that the run has tidied.
    int tidiedCount() {
        // The comparison is case sensitive: SURNAME001 does not count and Surname001 does. Rows
        // with another surname, such as Baker, are not counted whether tidied or not.
        const Snapshot now = snapshot();
        int n = 0;
        for (const auto& [number, row] : now.rows)
            if (now.text(number, QStringLiteral("Surname")).startsWith(QLatin1String("Surname")))
                ++n;
        return n;
    }

    // Checks what a run must undo however it ended: the window disabled once and enabled once, the
    // hourglass shown and then taken away, the progress strip cleared and no transaction left
    // open. It applies to completed and failed runs, but not to one that stopped at the no-records
    // message, which touches none of these.
    static void expectWindowRestored(const TestStation& t) {
        EXPECT_EQ(t.windowEnabled, (std::vector<bool>{false, true}));
        // Guards front() on the next line. The ASSERT leaves this helper only; the calling test
        // carries on.
        ASSERT_FALSE(t.ui.busyCalls.empty());
        EXPECT_TRUE(t.ui.busyCalls.front());
        EXPECT_FALSE(t.ui.Busy());
        EXPECT_GE(t.progressCleared, 1);
        EXPECT_FALSE(t.s.db->InTransaction());
    }

    // Belongs to the fixture, so it outlives the stations a test holds as locals and their
    // connections close before the folder goes.
    test::SharedFolder folder;
};

// ---- The field rules ---------------------------------------------------------------------

TEST(EnhanceValuesTest, WorkedExample) {
    EnhanceValues in;
    in.title = QStringLiteral("MRS");
    in.firstName = QStringLiteral("JOHN-PAUL");
    in.surname = QStringLiteral("O'BRIEN");
    in.initials = QStringLiteral("jp");
    in.addressLine1 = QStringLiteral("12 HIGH ST");
    in.suburb = QStringLiteral("ballarat nth");
    in.country = QStringLiteral("england");
    EnhanceValues expected;
    expected.title = QStringLiteral("Mrs");
    expected.firstName = QStringLiteral("John-Paul");
    expected.surname = QStringLiteral("O'Brien");
    expected.initials = QStringLiteral("JP");
    expected.addressLine1 = QStringLiteral("12 High Street");
    expected.suburb = QStringLiteral("BALLARAT NORTH");
    expected.country = QStringLiteral("UNITED KINGDOM");
    // Compares the whole struct, so a field left unset in the input, such as state or postcode,
    // must also come out as it went in.
    EXPECT_EQ(enhanceValues(in, QStringLiteral("UK")), expected);
}

// Names one field through a member pointer, so a single test body can set and check any of them.
struct FieldCase {
    const char* name;
    QString EnhanceValues::*field;
    const char* input;
    const char* expected;
};

class EnhanceFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Looks at the named field alone. Another field that changes as a side effect, as a country can
// when there is a postcode, goes unnoticed here.
TEST_P(EnhanceFieldTest, TidiesAndCutsToTheColumnWidth) {
    const FieldCase& c = GetParam();
    EnhanceValues in;
    in.*c.field = QString::fromUtf8(c.input);
    EXPECT_EQ(enhanceValues(in, QStringLiteral("UK")).*c.field, QString::fromUtf8(c.expected));
}

// The cut comes after the words are spelled out. In SuburbCompassCut the 20 characters
// "abcdefghijklmnop nth" would become 22 with NORTH, and the result is cut back to 20, ending in
// NOR. The street word is spelled out in line one, while line three keeps St.
INSTANTIATE_TEST_SUITE_P(
    Fields, EnhanceFieldTest,
    ::testing::Values(
        FieldCase{"PoBox", &EnhanceValues::addressLine1, "po box 12", "PO Box 12"},
        FieldCase{"GpoBox", &EnhanceValues::addressLine1, "GPO BOX 4", "GPO Box 4"},
        // 30 characters that grow to 34 when the street word is spelled out.
        FieldCase{"StreetWordCut", &EnhanceValues::addressLine1, "123 THE LONG WINDING LANE ST",
                  "123 The Long Winding Lane Stre"},
        FieldCase{"LineTwo", &EnhanceValues::addressLine2, "THE OLD MILL (REAR)",
                  "The Old Mill (Rear)"},
        FieldCase{"LineThreeKeepsStreetWord", &EnhanceValues::addressLine3, "HIGH ST", "High St"},
        FieldCase{"SuburbCompassCut", &EnhanceValues::suburb, "abcdefghijklmnop nth",
                  "ABCDEFGHIJKLMNOP NOR"},
        FieldCase{"SuburbStateWord", &EnhanceValues::suburb, "melbourne, vic", "MELBOURNE"},
        FieldCase{"Postcode", &EnhanceValues::postcode, "sw1a 1aa", "SW1A 1AA"},
        FieldCase{"State", &EnhanceValues::state, "kent", "KENT"},
        FieldCase{"Company", &EnhanceValues::companyName, "  AB & CO  ", "AB & Co"},
        FieldCase{"Initials", &EnhanceValues::initials, "j.r.", "J.R."},
        FieldCase{"EmptyStaysEmpty", &EnhanceValues::title, "", ""}),
    [](const auto& test) { return std::string(test.param.name); });

// One pass is not always a fixed point. The first fills the empty country from the postcode in
// mixed case; the second finds a country already there and upper-cases it. A test that expects a
// second run to change nothing must not use such a record.
TEST(EnhanceValuesTest, PostcodeCountryIsUpperCasedOnTheNextRun) {
    EnhanceValues in;
    in.postcode = QStringLiteral("m1 1aa");
    const EnhanceValues once = enhanceValues(in, QStringLiteral("UK"));
    EXPECT_EQ(once.country, QStringLiteral("United Kingdom"));
    EXPECT_EQ(enhanceValues(once, QStringLiteral("UK")).country, QStringLiteral("UNITED KINGDOM"));
}

// The width counts characters, not UTF-16 units. With width 3, "ab" and the clef are three
// characters but four units, and the clef is kept whole; two clefs fill a width of 2 with four
// units.
TEST(EnhanceValuesTest, CutNeverSplitsACharacter) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // outside the BMP: two units
    EXPECT_EQ(cutToWidth(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(cutToWidth(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(cutToWidth(QStringLiteral("ab") + clef + QStringLiteral("cd"), 3),
              QStringLiteral("ab") + clef);
    EXPECT_EQ(cutToWidth(clef + clef + clef, 2), clef + clef);
}

// ---- The run over the database --------------------------------------------------------

TEST_F(EnhanceRunTest, TidiesTheWorkedExampleAndLeavesOtherColumnsAlone) {
    seed({{{QStringLiteral("Title"), QStringLiteral("MRS")},
           {QStringLiteral("First_Name"), QStringLiteral("JOHN-PAUL")},
           {QStringLiteral("Surname"), QStringLiteral("O'BRIEN")},
           {QStringLiteral("Initials"), QStringLiteral("jp")},
           {QStringLiteral("Address_Line_1"), QStringLiteral("12 HIGH ST")},
           {QStringLiteral("Address_Line_2"), QStringLiteral("  the old mill  ")},
           {QStringLiteral("Suburb"), QStringLiteral("ballarat nth")},
           {QStringLiteral("Country"), QStringLiteral("england")},
           {QStringLiteral("Company_Name"), QStringLiteral("SMITH & SONS")},
           {QStringLiteral("Telephone"), QStringLiteral("  01234 567 ")},
           {QStringLiteral("Mobile_Telephone"), QStringLiteral("07700 900 ST")},
           {QStringLiteral("Comments"), QStringLiteral("call AFTER 5")}}});
    // Opened after seeding, so the station's list and count already include the record.
    auto a = open(QStringLiteral("ALICE"));
    std::vector<long long> commits;
    const EnhanceOutcome r =
        Enhance_Data(a->s, [&](long long visited) { commits.push_back(visited); });

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Completed);
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(commits, (std::vector<long long>{1}));
    const Snapshot now = snapshot();
    // Columns the run writes hold empty text when there is nothing to tidy, such as
    // Address_Line_3, while Fax, which it leaves alone, stays null. The null in Locked_Flag shows
    // that the run leaves no lock of its own behind.
    const std::pair<const char*, const char*> expected[] = {
        {"Title", "Mrs"},
        {"First_Name", "John-Paul"},
        {"Surname", "O'Brien"},
        {"Initials", "JP"},
        {"Address_Line_1", "12 High Street"},
        {"Address_Line_2", "The Old Mill"},
        {"Address_Line_3", ""},
        {"Suburb", "BALLARAT NORTH"},
        {"State", ""},
        {"Postcode", ""},
        {"Country", "UNITED KINGDOM"},
        {"Company_Name", "Smith & Sons"},
        // Never written: kept exactly as stored, spaces and nulls included.
        {"Telephone", "  01234 567 "},
        {"Fax", "<null>"},
        {"Comments", "call AFTER 5"},
        {"Mobile_Telephone", "07700 900 ST"},
        {"Locked_Flag", "<null>"},
        {"Record_Number", "1"},
    };
    for (const auto& [column, value] : expected)
        EXPECT_EQ(now.text(1, QLatin1String(column)), QLatin1String(value)) << column;

    EXPECT_EQ(a->progress.back(), QStringLiteral("Enhancing Data (100%)"));
    expectWindowRestored(*a);
    EXPECT_TRUE(a->ui.said.empty());
    // The same record is on show again, freshly read.
    EXPECT_EQ(a->s.buffer.label22, QStringLiteral("1"));
    EXPECT_EQ(a->s.buffer.text[kTitleBox], QStringLiteral("Mrs"));
    EXPECT_EQ(a->s.Records().Text(QStringLiteral("Record_Number")), QStringLiteral("1"));
}

TEST_F(EnhanceRunTest, RecordLockedByAnotherStationIsLeftExactlyAsItWas) {
    std::vector<Fields> rows{messy(1), messy(2), messy(3)};
    // Stray spaces and a null that tidying would alter, so comparing whole rows shows up even a
    // small write to the locked record.
    rows[1].emplace_back(QStringLiteral("First_Name"), QStringLiteral("  JOHN  "));
    rows[1].emplace_back(QStringLiteral("Initials"), std::nullopt);
    seed(rows);
    auto bob = open(QStringLiteral("BOB"));
    bob->s.Records().FindFirst(QStringLiteral("Record_Number = 2"));
    Display_Record(bob->s);
    Lock_Record(bob->s, 'x', QStringLiteral("Surname"));
    ASSERT_TRUE(bob->s.recordLocked);
    auto alice = open(QStringLiteral("ALICE"));
    // Taken after Bob's lock, so the row compared below already has BOB in Locked_Flag.
    const Snapshot before = snapshot();

    const EnhanceOutcome r = Enhance_Data(alice->s);

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Completed);
    // The locked record is passed over without a message, and the run still counts as completed:
    // three records, two written and one skipped.
    EXPECT_EQ(r.skippedLocked, 1);
    EXPECT_EQ(r.written, 2);
    const Snapshot after = snapshot();
    EXPECT_EQ(after.rows.at(2), before.rows.at(2));
    EXPECT_EQ(after.text(2, QStringLiteral("Locked_Flag")), QStringLiteral("BOB"));
    EXPECT_EQ(after.text(1, QStringLiteral("Surname")), QStringLiteral("Surname001"));
    EXPECT_EQ(after.text(3, QStringLiteral("Surname")), QStringLiteral("Surname003"));
    EXPECT_TRUE(alice->ui.said.empty());
    // Bob's own save still goes through afterwards.
    bob->s.buffer.text[kSurnameBox] = QStringLiteral("Baker");
    Save_Record(bob->s);
    EXPECT_EQ(snapshot().text(2, QStringLiteral("Surname")), QStringLiteral("Baker"));
}

// One run described by its size, its locked places and the commits it should make.
struct BatchCase {
    const char* name;
    int records;
    std::vector<int> locked;         // places in cursor order locked by another station
    std::vector<long long> commits;  // records visited at each commit
};

// Adds the parameter to the database fixture, so each case starts from its own new file.
class EnhanceBatchTest : public EnhanceRunTest, public ::testing::WithParamInterface<BatchCase> {};

// Follows the commits from outside: the callback notes how many records were visited and, through
// another connection, how many tidied rows can be seen at that moment.
TEST_P(EnhanceBatchTest, CommitsAfterEvery51RecordsVisited) {
    const BatchCase& c = GetParam();
    seedMessy(c.records, c.locked);
    auto a = open(QStringLiteral("ALICE"));
    std::vector<long long> commits;
    std::vector<int> visibleToOthers;
    Enhance_Data(a->s, [&](long long visited) {
        commits.push_back(visited);
        visibleToOthers.push_back(tidiedCount());
    });

    EXPECT_EQ(commits, c.commits);
    // Each commit makes exactly the records visited so far visible to other stations.
    ASSERT_EQ(visibleToOthers.size(), c.commits.size());
    for (size_t i = 0; i < c.commits.size(); ++i) {
        long long lockedSoFar = 0;
        for (int l : c.locked)
            if (l <= c.commits[i]) ++lockedSoFar;
        // Locked records are visited but not tidied. With places 2 and 60 locked out of 103, the
        // commits at 51, 102 and 103 show 50, 100 and 101 tidied rows.
        EXPECT_EQ(visibleToOthers[i], c.commits[i] - lockedSoFar) << "commit " << i;
    }
    EXPECT_EQ(a->progress.back(), QStringLiteral("Enhancing Data (100%)"));
    // One message for each record visited, locked ones included, and a closing one: a single
    // locked record still gives two.
    EXPECT_EQ(a->progress.size(), size_t(c.records) + 1);
    expectWindowRestored(*a);
}

// A run ends with a commit even when the last batch was just closed, hence 51 twice for exactly 51
// records. A locked record inside a batch counts towards its 51, as places 2 and 60 show, but a
// locked very first record pushes the first commit back to 52.
INSTANTIATE_TEST_SUITE_P(Batches, EnhanceBatchTest,
                         ::testing::Values(BatchCase{"OneHundredTwenty", 120, {}, {51, 102, 120}},
                                           BatchCase{"FirstLockedOfSixty", 60, {1}, {52, 60}},
                                           BatchCase{"ExactlyOneBatch", 51, {}, {51, 51}},
                                           BatchCase{"FiftyInOne", 50, {}, {50}},
                                           BatchCase{"OnlyRecordLocked", 1, {1}, {1}},
                                           BatchCase{
                                               "LockedInsideABatch", 103, {2, 60}, {51, 102, 103}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The header count alone decides that there is nothing to do: the second pass has two rows in the
// table and is turned away just the same. The pointer, window and strip must stay untouched, and
// no commit is reported.
TEST_F(EnhanceRunTest, HeaderCountZeroOnlyShowsTheMessage) {
    for (const bool rowsPresent : {false, true}) {
        SCOPED_TRACE(rowsPresent ? "rows present, count 0" : "empty database");
        if (rowsPresent) seed({messy(1), messy(2)}, 0);
        auto a = open(QStringLiteral("ALICE"));
        const Snapshot before = snapshot();
        bool committed = false;
        const EnhanceOutcome r = Enhance_Data(a->s, [&](long long) { committed = true; });

        EXPECT_EQ(r.result, EnhanceOutcome::Result::NoRecords);
        ASSERT_EQ(a->ui.said.size(), 1u);
        EXPECT_EQ(a->ui.said[0].text, QStringLiteral("There Are No Names & Addresses To Enhance"));
        EXPECT_EQ(a->ui.said[0].buttons, Buttons::Ok);
        EXPECT_EQ(a->ui.said[0].icon, Icon::Exclamation);
        EXPECT_TRUE(a->ui.busyCalls.empty());
        EXPECT_TRUE(a->windowEnabled.empty());
        EXPECT_TRUE(a->progress.empty());
        EXPECT_FALSE(committed);
        EXPECT_FALSE(a->s.db->InTransaction());
        EXPECT_EQ(snapshot().rows, before.rows);
    }
}

// The count is only the divisor for the percentage and does not limit the run. With a count of 2
// the four records show 1/2, 2/2, 3/2 and 4/2, that is 50 to 200%, and the closing message is a
// fixed 100%.
TEST_F(EnhanceRunTest, HeaderCountBelowTheRowsPassesOneHundredThenEndsThere) {
    // Two more rows than the count: stored by others after this station read the header.
    seed({messy(1), messy(2), messy(3), messy(4)}, 2);
    auto a = open(QStringLiteral("ALICE"));

    EXPECT_EQ(Enhance_Data(a->s).written, 4);

    EXPECT_EQ(a->progress,
              (std::vector<QString>{
                  QStringLiteral("Enhancing Data (50%)"), QStringLiteral("Enhancing Data (100%)"),
                  QStringLiteral("Enhancing Data (150%)"), QStringLiteral("Enhancing Data (200%)"),
                  QStringLiteral("Enhancing Data (100%)")}));
    EXPECT_EQ(tidiedCount(), 4);
}

// Both the edit buffer and the station's cursor must be back on record 3, and the buffer must hold
// the tidied surname and not the text shown before the run.
TEST_F(EnhanceRunTest, ComesBackToTheRecordOnShow) {
    seedMessy(5);
    auto a = open(QStringLiteral("ALICE"));
    a->s.Records().FindFirst(QStringLiteral("Record_Number = 3"));
    Display_Record(a->s);

    Enhance_Data(a->s);

    EXPECT_EQ(a->s.buffer.label22, QStringLiteral("3"));
    EXPECT_EQ(a->s.buffer.text[kSurnameBox], QStringLiteral("Surname003"));
    EXPECT_EQ(a->s.Records().Text(QStringLiteral("Record_Number")), QStringLiteral("3"));
}

// With no record number on show there is nothing to return to, so the run ends on a blank form,
// though all five records are tidied.
TEST_F(EnhanceRunTest, NewRecordOnShowGivesABlankNewRecord) {
    seedMessy(5);
    auto a = open(QStringLiteral("ALICE"));
    New_Record(a->s);

    Enhance_Data(a->s);

    EXPECT_TRUE(a->s.buffer.label22.isEmpty());
    for (const QString& box : a->s.buffer.text) EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(tidiedCount(), 5);
}

TEST_F(EnhanceRunTest, RecordOnShowDeletedMeanwhileGivesABlankNewRecord) {
    seedMessy(5);
    auto a = open(QStringLiteral("ALICE"));
    auto b = open(QStringLiteral("BOB"));
    a->s.Records().FindFirst(QStringLiteral("Record_Number = 3"));
    Display_Record(a->s);

    // Five records make one batch, so this runs once, after the final commit and before the
    // station goes back to record 3. A second call would find no row to delete.
    Enhance_Data(a->s, [&](long long) {
        auto rs =
            b->s.db->OpenRecordset(QStringLiteral("SELECT * FROM Records WHERE Record_Number = 3"));
        rs->MoveFirst();
        rs->Delete();
    });

    EXPECT_TRUE(a->s.buffer.label22.isEmpty());
    EXPECT_TRUE(a->s.buffer.text[kSurnameBox].isEmpty());
}

// Separates two kinds of missing row. Record 1 is gone before the run reads its keys and is not
// counted, leaving 119 to visit. Records 80 and 100 vanish after the keys were read, so they count
// as visited and as skippedDeleted, which leaves 117 written.
TEST_F(EnhanceRunTest, RowsDeletedByAnotherStationAreSkipped) {
    seedMessy(120);
    auto a = open(QStringLiteral("ALICE"));
    auto b = open(QStringLiteral("BOB"));
    auto deleteRecord = [&](int number) {
        auto rs = b->s.db->OpenRecordset(
            QStringLiteral("SELECT * FROM Records WHERE Record_Number = %1").arg(number));
        rs->MoveFirst();
        rs->Delete();
    };
    // After Alice's list was read but before her run: the run reads the key set afresh
    // and never meets it.
    deleteRecord(1);
    std::vector<long long> commits;
    const EnhanceOutcome r = Enhance_Data(a->s, [&](long long visited) {
        commits.push_back(visited);
        // Deletes at the first commit only; at the later ones the rows are already gone.
        if (commits.size() != 1) return;
        deleteRecord(80);  // between two batches, ahead of the run
        deleteRecord(100);
    });

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Completed);
    EXPECT_EQ(r.visited, 119);
    EXPECT_EQ(r.skippedDeleted, 2);
    EXPECT_EQ(r.written, 117);
    // Deleted rows still count towards a batch, so the second commit comes at 102 although two of
    // its records were missing.
    EXPECT_EQ(commits, (std::vector<long long>{51, 102, 119}));
    EXPECT_EQ(tidiedCount(), 117);
    EXPECT_EQ(snapshot().rows.size(), 117u);
    EXPECT_TRUE(a->ui.said.empty());
    expectWindowRestored(*a);
}

TEST_F(EnhanceRunTest, AnotherStationsWriteTransactionStopsTheRunAfterCommittedBatches) {
    seedMessy(120);
    auto a = open(QStringLiteral("ALICE"));
    auto b = open(QStringLiteral("BOB"));
    std::vector<long long> commits;
    const EnhanceOutcome r = Enhance_Data(a->s, [&](long long visited) {
        commits.push_back(visited);
        if (commits.size() == 1) b->s.db->BeginTrans();  // held past Alice's busy timeout
    });
    // Comes after the run has returned, so Bob holds his transaction through all of Alice's
    // waiting. Her station could still read and show record 1 again meanwhile.
    b->s.db->Rollback();

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Failed);
    EXPECT_EQ(commits, (std::vector<long long>{51}));
    // Counts committed records only; nothing from the batch that could not go ahead is included.
    EXPECT_EQ(r.written, 51);
    EXPECT_EQ(tidiedCount(), 51);
    ASSERT_EQ(a->ui.said.size(), 1u);
    // Report_Error's own wording for a lock conflict.
    EXPECT_EQ(a->ui.said[0].text, QStringLiteral("The Current Record Is Locked By Another User."));
    expectWindowRestored(*a);
    EXPECT_EQ(a->s.buffer.label22, QStringLiteral("1"));
    EXPECT_EQ(a->s.buffer.text[kSurnameBox], QStringLiteral("Surname001"));
}

// Lets no file of this process grow past a size for as long as it lives, as a full disk
// would; the signal that normally ends the process is ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit is lowered; with the signal out of the way a write past the
        // limit fails with an error the database engine can report.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers the soft limit only. The hard limit stays as it was, so an ordinary process may
        // raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The reverse of the constructor: the limit goes back up before the signal gets its old
        // handler, so no write meets the low limit with the handler in place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Lets the first batch commit, then stops the journal growing during the second. Records 1 to 51
// must stay tidied, and 52 to 120 must be exactly as they were, including those already changed in
// the open batch.
TEST_F(EnhanceRunTest, WriteFailureMidBatchRollsBackThatBatchOnly) {
    // Long comments put each record on a page of its own or nearly so, so every few records
    // the open batch has to journal another page.
    std::vector<Fields> rows;
    for (int i = 1; i <= 120; ++i) {
        rows.push_back(messy(i));
        rows.back().emplace_back(QStringLiteral("Comments"), QString(1500, u'c'));
    }
    seed(rows);
    auto a = open(QStringLiteral("ALICE"));
    const Snapshot before = snapshot();
    // The rollback journal lies beside the database file under this name while a write transaction
    // is open.
    const QString journal = folder.path() + QStringLiteral("-journal");
    std::unique_ptr<FileSizeLimit> full;
    int pauses = 0;
    a->ui.onProcessEvents = [&] {
        // After the 60th record the batch of records 52 to 102 is open and its journal
        // may not grow any more.
        if (++pauses == 59)
            full = std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(journal).size()));
    };
    std::vector<long long> commits;
    const EnhanceOutcome r =
        Enhance_Data(a->s, [&](long long visited) { commits.push_back(visited); });
    const long long visitedAtFailure = r.visited;
    // Lifted before the checks, so that reading the file back and the second run work under the
    // normal limit.
    full.reset();

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Failed);
    EXPECT_EQ(commits, (std::vector<long long>{51}));
    // A range and not one number, because the failure comes when the journal next has to grow, and
    // that depends on how the rows fall on pages. It must come before 102, where the batch would
    // have been committed.
    EXPECT_GE(visitedAtFailure, 60);  // records visited before the one that failed
    EXPECT_LT(visitedAtFailure, 102);
    const Snapshot after = snapshot();
    EXPECT_EQ(tidiedCount(), 51);
    for (long long n = 52; n <= 120; ++n) EXPECT_EQ(after.rows.at(n), before.rows.at(n)) << n;
    ASSERT_EQ(a->ui.said.size(), 1u);
    EXPECT_EQ(a->ui.said[0].text, QStringLiteral("Network or Disk Error"));
    expectWindowRestored(*a);
    // No journal left means the rollback is finished and the next connection has nothing to
    // recover.
    EXPECT_FALSE(QFileInfo::exists(journal));

    // The file is sound: a second run finishes the job.
    a->ui.onProcessEvents = nullptr;
    EXPECT_EQ(Enhance_Data(a->s).result, EnhanceOutcome::Result::Completed);
    EXPECT_EQ(tidiedCount(), 120);
}

// ---- Other stations meanwhile -------------------------------------------------------------

TEST_F(EnhanceRunTest, RecordsAnotherStationStoredSinceTheListWasReadAreTidiedToo) {
    seedMessy(3);
    auto a = open(QStringLiteral("ALICE"));  // reads the list and the count: 3
    // Another station's import after Alice read them: two more rows, the count 5.
    {
        // A connection of its own in a block of its own, so it is closed before Alice's run
        // starts. Her list and count still date from when there were three records.
        auto db = Database::Open(folder.path());
        db->BeginTrans();
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
        for (int i = 4; i <= 5; ++i) {
            rs->AddNew();
            rs->SetField(QStringLiteral("Record_Number"), QString::number(i));
            for (const auto& [column, value] : messy(i)) rs->SetField(column, value);
            rs->Update();
        }
        auto header = db->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
        header->MoveFirst();
        header->Edit();
        header->SetField(QStringLiteral("Record_Count"), QStringLiteral("5"));
        header->Update();
        db->CommitTrans();
    }

    const EnhanceOutcome r = Enhance_Data(a->s);

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Completed);
    EXPECT_EQ(r.visited, 5);
    EXPECT_EQ(r.written, 5);
    EXPECT_EQ(tidiedCount(), 5);
    // Measured against the count as the file has it: the strip never passes 100%.
    EXPECT_EQ(a->progress.front(), QStringLiteral("Enhancing Data (20%)"));
    EXPECT_EQ(a->progress[4], QStringLiteral("Enhancing Data (100%)"));
}

TEST_F(EnhanceRunTest, ARecordStoredDuringTheRunIsLeftForTheNextRun) {
    seedMessy(60);
    auto a = open(QStringLiteral("ALICE"));
    auto b = open(QStringLiteral("BOB"));
    QString added;
    const EnhanceOutcome r = Enhance_Data(a->s, [&](long long) {
        // The run commits twice, at 51 and at 60 records, and Bob stores his record at the first
        // commit only.
        if (!added.isEmpty()) return;
        New_Record(b->s);
        b->s.buffer.text[kSurnameBox] = QStringLiteral("LATECOMER");
        Save_Record(b->s);
        added = b->s.buffer.label22;
    });

    ASSERT_FALSE(added.isEmpty());
    // The records to visit are settled when the run starts, so a row added halfway does not join
    // them. The next run starts from a new set and visits 61.
    EXPECT_EQ(r.visited, 60);
    EXPECT_EQ(snapshot().text(added.toLongLong(), QStringLiteral("Surname")),
              QStringLiteral("LATECOMER"));
    EXPECT_EQ(Enhance_Data(a->s).visited, 61);
    EXPECT_EQ(snapshot().text(added.toLongLong(), QStringLiteral("Surname")),
              QStringLiteral("Latecomer"));
}

// Bob edits and saves record after record, as fast as he can, while Alice's run goes
// through 20,000 records: every one of his keystrokes and saves gets in. His records are
// tidy already, so the run never changes one under him (that would rightly be asked about).
TEST_F(EnhanceRunTest, AnotherStationEditingThroughALongRunIsNeverRefused) {
    constexpr int kRecords = 20000;
    constexpr int kSaves = 12;
    Database::SetBusyTimeout(500);  // well over one stretch of the run and its pause
    const Fields tidy{{QStringLiteral("Surname"), QStringLiteral("Baker")}};
    {
        EnhanceValues v;
        v.surname = QStringLiteral("Baker");
        // The test rests on this: tidying Bob's record must change nothing, or the run would alter
        // it under him and his save would raise a question.
        ASSERT_EQ(enhanceValues(v), v);
        std::vector<Fields> rows;
        // Every thousandth record is tidy, from 1000 to 20000. Bob uses twelve of them, from 20000
        // down to 9000.
        for (int i = 1; i <= kRecords; ++i) rows.push_back(i % 1000 == 0 ? tidy : messy(i));
        seed(rows);
    }
    auto a = open(QStringLiteral("ALICE"));
    std::atomic<bool> running{false}, ended{false};
    std::atomic<int> saved{0}, savedDuringRun{0};
    // Not atomic: Bob's thread alone touches it until join(), and the test reads it afterwards.
    std::vector<QString> refusals;
    std::thread bob([&] {
        test::TestStation b(folder, QStringLiteral("BOB"));
        if (!b.Open()) {
            refusals.push_back(QStringLiteral("open"));
            return;
        }
        // Sleeps while running is false and returns at once if it is already true, so a notify
        // that came before Bob was ready is not missed.
        running.wait(false);
        for (int i = 0; i < kSaves; ++i) {
            b->Records().FindFirst(QStringLiteral("Record_Number = %1").arg(kRecords - 1000 * i));
            Display_Record(b.station);
            if (!b.Type(kForenameBox, QLatin1Char('b'))) refusals.push_back(QStringLiteral("key"));
            Save_Record(b.station);
            // Whatever the station said to Bob counts as a refusal, so a question on saving fails
            // the test as surely as a lock message does.
            for (const auto& said : b.ui.said) refusals.push_back(said.text);
            b.ui.said.clear();
            ++saved;
            // Counts a save only if the run had not ended by then. At least one must, or the two
            // stations did not overlap and the test would show nothing.
            if (!ended) ++savedDuringRun;
        }
    });
    const EnhanceOutcome r = Enhance_Data(a->s, [&](long long) {
        running = true;
        running.notify_all();
    });
    ended = true;
    running = true;  // a run that failed before its first commit still lets Bob finish
    running.notify_all();
    bob.join();

    EXPECT_EQ(r.result, EnhanceOutcome::Result::Completed);
    EXPECT_TRUE(a->ui.said.empty());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(refusals.empty()) << refusals.front().toStdString();
    EXPECT_EQ(saved, kSaves);
    EXPECT_GT(savedDuringRun, 0);
    const Snapshot now = snapshot();
    for (int i = 0; i < kSaves; ++i)
        // "B" when the run reached the record after Bob's save.
        EXPECT_EQ(now.text(kRecords - 1000 * i, QStringLiteral("First_Name")).toLower(),
                  QStringLiteral("b"));
}

// ---- The command line -----------------------------------------------------------------

class EnhanceCliTest : public EnhanceRunTest {
  protected:
    void SetUp() override {
        // The base class must go first, because it creates the database the command opens.
        EnhanceRunTest::SetUp();
        // Points the settings at an empty temporary directory, so the command does not pick up the
        // settings of whoever runs the tests. Both variables stay set for the rest of the process.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("VANTROPE_USER", "CLI");
    }
    int run() {
        return runCli({QStringLiteral("enhance"), QStringLiteral("--dir"), folder.folder()});
    }
    QTemporaryDir config;
};

TEST_F(EnhanceCliTest, TidiesTheDatabaseAndExitsZero) {
    seedMessy(3);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tidiedCount(), 3);
}

// The new database has no records, so the run stops at the no-records result, and the command
// reports that as 1 and not as success.
TEST_F(EnhanceCliTest, NoRecordsExitsOne) {
    EXPECT_EQ(run(), 1);
}

// The stray word is refused as a usage error with its own code, 2, so a script can tell it from a
// run that found nothing to do.
TEST_F(EnhanceCliTest, ArgumentsAreAUsageError) {
    EXPECT_EQ(runCli({QStringLiteral("enhance"), QStringLiteral("now")}), 2);
}

}  // namespace
}  // namespace vt
