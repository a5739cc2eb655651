/*
 * Posts, reads, lists and cancels journal vouchers, each a journal_vouchers header whose lines are
 * the account_ledger rows with ref_type JOURNAL and ref_id equal to the voucher's id.
 * post_journal_voucher checks every line and the balance before it touches the database. Then, in
 * one transaction, it checks the named parties, takes the next number, inserts the header, posts
 * one ledger leg per line and commits. Reading and listing fetch headers with kSelect and attach
 * the lines through read_journal_lines. cancel_journal_row marks the header CANCELLED and posts
 * mirror legs in a single transaction.
 */
#include "domain/accounts/journals.h"

#include "db/sqlite.h"
#include "domain/accounts/ledger.h"
#include "domain/accounts/voucher_rules.h"
#include "domain/core/branch.h"
#include "domain/core/numbering.h"
#include "domain/masters/masters.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const JournalLine& l) {
    JsonObjectWriter(j, 6)
        .add("party_type", l.party_type)
        .add("party_id", l.party_id)
        .add("party_name", l.party_name)
        .add("debit", l.debit)
        .add("credit", l.credit)
        .add("notes", l.notes);
}

void to_json(Json& j, const JournalVoucher& v) {
    JsonObjectWriter(j, 10)
        .add("id", v.id)
        .add("branch_id", v.branch_id)
        .add("voucher_no", v.voucher_no)
        .add("voucher_date", v.voucher_date)
        .add("narration", v.narration)
        .add("total_amount", v.total_amount)
        .add("status", v.status)
        .add("created_at", v.created_at)
        .add("updated_at", v.updated_at)
        .add("lines", v.lines);
}

namespace {

// Ends with a space so callers can append "WHERE ..." directly; the column order must match the
// reads in map_voucher.
constexpr const char* kSelect =
    "SELECT id, branch_id, voucher_no, voucher_date, narration, total_amount, status, created_at, updated_at FROM "
    "journal_vouchers ";

// Reads the columns in kSelect's order and leaves lines empty for the caller to fill; a failed
// column read surfaces through r.status().
Result<JournalVoucher> map_voucher(const db::Stmt& s) {
    RowReader r(s);
    JournalVoucher v;
    v.id = r.text();
    v.branch_id = r.text();
    v.voucher_no = r.text();
    v.voucher_date = r.text();
    v.narration = r.text();
    v.total_amount = r.text();
    v.status = r.text();
    v.created_at = r.text();
    v.updated_at = r.text();
    TRY(r.status());
    return v;
}

// Columns follow the read_journal_lines query; party_name is null for cash and bank lines, since
// the CASE has no ELSE branch.
Result<JournalLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    JournalLine l;
    l.party_type = r.text();
    l.party_id = r.opt_text();
    l.party_name = r.opt_text();
    l.debit = r.text();
    l.credit = r.text();
    l.notes = r.opt_text();
    TRY(r.status());
    return l;
}

std::string line_msg(size_t n, std::string_view text) { return "Line " + std::to_string(n) + ": " + std::string(text); }

// One side of a line: absent or blank is zero; otherwise the exact number
// entered, rounded to 2 places once its sign has been checked.
struct Side {
    Decimal value;
};
// A parse failure is reported with the line number and the side's name. Sign and rounding are left
// to the caller, which checks the sign first.
Result<Side> line_side(size_t n, const std::optional<std::string>& raw, std::string_view what) {
    Side s;
    if (!raw || is_blank(*raw)) return s;
    auto v = parse_decimal(trim_ws(*raw));
    if (!v.ok()) return validation(line_msg(n, "invalid " + std::string(what)));
    s.value = *v;
    return s;
}

// A line after validation: party_type upper-cased, party_id dropped for cash and bank, both sides
// rounded to 2 places.
struct CheckedLine {
    std::string party_type;
    std::optional<std::string> party_id;
    Side debit, credit;
    std::optional<std::string> notes;
};

}  // namespace

// Names come from customers or suppliers by id alone, with no branch or status filter. Rows
// sharing a created_at are ordered by id.
Result<std::vector<JournalLine>> read_journal_lines(sqlite3* conn, const std::string& voucher_id) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT a.party_type, a.party_id, CASE a.party_type WHEN 'CUSTOMER' THEN "
                                            "(SELECT name FROM customers WHERE id = a.party_id) WHEN 'SUPPLIER' THEN "
                                            "(SELECT name FROM suppliers WHERE id = a.party_id) END, a.debit, "
                                            "a.credit, a.notes FROM account_ledger a WHERE a.ref_type = 'JOURNAL' AND "
                                            "a.ref_id = ?1 ORDER BY a.created_at, a.id",
                                            voucher_id));
    return collect_rows<JournalLine>(s, map_line);
}

