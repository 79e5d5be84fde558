// Races between stations around the record lock: every write that depends on the lock
// tests the flag and the row again inside its own write transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/commands.h"
#include "platform/db_error.h"
#include "platform/engine_internal.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "station_fixture.h"
#include "store/schema.h"

using namespace vt;
using namespace vt::test;

namespace {

const QString kLockedByJsmith =
    QStringLiteral("This record is currently locked by JSMITH.\nNo modifications are allowed.");

// Runs `action` once, just before the station's connection begins its `nth` write
// transaction (counted from the hook's installation). The other station acts in the gap
// between a check made outside that transaction and the write made inside it.
class BeforeWriteTransaction {
  public:
    BeforeWriteTransaction(Database& db, int nth, std::function<void()> action)
        : db_(db), nth_(nth), action_(std::move(action)) {
        sqlite3_trace_v2(EngineAccess::sqliteHandle(db_), SQLITE_TRACE_STMT,
                         &BeforeWriteTransaction::trace, this);
    }
    ~BeforeWriteTransaction() {
        sqlite3_trace_v2(EngineAccess::sqliteHandle(db_), 0, nullptr, nullptr);
    }
    bool Fired() const { return fired_; }

  private:
    static int trace(unsigned, void* self, void* stmt, void*) {
        auto* me = static_cast<BeforeWriteTransaction*>(self);
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (!me->fired_ && text && QByteArray(text) == "BEGIN IMMEDIATE" &&
            ++me->seen_ == me->nth_) {
            me->fired_ = true;
            me->action_();
        }
        return 0;
    }
    Database& db_;
    int nth_;
    int seen_ = 0;
    bool fired_ = false;
    std::function<void()> action_;
};

class LockRace : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::SetBusyTimeout(300);
        CreateDatabase(folder);
        ASSERT_TRUE(a.Open());
        ASSERT_TRUE(b.Open());
    }
    QString stored(TestStation& s, const QString& number, const QString& column) {
        auto rs = s->db->OpenRecordset(
            QStringLiteral("SELECT * FROM Records WHERE Record_Number = ") + number);
        if (rs->RecordCount() == 0) return QStringLiteral("<gone>");
        return rs->Text(column);
    }
    long long rows(TestStation& s) {
        auto rs = s->db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
        return rs->RecordCount();
    }
    long long headerCount(TestStation& s) {
        s->header.Refresh();
        return s->header.RecordCount();
    }
    void show(TestStation& s, const QString& number) {
        Reposition_Record(s.station);
        s->Records().FindFirst(QStringLiteral("Record_Number = ") + number);
        Display_Record(s.station);
    }
    // Writes a tag into a row as another station's keystroke would.
    void setFlag(TestStation& s, const QString& number, const QString& tag) {
        auto rs = s->db->OpenRecordset(
            QStringLiteral("SELECT * FROM Records WHERE Record_Number = ") + number);
        rs->Edit();
        rs->SetField(QStringLiteral("Locked_Flag"), tag);
        rs->Update();
    }
    SharedFolder folder;
    TestStation a{folder, QStringLiteral("ALICE")};
    TestStation b{folder, QStringLiteral("JSMITH")};
};

TEST_F(LockRace, DeleteIsRefusedWhileAnotherStationHoldsTheLock) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    show(b, n);
    ASSERT_TRUE(b.Type(kSurnameBox, u'x'));  // B takes the lock after A last read the row
    Delete_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), kLockedByJsmith);
    EXPECT_EQ(stored(a, n, QStringLiteral("Surname")), QStringLiteral("Smith"));
    EXPECT_EQ(headerCount(a), 1);

    // The lock taken in the gap between a check and the delete's transaction also holds.
    Prompt_To_Save(b.station);
    show(a, n);
    {
        BeforeWriteTransaction gap(*a->db, 1, [&] { setFlag(b, n, QStringLiteral("JSMITH")); });
        Delete_Record(a.station);
        EXPECT_TRUE(gap.Fired());
    }
    EXPECT_EQ(a.ui.LastText(), kLockedByJsmith);
    EXPECT_EQ(stored(a, n, QStringLiteral("Surname")), QStringLiteral("Smith"));
    EXPECT_EQ(rows(a), headerCount(a));
}

TEST_F(LockRace, SaveNeverBlanksALockTakenInTheGap) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    ASSERT_TRUE(a.Type(kSurnameBox, u'x'));
    // Clear Locks wipes A's lock and B takes the record just before A's save writes.
    BeforeWriteTransaction gap(*a->db, 1, [&] { setFlag(b, n, QStringLiteral("JSMITH")); });
    Save_Record(a.station);
    EXPECT_TRUE(gap.Fired());
    EXPECT_EQ(a.ui.LastText(), kLockedByJsmith);
    EXPECT_EQ(stored(b, n, QStringLiteral("Locked_Flag")), QStringLiteral("JSMITH"));
    EXPECT_EQ(stored(b, n, QStringLiteral("Surname")), QStringLiteral("Smith"));
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smithx"));  // kept on screen
}

