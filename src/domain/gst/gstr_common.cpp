/*
 * Implements the helpers the GST exports share: period bounds from the input, the returns' date
 * and number texts, one CSV field, overflow-checked sums per rate, the registered-buyer test,
 * place of supply and the walk over posted sale bills. The walk steps one bills query and, for
 * each bill, refills a single PostedSaleBill in place, summing its lines through one prepared
 * statement that sum_lines_by_rate resets and rebinds per bill. load_posted_sale_bills is that
 * walk with every bill copied into a vector.
 */
#include "domain/gst/gstr_common.h"

#include <charconv>
#include <cstdlib>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/gst_period.h"
#include "domain/reports/period.h"
#include "util/text.h"

namespace tamro {

Result<DateBounds> gstr_bounds(const GstrExportInput& in) {
    return checked_date_range_bounds(DateRange{in.from_date, in.to_date});
}

// Only the length and the dash at index 4 are checked, so "2024-04-05 10:30" also gives
// "05-04-2024": characters 8-9, 5-6 and 0-3 are kept and anything after the tenth is dropped.
std::string gstr_date(std::string_view date) {
    std::string_view t = trim_ws(date);
    if (t.size() < 10 || t[4] != '-') return std::string(t);
    std::string out;
    out.reserve(10);
    out.append(t.substr(8, 2)).append("-").append(t.substr(5, 2)).append("-").append(t.substr(0, 4));
    return out;
}

// Fixed format with no precision yields the shortest text that reads back to the same double, e.g.
// 12.5 -> "12.5" and 1e20 -> "100000000000000000000"; a conversion error falls back to "0".
std::string shortest_number_text(double v) {
    if (v == 0) return "0";  // also -0.0
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf, p);
}

// The guard and the quoting combine: "-5" becomes '-5 unquoted, "a,b" becomes "a,b" in quotes, and
// "=1,2" becomes "'=1,2" with the apostrophe inside the quotes so it stays part of the field.
void append_csv_text(std::string& out, std::string_view text) {
    bool guard = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                                   text[0] == '\t' || text[0] == '\r');
    bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!guard && !quote) {
        out += text;
        return;
    }
    if (quote) out += '"';
    if (guard) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quote) out += '"';
}

// Each sum is stored as soon as it succeeds, so on an overflow in a later field the earlier fields
// of `into` are already changed.
Status add_rate_totals(RateTotals& into, const RateTotals& a) {
    TRY_ASSIGN(into.taxable, add(into.taxable, a.taxable));
    TRY_ASSIGN(into.cgst, add(into.cgst, a.cgst));
    TRY_ASSIGN(into.sgst, add(into.sgst, a.sgst));
    TRY_ASSIGN(into.igst, add(into.igst, a.igst));
    return {};
}

Status subtract_rate_totals(RateTotals& from, const RateTotals& s) {
    TRY_ASSIGN(from.taxable, sub(from.taxable, s.taxable));
    TRY_ASSIGN(from.cgst, sub(from.cgst, s.cgst));
    TRY_ASSIGN(from.sgst, sub(from.sgst, s.sgst));
    TRY_ASSIGN(from.igst, sub(from.igst, s.igst));
    return {};
}

// Only the trimmed length is checked: a null, blank or 14-character GSTIN counts as unregistered.
bool is_registered_gstin(const std::optional<std::string>& gstin) {
    return gstin && trim_ws(*gstin).size() == 15;
}

Result<std::string> place_of_supply(const std::optional<std::string>& customer_state_code,
                                    const std::optional<std::string>& store_state_code) {
    std::string pos;
    // The customer's code is trimmed, the store's is taken as stored: customer " 27 " gives "27";
    // a blank customer with store "29" gives "29"; customer "MH1" fails the two-character check.
    if (customer_state_code && !is_blank(*customer_state_code)) pos = trimmed(*customer_state_code);
    else if (store_state_code) pos = *store_state_code;
    if (pos.size() != 2)
        return validation(
            "Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → Store "
            "info");
    return pos;
}

// The map is cleared first, so it holds only this document's lines; rates are keyed by canonical
// text so "12" and "12.00" fall into one entry, and an amount that does not parse counts as zero.
Status sum_lines_by_rate(db::Stmt& lines, std::string_view doc_id, std::map<std::string, RateTotals>& rates) {
    rates.clear();
    TRY(lines.reset());
    TRY(lines.bind(1, doc_id));
    for (;;) {
        TRY_ASSIGN(bool row, lines.step());
        if (!row) break;
        RateTotals t{parse_decimal_or_zero(lines.view(1)), parse_decimal_or_zero(lines.view(2)),
                     parse_decimal_or_zero(lines.view(3)), parse_decimal_or_zero(lines.view(4))};
        TRY(add_rate_totals(rates[canonical_rate_text(lines.view(0))], t));
    }
    return {};
}

Status for_each_posted_sale_bill(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                                 const std::function<Status(const PostedSaleBill&)>& visit) {
    const std::string sql =
        "SELECT b.id, b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, b.round_off, c.gstin, c.state_code, "
        "TRIM(COALESCE(c.name, '')), TRIM(COALESCE(b.customer_name_snapshot, '')) FROM bills b "
        "LEFT JOIN customers c ON c.id = b.customer_id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND "
        "b.deleted_at IS NULL AND b.status = 'POSTED'" +
        period_sql(bounds, "b.bill_date") + " ORDER BY b.bill_date, b.bill_no";
    TRY_ASSIGN(db::Stmt bills, query_period(conn, sql, branch, bounds));
    TRY_ASSIGN(db::Stmt lines, db::prepare(conn,
                                           "SELECT gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount "
                                           "FROM bill_lines WHERE bill_id = ?1 AND deleted_at IS NULL"));
    // Reused for every bill: each field is overwritten and rate_totals is cleared inside
    // sum_lines_by_rate, so nothing carries over from the previous bill.
    PostedSaleBill b;
    for (;;) {
        TRY_ASSIGN(bool row, bills.step());
        if (!row) break;
        b.id = bills.text(0);
        b.bill_no = bills.text(1);
        b.bill_date = bills.text(2);
        b.is_inter_state = bills.i64(3) != 0;
        b.grand_total = parse_decimal_or_zero(bills.view(4));
        b.round_off = parse_decimal_or_zero(bills.view(5));
        b.customer_gstin = bills.opt_text(6);
        b.customer_state_code = bills.opt_text(7);
        b.party_name = bills.text(8);
        // A bill without a named customer falls back to its name snapshot; both come trimmed and
        // possibly empty from the query.
        if (b.party_name.empty()) b.party_name = bills.text(9);
        TRY(sum_lines_by_rate(lines, b.id, b.rate_totals));
        // An error from `visit` returns at once, leaving the remaining bills unread.
        TRY(visit(b));
    }
    return {};
}

// Unlike the walk, this holds every bill of the period in memory at once.
Result<std::vector<PostedSaleBill>> load_posted_sale_bills(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(DateBounds bounds, gstr_bounds(in));
    std::vector<PostedSaleBill> out;
    TRY(for_each_posted_sale_bill(conn, branch, bounds, [&](const PostedSaleBill& b) -> Status {
        out.push_back(b);
        return {};
    }));
    return out;
}

}  // namespace tamro
