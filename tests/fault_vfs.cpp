/*
 * Builds a pass-through SQLite VFS that wraps the process's default VFS and can fail, or kill the
 * process at, a chosen write, sync or truncate. Install builds the shim once from the default VFS
 * and registers it as the new default. Every file SQLite then opens goes through v_open, which
 * places the real file object right after a small File header and picks a method table matching
 * the real file's version. The write, truncate and sync wrappers call check before forwarding;
 * check counts calls per operation in the shared State and decides from the Plan given to arm
 * whether this call fails.
 */
#include "fault_vfs.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace tamro::testing::fault {

namespace {

// Guards installs, real and shim; the plan and counters have their own lock, so arming and
// querying never wait on registration.
std::mutex mu;
int installs = 0;
// The VFS that was the default at the first Install; every wrapper forwards to it, and it is put
// back as the default when the last Install goes.
sqlite3_vfs* real = nullptr;
sqlite3_vfs shim;

// The current plan and what has happened since arm(); arm() replaces it whole, and disarm() only
// clears armed.
struct State {
    bool armed = false;
    Plan plan;
    // One counter per Op, indexed by its underlying value (Write 0, Sync 1, Truncate 2), so the
    // array has exactly one entry per enumerator.
    int counts[3] = {0, 0, 0};
    int injected = 0;
    bool reached = false;
};
std::mutex state_mu;
State state;

// Only SQLITE_IOERR is refined into the operation's extended code; any other planned code, such as
// SQLITE_FULL, is returned as given.
int extended(Op op, int rc) {
    if (rc != SQLITE_IOERR) return rc;
    switch (op) {
        case Op::Write: return SQLITE_IOERR_WRITE;
        case Op::Sync: return SQLITE_IOERR_FSYNC;
        case Op::Truncate: return SQLITE_IOERR_TRUNCATE;
    }
    return rc;
}

// SQLITE_OK to go ahead, or the error to return instead of the call.
int check(Op op) {
    // Counting and deciding happen under one lock, so two connections writing at once cannot both
    // take the same call number.
    std::lock_guard<std::mutex> g(state_mu);
    if (!state.armed) return SQLITE_OK;
    int& c = state.counts[static_cast<int>(op)];
    // Every armed call of every operation is counted, including ones that will fail, so seen()
    // reports attempts rather than successes.
    ++c;
    if (state.plan.op != op) return SQLITE_OK;
    // Example with plan {Sync, n=2}: the first sync counts 1 and goes ahead, the second counts 2
    // and fails, the third counts 3 and goes ahead unless sticky, in which case it and every later
    // sync fail.
    if (c == state.plan.n || (state.plan.sticky && c > state.plan.n)) {
        state.reached = true;
        ++state.injected;
        // The kill comes before the inner call, so the n-th call never reaches the disk and the
        // process dies with the files as they stood before it.
        if (state.plan.crash) ::kill(::getpid(), SIGKILL);
        return extended(op, state.plan.rc);
    }
    return SQLITE_OK;
}

// base must stay the first member: SQLite hands the wrappers a sqlite3_file pointer, which is cast
// back to File to find inner.
struct File {
    sqlite3_file base;
    sqlite3_file* inner;  // lives right after this struct
};

sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

// Close, reads, locks, sizes, shared memory and memory-mapped fetches are forwarded untouched and
// never counted, so a plan only ever sees writes, truncates and syncs.
int x_close(sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return inner(f)->pMethods->xRead(inner(f), buf, n, off); }
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    // check runs before the inner write, so a refused write leaves the file as it was and SQLite
    // sees only the returned error code.
    if (int rc = check(Op::Write); rc != SQLITE_OK) return rc;
    return inner(f)->pMethods->xWrite(inner(f), buf, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = check(Op::Truncate); rc != SQLITE_OK) return rc;
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
    if (int rc = check(Op::Sync); rc != SQLITE_OK) return rc;
    return inner(f)->pMethods->xSync(inner(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
int x_lock(sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); }
int x_unlock(sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); }
int x_check_reserved(sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int x_device_chars(sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
int x_shm_map(sqlite3_file* f, int pg, int sz, int extend, void volatile** pp) {
    return inner(f)->pMethods->xShmMap(inner(f), pg, sz, extend, pp);
}
int x_shm_lock(sqlite3_file* f, int off, int n, int flags) { return inner(f)->pMethods->xShmLock(inner(f), off, n, flags); }
void x_shm_barrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return inner(f)->pMethods->xShmUnmap(inner(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** pp) { return inner(f)->pMethods->xFetch(inner(f), off, n, pp); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return inner(f)->pMethods->xUnfetch(inner(f), off, p); }

// One method table per version of the inner file's table, so SQLite sees
// exactly the capabilities the real file has.
sqlite3_io_methods methods_v1 = {1, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
                                 x_check_reserved, x_file_control, x_sector_size, x_device_chars,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
sqlite3_io_methods methods_v2 = {2, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
                                 x_check_reserved, x_file_control, x_sector_size, x_device_chars,
                                 x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap, nullptr, nullptr};
sqlite3_io_methods methods_v3 = {3, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
                                 x_check_reserved, x_file_control, x_sector_size, x_device_chars,
                                 x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap, x_fetch, x_unfetch};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    File* file = reinterpret_cast<File*>(f);
    // file + 1 is the first byte past the header, inside the szOsFile bytes SQLite allocated
    // (sizeof(File) plus the real VFS's own size, set in Install), so the real file object needs
    // no separate allocation.
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared first so that, when the real open leaves no methods, SQLite treats the file as never
    // opened and calls none of the wrappers on it.
    file->base.pMethods = nullptr;
    int rc = real->xOpen(real, name, file->inner, flags, out_flags);
    const sqlite3_io_methods* m = file->inner->pMethods;
    if (m) {
        // A real table of version 3 or higher gets methods_v3, version 2 gets methods_v2, anything
        // lower gets methods_v1.
        file->base.pMethods = m->iVersion >= 3 ? &methods_v3 : m->iVersion == 2 ? &methods_v2 : &methods_v1;
    }
    // The real open's code is returned unchanged; the shim adds no failures at open time.
    return rc;
}
// The VFS-level calls below pass straight to the real VFS with the real VFS as their own argument,
// and none of them is counted or failed.
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) { return real->xDelete(real, name, sync_dir); }
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) { return real->xAccess(real, name, flags, out); }
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) { return real->xFullPathname(real, name, n, out); }
void* v_dl_open(sqlite3_vfs*, const char* name) { return real->xDlOpen(real, name); }
void v_dl_error(sqlite3_vfs*, int n, char* msg) { real->xDlError(real, n, msg); }
void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return real->xDlSym(real, h, sym); }
void v_dl_close(sqlite3_vfs*, void* h) { real->xDlClose(real, h); }
int v_randomness(sqlite3_vfs*, int n, char* out) { return real->xRandomness(real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return real->xSleep(real, us); }
int v_current_time(sqlite3_vfs*, double* t) { return real->xCurrentTime(real, t); }
// When the real VFS has no xGetLastError, 0 is returned.
int v_get_last_error(sqlite3_vfs*, int n, char* msg) { return real->xGetLastError ? real->xGetLastError(real, n, msg) : 0; }
int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* t) { return real->xCurrentTimeInt64(real, t); }
int v_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
    return real->xSetSystemCall(real, name, p);
}
sqlite3_syscall_ptr v_get_system_call(sqlite3_vfs*, const char* name) { return real->xGetSystemCall(real, name); }
const char* v_next_system_call(sqlite3_vfs*, const char* name) { return real->xNextSystemCall(real, name); }

}  // namespace

