/*
 * Exercises the database engine through its public calls, with the same test bodies run against a
 * file store and a server store. The fixture builds a fresh People table of six rows for each
 * test, and a test then opens one or more connections to it, each playing a station. Recordsets,
 * bulk appends, keyset walks, transactions and typed statements are checked by reading rows back
 * or by comparing the error code that test::ErrorOf returns. Expected counts and orders follow
 * from those six rows, so a change to the seed data shifts many numbers below. Tests that make
 * sense for one store alone sit in two derived suites.
 */
#include "platform/engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <functional>

#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/test_util.h"

using namespace vt;

namespace {

// The parameter picks the store, and test bodies stay the same for both. Where the stores are
// expected to differ, a test asks GetParam() and adjusts its expectation.
class EngineTest : public ::testing::TestWithParam<test::StoreKind> {
  protected:
    void SetUp() override {
        // The timeout is set before the first connection is made. The lock tests run into it on
        // purpose, so a long value here would slow the suite by that wait each time.
        Database::SetBusyTimeout(200);
        auto db = Database::Create(folder.path());
        db->Execute(QStringLiteral(
            "CREATE TABLE People(Num INTEGER, Name TEXT (10), Town TEXT (0), Notes LONGTEXT)"));
        // The primary index is what makes a repeated Num fail with DuplicateKey; the conflict test
        // relies on it.
        db->Execute(QStringLiteral("CREATE INDEX Num_Index ON People (Num) WITH PRIMARY"));
        db->Execute(QStringLiteral("CREATE INDEX Name_Index ON People (Name)"));
        // Num follows the order of the list: 1 smith, 2 Brown, 3 the empty name, 4 adams, 5 Stone.
        // The mixed case and the empty text are there for the sorting tests. Town and Notes are
        // not given, so they are Null in these rows.
        int n = 1;
        for (const char* name : {"smith", "Brown", "", "adams", "Stone"})
            db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (%1,'%2')")
                            .arg(n++)
                            .arg(QLatin1String(name)));
        // The sixth row has a Null name, which has to stay distinct from the empty name of row 3.
        db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (6,NULL)"));
    }
    // Every call makes a new connection to the same store, so a test that calls it twice has two
    // stations whose transactions and locks can collide.
    std::unique_ptr<Database> open() { return Database::Open(folder.path()); }
    // Collects Name in the recordset's own order and writes Null as <null>, so that it cannot be
    // mistaken for an empty name. It moves the recordset: afterwards a set with rows stands past
    // its last row, and the caller must move before reading a field.
    static QStringList names(Recordset& rs) {
        QStringList out;
        // MoveFirst on a set without rows raises NoCurrentRecord, so the empty case has to leave
        // before the loop.
        if (rs.RecordCount() == 0) return out;
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            out << rs.Field(QStringLiteral("Name")).value_or(QStringLiteral("<null>"));
        return out;
    }
    // Built from the test parameter before SetUp runs, and destroyed after the connections, which
    // are locals of the test bodies.
    test::SharedFolder folder{GetParam()};
};

// What only a database in a file can meet.
class FileEngineTest : public EngineTest {};
// What only a server database can meet.
class ServerEngineTest : public EngineTest {};

TEST_P(EngineTest, OrdersTextIgnoringCaseWithNullAndEmptyFirst) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Name"));
    // Compared byte by byte, the capitals of Brown and Stone would come before adams. Ignoring
    // case, smith precedes Stone because m comes before t.
    EXPECT_EQ(names(*rs), (QStringList{"<null>", "", "adams", "Brown", "smith", "Stone"}));
    EXPECT_EQ(db->Columns(QStringLiteral("People")), (QStringList{"Num", "Name", "Town", "Notes"}));
    EXPECT_EQ(db->DeclaredLength(QStringLiteral("People"), QStringLiteral("Name")), 10);
    // A LONGTEXT column has no declared length, which is reported as nullopt and not as 0; 0 is a
    // real length, as Town's TEXT (0) shows.
    EXPECT_EQ(db->DeclaredLength(QStringLiteral("People"), QStringLiteral("Notes")), std::nullopt);
}

TEST_P(EngineTest, SortColumnMustBeAColumn) {
    auto db = open();
    // The two refusals differ: text left over after the sort list is a syntax error, while a
    // well-formed name that matches no column is reported as a missing parameter.
    EXPECT_EQ(test::ErrorOf([&] {
                  db->OpenRecordset(
                      QStringLiteral("SELECT * From People ORDER BY Name; DROP TABLE People"));
              }),
              err::SqlSyntax);
    EXPECT_EQ(test::ErrorOf([&] {
                  db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Nonsense"));
              }),
              err::TooFewParameters);
}

