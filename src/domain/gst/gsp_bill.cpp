/*
 * Implements the steps the e-invoice and e-way bill share around a provider request.
 * claim_generation, in one transaction, rechecks that the bill is a live posted sale, runs the
 * caller's check, then either refuses because a fresh claim row of that kind exists or writes this
 * process's row over a stale one and commits. release_generation deletes only the row matching
 * this process's pid and claim time, and GenerationClaim ties that release to scope. The readers
 * load the seller branch, the bill head and the buyer, and post_gsp_change words transport
 * failures, refusals and unconfirmed changes with the caller's prefixes.
 */
#include "domain/gst/gsp_bill.h"

#include "util/log.h"
#include "util/process.h"

namespace tamro {

namespace {

constexpr const char* kLogTarget = "gsp";

}  // namespace

Result<GenerationClaimed> claim_generation(sqlite3* conn, const char* kind, const std::string& bill_id,
                                           const char* busy_message, const ClaimCheck& check) {
    // The claim row is committed only at the end, so an early return after any failed check leaves
    // no claim committed.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT bill_type, status, deleted_at IS NOT NULL FROM bills WHERE id = ?1",
                                         bill_id));
        TRY_ASSIGN(bool row, s.step());
        // A missing bill is Db "no rows" before the caller's check runs.
        if (!row) return db_error(db::kNoRows);
        // Rechecked inside the transaction, so a bill cancelled by any process since its request
        // was built is refused here.
        TRY(check_registrable_bill(s.view(0), s.view(1), s.i64(2) != 0));
    }
    // The caller's check runs after the bill test, in the same transaction; the text it returns
    // becomes the claimed bill number.
    TRY_ASSIGN(std::string bill_no, check(conn));
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT owner_pid, owner_start, owner_boot, owner_ns, claimed_at FROM "
                                         "gsp_generations WHERE bill_id = ?1 AND kind = ?2",
                                         bill_id, kind));
        TRY_ASSIGN(bool row, s.step());
        // An existing row for this bill and kind refuses while it is fresh; a stale one is logged
        // and then overwritten by the INSERT OR REPLACE below.
        if (row) {
            ProcessMark owner{s.i64(0), s.opt_i64(1), s.opt_text(2), s.opt_text(3)};
            const std::string at = s.text(4);
            if (!generation_claim_stale(owner, at)) return validation(busy_message);
            log::warn(kLogTarget, "a generation claim left behind is taken over",
                      {{"kind", kind}, {"pid", std::to_string(owner.pid)}, {"claimed_at", at}});
        }
    }
    const ProcessMark self = this_process_mark();
    // The timestamp stored with the row is returned so that release can match on it; a claim
    // another process took over carries a different time and survives this process's release.
    GenerationClaimed out{std::move(bill_no), now_timestamp()};
    TRY(db::execute(conn,
                    "INSERT OR REPLACE INTO gsp_generations (bill_id, kind, owner_pid, owner_start, owner_boot, "
                    "owner_ns, claimed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    bill_id, kind, self.pid, self.start, self.boot, self.ns, out.claimed_at));
    TRY(tx.commit());
    return out;
}

Status release_generation(sqlite3* conn, const char* kind, const std::string& bill_id,
                          const std::string& claimed_at) {
    TRY(db::execute(conn,
                    "DELETE FROM gsp_generations WHERE bill_id = ?1 AND kind = ?2 AND owner_pid = ?3 AND "
                    "claimed_at = ?4",
                    bill_id, kind, this_process_mark().pid, claimed_at));
    return {};
}

GenerationClaim::~GenerationClaim() {
    // After release() has run, held_ is false and the destructor does nothing; otherwise it takes
    // the lock itself, so the thread must not already hold it.
    if (!held_) return;
    DbLock db = lock_db(*db_);
    release(db.conn);
}

void GenerationClaim::release(sqlite3* conn) {
    if (!held_) return;
    // Cleared before the delete, so a failed removal is not retried by the destructor and the row
    // waits until it is stale.
    held_ = false;
    Status st = release_generation(conn, kind_, bill_id_, claimed_at_);
    // Left standing, the claim blocks this document of the bill until it
    // is stale.
    if (!st.ok())
        log::warn(kLogTarget, "a generation claim could not be removed",
                  {{"kind", kind_}, {"e", st.error().display()}});
}

Result<GstSeller> read_gst_seller(sqlite3* conn, const std::string& branch_id) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT name, code, COALESCE(address, ''), COALESCE(phone, ''), "
                                     "COALESCE(email, ''), COALESCE(state_code, '') FROM branches WHERE id = ?1",
                                     branch_id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    // The COALESCE in the query turns unset texts into "" rather than null.
    return GstSeller{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
}

Result<GstBillHead> read_registrable_bill(sqlite3* conn, const std::string& bill_id, const std::string& branch_id) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT bill_no, bill_date, customer_id, customer_name_snapshot, "
                                     "taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, "
                                     "bill_type, status, deleted_at IS NOT NULL FROM bills "
                                     "WHERE id = ?1 AND branch_id = ?2",
                                     bill_id, branch_id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    // Columns 10 to 12 are checked first: the bill's kind and status are refused before its number
    // is looked at.
    TRY(check_registrable_bill(s.view(10), s.view(11), s.i64(12) != 0));
    TRY(check_gst_document_no(s.view(0)));
    return GstBillHead{s.text(0), s.text(1), s.opt_text(2), s.opt_text(3), s.text(4),
                       s.text(5), s.text(6), s.text(7), s.text(8), s.text(9)};
}

