#include "db/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "db/sqlite.h"
#include "db/store_lock.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/log.h"
#include "util/process.h"
#include "util/json.h"
#include "util/private_files.h"
#include "util/text.h"
#include "util/time.h"
#include "util/user_words.h"

namespace tamro::db {

namespace fs = std::filesystem;

static std::string tmp_name(const std::string& dest) { return dest + ".tmp-" + std::to_string(::getpid()); }

static AppError errno_error(const std::string& what, const std::string& path) {
    return write_failure(what + " " + quoted_input(path), errno);
}

Status sync_path(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error("cannot open", path);
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return errno_error("cannot sync", path);
    }
    return {};
}

static Status finish_copy(const std::string& tmp, const std::string& dest) {
    if (auto st = sync_path(tmp); !st.ok()) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return st;
    }
    std::error_code ec;
    fs::rename(tmp, dest, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return write_failure("cannot rename " + quoted_input(tmp) + " to " + quoted_input(dest), ec.value());
    }
    fs::path dir = fs::path(dest).parent_path();
    (void)sync_path(dir.empty() ? "." : dir.string());  // best effort: some filesystems refuse dir fsync
    return {};
}

// The copy at `tmp` and the files SQLite keeps beside it while it writes.
static void remove_copy(const std::string& tmp) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(tmp + suffix, ec);
}

static Status backup_into(sqlite3* src, const std::string& tmp) {
    std::error_code ec;
    remove_copy(tmp);
    // Made the owner's alone before SQLite opens it (SQLite would make it
    // readable by all but what the umask takes off); its journal takes the
    // same mode.
    if (const int err = create_private_file(tmp)) {
        if (err == ENOSPC || err == EDQUOT) return io_error(kDiskFullMessage);
        return io_error("cannot create " + quoted_input(tmp) + ": choose a folder you may write to");
    }
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(dst);
        if (sqlite_is_disk_full(rc)) return io_error(kDiskFullMessage);
        return io_error("cannot create " + quoted_input(tmp) + ": choose a folder you may write to");
    }
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
        sqlite3_close_v2(dst);
        remove_copy(tmp);
        return io_error("cannot copy the database to " + quoted_input(tmp));
    }
    rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    // The copy is a standalone file: no journal left behind.
    if (rc == SQLITE_DONE) sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    int crc = sqlite3_close_v2(dst);
    if (rc != SQLITE_DONE || crc != SQLITE_OK) {
        // A copy cut short by a full disk leaves its journal too.
        remove_copy(tmp);
        if (sqlite_is_disk_full(rc) || sqlite_is_disk_full(crc)) return io_error(kDiskFullMessage);
        return io_error("cannot copy the database to " + quoted_input(tmp) + ": the disk reported an error");
    }
    return {};
}

Status snapshot_to(sqlite3* conn, const std::string& dest_path) {
    std::string tmp = tmp_name(dest_path);
    TRY(backup_into(conn, tmp));
    return finish_copy(tmp, dest_path);
}

Status snapshot_file(const std::string& src_path, const std::string& dest_path) {
    sqlite3* src = nullptr;
    // Read-write so that a write-ahead log left by a process that never
    // closed is read (and its committed frames included in the copy).
    int rc = sqlite3_open_v2(src_path.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(src);
        return io_error("cannot open the store's data at " + quoted_input(src_path));
    }
    sqlite3_busy_timeout(src, 5000);
    Status st = snapshot_to(src, dest_path);
    sqlite3_close_v2(src);
    return st;
}

// Every byte of `src` into a new file `to`, or the errno of what stopped it.
// A loop of our own rather than std::filesystem::copy_file, which on a disk
// that fills part-way through can report success for a copy cut short: the
// copies made here replace the store itself.
static int copy_bytes(const std::string& src, const std::string& to) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st{};
    const int out =
        ::fstat(in, &st) == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode) : -1;
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    // A file left at the name (by a process killed mid-copy) may be open to
    // others; emptied above, it is closed to them before a byte is written.
    (void)keep_to_owner(out);
    // Held locked while it is written, as SQLite holds the copies it writes:
    // a start that cannot see this process's id (another pid namespace)
    // still sees the lock and leaves the copy alone.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    (void)::fcntl(out, F_OFD_SETLK, &fl);
    std::vector<char> buf(1 << 20);
    off_t copied = 0;
    int err = 0;
    for (;;) {
        const ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) err = errno;
            break;
        }
        for (ssize_t put = 0; put < got && !err;) {
            const ssize_t n = ::write(out, buf.data() + put, static_cast<size_t>(got - put));
            if (n > 0) put += n;
            else if (n < 0 && errno == EINTR) continue;
            else err = n < 0 ? errno : ENOSPC;
        }
        if (err) break;
        copied += got;
    }
    // A source that ended early (or grew) is not the file that was asked for.
    if (!err && copied != st.st_size) err = EIO;
    if (::close(out) != 0 && !err) err = errno;
    ::close(in);
    return err;
}

