/*
 * Receipts and payments share one code path, steered by a VoucherKind table that holds each kind's
 * SQL, reply keys, ledger texts and party side. Posting checks the input, then inside one
 * transaction writes the numbered row and its two balancing ledger legs, and for a receipt settles
 * the customer's open sale bills; the committed row is read back. Cancelling marks the row, posts
 * the reversing legs and, for a receipt, gives its allocations back to the bills, all in one
 * transaction. The public functions convert the shared PartyVoucher into Receipt or Payment.
 */
#include "domain/accounts/vouchers.h"

#include "db/sqlite.h"
#include "domain/accounts/ledger.h"
#include "domain/accounts/voucher_rules.h"
#include "domain/core/branch.h"
#include "domain/core/numbering.h"
#include "domain/masters/masters.h"
#include "domain/accounts/payment_modes.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// What tells a receipt from a payment: its statements, each written whole,
// its reply keys, its party, its number series, its ledger texts and its
// messages.
struct VoucherKind {
    const char* noun;         // "Receipt"
    const char* party_label;  // "Customer"
    const char* party_type;   // CUSTOMER
    // The number series passed, with prefix, to next_document_number_current_fy.
    const char* doc_type;
    const char* prefix;
    // The ledger reference type used on posting; cancel_ref_type marks the reversing legs.
    const char* ref_type;
    const char* cancel_ref_type;
    // The money leg always takes the other side, so a receipt credits the customer and debits the
    // money account chosen by the mode.
    bool party_debit;         // the party's side on posting: a payment debits the supplier
    const char* party_notes;  // "{noun} {no} via {mode}" follows the noun
    const char* money_notes;  // " from customer" / " to supplier"
    // Reply keys of the number, the date, the party and its name.
    const char* number_key;
    const char* date_key;
    const char* party_key;
    const char* name_key;
    // ?1 id, ?2 branch: the columns map_voucher reads.
    const char* select_one;
    // ?1 branch, ?2 party, ?3 reference: the number of a posted voucher
    // recording it.
    const char* reference_in_use;
    // ?1 id … ?10 created_at = updated_at.
    const char* insert;
    // ?1 id, ?2 branch: number, party, amount, mode, status.
    const char* select_for_cancel;
    // ?1 updated_at, ?2 id.
    const char* cancel;
};

const VoucherKind kReceipts{
    "Receipt", "Customer", kPartyCustomer, kDocReceipt, kPrefixReceipt, kLedgerReceipt, kLedgerReceiptCancel, false,
    " via ", " from customer", "receipt_no", "receipt_date", "customer_id", "customer_name",
    "SELECT r.id, r.branch_id, r.receipt_no, r.receipt_date, r.customer_id, c.name, r.amount, r.payment_mode, "
    "r.payment_ref, r.notes, r.status, r.created_at, r.updated_at FROM receipts r LEFT JOIN customers c ON c.id = "
    "r.customer_id WHERE r.id = ?1 AND r.branch_id = ?2 AND r.deleted_at IS NULL",
    "SELECT receipt_no FROM receipts WHERE branch_id = ?1 AND customer_id = ?2 AND payment_ref = ?3 COLLATE NOCASE "
    "AND status = 'POSTED' AND deleted_at IS NULL LIMIT 1",
    "INSERT INTO receipts (id, branch_id, receipt_no, receipt_date, customer_id, amount, payment_mode, payment_ref, "
    "notes, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'POSTED', ?10, ?10, 1)",
    "SELECT receipt_no, customer_id, amount, payment_mode, status FROM receipts WHERE id = ?1 AND branch_id = ?2 AND "
    "deleted_at IS NULL",
    "UPDATE receipts SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2"};

