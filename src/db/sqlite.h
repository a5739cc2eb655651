// Thin RAII layer over the SQLite C API: a connection, prepared statements
// with typed binding, and a transaction guard. Errors come back as AppError
// values of kind Db carrying SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace tamro::db {

// The text of the "no rows" result of a single-row query.
inline constexpr const char* kNoRows = "Query returned no rows";

AppError sqlite_error(sqlite3* db, int rc);

// A statement that waited for the store's lock longer than the connection's
// patience (SQLITE_BUSY), told in words: as another program's doing only
// when a process that is not a tamro holds the store's write lock now
// (kStoreBusyElsewhereMessage), otherwise as tamro's own
// (kStoreBusyMessage).
inline constexpr const char* kStoreBusyMessage = "the store is busy with other tamro processes; try again";
inline constexpr const char* kStoreBusyElsewhereMessage =
    "another program is writing to the store: close it and try again";
AppError busy_error(const std::string& db_path);
// Whether `e` is one of the two above.
bool is_busy_error(const AppError& e);

// ---- the log under its name ---------------------------------------------------
//
// A connection in WAL mode writes its commits to the log file it opened,
// "<db>-wal". Removed or replaced under a running process, that file has
// no name any more, yet the connection goes on committing into it, and a
// process that then stops uncleanly (killed, a power cut) takes those
// commits with it. So a connection that writes knows which file its log
// is (watch_log, once it has opened it) and, after each commit, asks the
// path whether it still leads there (one stat). Once it does not, each
// commit is copied into the database file itself before it counts as
// done (a full checkpoint, waiting up to kLogLostPatience for the reads
// that hold it back); failing that, the statement fails with
// kLogLostMessage.
inline constexpr const char* kLogLostMessage =
    "tamro.db-wal was removed while tamro had the store open, and what was just saved could not yet be copied into "
    "tamro.db: close every tamro window and `serve` normally (do not switch the computer off) so that it is kept, "
    "then start tamro again";
inline constexpr int kLogLostPatienceMs = 30'000;

// Notes the log file `conn` has open now (call once its journal mode is
// WAL) and checks it after each commit through the connection's WAL hook,
// which also checkpoints as SQLite's own automatic checkpoint does. Nothing
// for a connection without a log file.
void watch_log(sqlite3* conn);

// The check run after each commit (a WAL hook that replaces watch_log's
// calls it): SQLITE_OK when the commit is in a file that has a name.
int keep_log_named(sqlite3* conn);

// Whether this process has a connection to the store at `db_path` whose
// log has lost its name: a connection opened beside it would start
// another log under the name and read what the others commit from the
// wrong file.
bool held_log_lost_name(const std::string& db_path);