Status copy_file_durable(const std::string& src, const std::string& dest) {
    std::string tmp = tmp_name(dest);
    if (const int err = copy_bytes(src, tmp)) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return write_failure("cannot copy " + quoted_input(src) + " to " + quoted_input(dest), err);
    }
    return finish_copy(tmp, dest);
}

// ---- copies left by killed processes ----------------------------------------------

namespace {

// The process ids a name carries after ".tmp-" or ".incoming-" (digits
// ending the name or followed by "." or "-").
std::vector<long> copy_pids(const std::string& name) {
    std::vector<long> pids;
    for (const std::string tag : {".tmp-", ".incoming-"}) {
        for (size_t at = name.find(tag); at != std::string::npos; at = name.find(tag, at + 1)) {
            size_t b = at + tag.size(), e = b;
            while (e < name.size() && name[e] >= '0' && name[e] <= '9') ++e;
            if (e == b || e - b > 9 || (e < name.size() && name[e] != '.' && name[e] != '-')) continue;
            pids.push_back(std::stol(name.substr(b, e - b)));
        }
    }
    return pids;
}

bool process_runs(long pid) {
    if (pid <= 0 || pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// When the process began, in clock ticks since boot; none where that
// cannot be read. With the process id it names one process: an id handed
// to a later process has another start.
std::optional<unsigned long long> process_start(long pid) {
    if (auto seen = process_stat(pid)) return seen->start;
    return std::nullopt;
}

// Whether any process holds a lock on the file (SQLite's connection to a
// copy being written does). This process holds none on a file of another.
bool locked_by_anyone(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// A plain file (no link) that none of the processes named in its name is
// still running to write, and that nobody holds a lock on.
bool left_by_the_dead(const fs::directory_entry& e, const std::vector<long>& pids) {
    std::error_code ec;
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) return false;
    if (std::any_of(pids.begin(), pids.end(), process_runs)) return false;
    return !locked_by_anyone(e.path().string());
}

}  // namespace

std::vector<std::string> remove_dead_copies(const std::string& store_folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    const fs::path dir = store_folder.empty() ? fs::path(".") : fs::path(store_folder);
    fs::directory_iterator it(dir, ec);
    if (ec) return removed;
    // All are chosen before any goes: a copy is known by its journal.
    std::vector<std::string> dead;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const std::vector<long> pids = copy_pids(name);
        if (pids.empty()) continue;
        if (!(name.starts_with("tamro.db.") || name.starts_with("backup-index.json."))) continue;
        if (!left_by_the_dead(*it, pids)) continue;
        dead.push_back(it->path().string());
    }
    for (const std::string& path : dead) {
        std::error_code rec;
        if (fs::remove(path, rec)) removed.push_back(path);
    }
    return removed;
}

// ---- copies written outside the store's folder -------------------------------------

namespace {

constexpr const char* kTarget = "tamro_lib::db::files";

Result<std::string> read_regular(int fd, const std::string& path, uint64_t max_bytes);

// When a file was made, as its file system keeps it.
struct Birth {
    long long sec = 0;
    unsigned nsec = 0;
    bool operator==(const Birth&) const = default;
    bool operator<=(const Birth& o) const { return sec < o.sec || (sec == o.sec && nsec <= o.nsec); }
};

// What a file is. Its device and inode number alone name it only while it
// exists: once it is removed, the number goes to the next file made on that
// disk (on ext4 often at once). With the time it was made they name one
// file; where the file system keeps no such time, `born` is none.
struct FileId {
    unsigned long long dev = 0, ino = 0;
    std::optional<Birth> born;
    bool regular = false;
    unsigned long long links = 0;
    unsigned long long size = 0;
};

// `name` in the folder open at `dir` (the file open at `dir` itself when
// `name` is empty), no link followed; none with errno set when it cannot
// be looked at.
std::optional<FileId> identity_at(int dir, const std::string& name) {
    struct statx sx{};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
    FileId id;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    id.regular = S_ISREG(sx.stx_mode);
    id.links = sx.stx_nlink;
    id.size = sx.stx_size;
    if (sx.stx_mask & STATX_BTIME) id.born = Birth{static_cast<long long>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
    return id;
}

// Whether any process holds a lock on `name` in the folder open at `dir`.
bool locked_at(int dir, const std::string& name) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// One record: {"path", "pid", "start", "dev", "ino", "born_s", "born_ns"}.
// "start" is absent where a process's start cannot be read; the file's
// identity is absent while it is being made (on a file system without
// nameless files), "born_*" where the file system keeps no birth time.
struct CopyEntry {
    std::string path;
    long pid = 0;
    std::optional<unsigned long long> start;
    std::optional<FileId> file;
};

std::string record_text(const std::string& path, const std::optional<FileId>& file) {
    Json j = Json::object();
    j["path"] = path;
    j["pid"] = static_cast<long>(::getpid());
    if (auto start = process_start(::getpid())) j["start"] = *start;
    if (file) {
        j["dev"] = file->dev;
        j["ino"] = file->ino;
        if (file->born) {
            j["born_s"] = file->born->sec;
            j["born_ns"] = file->born->nsec;
        }
    }
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<CopyEntry> parse_record(const std::string& text) {
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto path = j.find("path"), pid = j.find("pid"), start = j.find("start");
    if (path == j.end() || !path->is_string() || pid == j.end() || !pid->is_number_integer()) return std::nullopt;
    CopyEntry e{path->get<std::string>(), pid->get<long>(), std::nullopt, std::nullopt};
    if (e.path.empty() || e.path.front() != '/' || e.pid <= 0) return std::nullopt;
    if (start != j.end()) {
        if (!start->is_number_unsigned()) return std::nullopt;
        e.start = start->get<unsigned long long>();
    }
    const auto dev = j.find("dev"), ino = j.find("ino"), sec = j.find("born_s"), nsec = j.find("born_ns");
    if (dev != j.end() || ino != j.end()) {
        if (dev == j.end() || ino == j.end() || !dev->is_number_unsigned() || !ino->is_number_unsigned())
            return std::nullopt;
        FileId f;
        f.dev = dev->get<unsigned long long>();
        f.ino = ino->get<unsigned long long>();
        if (sec != j.end() || nsec != j.end()) {
            if (sec == j.end() || nsec == j.end() || !sec->is_number_integer() || !nsec->is_number_unsigned())
                return std::nullopt;
            f.born = Birth{sec->get<long long>(), nsec->get<unsigned>()};
        }
        e.file = f;
    }
    return e;
}

// Whether the process that wrote a record still runs.
bool writer_runs(const CopyEntry& e) {
    if (!process_runs(e.pid)) return false;
    if (e.pid == ::getpid()) return true;
    if (!e.start) return true;
    const auto now = process_start(e.pid);
    return !now || *now == *e.start;
}

bool all_digits(std::string_view s, size_t most) {
    return !s.empty() && s.size() <= most && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// new_id()'s form: 8-4-4-4-12 lowercase hexadecimal digits.
bool is_new_id(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    }
    return true;
}

// A record's name: "PID-ID".
bool is_record_name(std::string_view name) {
    const size_t dash = name.find('-');
    return dash != std::string_view::npos && all_digits(name.substr(0, dash), 9) && is_new_id(name.substr(dash + 1));
}

// A record's temporary file while it is written, "PID-ID.tmp-PID" (earlier
// releases added ".ID"): the process id of its writer, 0 for any other name.
long record_temp_writer(std::string_view name) {
    const size_t at = name.find(".tmp-");
    if (at == std::string_view::npos || !is_record_name(name.substr(0, at))) return 0;
    std::string_view rest = name.substr(at + 5);
    const size_t dot = rest.find('.');
    if (dot != std::string_view::npos) {
        if (!is_new_id(rest.substr(dot + 1))) return 0;
        rest = rest.substr(0, dot);
    }
    return all_digits(rest, 9) ? std::stol(std::string(rest)) : 0;
}

// The folder of copy records, opened as a folder of the data folder itself:
// a link or anything else at its name is neither followed nor used (a log
// line says so). -1 when there is none.
int open_records_folder(const std::string& data_dir, bool make) {
    const int data = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (data < 0) return -1;
    if (make) (void)::mkdirat(data, kCopyRecordsFolder, 0700);
    const int fd = ::openat(data, kCopyRecordsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(data);
    if (fd < 0 && err != ENOENT)
        log::warn(kTarget, "the copy records are not a folder of the data folder; left alone",
                  {{"path", (fs::path(data_dir) / kCopyRecordsFolder).string()}, {"e", file_reason(err)}});
    return fd;
}

// The names in the folder open at `dir`.
std::vector<std::string> names_in(int dir) {
    std::vector<std::string> names;
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) text.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return n < 0 ? errno : EIO;
    }
    return 0;
}

// Writes record `name` in the records folder open at `dir`, durably, through
// a temporary file beside it.
Status write_record(int dir, const std::string& name, const std::string& text) {
    const std::string tmp = name + ".tmp-" + std::to_string(::getpid());
    const int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return write_failure("cannot record a copy", errno);
    int err = write_all(fd, text);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) err = errno;
    if (err) {
        ::unlinkat(dir, tmp.c_str(), 0);
        return write_failure("cannot record a copy", err);
    }
    (void)::fsync(dir);
    return {};
}

// Gives the nameless file open at `fd` the name `name` in the folder open
// at `dir`: 0, or -1 with errno set.
int link_nameless(int fd, int dir, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH);
}

bool proven_copy(const FileId& now, const CopyEntry& e) {
    return now.regular && e.file && e.file->born && now.born && now.dev == e.file->dev && now.ino == e.file->ino &&
           *now.born == *e.file->born;
}

// SQLite's rollback journal of a recorded copy, at the copy's name and
// "-journal" in the folder open at `dir`: known as such when it is a plain
// file made on the copy's disk no earlier than the copy, no process holds it
// locked, and it holds nothing or starts as SQLite's journals start (their
// first 8 bytes stay zero until the journal has been synced).
bool copy_journal(int dir, const std::string& name, const CopyEntry& e) {
    const std::optional<FileId> j = identity_at(dir, name);
    if (!j || !j->regular || j->links != 1 || !e.file || !e.file->born || !j->born || j->dev != e.file->dev ||
        !(*e.file->born <= *j->born))
        return false;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool ok = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    static constexpr unsigned char kJournalHead[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    unsigned char head[8] = {};
    const ssize_t got = ok ? ::pread(fd, head, sizeof head, 0) : -1;
    static constexpr unsigned char kUnsynced[8] = {};
    ok = ok && got >= 0 &&
         (std::memcmp(head, kJournalHead, static_cast<size_t>(got)) == 0 ||
          std::memcmp(head, kUnsynced, static_cast<size_t>(got)) == 0);
    ::close(fd);
    return ok;
}

enum class Tidied { Done, Later };

// What becomes of a recorded copy whose writer is gone: removed (with its
// journal) when the file at its path is provably the one recorded, kept
// otherwise. Later while that cannot be told now (the folder cannot be
// reached, a disk taken away; the copy is locked): the record is kept.
Tidied tidy_copy(const CopyEntry& e, std::vector<std::string>& removed) {
    const fs::path path(e.path);
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Tidied::Later;
    const std::string name = path.filename().string(), journal = name + "-journal";
    Tidied out = Tidied::Done;
    const std::optional<FileId> now = identity_at(dir, name);
    if (!now && errno != ENOENT) {
        out = Tidied::Later;
    } else if (!now || proven_copy(*now, e)) {
        // Gone (renamed into place, or removed by hand), or still there.
        if (now && locked_at(dir, name)) {
            out = Tidied::Later;
        } else {
            if (copy_journal(dir, journal, e) && ::unlinkat(dir, journal.c_str(), 0) == 0)
                removed.push_back(e.path + "-journal");
            if (now) {
                if (::unlinkat(dir, name.c_str(), 0) == 0) removed.push_back(e.path);
                else out = Tidied::Later;
            }
        }
    } else if (now->regular && (!e.file || (now->dev == e.file->dev && now->ino == e.file->ino))) {
        // Perhaps the copy, perhaps a file made since at its name (and, on
        // the same disk, perhaps with its inode number): kept.
        log::warn(kTarget, "a file at the name of a copy left by a stopped process is kept: nothing shows it is that copy",
                  {{"path", e.path}});
    }
    ::close(dir);
    return out;
}

}  // namespace

RecordedCopy::~RecordedCopy() {
    if (!record_.empty()) ::unlinkat(records_, record_.c_str(), 0);
    if (records_ >= 0) ::close(records_);
}

Result<std::string> RecordedCopy::begin(const std::string& data_dir, const std::string& tmp) {
    std::error_code ec;
    const fs::path abs = fs::absolute(tmp, ec);
    if (ec) return write_failure("cannot write " + quoted_input(tmp), ec.value());
    const fs::path folder = abs.parent_path();
    const std::string base = abs.filename().string();
    const auto name_of = [&base](int n) { return n == 1 ? base : base + "-" + std::to_string(n); };
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return write_failure("cannot write " + quoted_input(tmp), errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } dir_closer{dir};
    const auto drop_record = [this] {
        if (!record_.empty()) ::unlinkat(records_, record_.c_str(), 0);
        record_.clear();
    };
    const auto free_name = [&](int n) {
        struct stat st{};
        return ::fstatat(dir, name_of(n).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    };

    if (records_ < 0 && !data_dir.empty()) records_ = open_records_folder(data_dir, true);
    if (records_ >= 0) {
        record_ = std::to_string(::getpid()) + "-" + new_id();
        // Made without a name, recorded, and only then given its name: a
        // process killed at any moment leaves no file, or one that its
        // record names and knows.
        const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
        const std::optional<FileId> made = fd >= 0 ? identity_at(fd, "") : std::nullopt;
        for (int n = 1; made && n <= 16; ++n) {
            if (!free_name(n)) continue;
            const std::string path = (folder / name_of(n)).string();
            if (Status kept = write_record(records_, record_, record_text(path, made)); !kept.ok()) {
                log::warn(kTarget, "could not record a copy before writing it",
                          {{"path", path}, {"e", kept.error().display()}});
                record_.clear();
            }
            if (link_nameless(fd, dir, name_of(n)) == 0) {
                ::close(fd);
                (void)::fsync(dir);
                return path;
            }
            if (errno != EEXIST) break;
            if (record_.empty()) record_ = std::to_string(::getpid()) + "-" + new_id();
        }
        if (fd >= 0) ::close(fd);
        drop_record();
        record_ = std::to_string(::getpid()) + "-" + new_id();
    }
    // A file system without nameless files (or without a way to name one):
    // recorded by its path, made, then recorded with what it is. A process
    // killed between the two leaves a file that nothing shows is its copy:
    // it is kept.
    for (int n = 1; n <= 16; ++n) {
        if (!free_name(n)) continue;
        const std::string path = (folder / name_of(n)).string();
        if (!record_.empty()) {
            if (Status kept = write_record(records_, record_, record_text(path, std::nullopt)); !kept.ok()) {
                log::warn(kTarget, "could not record a copy before writing it",
                          {{"path", path}, {"e", kept.error().display()}});
                record_.clear();
            }
        }
        const int fd =
            ::openat(dir, name_of(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST) continue;
            drop_record();
            return write_failure("cannot write " + quoted_input(tmp), err);
        }
        const std::optional<FileId> made = identity_at(fd, "");
        ::close(fd);
        if (!record_.empty() && made) (void)write_record(records_, record_, record_text(path, made));
        return path;
    }
    drop_record();
    return io_error("cannot write " + quoted_input(tmp) + ": no free temporary name beside it");
}

std::vector<std::string> remove_dead_recorded_copies(const std::string& data_dir) {
    std::vector<std::string> removed;
    if (data_dir.empty()) return removed;
    const int records = open_records_folder(data_dir, false);
    if (records < 0) return removed;
    for (const std::string& name : names_in(records)) {
        if (const long writer = record_temp_writer(name)) {
            // A record's own temporary file, left when its writer was killed.
            const std::optional<FileId> id = identity_at(records, name);
            if (id && id->regular && !process_runs(writer) && !locked_at(records, name))
                ::unlinkat(records, name.c_str(), 0);
            continue;
        }
        // Nothing but this program's own records is read, and nothing but
        // what a record names is removed.
        if (!is_record_name(name)) continue;
        const int fd = ::openat(records, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        Result<std::string> text = read_regular(fd, name, 64u << 10);
        const std::optional<CopyEntry> entry = text.ok() ? parse_record(*text) : std::nullopt;
        if (!entry) {
            log::warn(kTarget, "a copy record that cannot be read is left alone",
                      {{"path", (fs::path(data_dir) / kCopyRecordsFolder / name).string()}});
            continue;
        }
        if (writer_runs(*entry)) continue;
        if (tidy_copy(*entry, removed) == Tidied::Done) ::unlinkat(records, name.c_str(), 0);
    }
    ::close(records);
    return removed;
}

// ---- the store's own small files -----------------------------------------------------

namespace {

// What the file open at `fd` (opened without blocking, and closed here)
// holds, when it is a regular file of at most `max_bytes`.
Result<std::string> read_regular(int fd, const std::string& path, uint64_t max_bytes) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return validation(quoted_input(path) + " is not a regular file");
    }
    const std::string too_big = quoted_input(path) + " is larger than " + std::to_string(max_bytes >> 20) + " MiB";
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return validation(too_big);
    }
    std::string out;
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file may have grown since it was measured.
            if (out.size() > max_bytes) break;
            out.resize(std::min<uint64_t>(max_bytes + 1, out.size() + (1u << 16)));
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return io_error("cannot read " + quoted_input(path) + ": " + file_reason(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > max_bytes) return validation(too_big);
    out.resize(got);
    return out;
}

}  // namespace

Result<std::optional<std::string>> read_own_file(const std::string& path, uint64_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) return validation(quoted_input(path) + " is not a regular file");
        return io_error("cannot read " + quoted_input(path) + ": " + file_reason(errno));
    }
    TRY_ASSIGN(std::string text, read_regular(fd, path, max_bytes));
    return std::optional<std::string>(std::move(text));
}