TEST_P(EngineTest, DeclaredLengthsAndTypesAreEnforcedOnEveryWrite) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    // One pending new row is carried through all the failures below. A refused Update keeps the
    // row and its fields, so the test corrects one field at a time and tries again without another
    // AddNew.
    rs->AddNew();
    rs->SetField(QStringLiteral("Num"), QStringLiteral("7"));
    // Eleven characters against a declared length of 10; the ten-character value set afterwards is
    // the longest that fits.
    rs->SetField(QStringLiteral("Name"), QStringLiteral("12345678901"));
    EXPECT_EQ(test::ErrorOf([&] { rs->Update(); }), err::FieldTooSmall);
    rs->SetField(QStringLiteral("Name"), QStringLiteral("1234567890"));
    rs->SetField(QStringLiteral("Town"),
                 QStringLiteral("x"));  // declared TEXT (0): only empty fits
    EXPECT_EQ(test::ErrorOf([&] { rs->Update(); }), err::FieldTooSmall);
    rs->SetField(QStringLiteral("Town"), QString());
    // The lengths are right by now, so the text in an INTEGER column is the one thing left to
    // refuse.
    rs->SetField(QStringLiteral("Num"), QStringLiteral("seven"));
    EXPECT_EQ(test::ErrorOf([&] { rs->Update(); }), err::TypeConversion);
    rs->SetField(QStringLiteral("Num"), QStringLiteral("7"));
    rs->Update();
    rs->Requery();
    // Six seeded rows plus the one that finally went in; the three refused attempts left nothing
    // behind.
    EXPECT_EQ(rs->RecordCount(), 7);
    // Statements the program never writes are refused, not passed on.
    EXPECT_EQ(test::ErrorOf([&] { db->Execute(QStringLiteral("DROP TABLE People")); }),
              err::SqlSyntax);
    EXPECT_EQ(test::ErrorOf([&] { db->Execute(QStringLiteral("CREATE TABLE T(A TEXT ())")); }),
              err::FieldDefinition);
    EXPECT_EQ(test::ErrorOf([&] { db->Execute(QStringLiteral("CREATE TABLE T(A TEXT (256))")); }),
              err::FieldDefinition);
}

// Rows appended many to a statement keep the order they were given (ties in the sort
// come in that order), their nulls and numbers; a batch that does not fit is refused.
TEST_P(EngineTest, AppendedRowsKeepTheirOrderAndValues) {
    auto db = open();
    db->BeginWholeTrans();
    // With a batch size of 7, the 20 rows go out as 7, 7 and 6.
    RowAppender append(*db, QStringLiteral("People"),
                       {QStringLiteral("Num"), QStringLiteral("Name"), QStringLiteral("Notes")}, 7);
    for (int n = 100; n < 120; ++n)  // two full batches and a part of one
        append.Add({QString::number(n), QStringLiteral("Tie"),
                    n % 2 ? FieldValue() : FieldValue(QStringLiteral("note %1").arg(n))});
    // The last 6 rows do not fill a batch, so they need this call; it has to come before the
    // commit to be part of the same transaction.
    append.Flush();
    db->CommitTrans();
    auto rs =
        db->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Name = 'Tie' ORDER BY Name"));
    ASSERT_EQ(rs->RecordCount(), 20);
    // All 20 names are equal, so the sort by Name decides nothing and the Num values show the
    // order of insertion: 100, 101 and so on to 119. Odd numbers must come back with Null notes,
    // even ones with their text.
    int n = 100;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), ++n) {
        EXPECT_EQ(rs->Field(QStringLiteral("Num")), QString::number(n));
        EXPECT_EQ(rs->Field(QStringLiteral("Notes")),
                  n % 2 ? FieldValue() : FieldValue(QStringLiteral("note %1").arg(n)));
    }

    db->BeginWholeTrans();
    RowAppender tooLong(*db, QStringLiteral("People"), {QStringLiteral("Name")});
    // Add stands outside ErrorOf: a single row that is too long is taken without complaint, and
    // the refusal is expected from Flush.
    tooLong.Add({QStringLiteral("12345678901")});
    EXPECT_EQ(test::ErrorOf([&] { tooLong.Flush(); }), err::FieldTooSmall);
    db->RollbackQuietly();

    // A row that does not fit in an early batch fails the load by its end at the latest.
    db->BeginWholeTrans();
    // With batches of two, the long name is the second row and so belongs to the first batch. The
    // refusal may surface in a later Add or in Flush, which is why the whole loop and the Flush
    // are inside ErrorOf.
    RowAppender early(*db, QStringLiteral("People"), {QStringLiteral("Name")}, 2);
    EXPECT_EQ(test::ErrorOf([&] {
                  for (const char* name : {"fits", "12345678901", "fits", "fits", "fits"})
                      early.Add({QString::fromLatin1(name)});
                  early.Flush();
              }),
              err::FieldTooSmall);
    db->RollbackQuietly();
    // A load left before its end is rolled back whole, and the connection goes on.
    {
        // Three rows with a batch size of 2 leave one batch full and one row waiting when the
        // appender is destroyed without Flush. The inner block makes sure it is gone before the
        // rollback.
        db->BeginWholeTrans();
        RowAppender left(*db, QStringLiteral("People"), {QStringLiteral("Name")}, 2);
        for (int i = 0; i < 3; ++i) left.Add({QStringLiteral("Left")});
    }
    db->RollbackQuietly();
    // The 6 seeded rows and the 20 committed ones; the three loads that were rolled back add
    // nothing.
    EXPECT_EQ(db->OpenRecordset(QStringLiteral("SELECT * FROM People"))->RecordCount(), 26);
}

