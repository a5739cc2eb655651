#include "domain/reports/gst_period.h"

#include "db/sqlite.h"
#include "domain/reports/period.h"
#include "util/text.h"

namespace tamro {

std::string canonical_rate_text(std::string_view stored) {
    std::string_view t = trim_ws(stored);
    auto d = parse_decimal(t);
    if (!d.ok()) return std::string(t);
    return to_string(normalize(*d));
}

namespace {

// The columns every statement below returns, in this order.
constexpr int kDocId = 0, kDocNo = 1, kDocDate = 2, kInterState = 3, kDocTotal = 4, kOrigId = 5, kOrigNo = 6,
              kOrigDate = 7, kPartyId = 8, kPartyName = 9, kGstin = 10, kStateCode = 11, kLineNo = 12,
              kProductId = 13, kProductName = 14, kHsn = 15, kRate = 16, kPackQty = 17, kBaseQty = 18,
              kTaxable = 19;

// Bills of one type with their live lines, driven from the period's bills:
// the buyer (and a return's original bill) read once per bill, then the
// bill's lines in line order from (bill_id, line_no); CROSS JOIN keeps the
// planner from starting anywhere else, so a bill's lines come together even
// unsorted.
std::string bill_lines_sql(std::string_view bill_type, const DateBounds& bounds, const GstPeriodFields& fields) {
    const bool is_return = bill_type == kGstLineReturn;
    std::string sql = "SELECT b.id, b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, ";
    sql += is_return ? "o.id, o.bill_no, o.bill_date, " : "NULL, NULL, NULL, ";
    sql +=
        "b.customer_id, COALESCE(c.name, b.customer_name_snapshot, ''), c.gstin, c.state_code, bl.line_no, "
        "bl.product_id, ";
    sql += fields.product_texts ? "p.name, p.hsn_code, " : "NULL, NULL, ";
    sql +=
        "bl.gst_rate, bl.pack_qty, bl.base_qty, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, bl.igst_amount, "
        "bl.line_total FROM bills b INDEXED BY idx_bills_posted_type_date LEFT JOIN customers c ON c.id = "
        "b.customer_id ";
    if (is_return)
        sql +=
            "LEFT JOIN bills o ON o.id = (CASE WHEN json_valid(b.notes) THEN json_extract(b.notes, "
            "'$.original_bill_id') END) ";
    sql += "CROSS JOIN bill_lines bl INDEXED BY idx_bill_lines_bill ON bl.bill_id = b.id AND bl.deleted_at IS NULL ";
    if (fields.product_texts) sql += "LEFT JOIN products p ON p.id = bl.product_id ";
    sql += "WHERE b.branch_id = ?1 AND b.bill_type = '";
    sql += bill_type;
    sql += "' AND b.deleted_at IS NULL AND b.status = 'POSTED'" + period_sql(bounds, "b.bill_date");
    if (fields.in_order) sql += " ORDER BY b.bill_date, b.bill_no, bl.line_no";
    return sql;
}

std::string purchase_return_lines_sql(const DateBounds& bounds, const GstPeriodFields& fields) {
    std::string sql =
        "SELECT pr.id, pr.return_no, pr.return_date, pr.is_inter_state, pr.grand_total, g.id, g.grn_no, "
        "g.supplier_invoice_date, pr.supplier_id, COALESCE(s.name, ''), s.gstin, s.state_code, l.line_no, "
        "l.product_id, ";
    sql += fields.product_texts ? "p.name, p.hsn_code, " : "NULL, NULL, ";
    sql +=
        "l.gst_rate, l.pack_qty, l.base_qty, l.taxable_amount, l.cgst_amount, l.sgst_amount, l.igst_amount, "
        "l.line_total FROM purchase_returns pr LEFT JOIN suppliers s ON s.id = pr.supplier_id LEFT JOIN grns g ON "
        "g.id = pr.grn_id CROSS JOIN purchase_return_lines l ON l.purchase_return_id = pr.id ";
    if (fields.product_texts) sql += "LEFT JOIN products p ON p.id = l.product_id ";
    sql += "WHERE pr.branch_id = ?1 AND pr.deleted_at IS NULL AND pr.status = 'POSTED'" +
           period_sql(bounds, "pr.return_date");
    if (fields.in_order) sql += " ORDER BY pr.return_date, pr.return_no, l.line_no";
    return sql;
}

Status visit_lines(sqlite3* conn, std::string_view kind, const std::string& sql, const std::string& branch,
                   const DateBounds& bounds, bool product_texts,
                   const std::function<void(const GstPeriodLine&)>& visit) {
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    GstPeriodLine l;
    l.kind = std::string(kind);
    std::string last_doc;
    bool have_rate = false;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        // The document's own columns change only from one document to the next.
        if (s.view(kDocId) != last_doc || last_doc.empty()) {
            l.doc_id = s.text(kDocId);
            last_doc = l.doc_id;
            l.doc_no = s.text(kDocNo);
            l.doc_date = s.text(kDocDate);
            TRY_ASSIGN(int64_t inter, stored_int(s, kInterState, "is_inter_state"));
            l.is_inter_state = inter != 0;
            l.doc_total = parse_decimal_or_zero(s.view(kDocTotal));
            l.orig_id = s.opt_text(kOrigId);
            l.orig_no = s.opt_text(kOrigNo);
            l.orig_date = s.opt_text(kOrigDate);
            l.party_id = s.opt_text(kPartyId);
            l.party_name = s.text(kPartyName);
            l.party_gstin = trimmed(s.view(kGstin));
            l.party_state_code = s.is_null(kStateCode) ? std::nullopt
                                                       : std::optional<std::string>(trimmed(s.view(kStateCode)));
        }
        TRY_ASSIGN(l.line_no, stored_int(s, kLineNo, "line_no"));
        l.product_id = s.text(kProductId);
        if (product_texts) {
            l.product_name = s.text(kProductName);
            l.hsn_code = s.text(kHsn);
        }
        // Rates repeat from line to line: parse a new one only.
        if (!have_rate || s.view(kRate) != l.gst_rate) {
            l.gst_rate = s.text(kRate);
            l.rate = canonical_rate_text(l.gst_rate);
            have_rate = true;
        }
        TRY_ASSIGN(l.pack_qty, stored_int(s, kPackQty, "pack_qty"));
        TRY_ASSIGN(l.base_qty, stored_int(s, kBaseQty, "base_qty"));
        Decimal* amounts[] = {&l.taxable, &l.cgst, &l.sgst, &l.igst, &l.line_total};
        for (int i = 0; i < 5; ++i) *amounts[i] = parse_decimal_or_zero(s.view(kTaxable + i));
        visit(l);
    }
    return {};
}

}  // namespace

Status read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                       const std::function<void(const GstPeriodLine&)>& visit) {
    return read_gst_period(conn, branch_id, bounds, GstPeriodFields{}, visit);
}

Status read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                       const GstPeriodFields& fields, const std::function<void(const GstPeriodLine&)>& visit) {
    const bool texts = fields.product_texts;
    TRY(visit_lines(conn, kGstLineSale, bill_lines_sql(kGstLineSale, bounds, fields), branch_id, bounds, texts,
                    visit));
    TRY(visit_lines(conn, kGstLineReturn, bill_lines_sql(kGstLineReturn, bounds, fields), branch_id, bounds, texts,
                    visit));
    TRY(visit_lines(conn, kGstLinePurchaseReturn, purchase_return_lines_sql(bounds, fields), branch_id, bounds,
                    texts, visit));
    return {};
}

}  // namespace tamro