bool is_other_than_regular(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

Result<std::optional<std::string>> move_aside_unheld(const std::string& path, const struct stat& kept) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return io_error("cannot open " + path + ": " + std::strerror(errno));
    }
    struct Closer {
        int fd;
        bool leased = false;
        ~Closer() {
            if (leased) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
        }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return io_error("cannot look at " + path + ": " + std::strerror(errno));
    if (st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) return std::optional<std::string>();
    if (!S_ISREG(st.st_mode)) return io_error(path + " is not a regular file");
    // A process that opens it while the lease is held would have this one
    // told by a signal: one that is ignored unless asked for.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return io_error(path + " may be open in another process (" + std::strerror(errno) + ")");
    closer.leased = true;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK)
        return io_error(path + " is locked by another process");
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return io_error(path + " was replaced while it was looked at");
    const std::string base = path + ".stale-" + utc_file_stamp();
    for (int n = 1; n < 100; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            return io_error("cannot move " + path + " aside: " + std::strerror(errno));
        }
        struct stat moved{};
        if (::lstat(aside.c_str(), &moved) != 0 || moved.st_dev != st.st_dev || moved.st_ino != st.st_ino) {
            // Another file took the name between the look and the move: it
            // goes back where it was, unless something is there now.
            (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
            return io_error(path + " was replaced while it was moved");
        }
        const std::string folder = fs::path(path).parent_path().string();
        (void)sync_path(folder.empty() ? "." : folder);
        return std::optional<std::string>(aside);
    }
    return io_error("no free name to move " + path + " aside");
}

