// Day book: one line per business day of a period with the day's posted
// sales, the money taken by mode, the credit given, the cash paid to
// suppliers and the net cash, newest day first, with a totals line.
#pragma once

#include <optional>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json_writer.h"

struct sqlite3;

namespace tamro {

// The book is written as JSON text: {"rows": [...], "totals": {...}}, each
// line with date (in the totals line "7 days", "1 day", "0 days"),
// bill_count, sales_total, cash_received, card_received, upi_received (what
// stayed in the till or came by card / UPI: received less change),
// credit_issued, supplier_payments (cash paid to suppliers: payments made in
// cash less those cancelled) and net_cash_flow (cash_received less
// supplier_payments).

// Sales by bill date; supplier payments by the business day of their ledger
// time stamp. Bounds must be real dates.
Result<JsonText> build_day_book(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
