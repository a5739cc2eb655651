// What the e-invoice and the e-way bill share of a sale bill at the
// provider: what they read of it before a request is built (the seller
// branch, the bill's head, its buyer), the HSN form both demand of a line,
// the attempt records each keeps of a bill, and a change asked of the
// provider (a cancellation, a new vehicle) with its failures worded. The
// caller holds the connection lock for the functions taking one.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"
#include "db/sqlite.h"
#include "db/state.h"
#include "domain/sales/bill_posting.h"
#include "domain/gst/gsp.h"
#include "util/error.h"
#include "util/json.h"
#include "util/process.h"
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

// The bill's number: Db "no rows" when there is no bill.
Result<std::string> gst_bill_no(sqlite3* conn, const std::string& bill_id);

// The number of a bill about to be registered: Validation `active_message`
// when it has an active record already, Db "no rows" when there is no bill.
Result<std::string> unregistered_bill_no(sqlite3* conn, FindActiveRecord find, const std::string& bill_id,
                                         const char* active_message);

// ---- one generation of a bill's document at a time -----------------------
//
// A generation sends its request without the connection lock, and other
// processes (`serve`, `tamro call`, the window) may share the store: so the
// request is claimed by a row of gsp_generations, written in a short
// transaction of its own before anything is sent and removed once the
// outcome is kept. While the row stands, every other generation of that
// document of the bill, in any process, is refused before it sends.

// The documents whose generation is claimed.
inline constexpr const char* kIrnGeneration = "IRN";
inline constexpr const char* kEwbGeneration = "EWB";

// Who holds a claim (ProcessMark), how long one holds
// (kGenerationClaimStale) and when it no longer does
// (generation_claim_stale) are shared with the bill's cancellation, which a
// claim that holds refuses (domain/sales/bill_posting.h).

// The claim of one generation, in its own short transaction: the bill must
// still be a live posted sale (check_registrable_bill: one cancelled since
// its request was built, from any process, is refused), then `check` (the
// bill's number, or why the bill cannot have this document now), then
// Validation `busy_message` when a claim of that document of the bill holds
// (a stale one is taken over); else the claim is written. Takes the
// connection as the caller locked it, outside any transaction.
struct GenerationClaimed {
    std::string bill_no;
    std::string claimed_at;  // names this claim when it is released
};
using ClaimCheck = std::function<Result<std::string>(sqlite3*)>;
Result<GenerationClaimed> claim_generation(sqlite3* conn, const char* kind, const std::string& bill_id,
                                           const char* busy_message, const ClaimCheck& check);

// Removes the claim this process made at `claimed_at` (one another process
// took over is left alone).
Status release_generation(sqlite3* conn, const char* kind, const std::string& bill_id,
                          const std::string& claimed_at);

// A claim released once its outcome is kept (release, under the lock the
// caller holds) or, on every other way out, when it goes out of scope:
// then the lock is taken here, so the thread must not hold it.
class GenerationClaim {
public:
    GenerationClaim(DbState& db, const char* kind, std::string bill_id, std::string claimed_at)
        : db_(&db), kind_(kind), bill_id_(std::move(bill_id)), claimed_at_(std::move(claimed_at)) {}
    GenerationClaim(const GenerationClaim&) = delete;
    GenerationClaim& operator=(const GenerationClaim&) = delete;
    ~GenerationClaim();
    // Removes the claim now; `conn` is the connection the caller has locked.
    void release(sqlite3* conn);

private:
    DbState* db_;
    const char* kind_;
    std::string bill_id_, claimed_at_;
    bool held_ = true;
};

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
