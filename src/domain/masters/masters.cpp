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

AppError record_not_found(std::string_view label, std::string_view id) {
    std::string m(label);
    m += ' ';
    m += quoted_input(id);
    m += " not found";
    return not_found(std::move(m));
}

bool is_unique_violation(const AppError& e, std::string_view index_name) {
    if (e.kind != ErrorKind::Db) return false;
    return e.detail.find(index_name) != std::string::npos || e.detail.find("UNIQUE") != std::string::npos;
}

Status check_reference(sqlite3* conn, std::string_view table, const std::string& id, std::string_view noun) {
    TRY_ASSIGN(int64_t found,
               db::query_i64(conn, "SELECT EXISTS (SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)", id));
    if (!found) return db_error(std::string(noun) + " not found");
    return {};
}

// ---- RowReader ----------------------------------------------------------------

static const char* storage_class_name(int t) {
    switch (t) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

static AppError column_type_error(const db::Stmt& s, int col, int type) {
    const char* name = s.column_name(col);
    return db_error("Invalid column type " + std::string(storage_class_name(type)) + " at index: " +
                    std::to_string(col) + ", name: " + (name ? name : "?"));
}

std::string RowReader::text() { return std::string(view()); }

std::optional<std::string> RowReader::opt_text() {
    std::optional<std::string_view> v = opt_view();
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::string_view RowReader::view() {
    int c = col++;
    if (error) return {};
    int t = sqlite3_column_type(s.get(), c);
    if (t != SQLITE_TEXT) {
        error = column_type_error(s, c, t);
        return {};
    }
    return s.view(c);
}

std::optional<std::string_view> RowReader::opt_view() {
    int c = col++;
    if (error) return std::nullopt;
    int t = sqlite3_column_type(s.get(), c);
    if (t == SQLITE_NULL) return std::nullopt;
    if (t != SQLITE_TEXT) {
        error = column_type_error(s, c, t);
        return std::nullopt;
    }
    return s.view(c);
}

int64_t RowReader::i64() {
    int c = col++;
    if (error) return 0;
    int t = sqlite3_column_type(s.get(), c);
    if (t != SQLITE_INTEGER) {
        error = column_type_error(s, c, t);
        return 0;
    }
    return s.i64(c);
}

bool RowReader::flag() { return i64() != 0; }

Status RowReader::status() const {
    if (error) return *error;
    return {};
}

// ---- text rules -------------------------------------------------------------------

bool is_phone_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-'; });
}

bool is_state_code(std::string_view s) {
    return s.size() == 2 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tamro
