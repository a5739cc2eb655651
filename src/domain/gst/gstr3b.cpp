#include "domain/gst/gstr3b.h"

#include <optional>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/gst_period.h"
#include "domain/reports/period.h"

namespace tamro {

namespace {

// The credit taken on the period's posted goods received notes, by the
// supplier's invoice date, summed exactly.
Result<RateTotals> grn_sums(sqlite3* conn, const std::string& branch, const DateBounds& bounds) {
    const std::string sql =
        "SELECT dec_sum(dec_or_zero(l.taxable_amount)), dec_sum(dec_or_zero(l.cgst_amount)), "
        "dec_sum(dec_or_zero(l.sgst_amount)), dec_sum(dec_or_zero(l.igst_amount)) FROM grns g "
        "CROSS JOIN grn_lines l ON l.grn_id = g.id AND l.deleted_at IS NULL WHERE g.branch_id = ?1 AND "
        "g.deleted_at IS NULL AND g.status = 'POSTED'" +
        period_sql(bounds, "g.supplier_invoice_date");
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    TRY_ASSIGN(bool row, s.step());
    RateTotals t;
    if (!row) return t;
    Decimal* sums[] = {&t.taxable, &t.cgst, &t.sgst, &t.igst};
    for (int c = 0; c < 4; ++c) {
        TRY_ASSIGN(*sums[c], parse_decimal(s.view(c)));
    }
    return t;
}

std::string fixed2(Decimal d) { return to_string_fixed(round_dp(d, 2), 2); }

// Inter-state taxable supplies to unregistered buyers (no GSTIN of 15
// characters), by place of supply: the buyer's state, else the store's. As
// on 3.1(a), of which they are a part, lines at 0 % stay out and the sales
// returns made in the period come off, those against invoices listed one by
// one on GSTR-1 (B2CL) as much as the others. Such bills are few: the
// period's bills are walked on the posted bills' index, which holds the
// flag and the buyer, and only the inter-state ones joined to their lines.
Status unregistered_inter_state(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                                std::map<std::string, RateTotals>& out) {
    TRY_ASSIGN(std::optional<std::string> store_state,
               db::query_opt_text(conn, "SELECT state_code FROM branches WHERE id = ?1", branch));
    const std::string sql =
        "SELECT b.bill_type, c.state_code, l.gst_rate, dec_sum(dec_or_zero(l.taxable_amount)), "
        "dec_sum(dec_or_zero(l.igst_amount)) FROM bills b INDEXED BY idx_bills_posted_period "
        "LEFT JOIN customers c ON c.id = b.customer_id CROSS JOIN bill_lines l INDEXED BY idx_bill_lines_period "
        "ON l.bill_id = b.id AND "
        "l.deleted_at IS NULL WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND b.status = 'POSTED' AND "
        "b.bill_type IN ('SALE', 'RETURN') AND b.is_inter_state = 1" +
        period_sql(bounds, "b.bill_date") +
        " AND (c.gstin IS NULL OR length(trim(c.gstin)) <> 15) GROUP BY b.bill_type, c.state_code, l.gst_rate";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        if (canonical_rate_text(s.view(2)) == "0") continue;
        std::optional<std::string> state;
        if (!s.is_null(1)) state = s.text(1);
        TRY_ASSIGN(std::string pos, place_of_supply(state, store_state));
        RateTotals t;
        TRY_ASSIGN(t.taxable, parse_decimal(s.view(3)));
        TRY_ASSIGN(t.igst, parse_decimal(s.view(4)));
        RateTotals& into = out[pos];
        TRY(s.view(0) == "RETURN" ? subtract_rate_totals(into, t) : add_rate_totals(into, t));
    }
    return {};
}

}  // namespace