// A walk over every row (on a server one cursor, fetched a large batch at a time) gives the
// dynaset's order across batches, inside and outside a write transaction, and the station
// may write while it goes on; so does a walk of the dynaset's query that never opens it.
TEST_P(EngineTest, WholeWalkKeepsTheDynasetOrderWhileTheStationWrites) {
    auto db = open();
    db->BeginWholeTrans();
    RowAppender append(*db, QStringLiteral("People"),
                       {QStringLiteral("Num"), QStringLiteral("Name")});
    // 7919 shares no factor with 2500, so the remainders run through 0 to 2499 once each in a
    // scattered order: n = 0 gives bbulk0, n = 1 gives Bbulk419. Insertion order therefore differs
    // from name order, and the alternating b and B catch a walk that sorts by case.
    for (int n = 0; n < 2500; ++n)
        append.Add({QString::number(100 + n), QStringLiteral("%1bulk%2")
                                                  .arg(QLatin1Char(n % 2 ? 'B' : 'b'))
                                                  .arg((n * 7919) % 2500)});
    append.Flush();
    db->CommitTrans();
    // The same rows and order are described twice, as text for the dynaset and as typed criteria
    // and sort order for the walk without one. The two must stay in step, or the walks are
    // compared with the wrong list.
    const QString query = QStringLiteral("SELECT * FROM People WHERE Num <> 3 ORDER BY Name");
    const Criteria where(QStringLiteral("Num <> 3"));
    const SortOrder byName = parseSortOrder(QStringLiteral("Name"));
    auto rs = db->OpenRecordset(query);
    const QStringList expected = names(*rs);
    // 2500 appended rows plus 5 of the 6 seeded ones, since Num 3 is filtered out.
    ASSERT_EQ(expected.size(), 2505);
    bool ofQuery = false;
    // Walks to the end and returns the names seen. The flag ofQuery, captured by reference,
    // selects the constructor at the time of the call; midway, if given, runs once after the
    // 1500th row of 2505, while there are still rows to come.
    auto walk = [&](const std::function<void()>& midway) {
        QStringList seen;
        const std::unique_ptr<KeysetWalk> w =
            ofQuery ? std::make_unique<KeysetWalk>(*db, QStringLiteral("People"), where, byName,
                                                   QStringList{"Name"})
                    : std::make_unique<KeysetWalk>(*rs, QStringList{"Name"});
        // The file store is expected to walk without a cursor and the server store with one,
        // inside a transaction as well as outside.
        EXPECT_EQ(w->ThroughCursor(), GetParam() == test::StoreKind::Server);
        for (; !w->Eof(); w->MoveNext()) {
            seen << w->Field(0).value_or(QStringLiteral("<null>"));
            if (seen.size() == 1500 && midway) midway();
        }
        return seen;
    };
    for (const bool kind : {false, true}) {
        SCOPED_TRACE(kind ? "a walk of the query" : "a walk of the dynaset");
        ofQuery = kind;
        const QString note = QStringLiteral("written midway %1").arg(int(kind));
        // The write goes through the walk's own connection and touches Notes, which is neither a
        // sort column nor part of the filter, so the expected order stays valid.
        EXPECT_EQ(walk([&] {
                      auto other =
                          db->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = 1"));
                      other->Edit();
                      other->SetField(QStringLiteral("Notes"), note);
                      other->Update();
                  }),
                  expected);
        // The second walk runs inside a write transaction that the test itself opened. Rolling it
        // back afterwards also shows that the walk did not end it.
        db->BeginTrans();
        EXPECT_EQ(walk({}), expected);
        db->Rollback();
        // The write landed: the walk left no transaction of its own open.
        auto seenElsewhere =
            open()->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = 1"));
        // Read through a fresh connection, which sees committed data alone. The note ends in 0 on
        // the first pass and 1 on the second, so the first pass's write cannot make the second one
        // succeed.
        EXPECT_EQ(seenElsewhere->Text(QStringLiteral("Notes")), note);
    }
    auto none =
        db->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = 0 ORDER BY Name"));
    // Without matching rows, a walk is at its end as soon as it is built, whether made from a
    // dynaset or from a query.
    EXPECT_TRUE(KeysetWalk(*none, {QStringLiteral("Name")}).Eof());
    EXPECT_TRUE(KeysetWalk(*db, QStringLiteral("People"), Criteria(QStringLiteral("Num = 0")),
                           parseSortOrder(QStringLiteral("Name")), {QStringLiteral("Name")})
                    .Eof());
}

// A walk's next batch is on its way while its rows are read: a write and a read in
// between, or leaving the walk early, leave every row, the connection and its transaction
// as they were.
TEST_P(EngineTest, AWalkSharesItsConnectionWhileItsNextBatchIsOnItsWay) {
    auto db = open();
    db->BeginWholeTrans();
    RowAppender append(*db, QStringLiteral("People"),
                       {QStringLiteral("Num"), QStringLiteral("Name")});
    // The zero-padded names sort as their numbers do: w00000 belongs to Num 100, w00001 to Num
    // 101. The walk below can therefore predict Num from its position.
    for (int n = 0; n < 22000; ++n)  // past the first two fetches
        append.Add(
            {QString::number(100 + n), QStringLiteral("w%1").arg(n, 5, 10, QLatin1Char('0'))});
    append.Flush();
    db->CommitTrans();
    // The limit at 100 leaves out the six seeded rows, so the counts are those of the appended
    // rows.
    const QString query = QStringLiteral("SELECT * FROM People WHERE Num >= 100 ORDER BY Name");
    const QString people = QStringLiteral("People");
    const Criteria where(QStringLiteral("Num >= 100"));
    const SortOrder byName = parseSortOrder(QStringLiteral("Name"));
    auto count = [&] { return db->OpenRecordset(query)->RecordCount(); };
    {
        // Destroyed after 1500 moves with most rows still unread. The count that follows uses the
        // same connection and would suffer from anything the walk left pending on it.
        KeysetWalk left(*db, people, where, byName, {QStringLiteral("Name")});
        for (int i = 0; i < 1500; ++i) left.MoveNext();
    }
    EXPECT_EQ(count(), 22000);
    KeysetWalk w(*db, people, where, byName, {QStringLiteral("Num")});
    int expected = 100;
    for (; !w.Eof(); w.MoveNext(), ++expected) {
        ASSERT_EQ(w.Field(0), QString::number(expected));
        // This is the 1501st row. The inserted name x sorts after every w name, so if the walk
        // picked it up, it would come last and break the check on Num. The count opens a second
        // query on the connection while the walk is under way.
        if (expected == 1600) {
            db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (99999,'x')"));
            EXPECT_EQ(count(), 22001);
        }
    }
    EXPECT_EQ(expected, 22100);  // the rows as they stood when the walk began
    // A walk whose transaction was rolled back is left inside the next transaction, which
    // goes on unharmed.
    {
        db->BeginTrans();
        // The walk starts in the first transaction, outlives its rollback, and is destroyed at the
        // closing brace inside the second one, after that one has already written. The commit
        // after the block must still keep the row.
        KeysetWalk gone(*db, people, where, byName, {QStringLiteral("Name")});
        db->Rollback();
        db->BeginTrans();
        db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (99998,'y')"));
    }
    db->CommitTrans();
    // The 22000 appended rows plus x and y.
    EXPECT_EQ(count(), 22002);
}

