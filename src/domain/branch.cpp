/*
 * Finds the store's branch as the oldest live row of branches by creation time. current_branch_id
 * turns a missing branch into a setup validation error, and first_branch_id turns it into the
 * database's no-rows error.
 */
#include "domain/branch.h"

#include "db/sqlite.h"

namespace tamro {

static constexpr const char* kFirstLiveBranch =
    "SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1";

// Both public lookups share this query, so they always agree on which branch counts.
static Result<std::optional<std::string>> lookup(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt s, db::prepare_cached(conn, kFirstLiveBranch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<std::string>{};
    return std::optional<std::string>(s.text(0));
}

Result<std::string> current_branch_id(sqlite3* conn) {
    TRY_ASSIGN(auto id, lookup(conn));
    if (!id) return validation("Setup not completed — no branch found");
    return *id;
}

Result<std::string> first_branch_id(sqlite3* conn) {
    TRY_ASSIGN(auto id, lookup(conn));
    if (!id) return db_error(db::kNoRows);
    return *id;
}

}  // namespace tamro