TEST_F(LockRace, ReleaseClearsOnlyThisStationsTag) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    ASSERT_TRUE(a.Type(kSurnameBox, u'x'));
    // A's lock was wiped by Clear Locks and B now edits the record.
    setFlag(b, n, QStringLiteral("JSMITH"));
    Release_Lock(a.station);
    EXPECT_EQ(stored(a, n, QStringLiteral("Locked_Flag")), QStringLiteral("JSMITH"));
    EXPECT_FALSE(a->recordLocked);
    // Release goes by the record's number, not by wherever the cursor stands.
    const QString other = a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    show(a, n);
    setFlag(b, n, QString());
    ASSERT_TRUE(a.Type(kSurnameBox, u'y'));
    setFlag(b, other, QStringLiteral("ALICE"));  // another ALICE-tagged row elsewhere
    a->Records().FindFirst(QStringLiteral("Record_Number = ") + other);
    Release_Lock(a.station);
    EXPECT_EQ(stored(a, n, QStringLiteral("Locked_Flag")), QString());
    EXPECT_EQ(stored(a, other, QStringLiteral("Locked_Flag")), QStringLiteral("ALICE"));
}

// Stations A and B both show a record; A saves a change; B, having typed nothing, saves.
TEST_F(LockRace, StaleScreenNeverOverwritesAnotherStationsSave) {
    const QString n =
        a.Add({{kSurnameBox, QStringLiteral("Smith")}, {14, QStringLiteral("01632 960000")}});
    show(a, n);
    show(b, n);
    ASSERT_TRUE(a.Type(14, u'1'));
    Save_Record(a.station);
    Save_Record(b.station);  // nothing typed since shown: nothing written
    EXPECT_EQ(stored(a, n, QStringLiteral("Company_Telephone")), QStringLiteral("01632 9600001"));
    EXPECT_TRUE(b.ui.said.empty());

    // B held a lock that Clear Locks wiped; A then saved. B's save finds its screen stale.
    show(a, n);
    show(b, n);
    ASSERT_TRUE(b.Type(kTitleBox, u'M'));
    setFlag(a, n, QString());
    ASSERT_TRUE(a.Type(kSurnameBox, u'e'));
    Save_Record(a.station);
    b.ui.SetNextAnswers({Answer::No});
    Save_Record(b.station);
    EXPECT_TRUE(
        b.ui.LastText().startsWith(QStringLiteral("The Current Record Has Changed Since You\n")));
    EXPECT_EQ(stored(a, n, QStringLiteral("Surname")), QStringLiteral("Smithe"));
    EXPECT_EQ(stored(a, n, QStringLiteral("Title")), QString());
    // Yes to the refresh shows the stored record; saving then writes what is on screen.
    b.ui.SetNextAnswers({Answer::Yes});
    Save_Record(b.station);
    EXPECT_EQ(b->buffer.text[kSurnameBox], QStringLiteral("Smithe"));
    EXPECT_EQ(b->buffer.text[kTitleBox], QString());
}

// Another station saves the record between this station's look at the row and the write of
// its lock: the lock is not taken over a row this screen never showed, so a later save
// cannot write the old screen over that change.
TEST_F(LockRace, LockIsNotTakenOverARowSavedInTheGap) {
    const QString n =
        a.Add({{kSurnameBox, QStringLiteral("Smith")}, {kCommentsBox, QStringLiteral("new")}});
    show(a, n);
    show(b, n);
    {
        BeforeWriteTransaction gap(*a->db, 1, [&] {
            EXPECT_TRUE(b.Type(kCommentsBox, u'B'));
            Save_Record(b.station);
        });
        EXPECT_FALSE(a.Type(kSurnameBox, u'x'));  // the refresh question is answered No
        EXPECT_TRUE(gap.Fired());
    }
    EXPECT_FALSE(a->recordLocked);
    EXPECT_TRUE(
        a.ui.LastText().startsWith(QStringLiteral("The Current Record Has Changed Since You\n")))
        << a.ui.LastText().toStdString();
    EXPECT_EQ(stored(a, n, QStringLiteral("Locked_Flag")), QString());
    a->buffer.text[kSurnameBox] += u'x';
    Save_Record(a.station);
    EXPECT_EQ(stored(a, n, QStringLiteral("Comments")), QStringLiteral("newB"));
    EXPECT_EQ(stored(a, n, QStringLiteral("Surname")), QStringLiteral("Smith"));
}