const VoucherKind kPayments{
    "Payment", "Supplier", kPartySupplier, kDocPayment, kPrefixPayment, kLedgerPayment, kLedgerPaymentCancel, true,
    " via ", " to supplier", "payment_no", "payment_date", "supplier_id", "supplier_name",
    "SELECT p.id, p.branch_id, p.payment_no, p.payment_date, p.supplier_id, s.name, p.amount, p.payment_mode, "
    "p.payment_ref, p.notes, p.status, p.created_at, p.updated_at FROM payments p LEFT JOIN suppliers s ON s.id = "
    "p.supplier_id WHERE p.id = ?1 AND p.branch_id = ?2 AND p.deleted_at IS NULL",
    "SELECT payment_no FROM payments WHERE branch_id = ?1 AND supplier_id = ?2 AND payment_ref = ?3 COLLATE NOCASE "
    "AND status = 'POSTED' AND deleted_at IS NULL LIMIT 1",
    "INSERT INTO payments (id, branch_id, payment_no, payment_date, supplier_id, amount, payment_mode, payment_ref, "
    "notes, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'POSTED', ?10, ?10, 1)",
    "SELECT payment_no, supplier_id, amount, payment_mode, status FROM payments WHERE id = ?1 AND branch_id = ?2 AND "
    "deleted_at IS NULL",
    "UPDATE payments SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2"};

// Columns are read by position, so select_one and both list SELECTs must keep this column order.
// The party name may be null through the LEFT JOIN, and r.status() reports any failed read after
// all thirteen have been attempted.
Result<PartyVoucher> map_voucher(const db::Stmt& s) {
    RowReader r(s);
    PartyVoucher v;
    v.id = r.text();
    v.branch_id = r.text();
    v.number = r.text();
    v.date = r.text();
    v.party_id = r.text();
    v.party_name = r.opt_text();
    v.amount = r.text();
    v.payment_mode = r.text();
    v.payment_ref = r.opt_text();
    v.notes = r.opt_text();
    v.status = r.text();
    v.created_at = r.text();
    v.updated_at = r.text();
    TRY(r.status());
    return v;
}

// The 13 here matches the number of keys added; the number, date, party and name keys come from
// the kind.
void voucher_json(Json& j, const PartyVoucher& v, const VoucherKind& k) {
    JsonObjectWriter(j, 13)
        .add("id", v.id)
        .add("branch_id", v.branch_id)
        .add(k.number_key, v.number)
        .add(k.date_key, v.date)
        .add(k.party_key, v.party_id)
        .add(k.name_key, v.party_name)
        .add("amount", v.amount)
        .add("payment_mode", v.payment_mode)
        .add("payment_ref", v.payment_ref)
        .add("notes", v.notes)
        .add("status", v.status)
        .add("created_at", v.created_at)
        .add("updated_at", v.updated_at);
}

// Scoped to the current branch, so an id from another branch, or a deleted one, reads as no
// voucher.
Result<std::optional<PartyVoucher>> read_voucher(sqlite3* conn, const VoucherKind& k, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, k.select_one, id, branch));
    return first_row<PartyVoucher>(s, map_voucher);
}

// A page of the branch's receipts, newest first; the conditions asked for
// are added, each a term the indexes can seek by (the customer, the date).
Result<std::vector<PartyVoucher>> list_receipt_vouchers(sqlite3* conn, const std::optional<ReceiptListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    ReceiptListQuery q = query.value_or(ReceiptListQuery{});
    // Absent limit gives 200 rows; any limit is held to 1..1000.
    ListPageBounds page = page_bounds(q.limit, q.offset, 200, 1000);
    ListSql sql("SELECT r.id, r.branch_id, r.receipt_no, r.receipt_date, r.customer_id, c.name, r.amount, "
                "r.payment_mode, r.payment_ref, r.notes, r.status, r.created_at, r.updated_at FROM receipts r LEFT "
                "JOIN customers c ON c.id = r.customer_id WHERE r.deleted_at IS NULL AND r.branch_id = ",
                branch);
    // Each filter is trimmed and a blank one counts as absent, so it adds no term.
    if (auto p = non_empty_trimmed(q.customer_id)) sql.sql += " AND r.customer_id = " + sql.arg(*p);
    if (auto from = non_empty_trimmed(q.from_date)) sql.sql += " AND r.receipt_date >= " + sql.arg(*from);
    if (auto to = non_empty_trimmed(q.to_date)) sql.sql += " AND r.receipt_date <= " + sql.arg(*to);
    // One placeholder serves all three LIKE terms, so the search text is bound once.
    if (auto pattern = like_pattern(q.q)) {
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (r.receipt_no LIKE " + p + " OR c.name LIKE " + p + " OR r.payment_ref LIKE " + p + ")";
    }
    // created_at orders vouchers of the same date, newest entered first.
    sql.sql += " ORDER BY r.receipt_date DESC, r.created_at DESC";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn, page));
    return collect_rows<PartyVoucher>(s, map_voucher);
}

