#include "domain/reports/day_book.h"

#include <algorithm>
#include <array>
#include <map>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const DayBookRow& r) {
    j = Json::object();
    j["date"] = r.date;
    j["bill_count"] = r.bill_count;
    j["sales_total"] = r.sales_total;
    j["cash_received"] = r.cash_received;
    j["card_received"] = r.card_received;
    j["upi_received"] = r.upi_received;
    j["credit_issued"] = r.credit_issued;
    j["supplier_payments"] = r.supplier_payments;
    j["net_cash_flow"] = r.net_cash_flow;
}

void to_json(Json& j, const DayBook& b) {
    j = Json::object();
    j["rows"] = b.rows;
    j["totals"] = b.totals;
}

namespace {

// sales, cash, card, UPI, credit
constexpr size_t kSales = 5;

struct Day {
    int64_t bills = 0;
    std::array<Decimal, kSales> sales{};
    std::optional<Decimal> paid;  // none: no supplier payment that day
};

// The period's sale bills summed per bill date, exactly, from the covering
// index in date order. Money taken is what stayed: received less change.
Status read_sales(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                  std::map<std::string, Day>& days) {
    std::string sql = "SELECT bill_date, payment_mode, grand_total, payment_received, payment_change, credit_due "
                      "FROM bills INDEXED BY idx_bills_posted_money WHERE branch_id = ?1 AND bill_type = 'SALE' AND "
                      "deleted_at IS NULL AND status = 'POSTED'" +
                      period_sql(bounds, "bill_date") + " ORDER BY bill_date";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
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
        TRY_ASSIGN(d->sales[0], add(d->sales[0], parse_decimal_or_zero(s.view(2))));
        if (col) {
            TRY_ASSIGN(Decimal taken, sub(parse_decimal_or_zero(s.view(3)), parse_decimal_or_zero(s.view(4))));
            TRY_ASSIGN(d->sales[col], add(d->sales[col], taken));
        }
        TRY_ASSIGN(d->sales[4], add(d->sales[4], parse_decimal_or_zero(s.view(5))));
    }
    return {};
}

// Cash paid to suppliers per business day: the cash legs of payments less
// those of their cancellations, read over the period's UTC bounds.
Status read_supplier_payments(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                              std::map<std::string, Day>& days) {
    UtcBounds utc = utc_bounds_of_local_dates(bounds.from, bounds.to);
    // Payments are few beside the cash rows of sales and receipts: reach
    // them by reference type and test the party and the stamp on each.
    std::string sql =
        "SELECT at, ref_type, dec_or_zero(credit), dec_or_zero(debit) FROM account_ledger INDEXED BY "
        "idx_account_ledger_ref WHERE branch_id = ?1 AND ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') AND party_type = "
        "'CASH' AND party_id IS NULL";
    if (utc.start) sql += " AND at >= ?2";
    if (utc.end) sql += " AND at < ?3";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, DateBounds{utc.start, utc.end}));
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Day& d = days[local_date_of(s.view(0))];
        Decimal amount = s.view(1) == "PAYMENT" ? parse_decimal_or_zero(s.view(2)) : -parse_decimal_or_zero(s.view(3));
        TRY_ASSIGN(d.paid, add(d.paid.value_or(Decimal{}), amount));
    }
    return {};
}

}  // namespace

Result<DayBook> build_day_book(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::map<std::string, Day> days;
    TRY(read_sales(conn, branch, bounds, days));
    TRY(read_supplier_payments(conn, branch, bounds, days));

    DayBook out;
    Day total;
    Decimal total_paid;
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        const Day& d = it->second;
        DayBookRow r;
        r.date = it->first;
        r.bill_count = d.bills;
        std::array<std::string*, kSales> texts{&r.sales_total, &r.cash_received, &r.card_received, &r.upi_received,
                                               &r.credit_issued};
        for (size_t i = 0; i < kSales; ++i) {
            *texts[i] = to_string(d.sales[i]);
            TRY_ASSIGN(total.sales[i], add(total.sales[i], d.sales[i]));
        }
        // Two places on a day with payments, "0" on a day without.
        Decimal paid{};
        if (d.paid) {
            TRY_ASSIGN(paid, rescale(*d.paid, 2));
        }
        r.supplier_payments = to_string(paid);
        TRY_ASSIGN(Decimal net, sub(d.sales[1], paid));
        r.net_cash_flow = to_string(net);
        total.bills += d.bills;
        TRY_ASSIGN(total_paid, add(total_paid, paid));
        out.rows.push_back(std::move(r));
    }
    DayBookRow& t = out.totals;
    size_t n = out.rows.size();
    t.date = std::to_string(n) + (n == 1 ? " day" : " days");
    t.bill_count = total.bills;
    std::array<std::string*, kSales> texts{&t.sales_total, &t.cash_received, &t.card_received, &t.upi_received,
                                           &t.credit_issued};
    for (size_t i = 0; i < kSales; ++i) *texts[i] = to_string(total.sales[i]);
    t.supplier_payments = to_string(total_paid);
    TRY_ASSIGN(Decimal net, sub(total.sales[1], total_paid));
    t.net_cash_flow = to_string(net);
    return out;
}

}  // namespace tamro