// A dynaset of many rows, requeried, shows every change made since it was read, by this
// station or another, and none that was rolled back.
TEST_P(EngineTest, RequeryOfALargeDynasetShowsEveryChange) {
    auto db = open();
    db->BeginWholeTrans();
    RowAppender append(*db, QStringLiteral("People"),
                       {QStringLiteral("Num"), QStringLiteral("Name")});
    for (int n = 0; n < 1500; ++n)
        append.Add(
            {QString::number(100 + n), QStringLiteral("m%1").arg(n, 4, 10, QLatin1Char('0'))});
    append.Flush();
    db->CommitTrans();
    auto rs =
        db->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num >= 100 ORDER BY Name"));
    // The second station. The helpers below take the connection as an argument, so the same change
    // can be made by either one.
    auto other = open();
    auto rename = [](Database& on, int num, const char* name) {
        auto row = on.OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = %1").arg(num));
        row->Edit();
        row->SetField(QStringLiteral("Name"), QString::fromLatin1(name));
        row->Update();
    };
    auto insert = [](Database& on, int num, const char* name) {
        on.Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (%1,'%2')")
                       .arg(num)
                       .arg(QLatin1String(name)));
    };
    // The steps build on each other and cannot be reordered: count and first describe the set
    // after all changes so far. For example, b first leads until a0 is added, leads again once row
    // 5001 becomes z last, and gives way to m0000 when row 5000 becomes y.
    const struct {
        const char* what;
        std::function<void()> change;
        int64_t count;
        const char* first;
    } steps[] = {
        {"nothing changed", [] {}, 1500, "m0000"},
        {"another station adds a row", [&] { insert(*other, 5000, "b first"); }, 1501, "b first"},
        {"this station adds a row", [&] { insert(*db, 5001, "a0"); }, 1502, "a0"},
        {"another station renames a row", [&] { rename(*other, 5001, "z last"); }, 1502, "b first"},
        {"this station renames a row", [&] { rename(*db, 5000, "y"); }, 1502, "m0000"},
        {"another station deletes a row",
         [&] {
             // A newly opened recordset stands on its first row, so Delete needs no move before
             // it. Num 100 is m0000, which leaves m0001 in front.
             other->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = 100"))->Delete();
         },
         1501, "m0001"},
        {"a row added in a transaction still open",
         [&] {
             // The transaction stays open across the Requery of this step; the next step rolls it
             // back. The requery has to show the connection's own uncommitted row and then drop it
             // again.
             db->BeginTrans();
             insert(*db, 5002, "a1");
         },
         1502, "a1"},
        {"that transaction rolled back", [&] { db->Rollback(); }, 1501, "m0001"},
        {"nothing changed again", [] {}, 1501, "m0001"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Requery puts the set back on its first row, which the check on Name depends on.
        rs->Requery();
        EXPECT_EQ(rs->RecordCount(), step.count);
        EXPECT_EQ(rs->Text(QStringLiteral("Name")), QLatin1String(step.first));
    }
}

TEST_P(EngineTest, InsertKeepsQuotesOfLiterals) {
    auto db = open();
    // The doubled quote inside the literal stands for one quote; it must be neither kept double
    // nor taken as the end of the text.
    db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (9,'O''Brien')"));
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    rs->FindFirst(QStringLiteral("Num = 9"));
    ASSERT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("O'Brien"));
}