namespace {
// What was last said of a file at a nameless log's name that stays where
// it is, so that each commit does not say it again.
std::mutex told_mu;
std::string& last_told_stuck() {
    static auto* t = new std::string();
    return *t;
}
}  // namespace

void set_aside_log_copy(const std::string& log_path, const struct stat& kept) {
    Result<std::optional<std::string>> moved = move_aside_unheld(log_path, kept);
    if (moved.ok()) {
        if (*moved)
            log::warn(kTarget, "a file at the name of the store's log, which is not the log this process writes, was "
                               "moved aside so that no start replays it",
                      {{"log", log_path}, {"moved_to", **moved}});
        return;
    }
    std::lock_guard<std::mutex> g(told_mu);
    if (last_told_stuck() == moved.error().detail) return;
    last_told_stuck() = moved.error().detail;
    log::warn(kTarget, "a file at the name of the store's log, which is not the log this process writes, is left "
                       "where it is for now",
              {{"log", log_path}, {"e", moved.error().detail}});
}

AppError not_a_file_tamro_made(const std::string& path, std::string_view then) {
    struct stat st{};
    const char* what = ::lstat(path.c_str(), &st) != 0                ? "not a plain file"
                       : S_ISFIFO(st.st_mode)                        ? "a pipe"
                       : S_ISDIR(st.st_mode)                         ? "a folder"
                       : S_ISLNK(st.st_mode)                         ? "a symbolic link"
                       : S_ISSOCK(st.st_mode)                        ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                     : "not a plain file";
    const fs::path p(path);
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    return io_error(p.filename().string() + " in " + quoted_input(folder.string()) + " is not a file tamro made (" +
                    what + "); move it away, then " + std::string(then));
}

