/*
 * Builds the period filter and binds it: period_sql adds only the given bounds as ?2/?3,
 * query_period or its cached twin prepares the SQL and binds them through bind_period, and
 * stored_int reads an integer column strictly.
 */
#include "domain/reports/period.h"

namespace tamro {

std::string period_sql(const DateBounds& bounds, std::string_view column) {
    std::string out;
    if (bounds.from) out.append(" AND ").append(column).append(" >= ?2");
    if (bounds.to) out.append(" AND ").append(column).append(" <= ?3");
    return out;
}

// Takes the prepare result, so a failed prepare comes back unchanged. With only `to` given, the
// SQL holds ?3 alone and only 3 is bound.
static Result<db::Stmt> bind_period(Result<db::Stmt> prepared, const std::string& branch, const DateBounds& bounds) {
    TRY_ASSIGN(db::Stmt s, std::move(prepared));
    TRY(s.bind(1, branch));
    if (bounds.from) TRY(s.bind(2, *bounds.from));
    if (bounds.to) TRY(s.bind(3, *bounds.to));
    return s;
}

Result<db::Stmt> query_period(sqlite3* conn, std::string_view sql, const std::string& branch,
                              const DateBounds& bounds) {
    return bind_period(db::prepare(conn, sql), branch, bounds);
}

Result<db::Stmt> query_period_cached(sqlite3* conn, std::string_view sql, const std::string& branch,
                                     const DateBounds& bounds) {
    return bind_period(db::prepare_cached(conn, sql), branch, bounds);
}

Result<int64_t> stored_int(const db::Stmt& s, int col, std::string_view name) {
    // The storage type is checked before reading, so NULL or text fails rather than reading as 0.
    if (sqlite3_column_type(s.get(), col) != SQLITE_INTEGER)
        return db_error(std::string(name) + " is not an integer");
    return s.i64(col);
}

}  // namespace tamro
