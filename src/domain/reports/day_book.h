// Day book: one line per business day of a period with the day's posted
// sales, the money taken by mode, the credit given, the cash paid to
// suppliers and the net cash, newest day first, with a totals line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json.h"

struct sqlite3;

namespace tamro {

struct DayBookRow {
    std::string date;  // in the totals line: "7 days", "1 day", "0 days"
    int64_t bill_count = 0;
    std::string sales_total;
    // What stayed in the till or came by card / UPI: received less change.
    std::string cash_received, card_received, upi_received;
    std::string credit_issued;
    // Cash paid to suppliers: payments made in cash less those cancelled.
    std::string supplier_payments;
    std::string net_cash_flow;  // cash_received - supplier_payments
};

struct DayBook {
    std::vector<DayBookRow> rows;
    DayBookRow totals;
};

void to_json(Json& j, const DayBookRow& r);
void to_json(Json& j, const DayBook& b);

// Sales by bill date; supplier payments by the business day of their ledger
// time stamp. Bounds must be real dates.
Result<DayBook> build_day_book(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
