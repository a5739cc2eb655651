#include "domain/reports/sales_register.h"

#include <array>
#include <map>

#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/json_writer.h"

namespace tamro {

void to_json(Json& j, const DailyTotalsRow& r) {
    j = Json::object();
    j["bill_date"] = r.bill_date;
    j["bill_count"] = r.bill_count;
    j["grand_total"] = r.grand_total;
    j["cash"] = r.cash;
    j["card"] = r.card;
    j["upi"] = r.upi;
    j["credit"] = r.credit;
    j["gross_sales"] = r.gross_sales;
    j["returns_total"] = r.returns_total;
    j["returns_count"] = r.returns_count;
}

Result<JsonText> sales_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string sql =
        "SELECT id, bill_no, bill_date, customer_name_snapshot, payment_mode, is_inter_state, subtotal, "
        "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, credit_due "
        "FROM bills WHERE branch_id = ?1 AND bill_type = 'SALE' AND deleted_at IS NULL AND status = 'POSTED'" +
        period_sql(bounds, "bill_date") + " ORDER BY bill_date, bill_no";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));

    // A year holds a hundred thousand bills: each row is written out as it
    // is read, its amounts as stored.
    static constexpr std::array<std::string_view, 9> kAmounts{
        "subtotal",    "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount",
        "igst_amount", "round_off",       "grand_total",    "credit_due"};
    std::array<Decimal, kAmounts.size()> sums{};
    int64_t count = 0;
    JsonText out;
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    for (;; ++count) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        w.begin_object().key("bill_id").string(s.view(0)).key("bill_no").string(s.view(1));
        w.key("bill_date").string(s.view(2)).key("customer_name");
        if (sqlite3_column_type(s.get(), 3) == SQLITE_NULL)
            w.null();
        else
            w.string(s.view(3));
        w.key("payment_mode").string(s.view(4)).key("is_inter_state").boolean(s.i64(5) != 0);
        for (size_t i = 0; i < kAmounts.size(); ++i) {
            std::string_view amount = s.view(static_cast<int>(6 + i));
            w.key(kAmounts[i]).string(amount);
            TRY_ASSIGN(sums[i], add(sums[i], parse_decimal_or_zero(amount)));
        }
        w.end_object();
    }
    // Exact sums, written with the places of the stored texts: 100.00 and
    // 50.50 total 150.50, nothing rounded or cut.
    w.end_array().key("totals").begin_object().key("bill_count").number(count);
    for (size_t i = 0; i < kAmounts.size(); ++i) w.key(kAmounts[i]).string(to_string(sums[i]));
    w.end_object().end_object();
    return out;
}

// Only the newest `days` dates are listed: the earliest of them, found by
// one index seek per date walking back from the newest, becomes the lower
// bound, so the bills of older days are never read. Fewer dates than that in
// the period leave the bounds as they are.
static Status keep_newest_dates(sqlite3* conn, const std::string& branch, DateBounds& bounds, int days) {
    auto newest = [&](std::string_view type, bool below) {
        return "(SELECT bill_date FROM bills WHERE branch_id = ?1 AND bill_type = '" + std::string(type) +
               "' AND deleted_at IS NULL AND status = 'POSTED'" +
               // Below a date already found, that date is the only upper
               // bound, so the seek starts there.
               (below ? std::string(bounds.from ? " AND bill_date >= ?2" : "") + " AND bill_date < ?4"
                      : period_sql(bounds, "bill_date")) +
               " ORDER BY bill_date DESC LIMIT 1)";
    };
    auto statement = [&](bool below) {
        return query_period_cached(conn,
                                   "SELECT max(d) FROM (SELECT " + newest("SALE", below) + " AS d UNION ALL SELECT " +
                                       newest("RETURN", below) + ")",
                                   branch, bounds);
    };
    TRY_ASSIGN(db::Stmt first, statement(false));
    TRY_ASSIGN(db::Stmt next, statement(true));
    db::Stmt* s = &first;
    std::string date;
    for (int found = 0; found < days; ++found) {
        if (found > 0) {
            sqlite3_reset(next.get());  // the branch and bounds stay bound
            TRY(next.bind(4, date));
            s = &next;
        }
        TRY_ASSIGN(bool row, s->step());
        if (!row || sqlite3_column_type(s->get(), 0) == SQLITE_NULL) return {};
        date = s->text(0);
    }
    bounds.from = date;
    return {};
}

Result<std::vector<DailyTotalsRow>> daily_totals(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    constexpr int kDays = 60;
    TRY(keep_newest_dates(conn, branch, bounds, kDays));
    // The few days' bills read once and summed here, exactly: a sale adds
    // and a return takes off; an amount that is not a number counts as zero.
    // Money taken is what stayed in the till: received less the change
    // handed back.
    std::string sql =
        "SELECT bill_date, bill_type = 'SALE', payment_mode, grand_total, payment_received, payment_change, "
        "credit_due FROM bills WHERE branch_id = ?1 AND bill_type IN ('SALE', 'RETURN') AND deleted_at IS NULL AND "
        "status = 'POSTED'" +
        period_sql(bounds, "bill_date");
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, bounds));
    auto amount = [&s](int col) {
        int type = sqlite3_column_type(s.get(), col);
        return type == SQLITE_TEXT || type == SQLITE_INTEGER ? parse_decimal_or_zero(s.view(col)) : Decimal{};
    };
    struct Day {
        int64_t sales = 0, returns = 0;
        // net total, cash, card, upi, credit; sales alone; returns alone
        std::array<Decimal, 7> sums{};
    };
    std::map<std::string, Day, std::less<>> days;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::string_view date = s.view(0);
        auto it = days.find(date);
        if (it == days.end()) it = days.emplace(std::string(date), Day{}).first;
        Day& d = it->second;
        const bool sale = s.i64(1) != 0;
        ++(sale ? d.sales : d.returns);
        std::string_view mode = s.view(2);
        const Decimal total = amount(3);
        TRY_ASSIGN(Decimal taken, sub(amount(4), amount(5)));
        const Decimal credit = amount(6);
        auto book = [&](size_t i, const Decimal& v) -> Status {
            TRY_ASSIGN(d.sums[i], sale ? add(d.sums[i], v) : sub(d.sums[i], v));
            return {};
        };
        TRY(book(0, total));
        if (mode == "CASH" || mode == "MIXED") TRY(book(1, taken));
        if (mode == "CARD") TRY(book(2, taken));
        if (mode == "UPI") TRY(book(3, taken));
        TRY(book(4, credit));
        TRY_ASSIGN(d.sums[sale ? 5 : 6], add(d.sums[sale ? 5 : 6], total));
    }

    std::vector<DailyTotalsRow> out;
    for (auto it = days.rbegin(); it != days.rend() && out.size() < static_cast<size_t>(kDays); ++it) {
        const Day& d = it->second;
        DailyTotalsRow r;
        r.bill_date = it->first;
        r.bill_count = d.sales;
        std::array<std::string*, 7> amounts{&r.grand_total, &r.cash,        &r.card,         &r.upi,
                                            &r.credit,      &r.gross_sales, &r.returns_total};
        for (size_t i = 0; i < amounts.size(); ++i) *amounts[i] = to_string_fixed(d.sums[i], 2);
        r.returns_count = d.returns;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace tamro