Status check_store_file(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return not_a_file_tamro_made(path, "start tamro again");
}

Status check_store_files(const std::string& db_path) {
    for (const std::string& path : {db_path, db_path + "-journal", wal_path(db_path), shm_path(db_path),
                                    store_lock_path(db_path)})
        TRY(check_store_file(path));
    return {};
}

Status write_own_file(const std::string& path, std::string_view text) {
    if (is_other_than_regular(path)) return validation(quoted_input(path) + " is not a regular file");
    // One name per writer, also for two threads of one process.
    const std::string tmp = tmp_name(path) + "." + new_id();
    const int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return write_failure("cannot write " + quoted_input(path), errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return validation(quoted_input(tmp) + " is not a regular file");
    }
    int err = 0;
    for (std::string_view left = text; !left.empty() && !err;) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n > 0) left.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else err = n < 0 ? errno : EIO;
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return write_failure("cannot write " + quoted_input(path), err);
    }
    const fs::path dir = fs::path(path).parent_path();
    (void)sync_path(dir.empty() ? "." : dir.string());
    return {};
}

// ---- files the user names --------------------------------------------------------

namespace {

struct Target {
    fs::path path;  // resolved: absolute, no symbolic links
    bool exists = false;
    struct stat st {};
};

bool stat_of(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_place(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return stat_of(a, sa) && stat_of(b, sb) && same_inode(sa, sb);
}

// The folder resolved as far as it exists, then the last name; a last name
// that is a symbolic link is followed, even when it points nowhere yet.
Result<Target> resolve_target(const std::string& target) {
    std::error_code ec;
    fs::path p = fs::absolute(target, ec);
    if (ec) return write_failure("cannot resolve " + quoted_input(target), ec.value());
    for (int hops = 0;; ++hops) {
        if (hops == 40) return validation(quoted_input(target) + " is not a regular file");
        const fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..")
            return validation(quoted_input(target) + " is not a regular file");
        fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) return write_failure("cannot resolve " + quoted_input(target), ec.value());
        p = dir / name;
        struct stat lst {};
        if (::lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) return write_failure("cannot resolve " + quoted_input(target), ec.value());
        p = link.is_absolute() ? link : dir / link;
    }
    Target t;
    t.path = p;
    t.exists = stat_of(p, t.st);
    return t;
}

// The backup files the index in the data folder lists (manual backups may
// be kept anywhere); none when there is no readable index. The index is
// {"entries": [{"path": ..., "created_at": ...}, ...]}; older indexes keep
// [path, created_at] pairs or wrap the list in a one-element array.
std::vector<std::string> indexed_backups(const std::string& data_dir) {
    std::vector<std::string> out;
    Result<std::optional<std::string>> text = read_own_file((fs::path(data_dir) / "backup-index.json").string());
    if (!text.ok() || !*text) return out;
    Json j = Json::parse(**text, nullptr, false);
    const Json* entries = nullptr;
    if (j.is_object() && j.contains("entries")) entries = &j["entries"];
    else if (j.is_array() && j.size() == 1) entries = &j[0];
    if (!entries || !entries->is_array()) return out;
    for (const Json& e : *entries) {
        if (e.is_object() && e.contains("path") && e["path"].is_string()) out.push_back(e["path"].get<std::string>());
        else if (e.is_array() && !e.empty() && e[0].is_string()) out.push_back(e[0].get<std::string>());
    }
    return out;
}

// Whether `t` is one of the store's own files.
bool belongs_to_store(const Target& t, const std::string& data_dir, const std::string& db_path) {
    const fs::path dir = t.path.parent_path();
    const std::string name = t.path.filename().string();
    if (!db_path.empty()) {
        auto db = resolve_target(db_path);
        const fs::path db_file = db.ok() ? db->path : fs::path(db_path);
        const std::string db_name = db_file.filename().string();
        if (t.exists && db.ok() && db->exists && same_inode(t.st, db->st)) return true;
        // The database, its -wal/-shm/-journal, and the copies and staged
        // restore named after it (tamro.db.bak-..., tamro.db.restore-pending).
        if (same_place(dir, db_file.parent_path()) &&
            (name == db_name || name.starts_with(db_name + "-") || name.starts_with(db_name + ".")))
            return true;
    }
    if (!data_dir.empty()) {
        if (same_place(dir, data_dir) && name.starts_with("backup-index.json")) return true;
        // Every backup the index lists that is still there, wherever it is
        // kept, and the companions SQLite may leave beside it. A listed
        // backup that is gone leaves nothing to protect.
        for (const std::string& b : indexed_backups(data_dir)) {
            auto r = resolve_target(b);
            if (!r.ok() || !r->exists) continue;
            if (t.exists && same_inode(t.st, r->st)) return true;
            const std::string bname = r->path.filename().string();
            if (same_place(dir, r->path.parent_path()) &&
                (name == bname || name == bname + "-wal" || name == bname + "-shm" || name == bname + "-journal"))
                return true;
        }
        const fs::path logs = fs::path(data_dir) / "logs";
        for (fs::path a = dir; !a.empty(); a = a.parent_path()) {
            if (same_place(a, logs)) return true;
            if (a == a.root_path()) break;
        }
    }
    return false;
}

// `path` resolved, refused when it is one of the store's own files.
Result<Target> outside_store(const std::string& data_dir, const std::string& db_path, const std::string& path) {
    TRY_ASSIGN(Target t, resolve_target(path));
    if (belongs_to_store(t, data_dir, db_path))
        return validation("Choose another file: " + quoted_input(path) + " belongs to the store's own data");
    return t;
}

Result<Target> checked_target(const std::string& data_dir, const std::string& db_path, const std::string& target) {
    // A name of blanks would be a file of that name in the working folder.
    if (is_blank(target)) return validation("Choose a file to write");
    TRY_ASSIGN(Target t, outside_store(data_dir, db_path, target));
    if (t.exists && !S_ISREG(t.st.st_mode)) return validation(quoted_input(target) + " is not a regular file");
    return t;
}


}  // namespace