// Only finds a header in the current branch that is not soft-deleted. The braces end the header
// statement before the lines query runs.
Result<std::optional<JournalVoucher>> read_journal_voucher(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<JournalVoucher> v;
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                std::string(kSelect) +
                                                    "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                                id, branch));
        TRY_ASSIGN(v, first_row<JournalVoucher>(s, map_voucher));
    }
    if (v) {
        TRY_ASSIGN(v->lines, read_journal_lines(conn, id));
    }
    return v;
}

// Headers are paged by page_bounds and newest first. Lines are fetched afterwards, one query per
// listed voucher.
Result<std::vector<JournalVoucher>> list_journal_rows(sqlite3* conn, const std::optional<JournalListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    JournalListQuery q = query.value_or(JournalListQuery{});
    ListPageBounds page = page_bounds(q.limit, q.offset, 100, 500);
    ListSql sql(std::string(kSelect) + "WHERE branch_id = ", branch);
    sql.sql += " AND deleted_at IS NULL";
    // Both bounds are inclusive and compare voucher_date as text after trimming.
    if (auto from = non_empty_trimmed(q.from_date)) sql.sql += " AND voucher_date >= " + sql.arg(*from);
    if (auto to = non_empty_trimmed(q.to_date)) sql.sql += " AND voucher_date <= " + sql.arg(*to);
    // The one bound pattern is used twice, matching either the voucher number or the narration.
    if (auto pattern = like_pattern(q.q)) {
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (voucher_no LIKE " + p + " OR narration LIKE " + p + ")";
    }
    sql.sql += " ORDER BY voucher_date DESC, created_at DESC";
    std::vector<JournalVoucher> out;
    {
        TRY_ASSIGN(db::Stmt s, sql.prepare(conn, page));
        TRY_ASSIGN(out, collect_rows<JournalVoucher>(s, map_voucher));
    }
    for (auto& v : out) {
        TRY_ASSIGN(v.lines, read_journal_lines(conn, v.id));
    }
    return out;
}

