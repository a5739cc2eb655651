// The GST tax invoice of a stored bill (the credit note of a sales return)
// as one record: what the invoice PDF
// draws and what a tax invoice must carry. The supplier's name, address,
// GSTIN, state and drug licence; the invoice number and date; the buyer's
// name, address, GSTIN and state when the bill has a customer on record;
// the place of supply (state name and code); the prescription of a
// Schedule H bill; per line (the printable bill's line record) the
// description, HSN, batch, expiry, quantity, rate, taxable value, tax rate
// and CGST/SGST or IGST; the totals and the grand total in words. Money stays the stored text; formatting belongs to
// the drawing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/printing/bill_document.h"
#include "util/error.h"

namespace tamro {

struct InvoiceParty {
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> gstin;
    std::optional<std::string> state;  // "Karnataka (29)"
    std::optional<std::string> drug_license_no;
};

struct TaxInvoice {
    std::string bill_no;
    std::string bill_date;
    std::optional<std::string> mark;  // "CANCELLED"
    // A sales return is a credit note against the sale bill it names.
    bool is_return = false;
    std::optional<ReturnReference> return_of;
    InvoiceParty supplier;
    InvoiceParty buyer;          // name "Walk-in" without a customer
    bool buyer_on_record = false;  // a customer of the store's books
    std::optional<std::string> place_of_supply;  // "Karnataka (29)"
    bool is_inter_state = false;
    // The prescription, for a bill with a doctor, prescription or patient.
    std::optional<std::string> doctor_name;
    std::optional<std::string> doctor_registration_no;
    std::optional<std::string> prescription_no;
    std::optional<std::string> prescription_date;
    std::optional<std::string> patient_name;
    std::optional<std::string> patient_address;
    std::vector<BillDocumentLine> lines;  // products without a name: "Item"
    std::string subtotal;
    std::string discount_amount;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string round_off;
    std::string grand_total;
    std::string amount_in_words;  // "Rupees One Lakh Twenty Thousand Only"
    std::string payment_mode;
    std::string payment_received;
    std::string credit_due;
};

// The live bill of the store's branch (any type or status) as a tax
// invoice, on a connection the caller has locked. NotFound "Bill {} not
// found"; no branch: the setup Validation error; a query failing: Db.
Result<TaxInvoice> read_tax_invoice(sqlite3* conn, const std::string& bill_id);

// "29" -> "Karnataka"; none for a code that is not a GST state code.
std::optional<std::string> gst_state_name(std::string_view code);

// A rupee amount in words, Indian style: "1906508.50" -> "Rupees Nineteen
// Lakh Six Thousand Five Hundred Eight and Fifty Paise Only"; "0" ->
// "Rupees Zero Only". Paise are rounded half up to two places. A text that
// is not a plain decimal gives "".
std::string rupees_in_words(std::string_view amount);

}  // namespace tamro
