#include "db/sqlite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "db/checkpointer.h"
#include "db/conn_state.h"
#include "db/files.h"
#include "db/read_only_store.h"
#include "db/store_lock.h"
#include "util/log.h"
#include "util/user_words.h"

namespace tamro::db {

// ---- the log under its name ---------------------------------------------------

namespace {

constexpr const char* kTarget = "tamro_lib::db";

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

// The logs this process's watched connections hold, by the database file
// they belong to: the log's path and the file it was when opened.
struct HeldLog {
    std::string path;
    struct stat file{};
    bool same(const HeldLog& o) const {
        return path == o.path && file.st_dev == o.file.st_dev && file.st_ino == o.file.st_ino;
    }
};
std::mutex held_mu;
std::multimap<FileId, HeldLog>& held_logs() {
    static auto* h = new std::multimap<FileId, HeldLog>();
    return *h;
}

bool named_now(const HeldLog& log) { return still_named(log.file, log.path); }

struct LogWatch {
    FileId db;
    HeldLog log;
    bool known = false;
    int busy_timeout_ms = 0;
    bool told = false;  // that the log has lost its name, in the log file
    bool lost = false;  // the last commit could not be copied into the database file
    ~LogWatch() {
        if (!known) return;
        std::lock_guard<std::mutex> g(held_mu);
        auto range = held_logs().equal_range(db);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.same(log)) {
                held_logs().erase(it);
                break;
            }
    }
};

int after_commit(void*, sqlite3* conn, const char* db_name, int pages) {
    const int rc = keep_log_named(conn);
    if (rc != SQLITE_OK) return rc;
    // What SQLite's own automatic checkpoint does, which this hook replaces.
    if (pages >= 1000) sqlite3_wal_checkpoint_v2(conn, db_name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

bool log_lost(sqlite3* db) {
    const LogWatch* w = db ? find_connection_state<LogWatch>(db) : nullptr;
    return w && w->lost;
}

// The store's file behind a connection, empty for one in memory.
std::string file_of(sqlite3* db) {
    const char* f = db ? sqlite3_db_filename(db, "main") : nullptr;
    return f ? f : "";
}

// A damaged file in words (util/user_words.h). The library's own text is
// kept in the log file, once per file and process: each command that meets
// the damage meets it again.
AppError damaged(sqlite3* db, int rc, const char* text) {
    static std::mutex told_mu;
    static auto* told = new std::set<std::string>();
    const std::string file = file_of(db);
    bool first = false;
    {
        std::lock_guard<std::mutex> g(told_mu);
        first = told->insert(file).second;
    }
    if (first)
        log::error(kTarget, "a database file is damaged and cannot be read",
                   {{"file", file}, {"rc", std::to_string(rc)}, log::file_only("e", text ? text : sqlite3_errstr(rc))});
    return store_damaged(file);
}

// A failure of SQLite's in the user's words where there are any; `text` is
// the library's own otherwise.
AppError failure(sqlite3* db, int rc, const char* text) {
    if (sqlite_is_damaged(rc)) return damaged(db, rc, text);
    if (sqlite_is_disk_full(rc)) return io_error(kDiskFullMessage);
    if (sqlite_is_read_only(rc)) return io_error(read_only_store_message(file_of(db)));
    if ((rc & 0xff) == SQLITE_IOERR && log_lost(db)) return io_error(kLogLostMessage);
    if ((rc & 0xff) == SQLITE_BUSY) return busy_error(file_of(db));
    return db_error(text ? text : "unknown database error");
}

}  // namespace

void watch_log(sqlite3* conn) {
    const char* db = sqlite3_db_filename(conn, "main");
    const char* wal = db && *db ? sqlite3_filename_wal(db) : nullptr;
    struct stat db_st{}, wal_st{};
    if (!wal || ::stat(db, &db_st) != 0) return;
    // A store just switched to WAL opens its log at its first read.
    if (::stat(wal, &wal_st) != 0) {
        (void)sqlite3_exec(conn, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
        if (::stat(wal, &wal_st) != 0) return;
    }
    LogWatch* w = connection_state<LogWatch>(conn, "tamro_log_watch");
    if (!w || w->known) return;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(conn, "PRAGMA busy_timeout", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        w->busy_timeout_ms = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    w->db = {db_st.st_dev, db_st.st_ino};
    w->log = {wal, wal_st};
    w->known = true;
    {
        std::lock_guard<std::mutex> g(held_mu);
        held_logs().emplace(w->db, w->log);
    }
    sqlite3_wal_hook(conn, after_commit, nullptr);
}

namespace {

// The watch of `conn` when its log has lost its name (said once in the log
// file); null while it has it, or when it is not watched.
LogWatch* nameless_log(sqlite3* conn) {
    LogWatch* w = find_connection_state<LogWatch>(conn);
    if (!w || !w->known || named_now(w->log)) return nullptr;
    if (!w->told) {
        w->told = true;
        log::warn(kTarget, "the store's log was removed or replaced under this process; every save is now copied into "
                           "the database file before it is acknowledged",
                  {{"log", w->log.path}});
    }
    return w;
}

// A busy handler that waits, a millisecond at a time, until its deadline.
int wait_until(void* deadline, int) {
    if (std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

}  // namespace

int keep_log_named(sqlite3* conn) {
    LogWatch* w = nameless_log(conn);
    if (!w) return SQLITE_OK;
    // The log this connection writes has no name: what it holds is copied
    // into the database file, which has one, before the commit counts as
    // done. Readers that still need an older state of the file, and a
    // writer, are waited for through the busy handler; another connection's
    // checkpoint (this process's checkpointer, another process's) makes
    // SQLite answer busy at once, without it, so that is waited for here,
    // all within the one patience.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogLostPatienceMs);
    auto until = deadline;
    sqlite3_busy_handler(conn, wait_until, &until);
    int rc = SQLITE_BUSY, log = -1, copied = -1;
    for (;;) {
        log = copied = -1;
        rc = sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_FULL, &log, &copied);
        if (rc == SQLITE_OK && copied >= log) break;
        if ((rc & 0xff) != SQLITE_BUSY && rc != SQLITE_OK) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sqlite3_busy_timeout(conn, w->busy_timeout_ms);
    w->lost = rc != SQLITE_OK || copied < log;
    // Before the commit counts as done: a crash now must find nothing at
    // the log's name that it would replay over it.
    set_aside_log_copy(w->log.path, w->log.file);
    if (!w->lost) return SQLITE_OK;
    log::error(kTarget, "a save could not be copied from a log without a name into the database file",
               {{"rc", std::to_string(rc)}, {"log_frames", std::to_string(log)}, {"copied", std::to_string(copied)}});
    return SQLITE_IOERR;
}

bool held_log_lost_name(const std::string& db_path) {
    struct stat st{};
    if (::stat(db_path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> g(held_mu);
    auto range = held_logs().equal_range(FileId{st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it)
        if (!named_now(it->second)) return true;
    return false;
}

// ---- errors ----------------------------------------------------------------------

AppError busy_error(const std::string& db_path) {
    // Only a write lock another program holds now is proof that it is the
    // one keeping the store busy; anything else is told as tamro's own. A
    // tamro runs under that name, or under this process's own (a build
    // started under another file name).
    if (!db_path.empty()) {
        const long self = ::getpid();
        const std::string own_name = process_name(self);
        for (long pid : store_writers(db_path)) {
            if (pid == self) continue;
            const std::string name = process_name(pid);
            if (!name.empty() && name != "tamro" && name != own_name) return db_error(kStoreBusyElsewhereMessage);
        }
    }
    return db_error(kStoreBusyMessage);
}

bool is_busy_error(const AppError& e) { return e.detail == kStoreBusyMessage || e.detail == kStoreBusyElsewhereMessage; }

AppError sqlite_error(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    if (!db || !msg || (sqlite3_errcode(db) != rc && sqlite3_extended_errcode(db) != rc)) {
        msg = sqlite3_errstr(rc);
    }
    return failure(db, rc, msg);
}

namespace {
std::mutex cache_mu;
// Never destroyed: a connection held by a static object may be closed
// after the statics of this file have gone at exit.
std::map<std::pair<sqlite3*, std::string>, sqlite3_stmt*, std::less<>>& cache() {
    static auto* c = new std::map<std::pair<sqlite3*, std::string>, sqlite3_stmt*, std::less<>>();
    return *c;
}
}  // namespace

Result<Stmt> prepare_cached(sqlite3* db, std::string_view sql) {
    std::lock_guard<std::mutex> g(cache_mu);
    auto& c = cache();
    auto key = std::make_pair(db, std::string(sql));
    auto it = c.find(key);
    if (it != c.end()) return Stmt(db, it->second, false);
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    c.emplace(std::move(key), s);
    return Stmt(db, s, false);
}

Result<int64_t> data_version(sqlite3* db) {
    TRY_ASSIGN(Stmt s, prepare_cached(db, "PRAGMA data_version"));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(kNoRows);
    return s.i64(0);
}

void clear_statement_cache(sqlite3* db) {
    std::lock_guard<std::mutex> g(cache_mu);
    auto& c = cache();
    for (auto it = c.begin(); it != c.end();) {
        if (it->first.first == db) {
            sqlite3_finalize(it->second);
            it = c.erase(it);
        } else {
            ++it;
        }
    }
}

void Conn::close() {
    if (h_) {
        clear_statement_cache(h_);
        sqlite3_close_v2(h_);
        h_ = nullptr;
    }
}

namespace {

// Every file this process opens through SQLite goes through here: a log
// opened for a store whose log, held by a connection of this process, has
// lost its name would be another file (made anew under the name, or the
// copy put back there) beside the one the others write through the same
// shared-memory index, which destroys the store. Such an open fails
// instead, whichever part of the process asks (a background reader, a
// cache's watch, a report's connection of its own).
sqlite3_vfs* g_base_vfs = nullptr;
sqlite3_vfs g_guarded_vfs;

int guarded_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if ((flags & SQLITE_OPEN_WAL) && name) {
        const char* db = sqlite3_filename_database(name);
        if (db && *db && held_log_lost_name(db)) {
            file->pMethods = nullptr;
            log::warn(kTarget, "a connection's log was not opened: the store's log has lost its name under this process",
                      {{"db", db}});
            return SQLITE_CANTOPEN;
        }
    }
    return g_base_vfs->xOpen(g_base_vfs, name, file, flags, out_flags);
}

// Made the default before this process's first connection.
bool guard_logs() {
    g_base_vfs = sqlite3_vfs_find(nullptr);
    if (!g_base_vfs) return false;
    g_guarded_vfs = *g_base_vfs;
    g_guarded_vfs.zName = "tamro-guarded";
    g_guarded_vfs.pNext = nullptr;
    g_guarded_vfs.xOpen = guarded_open;
    return sqlite3_vfs_register(&g_guarded_vfs, 1) == SQLITE_OK;
}

}  // namespace

Result<Conn> open(const std::string& path) {
    // Nothing reads SQLite's memory statistics, and keeping them takes a
    // process-wide mutex on every allocation (thousands while the schema is
    // read at start-up). Settable only before SQLite's first use; later
    // calls change nothing.
    static const bool no_memory_statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)no_memory_statistics;
    static const bool logs_guarded = guard_logs();
    (void)logs_guarded;
    sqlite3* h = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        AppError e = db_error(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close_v2(h);
        return e;
    }
    sqlite3_extended_result_codes(h, 1);
    // The log's size limit (db/checkpointer.h): takes no lock, reads
    // nothing and cannot fail.
    sqlite3_exec(h, ("PRAGMA journal_size_limit = " + std::to_string(kWalKeep)).c_str(), nullptr, nullptr, nullptr);
    return Conn(h);
}

Status exec(sqlite3* db, std::string_view sql) {
    std::string s(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string text = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return failure(db, rc, text.c_str());
    }
    return {};
}

Result<Stmt> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    return Stmt(db, s);
}

void Stmt::finalize() {
    if (s_ && !owned_) {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        s_ = nullptr;
    } else if (s_) {
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
}

static Status bind_rc(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    return {};
}

Status Stmt::bind(int i, std::nullptr_t) { return bind_rc(db_, sqlite3_bind_null(s_, i)); }
Status Stmt::bind(int i, int64_t v) { return bind_rc(db_, sqlite3_bind_int64(s_, i, v)); }
Status Stmt::bind(int i, double v) { return bind_rc(db_, sqlite3_bind_double(s_, i, v)); }
Status Stmt::bind(int i, std::string_view v) {
    return bind_rc(db_, sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Stmt::step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return sqlite_error(db_, rc);
}

Status Stmt::run() {
    for (;;) {
        TRY_ASSIGN(bool row, step());
        if (!row) return {};
    }
}

Status Stmt::reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    return {};
}

std::string Stmt::text(int col) const {
    const unsigned char* t = sqlite3_column_text(s_, col);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

std::optional<int64_t> Stmt::opt_i64(int col) const {
    if (is_null(col)) return std::nullopt;
    return i64(col);
}

Result<Tx> begin(sqlite3* db) {
    TRY(exec(db, "BEGIN IMMEDIATE"));
    return Tx(db);
}

Tx::~Tx() { rollback(); }

Status Tx::commit() {
    if (!db_) return internal("transaction already finished");
    Status st = exec(db_, "COMMIT");
    if (!st.ok()) {
        rollback();
        return st;
    }
    db_ = nullptr;
    return {};
}

void Tx::rollback() {
    if (db_) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        db_ = nullptr;
    }
}

}  // namespace tamro::db