std::optional<GstBuyer> read_gst_buyer(sqlite3* conn, const std::string& customer_id) {
    auto s = db::query(conn, "SELECT name, gstin, address, phone, state_code FROM customers WHERE id = ?1",
                       customer_id);
    // A failed query, a failed step and a missing customer all end as none and cannot be told
    // apart.
    if (!s.ok()) return std::nullopt;
    auto row = s->step();
    if (!row.ok() || !*row) return std::nullopt;
    return GstBuyer{s->text(0), s->opt_text(1), s->opt_text(2), s->opt_text(3), s->opt_text(4)};
}

bool is_hsn_code(std::string_view code) {
    // "3004" and "30049000" pass; "30049" fails on its length and "3004.9" on the dot.
    if (code.size() != 4 && code.size() != 6 && code.size() != 8) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

Result<EInvoiceConfig> require_complete_gsp_config(sqlite3* conn, const char* none_message,
                                                   const char* incomplete_message) {
    TRY_ASSIGN(EInvoiceConfig cfg, require_gsp_config(conn, none_message));
    // Settings that exist but are not complete enough to call get their own message.
    if (!einvoice_configured(cfg)) return validation(incomplete_message);
    return cfg;
}

Result<std::string> unregistered_bill_no(sqlite3* conn, FindActiveRecord find, const std::string& bill_id,
                                         const char* active_message) {
    // A read error propagates as is; an existing active record refuses before the bill number is
    // read.
    TRY_ASSIGN(auto active, find(conn, bill_id));
    if (active) return validation(active_message);
    return gst_bill_no(conn, bill_id);
}

Result<std::string> gst_bill_no(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(auto bill_no, db::query_opt_text(conn, "SELECT bill_no FROM bills WHERE id = ?1", bill_id));
    if (!bill_no) return db_error(db::kNoRows);
    return std::move(*bill_no);
}

Result<ActiveRecord> require_active_record(sqlite3* conn, FindActiveRecord find, const std::string& bill_id,
                                           const char* none_message, const char* no_number_message) {
    auto found = find(conn, bill_id);
    // A read error is also reported as none_message, not as the underlying error.
    if (!found.ok() || !*found) return validation(none_message);
    // An active record with a null number is Internal, not Validation.
    if (!(*found)->number) return internal(no_number_message);
    return std::move(**found);
}

Result<GspOutcome> post_gsp_change(const EInvoiceConfig& cfg, std::string_view path, const GspDoc& body,
                                   const char* marker, const char* snake_marker, const GspChangeWords& words) {
    // Errors gsp_post returns itself, such as a base URL that is not https, propagate unchanged.
    TRY_ASSIGN(GspOutcome out, gsp_post(cfg, path, compact_json(body)));
    if (out.transport_failure) return validation(words.transport + *out.transport_failure);
    // A transport failure is tested first, since success() is false for it too and the status
    // would not apply.
    if (!out.success()) return validation(words.refused + gsp_refusal_words(out));
    // Even a 2xx body must carry the marker and no error entries before the change counts as made.
    TRY(check_gsp_confirmation(out.body, marker, snake_marker, words.unconfirmed));
    return out;
}

}  // namespace tamro