// The typed steps are the engine's words: the same text, and run either way the same table.
TEST_P(EngineTest, CreationStepsMakeWhatTheirWordsMake) {
    // Entry i here and entry i of words describe the same step. The values cover a negative
    // number, a quote that has to be doubled in the text, and a Null, which is written without
    // quotes.
    const std::vector<CreationStep> steps{
        TableDefinition{QStringLiteral("Pets"),
                        {{QStringLiteral("Num"), ColumnKind::Integer, {}},
                         {QStringLiteral("Count"), ColumnKind::Long, {}},
                         {QStringLiteral("Name"), ColumnKind::Text, QStringLiteral("10")},
                         {QStringLiteral("Notes"), ColumnKind::LongText, {}}}},
        IndexDefinition{
            QStringLiteral("Pets_Num"), QStringLiteral("Pets"), {QStringLiteral("Num")}, true},
        RowDefinition{QStringLiteral("Pets"),
                      {{QStringLiteral("Num"), qlonglong(1)},
                       {QStringLiteral("Count"), qlonglong(-2)},
                       {QStringLiteral("Name"), QStringLiteral("O'Brien")},
                       {QStringLiteral("Notes"), QVariant()}}}};
    const QStringList words{
        QStringLiteral(
            "CREATE TABLE Pets(Num INTEGER, Count LONG, Name TEXT (10), Notes LONGTEXT)"),
        QStringLiteral("CREATE INDEX Pets_Num ON Pets (Num) WITH PRIMARY"),
        QStringLiteral("INSERT INTO Pets (Num,Count,Name,Notes) VALUES (1,-2,'O''Brien',NULL)")};
    auto db = open();
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(statementText(steps[i]), words[qsizetype(i)]);
        // The typed step makes Pets, its text makes Said. The replacement also turns the index
        // name Pets_Num into Said_Num, so the two indexes do not share a name.
        db->Run(steps[i]);
        db->Execute(
            QString(words[qsizetype(i)]).replace(QLatin1String("Pets"), QLatin1String("Said")));
    }
    for (const char* table : {"Pets", "Said"}) {
        SCOPED_TRACE(table);
        const QString t = QLatin1String(table);
        EXPECT_EQ(db->Columns(t), (QStringList{"Num", "Count", "Name", "Notes"}));
        EXPECT_EQ(db->DeclaredLength(t, QStringLiteral("Name")), 10);
        EXPECT_EQ(db->DeclaredLength(t, QStringLiteral("Notes")), std::nullopt);
        EXPECT_TRUE(db->IsIntegerColumn(t, QStringLiteral("Count")));
        auto rs = db->OpenTable(t);
        ASSERT_EQ(rs->RecordCount(), 1);
        rs->MoveFirst();
        EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("O'Brien"));
        EXPECT_EQ(rs->Text(QStringLiteral("Count")), QStringLiteral("-2"));
        EXPECT_EQ(rs->Field(QStringLiteral("Notes")), std::nullopt);
        // The row already there has Num 1. The refusal shows that the primary index is in force in
        // both tables, not just recorded.
        EXPECT_EQ(test::ErrorOf([&] {
                      db->InsertRow(t, {{QStringLiteral("Num"), qlonglong(1)}});
                  }),
                  err::DuplicateKey);
    }
    // A length the engine cannot declare is refused whichever way it comes.
    for (const char* length : {"x", "", "1.5", "256", "10) , B TEXT (3"}) {
        SCOPED_TRACE(length);
        // The last of these lengths would, if pasted into the statement, close the parenthesis and
        // declare a second column, so a length has to be checked as a value before it becomes
        // text.
        EXPECT_EQ(
            test::ErrorOf([&] {
                db->CreateTable({QStringLiteral("T"),
                                 {{QStringLiteral("A"), ColumnKind::Text, QLatin1String(length)}}});
            }),
            err::FieldDefinition);
    }
    // None of the refused definitions may leave a table behind.
    EXPECT_FALSE(db->HasTable(QStringLiteral("T")));
}

// A table opened with a typed order and criteria has the rows, in the order, of the same
// query in the engine's words.
TEST_P(EngineTest, TypedQueriesMeetTheirWords) {
    // One query in two forms: where and order go through OpenTable, words through OpenRecordset.
    struct Case {
        Criteria where;
        const char* order;
        const char* words;
    };
    // Town is Null in the seeded rows, so in the last case the first sort column ties throughout
    // and Name DESC decides. The case for Num 3 can leave the order out of its words because Num
    // is unique and one row matches.
    const Case cases[] = {
        {{}, "Name", "SELECT * FROM People ORDER BY Name"},
        {Criteria(QStringLiteral("Name LIKE 's*'")), "Name DESC",
         "SELECT * FROM People WHERE Name LIKE 's*' ORDER BY Name DESC"},
        {Criteria::Equals(QStringLiteral("Num"), 3), "Num", "SELECT * FROM People WHERE Num = 3"},
        {Criteria(QStringLiteral("Num > 2")), "Town, Name DESC",
         "SELECT * FROM People WHERE Num > 2 ORDER BY Town, Name DESC"},
    };
    auto db = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        auto typed = db->OpenTable(QStringLiteral("People"), c.where,
                                   parseSortOrder(QLatin1String(c.order)));
        auto said = db->OpenRecordset(QLatin1String(c.words));
        EXPECT_EQ(names(*typed), names(*said));
        // Two empty lists would compare equal, so each case must also find rows.
        EXPECT_GT(typed->RecordCount(), 0);
    }
    auto openOrdered = [&](const char* order) {
        return test::ErrorOf([&] {
            db->OpenTable(QStringLiteral("People"), {}, parseSortOrder(QLatin1String(order)));
        });
    };
    // Its columns are looked up first, then what follows the list is refused.
    EXPECT_EQ(openOrdered("Name x"), err::SqlSyntax);
    // This text has two faults, and the unknown column is the one reported, which fixes the order
    // of the checks. A quoted name is likewise not accepted as a column.
    EXPECT_EQ(openOrdered("Nonsense x"), err::TooFewParameters);
    EXPECT_EQ(openOrdered("'Name'"), err::TooFewParameters);
    EXPECT_EQ(openOrdered("Name; DROP TABLE People"), err::SqlSyntax);
    EXPECT_TRUE(db->HasTable(QStringLiteral("People")));
}

