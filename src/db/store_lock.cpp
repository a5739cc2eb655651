#include "db/store_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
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

// The store lock itself is the file's first byte: the rest of the file's
// range is left for what each holder says of its log and index
// (StoreLock::announce). A release before this one locked the whole file,
// which meets this byte and every other.
constexpr off_t kStoreLockByte = 0;

Got try_lock(int fd, short type, off_t start = kStoreLockByte, off_t len = 1) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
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
        fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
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
    // Said only of one holder that has kept this start waiting for a while
    // (one restoring or upgrading the store): starts that each hold the
    // lock for a moment in turn (many at once beside another program that
    // keeps an upgrade waiting) are not named as the cause.
    long holder = 0;
    auto holder_since = started;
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
        if (const long pid = holder_pid(lock.fd_); pid != holder) {
            holder = pid;
            holder_since = now;
        }
        if (waiting && now - holder_since >= kWaitNoticeAfter) waiting(holder);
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

namespace {

// Where the words lie in the lock file: one byte per file, at its inode
// number (the low 40 bits of it) past the range's first byte. Two files of
// one store whose numbers differ only above those bits would be taken for
// one; no file system in use numbers its files so far apart.
constexpr long long kSlotSpan = 1LL << 40;
constexpr long long kLogWords = 1LL << 41, kIndexWords = 1LL << 42;

long long slot(long long range, ino_t ino) { return range + static_cast<long long>(ino & (kSlotSpan - 1)); }

// What another descriptor's locks hold in [from, to) of the lock file, as
// the system tells in one request: nothing, a word (a one-byte lock inside
// `range`), or a lock that is no word.
enum class Heard { Nothing, Word, Other };

Heard heard_in(int fd, long long range, long long from, long long to) {
    if (from >= to) return Heard::Nothing;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = from;
    fl.l_len = to - from;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return Heard::Other;
    if (fl.l_type == F_UNLCK) return Heard::Nothing;
    return fl.l_len == 1 && fl.l_start >= range && fl.l_start < range + kSlotSpan ? Heard::Word : Heard::Other;
}

// Whether a word of a file other than `own` (none when `own` is null) is
// held by another descriptor in `range`: two requests, below and above
// `own`'s byte. A word held all along is seen by one of them.
Heard other_word(int fd, long long range, const struct stat* own) {
    if (!own) return heard_in(fd, range, range, range + kSlotSpan);
    const long long mine = slot(range, own->st_ino);
    const Heard below = heard_in(fd, range, range, mine);
    if (below != Heard::Nothing) return below;
    return heard_in(fd, range, mine + 1, range + kSlotSpan);
}

// A word said (F_RDLCK) or withdrawn (F_UNLCK): one byte at `at`.
bool say(int fd, long long at, short type) { return try_lock(fd, type, at, 1) == Got::Yes; }

}  // namespace

void StoreLock::announce(const std::string& db_path) {
    withdraw();
    if (fd_ < 0 || unlocked_ || read_only_) return;
    struct stat st{};
    if (::stat(wal_path(db_path).c_str(), &st) == 0 && say(fd_, slot(kLogWords, st.st_ino), F_RDLCK)) {
        said_.log = slot(kLogWords, st.st_ino);
        said_.log_dev = st.st_dev;
        said_.log_ino = st.st_ino;
    }
    if (::stat(shm_path(db_path).c_str(), &st) == 0 && say(fd_, slot(kIndexWords, st.st_ino), F_RDLCK)) {
        said_.index = slot(kIndexWords, st.st_ino);
        said_.index_dev = st.st_dev;
        said_.index_ino = st.st_ino;
    }
}

void StoreLock::withdraw() {
    if (fd_ >= 0) {
        if (said_.log) (void)say(fd_, said_.log, F_UNLCK);
        if (said_.index) (void)say(fd_, said_.index, F_UNLCK);
    }
    said_ = {};
}