// The number and count are taken in the insert's own transaction, so a save that cannot
// write leaves the count equal to the rows.
TEST_F(LockRace, RecordCountNeverRunsAheadOfTheRows) {
    a.Add({{kSurnameBox, QStringLiteral("One")}});
    for (int nth = 1; nth <= 2; ++nth) {
        New_Record(a.station);
        a->buffer.text[kSurnameBox] = QStringLiteral("Two");
        BeforeWriteTransaction gap(*a->db, nth, [&] { b->db->BeginTrans(); });
        try {
            Save_Record(a.station);
        } catch (const ProgramEnded&) {
        }
        if (b->db->InTransaction()) b->db->Rollback();
        EXPECT_EQ(rows(b), headerCount(b)) << "failure at write transaction " << nth;
    }
}

// A save that finds the record deleted, reached from the update question while leaving it,
// keeps what was typed and never touches the lock of the row the cursor fell back to.
TEST_F(LockRace, LeavingARecordDeletedMeanwhileKeepsTheTextAndOtherLocks) {
    const QString first = a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    const QString gone = a.Add({{kSurnameBox, QStringLiteral("Brown")}});
    show(a, gone);
    ASSERT_TRUE(a.Type(kSurnameBox, u'e'));
    // Clear Locks, then B deletes the record and starts editing the first one.
    Reposition_Record(b.station);
    clearAllLocks(b.station);
    show(b, gone);
    Delete_Record(b.station);
    show(b, first);
    ASSERT_TRUE(b.Type(kSurnameBox, u's'));
    a.ui.SetNextAnswers({Answer::Yes, Answer::Yes});
    Find_First_Record(a.station);
    EXPECT_EQ(stored(b, first, QStringLiteral("Locked_Flag")), QStringLiteral("JSMITH"));
    // The typed record was stored as a new one rather than dropped by the move.
    auto rs =
        a->db->OpenRecordset(QStringLiteral("SELECT * FROM Records WHERE Surname = 'Browne'"));
    EXPECT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rows(a), headerCount(a));
}

// A clear-locks run reports only the rows whose batch was committed.
TEST_F(LockRace, ClearLocksCountsOnlyCommittedWork) {
    for (int i = 0; i < 150; ++i) {
        const QString n = a.Add({{kSurnameBox, QStringLiteral("S%1").arg(i)}});
        setFlag(a, n, QStringLiteral("DEAD"));
    }
    Reposition_Record(a.station);
    // After the first batch another station starts a long read, so the last commit fails.
    const auto reader = [&] {
        sqlite3_exec(EngineAccess::sqliteHandle(*b->db), "BEGIN; SELECT count(*) FROM Records;",
                     nullptr, nullptr, nullptr);
    };
    int commits = 0;
    const int wiped = clearAllLocks(a.station, [&] {
        if (++commits == 1) reader();
    });
    sqlite3_exec(EngineAccess::sqliteHandle(*b->db), "COMMIT", nullptr, nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(wiped, 100);
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("The Current Record Is Locked By Another User."));
    Reposition_Record(b.station);
    EXPECT_EQ(lockedRecordLines(b.station).size(), 50);
}

// Clear Locks lists and wipes the locks of records another station added after this
// station last read its rows.
TEST_F(LockRace, ClearLocksSeesRecordsAddedElsewhere) {
    const QString n = b.Add({{kSurnameBox, QStringLiteral("Smith")}});
    setFlag(b, n, QStringLiteral("CRASHED"));
    QStringList listed;
    int wiped = -1;
    clearLocks(a.station, [&](const QStringList& lines) {
        listed = lines;
        wiped = clearAllLocks(a.station);
    });
    EXPECT_EQ(listed, QStringList{n + QStringLiteral("\tCRASHED")});
    EXPECT_EQ(wiped, 1);
    EXPECT_EQ(stored(b, n, QStringLiteral("Locked_Flag")), QString());
}

// The same protocol across real processes: file locks between processes are the
// operating system's, not SQLite's bookkeeping inside one process.
TEST_F(LockRace, AnotherProcessHoldingTheLockBlocksDeleteAndSave) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other station: opens the file itself, takes the lock, waits, then saves.
        int rc = 1;
        try {
            ScriptedUi ui;
            Station s(ui);
            s.settings.networkPath = folder.folder();
            s.userLockTag = QStringLiteral("JSMITH");
            Open_Database(s);
            s.Records().FindFirst(QStringLiteral("Record_Number = ") + n);
            Display_Record(s);
            int code = 'x';
            Key_Press(s, kSurnameBox, code);
            s.buffer.text[kSurnameBox] += u'x';
            char c = s.recordLocked ? 'L' : 'F';
            if (::write(toParent[1], &c, 1) != 1) ::_exit(2);
            if (::read(toChild[0], &c, 1) != 1) ::_exit(2);
            Save_Record(s);
            rc = s.recordLocked ? 1 : 0;
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    Delete_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), kLockedByJsmith);
    EXPECT_FALSE(a.Type(kTitleBox, u'D'));
    c = 'g';
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(stored(a, n, QStringLiteral("Surname")), QStringLiteral("Smithx"));
    EXPECT_EQ(stored(a, n, QStringLiteral("Locked_Flag")), QString());
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

}  // namespace
