/*
 * Records post-dated cheques and moves each one out of PENDING into exactly one of CLEARED,
 * BOUNCED or CANCELLED. Cheque rows are read and changed only within the connection's current
 * branch, and reads and updates skip soft-deleted rows. record_pdc validates its input and inserts
 * a PENDING row. clear_pdc, inside one transaction, writes a receipt or payment voucher built from
 * the cheque and then flips the status under a PENDING guard. Bounce and cancel use leave_pending,
 * a single guarded UPDATE that writes no voucher. Every writer returns the row re-read through
 * read_pdc, so the joined party and bank names are filled in.
 */
#include "domain/accounts/pdcs.h"

#include "db/sqlite.h"
#include "domain/accounts/ledger.h"
#include "domain/accounts/voucher_rules.h"
#include "domain/accounts/vouchers.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

// The 20 passed here matches the number of fields added below, so a new field needs both changed.
void to_json(Json& j, const Pdc& p) {
    JsonObjectWriter(j, 20)
        .add("id", p.id)
        .add("branch_id", p.branch_id)
        .add("cheque_no", p.cheque_no)
        .add("cheque_date", p.cheque_date)
        .add("amount", p.amount)
        .add("direction", p.direction)
        .add("party_type", p.party_type)
        .add("party_id", p.party_id)
        .add("party_name", p.party_name)
        .add("bank_name", p.bank_name)
        .add("deposit_bank_id", p.deposit_bank_id)
        .add("deposit_bank_name", p.deposit_bank_name)
        .add("status", p.status)
        .add("cleared_at", p.cleared_at)
        .add("bounce_reason", p.bounce_reason)
        .add("notes", p.notes)
        .add("receipt_id", p.receipt_id)
        .add("payment_id", p.payment_id)
        .add("created_at", p.created_at)
        .add("updated_at", p.updated_at);
}

namespace {

// The column order must match the order in which map_pdc reads. The party name comes from
// whichever LEFT JOIN matches party_type, so a missing party gives a NULL name instead of dropping
// the row. The trailing space lets callers append WHERE directly.
constexpr const char* kSelect =
    "SELECT p.id, p.branch_id, p.cheque_no, p.cheque_date, p.amount, p.direction, p.party_type, p.party_id, CASE "
    "p.party_type WHEN 'CUSTOMER' THEN c.name WHEN 'SUPPLIER' THEN s.name END, p.bank_name, p.deposit_bank_id, "
    "ba.name, p.status, p.cleared_at, p.bounce_reason, p.notes, p.receipt_id, p.payment_id, p.created_at, "
    "p.updated_at FROM post_dated_cheques p LEFT JOIN customers c ON p.party_type = 'CUSTOMER' AND c.id = "
    "p.party_id LEFT JOIN suppliers s ON p.party_type = 'SUPPLIER' AND s.id = p.party_id LEFT JOIN bank_accounts ba "
    "ON ba.id = p.deposit_bank_id ";

// RowReader reads the columns in sequence, and its status is checked once after the last field.
// Reordering either this code or kSelect shifts every field after the change.
Result<Pdc> map_pdc(const db::Stmt& s) {
    RowReader r(s);
    Pdc p;
    p.id = r.text();
    p.branch_id = r.text();
    p.cheque_no = r.text();
    p.cheque_date = r.text();
    p.amount = r.text();
    p.direction = r.text();
    p.party_type = r.text();
    p.party_id = r.text();
    p.party_name = r.opt_text();
    p.bank_name = r.opt_text();
    p.deposit_bank_id = r.opt_text();
    p.deposit_bank_name = r.opt_text();
    p.status = r.text();
    p.cleared_at = r.opt_text();
    p.bounce_reason = r.opt_text();
    p.notes = r.opt_text();
    p.receipt_id = r.opt_text();
    p.payment_id = r.opt_text();
    p.created_at = r.text();
    p.updated_at = r.text();
    TRY(r.status());
    return p;
}

}  // namespace

// A cheque of another branch, or one that is soft-deleted, reads as absent, the same as an unknown
// id.
Result<std::optional<Pdc>> read_pdc(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSelect) +
                                                "WHERE p.id = ?1 AND p.branch_id = ?2 AND p.deleted_at IS NULL",
                                            id, branch));
    return first_row<Pdc>(s, map_pdc);
}

