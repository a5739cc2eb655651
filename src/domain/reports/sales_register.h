// Sales register (the posted sale bills of a period with their tax columns
// and a totals line) and daily totals (one line per bill date, net of
// returns, split by how the money came in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/date_range.h"
#include "util/json.h"
#include "util/json_writer.h"

struct sqlite3;

namespace tamro {

// {"rows": [...], "totals": {...}}: the bills ordered by bill date, then
// bill number, their amounts as stored; the totals count the bills and sum
// each amount exactly (an amount that is not a number adds nothing). Bounds
// must be real dates.
Result<JsonText> sales_register(sqlite3* conn, const std::optional<DateRange>& range);

// [{"bill_date", "bill_count", "grand_total", "cash", "card", "upi",
// "credit", "gross_sales", "returns_total", "returns_count"}, ...]: newest
// date first, at most the 60 latest dates that have a posted sale or
// return. Sales add and returns take off, in two decimals; the till's
// columns count what stayed in it, received less the change handed back.
Result<JsonText> daily_totals(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
