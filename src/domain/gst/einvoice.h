// E-invoices: the IRN request built from a posted sale bill, and the
// records of every attempt the provider answered.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/gst/gsp.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct EInvoiceAddress {
    std::string addr1;  // the first 100 characters
    std::string loc;    // the last comma piece that is not only digits and fits 50 bytes; "NA" when none
    std::string pin;    // six digits, or empty
};

EInvoiceAddress split_einvoice_address(std::string_view address);

// "2025-04-01" -> "01/04/2025"; any other text trimmed and unchanged.
std::string format_irn_date(std::string_view date);

// The IRN request of one bill of the store's branch, with every check that
// must pass before it is sent. The caller holds the connection lock.
Result<GspDoc> build_irn_payload(sqlite3* conn, const std::string& bill_id, const std::string& seller_gstin);

struct EInvoiceRecord {
    std::string id;
    std::string bill_id;
    std::string bill_no;
    std::string status;  // GENERATED, CANCELLED or FAILED
    std::optional<std::string> irn;
    std::optional<std::string> ack_no;
    std::optional<std::string> ack_dt;
    std::optional<std::string> signed_qr_code;
    std::optional<std::string> cancel_reason;
    std::optional<std::string> cancel_remarks;
    std::optional<std::string> cancelled_at;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::string created_at;
};

// The reply form (never the signed invoice, the request or the reply texts).
Json einvoice_record_json(const EInvoiceRecord& r);

// One attempt as written.
struct EInvoiceAttempt {
    std::string bill_id;
    std::string bill_no;
    std::string status;
    std::optional<std::string> irn;
    std::optional<std::string> ack_no;
    std::optional<std::string> ack_dt;
    std::optional<std::string> signed_qr_code;
    std::optional<std::string> signed_invoice;
    std::optional<std::string> error_message;
    std::string request_json;
    std::string response_json;
    std::optional<std::string> user_id;
};

Result<EInvoiceRecord> insert_einvoice_record(sqlite3* conn, const EInvoiceAttempt& a);

// Newest first.
Result<std::vector<EInvoiceRecord>> read_einvoice_records(sqlite3* conn, const std::string& bill_id);

// The bill's latest GENERATED row: its id and IRN (which may be null).
Result<std::optional<ActiveRecord>> find_active_irn(sqlite3* conn, const std::string& bill_id);

// Whether a record of the store's branch holds `irn` (in any letter case)
// as CANCELLED: the portal keeps answering that IRN for its invoice number,
// but it is no longer live.
Result<bool> irn_cancelled_here(sqlite3* conn, const std::string& irn);

// Whether the GENERATED row `id` lacks its signed QR code.
Result<bool> einvoice_lacks_qr(sqlite3* conn, const std::string& id);

// What the look-up of a registered IRN gives a GENERATED row that lacks it:
// the signed QR code and invoice, and the acknowledgement where the row has
// none. The row keeps the reply it was written from.
struct EInvoiceCompletion {
    std::optional<std::string> ack_no, ack_dt, signed_qr_code, signed_invoice;
};
Status complete_einvoice_record(sqlite3* conn, const std::string& id, const EInvoiceCompletion& c);

// Marks the GENERATED row `id` CANCELLED as the look-up by the document
// found it cancelled on the portal (no reason code; the remarks say so),
// keeping that look-up's `reply`.
Status mark_irn_cancelled_on_portal(sqlite3* conn, const std::string& id, const std::string& reply);

}  // namespace tamro
