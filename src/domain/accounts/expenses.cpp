/*
 * Keeps the branch's expense vouchers and their ledger postings in step. post_expense checks all
 * input first, then in one transaction draws the next voucher number, inserts the POSTED row and
 * posts two equal legs. The legs credit the party that the payment mode maps to and debit the
 * expense party. cancel_expense_row reverses those legs in its own transaction and marks the row
 * CANCELLED. Reads and lists see only the current branch's rows whose deleted_at is NULL.
 * map_expense follows kSelect's column order.
 */
#include "domain/accounts/expenses.h"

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

void to_json(Json& j, const Expense& e) {
    JsonObjectWriter(j, 13)
        .add("id", e.id)
        .add("branch_id", e.branch_id)
        .add("voucher_no", e.voucher_no)
        .add("expense_date", e.expense_date)
        .add("category", e.category)
        .add("description", e.description)
        .add("amount", e.amount)
        .add("payment_mode", e.payment_mode)
        .add("payment_ref", e.payment_ref)
        .add("notes", e.notes)
        .add("status", e.status)
        .add("created_at", e.created_at)
        .add("updated_at", e.updated_at);
}

namespace {

constexpr const char* kSelect =
    "SELECT id, branch_id, voucher_no, expense_date, category, description, amount, payment_mode, payment_ref, notes, "
    "status, created_at, updated_at FROM expenses ";

Result<Expense> map_expense(const db::Stmt& s) {
    RowReader r(s);
    Expense e;
    e.id = r.text();
    e.branch_id = r.text();
    e.voucher_no = r.text();
    e.expense_date = r.text();
    e.category = r.text();
    e.description = r.text();
    e.amount = r.text();
    e.payment_mode = r.text();
    e.payment_ref = r.opt_text();
    e.notes = r.opt_text();
    e.status = r.text();
    e.created_at = r.text();
    e.updated_at = r.text();
    TRY(r.status());
    return e;
}

}  // namespace

Result<std::optional<Expense>> read_expense(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSelect) +
                                                "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                            id, branch));
    return first_row<Expense>(s, map_expense);
}

Result<std::vector<Expense>> list_expense_rows(sqlite3* conn, const std::optional<ExpenseListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    ExpenseListQuery q = query.value_or(ExpenseListQuery{});
    // The page size and offset come from page_bounds, which applies the query's limit and offset.
    ListPageBounds page = page_bounds(q.limit, q.offset, 200, 1000);
    ListSql sql(std::string(kSelect) + "WHERE branch_id = ", branch);
    sql.sql += " AND deleted_at IS NULL";
    // The category filter is upper-cased the same way post_expense stores it, so "rent" matches
    // stored "RENT".
    if (auto c = non_empty_trimmed(q.category)) sql.sql += " AND category = " + sql.arg(ascii_upper(*c));
    // Both date bounds are inclusive and are compared against the stored expense_date text.
    if (auto from = non_empty_trimmed(q.from_date)) sql.sql += " AND expense_date >= " + sql.arg(*from);
    if (auto to = non_empty_trimmed(q.to_date)) sql.sql += " AND expense_date <= " + sql.arg(*to);
    if (auto pattern = like_pattern(q.q)) {
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (voucher_no LIKE " + p + " OR description LIKE " + p + " OR payment_ref LIKE " + p + ")";
    }
    // Newest first; created_at orders the vouchers that share a date.
    sql.sql += " ORDER BY expense_date DESC, created_at DESC";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn, page));
    return collect_rows<Expense>(s, map_expense);
}

// Used for the narration on the expense debit leg. A code outside the ten listed comes back
// unchanged, so "RENT" gives "Rent" and "MISC" stays "MISC".
std::string expense_category_words(std::string_view category) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"RENT", "Rent"},         {"SALARY", "Salaries"},   {"UTILITY", "Utilities"},
        {"FREIGHT", "Freight"},   {"TRAVEL", "Travel"},     {"OFFICE", "Office supplies"},
        {"MARKETING", "Marketing"}, {"TAX", "Taxes & fees"}, {"INTEREST", "Interest & bank charges"},
        {"OTHER", "Other expenses"}};
    for (const auto& [code, words] : kWords)
        if (code == category) return std::string(words);
    return std::string(category);
}