Install::Install() {
    std::lock_guard<std::mutex> g(mu);
    // Post-increment: only the Install that takes the count from 0 to 1 registers the shim; nested
    // ones just add to the count.
    if (installs++ > 0) return;
    // real and shim are built once per process; an Install after every earlier one has gone reuses
    // them and only registers again.
    if (!real) {
        sqlite3_initialize();
        // sqlite3_vfs_find with a null name returns the current default VFS, which is why this
        // must run before the shim is ever registered.
        real = sqlite3_vfs_find(nullptr);
        // Value-initialisation zeroes every field, so any entry point not set below stays null.
        shim = sqlite3_vfs{};
        // The version is capped at 3 because the fields filled below go no further than version
        // 3's entry points.
        shim.iVersion = real->iVersion < 3 ? real->iVersion : 3;
        // Each file SQLite opens through the shim gets room for the File header followed by the
        // real VFS's own file object.
        shim.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        shim.mxPathname = real->mxPathname;
        shim.zName = "tamro-fault";
        shim.xOpen = v_open;
        shim.xDelete = v_delete;
        shim.xAccess = v_access;
        shim.xFullPathname = v_full_pathname;
        shim.xDlOpen = v_dl_open;
        shim.xDlError = v_dl_error;
        shim.xDlSym = v_dl_sym;
        shim.xDlClose = v_dl_close;
        shim.xRandomness = v_randomness;
        shim.xSleep = v_sleep;
        shim.xCurrentTime = v_current_time;
        shim.xGetLastError = v_get_last_error;
        shim.xCurrentTimeInt64 = v_current_time_int64;
        shim.xSetSystemCall = v_set_system_call;
        shim.xGetSystemCall = v_get_system_call;
        shim.xNextSystemCall = v_next_system_call;
    }
    // The second argument 1 makes the shim the default VFS, so code that opens databases without
    // naming a VFS goes through it.
    sqlite3_vfs_register(&shim, 1);
}

