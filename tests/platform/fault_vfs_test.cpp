/*
 * Drives the failing file layer with plain SQLite connections and one small write transaction.
 * Tests install a FaultVfs before they open connections, so those go through it, and scope order
 * closes them before the layer is destroyed. A clean run under CountOnly tells how many calls of a
 * kind a transaction makes; the walk then arms call 1 up to that number, each on a new file. The
 * outcome is read through the layer below, which neither counts nor fails.
 */
#include "platform/fault_vfs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "file_integrity.h"
#include "platform/test_util.h"
#include "qstring_printer.h"

using namespace vt::test;

namespace {

// A plain connection through whichever layer is named (the default when none is).
struct Conn {
    sqlite3* db = nullptr;
    // With busyMs 0 SQLite has no busy handler, so a refused lock is reported at once instead of
    // being retried.
    explicit Conn(const QString& path, const char* vfs = nullptr, int busyMs = 0) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
        // Without extended codes a failed write would come back as plain SQLITE_IOERR (10), not
        // SQLITE_IOERR_WRITE (778), and would not equal the armed code.
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busyMs);
    }
    ~Conn() { sqlite3_close_v2(db); }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    std::string text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else
            out = std::string("error: ") + sqlite3_errmsg(db);
        // The column text belongs to the statement, so it is copied into out before this;
        // finalizing null after a failed prepare does nothing.
        sqlite3_finalize(s);
        return out;
    }
};

// One write transaction as the program makes them: the result of the first step that failed.
int insertRow(Conn& c) {
    if (const int rc = c.exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) return rc;
    if (const int rc = c.exec("INSERT INTO t (x) VALUES ('a row')"); rc != SQLITE_OK) {
        // SQLite may already have rolled back by itself after a full disk or an I/O error; a
        // ROLLBACK is sent only while a transaction is still open.
        if (!sqlite3_get_autocommit(c.db)) c.exec("ROLLBACK");
        return rc;
    }
    const int rc = c.exec("COMMIT");
    // A COMMIT refused as busy leaves the transaction open. The caller gets the COMMIT's code, not
    // the ROLLBACK's.
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(c.db)) c.exec("ROLLBACK");
    return rc;
}

void makeFile(const QString& path) {
    Conn c(path);
    ASSERT_EQ(c.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                     "CREATE TABLE t (x TEXT)"),
              SQLITE_OK);
}

TEST(FaultVfs, IsTheDefaultWhileInstalled) {
    const std::string before = sqlite3_vfs_find(nullptr)->zName;
    {
        FaultVfs vfs;
        EXPECT_EQ(std::string(sqlite3_vfs_find(nullptr)->zName), "fault-" + before);
        EXPECT_EQ(std::string(vfs.Below()->zName), before);
        EXPECT_THROW(FaultVfs second, std::logic_error);
    }
    EXPECT_EQ(std::string(sqlite3_vfs_find(nullptr)->zName), before);
    // The layer must be unregistered as well, since its sqlite3_vfs lives inside the destroyed
    // object.
    EXPECT_EQ(sqlite3_vfs_find(("fault-" + before).c_str()), nullptr);
}

TEST(FaultVfs, CountsEveryKindOfCallTheSameWayEachTime) {
    FaultVfs vfs;
    SharedFolder folder;
    makeFile(folder.path());
    Conn c(folder.path());
    // This setting belongs to the connection and is not stored in the file, so the one in makeFile
    // does not reach here.
    c.exec("PRAGMA synchronous = FULL");
    int first[kFaultCallKinds] = {};
    for (int round = 0; round < 2; ++round) {
        vfs.CountOnly();
        ASSERT_EQ(insertRow(c), SQLITE_OK);
        vfs.Disarm();
        for (int k = 0; k < kFaultCallKinds; ++k) {
            const int calls = vfs.Calls(FaultCall(k));
            EXPECT_GT(calls, 0) << FaultCallName(FaultCall(k));
            // Round 0 sets the reference and round 1 is held to it: arming call n means something
            // only if equal transactions make equal numbers of calls.
            if (round == 0) first[k] = calls;
            EXPECT_EQ(calls, first[k]) << FaultCallName(FaultCall(k));
        }
        EXPECT_EQ(vfs.Failed(), 0);
    }
    // Nothing is counted once disarmed.
    ASSERT_EQ(insertRow(c), SQLITE_OK);
    EXPECT_EQ(vfs.Calls(FaultCall::Write), first[0]);
}

