#include "db/sqlite.h"

#include <map>
#include <mutex>

#include "db/checkpointer.h"
#include "db/read_only_store.h"
#include "util/user_words.h"

namespace tamro::db {

namespace {

// The store's file behind a connection, empty for one in memory.
std::string file_of(sqlite3* db) {
    const char* f = db ? sqlite3_db_filename(db, "main") : nullptr;
    return f ? f : "";
}

}  // namespace

AppError sqlite_error(sqlite3* db, int rc) {
    if (sqlite_is_disk_full(rc)) return io_error(kDiskFullMessage);
    if (sqlite_is_read_only(rc)) return io_error(read_only_store_message(file_of(db)));
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    if (!db || !msg || (sqlite3_errcode(db) != rc && sqlite3_extended_errcode(db) != rc)) {
        msg = sqlite3_errstr(rc);
    }
    return db_error(msg ? msg : "unknown database error");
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

Result<Conn> open(const std::string& path) {
    // Nothing reads SQLite's memory statistics, and keeping them takes a
    // process-wide mutex on every allocation (thousands while the schema is
    // read at start-up). Settable only before SQLite's first use; later
    // calls change nothing.
    static const bool no_memory_statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)no_memory_statistics;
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
        if (sqlite_is_disk_full(rc)) return io_error(kDiskFullMessage);
        if (sqlite_is_read_only(rc)) return io_error(read_only_store_message(file_of(db)));
        return db_error(text);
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