// The same for the branch's payments.
Result<std::vector<PartyVoucher>> list_payment_vouchers(sqlite3* conn, const std::optional<PaymentListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    PaymentListQuery q = query.value_or(PaymentListQuery{});
    ListPageBounds page = page_bounds(q.limit, q.offset, 200, 1000);
    ListSql sql("SELECT p.id, p.branch_id, p.payment_no, p.payment_date, p.supplier_id, s.name, p.amount, "
                "p.payment_mode, p.payment_ref, p.notes, p.status, p.created_at, p.updated_at FROM payments p LEFT "
                "JOIN suppliers s ON s.id = p.supplier_id WHERE p.deleted_at IS NULL AND p.branch_id = ",
                branch);
    if (auto p = non_empty_trimmed(q.supplier_id)) sql.sql += " AND p.supplier_id = " + sql.arg(*p);
    if (auto from = non_empty_trimmed(q.from_date)) sql.sql += " AND p.payment_date >= " + sql.arg(*from);
    if (auto to = non_empty_trimmed(q.to_date)) sql.sql += " AND p.payment_date <= " + sql.arg(*to);
    if (auto pattern = like_pattern(q.q)) {
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (p.payment_no LIKE " + p + " OR s.name LIKE " + p + " OR p.payment_ref LIKE " + p + ")";
    }
    sql.sql += " ORDER BY p.payment_date DESC, p.created_at DESC";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn, page));
    return collect_rows<PartyVoucher>(s, map_voucher);
}

Result<VoucherDraft> check_input(const VoucherKind& k, const std::optional<std::string>& date,
                                 const std::string& party, const std::string& amount, const std::string& mode,
                                 const std::optional<std::string>& ref, const std::optional<std::string>& notes) {
    VoucherDraft d;
    // Checks run in this order, so a bad amount is reported before a missing party or an unknown
    // mode. amount_text is the rounded amount as stored and posted.
    TRY_ASSIGN(d.amount, stored_voucher_amount(amount, "Amount must be greater than zero"));
    d.amount_text = to_string(d.amount);
    // A party id of only spaces becomes empty and is refused as "Customer is required" or
    // "Supplier is required".
    d.party_id = trimmed(party);
    if (d.party_id.empty()) return validation(std::string(k.party_label) + " is required");
    TRY_ASSIGN(d.mode, voucher_mode(mode));
    // The field label becomes "Receipt date" or "Payment date"; an absent date gives today.
    TRY_ASSIGN(d.date, business_date_or_today(date, std::string(k.noun) + " date"));
    d.payment_ref = non_empty_trimmed(ref);
    d.notes = non_empty_trimmed(notes);
    // Lengths are checked on the trimmed texts.
    TRY(check_length("Reference", d.payment_ref, kMaxNameChars));
    TRY(check_length("Notes", d.notes, kMaxNotesChars));
    return d;
}