struct LayerFault {
    FaultCall call;
    int rc;
    FaultPersist persist;
};

// Every call of every kind, failed in turn: the transaction reports exactly the failure, and
// afterwards the file is sound and holds the row whole or not at all.
TEST(FaultVfs, EachCallFailsAsArmedAndTheFileStaysSound) {
    FaultVfs vfs;
    // Busy is armed to last: a single one would be retried within the 5 ms timeout and the row
    // saved, so SQLITE_BUSY would never be returned.
    const LayerFault faults[] = {
        {FaultCall::Write, SQLITE_FULL, FaultPersist::Once},
        {FaultCall::Write, SQLITE_FULL, FaultPersist::FromNOn},
        {FaultCall::Write, SQLITE_IOERR_WRITE, FaultPersist::Once},
        {FaultCall::Sync, SQLITE_IOERR_FSYNC, FaultPersist::Once},
        {FaultCall::Delete, SQLITE_IOERR_DELETE, FaultPersist::Once},
        {FaultCall::Lock, SQLITE_BUSY, FaultPersist::FromNOn},
    };
    for (const LayerFault& f : faults) {
        int count = 0;
        {
            SharedFolder folder;
            makeFile(folder.path());
            Conn c(folder.path());
            vfs.CountOnly();
            ASSERT_EQ(insertRow(c), SQLITE_OK);
            vfs.Disarm();
            count = vfs.Calls(f.call);
        }
        ASSERT_GT(count, 0);
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(std::string(FaultCallName(f.call)) + " " + std::to_string(n) + " rc " +
                         std::to_string(f.rc));
            SharedFolder folder;
            makeFile(folder.path());
            {
                // The inner scope closes this connection before the file is judged, as if the
                // station had gone.
                Conn c(folder.path(), nullptr, 5);
                vfs.Arm(f.call, n, f.rc, f.persist);
                EXPECT_EQ(insertRow(c), f.rc);
                vfs.Disarm();
                EXPECT_GE(vfs.Failed(), 1);
                EXPECT_TRUE(sqlite3_get_autocommit(c.db));
            }
            Conn reader(folder.path(), vfs.Below()->zName, 1000);
            EXPECT_EQ(integrityOf(folder.path(), vfs.Below()->zName), QStringLiteral("ok"));
            const std::string rows = reader.text("SELECT count(*) FROM t");
            // An unreadable file fails here too, because text() then returns a string starting
            // with "error: ".
            EXPECT_TRUE(rows == "0" || rows == "1") << rows;
        }
    }
}

TEST(FaultVfs, OneBusyIsWaitedOutAndLastingBusyIsReported) {
    FaultVfs vfs;
    SharedFolder folder;
    makeFile(folder.path());
    Conn c(folder.path(), nullptr, 50);
    vfs.Arm(FaultCall::Lock, 1, SQLITE_BUSY, FaultPersist::Once);
    // Lock call 1 fails, the busy handler retries within 50 ms, and the next call goes through.
    EXPECT_EQ(insertRow(c), SQLITE_OK);
    EXPECT_EQ(vfs.Failed(), 1);
    vfs.Arm(FaultCall::Lock, 1, SQLITE_BUSY, FaultPersist::FromNOn);
    EXPECT_EQ(insertRow(c), SQLITE_BUSY);
    EXPECT_GT(vfs.Failed(), 1);  // the busy handler tried again before giving up
    vfs.Disarm();
    EXPECT_EQ(insertRow(c), SQLITE_OK);
    // The rows come from the first and third inserts; the second never got its lock.
    EXPECT_EQ(c.text("SELECT count(*) FROM t"), "2");
}

}  // namespace