Result<std::vector<Pdc>> list_pdc_rows(sqlite3* conn, const std::optional<PdcListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // With no query, every filter takes its default, so only the branch and the page limit narrow
    // the list.
    PdcListQuery q = query.value_or(PdcListQuery{});
    ListPageBounds page = page_bounds(q.limit, q.offset, 200, 1000);
    ListSql sql(std::string(kSelect) + "WHERE p.branch_id = ", branch);
    sql.sql += " AND p.deleted_at IS NULL";
    // Status, direction and party type are upper-cased before they are compared, so "pending"
    // matches the stored PENDING. Blank filters are skipped.
    if (auto v = non_empty_trimmed(q.status)) sql.sql += " AND p.status = " + sql.arg(ascii_upper(*v));
    if (auto v = non_empty_trimmed(q.direction)) sql.sql += " AND p.direction = " + sql.arg(ascii_upper(*v));
    if (auto v = non_empty_trimmed(q.party_type)) sql.sql += " AND p.party_type = " + sql.arg(ascii_upper(*v));
    // Both date bounds are inclusive and compared with cheque_date as text.
    if (auto from = non_empty_trimmed(q.from_date)) sql.sql += " AND p.cheque_date >= " + sql.arg(*from);
    if (auto to = non_empty_trimmed(q.to_date)) sql.sql += " AND p.cheque_date <= " + sql.arg(*to);
    // One term is matched against the cheque number or the party name. The other join's name is
    // NULL, so its LIKE never matches.
    if (auto pattern = like_pattern(q.q)) {
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (p.cheque_no LIKE " + p + " OR c.name LIKE " + p + " OR s.name LIKE " + p + ")";
    }
    // The latest cheque date comes first, and cheques with the same date are ordered by newest
    // creation time.
    sql.sql += " ORDER BY p.cheque_date DESC, p.created_at DESC";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn, page));
    return collect_rows<Pdc>(s, map_pdc);
}

Result<Pdc> record_pdc(sqlite3* conn, const PdcInput& in) {
    std::string cheque_no = trimmed(in.cheque_no);
    if (cheque_no.empty()) return validation("Cheque no. is required");
    TRY(check_length("Cheque no.", cheque_no, kMaxNameChars));
    TRY(check_length("Bank name", in.bank_name, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    // Direction and party type are trimmed and upper-cased, so " received " is accepted as
    // RECEIVED.
    std::string direction = ascii_upper(trim_ws(in.direction));
    if (direction != "RECEIVED" && direction != "ISSUED") return validation("Direction must be RECEIVED or ISSUED");
    std::string party_type = ascii_upper(trim_ws(in.party_type));
    if (party_type != kPartyCustomer && party_type != kPartySupplier)
        return validation("party_type must be CUSTOMER or SUPPLIER");
    // Clearing posts a receipt for a received cheque and a payment for an
    // issued one, so the pair is fixed from the start.
    if ((direction == "RECEIVED") != (party_type == kPartyCustomer))
        return validation("A received cheque comes from a customer, an issued cheque goes to a supplier");
    // The amount is parsed here and stored as the text of the parsed value.
    TRY_ASSIGN(Decimal amount, stored_voucher_amount(in.amount, "Amount must be > 0"));
    TRY_ASSIGN(std::string cheque_date, business_date(in.cheque_date, "Cheque date"));
    std::string party_id = trimmed(in.party_id);
    // A blank deposit bank id counts as none.
    std::optional<std::string> deposit = non_empty_trimmed(in.deposit_bank_id);

    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const bool customer = party_type == kPartyCustomer;
    // The party must pass live_party_exists for this branch; otherwise the request fails with a
    // validation error rather than not-found.
    TRY_ASSIGN(bool live, live_party_exists(conn, customer, party_id, branch));
    if (!live) return validation(customer ? "Customer not found" : "Supplier not found");
    if (deposit) {
        // The deposit bank is looked up by id alone, and a missing one gives a database error, not
        // a validation error.
        TRY_ASSIGN(int64_t found, db::query_i64(conn, "SELECT COUNT(*) FROM bank_accounts WHERE id = ?1", *deposit));
        if (found == 0) return db_error("Deposit bank account not found");
    }
    // ?12 fills both created_at and updated_at with the same stamp.
    std::string id = new_id(), now = now_timestamp();
    auto inserted = db::execute(conn,
                                "INSERT INTO post_dated_cheques (id, branch_id, cheque_no, cheque_date, amount, "
                                "direction, party_type, party_id, bank_name, deposit_bank_id, status, notes, "
                                "created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                "'PENDING', ?11, ?12, ?12, 1)",
                                id, branch, cheque_no, cheque_date, to_string(amount), direction, party_type,
                                party_id, non_empty_trimmed(in.bank_name), deposit, non_empty_trimmed(in.notes), now);
    // Only a violation of uq_pdc_no is reworded; every other insert error is returned unchanged.
    if (!inserted.ok()) {
        if (is_unique_violation(inserted.error(), "uq_pdc_no"))
            return db_error("Cheque no. " + cheque_no + " is already recorded for this party");
        return std::move(inserted).error();
    }
    // Reading the row back gives the reply the joined party and bank names.
    return read_back(read_pdc(conn, id), "PDC vanished");
}

Result<Pdc> clear_pdc(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    // The voucher and the cheque's new state are one transaction, and the
    // cheque's state is read inside it: a cheque is CLEARED exactly when its
    // voucher is posted, once.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // The branch and the cheque are both read inside the transaction, so the status check below
    // sees the same state the UPDATE guards.
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::optional<Pdc> cheque, read_pdc(conn, id));
    if (!cheque) return not_found("Cheque not found");
    // For example, a BOUNCED or CANCELLED cheque is refused here before any voucher is built.
    if (cheque->status != "PENDING") return validation("Cheque is not PENDING — cannot clear");
    std::string notes = "PDC " + cheque->cheque_no + " cleared";
    const bool received = cheque->direction == "RECEIVED";
    VoucherDraft d;
    // The voucher is built from the cheque's stored fields with mode "CHEQUE" and runs through the
    // same input checks as a voucher typed in by hand, so it can still be refused here.
    if (received) {
        TRY_ASSIGN(d, check_receipt_input({std::nullopt, cheque->party_id, cheque->amount, "CHEQUE", cheque->cheque_no,
                                           notes}));
    } else {
        TRY_ASSIGN(d, check_payment_input({std::nullopt, cheque->party_id, cheque->amount, "CHEQUE", cheque->cheque_no,
                                           notes}));
    }
    // Only one of the two ids is set; the other stays empty and is written as NULL.
    std::optional<std::string> receipt_id, payment_id;
    if (received) {
        TRY_ASSIGN(receipt_id, write_receipt(conn, d, branch, now));
    } else {
        TRY_ASSIGN(payment_id, write_payment(conn, d, branch, now));
    }
    // The status guard is repeated in the UPDATE. If no row changed, the cheque left PENDING after
    // it was read, and returning before commit leaves the voucher uncommitted.
    TRY_ASSIGN(int64_t changed, db::execute(conn,
                                            "UPDATE post_dated_cheques SET status = 'CLEARED', cleared_at = ?1, "
                                            "updated_at = ?1, receipt_id = ?2, payment_id = ?3, dirty = 1 WHERE id = "
                                            "?4 AND branch_id = ?5 AND deleted_at IS NULL AND status = 'PENDING'",
                                            now, receipt_id, payment_id, id, branch));
    if (changed == 0) return internal("Cheque changed state while posting the voucher");
    TRY(tx.commit());
    return read_back(read_pdc(conn, id), "PDC vanished");
}