// The party check, the number, the row and its two legs.
Result<std::string> write_voucher(sqlite3* conn, const VoucherKind& k, const VoucherDraft& d,
                                  const std::string& branch, const std::string& now) {
    // The kind is told apart by address, so only kReceipts itself looks in customers; every other
    // kind looks in suppliers.
    TRY_ASSIGN(bool live, live_party_exists(conn, &k == &kReceipts, d.party_id, branch));
    if (!live) return validation(std::string(k.party_label) + " not found");
    // One reference (a UTR, a cheque number) records one voucher of a party:
    // the same receipt entered twice would settle the same bills twice. A
    // cancelled voucher gives its reference back.
    if (d.payment_ref) {
        // The lookup ignores case and counts only posted, undeleted vouchers of the same party, so
        // "utr1" clashes with "UTR1".
        TRY_ASSIGN(std::optional<std::string> earlier,
                   db::query_opt_text(conn, k.reference_in_use, branch, d.party_id, *d.payment_ref));
        if (earlier) return validation(std::string(k.noun) + " " + *earlier + " already records reference " + *d.payment_ref);
    }
    // The number is taken only after every check has passed, inside the caller's transaction.
    TRY_ASSIGN(std::string number, next_document_number_current_fy(conn, branch, k.doc_type, k.prefix));
    std::string id = new_id();
    // now is bound once as ?10 and fills both created_at and updated_at.
    TRY_ASSIGN(db::Stmt ins, db::query_cached(conn, k.insert, id, branch, number, d.date, d.party_id, d.amount_text,
                                              d.mode, d.payment_ref, d.notes, now));
    TRY(ins.run());
    LedgerPosting p{branch, k.ref_type, id, now, {}};
    std::string noun = k.noun;
    // For a receipt of 500 the customer is credited 500 with notes "Receipt {number} via UPI", and
    // the money account is debited 500, so the two legs balance.
    p.legs.push_back({k.party_type, d.party_id, k.party_debit, d.amount_text, noun + " " + number + k.party_notes + d.mode});
    p.legs.push_back({ledger_party_for_payment_mode(d.mode), std::nullopt, !k.party_debit, d.amount_text,
                      noun + " " + number + k.money_notes});
    TRY(post_ledger_legs(conn, p));
    return id;
}

