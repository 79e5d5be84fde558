/*
 * Puts a layer between SQLite and its default file system layer that can make a chosen write,
 * sync, lock or delete fail. Constructing a FaultVfs registers it as the default, so databases
 * opened afterwards without naming a layer go through it. Calls are passed to the layer below, but
 * those four kinds first ask Hook, which counts them and returns either SQLITE_OK or the armed
 * error code. Each open file is one block of memory holding the layer's header and, behind it, the
 * file object of the layer below.
 */
#include "platform/fault_vfs.h"

#include <cstddef>
#include <stdexcept>

namespace vt::test {

namespace {

// The one layer in place, or null. It is set last in the constructor, so a constructor that throws
// leaves it null and another attempt is possible.
FaultVfs* gInstalled = nullptr;

// A file opened through the layer: its own header, then the file of the layer below.
struct LayerFile {
    // Must stay the first member: SQLite knows the file only as a sqlite3_file pointer, and
    // layer() casts that same address to LayerFile.
    sqlite3_file base;  // base.pMethods: the layer's methods, or null when the open failed
    FaultVfs* owner;
};
// Rounds the header size up to a multiple of 16 so that the file object behind it is suitably
// aligned: 16 stays 16, while 24 gives 39, cut down to 32.
constexpr size_t kBelowOffset = (sizeof(LayerFile) + 15) & ~size_t(15);

LayerFile* layer(sqlite3_file* f) {
    return reinterpret_cast<LayerFile*>(f);
}
// Finds the lower file inside the same block. This relies on szOsFile having been set to cover
// both parts, as the constructor does.
sqlite3_file* below(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kBelowOffset);
}
const sqlite3_io_methods& methodsBelow(sqlite3_file* f) {
    return *below(f)->pMethods;
}

sqlite3_vfs* below(sqlite3_vfs* v) {
    return static_cast<FaultVfs*>(v->pAppData)->Below();
}
FaultVfs* owner(sqlite3_vfs* v) {
    return static_cast<FaultVfs*>(v->pAppData);
}

// ---- io methods -------------------------------------------------------------------------

int fileClose(sqlite3_file* f) {
    const int rc = methodsBelow(f).xClose(below(f));
    // Null methods mark the file as not open, the same sign that vfsOpen uses.
    f->pMethods = nullptr;
    return rc;
}
int fileRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    return methodsBelow(f).xRead(below(f), buf, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    // The hook comes before the real write, so a failed write leaves the file untouched; no part
    // of the data reaches it.
    if (const int rc = layer(f)->owner->Hook(FaultCall::Write); rc != SQLITE_OK) return rc;
    return methodsBelow(f).xWrite(below(f), buf, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return methodsBelow(f).xTruncate(below(f), size);
}
int fileSync(sqlite3_file* f, int flags) {
    FaultVfs* o = layer(f)->owner;
    if (const int rc = o->Hook(FaultCall::Sync); rc != SQLITE_OK) return rc;
    // The sync is counted and can fail even when real syncing is off; in that case success is
    // reported without calling the layer below.
    return o->RealSync() ? methodsBelow(f).xSync(below(f), flags) : SQLITE_OK;
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return methodsBelow(f).xFileSize(below(f), size);
}
int fileLock(sqlite3_file* f, int level) {
    if (const int rc = layer(f)->owner->Hook(FaultCall::Lock); rc != SQLITE_OK) return rc;
    return methodsBelow(f).xLock(below(f), level);
}
int fileUnlock(sqlite3_file* f, int level) {
    return methodsBelow(f).xUnlock(below(f), level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out) {
    return methodsBelow(f).xCheckReservedLock(below(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return methodsBelow(f).xFileControl(below(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) {
    return methodsBelow(f).xSectorSize(below(f));
}
int fileDeviceCharacteristics(sqlite3_file* f) {
    return methodsBelow(f).xDeviceCharacteristics(below(f));
}
int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    // The method table below claims version 3 for every file, so SQLite may call this even if the
    // lower file is older and lacks the shared memory methods. The version has to be checked
    // before the pointer is used.
    if (methodsBelow(f).iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return methodsBelow(f).xShmMap(below(f), page, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    if (methodsBelow(f).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return methodsBelow(f).xShmLock(below(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
    if (methodsBelow(f).iVersion >= 2) methodsBelow(f).xShmBarrier(below(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    if (methodsBelow(f).iVersion < 2) return SQLITE_OK;
    return methodsBelow(f).xShmUnmap(below(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    // A null pointer together with SQLITE_OK tells SQLite that no mapping is available, and it
    // then reads the page through xRead.
    if (methodsBelow(f).iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return methodsBelow(f).xFetch(below(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    if (methodsBelow(f).iVersion < 3) return SQLITE_OK;
    return methodsBelow(f).xUnfetch(below(f), offset, p);
}

// The entries are matched by position to the members of sqlite3_io_methods, so their order must
// follow that struct.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// ---- the layer's own calls ----------------------------------------------------------------

int vfsOpen(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    LayerFile* lf = layer(f);
    // Cleared before the lower open, so that the file counts as not open unless the lower layer
    // sets its own methods.
    lf->base.pMethods = nullptr;
    lf->owner = owner(v);
    sqlite3_file* b = below(f);
    // The memory behind the header is cleared too, because the test after the open reads this
    // pointer even if the lower layer failed without touching it.
    b->pMethods = nullptr;
    const int rc = below(v)->xOpen(below(v), name, b, flags, outFlags);
    // SQLite closes a file whose methods are set even when the open failed; mirror the
    // layer below so such a file is closed exactly once.
    if (b->pMethods) lf->base.pMethods = &kMethods;
    return rc;
}
int vfsDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    if (const int rc = owner(v)->Hook(FaultCall::Delete); rc != SQLITE_OK) return rc;
    return below(v)->xDelete(below(v), name, syncDir);
}
int vfsAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return below(v)->xAccess(below(v), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* v, const char* name, int size, char* out) {
    return below(v)->xFullPathname(below(v), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* name) {
    return below(v)->xDlOpen(below(v), name);
}
void vfsDlError(sqlite3_vfs* v, int size, char* out) {
    below(v)->xDlError(below(v), size, out);
}
using Symbol = void (*)(void);
Symbol vfsDlSym(sqlite3_vfs* v, void* handle, const char* symbol) {
    return below(v)->xDlSym(below(v), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* v, void* handle) {
    below(v)->xDlClose(below(v), handle);
}
int vfsRandomness(sqlite3_vfs* v, int size, char* out) {
    return below(v)->xRandomness(below(v), size, out);
}
int vfsSleep(sqlite3_vfs* v, int microseconds) {
    return below(v)->xSleep(below(v), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* v, double* out) {
    return below(v)->xCurrentTime(below(v), out);
}
int vfsGetLastError(sqlite3_vfs* v, int size, char* out) {
    return below(v)->xGetLastError(below(v), size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    return below(v)->xCurrentTimeInt64(below(v), out);
}
int vfsSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr fn) {
    return below(v)->xSetSystemCall(below(v), name, fn);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* v, const char* name) {
    return below(v)->xGetSystemCall(below(v), name);
}
const char* vfsNextSystemCall(sqlite3_vfs* v, const char* name) {
    return below(v)->xNextSystemCall(below(v), name);
}

}  // namespace

const char* FaultCallName(FaultCall call) {
    switch (call) {
        case FaultCall::Write:
            return "write";
        case FaultCall::Sync:
            return "sync";
        case FaultCall::Lock:
            return "lock";
        case FaultCall::Delete:
            return "delete";
    }
    // Reached only for a value outside the enumerators listed above.
    return "?";
}

// Throws if a layer is already in place or SQLite refuses a step. Registration comes after all
// fields are filled, because SQLite may use the layer from that moment.
FaultVfs::FaultVfs() {
    if (gInstalled) throw std::logic_error("a fault layer is already installed");
    if (sqlite3_initialize() != SQLITE_OK) throw std::runtime_error("SQLite did not start");
    below_ = sqlite3_vfs_find(nullptr);
    if (!below_) throw std::runtime_error("SQLite has no default file layer");
    // Kept in a member because zName points into its characters for as long as the layer is
    // registered.
    name_ = std::string("fault-") + below_->zName;
    // Takes the lower layer's version but never more than 3, the newest whose methods are
    // forwarded here; version 2 stays 2 and 4 becomes 3.
    vfs_.iVersion = below_->iVersion < 3 ? below_->iVersion : 3;
    // SQLite allocates this many bytes for each file, so it has to cover the header with its
    // padding and the lower layer's file object.
    vfs_.szOsFile = int(kBelowOffset) + below_->szOsFile;
    vfs_.mxPathname = below_->mxPathname;
    vfs_.zName = name_.c_str();
    vfs_.pAppData = this;
    vfs_.xOpen = vfsOpen;
    vfs_.xDelete = vfsDelete;
    vfs_.xAccess = vfsAccess;
    vfs_.xFullPathname = vfsFullPathname;
    vfs_.xDlOpen = vfsDlOpen;
    vfs_.xDlError = vfsDlError;
    vfs_.xDlSym = vfsDlSym;
    vfs_.xDlClose = vfsDlClose;
    vfs_.xRandomness = vfsRandomness;
    vfs_.xSleep = vfsSleep;
    vfs_.xCurrentTime = vfsCurrentTime;
    vfs_.xGetLastError = vfsGetLastError;
    if (vfs_.iVersion >= 2) vfs_.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    if (vfs_.iVersion >= 3) {
        vfs_.xSetSystemCall = vfsSetSystemCall;
        vfs_.xGetSystemCall = vfsGetSystemCall;
        vfs_.xNextSystemCall = vfsNextSystemCall;
    }
    // The second argument, 1, makes this the default layer.
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK)
        throw std::runtime_error("the fault layer could not be registered");
    gInstalled = this;
}

// Makes the former layer the default again. Files opened through this one must be closed first,
// because they keep a pointer to this object.
FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(below_, 1);
    gInstalled = nullptr;
}

// Starts a fresh count with no fault set, for example to learn how many calls of each kind an
// operation makes before choosing which to fail.
void FaultVfs::CountOnly() {
    calls_.fill(0);
    failed_ = 0;
    armed_ = false;
    counting_ = true;
}

void FaultVfs::Arm(FaultCall call, int n, int rc, FaultPersist persist) {
    // Has to come first: it resets the counts, so that n is counted from here, and it also clears
    // armed_, which is set again below.
    CountOnly();
    armed_ = true;
    armedCall_ = call;
    armedAt_ = n;
    armedRc_ = rc;
    persist_ = persist;
}

// Stops both counting and failing but leaves the totals as they are until the next CountOnly or
// Arm.
void FaultVfs::Disarm() {
    counting_ = false;
    armed_ = false;
}

// Counts the call and decides its fate. Calls are numbered from 1 within their own kind: with
// Write armed at 3, writes 1 and 2 pass and write 3 fails. Under FromNOn, writes 4, 5 and later
// fail as well; otherwise they pass. Syncs, locks and deletes are counted meanwhile but do not
// bring the fault nearer.
int FaultVfs::Hook(FaultCall call) {
    if (!counting_) return SQLITE_OK;
    const int n = ++calls_[size_t(call)];
    if (!armed_ || call != armedCall_) return SQLITE_OK;
    if (n == armedAt_ || (persist_ == FaultPersist::FromNOn && n > armedAt_)) {
        ++failed_;
        return armedRc_;
    }
    return SQLITE_OK;
}

}  // namespace vt::test