// The first row's counters move in one statement that gives them back; Null counts as 0.
TEST_P(EngineTest, FirstRowCountersMoveAndRead) {
    auto db = open();
    db->Execute(QStringLiteral("CREATE TABLE Counters(N INTEGER, M LONG)"));
    const QString counters = QStringLiteral("Counters");
    const QStringList both{QStringLiteral("N"), QStringLiteral("M")};
    // With no row to work on, both calls raise an error; the update does not create a row.
    EXPECT_EQ(test::ErrorOf([&] { db->ReadFirstRow(counters, both); }), err::NoCurrentRecord);
    EXPECT_EQ(test::ErrorOf([&] {
                  db->AddToFirstRow(counters, {{QStringLiteral("N"), 1}}, both);
              }),
              err::NoCurrentRecord);
    db->Execute(QStringLiteral("INSERT INTO Counters (N,M) VALUES (NULL,5)"));
    db->Execute(QStringLiteral("INSERT INTO Counters (N,M) VALUES (100,100)"));
    EXPECT_EQ(db->ReadFirstRow(counters, both), (std::vector<FieldValue>{std::nullopt, "5"}));
    // Null counts as 0, so N becomes 1, and M goes from 5 to 4. The results come in the order of
    // the last argument, M before N, and not in the order of the additions.
    EXPECT_EQ(db->AddToFirstRow(counters, {{QStringLiteral("N"), 1}, {QStringLiteral("M"), -1}},
                                {QStringLiteral("M"), QStringLiteral("N")}),
              (std::vector<FieldValue>{"4", "1"}));
    EXPECT_EQ(db->ReadFirstRow(counters, both), (std::vector<FieldValue>{"1", "4"}));
    auto rs = db->OpenTable(counters, Criteria::Equals(QStringLiteral("N"), 100));
    EXPECT_EQ(rs->RecordCount(), 1);  // the second row untouched
}

// "Any row with this column filled?" answers alike with and without its index.
TEST_P(EngineTest, AnyNotEmptyWithAndWithoutItsIndex) {
    auto db = open();
    const QString people = QStringLiteral("People");
    // The first pass asks without the indexes and then creates them; the second asks with them in
    // place. It also creates them again, so creating an index that exists must not be an error.
    // Name holds a Null and an empty text besides its filled values, while Town has nothing but
    // Nulls.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(db->AnyNotEmpty(people, QStringLiteral("Name")));
        EXPECT_FALSE(db->AnyNotEmpty(people, QStringLiteral("Town")));
        db->CreateNotEmptyIndex(QStringLiteral("Named"), people, QStringLiteral("Name"));
        db->CreateNotEmptyIndex(QStringLiteral("Placed"), people, QStringLiteral("Town"));
    }
    EXPECT_TRUE(db->HasRowKey(people));
}

// A missing file in an existing folder and a missing folder are told apart: the first is
// FileNotFound, the second InvalidPath. Create refuses to replace a database that is already
// there.
TEST_P(FileEngineTest, FileErrors) {
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(folder.path(QStringLiteral("NONE.MDB"))); }),
              err::FileNotFound);
    EXPECT_EQ(test::ErrorOf([&] {
                  Database::Open(folder.folder() + QStringLiteral("no/such/VANTROPE.MDB"));
              }),
              err::InvalidPath);
    EXPECT_EQ(test::ErrorOf(
                  [&] { Database::Create(folder.folder() + QStringLiteral("no/VANTROPE.MDB")); }),
              err::InvalidPath);
    EXPECT_EQ(test::ErrorOf([&] { Database::Create(folder.path()); }), err::DatabaseExists);
    QFile junk(folder.path(QStringLiteral("JUNK.MDB")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of x lack the header an SQLite file starts with. The file exists, so the error is
    // CannotOpen and not FileNotFound; it is closed first so that the bytes are on disk when Open
    // reads them.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(junk.fileName()); }), err::CannotOpen);
}

TEST_P(FileEngineTest, FileHeldExclusivelyIsInUse) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path().toUtf8().constData(), &other), SQLITE_OK);
    // Goes through SQLite directly to play a foreign program. The exclusive transaction keeps
    // other connections from reading as well as writing, so Open itself has to fail. It stays open
    // until the handle is closed at the end.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(folder.path()); }), err::FileInUse);
    sqlite3_close(other);
}

// An empty set is at both ends at once, and MoveFirst on it is an error. In a set with rows, one
// step past either end is allowed; after the last row a field read or a further MoveNext raises
// NoCurrentRecord, and MoveFirst leads back.
TEST_P(EngineTest, EmptySetAndEnds) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People WHERE Num > 100"));
    EXPECT_TRUE(rs->Bof());
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(test::ErrorOf([&] { rs->MoveFirst(); }), err::NoCurrentRecord);
    auto all = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    all->MoveLast();
    all->MoveNext();
    EXPECT_TRUE(all->Eof());
    EXPECT_EQ(test::ErrorOf([&] { all->Field(QStringLiteral("Name")); }), err::NoCurrentRecord);
    EXPECT_EQ(test::ErrorOf([&] { all->MoveNext(); }), err::NoCurrentRecord);
    all->MoveFirst();
    all->MovePrevious();
    EXPECT_TRUE(all->Bof());
}

