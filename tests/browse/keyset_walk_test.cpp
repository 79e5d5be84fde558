/*
 * Checks how a KeysetWalk reads the rows of an open dynaset in batches, and how matchingPositions
 * finds rows of that dynaset by a criterion. The fixture stores five people in a shared folder and
 * opens two connections on it, so that a test can change rows through one while it walks a
 * recordset of the other. Ordered by Name without regard to case, the rows are adams, Brown,
 * jones, smith and Stone at positions 0 to 4.
 */
#include <gtest/gtest.h>

#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/test_util.h"
#include "qstring_printer.h"

using namespace vt;

namespace {

class Walk : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::SetBusyTimeout(200);
        auto db = Database::Create(folder.path());
        db->Execute(
            QStringLiteral("CREATE TABLE People(Num INTEGER, Name TEXT (10), Town TEXT (20))"));
        int n = 1;
        // Both %1 marks take the number and %2 the name, so the first row is 1, smith, T1.
        for (const char* name : {"smith", "Brown", "adams", "Stone", "jones"})
            db->Execute(QStringLiteral("INSERT INTO People (Num,Name,Town) VALUES (%1,'%2','T%1')")
                            .arg(n++)
                            .arg(QLatin1String(name)));
        mine = Database::Open(folder.path());
        other = Database::Open(folder.path());
        rs = mine->OpenRecordset(QStringLiteral("SELECT * FROM People ORDER BY Name"));
    }
    // Writes through the other station's connection.
    void otherSets(int num, const QString& name) {
        auto o =
            other->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = %1").arg(num));
        o->Edit();
        o->SetField(QStringLiteral("Name"), name);
        o->Update();
    }
    void otherDeletes(int num) {
        other->OpenRecordset(QStringLiteral("SELECT * FROM People WHERE Num = %1").arg(num))
            ->Delete();
    }

    // Members are destroyed in reverse order: the recordset goes before the connections, and these
    // before the folder.
    test::SharedFolder folder;
    std::unique_ptr<Database> mine, other;
    std::unique_ptr<Recordset> rs;
};

TEST_F(Walk, ReadsTheNamedColumnsInTheDynasetOrderInBatches) {
    KeysetWalk w(*rs, {QStringLiteral("name"), QStringLiteral("Num")}, 2);
    QStringList seen;
    for (; !w.Eof(); w.MoveNext())
        seen << w.Text(0) + u'/' + w.Text(1) + u'@' + QString::number(w.Position());
    EXPECT_EQ(seen, (QStringList{"adams/3@0", "Brown/2@1", "jones/5@2", "smith/1@3", "Stone/4@4"}));
    // Five rows in batches of two take reads of 2, 2 and 1.
    EXPECT_EQ(w.BatchesRead(), 3);
    EXPECT_EQ(test::ErrorOf([&] { w.Field(0); }), err::NoCurrentRecord);
    EXPECT_EQ(rs->AbsolutePosition(), 0);  // the dynaset itself did not move
    EXPECT_EQ(test::ErrorOf([&] { KeysetWalk(*rs, {QStringLiteral("Nope")}); }), err::ItemNotFound);
}

TEST_F(Walk, PositionsPickRowsOfTheKeySet) {
    // The list sets the order of the walk, yet Position still reports the place in the dynaset.
    KeysetWalk w(*rs, {QStringLiteral("Name")}, std::vector<int64_t>{4, 1}, 8);
    ASSERT_FALSE(w.Eof());
    EXPECT_EQ(w.Text(0), QStringLiteral("Stone"));
    EXPECT_EQ(w.Position(), 4);
    w.MoveNext();
    EXPECT_EQ(w.Text(0), QStringLiteral("Brown"));
    w.MoveNext();
    EXPECT_TRUE(w.Eof());
}

TEST_F(Walk, OtherStationsChangesShowOnceTheCallerHasLetThemIn) {
    KeysetWalk w(*rs, {QStringLiteral("Name")}, 100);
    EXPECT_EQ(w.Text(0), QStringLiteral("adams"));
    otherSets(5, QStringLiteral("Jones2"));
    otherDeletes(1);
    // The first batch of up to 100 had room for all five rows; after Recheck the later ones are
    // read again, hence two batches at the end. The key set stays fixed: Jones2 keeps the place of
    // jones, and the deleted smith still takes a step.
    w.Recheck();
    w.MoveNext();
    EXPECT_EQ(w.Text(0), QStringLiteral("Brown"));
    w.MoveNext();
    EXPECT_EQ(w.Text(0), QStringLiteral("Jones2"));
    w.MoveNext();
    EXPECT_TRUE(w.RowGone());
    EXPECT_EQ(test::ErrorOf([&] { w.Field(0); }), err::RecordDeleted);
    w.MoveNext();
    EXPECT_EQ(w.Text(0), QStringLiteral("Stone"));
    EXPECT_EQ(w.BatchesRead(), 2);
}

TEST_F(Walk, ThisConnectionsOwnCommitsShowAtOnce) {
    KeysetWalk w(*rs, {QStringLiteral("Town")}, 100);
    EXPECT_EQ(w.Text(0), QStringLiteral("T3"));
    // Num 2 is Brown, the second row of the walk. The edit goes through the walked recordset's own
    // connection, so no Recheck is needed.
    rs->FindFirst(QStringLiteral("Num = 2"));
    rs->Edit();
    rs->SetField(QStringLiteral("Town"), QStringLiteral("Leeds"));
    rs->Update();
    w.MoveNext();
    EXPECT_EQ(w.Text(0), QStringLiteral("Leeds"));
}

TEST_F(Walk, MatchingPositionsFollowTheDynasetOrder) {
    // The pattern matches adams, jones, smith and Stone whatever their case; Num = 2 adds Brown at
    // position 1.
    EXPECT_EQ(matchingPositions(*rs, QStringLiteral("Name LIKE '*s*' OR Num = 2")),
              (std::vector<int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(matchingPositions(*rs, QStringLiteral("Name LIKE 's*'")),
              (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(matchingPositions(*rs, QStringLiteral("Name = 'nobody'")), std::vector<int64_t>{});
    EXPECT_EQ(test::ErrorOf([&] { matchingPositions(*rs, QStringLiteral("Name LIKE '[a'")); }),
              err::ExpressionError);
    EXPECT_EQ(test::ErrorOf([&] { matchingPositions(*rs, QStringLiteral("Nope = 1")); }),
              err::UnknownField);
    // Rows added since the dynaset was opened are not part of it.
    other->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (9,'sam')"));
    EXPECT_EQ(matchingPositions(*rs, QStringLiteral("Name LIKE 's*'")),
              (std::vector<int64_t>{3, 4}));
}

}  // namespace
