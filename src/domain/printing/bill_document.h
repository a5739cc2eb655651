// The printable bill: the store's header, the bill's numbers, parties,
// lines, totals and payment, exactly as stored. Every receipt layout and
// printer job works from this one record; formatting belongs to them. Its
// line record is the tax invoice's line too (invoice_document.h), read by
// the one line reader below.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/state.h"
#include "domain/sales/sales_returns.h"
#include "util/error.h"

namespace tamro {

// The store's identity, from the branch row that owns the bill.
struct StoreHeader {
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> gstin;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> state_code;  // carried; no receipt prints it
};

struct BillDocumentLine {
    std::string product_name;  // "?" when the product has no name ("Item" on the tax invoice)
    std::string batch_no;
    std::string expiry_date;
    std::string mrp;  // carried; no receipt prints it
    std::string pack_rate;
    std::string gst_rate;
    std::string line_total;
    std::optional<std::string> schedule;
    int64_t line_no = 0;  // carried; no receipt prints it
    int64_t pack_qty = 0;
    // The tax invoice's, read only for it; no receipt prints them.
    std::string hsn;  // the product's HSN code, "" when it has none
    std::string discount_pct;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
};

struct BillDocument {
    StoreHeader store;
    std::string bill_no;
    std::string bill_date;
    std::string bill_type;  // "SALE" or "RETURN"
    std::string status;     // "POSTED" or "CANCELLED"
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> doctor_name;
    std::optional<std::string> prescription_no;
    std::optional<std::string> patient_name;
    bool is_inter_state = false;
    std::string subtotal;
    std::string discount_amount;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string round_off;
    std::string grand_total;
    std::string payment_mode;
    std::string payment_received;
    std::string payment_change;
    std::string credit_due;
    std::vector<BillDocumentLine> lines;  // in line_no order
    // A sales return: the sale bill it goes against and where the money went.
    std::optional<ReturnReference> return_of;
};

// The live bill `bill_id` of the store's branch (any type or status) as a
// document, on a connection the caller has locked. No such bill: NotFound
// "Bill {} not found"; no branch: the setup Validation error; the bill's
// branch row missing: the database's no-rows error.
Result<BillDocument> read_bill_document(sqlite3* conn, const std::string& bill_id);

// The live lines of the bill `bill_id`, in line_no order, with their
// products' names (`nameless` for a product without one); with
// tax_particulars also the HSN codes and the tax split (left empty
// otherwise). A query failing: Db.
Result<std::vector<BillDocumentLine>> read_bill_document_lines(sqlite3* conn, const std::string& bill_id,
                                                               const std::string& nameless, bool tax_particulars);

// The same, taking the connection's lock only for the reads: the caller
// must not hold it.
Result<BillDocument> build_bill_document(DbState& db, const std::string& bill_id);

}  // namespace tamro