Status check_user_target(const std::string& data_dir, const std::string& db_path, const std::string& target) {
    TRY(checked_target(data_dir, db_path, target));
    return {};
}

Status write_user_file(const std::string& data_dir, const std::string& db_path, const std::string& target,
                       std::string_view bytes) {
    UserFileWriter w;
    TRY(w.open(data_dir, db_path, target));
    TRY(w.write(bytes));
    return w.commit();
}

Result<std::string> read_user_file(const std::string& data_dir, const std::string& db_path, const std::string& path,
                                   uint64_t max_bytes, const std::string& cannot_open) {
    TRY(outside_store(data_dir, db_path, path));
    // Without blocking, so that a FIFO with no writer is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return validation(cannot_open + file_reason(errno));
    return read_regular(fd, path, max_bytes);
}

UserFileWriter::~UserFileWriter() { discard(); }

void UserFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

Status UserFileWriter::open(const std::string& data_dir, const std::string& db_path, const std::string& target) {
    discard();
    TRY_ASSIGN(Target t, checked_target(data_dir, db_path, target));
    target_ = target;
    dest_ = t.path.string();
    const fs::path dir = t.path.parent_path();
    // A folder that is not there is the user's choice to make again, not a
    // fault to try again: said once, in the folder's own name as typed.
    if (std::error_code ec; !t.exists && !dir.empty() && !fs::exists(dir, ec) && !ec) {
        fs::path typed = fs::path(target).parent_path();
        return validation("The folder " + quoted_input((typed.empty() ? dir : typed).string()) +
                          " does not exist: choose another");
    }
    // A hidden name beside the target, created exclusively; the mode is the
    // usual one for a new file (umask applies) or the replaced file's own.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t r = 0;
        if (::getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<uint64_t>(::getpid()) * 1000003u + attempt;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(r & 0xffffffffffffull));
        std::string tmp = (dir / ("." + t.path.filename().string() + ".tmp-" + suffix)).string();
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tmp_ = std::move(tmp);
            if (t.exists) (void)::fchmod(fd_, t.st.st_mode & 07777);
            return {};
        }
        if (errno != EEXIST) return write_failure("cannot write " + quoted_input(target), errno);
    }
    return io_error("cannot write " + quoted_input(target) + ": no free temporary name");
}

