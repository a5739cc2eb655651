#include "domain/reports/sales_register.h"

#include <array>

#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"

namespace tamro {

void to_json(Json& j, const SalesRegisterRow& r) {
    j = Json::object();
    j["bill_id"] = r.bill_id;
    j["bill_no"] = r.bill_no;
    j["bill_date"] = r.bill_date;
    j["customer_name"] = r.customer_name ? Json(*r.customer_name) : Json(nullptr);
    j["payment_mode"] = r.payment_mode;
    j["is_inter_state"] = r.is_inter_state;
    j["subtotal"] = r.subtotal;
    j["discount_amount"] = r.discount_amount;
    j["taxable_amount"] = r.taxable_amount;
    j["cgst_amount"] = r.cgst_amount;
    j["sgst_amount"] = r.sgst_amount;
    j["igst_amount"] = r.igst_amount;
    j["round_off"] = r.round_off;
    j["grand_total"] = r.grand_total;
    j["credit_due"] = r.credit_due;
}

void to_json(Json& j, const SalesRegisterTotals& t) {
    j = Json::object();
    j["bill_count"] = t.bill_count;
    j["subtotal"] = t.subtotal;
    j["discount_amount"] = t.discount_amount;
    j["taxable_amount"] = t.taxable_amount;
    j["cgst_amount"] = t.cgst_amount;
    j["sgst_amount"] = t.sgst_amount;
    j["igst_amount"] = t.igst_amount;
    j["round_off"] = t.round_off;
    j["grand_total"] = t.grand_total;
    j["credit_due"] = t.credit_due;
}

void to_json(Json& j, const SalesRegister& r) {
    j = Json::object();
    j["rows"] = r.rows;
    j["totals"] = r.totals;
}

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

Result<SalesRegister> sales_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string sql =
        "SELECT id, bill_no, bill_date, customer_name_snapshot, payment_mode, is_inter_state, subtotal, "
        "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, credit_due "
        "FROM bills WHERE branch_id = ?1 AND bill_type = 'SALE' AND deleted_at IS NULL AND status = 'POSTED'" +
        period_sql(bounds, "bill_date") + " ORDER BY bill_date, bill_no";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));

    SalesRegister out;
    constexpr size_t kAmounts = 9;
    std::array<Decimal, kAmounts> sums{};
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        SalesRegisterRow r;
        r.bill_id = s.text(0);
        r.bill_no = s.text(1);
        r.bill_date = s.text(2);
        r.customer_name = s.opt_text(3);
        r.payment_mode = s.text(4);
        r.is_inter_state = s.i64(5) != 0;
        std::array<std::string*, kAmounts> amounts{&r.subtotal,    &r.discount_amount, &r.taxable_amount,
                                                   &r.cgst_amount, &r.sgst_amount,     &r.igst_amount,
                                                   &r.round_off,   &r.grand_total,     &r.credit_due};
        for (size_t i = 0; i < kAmounts; ++i) {
            *amounts[i] = s.text(static_cast<int>(6 + i));
            TRY_ASSIGN(sums[i], add(sums[i], parse_decimal_or_zero(*amounts[i])));
        }
        out.rows.push_back(std::move(r));
    }
    SalesRegisterTotals& t = out.totals;
    t.bill_count = static_cast<int64_t>(out.rows.size());
    std::array<std::string*, kAmounts> totals{&t.subtotal,    &t.discount_amount, &t.taxable_amount,
                                              &t.cgst_amount, &t.sgst_amount,     &t.igst_amount,
                                              &t.round_off,   &t.grand_total,     &t.credit_due};
    // Exact sums, written with the places of the stored texts: 100.00 and
    // 50.50 total 150.50, nothing rounded or cut.
    for (size_t i = 0; i < kAmounts; ++i) *totals[i] = to_string(sums[i]);
    return out;
}

Result<std::vector<DailyTotalsRow>> daily_totals(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Exact sums where a sale adds and a return takes off; an amount that is
    // not a number counts as zero. Money taken is what stayed in the till:
    // received less the change handed back.
    auto net = [](std::string_view when, std::string_view amount) {
        std::string a(amount);
        return "dec_sum(CASE WHEN " + std::string(when) + " THEN CASE WHEN bill_type = 'SALE' THEN " + a +
               " ELSE dec_sub('0', " + a + ") END END)";
    };
    const std::string total = "dec_or_zero(grand_total)";
    const std::string taken = "dec_sub(dec_or_zero(payment_received), dec_or_zero(payment_change))";
    std::string sql = "SELECT bill_date, SUM(bill_type = 'SALE'), " + net("1", total) + ", " +
                      net("payment_mode IN ('CASH', 'MIXED')", taken) + ", " + net("payment_mode = 'CARD'", taken) +
                      ", " + net("payment_mode = 'UPI'", taken) + ", " + net("1", "dec_or_zero(credit_due)") +
                      ", dec_sum(CASE WHEN bill_type = 'SALE' THEN " + total +
                      " END), dec_sum(CASE WHEN bill_type = 'RETURN' THEN " + total +
                      " END), SUM(bill_type = 'RETURN') FROM bills WHERE branch_id = ?1 AND bill_type IN ('SALE', "
                      "'RETURN') AND deleted_at IS NULL AND status = 'POSTED'" +
                      period_sql(bounds, "bill_date") + " GROUP BY bill_date ORDER BY bill_date DESC LIMIT 60";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));

    std::vector<DailyTotalsRow> out;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        DailyTotalsRow r;
        r.bill_date = s.text(0);
        r.bill_count = s.i64(1);
        std::array<std::string*, 7> amounts{&r.grand_total, &r.cash,          &r.card,         &r.upi,
                                            &r.credit,      &r.gross_sales,   &r.returns_total};
        for (size_t i = 0; i < amounts.size(); ++i)
            *amounts[i] = to_string_fixed(parse_decimal_or_zero(s.view(static_cast<int>(2 + i))), 2);
        r.returns_count = s.i64(9);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace tamro
