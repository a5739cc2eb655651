// What the e-invoice and the e-way bill share of a sale bill at the
// provider: what they read of it before a request is built (the seller
// branch, the bill's head, its buyer), the HSN form both demand of a line,
// the attempt records each keeps of a bill, and a change asked of the
// provider (a cancellation, a new vehicle) with its failures worded. The
// caller holds the connection lock for the functions taking one.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"
#include "db/sqlite.h"
#include "domain/gst/gsp.h"
#include "util/error.h"
#include "util/json.h"
#include "util/time.h"

namespace tamro {

// The branch as the seller; a text that is not set reads "".
struct GstSeller {
    std::string name, code, address, phone, email, state_code;
};

// Db "no rows" when there is no such branch.
Result<GstSeller> read_gst_seller(sqlite3* conn, const std::string& branch_id);

// The head of a bill that may go to the provider, amounts as stored.
struct GstBillHead {
    std::string bill_no, bill_date;
    std::optional<std::string> customer_id, customer_name;  // the name as billed
    std::string taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total;
};

// The bill of the branch: Db "no rows" when it has none of that id; then the
// bill must be a live posted sale (check_registrable_bill) whose number GST
// takes (check_gst_document_no).
Result<GstBillHead> read_registrable_bill(sqlite3* conn, const std::string& bill_id, const std::string& branch_id);

struct GstBuyer {
    std::string name;
    std::optional<std::string> gstin, address, phone, state_code;
};

// The bill's customer; none when it cannot be read.
std::optional<GstBuyer> read_gst_buyer(sqlite3* conn, const std::string& customer_id);

// 4, 6 or 8 ASCII digits.
bool is_hsn_code(std::string_view code);

// The attempt records of one bill in `table`, newest first: `columns`
// selected and each row read by `from_row`.
template <class R>
Result<std::vector<R>> read_bill_records(sqlite3* conn, const char* table, const char* columns,
                                         const std::string& bill_id, R (*from_row)(const db::Stmt&)) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string("SELECT ") + columns + " FROM " + table +
                                         " WHERE bill_id = ?1 ORDER BY created_at DESC, rowid DESC",
                                     bill_id));
    return collect_rows<R>(s, [from_row](const db::Stmt& row) -> Result<R> { return from_row(row); });
}

// The bill's records as replies give them, newest first: `read` then `to_json`.
template <class R>
Result<Json> bill_records_json(sqlite3* conn, Result<std::vector<R>> (*read)(sqlite3*, const std::string&),
                               Json (*to_json)(const R&), const std::string& bill_id) {
    TRY_ASSIGN(std::vector<R> list, read(conn, bill_id));
    Json out = Json::array();
    for (const R& r : list) out.push_back(to_json(r));
    return out;
}

// The stored settings, complete enough to call: none is Validation
// `none_message`, incomplete ones (einvoice_configured) `incomplete_message`.
Result<EInvoiceConfig> require_complete_gsp_config(sqlite3* conn, const char* none_message,
                                                   const char* incomplete_message);

// How a bill's active record is found (find_active_irn, find_active_eway_bill).
using FindActiveRecord = Result<std::optional<ActiveRecord>> (*)(sqlite3*, const std::string&);

// The number of a bill about to be registered: Validation `active_message`
// when it has an active record already, Db "no rows" when there is no bill.
Result<std::string> unregistered_bill_no(sqlite3* conn, FindActiveRecord find, const std::string& bill_id,
                                         const char* active_message);

// The bill's active record: Validation `none_message` when it has none or
// it cannot be read, Internal `no_number_message` when it holds no number.
Result<ActiveRecord> require_active_record(sqlite3* conn, FindActiveRecord find, const std::string& bill_id,
                                           const char* none_message, const char* no_number_message);

// The opening words of a change's failures, each followed by the
// transport's description, the status and reply, or what the reply lacks.
struct GspChangeWords {
    const char* transport;    // no answer
    const char* refused;      // not 2xx
    const char* unconfirmed;  // 2xx without the confirmation
};

// The words of a cancellation, the same for either document.
inline constexpr GspChangeWords kGspCancelWords{"Cancel failed: ", "Cancel failed: ",
                                                "Cancel not confirmed by the GST provider: "};
inline constexpr GspChangeWords kGspVehicleWords{"Vehicle update failed: ", "Vehicle update failed: ",
                                                 "Vehicle update not confirmed by the GST provider: "};

// Posts `body` to `path` and checks the provider confirmed the change
// (check_gsp_confirmation with the marker); Validation in `words` else.
// Takes no lock and needs none.
Result<GspOutcome> post_gsp_change(const EInvoiceConfig& cfg, std::string_view path, const GspDoc& body,
                                   const char* marker, const char* snake_marker, const GspChangeWords& words);

// Marks the bill's record `id` in `table` cancelled (mark_record_cancelled,
// now) and reads it back through `read`; Internal when it is gone.
template <class R>
Result<R> cancel_bill_record(sqlite3* conn, const char* table,
                             Result<std::vector<R>> (*read)(sqlite3*, const std::string&), const std::string& bill_id,
                             const std::string& id, const std::string& reason, const std::string& remarks,
                             const std::string& reply) {
    TRY(mark_record_cancelled(conn, table, id, reason, remarks, now_timestamp(), reply));
    TRY_ASSIGN(std::vector<R> list, read(conn, bill_id));
    return pick_record_by_id(list, id, "record vanished after cancel");
}

}  // namespace tamro
