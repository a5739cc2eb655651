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

struct sqlite3;

namespace tamro {

struct SalesRegisterRow {
    std::string bill_id;
    std::string bill_no;
    std::string bill_date;
    std::optional<std::string> customer_name;
    std::string payment_mode;
    bool is_inter_state = false;
    // Amounts as stored.
    std::string subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off,
        grand_total, credit_due;
};

struct SalesRegisterTotals {
    int64_t bill_count = 0;
    // Exact sums of the rows' amounts; an amount that is not a number adds nothing.
    std::string subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off,
        grand_total, credit_due;
};

struct SalesRegister {
    std::vector<SalesRegisterRow> rows;
    SalesRegisterTotals totals;
};

struct DailyTotalsRow {
    std::string bill_date;
    int64_t bill_count = 0;  // sale bills
    // Two decimals each; sales add, returns take off. Money taken counts
    // what stayed in the till: received less the change handed back.
    std::string grand_total, cash, card, upi, credit, gross_sales, returns_total;
    int64_t returns_count = 0;
};

void to_json(Json& j, const SalesRegisterRow& r);
void to_json(Json& j, const SalesRegisterTotals& t);
void to_json(Json& j, const SalesRegister& r);
void to_json(Json& j, const DailyTotalsRow& r);

// Ordered by bill date, then bill number. Bounds must be real dates.
Result<SalesRegister> sales_register(sqlite3* conn, const std::optional<DateRange>& range);

// Newest date first, at most the 60 latest dates that have a posted sale or return.
Result<std::vector<DailyTotalsRow>> daily_totals(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
