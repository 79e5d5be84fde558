#pragma once

// A file layer for SQLite that sits over the default one and can make the Nth write, sync,
// lock or file delete fail, the way a full disk, a failing disk or another station holding
// the file would. While it is installed it is the default, so the program opens its files
// through it unchanged. Running as root makes permission tricks useless; this does not.

#include <sqlite3.h>

#include <array>
#include <string>

namespace vt::test {

// The calls that can be counted and made to fail.
enum class FaultCall {
    Write,   // xWrite on any file (database, journal, temporary files)
    Sync,    // xSync on any file
    Lock,    // xLock on a database file: shared, reserved or exclusive
    Delete,  // xDelete of the layer: the rollback journal at the end of a transaction
};
inline constexpr int kFaultCallKinds = 4;
const char* FaultCallName(FaultCall call);

// Whether only call N fails, or call N and every one of its kind after it (a disk that
// stays full, a station that keeps the file locked).
enum class FaultPersist { Once, FromNOn };

// Counts and failures cover every connection that opens files through the layer; the
// counters are plain, so arm it only while one thread works the database.
class FaultVfs {
  public:
    // Registers the layer as the default. Only one may be installed at a time.
    FaultVfs();
    // Puts the previous default back. Every connection opened through the layer must have
    // been closed by then.
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // From now on counts the calls made through the layer; nothing fails.
    void CountOnly();
    // From now on counts the calls, and the nth call (1-based) of `call` returns `rc`
    // instead of doing its work; with FromNOn every later call of that kind does too.
    void Arm(FaultCall call, int n, int rc, FaultPersist persist = FaultPersist::Once);
    // Stops counting and failing; the counts stay readable until the next CountOnly or Arm.
    void Disarm();

    int Calls(FaultCall call) const { return calls_[size_t(call)]; }
    // How many calls failed on purpose since the last CountOnly or Arm.
    int Failed() const { return failed_; }

    // Syncs are counted (and fail when armed) either way; without a real sync the tests run
    // much faster, and none of them cuts the power. Off by default.
    void SetRealSync(bool on) { realSync_ = on; }

    const char* Name() const { return vfs_.zName; }
    sqlite3_vfs* Below() const { return below_; }

    // What the io methods and the layer's own calls use; not for the tests.
    int Hook(FaultCall call);  // SQLITE_OK, or the armed failure
    bool RealSync() const { return realSync_; }

  private:
    sqlite3_vfs vfs_{};
    sqlite3_vfs* below_ = nullptr;
    std::string name_;
    bool counting_ = false;
    std::array<int, kFaultCallKinds> calls_{};
    int failed_ = 0;
    bool armed_ = false;
    FaultCall armedCall_ = FaultCall::Write;
    int armedAt_ = 0;
    int armedRc_ = SQLITE_OK;
    FaultPersist persist_ = FaultPersist::Once;
    bool realSync_ = false;
};

}  // namespace vt::test