// Every check runs before the transaction opens, so a rejected voucher draws no number and writes
// nothing.
Result<Expense> post_expense(sqlite3* conn, const ExpenseInput& in) {
    TRY_ASSIGN(Decimal amount, stored_voucher_amount(in.amount, "Amount must be greater than zero"));
    std::string category = ascii_upper(trim_ws(in.category));
    std::string all;
    // one_of also fills `all` with the valid categories for the error message.
    if (!one_of(category, kExpenseCategories, all)) return validation("Unknown category " + quoted_input(category) + ". Valid: " + all);
    std::string description = trimmed(in.description);
    if (description.empty()) return validation("Description is required");
    TRY(check_length("Description", description, kMaxNotesChars));
    TRY(check_length("Reference", in.payment_ref, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    TRY_ASSIGN(std::string mode, voucher_mode(in.payment_mode));
    TRY_ASSIGN(std::string date, business_date_or_today(in.expense_date, "Expense date"));

    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // The same text goes into the row and into both legs, so the stored amount and the posted
    // amount cannot differ.
    std::string amount_text = to_string(amount);
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // The number is drawn inside the transaction, so it commits together with the row and the legs
    // at tx.commit().
    TRY_ASSIGN(std::string number, next_document_number_current_fy(conn, branch, kDocExpense, kPrefixExpense));
    TRY(db::execute(conn,
                    "INSERT INTO expenses (id, branch_id, voucher_no, expense_date, category, description, amount, "
                    "payment_mode, payment_ref, notes, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, "
                    "?5, ?6, ?7, ?8, ?9, ?10, 'POSTED', ?11, ?11, 1)",
                    id, branch, number, date, category, description, amount_text, mode,
                    non_empty_trimmed(in.payment_ref), non_empty_trimmed(in.notes), now));
    // The legs are equal and opposite. An expense of 500 credits the payment mode's party 500 and
    // debits the expense party 500.
    LedgerPosting p{branch, kLedgerExpense, id, now, {}};
    p.legs.push_back(credit_leg(ledger_party_for_payment_mode(mode), std::nullopt, amount_text,
                                "Expense " + number + ": " + description));
    p.legs.push_back(debit_leg(kPartyExpense, std::nullopt, amount_text,
                               expense_category_words(category) + " — " + description + " (" + number + ")"));
    TRY(post_ledger_legs(conn, p));
    TRY(tx.commit());
    return read_back(read_expense(conn, id), "Expense vanished after insert");
}

// The row is read inside the transaction, so the status check and the update act on the same
// state.
Result<Expense> cancel_expense_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::string number, description, amount, mode, status;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT voucher_no, description, amount, payment_mode, status FROM expenses "
                                         "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found("Expense not found");
        number = s.text(0);
        description = s.text(1);
        amount = s.text(2);
        mode = s.text(3);
        status = s.text(4);
    }
    // Rejecting a voucher that is already cancelled keeps the reversal from being posted twice.
    if (status == "CANCELLED") return validation("Expense already cancelled");
    // The branch was already checked by the select above, so matching on the id alone is enough
    // here.
    TRY(db::execute(conn, "UPDATE expenses SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2", now,
                    id));
    LedgerPosting p{branch, kLedgerExpenseCancel, id, now, {}};
    // Uses the stored payment mode and amount text, so the reversal hits the same party for the
    // same sum as the original posting, with each side flipped.
    p.legs.push_back(debit_leg(ledger_party_for_payment_mode(mode), std::nullopt, amount,
                               "Expense " + number + " CANCELLED (" + description + ")"));
    p.legs.push_back(
        credit_leg(kPartyExpense, std::nullopt, amount, "Expense " + number + " CANCELLED — reverses expense"));
    TRY(post_ledger_legs(conn, p));
    TRY(tx.commit());
    return read_back(read_expense(conn, id), "Expense missing post-cancel");
}

}  // namespace tamro
