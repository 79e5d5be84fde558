/*
 * Runs the program's edit and delete commands as separate processes and judges them by exit code,
 * output and what the database then holds. Each test starts from two records made through the
 * create and add commands, runs its command, and reads the row and the Header count back over a
 * new connection. For lock conflicts a second station stays open inside the test process while the
 * command runs. The whole suite is repeated for each store kind.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "run_vantrope.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

// `vantrope edit` and `vantrope delete` as separate processes on a file of two records,
// beside a station of this process that may hold a lock.
class CliEdit : public ::testing::TestWithParam<StoreKind> {
  protected:
    // The tests address records as 1 and 2, so the numbers add prints are asserted here. A failed
    // ASSERT in SetUp makes gtest skip the test body, so no test runs against a half-built
    // database.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        ASSERT_EQ(run({"create"}).code, 0);
        ASSERT_EQ(run({"add", "Surname=Smith", "Comments=first"}).out, QStringLiteral("1\n"));
        ASSERT_EQ(run({"add", "Surname=Adams", "Comments=second"}).out, QStringLiteral("2\n"));
    }
    Ran run(QStringList args) {
        args << QStringLiteral("--dir") << (folder.server ? folder.folder() : folder.dir.path());
        return runVantrope(config.path(), args, QStringLiteral("SCRIPT"));
    }
    // A record as a plain connection reads it: "Surname|Comments|Locked_Flag".
    QString row(int number) {
        auto db = Database::Open(folder.path());
        auto rs = db->OpenRecordset(
            QStringLiteral("SELECT * FROM Records WHERE Record_Number = %1").arg(number));
        // A deleted record must not look like an empty one: a row with three empty columns would
        // read "||", which this text cannot equal.
        if (rs->Eof()) return QStringLiteral("<no row>");
        return rs->Text(QStringLiteral("Surname")) + u'|' + rs->Text(QStringLiteral("Comments")) +
               u'|' + rs->Text(QStringLiteral("Locked_Flag"));
    }
    // Reads the stored counter instead of counting rows, so a delete that removed the row but left
    // Header alone would show up.
    QString count() {
        auto db = Database::Open(folder.path());
        return db->OpenRecordset(QStringLiteral("SELECT * FROM Header"))
            ->Text(QStringLiteral("Record_Count"));
    }
    // Another station that has typed into record `number`, and so holds its lock.
    std::unique_ptr<TestStation> holder(int number) {
        // EXPECT is used throughout because ASSERT returns without a value and cannot stand in a
        // function that returns one. Callers keep the result in a variable so the station is still
        // open when the command runs.
        auto other = std::make_unique<TestStation>(folder, QStringLiteral("OTHER"));
        EXPECT_TRUE(other->Open());
        other->station.Records().FindFirst(QStringLiteral("Record_Number = %1").arg(number));
        Display_Record(other->station);
        // One keystroke is enough to take the lock. It is never saved, so the row keeps its old
        // Surname and only Locked_Flag changes.
        EXPECT_TRUE(other->Type(kSurnameBox, u'x'));
        EXPECT_TRUE(other->station.recordLocked);
        return other;
    }

    QTemporaryDir config;
    // gtest sets the parameter before it constructs the fixture, so a member initialiser may read
    // it.
    SharedFolder folder{GetParam()};
};

TEST_P(CliEdit, EditSavesTheValuesAndGivesTheLockBack) {
    Ran r = run({"edit", "1", "Surname=Smythe", "Comments=changed"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    // Nothing after the last bar means Locked_Flag is empty again, which shows the lock was given
    // back.
    EXPECT_EQ(row(1), QStringLiteral("Smythe|changed|"));
    EXPECT_EQ(row(2), QStringLiteral("Adams|second|"));
    // A matching --expect, on the edited column and on another one.
    r = run({"edit", "2", "--expect", "Comments=second", "--expect", "Surname=Adams",
             "Comments=second more"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(row(2), QStringLiteral("Adams|second more|"));
    EXPECT_EQ(count(), QStringLiteral("2"));
}

TEST_P(CliEdit, EditOfARecordAnotherStationHoldsIsRefused) {
    auto other = holder(1);
    const Ran r = run({"edit", "1", "Surname=Late"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("This record is currently locked by OTHER.")))
        << r.err.toStdString();
    EXPECT_EQ(row(1), QStringLiteral("Smith|first|OTHER"));
}

// The file no longer holds what the caller saw: the stale screen's refresh question is
// answered No, nothing is written and no lock is left, whichever box takes the keystroke.
TEST_P(CliEdit, EditWithAStaleExpectWritesNothing) {
    // Against the stored "Smith|first" the mismatch falls on the edited column, then on a column
    // not being edited, then on the second of two expectations whose first one matches. The cases
    // share record 1 without a reset, since each must leave it unchanged.
    const std::vector<QStringList> cases = {
        {"edit", "1", "--expect", "Comments=old", "Comments=old T1"},
        {"edit", "1", "--expect", "Surname=Smyth", "Comments=T2"},
        {"edit", "1", "--expect", "Comments=first", "--expect", "Surname=Jones",
         "Comments=first T3"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Ran r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("changed since you"))) << r.err.toStdString();
        EXPECT_EQ(row(1), QStringLiteral("Smith|first|"));
    }
}

TEST_P(CliEdit, UnknownNumbersAreRefused) {
    for (const QStringList& args :
         {QStringList{"edit", "99", "Surname=X"}, QStringList{"delete", "99"}}) {
        const Ran r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, QStringLiteral("There Is No Record Numbered 99\n"));
    }
    EXPECT_EQ(count(), QStringLiteral("2"));
}

// The columns and lengths add takes, and nothing written when they are wrong.
TEST_P(CliEdit, EditTakesTheColumnsAndLengthsAddTakes) {
    // Code 2 goes with arguments the command cannot accept, code 1 with a well-formed value that
    // is too long.
    struct Case {
        QStringList args;
        int code;
        QString err;
    };
    const QString longName(200, u'n');
    const std::vector<Case> cases = {
        {{"edit", "1", "Nickname=X"}, 2, QStringLiteral("Nickname is not a column edit can fill")},
        {{"edit", "1", "Locked_Flag=ME"}, 2, QStringLiteral("Locked_Flag is not a column")},
        {{"edit", "1", "Record_Number=7"}, 2, QStringLiteral("Record_Number is not a column")},
        {{"edit", "1", "--expect", "Nickname=X", "Surname=Y"},
         2,
         QStringLiteral("Nickname is not a column")},
        {{"edit", "1"}, 2, QStringLiteral("edit takes NUMBER")},
        {{"edit", "one", "Surname=Y"}, 2, QStringLiteral("one is not a record number")},
        {{"edit", "1", "Surname=Y", "Surname=" + longName},
         1,
         QStringLiteral("Surname takes at most")},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so the 200-letter surname does not flood the trace.
        SCOPED_TRACE(c.args.join(u' ').left(60).toStdString());
        const Ran r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        EXPECT_EQ(row(1), QStringLiteral("Smith|first|"));
    }
}

TEST_P(CliEdit, DeleteRemovesTheRecordAndLowersTheCount) {
    const Ran r = run({"delete", "1"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Joined, the two streams are empty only if both are: a successful delete prints nothing.
    EXPECT_EQ(r.out + r.err, QString());
    EXPECT_EQ(row(1), QStringLiteral("<no row>"));
    EXPECT_EQ(row(2), QStringLiteral("Adams|second|"));
    EXPECT_EQ(count(), QStringLiteral("1"));
}

TEST_P(CliEdit, DeleteOfARecordAnotherStationHoldsIsRefused) {
    auto other = holder(2);
    const Ran r = run({"delete", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("This record is currently locked by OTHER.")))
        << r.err.toStdString();
    EXPECT_EQ(row(2), QStringLiteral("Adams|second|OTHER"));
    EXPECT_EQ(count(), QStringLiteral("2"));
}

// Seven tests over two store kinds give fourteen runs.
INSTANTIATE_TEST_SUITE_P(Stores, CliEdit, ::testing::Values(StoreKind::File, StoreKind::Server),
                         StoreParamName());

}  // namespace