namespace {

// A cheque leaves PENDING at most once: one UPDATE guarded by the status;
// nothing changed (an unknown id included) is refused with `refused`. A
// bounce also stamps cleared_at and keeps its reason.
Result<Pdc> leave_pending(sqlite3* conn, const std::string& id, bool bounce, const std::optional<std::string>& reason,
                          const char* refused) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // ?1 is the time stamp, ?2 and ?3 are shared by both updates, and only the bounce binds ?4.
    const char* guard = " WHERE id = ?2 AND branch_id = ?3 AND deleted_at IS NULL AND status = 'PENDING'";
    int64_t changed = 0;
    if (bounce) {
        TRY_ASSIGN(changed, db::execute(conn,
                                        std::string("UPDATE post_dated_cheques SET status = 'BOUNCED', bounce_reason "
                                                    "= ?4, cleared_at = ?1, updated_at = ?1, dirty = 1") + guard,
                                        now, id, branch, reason));
    } else {
        TRY_ASSIGN(changed, db::execute(conn,
                                        std::string("UPDATE post_dated_cheques SET status = 'CANCELLED', updated_at = "
                                                    "?1, dirty = 1") + guard,
                                        now, id, branch));
    }
    // An unknown id, another branch's cheque, a deleted one and one already out of PENDING all get
    // the same message.
    if (changed == 0) return validation(refused);
    return read_back(read_pdc(conn, id), "PDC vanished");
}

}  // namespace

Result<Pdc> bounce_pdc(sqlite3* conn, const std::string& id, const std::optional<std::string>& reason) {
    // The length is checked on the raw reason; a blank reason is stored as NULL after trimming.
    TRY(check_length("Bounce reason", reason, kMaxNotesChars));
    return leave_pending(conn, id, true, non_empty_trimmed(reason), "Cheque is not PENDING — cannot mark bounced");
}

Result<Pdc> cancel_pdc(sqlite3* conn, const std::string& id) {
    // A cancellation sets no reason and leaves cleared_at untouched.
    return leave_pending(conn, id, false, std::nullopt, "Only PENDING cheques can be cancelled");
}

}  // namespace tamro