Result<Gstr3bFigures> gstr3b_figures(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(DateBounds bounds, gstr_bounds(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    Gstr3bFigures f;
    // Sales add to the outward box and their returns come off it; purchase
    // returns come off the credit taken on the goods received notes.
    RateTotals sales, returns, purchase_returns, nil_sales, nil_returns;
    std::optional<uint32_t> last_doc;
    Status failure;
    // The amounts alone, in any order.
    const GstPeriodFields fields{.products = false, .in_order = false, .parties = false, .details = false};
    TRY(read_gst_period(conn, branch, bounds, fields, [&](const GstPeriodLine& l) {
        if (!failure.ok()) return;
        const bool sale = l.kind == kGstLineSale, sales_return = l.kind == kGstLineReturn;
        const bool nil = l.rate == "0";
        RateTotals& into = sale ? (nil ? nil_sales : sales)
                                : sales_return ? (nil ? nil_returns : returns) : purchase_returns;
        failure = add_rate_totals(into, RateTotals{l.taxable, l.cgst, l.sgst, l.igst});
        if (!sale && l.doc_seq != last_doc) ++(sales_return ? f.sales_returns : f.purchase_returns);
        last_doc = l.doc_seq;
    }));
    TRY(failure);
    TRY_ASSIGN(RateTotals grns, grn_sums(conn, branch, bounds));
    f.outward = sales;
    TRY(subtract_rate_totals(f.outward, returns));
    f.inward = grns;
    TRY(subtract_rate_totals(f.inward, purchase_returns));
    f.nil_rated = nil_sales;
    TRY(subtract_rate_totals(f.nil_rated, nil_returns));
    TRY(unregistered_inter_state(conn, branch, bounds, f.unregistered_inter_state));
    TRY_ASSIGN(f.sales_returns_taxable, add(returns.taxable, nil_returns.taxable));
    f.purchase_returns_taxable = purchase_returns.taxable;
    return f;
}

std::string gstr3b_csv_text(const Gstr3bFigures& f, const DateBounds& bounds) {
    auto net = [&](Decimal out, Decimal in) {
        auto d = sub(out, in);
        return d.ok() ? fixed2(d.value()) : std::string("0.00");
    };
    std::string s;
    s += "# GSTR-3B summary\n";
    s += "# Period: " + bounds.from.value_or("(open)") + " to " + bounds.to.value_or("(open)") + "\n";
    s += "\n";
    s += "Box,Description,Taxable,CGST,SGST,IGST\n";
    s += "3.1.a,Outward taxable supplies (other than zero rated)," + fixed2(f.outward.taxable) + "," +
         fixed2(f.outward.cgst) + "," + fixed2(f.outward.sgst) + "," + fixed2(f.outward.igst) + "\n";
    s += "4.A.5,All other ITC (eligible — purchases)," + fixed2(f.inward.taxable) + "," + fixed2(f.inward.cgst) +
         "," + fixed2(f.inward.sgst) + "," + fixed2(f.inward.igst) + "\n";
    s += "6.1,Net liability (outward − ITC),," + net(f.outward.cgst, f.inward.cgst) + "," +
         net(f.outward.sgst, f.inward.sgst) + "," + net(f.outward.igst, f.inward.igst) + "\n";
    s += "3.1.c,Other outward supplies (nil rated and exempted)," + fixed2(f.nil_rated.taxable) + ",,,\n";
    for (const auto& [pos, t] : f.unregistered_inter_state)
        s += "3.2,Inter-state supplies to unregistered persons (place of supply " + pos + ")," + fixed2(t.taxable) +
             ",,," + fixed2(t.igst) + "\n";
    s += "\n";
    s += "# Notes\n";
    s += "# - GSTR-3B is filed online; this CSV mirrors the boxes the user types into https://www.gst.gov.in.\n";
    s += "# - Inward figures cover GRNs marked 'eligible ITC' (we don't yet split blocked credit; review with CA).\n";
    s += "# - Reverse-charge supplies and import-of-services flows are not included — file those manually.\n";
    if (f.sales_returns > 0)
        s += "# - 3.1.a and 3.1.c are net of " + std::to_string(f.sales_returns) + " sales return(s), taxable " +
             fixed2(f.sales_returns_taxable) + ".\n";
    if (f.purchase_returns > 0)
        s += "# - 4.A.5 is net of " + std::to_string(f.purchase_returns) + " purchase return(s), taxable " +
             fixed2(f.purchase_returns_taxable) + ".\n";
    return s;
}

Result<std::string> build_gstr3b_csv(sqlite3* conn, const GstrExportInput& in) {
    TRY_ASSIGN(DateBounds bounds, gstr_bounds(in));
    TRY_ASSIGN(Gstr3bFigures f, gstr3b_figures(conn, in));
    return gstr3b_csv_text(f, bounds);
}

}  // namespace tamro