// Every validation step runs before the transaction begins, so a refused input writes nothing and
// takes no number.
Result<JournalVoucher> post_journal_voucher(sqlite3* conn, const JournalInput& in) {
    std::string narration = trimmed(in.narration);
    if (narration.empty()) return validation("Narration is required");
    TRY(check_length("Narration", narration, kMaxNotesChars));
    if (in.lines.size() < 2) return validation("Journal must have at least 2 lines (one debit, one credit)");
    std::vector<CheckedLine> lines;
    Decimal debits, credits;
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const size_t n = i + 1;
        const JournalLineInput& li = in.lines[i];
        CheckedLine l;
        // Input such as " cash " is trimmed and upper-cased to "CASH" before it is compared.
        l.party_type = ascii_upper(trim_ws(li.party_type));
        if (l.party_type != kPartyCustomer && l.party_type != kPartySupplier && l.party_type != kPartyCash &&
            l.party_type != kPartyBank)
            return validation(line_msg(n, "the account must be a customer, a supplier, cash or bank"));
        l.party_id = non_empty_trimmed(li.party_id);
        const bool named = l.party_type == kPartyCustomer || l.party_type == kPartySupplier;
        if (named && !l.party_id) return validation(line_msg(n, "choose the customer or supplier"));
        // Only customers and suppliers are named on the book; cash and bank
        // are single accounts.
        if (!named) l.party_id.reset();
        TRY_ASSIGN(l.debit, line_side(n, li.debit, "debit"));
        TRY_ASSIGN(l.credit, line_side(n, li.credit, "credit"));
        // The sign is checked before rounding, so -0.004 is refused even though it would round to
        // zero.
        if (sign(l.debit.value) < 0 || sign(l.credit.value) < 0)
            return validation(line_msg(n, "an amount cannot be below zero"));
        // Each side is posted rounded, so the rules hold for what is posted:
        // a line that rounds to nothing is refused, and the sums compared
        // are the sums of the posted amounts.
        l.debit.value = round_dp(l.debit.value, 2);
        l.credit.value = round_dp(l.credit.value, 2);
        // Refuses a line whose sides are both positive or both zero. Debit 10 with credit blank
        // passes (true vs false); debit 0.004 rounds to 0.00 and, with a blank credit, is refused.
        if ((sign(l.debit.value) > 0) == (sign(l.credit.value) > 0))
            return validation(line_msg(n, "enter an amount as either a debit or a credit"));
        l.notes = non_empty_trimmed(li.notes);
        TRY(check_length(line_msg(n, "notes"), l.notes, kMaxNotesChars));
        // add returns a Result, so a sum it cannot form stops the posting with that error.
        TRY_ASSIGN(debits, add(debits, l.debit.value));
        TRY_ASSIGN(credits, add(credits, l.credit.value));
        lines.push_back(std::move(l));
    }
    // Debits 100.00 against credits 60.00 and 40.00 balance. Debits 100.00 against credits 99.99
    // are refused with both totals shown.
    if (debits != credits)
        return validation("Journal does not balance: debits ₹" + to_string(debits) + " ≠ credits ₹" +
                          to_string(credits));
    // A voucher date that is absent falls back to business_date_or_today.
    TRY_ASSIGN(std::string date, business_date_or_today(in.voucher_date, "Voucher date"));

    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // Everything from the party checks to the ledger legs runs inside tx; any early return skips
    // the commit.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // A named party must be a customer (CUSTOMER line) or a supplier
    // (SUPPLIER line) of the branch; a retired one is allowed (write-offs).
    for (size_t i = 0; i < lines.size(); ++i) {
        const CheckedLine& l = lines[i];
        // Cash and bank lines carry no party_id after checking and are skipped here.
        if (!l.party_id || (l.party_type != kPartyCustomer && l.party_type != kPartySupplier)) continue;
        const char* sql = l.party_type == kPartyCustomer
                              ? "SELECT COUNT(*) FROM customers WHERE id = ?1 AND branch_id = ?2"
                              : "SELECT COUNT(*) FROM suppliers WHERE id = ?1 AND branch_id = ?2";
        TRY_ASSIGN(int64_t found, db::query_i64(conn, sql, *l.party_id, branch));
        if (found == 0) return validation(line_msg(i + 1, "party not found"));
    }
    // The number is taken only after every party has been found, inside the same transaction as
    // the insert.
    TRY_ASSIGN(std::string number, next_document_number_current_fy(conn, branch, kDocJournal, kPrefixJournal));
    // total_amount is the debit total, which the balance check has made equal to the credit total.
    TRY(db::execute(conn,
                    "INSERT INTO journal_vouchers (id, branch_id, voucher_no, voucher_date, narration, total_amount, "
                    "status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'POSTED', ?7, ?7, 1)",
                    id, branch, number, date, narration, to_string(debits), now));
    // Starts with no legs; one leg per checked line is appended below in entry order.
    LedgerPosting p{branch, kLedgerJournal, id, now, {}};
    for (const CheckedLine& l : lines) {
        // Exactly one side of each line is positive, so the leg takes that side. Its note falls
        // back to the voucher's narration when the line has none.
        const bool debit = sign(l.debit.value) > 0;
        p.legs.push_back({l.party_type, l.party_id, debit, to_string(debit ? l.debit.value : l.credit.value),
                          l.notes.value_or(narration)});
    }
    TRY(post_ledger_legs(conn, p));
    TRY(tx.commit());
    return read_back(read_journal_voucher(conn, id), "Journal vanished after insert");
}

// Works only on a non-deleted voucher of the current branch. The read, the status change and the
// mirror legs all share one transaction.
Result<JournalVoucher> cancel_journal_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::string number, narration, status;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT voucher_no, narration, status FROM journal_vouchers WHERE id = ?1 AND "
                                         "branch_id = ?2 AND deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found("Journal voucher not found");
        number = s.text(0);
        narration = s.text(1);
        status = s.text(2);
    }
    // Without this check a second cancel would post the mirror legs again and double the reversal.
    if (status == "CANCELLED") return validation("Already cancelled");
    TRY(db::execute(conn,
                    "UPDATE journal_vouchers SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2", now,
                    id));
    // Mirrors the voucher's JOURNAL rows under JOURNAL_CANCEL, with a note naming the voucher
    // number and its narration.
    TRY(post_ledger_mirror(conn, branch, kLedgerJournal, id, kLedgerJournalCancel,
                           "Journal " + number + " CANCELLED (" + narration + ")", now));
    TRY(tx.commit());
    return read_back(read_journal_voucher(conn, id), "Journal missing post-cancel");
}

}  // namespace tamro