StoreLock::Companions StoreLock::companions(const std::string& db_path) const {
    Companions seen;
    if (fd_ < 0 || unlocked_) return seen;
    struct stat wal{}, shm{};
    const bool has_wal = ::stat(wal_path(db_path).c_str(), &wal) == 0;
    const bool has_shm = ::stat(shm_path(db_path).c_str(), &shm) == 0;
    // Its own word first: the files it opened must be those at the paths.
    const bool index_moved =
        said_.index && (!has_shm || shm.st_dev != said_.index_dev || shm.st_ino != said_.index_ino);
    const bool log_moved = said_.log && (!has_wal || wal.st_dev != said_.log_dev || wal.st_ino != said_.log_ino);
    if (index_moved || log_moved) {
        seen.settled = false;
        seen.gone = index_moved ? CompanionGone::SharedMemory : CompanionGone::Log;
        return seen;
    }
    const Heard index = other_word(fd_, kIndexWords, has_shm ? &shm : nullptr);
    const Heard log = other_word(fd_, kLogWords, has_wal ? &wal : nullptr);
    if (index == Heard::Word) seen.gone = CompanionGone::SharedMemory;
    else if (log == Heard::Word) seen.gone = CompanionGone::Log;
    seen.heard = index != Heard::Other && log != Heard::Other;
    return seen;
}

void StoreLock::release() {
    said_ = {};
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

// A file known by what it is: the device and inode the system's list of
// locks names it by ("fe:00:10953169").
struct FileKey {
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    auto operator<=>(const FileKey&) const = default;
};

FileKey key_of(const struct stat& st) {
    return {static_cast<unsigned>(major(st.st_dev)), static_cast<unsigned>(minor(st.st_dev)),
            static_cast<unsigned long>(st.st_ino)};
}

std::optional<FileKey> parse_key(const std::string& dev_ino) {
    FileKey k;
    if (std::sscanf(dev_ino.c_str(), "%x:%x:%lu", &k.maj, &k.min, &k.ino) != 3) return std::nullopt;
    return k;
}

// SQLite's byte in a shared-memory index that every connection holds shared
// for as long as it has the index mapped.
constexpr long long kShmMappedByte = 128;

// What the system's list of locks tells of the store's files: who holds a
// POSIX lock (SQLite's kind) on the database file, who holds it exclusive,
// and who holds a write lock that keeps writers out (on the database's
// pending or reserved byte, or on the log's write, checkpoint or recovery
// byte). Also, by process, whether it locks the "<db>-shm" now at the path,
// and which other files on the database's device it holds the
// mapped-index byte of (a shared-memory index other than that one, when it
// is one). `listed` false when the list cannot be read.
struct LockTable {
    bool listed = false;
    std::set<long> holders, closing, writers;
    std::set<long> shm_lockers;
    std::map<long, std::set<FileKey>> other_indexes;
};

LockTable read_lock_table(const std::string& db_path) {
    LockTable t;
    struct stat db{}, shm{};
    if (::stat(db_path.c_str(), &db) != 0) return t;
    const FileKey db_key = key_of(db);
    const bool has_shm = ::stat(shm_path(db_path).c_str(), &shm) == 0;
    const std::optional<FileKey> shm_key = has_shm ? std::optional<FileKey>(key_of(shm)) : std::nullopt;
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
        const std::optional<FileKey> key = parse_key(dev_ino);
        if (!key) continue;
        const long long from = std::atoll(first.c_str());
        const long long to = last == "EOF" ? LLONG_MAX : std::atoll(last.c_str());
        const bool write = mode == "WRITE";
        if (*key == db_key) {
            t.holders.insert(pid);
            if (write && from <= kSharedFirst && to > kSharedFirst) t.closing.insert(pid);
            if (write && from <= kPendingByte + 1 && to >= kPendingByte) t.writers.insert(pid);
        } else if (shm_key && *key == *shm_key) {
            if (from <= kShmMappedByte && to >= kShmWriteByte) t.shm_lockers.insert(pid);
            if (write && from <= kShmRecoverByte && to >= kShmWriteByte) t.writers.insert(pid);
        } else if (key->maj == db_key.maj && key->min == db_key.min && from <= kShmMappedByte &&
                   to >= kShmMappedByte) {
            t.other_indexes[pid].insert(*key);
        }
    }
    return t;
}