// Settles the customer's open credit sale bills, oldest business date first,
// with the receipt's stored amount: each bill takes min(what is left, what
// it owes), that one exact amount lowering the bill and recorded as the
// allocation. What is left stays on account.
Status settle_open_bills(sqlite3* conn, const std::string& branch, const std::string& receipt_id,
                         const VoucherDraft& d, const std::string& now) {
    struct Open {
        std::string id;
        Decimal due;
    };
    std::vector<Open> bills;
    {
        // The block ends the read before any bill is updated. Bills are taken oldest first, with
        // created_at ordering bills of the same date.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT id, credit_due FROM bills WHERE branch_id = ?1 AND "
                                                "customer_id = ?2 AND bill_type = 'SALE' AND status = 'POSTED' AND "
                                                "deleted_at IS NULL AND CAST(credit_due AS REAL) > 0 ORDER BY "
                                                "bill_date, created_at",
                                                branch, d.party_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            auto due = parse_decimal(s.view(1));
            // A credit_due that does not parse counts as zero; its share is then zero and the bill
            // is skipped.
            bills.push_back({s.text(0), due.ok() ? *due : Decimal{}});
        }
    }
    Decimal pool = d.amount;
    for (const Open& b : bills) {
        // Example: a pool of 1000 and dues of 300 and 900. The first bill takes 300 and drops to
        // 0; the second takes 700 and is left at 200. The pool then reaches 0 and the loop stops.
        if (sign(pool) <= 0) break;
        // The share is rounded to two places, so a due of 0.004 gives 0.00 and the next line skips
        // that bill.
        Decimal share = round_dp(b.due < pool ? b.due : pool, 2);
        if (sign(share) <= 0) continue;
        TRY_ASSIGN(Decimal left, sub(b.due, share));
        TRY_ASSIGN(db::Stmt up, db::query_cached(conn,
                                                 "UPDATE bills SET credit_due = ?1, updated_at = ?2, dirty = 1 WHERE "
                                                 "id = ?3",
                                                 to_string(round_dp(left, 2)), now, b.id));
        TRY(up.run());
        TRY_ASSIGN(db::Stmt al, db::query_cached(conn,
                                                 "INSERT INTO receipt_allocations (id, branch_id, receipt_id, "
                                                 "bill_id, amount, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                                 new_id(), branch, receipt_id, b.id, to_string(share), now));
        TRY(al.run());
        // The pool falls by exactly the amount recorded in the allocation.
        TRY_ASSIGN(pool, sub(pool, share));
    }
    return {};
}

// Gives every allocation of the receipt back to its bill and removes them.
Status restore_allocations(sqlite3* conn, const std::string& receipt_id, const std::string& now) {
    struct Alloc {
        std::string bill_id, amount;
    };
    std::vector<Alloc> allocs;
    {
        // All allocations are read before any bill is written back.
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT bill_id, amount FROM receipt_allocations WHERE receipt_id = ?1",
                                         receipt_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            allocs.push_back({s.text(0), s.text(1)});
        }
    }
    for (const Alloc& a : allocs) {
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT credit_due FROM bills WHERE id = ?1", a.bill_id));
        TRY_ASSIGN(bool row, s.step());
        // A missing bill stops the cancel with an error before the caller's commit is reached.
        if (!row) return db_error("bill " + a.bill_id + " of an allocation is missing");
        auto due = parse_decimal(s.view(0));
        auto back = parse_decimal(a.amount);
        // The amount is added back to what the bill still owes; a due of 200 with an allocation of
        // 700 gives 900. Unparsable texts count as zero.
        TRY_ASSIGN(Decimal sum, add(due.ok() ? *due : Decimal{}, back.ok() ? *back : Decimal{}));
        TRY(db::execute(conn, "UPDATE bills SET credit_due = ?1, updated_at = ?2, dirty = 1 WHERE id = ?3",
                        to_string(round_dp(sum, 2)), now, a.bill_id));
    }
    // The allocations are removed only after every bill has been restored.
    TRY(db::execute(conn, "DELETE FROM receipt_allocations WHERE receipt_id = ?1", receipt_id));
    return {};
}

Result<PartyVoucher> cancel_voucher(sqlite3* conn, const VoucherKind& k, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // The transaction covers the read, the status change, the reversing legs and the bill restore.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::string noun = k.noun;
    std::string number, party, amount, mode, status;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn, k.select_for_cancel, id, branch));
        TRY_ASSIGN(bool row, s.step());
        // Vouchers of another branch and deleted ones read as not found.
        if (!row) return not_found(noun + " not found");
        number = s.text(0);
        party = s.text(1);
        amount = s.text(2);
        mode = s.text(3);
        status = s.text(4);
    }
    // A second cancel is refused, so the reversing legs are never posted twice.
    if (status == "CANCELLED") return validation(noun + " already cancelled");
    TRY(db::execute(conn, k.cancel, now, id));
    LedgerPosting p{branch, k.cancel_ref_type, id, now, {}};
    std::string notes = noun + " " + number + " CANCELLED";
    // Each leg takes the opposite side from posting, using the stored amount text; a cancelled
    // receipt debits the customer and credits the money account.
    p.legs.push_back({k.party_type, party, !k.party_debit, amount, notes});
    p.legs.push_back({ledger_party_for_payment_mode(mode), std::nullopt, k.party_debit, amount, notes});
    TRY(post_ledger_legs(conn, p));
    // Only receipts have allocations to give back.
    if (&k == &kReceipts) TRY(restore_allocations(conn, id, now));
    TRY(tx.commit());
    // The row is read after commit, so the reply shows status CANCELLED.
    return read_back(read_voucher(conn, k, id), noun + " missing post-cancel");
}

