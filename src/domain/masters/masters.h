// What every master record (suppliers, customers, doctors, racks, salesmen,
// products, discount schemes) shares: the paged list query, retirement by a
// time stamp, the read-back after a write, and reference checks.
//
// The text rules the masters apply — `non_empty_trimmed` (Unicode white
// space trimmed from both ends; blank becomes none, stored as NULL; case
// kept), `is_phone_text`, `is_state_code` — live in util/text.h, and strict
// row reading (`RowReader`, `collect_rows`, `first_row`) in db/rows.h; both
// are included here for the masters' use.
//
// A master's command does, in this order: decode its arguments; check its
// input; lock the connection; resolve the branch with current_branch_id;
// run ONE statement (no transaction, no audit row); read the row back with
// the master's by-id read, whose absence is an Internal "<master> vanished
// after insert|update" error. Updates raise `version` by one (tables that
// have it) and set dirty = 1; retirement sets deleted_at, which is final.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "util/record.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "util/error.h"
#include "util/text.h"

namespace tamro {

// ---- list query ----------------------------------------------------------

inline constexpr int64_t kListDefaultLimit = 500;
inline constexpr int64_t kListMaxLimit = 5000;

// The three-field list query of suppliers, customers, doctors and racks.
struct ListQuery {
    std::optional<std::string> q;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "ListQuery";
    static auto fields() {
        return std::make_tuple(field("q", &ListQuery::q), field("limit", &ListQuery::limit),
                               field("offset", &ListQuery::offset));
    }
};

// A list query made ready for its statement. The pattern is always BOUND as
// a parameter (never spliced into SQL); % and _ typed by the user act as
// LIKE wildcards.
struct ListPage {
    std::optional<std::string> pattern;  // "%" + trimmed q + "%", or none = no search
    int64_t limit = kListDefaultLimit;   // 1..5000
    int64_t offset = 0;                  // >= 0
};

// Absent query: no search, limit 500, offset 0. A given limit is raised to
// at least 1 and lowered to at most 5000; a given offset raised to at least 0.
ListPage normalize_list_query(const std::optional<ListQuery>& q);

// "%" + trimmed text + "%", or none when the text is absent or blank.
std::optional<std::string> like_pattern(const std::optional<std::string>& q);

// ---- writes ----------------------------------------------------------------

// Whether the table carries a `version` column that writes raise.
enum class Versioned { Yes, No };

// Retires one live row of the branch:
//   UPDATE <table> SET deleted_at = ?1, updated_at = ?1[, version = version + 1],
//   dirty = 1 WHERE id = ?2 AND branch_id = ?3 AND deleted_at IS NULL
// `table` is a name from code, never from input. Returns whether a row was
// retired (false: no live row of the branch has that id).
Result<bool> retire_row(sqlite3* conn, std::string_view table, const std::string& id, const std::string& branch_id,
                        const std::string& timestamp, Versioned versioned = Versioned::Yes);

// NotFound "<Label> <id> not found", e.g. record_not_found("Supplier", id).
AppError record_not_found(std::string_view label, std::string_view id);

// The read-back after an insert or update: the row, or Internal `vanished`
// ("supplier vanished after insert", ...).
template <class T>
Result<T> read_back(Result<std::optional<T>> row, std::string_view vanished) {
    if (!row.ok()) return std::move(row).error();
    if (!row.value()) return internal(std::string(vanished));
    return std::move(*row.value());
}

// True when `e` is a database failure of a unique index, named `index_name`
// or any UNIQUE constraint.
bool is_unique_violation(const AppError& e, std::string_view index_name);

// The Db error "{noun} not found" when `table` has no row with this id, the
// row a foreign key would look for (retired rows count): a missing
// reference named in the user's words before the insert would fail on it.
Status check_reference(sqlite3* conn, std::string_view table, const std::string& id, std::string_view noun);

}  // namespace tamro
