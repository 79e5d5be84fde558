#include <gtest/gtest.h>

#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/test_util.h"
#include "qstring_printer.h"

using namespace vt;

namespace {

// Inside its own write transaction a cursor may trust the row it read, but only while
// nothing else could have changed it: these cases change it in every other way there is.
class RecordsetReadTest : public ::testing::TestWithParam<test::StoreKind> {
  protected:
    void SetUp() override {
        Database::SetBusyTimeout(200);
        auto db = Database::Create(folder.path());
        db->Execute(QStringLiteral("CREATE TABLE People(Num INTEGER, Name TEXT (10))"));
        db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (1,'smith')"));
        db->Execute(QStringLiteral("INSERT INTO People (Num,Name) VALUES (2,'brown')"));
    }
    std::unique_ptr<Database> open() { return Database::Open(folder.path()); }
    std::unique_ptr<Recordset> people(Database& db) {
        return db.OpenRecordset(QStringLiteral("SELECT * FROM People ORDER BY Num"));
    }
    static void rename(Recordset& rs, const char* name) {
        rs.Edit();
        rs.SetField(QStringLiteral("Name"), QString::fromUtf8(name));
        rs.Update();
    }
    test::SharedFolder folder{GetParam()};
};

TEST_P(RecordsetReadTest, AnotherCursorOfTheSameConnectionChangedTheRowInTheTransaction) {
    auto db = open();
    db->BeginTrans();
    auto mine = people(*db);
    auto other = people(*db);
    rename(*other, "jones");
    // Edit finds the row as it is now, not as the move read it.
    mine->Edit();
    EXPECT_EQ(mine->Text(QStringLiteral("Name")), QStringLiteral("jones"));
    mine->CancelUpdate();
    // A change after Edit read the row is caught at Update.
    mine->Edit();
    rename(*other, "evans");
    mine->SetField(QStringLiteral("Name"), QStringLiteral("mine"));
    EXPECT_EQ(test::ErrorOf([&] { mine->Update(); }), err::RowChanged);
    mine->CancelUpdate();
    db->CommitTrans();
}

TEST_P(RecordsetReadTest, AnotherCursorOfTheSameConnectionDeletedTheRowInTheTransaction) {
    auto db = open();
    db->BeginTrans();
    auto mine = people(*db);
    auto other = people(*db);
    mine->Edit();
    other->Delete();
    mine->SetField(QStringLiteral("Name"), QStringLiteral("mine"));
    EXPECT_EQ(test::ErrorOf([&] { mine->Update(); }), err::RecordDeleted);
    mine->CancelUpdate();
    EXPECT_EQ(test::ErrorOf([&] { mine->Edit(); }), err::RecordDeleted);
    db->CommitTrans();
}

TEST_P(RecordsetReadTest, AnotherStationChangedTheRowBetweenTransactions) {
    auto a = open();
    auto b = open();
    auto mine = people(*a);
    a->BeginTrans();
    mine->Refresh();  // read inside the first transaction
    a->CommitTrans();
    rename(*people(*b), "jones");
    a->BeginTrans();
    mine->Edit();
    EXPECT_EQ(mine->Text(QStringLiteral("Name")), QStringLiteral("jones"));
    mine->CancelUpdate();
    a->Rollback();

    // Edit outside a transaction, the other station's change, then the save.
    mine->Edit();
    rename(*people(*b), "evans");
    mine->SetField(QStringLiteral("Name"), QStringLiteral("mine"));
    EXPECT_EQ(test::ErrorOf([&] { mine->Update(); }), err::RowChanged);
    mine->CancelUpdate();
}

TEST_P(RecordsetReadTest, ARowReadInTheTransactionIsSavedWithoutChangingOthers) {
    auto db = open();
    db->BeginTrans();
    auto rs = people(*db);
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) rename(*rs, "same");
    db->CommitTrans();
    auto reader = open();
    auto check = people(*reader);
    QStringList names;
    for (check->MoveFirst(); !check->Eof(); check->MoveNext())
        names << check->Text(QStringLiteral("Name"));
    EXPECT_EQ(names, (QStringList{"same", "same"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordsetReadTest,
                         ::testing::Values(test::StoreKind::File, test::StoreKind::Server),
                         test::StoreParamName());

}  // namespace