class Conn {
public:
    Conn() = default;
    explicit Conn(sqlite3* h) : h_(h) {}
    Conn(Conn&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Conn& operator=(Conn&& o) noexcept {
        if (this != &o) { close(); h_ = std::exchange(o.h_, nullptr); }
        return *this;
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { close(); }
    sqlite3* get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void close();

private:
    sqlite3* h_ = nullptr;
};

// Opens with READWRITE|CREATE|URI|NOMUTEX; serialisation is the caller's.
Result<Conn> open(const std::string& path);

// Runs one or more statements with no parameters; rows are discarded.
Status exec(sqlite3* db, std::string_view sql);

// A value's text without a copy; NULL reads as "".
inline std::string_view value_view(sqlite3_value* v) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// A column's text without a copy; valid until the statement steps or
// resets. NULL reads as "". The column is fetched once, its text and length
// then read from the value: half the calls into SQLite of asking the
// statement for each, which counts on reports reading millions of columns.
// (The value is one the statement owns, read here while the caller holds
// the connection, as every read does.)
inline std::string_view column_view(sqlite3_stmt* s, int col) { return value_view(sqlite3_column_value(s, col)); }

class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, sqlite3_stmt* s, bool owned = true) : db_(db), s_(s), owned_(owned) {}
    Stmt(Stmt&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)), owned_(o.owned_) {}
    Stmt& operator=(Stmt&& o) noexcept {
        if (this != &o) { finalize(); db_ = o.db_; s_ = std::exchange(o.s_, nullptr); owned_ = o.owned_; }
        return *this;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { finalize(); }

    // Binding: 1-based index. std::nullopt / nullptr bind NULL.
    Status bind(int i, std::nullptr_t);
    Status bind(int i, std::nullopt_t) { return bind(i, nullptr); }
    Status bind(int i, int64_t v);
    Status bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Status bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
    Status bind(int i, double v);
    Status bind(int i, std::string_view v);
    Status bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Status bind(int i, const char* v) { return v ? bind(i, std::string_view(v)) : bind(i, nullptr); }
    template <class T>
    Status bind(int i, const std::optional<T>& v) {
        if (!v) return bind(i, nullptr);
        return bind(i, *v);
    }
    template <class... A>
    Status bind_all(const A&... a) {
        int i = 0;
        Status st;
        ((st.ok() ? (st = bind(++i, a), 0) : 0), ...);
        return st;
    }

    // Advances: true when a row is ready, false when done.
    Result<bool> step();
    // Steps to completion, discarding rows.
    Status run();
    Status reset();

    bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
    double f64(int col) const { return sqlite3_column_double(s_, col); }
    std::string text(int col) const;  // NULL reads as ""
    // The column's text without a copy; valid until the statement steps or
    // resets. NULL reads as "".
    std::string_view view(int col) const { return column_view(s_, col); }
    std::optional<std::string> opt_text(int col) const;
    std::optional<int64_t> opt_i64(int col) const;
    int columns() const { return sqlite3_column_count(s_); }
    const char* column_name(int col) const { return sqlite3_column_name(s_, col); }
    sqlite3_stmt* get() const { return s_; }
    sqlite3* db() const { return db_; }

private:
    void finalize();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* s_ = nullptr;
    bool owned_ = true;  // false: borrowed from the statement cache, reset on release
};

Result<Stmt> prepare(sqlite3* db, std::string_view sql);

// A statement from the connection's cache of prepared statements, for the
// hot statements run by nearly every command. The returned Stmt is reset
// and its bindings cleared when it goes out of scope. Only one user of the
// same SQL text at a time (true under the connection lock, as long as the
// caller does not nest the same statement).
Result<Stmt> prepare_cached(sqlite3* db, std::string_view sql);

// The connection's PRAGMA data_version, through the statement cache: it
// moves when another connection commits to the file.
Result<int64_t> data_version(sqlite3* db);

// Drops the cached statements of a connection (done by Conn::close).
void clear_statement_cache(sqlite3* db);

template <class... A>
Result<Stmt> query_cached(sqlite3* db, std::string_view sql, const A&... args) {
    TRY_ASSIGN(Stmt s, prepare_cached(db, sql));
    TRY(s.bind_all(args...));
    return s;
}

// prepare + bind in one go.
template <class... A>
Result<Stmt> query(sqlite3* db, std::string_view sql, const A&... args) {
    TRY_ASSIGN(Stmt s, prepare(db, sql));
    TRY(s.bind_all(args...));
    return s;
}

// Runs a statement with parameters; returns the number of rows changed.
template <class... A>
Result<int64_t> execute(sqlite3* db, std::string_view sql, const A&... args) {
    TRY_ASSIGN(Stmt s, query(db, sql, args...));
    TRY(s.run());
    return static_cast<int64_t>(sqlite3_changes(db));
}

// First column of the first row; Db "no rows" error when there is none.
template <class... A>
Result<int64_t> query_i64(sqlite3* db, std::string_view sql, const A&... args) {
    TRY_ASSIGN(Stmt s, query(db, sql, args...));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(kNoRows);
    return s.i64(0);
}
template <class... A>
Result<std::optional<std::string>> query_opt_text(sqlite3* db, std::string_view sql, const A&... args) {
    TRY_ASSIGN(Stmt s, query(db, sql, args...));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<std::string>{};
    return s.opt_text(0);
}

// BEGIN IMMEDIATE on construction; rolls back in the destructor unless
// commit() succeeded. Use begin() to get one.
class Tx {
public:
    Tx() = default;
    Tx(Tx&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Tx& operator=(Tx&&) = delete;
    Tx(const Tx&) = delete;
    ~Tx();
    Status commit();
    void rollback();

private:
    friend Result<Tx> begin(sqlite3* db);
    explicit Tx(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

Result<Tx> begin(sqlite3* db);

}  // namespace tamro::db