// A recordset fixes which rows it has when it is opened or requeried, but reads their contents
// when it moves to them. Changes by others therefore show at the next read, additions at the next
// requery, and deletions as an error on the row.
TEST_P(EngineTest, KeysetSeesOtherStationsAsTheyAre) {
    auto a = open();
    auto b = open();
    auto rs = a->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    auto other = b->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    // A change saved by another station shows when the row is read again.
    other->FindFirst(QStringLiteral("Num = 2"));
    other->Edit();
    other->SetField(QStringLiteral("Name"), QStringLiteral("Browne"));
    other->Update();
    rs->FindFirst(QStringLiteral("Num = 2"));
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("Browne"));
    // A row added by another station appears at the next requery only.
    other->AddNew();
    other->SetField(QStringLiteral("Num"), QStringLiteral("50"));
    other->Update();
    EXPECT_EQ(rs->RecordCount(), 6);
    // A row deleted by another station reads as deleted, never as another row.
    other->FindFirst(QStringLiteral("Num = 6"));
    other->Delete();
    other->AddNew();  // would reuse the deleted row's identity in a plain table
    other->SetField(QStringLiteral("Num"), QStringLiteral("60"));
    other->Update();
    // In this order the last key is still that of Num 6, now deleted. The row added in its place
    // must not be read under the old key.
    rs->MoveLast();
    EXPECT_EQ(test::ErrorOf([&] { rs->Field(QStringLiteral("Num")); }), err::RecordDeleted);
    EXPECT_EQ(test::ErrorOf([&] { rs->Edit(); }), err::RecordDeleted);
    rs->Requery();
    // Six rows, plus 50, minus 6, plus 60.
    EXPECT_EQ(rs->RecordCount(), 7);
    rs->FindFirst(QStringLiteral("Num = 6"));
    EXPECT_TRUE(rs->NoMatch());
}

TEST_P(EngineTest, ConflictsBetweenTwoConnections) {
    auto a = open();
    auto b = open();
    auto ra = a->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    auto rb = b->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    // 3197: the stored row changed after Edit read it.
    ra->Edit();
    // Both recordsets stand on the first row with an edit pending. Edit outside a transaction does
    // not keep the other station out; the conflict is found when the second one saves.
    rb->Edit();
    rb->SetField(QStringLiteral("Name"), QStringLiteral("Jones"));
    rb->Update();
    ra->SetField(QStringLiteral("Name"), QStringLiteral("Mine"));
    EXPECT_EQ(test::ErrorOf([&] { ra->Update(); }), err::RowChanged);
    // The refused Update leaves the edit pending. It is dropped first, and Refresh then reads what
    // the other station stored.
    ra->CancelUpdate();
    ra->Refresh();
    EXPECT_EQ(ra->Text(QStringLiteral("Name")), QStringLiteral("Jones"));
    // 3022: a repeated key under the primary index.
    ra->AddNew();
    ra->SetField(QStringLiteral("Num"), QStringLiteral("1"));
    EXPECT_EQ(test::ErrorOf([&] { ra->Update(); }), err::DuplicateKey);
    ra->CancelUpdate();
    // Another station's transaction holds the database past the busy timeout: the file's
    // page lock is 3260; a server's write turn is a busy database (3045), found by the
    // transaction's first statement, which carries the request for the turn.
    const bool server = GetParam() == test::StoreKind::Server;
    const int busy = server ? err::FileInUse : err::RowLocked;
    b->BeginTrans();
    rb->Edit();
    rb->SetField(QStringLiteral("Name"), QStringLiteral("Held"));
    // This update waits for the commit or rollback of its transaction, and until then it keeps the
    // other station from writing.
    rb->Update();
    ra->Edit();
    ra->SetField(QStringLiteral("Name"), QStringLiteral("Late"));
    EXPECT_EQ(test::ErrorOf([&] { ra->Update(); }), busy);
    EXPECT_EQ(test::ErrorOf([&] {
                  // On the file store BeginTrans itself fails. On the server it succeeds and the
                  // first statement after it fails, so Edit is added there to provoke the error.
                  a->BeginTrans();
                  if (server) ra->Edit();
              }),
              busy);
    // Whether a transaction is left on this connection depends on the store, so the quiet form is
    // used. Both sides have to be cleared before the retry, which starts with a new Edit to read
    // the row afresh.
    a->RollbackQuietly();
    b->Rollback();
    ra->CancelUpdate();
    ra->Edit();
    ra->SetField(QStringLiteral("Name"), QStringLiteral("Late"));
    ra->Update();
    rb->Refresh();
    EXPECT_EQ(rb->Text(QStringLiteral("Name")), QStringLiteral("Late"));
}

// The order by Name puts the Null name, Num 6, first in both recordsets, so the two stations work
// on the same row. Only Notes is written, which leaves the order alone.
TEST_P(EngineTest, ReadScopeReadsTheSameRowsAndYieldsToWrites) {
    auto a = open();
    auto b = open();
    auto rs = a->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Name"));
    QStringList plain = names(*rs);
    {
        ReadScope batch(*a);
        EXPECT_EQ(names(*rs), plain);
        // A write of this station inside the scope ends the read batch first.
        rs->MoveFirst();
        rs->Edit();
        rs->SetField(QStringLiteral("Notes"), QStringLiteral("seen"));
        rs->Update();
        // The move after the write, still inside the scope, checks that reading can go on once the
        // read batch has been ended.
        rs->MoveNext();
    }
    // Once the scope is closed other stations write freely, and the change shows.
    auto other = b->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Name"));
    other->MoveFirst();
    EXPECT_EQ(other->Text(QStringLiteral("Notes")), QStringLiteral("seen"));
    other->Edit();
    other->SetField(QStringLiteral("Notes"), QStringLiteral("theirs"));
    // Would fail as busy if the closed scope had left a read or write transaction open on the
    // first connection.
    other->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->Text(QStringLiteral("Notes")), QStringLiteral("theirs"));
}