Install::~Install() {
    std::lock_guard<std::mutex> g(mu);
    // Only the last Install to go tears down; earlier ones just lower the count.
    if (--installs > 0) return;
    // Disarmed first so a plan left armed by one test cannot fail calls in the next.
    disarm();
    // Connections opened through the shim keep working: it stays in memory
    // and forwards to the same default VFS.
    sqlite3_vfs_unregister(&shim);
    // The real VFS is made the default again, undoing the registration done by the first Install.
    sqlite3_vfs_register(real, 1);
}

void arm(const Plan& plan) {
    std::lock_guard<std::mutex> g(state_mu);
    // Resetting the whole State restarts counts, injected and reached, so plan.n is counted from
    // this arm() and not from earlier activity.
    state = State{};
    state.armed = true;
    state.plan = plan;
}

void disarm() {
    std::lock_guard<std::mutex> g(state_mu);
    // Only armed is cleared: the counts, injected and reached of the last plan stay readable
    // through seen(), injected() and reached().
    state.armed = false;
}

bool reached() {
    std::lock_guard<std::mutex> g(state_mu);
    return state.reached;
}

int injected() {
    std::lock_guard<std::mutex> g(state_mu);
    return state.injected;
}

int seen(Op op) {
    std::lock_guard<std::mutex> g(state_mu);
    return state.counts[static_cast<int>(op)];
}

std::string describe(const Plan& p) {
    // Any op other than Write and Sync reads as "truncate", and any rc other than SQLITE_FULL
    // reads as "IOERR".
    std::string op = p.op == Op::Write ? "write" : p.op == Op::Sync ? "sync" : "truncate";
    std::string rc = p.rc == SQLITE_FULL ? "FULL" : "IOERR";
    // A crash plan is described by op and number only, since rc and sticky do not apply; {Write,
    // 3, SQLITE_FULL, sticky} reads "write #3 FULL from then on".
    if (p.crash) return "crash at " + op + " #" + std::to_string(p.n);
    return op + " #" + std::to_string(p.n) + " " + rc + (p.sticky ? " from then on" : " once");
}

}  // namespace tamro::testing::fault
