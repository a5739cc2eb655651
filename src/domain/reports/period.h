// The period filter every report applies to its documents' dates: only the
// bounds that were given go into the SQL, so the date index seeks.
#pragma once

#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "util/date_range.h"

namespace tamro {

// " AND <column> >= ?2" and/or " AND <column> <= ?3", for the bounds given.
std::string period_sql(const DateBounds& bounds, std::string_view column);

// Prepares `sql` and binds the branch as ?1 and each given bound as ?2 / ?3.
Result<db::Stmt> query_period(sqlite3* conn, std::string_view sql, const std::string& branch,
                              const DateBounds& bounds);

// A stored integer column; NULL or any other type is a fault of the data
// and fails the read with `Db` naming the column.
Result<int64_t> stored_int(const db::Stmt& s, int col, std::string_view name);

}  // namespace tamro
