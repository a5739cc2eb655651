#include "db/store_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "db/files.h"
#include "util/log.h"

namespace tamro::db {

std::string store_lock_path(const std::string& db_path) { return db_path + ".lock"; }

bool still_named(const struct stat& held, const std::string& path) {
    struct stat named{};
    return ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

namespace {

constexpr const char* kTarget = "tamro_lib::db::store_lock";

// Locks of the open file (not of the process): two stores opened in one
// process exclude each other as two processes would, and a change from
// exclusive to shared is one step. Released when the file is closed,
// also by a process that ends or replaces itself (close-on-exec).
enum class Got { Yes, Busy, Failed };

Got try_lock(int fd, short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Got::Yes;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? Got::Busy : Got::Failed;
    }
}

// The locks this process holds, by the lock file's path.
std::mutex held_mu;
std::multimap<std::string, int>& held() {
    static auto* h = new std::multimap<std::string, int>();
    return *h;
}

}  // namespace

bool StoreLock::others_present(const std::string& db_path) {
    std::lock_guard<std::mutex> g(held_mu);
    auto range = held().equal_range(store_lock_path(db_path));
    if (range.first == range.second) return false;
    if (std::next(range.first) != range.second) return true;
    // Held shared: it can be made exclusive only when no other holds it.
    // Given back at once; a process starting meanwhile just tries again.
    const int fd = range.first->second;
    if (try_lock(fd, F_WRLCK) != Got::Yes) return true;
    (void)try_lock(fd, F_RDLCK);
    return false;
}

namespace {

int open_lock_file(const std::string& lock_path) {
    int fd;
    do {
        fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether the lock file's name still leads to the file `fd` has open: a
// lock on a file deleted or replaced since it was opened excludes nobody
// who opens the name afresh.
bool names_file(int fd, const std::string& lock_path) {
    struct stat held{};
    return ::fstat(fd, &held) == 0 && still_named(held, lock_path);
}

// The process id that the exclusive holder wrote into the file, 0 when
// none can be read.
long holder_pid(int fd) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    long pid = std::strtol(buf, nullptr, 10);
    return pid > 0 ? pid : 0;
}

}  // namespace

Result<StoreLock> StoreLock::take(const std::string& lock_path, std::chrono::milliseconds wait, const Waiting& waiting) {
    StoreLock lock;
    lock.path_ = lock_path;
    // Opens the file that has the name now; read-only once it cannot be
    // written (fd_ stays -1 when it cannot be read either).
    // No link is followed (its target would be written) and nothing waits
    // (a FIFO); only a plain file is used.
    auto open_named = [&lock, &lock_path]() -> Status {
        // A link, a folder, a socket, a FIFO: refused in words.
        const auto plain = [&lock, &lock_path]() -> Status {
            struct stat st{};
            if (lock.fd_ >= 0 ? ::fstat(lock.fd_, &st) == 0 && S_ISREG(st.st_mode) : check_store_file(lock_path).ok())
                return {};
            if (lock.fd_ >= 0) ::close(lock.fd_);
            lock.fd_ = -1;
            if (Status named = check_store_file(lock_path); !named.ok()) return named;
            return io_error(lock_path + " is not a file tamro made; move it away, then start tamro again");
        };
        if (!lock.read_only_) {
            lock.fd_ = open_lock_file(lock_path);
            const int err = errno;
            TRY(plain());
            if (lock.fd_ >= 0) return {};
            if (err != EACCES && err != EROFS && err != EPERM)
                return io_error("cannot open " + lock_path + ": " + std::strerror(err));
            lock.read_only_ = true;
        }
        do {
            lock.fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        } while (lock.fd_ < 0 && errno == EINTR);
        return plain();
    };
    TRY(open_named());
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + wait;
    for (;;) {
        if (lock.fd_ < 0) return lock;  // read-only, and no lock file to read
        // A file opened only to be read takes no exclusive lock.
        Got ex = lock.read_only_ ? Got::Busy : try_lock(lock.fd_, F_WRLCK);
        Got sh = ex == Got::Busy ? try_lock(lock.fd_, F_RDLCK) : ex;
        if (sh == Got::Yes && !names_file(lock.fd_, lock_path)) {
            // Locked a file that has lost its name: again, on the one that has it.
            ::close(lock.fd_);
            TRY(open_named());
            continue;
        }
        if (ex == Got::Yes) {
            lock.alone_ = true;
            lock.note_holder();
            return lock;
        }
        if (sh == Got::Yes) {
            lock.hold();
            return lock;
        }
        if (sh == Got::Failed) {
            const int err = errno;
            if (err != EINVAL && err != ENOLCK && err != ENOSYS && err != EOPNOTSUPP)
                return io_error("cannot lock " + lock_path + ": " + std::strerror(err));
            // A file system without locks: started as before there were any.
            log::warn(kTarget, "the store lock is not supported here", {{"e", std::strerror(err)}});
            lock.alone_ = !lock.read_only_;
            lock.unlocked_ = true;
            return lock;
        }
        if (!names_file(lock.fd_, lock_path)) {
            // The file waited on has lost its name: wait on the one that has it.
            ::close(lock.fd_);
            TRY(open_named());
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return io_error("another Tamro is still opening the store; start this one again once it has opened");
        if (waiting && now - started >= kWaitNoticeAfter) waiting(holder_pid(lock.fd_));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The exclusive holder writes its process id into the file, for the
// processes that wait meanwhile to name it.
void StoreLock::note_holder() {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

Status StoreLock::share() {
    if (read_only_) return {};
    if (fd_ < 0) return internal("the store lock is not held");
    if (!alone_) return {};
    if (unlocked_) {
        alone_ = false;
        return {};
    }
    if (try_lock(fd_, F_RDLCK) != Got::Yes) return io_error(std::string("cannot share the store lock: ") + std::strerror(errno));
    alone_ = false;
    hold();
    return {};
}

// Only a lock held shared is listed: others_present() may take it
// exclusive for a moment, which an exclusive one must never lose.
void StoreLock::hold() {
    std::lock_guard<std::mutex> g(held_mu);
    held().emplace(path_, fd_);
}

void StoreLock::release() {
    if (fd_ >= 0) {
        std::lock_guard<std::mutex> g(held_mu);
        for (auto it = held().begin(); it != held().end(); ++it)
            if (it->second == fd_) {
                held().erase(it);
                break;
            }
        ::close(fd_);
        fd_ = -1;
    }
    alone_ = false;
}

namespace {

// Whether some process holds a lock on bytes [start, start + len) of the
// file, as a write lock there would meet it. Async-signal-safe: used in a
// forked child.
bool range_locked(const char* path, off_t start, off_t len) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

}  // namespace

bool store_open_elsewhere(const std::string& db_path) {
    // SQLite's unix files: the WAL index's lock bytes are 120 to 127 of the
    // -shm file, with byte 128 held shared by every connection that has the
    // index mapped; the rollback locks lie from byte 2^30 of the database
    // file (pending, reserved, then 510 shared bytes).
    const std::string shm = db_path + "-shm";
    const char* shm_c = shm.c_str();
    const char* db_c = db_path.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool open_somewhere = range_locked(shm_c, 120, 9) || range_locked(db_c, 0x40000000, 512);
        ::_exit(open_somewhere ? 1 : 0);
    }
    if (child < 0) {
        log::warn(kTarget, "cannot tell whether other programs have the store open", {{"e", std::strerror(errno)}});
        return true;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return true;
    }
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

namespace {

// SQLite's lock bytes (its unix files): in the database file the pending
// and reserved bytes, then the shared range, held exclusive (a write lock
// over the range) only by a connection that is closing the store or
// writing without a log; in "<db>-shm" the log's write, checkpoint and
// recovery bytes, then the readers' marks and the byte that every
// connection holds shared while it maps the file.
constexpr long long kPendingByte = 0x40000000, kSharedFirst = kPendingByte + 2;
constexpr long long kShmWriteByte = 120, kShmRecoverByte = 122;

// What the system's list of locks tells of the store's files: who holds a
// POSIX lock (SQLite's kind) on the database file, who holds it exclusive,
// and who holds a write lock that keeps writers out (on the database's
// pending or reserved byte, or on the log's write, checkpoint or recovery
// byte). `listed` false when the list cannot be read.
struct LockTable {
    bool listed = false;
    std::set<long> holders, closing, writers;
};

bool same_file(const std::string& dev_ino, const struct stat& st) {
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(dev_ino.c_str(), "%x:%x:%lu", &maj, &min, &ino) != 3) return false;
    return maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino;
}

LockTable read_lock_table(const std::string& db_path) {
    LockTable t;
    struct stat db{}, shm{};
    if (::stat(db_path.c_str(), &db) != 0) return t;
    const bool has_shm = ::stat(shm_path(db_path).c_str(), &shm) == 0;
    std::ifstream in("/proc/locks");
    if (!in) return t;
    t.listed = true;
    // "1: POSIX  ADVISORY  READ 1234 fe:00:10953169 128 128"; a waiter's
    // line has "->" after the number and holds nothing.
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string number, kind, advisory, mode, dev_ino, first, last;
        long pid = 0;
        if (!(f >> number >> kind) || kind != "POSIX") continue;
        if (!(f >> advisory >> mode >> pid >> dev_ino >> first >> last)) continue;
        const long long from = std::atoll(first.c_str());
        const long long to = last == "EOF" ? LLONG_MAX : std::atoll(last.c_str());
        const bool write = mode == "WRITE";
        if (same_file(dev_ino, db)) {
            t.holders.insert(pid);
            if (write && from <= kSharedFirst && to > kSharedFirst) t.closing.insert(pid);
            if (write && from <= kPendingByte + 1 && to >= kPendingByte) t.writers.insert(pid);
        } else if (has_shm && write && same_file(dev_ino, shm) && from <= kShmRecoverByte && to >= kShmWriteByte) {
            t.writers.insert(pid);
        }
    }
    return t;
}

// `path` with its folder's links resolved, as the system names open
// files; none when the folder cannot be resolved.
std::optional<std::string> real_path_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string r = real;
    std::free(real);
    if (r != "/") r += '/';
    return r + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// For each file that process `pid` holds open under one of `names` (as the
// system names it: a file deleted since shows as "NAME (deleted)"), the
// index of the name and the file's identity. False when the process's open
// files cannot be looked at (it has ended, or it is another user's).
bool held_files(long pid, const std::string (&names)[2], std::vector<std::pair<int, struct stat>>& out) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    constexpr std::string_view kDeleted = " (deleted)";
    char target[PATH_MAX + 16];
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        std::string_view name(target, static_cast<size_t>(n));
        if (name.ends_with(kDeleted)) name.remove_suffix(kDeleted.size());
        for (int i = 0; i < 2; ++i) {
            if (name != names[i]) continue;
            struct stat st{};
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) out.emplace_back(i, st);
        }
    }
    ::closedir(d);
    return true;
}

CompanionGone look_at_companions(const std::string& db_path) {
    const LockTable t = read_lock_table(db_path);
    if (!t.listed || t.holders.empty()) return CompanionGone::None;
    const std::optional<std::string> real = real_path_of(db_path);
    if (!real) return CompanionGone::None;
    const std::string names[2] = {shm_path(*real), wal_path(*real)};
    const std::string paths[2] = {shm_path(db_path), wal_path(db_path)};
    bool gone[2] = {false, false};
    for (long pid : t.holders) {
        // A connection closing the store removes its companions as it
        // lets go of them.
        if (t.closing.count(pid)) continue;
        std::vector<std::pair<int, struct stat>> files;
        if (!held_files(pid, names, files)) continue;
        for (const auto& [which, held] : files)
            if (!still_named(held, paths[which])) gone[which] = true;
    }
    return gone[0] ? CompanionGone::SharedMemory : gone[1] ? CompanionGone::Log : CompanionGone::None;
}

}  // namespace

std::set<long> store_holders(const std::string& db_path) { return read_lock_table(db_path).holders; }

std::set<long> store_writers(const std::string& db_path) { return read_lock_table(db_path).writers; }

std::string process_name(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

CompanionGone companion_gone(const std::string& db_path) {
    CompanionGone seen = CompanionGone::None;
    for (int look = 0; look < 8; ++look) {
        if (look) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = look_at_companions(db_path);
        if (seen == CompanionGone::None) break;
    }
    return seen;
}

}  // namespace tamro::db
