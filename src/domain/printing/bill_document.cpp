/*
 * Assembles the printable bill from the database. One joined query reads the bill, its doctor's
 * name and its branch header; the lines then come from read_bill_document_lines and, for a return,
 * the reference from read_return_reference. read_bill_document_lines serves both the receipt and
 * the tax invoice, choosing the lean or the full column list by tax_particulars.
 * build_bill_document takes the lock itself, while read_bill_document and the line reader expect
 * the caller to hold it.
 */
#include "domain/printing/bill_document.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/sales/bills.h"

namespace tamro {

namespace {

// The bill with its doctor and the header of the branch that owns it, in
// one statement of only the columns a printed bill shows. The branch row is
// joined even when soft-deleted: an old bill keeps its header.
constexpr const char* kBillWithHeader =
    "SELECT b.bill_no, b.bill_date, b.bill_type, b.status, b.customer_name_snapshot, b.customer_phone_snapshot, "
    "d.name, b.prescription_no, b.patient_name, b.is_inter_state, b.subtotal, b.discount_amount, "
    "b.taxable_amount, b.cgst_amount, b.sgst_amount, b.igst_amount, b.round_off, b.grand_total, b.payment_mode, "
    "b.payment_received, b.payment_change, b.credit_due, s.id, s.name, s.address, s.phone, s.gstin, "
    "s.drug_license_no, s.state_code "
    "FROM bills b LEFT JOIN doctors d ON d.id = b.doctor_id LEFT JOIN branches s ON s.id = b.branch_id "
    "WHERE b.id = ?1 AND b.branch_id = ?2 AND b.deleted_at IS NULL";

// The lines as a receipt prints them; with the tax invoice's particulars
// (the product's HSN code and the line's tax split) only when asked, so a
// receipt reads no more than it prints.
constexpr const char* kDocumentLines =
    "SELECT p.name, l.batch_no, l.expiry_date, l.mrp, l.pack_rate, l.gst_rate, l.line_total, l.schedule, "
    "l.line_no, l.pack_qty FROM bill_lines l JOIN products p ON p.id = l.product_id "
    "WHERE l.bill_id = ?1 AND l.deleted_at IS NULL ORDER BY l.line_no";
// Its first ten columns match kDocumentLines in order, so one reader loop handles both queries and
// reads the extra six only for the invoice.
constexpr const char* kInvoiceLines =
    "SELECT p.name, l.batch_no, l.expiry_date, l.mrp, l.pack_rate, l.gst_rate, l.line_total, l.schedule, "
    "l.line_no, l.pack_qty, p.hsn_code, l.discount_pct, l.taxable_amount, l.cgst_amount, l.sgst_amount, "
    "l.igst_amount FROM bill_lines l JOIN products p ON p.id = l.product_id "
    "WHERE l.bill_id = ?1 AND l.deleted_at IS NULL ORDER BY l.line_no";

}  // namespace

Result<BillDocument> read_bill_document(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    BillDocument doc;
    {
        // The bill is matched on both its id and the current branch, so a bill of another branch
        // reads as not found.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, kBillWithHeader, bill_id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return record_not_found("Bill", bill_id);
        RowReader r(s);
        doc.bill_no = r.text();
        doc.bill_date = r.text();
        doc.bill_type = r.text();
        doc.status = r.text();
        doc.customer_name = r.opt_text();
        doc.customer_phone = r.opt_text();
        doc.doctor_name = r.opt_text();
        doc.prescription_no = r.opt_text();
        doc.patient_name = r.opt_text();
        doc.is_inter_state = r.flag();
        doc.subtotal = r.text();
        doc.discount_amount = r.text();
        doc.taxable_amount = r.text();
        doc.cgst_amount = r.text();
        doc.sgst_amount = r.text();
        doc.igst_amount = r.text();
        doc.round_off = r.text();
        doc.grand_total = r.text();
        doc.payment_mode = r.text();
        doc.payment_received = r.text();
        doc.payment_change = r.text();
        doc.credit_due = r.text();
        TRY(r.status());
        // After the 22 bill columns, r.col sits on s.id. The LEFT JOIN leaves it null only when no
        // branch row matches, and that case is reported instead of printing a blank header.
        if (s.is_null(r.col)) return db_error(db::kNoRows);  // the bill's branch row is gone
        // Skips s.id, which is read only for the null test, so the header fields start at s.name.
        ++r.col;
        StoreHeader& h = doc.store;
        h.name = r.text();
        h.address = r.opt_text();
        h.phone = r.opt_text();
        h.gstin = r.opt_text();
        h.drug_license_no = r.opt_text();
        h.state_code = r.opt_text();
        TRY(r.status());
    }
    // These are receipt lines: "?" stands in for a nameless product, and without tax particulars
    // hsn and the tax split stay empty.
    TRY_ASSIGN(doc.lines, read_bill_document_lines(conn, bill_id, "?", false));
    // Only a return carries return_of; a sale leaves it empty.
    if (doc.bill_type == kBillTypeReturn) {
        TRY_ASSIGN(doc.return_of, read_return_reference(conn, bill_id));
    }
    return doc;
}

Result<std::vector<BillDocumentLine>> read_bill_document_lines(sqlite3* conn, const std::string& bill_id,
                                                               const std::string& nameless, bool tax_particulars) {
    std::vector<BillDocumentLine> lines;
    // The statement is chosen by tax_particulars; both take the same bill_id parameter and use the
    // same ordering.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, tax_particulars ? kInvoiceLines : kDocumentLines, bill_id));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        RowReader r(s);
        // The line is appended before its columns are read. On any read failure, the whole vector
        // is dropped along with the error.
        BillDocumentLine& d = lines.emplace_back();
        std::optional<std::string> name = r.opt_text();
        // A null product name becomes `nameless`, for example "?" on a receipt or "Item" on the
        // invoice.
        d.product_name = name ? std::move(*name) : nameless;
        d.batch_no = r.text();
        d.expiry_date = r.text();
        d.mrp = r.text();
        d.pack_rate = r.text();
        d.gst_rate = r.text();
        d.line_total = r.text();
        d.schedule = r.opt_text();
        d.line_no = r.i64();
        d.pack_qty = r.i64();
        // The receipt query ends after pack_qty, so checking status here keeps the loop from
        // reading columns that are not in it.
        if (!tax_particulars) {
            TRY(r.status());
            continue;
        }
        // A null HSN code becomes an empty string.
        d.hsn = r.opt_text().value_or("");
        d.discount_pct = r.text();
        d.taxable_amount = r.text();
        d.cgst_amount = r.text();
        d.sgst_amount = r.text();
        d.igst_amount = r.text();
        TRY(r.status());
    }
    return lines;
}

Result<BillDocument> build_bill_document(DbState& state, const std::string& bill_id) {
    // The lock lives until the function returns, so it covers the bill, line and return-reference
    // reads.
    DbLock db = lock_db(state);
    return read_bill_document(db.conn, bill_id);
}

}  // namespace tamro
