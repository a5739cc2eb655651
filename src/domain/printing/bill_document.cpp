#include "domain/printing/bill_document.h"

#include "db/sqlite.h"
#include "domain/sales/bills.h"

namespace tamro {

static Result<StoreHeader> read_store_header(sqlite3* conn, const std::string& branch_id) {
    // The branch row is read even when soft-deleted: an old bill keeps its header.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT name, address, phone, gstin, drug_license_no, state_code FROM "
                                            "branches WHERE id = ?1",
                                            branch_id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return StoreHeader{s.text(0), s.opt_text(1), s.opt_text(2), s.opt_text(3), s.opt_text(4), s.opt_text(5)};
}

Result<BillDocument> read_bill_document(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::optional<BillWithLines> found, load_bill_lines(conn, bill_id));
    if (!found) return not_found("Bill " + bill_id + " not found");
    Bill& b = found->bill;
    BillDocument doc;
    TRY_ASSIGN(doc.store, read_store_header(conn, b.branch_id));
    doc.bill_no = std::move(b.bill_no);
    doc.bill_date = std::move(b.bill_date);
    doc.bill_type = std::move(b.bill_type);
    doc.status = std::move(b.status);
    doc.customer_name = std::move(b.customer_name_snapshot);
    doc.customer_phone = std::move(b.customer_phone_snapshot);
    doc.doctor_name = std::move(b.doctor_name);
    doc.prescription_no = std::move(b.prescription_no);
    doc.patient_name = std::move(b.patient_name);
    doc.is_inter_state = b.is_inter_state;
    doc.subtotal = std::move(b.subtotal);
    doc.discount_amount = std::move(b.discount_amount);
    doc.taxable_amount = std::move(b.taxable_amount);
    doc.cgst_amount = std::move(b.cgst_amount);
    doc.sgst_amount = std::move(b.sgst_amount);
    doc.igst_amount = std::move(b.igst_amount);
    doc.round_off = std::move(b.round_off);
    doc.grand_total = std::move(b.grand_total);
    doc.payment_mode = std::move(b.payment_mode);
    doc.payment_received = std::move(b.payment_received);
    doc.payment_change = std::move(b.payment_change);
    doc.credit_due = std::move(b.credit_due);
    doc.lines.reserve(found->lines.size());
    for (BillLine& l : found->lines) {
        BillDocumentLine d;
        d.product_name = l.product_name ? std::move(*l.product_name) : "?";
        d.batch_no = std::move(l.batch_no);
        d.expiry_date = std::move(l.expiry_date);
        d.mrp = std::move(l.mrp);
        d.pack_rate = std::move(l.pack_rate);
        d.gst_rate = std::move(l.gst_rate);
        d.line_total = std::move(l.line_total);
        d.schedule = std::move(l.schedule);
        d.line_no = l.line_no;
        d.pack_qty = l.pack_qty;
        doc.lines.push_back(std::move(d));
    }
    return doc;
}

Result<BillDocument> build_bill_document(DbState& state, const std::string& bill_id) {
    DbLock db = lock_db(state);
    return read_bill_document(db.conn, bill_id);
}

}  // namespace tamro
