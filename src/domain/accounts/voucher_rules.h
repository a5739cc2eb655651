// Input rules shared by the accounting vouchers (receipts, payments,
// expenses, journal vouchers, cheques, assets): amounts, payment modes,
// business dates, list pages, and list statements that carry only the
// filters given.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/time_input.h"

namespace tamro {

// The modes a voucher may be paid in, as stored.
inline constexpr const char* kVoucherModes[] = {"UPI", "CHEQUE", "CASH", "CARD", "BANK"};

// An amount as stored: the text trimmed and parsed exactly ("Amount must be
// a number"), rounded to 2 places half to even (fewer places are kept as
// typed: 1500 stays 1500), and then above zero, else `not_positive`. The
// test is made on the rounded amount, so 0.004 never makes a 0.00 voucher.
Result<Decimal> stored_voucher_amount(std::string_view text, std::string_view not_positive);

// Trimmed and upper-cased; one of kVoucherModes, else
// "Unknown payment mode: {mode}".
Result<std::string> voucher_mode(std::string_view mode);

// Voucher dates are checked by business_date / business_date_or_today of
// util/time.

// Whether `value` is one of `list`; `names` receives the list joined with
// ", " for the refusal.
template <size_t N>
bool one_of(const std::string& value, const char* const (&list)[N], std::string& names) {
    bool found = false;
    for (const char* v : list) {
        found = found || value == v;
        names += (names.empty() ? "" : ", ") + std::string(v);
    }
    return found;
}

// Whether a live customer (`customer`) or supplier of the branch has the id.
Result<bool> live_party_exists(sqlite3* conn, bool customer, const std::string& id, const std::string& branch);

// limit: absent gives `fallback`, else clamped to 1..`max`; offset: absent
// or negative gives 0.
struct ListPageBounds {
    int64_t limit = 0;
    int64_t offset = 0;
};
ListPageBounds page_bounds(const std::optional<int64_t>& limit, const std::optional<int64_t>& offset,
                           int64_t fallback, int64_t max);

// A list statement built from the filters that are given, so the planner
// can walk a date index in list order and stop at the page's end:
//
//     ListSql q("SELECT ... FROM receipts r ... WHERE r.branch_id = ", branch);
//     if (from) q.sql += " AND r.receipt_date >= " + q.arg(*from);
//     ...
//     q.sql += " ORDER BY ...";
//     TRY_ASSIGN(db::Stmt s, q.prepare(conn, page));
struct ListSql {
    std::string sql;
    std::vector<std::string> args;

    ListSql(std::string head, std::string first) : sql(std::move(head)) { sql += arg(std::move(first)); }
    // The next parameter's placeholder ("?N") with its value.
    std::string arg(std::string value);
    // Appends LIMIT and OFFSET, prepares (cached) and binds.
    Result<db::Stmt> prepare(sqlite3* conn, ListPageBounds page);
    // Prepares and binds without a page.
    Result<db::Stmt> prepare(sqlite3* conn);
};

}  // namespace tamro
