// The period filter every report applies to its documents' dates: only the
// bounds that were given go into the SQL, so the date index seeks.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/date_range.h"
#include "util/decimal.h"

namespace tamro {

// " AND <column> >= ?2" and/or " AND <column> <= ?3", for the bounds given.
std::string period_sql(const DateBounds& bounds, std::string_view column);

// Prepares `sql` and binds the branch as ?1 and each given bound as ?2 / ?3.
Result<db::Stmt> query_period(sqlite3* conn, std::string_view sql, const std::string& branch,
                              const DateBounds& bounds);
// Same, from the connection's statement cache: for the small reads a screen
// repeats, where preparing would cost more than the read.
Result<db::Stmt> query_period_cached(sqlite3* conn, std::string_view sql, const std::string& branch,
                                     const DateBounds& bounds);

// A stored integer column; NULL or any other type is a fault of the data
// and fails the read with `Db` naming the column.
Result<int64_t> stored_int(const db::Stmt& s, int col, std::string_view name);

// Rows keyed by an amount, largest amount first; rows of equal amounts keep
// the order they came in.
template <class Row>
std::vector<Row> largest_first(std::vector<std::pair<Decimal, Row>> keyed) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return compare(x.first, y.first) > 0; });
    std::vector<Row> out;
    out.reserve(keyed.size());
    for (auto& kv : keyed) out.push_back(std::move(kv.second));
    return out;
}

}  // namespace tamro
