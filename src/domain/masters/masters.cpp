/*
 * Implements the helpers the master records share: list-query normalization, retiring a row by
 * time stamp, the NotFound message, recognizing unique-index failures, and checking that a
 * referenced row exists. Only retire_row and check_reference touch the database, each with a
 * single statement.
 */
#include "domain/masters/masters.h"

#include <algorithm>
#include "util/input_limits.h"

namespace tamro {

std::optional<std::string> like_pattern(const std::optional<std::string>& q) {
    auto t = non_empty_trimmed(q);
    if (!t) return std::nullopt;
    return "%" + *t + "%";
}

ListPage normalize_list_query(const std::optional<ListQuery>& q) {
    ListPage p;
    if (!q) return p;
    p.pattern = like_pattern(q->q);
    if (q->limit) p.limit = std::clamp<int64_t>(*q->limit, 1, kListMaxLimit);
    if (q->offset) p.offset = std::max<int64_t>(*q->offset, 0);
    return p;
}

// Builds the statement from the table name and the Versioned choice, and binds the time stamp, id
// and branch. The result is true when at least one row changed.
Result<bool> retire_row(sqlite3* conn, std::string_view table, const std::string& id, const std::string& branch_id,
                        const std::string& timestamp, Versioned versioned) {
    std::string sql = "UPDATE ";
    sql += table;
    sql += versioned == Versioned::Yes
               ? " SET deleted_at = ?1, updated_at = ?1, version = version + 1, dirty = 1"
               : " SET deleted_at = ?1, updated_at = ?1, dirty = 1";
    sql += " WHERE id = ?2 AND branch_id = ?3 AND deleted_at IS NULL";
    TRY_ASSIGN(int64_t changed, db::execute(conn, sql, timestamp, id, branch_id));
    return changed > 0;
}

// The id goes through quoted_input, so what the user typed appears quoted in the message.
AppError record_not_found(std::string_view label, std::string_view id) {
    std::string m(label);
    m += ' ';
    m += quoted_input(id);
    m += " not found";
    return not_found(std::move(m));
}

// Any error that is not a Db error gives false; otherwise a detail naming the index or containing
// UNIQUE gives true.
bool is_unique_violation(const AppError& e, std::string_view index_name) {
    if (e.kind != ErrorKind::Db) return false;
    return e.detail.find(index_name) != std::string::npos || e.detail.find("UNIQUE") != std::string::npos;
}

// The table name is spliced into the SQL, while the id is bound. There is no branch or deleted_at
// condition, so a retired row or another branch's row counts as found. A missing row gives a Db
// error, not NotFound.
Status check_reference(sqlite3* conn, std::string_view table, const std::string& id, std::string_view noun) {
    TRY_ASSIGN(int64_t found,
               db::query_i64(conn, "SELECT EXISTS (SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)", id));
    if (!found) return db_error(std::string(noun) + " not found");
    return {};
}

}  // namespace tamro