TEST_P(EngineTest, TransactionsLandTogetherOrNotAtAll) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    db->BeginTrans();
    rs->Edit();
    rs->SetField(QStringLiteral("Name"), QStringLiteral("Gone"));
    rs->Update();
    db->Rollback();
    // A rollback does not reach into the recordset, so the row is read again before the stored
    // name is checked.
    rs->Refresh();
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("smith"));
    // The rollback has already ended the transaction, so there is nothing to commit and the call
    // is an error.
    EXPECT_EQ(test::ErrorOf([&] { db->CommitTrans(); }), err::Transaction);
}

TEST_P(EngineTest, DeleteLeavesNoCurrentRowUntilAMove) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    // Deletion leaves a gap at the row's place, and moves are counted from it. From the gap at the
    // start, MovePrevious reaches Bof while Eof stays false because rows remain, and MoveNext then
    // lands on Num 2.
    rs->Delete();  // the first row
    EXPECT_EQ(test::ErrorOf([&] { rs->Field(QStringLiteral("Num")); }), err::NoCurrentRecord);
    rs->MovePrevious();
    EXPECT_TRUE(rs->Bof());
    EXPECT_FALSE(rs->Eof());
    rs->MoveNext();
    EXPECT_EQ(rs->Text(QStringLiteral("Num")), QStringLiteral("2"));
    rs->FindFirst(QStringLiteral("Num = 4"));
    // The same in the middle of the set: the next move from the gap of Num 4 reaches Num 5 and
    // skips nothing.
    rs->Delete();
    rs->MoveNext();
    EXPECT_EQ(rs->Text(QStringLiteral("Num")), QStringLiteral("5"));
    // The clone has a position of its own: moving it to its first row, Num 2, leaves the original
    // on Num 5.
    auto clone = rs->Clone();
    clone->MoveFirst();
    EXPECT_EQ(clone->Text(QStringLiteral("Num")), QStringLiteral("2"));
    EXPECT_EQ(rs->Text(QStringLiteral("Num")), QStringLiteral("5"));
}

// The server's counterparts of the file errors use the same codes: a database without tables is
// FileNotFound, one that does not exist is CannotOpen, and an address with an unclosed bracket is
// InvalidPath.
TEST_P(ServerEngineTest, LocationErrors) {
    test::ServerDatabase empty;
    // A database without the program's tables is one to create, as an empty folder is.
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(empty.location()); }), err::FileNotFound);
    EXPECT_EQ(test::ErrorOf([&] { Database::Create(folder.path()); }), err::DatabaseExists);
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(test::serverLocation(QStringLiteral("none"))); }),
              err::CannotOpen);
    EXPECT_EQ(test::ErrorOf([&] { Database::Open(QStringLiteral("postgresql://[::1")); }),
              err::InvalidPath);
    // A password would be stored in the settings file and shown in messages.
    EXPECT_EQ(test::ErrorOf([&] {
                  Database::Open(QStringLiteral("postgresql://vantrope:secret@/x?host=/nowhere"));
              }),
              err::CannotOpen);
}

TEST_P(ServerEngineTest, LostConnectionIsAnErrorAndTheNextUseConnectsAgain) {
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    // The cut is noticed by the next call that needs the server, and that call reports it. The one
    // after it connects again, and the recordset opened before the cut remains usable.
    folder.server->CutConnections();
    EXPECT_EQ(test::ErrorOf([&] { rs->MoveNext(); }), err::DiskOrNetwork);
    rs->MoveFirst();
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("smith"));
    // Also in the middle of a write: the transaction is gone with the connection.
    db->BeginTrans();
    rs->Edit();
    rs->SetField(QStringLiteral("Name"), QStringLiteral("Lost"));
    folder.server->CutConnections();
    EXPECT_EQ(test::ErrorOf([&] { rs->Update(); }), err::DiskOrNetwork);
    // The connection's own state must follow the loss. If it still counted as in a transaction,
    // later writes would wait for a commit that cannot come.
    EXPECT_FALSE(db->InTransaction());
    rs->Refresh();
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("smith"));
}

TEST_P(ServerEngineTest, ReadOnlyServerRefusesWritesWithItsOwnError) {
    // Comes after SetUp, which needed to write the rows, and before open(), so the connection
    // under test meets the server in its read-only state.
    folder.server->MakeReadOnly();
    auto db = open();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * From People ORDER BY Num"));
    EXPECT_EQ(rs->Text(QStringLiteral("Name")), QStringLiteral("smith"));
    rs->Edit();
    rs->SetField(QStringLiteral("Name"), QStringLiteral("No"));
    // Edit and SetField go through because they change nothing in the store; the refusal comes
    // with the save.
    EXPECT_EQ(test::ErrorOf([&] { rs->Update(); }), err::ReadOnly);
}

// The derived suites inherit the fixture and its six rows but not the tests of EngineTest, so
// these run once per store and the others once in all.
INSTANTIATE_TEST_SUITE_P(Stores, EngineTest,
                         ::testing::Values(test::StoreKind::File, test::StoreKind::Server),
                         test::StoreParamName());
INSTANTIATE_TEST_SUITE_P(File, FileEngineTest, ::testing::Values(test::StoreKind::File),
                         test::StoreParamName());
INSTANTIATE_TEST_SUITE_P(Server, ServerEngineTest, ::testing::Values(test::StoreKind::Server),
                         test::StoreParamName());

}  // namespace