// Builds T from the shared voucher and passes any error through unchanged.
template <class T>
Result<T> as(Result<PartyVoucher> v) {
    if (!v.ok()) return std::move(v).error();
    return T{std::move(*v)};
}
template <class T>
Result<std::optional<T>> as_opt(Result<std::optional<PartyVoucher>> v) {
    if (!v.ok()) return std::move(v).error();
    if (!*v) return std::optional<T>{};
    return std::optional<T>(T{std::move(**v)});
}
template <class T>
Result<std::vector<T>> as_list(Result<std::vector<PartyVoucher>> v) {
    if (!v.ok()) return std::move(v).error();
    std::vector<T> out;
    out.reserve(v->size());
    for (auto& x : *v) out.push_back(T{std::move(x)});
    return out;
}

}  // namespace

// The kind supplies the keys, so a Receipt is written with receipt_no, receipt_date, customer_id
// and customer_name.
void to_json(Json& j, const Receipt& r) { voucher_json(j, r, kReceipts); }
void to_json(Json& j, const Payment& p) { voucher_json(j, p, kPayments); }

Result<VoucherDraft> check_receipt_input(const ReceiptInput& in) {
    return check_input(kReceipts, in.receipt_date, in.customer_id, in.amount, in.payment_mode, in.payment_ref,
                       in.notes);
}
Result<VoucherDraft> check_payment_input(const PaymentInput& in) {
    return check_input(kPayments, in.payment_date, in.supplier_id, in.amount, in.payment_mode, in.payment_ref,
                       in.notes);
}

// Opens no transaction of its own; the caller must run it in one. Bills are settled after the
// insert because each allocation refers to the new receipt's id.
Result<std::string> write_receipt(sqlite3* conn, const VoucherDraft& d, const std::string& branch,
                                  const std::string& now) {
    TRY_ASSIGN(std::string id, write_voucher(conn, kReceipts, d, branch, now));
    TRY(settle_open_bills(conn, branch, id, d, now));
    return id;
}

Result<std::string> write_payment(sqlite3* conn, const VoucherDraft& d, const std::string& branch,
                                  const std::string& now) {
    return write_voucher(conn, kPayments, d, branch, now);
}

Result<Receipt> post_receipt(sqlite3* conn, const ReceiptInput& in) {
    TRY_ASSIGN(VoucherDraft d, check_receipt_input(in));
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // The transaction begins only after the input checks, so a refused input never opens one.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::string id, write_receipt(conn, d, branch, now));
    TRY(tx.commit());
    // Read after commit; a missing row becomes the error given here.
    return as<Receipt>(read_back(read_voucher(conn, kReceipts, id), "Receipt vanished after insert"));
}

Result<Payment> post_payment(sqlite3* conn, const PaymentInput& in) {
    TRY_ASSIGN(VoucherDraft d, check_payment_input(in));
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::string id, write_payment(conn, d, branch, now));
    TRY(tx.commit());
    return as<Payment>(read_back(read_voucher(conn, kPayments, id), "Payment vanished after insert"));
}

Result<Receipt> cancel_receipt_row(sqlite3* conn, const std::string& id) {
    return as<Receipt>(cancel_voucher(conn, kReceipts, id));
}
Result<Payment> cancel_payment_row(sqlite3* conn, const std::string& id) {
    return as<Payment>(cancel_voucher(conn, kPayments, id));
}

Result<std::optional<Receipt>> read_receipt(sqlite3* conn, const std::string& id) {
    return as_opt<Receipt>(read_voucher(conn, kReceipts, id));
}
Result<std::optional<Payment>> read_payment(sqlite3* conn, const std::string& id) {
    return as_opt<Payment>(read_voucher(conn, kPayments, id));
}

Result<std::vector<Receipt>> list_receipt_rows(sqlite3* conn, const std::optional<ReceiptListQuery>& q) {
    return as_list<Receipt>(list_receipt_vouchers(conn, q));
}
Result<std::vector<Payment>> list_payment_rows(sqlite3* conn, const std::optional<PaymentListQuery>& q) {
    return as_list<Payment>(list_payment_vouchers(conn, q));
}

}  // namespace tamro
