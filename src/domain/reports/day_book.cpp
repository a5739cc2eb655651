#include "domain/reports/day_book.h"

#include <algorithm>
#include <array>
#include <map>

#include "db/read_snapshot.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

namespace {

// sales, cash, card, UPI, credit
constexpr size_t kSales = 5;

// A day's running sums; the texts are summed as they are read.
struct Day {
    int64_t bills = 0;
    std::array<DecimalSum, kSales> sales{};
    bool paid_any = false;  // false: no supplier payment that day
    DecimalSum paid;
};
using Days = std::map<std::string, Day, std::less<>>;

// The period's sale bills summed per bill date, exactly, from the covering
// index in date order. Money taken is what stayed: received less change.
Status read_sales(sqlite3* conn, const std::string& branch, const DateBounds& bounds, Days& days) {
    std::string sql = "SELECT bill_date, payment_mode, grand_total, payment_received, payment_change, credit_due "
                      "FROM bills INDEXED BY idx_bills_posted_money WHERE branch_id = ?1 AND bill_type = 'SALE' AND "
                      "deleted_at IS NULL AND status = 'POSTED'" +
                      period_sql(bounds, "bill_date") + " ORDER BY bill_date";
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, bounds));
    Day* d = nullptr;
    std::string date;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        if (!d || s.view(0) != date) {
            date = s.text(0);
            d = &days[date];
        }
        ++d->bills;
        std::string_view mode = s.view(1);
        size_t col = mode == "CASH" || mode == "MIXED" ? 1 : mode == "CARD" ? 2 : mode == "UPI" ? 3 : 0;
        TRY(d->sales[0].add(s.view(2)));
        if (col) {
            TRY(d->sales[col].add(s.view(3)));
            TRY(d->sales[col].sub(s.view(4)));
        }
        TRY(d->sales[4].add(s.view(5)));
    }
    return {};
}

// Cash paid to suppliers per business day: the cash legs of payments less
// those of their cancellations, read over the period's UTC bounds.
Status read_supplier_payments(sqlite3* conn, const std::string& branch, const DateBounds& bounds, Days& days) {
    UtcBounds utc = utc_bounds_of_local_dates(bounds.from, bounds.to);
    // Payments are few beside the cash rows of sales and receipts: reach
    // them by reference type and test the party and the stamp on each.
    std::string sql =
        "SELECT at, ref_type, dec_or_zero(credit), dec_or_zero(debit) FROM account_ledger INDEXED BY "
        "idx_account_ledger_ref WHERE branch_id = ?1 AND ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') AND party_type = "
        "'CASH' AND party_id IS NULL";
    if (utc.start) sql += " AND at >= ?2";
    if (utc.end) sql += " AND at < ?3";
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, DateBounds{utc.start, utc.end}));
    LocalDayOf day_of;  // the rows come by reference, not by time
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        const std::string& date = day_of(s.view(0));
        auto it = days.find(date);
        if (it == days.end()) it = days.emplace(date, Day{}).first;
        Day& d = it->second;
        d.paid_any = true;
        if (s.view(1) == "PAYMENT")
            TRY(d.paid.add(s.view(2)));
        else
            TRY(d.paid.sub(s.view(3)));
    }
    return {};
}

}  // namespace

// One line of the book: the sales columns, then the cash paid to
// suppliers and the cash left.
static Status write_line(JsonWriter& w, std::string_view date, int64_t bills,
                         const std::array<Decimal, kSales>& sales, const Decimal& paid) {
    static constexpr std::array<std::string_view, kSales> kKeys{"sales_total", "cash_received", "card_received",
                                                                "upi_received", "credit_issued"};
    w.begin_object().key("date").string(date).key("bill_count").number(bills);
    for (size_t i = 0; i < kSales; ++i) w.key(kKeys[i]).string(to_string(sales[i]));
    TRY_ASSIGN(Decimal net, sub(sales[1], paid));
    w.key("supplier_payments").string(to_string(paid)).key("net_cash_flow").string(to_string(net));
    w.end_object();
    return {};
}

Result<JsonText> build_day_book(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    db::ReadSnapshot snapshot;  // the sales and the payments of one state
    TRY(snapshot.open(conn));
    Days days;
    TRY(read_sales(conn, branch, bounds, days));
    TRY(read_supplier_payments(conn, branch, bounds, days));

    JsonText out;
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    Decimal total_paid;
    std::array<Decimal, kSales> total_sales{};
    int64_t total_bills = 0;
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        const Day& d = it->second;
        std::array<Decimal, kSales> sales;
        for (size_t i = 0; i < kSales; ++i) {
            sales[i] = d.sales[i].value();
            TRY_ASSIGN(total_sales[i], add(total_sales[i], sales[i]));
        }
        // Two places on a day with payments, "0" on a day without.
        Decimal paid{};
        if (d.paid_any) {
            TRY_ASSIGN(paid, rescale(d.paid.value(), 2));
        }
        TRY(write_line(w, it->first, d.bills, sales, paid));
        total_bills += d.bills;
        TRY_ASSIGN(total_paid, add(total_paid, paid));
    }
    w.end_array().key("totals");
    const size_t n = days.size();
    TRY(write_line(w, std::to_string(n) + (n == 1 ? " day" : " days"), total_bills, total_sales, total_paid));
    w.end_object();
    return out;
}

}  // namespace tamro