Status UserFileWriter::write(std::string_view chunk) {
    if (fd_ < 0) return internal("write to a file that is not open");
    while (!chunk.empty()) {
        ssize_t n = ::write(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            discard();
            return write_failure("cannot write " + quoted_input(target_), e);
        }
        chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status UserFileWriter::commit() {
    if (fd_ < 0) return internal("commit of a file that is not open");
    int rc = ::fsync(fd_);
    int e = errno;
    if (::close(fd_) != 0 && rc == 0) {
        rc = -1;
        e = errno;
    }
    fd_ = -1;
    if (rc != 0) {
        discard();
        return write_failure("cannot write " + quoted_input(target_), e);
    }
    if (::rename(tmp_.c_str(), dest_.c_str()) != 0) {
        const int e = errno;
        discard();
        return write_failure("cannot write " + quoted_input(target_), e);
    }
    tmp_.clear();
    fs::path dir = fs::path(dest_).parent_path();
    (void)sync_path(dir.empty() ? "." : dir.string());  // best effort, as for the copies
    return {};
}

Result<std::string> default_export_folder(const std::string& data_dir, bool make) {
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home && *home) {
        for (const char* name : {"Documents", "Downloads"}) {
            const fs::path folder = fs::path(home) / name;
            if (fs::is_directory(folder, ec)) return folder.string();
        }
    }
    if (data_dir.empty()) return internal("no data folder to save into");
    const fs::path exports = fs::path(data_dir) / "exports";
    if (!make) return exports.string();
    fs::create_directories(exports, ec);
    if (ec) return internal("cannot make the folder " + exports.string() + ": " + ec.message());
    return exports.string();
}

}  // namespace tamro::db