// The files process `pid` holds open, by what they are (a stat of
// /proc/PID/fd/N follows a file renamed, moved or deleted since it was
// opened, and is the same under every path the folder is reached by), each
// with its number there. False when they cannot be looked at (it has ended,
// or it is another user's).
bool open_files(long pid, std::map<FileKey, std::string>& out) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st{};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            out.emplace(key_of(st), dir + "/" + e->d_name);
    }
    ::closedir(d);
    return true;
}

// Whether the file a process holds open at `fd_path` (/proc/PID/fd/N)
// begins as SQLite's shared-memory index does (its version, 3007000, in
// the machine's byte order). Read without blocking; a FIFO is no index.
bool reads_as_index(const std::string& fd_path) {
    const int fd = ::open(fd_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    uint32_t version = 0;
    const bool is =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, &version, sizeof version, 0) == sizeof version &&
        version == 3007000;
    ::close(fd);
    return is;
}

// The files are known by what they are, never by the names the system
// shows for them: a file renamed or moved shows its new name, and a folder
// reached through another path (a bind mount) shows that path.
//
// A connection opens its log before it maps the shared-memory index and
// takes its lock there, keeps the log open for as long as it holds that
// lock, and holds the database exclusive while it closes (then it removes
// its files). So a process that has the database open and is not closing
// it proves, when it
// - locks the index now at the path and holds no file open that is the log
//   now at the path (or there is none), that it writes another log: the
//   log was removed, renamed, or replaced (a copy put back is another file);
// - locks no byte of the index now at the path, but holds the mapped-index
//   byte of another file on the store's device that it has open and that
//   reads as an index, that it uses another index.
// A process part-way through opening (the database locked, no index yet)
// proves neither; nor one whose files cannot be looked at.
CompanionGone look_at_companions(const std::string& db_path) {
    const LockTable t = read_lock_table(db_path);
    if (!t.listed || t.holders.empty()) return CompanionGone::None;
    struct stat wal{};
    const bool has_wal = ::stat(wal_path(db_path).c_str(), &wal) == 0;
    // By process: the other index it was seen to use (SharedMemory), or
    // that it writes another log (Log).
    std::map<long, std::pair<CompanionGone, FileKey>> seen;
    for (long pid : t.holders) {
        if (t.closing.count(pid)) continue;
        const bool locks_index = t.shm_lockers.count(pid) > 0;
        const auto others = t.other_indexes.find(pid);
        if (!locks_index && others == t.other_indexes.end()) continue;  // part-way through opening
        if (locks_index && !has_wal) {
            seen[pid] = {CompanionGone::Log, {}};
            continue;
        }
        std::map<FileKey, std::string> files;
        if (!open_files(pid, files)) continue;
        if (locks_index) {
            if (!files.count(key_of(wal))) seen[pid] = {CompanionGone::Log, {}};
            continue;
        }
        for (const FileKey& k : others->second) {
            const auto held = files.find(k);
            if (held != files.end() && reads_as_index(held->second)) seen[pid] = {CompanionGone::SharedMemory, k};
        }
    }
    if (seen.empty()) return CompanionGone::None;
    // Only a process that still holds the same locks after its files were
    // looked at proves it: one that let go meanwhile may have been closing
    // (it lets go of the index before it closes its log).
    const LockTable after = read_lock_table(db_path);
    bool index_gone = false, log_gone = false;
    for (const auto& [pid, what] : seen) {
        if (!after.holders.count(pid) || after.closing.count(pid)) continue;
        if (what.first == CompanionGone::Log) {
            log_gone = log_gone || after.shm_lockers.count(pid) > 0;
        } else {
            const auto others = after.other_indexes.find(pid);
            index_gone = index_gone || (!after.shm_lockers.count(pid) && others != after.other_indexes.end() &&
                                        others->second.count(what.second) > 0);
        }
    }
    return index_gone ? CompanionGone::SharedMemory : log_gone ? CompanionGone::Log : CompanionGone::None;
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
