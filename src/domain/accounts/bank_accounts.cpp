/*
 * Reads and writes the branch's own bank accounts in the bank_accounts table. Every call first
 * resolves the current branch and touches only that branch's rows whose deleted_at is NULL.
 * Inserts and replacements pass through check_fields, stamp one timestamp, set dirty = 1, and then
 * read the row back through read_bank_account. name_clash turns a clash on the unique name index
 * into a message that names the account. Retiring sets deleted_at and keeps the row.
 */
#include "domain/accounts/bank_accounts.h"

#include "db/sqlite.h"
#include "domain/accounts/voucher_rules.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const BankAccount& a) {
    JsonObjectWriter(j, 12)
        .add("id", a.id)
        .add("branch_id", a.branch_id)
        .add("name", a.name)
        .add("bank_name", a.bank_name)
        .add("account_no", a.account_no)
        .add("ifsc", a.ifsc)
        .add("branch_addr", a.branch_addr)
        .add("opening_balance", a.opening_balance)
        .add("is_active", a.is_active)
        .add("notes", a.notes)
        .add("created_at", a.created_at)
        .add("updated_at", a.updated_at);
}

namespace {

constexpr const char* kSelect =
    "SELECT id, branch_id, name, bank_name, account_no, ifsc, branch_addr, opening_balance, is_active, notes, "
    "created_at, updated_at FROM bank_accounts ";

// Reads the columns in kSelect's order, so the two must change together. Any column that fails to
// read shows up once, through r.status(), after every field has been read.
Result<BankAccount> map_account(const db::Stmt& s) {
    RowReader r(s);
    BankAccount a;
    a.id = r.text();
    a.branch_id = r.text();
    a.name = r.text();
    a.bank_name = r.opt_text();
    a.account_no = r.opt_text();
    a.ifsc = r.opt_text();
    a.branch_addr = r.opt_text();
    a.opening_balance = r.text();
    a.is_active = r.flag();
    a.notes = r.opt_text();
    a.created_at = r.text();
    a.updated_at = r.text();
    TRY(r.status());
    return a;
}

// The fields as stored: name trimmed and required, optional texts trimmed
// (blank is NULL), the opening balance a number ('0' when absent; an
// overdrawn account may open below zero), active unless said otherwise.
struct Fields {
    std::string name;
    std::string opening_balance = "0";
};
// The name is trimmed before the emptiness check, so a name of only spaces fails as "Name is
// required". Lengths of the optional fields are checked on the text as given, not the trimmed
// text.
Result<Fields> check_fields(const BankAccountInput& in) {
    Fields f;
    f.name = trimmed(in.name);
    if (f.name.empty()) return validation("Name is required");
    TRY(check_length("Name", f.name, kMaxNameChars));
    TRY(check_length("Bank name", in.bank_name, kMaxNameChars));
    TRY(check_length("Account no.", in.account_no, kMaxNameChars));
    TRY(check_length("IFSC", in.ifsc, kMaxNameChars));
    TRY(check_length("Branch address", in.branch_addr, kMaxAddressChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    // parse_decimal_field only rejects text that is not a number. The stored value is the trimmed
    // text, so " -250.00 " is stored as "-250.00".
    if (in.opening_balance) {
        TRY(parse_decimal_field("Opening balance", *in.opening_balance));
        f.opening_balance = trimmed(*in.opening_balance);
    }
    return f;
}

// Only a violation of uq_bank_accounts_name is reworded. Any other failure, including a violation
// of a different constraint, is returned unchanged.
AppError name_clash(AppError e, const std::string& name) {
    if (is_unique_violation(e, "uq_bank_accounts_name"))
        return db_error("A bank account named " + name + " already exists");
    return e;
}

}  // namespace

// Returns an empty optional when the id is retired or belongs to another branch, the same as when
// it does not exist.
Result<std::optional<BankAccount>> read_bank_account(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSelect) +
                                                "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                            id, branch));
    return first_row<BankAccount>(s, map_account);
}

// Lists without paging, sorted by name regardless of case.
Result<std::vector<BankAccount>> list_bank_account_rows(sqlite3* conn,
                                                        const std::optional<BankAccountListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    BankAccountListQuery q = query.value_or(BankAccountListQuery{});
    ListSql sql(std::string(kSelect) + "WHERE branch_id = ", branch);
    sql.sql += " AND deleted_at IS NULL";
    // Inactive accounts are filtered out only when only_active is explicitly true.
    if (q.only_active.value_or(false)) sql.sql += " AND is_active = 1";
    if (auto pattern = like_pattern(q.q)) {
        // The pattern is bound once and that one placeholder is reused in all three LIKE tests.
        std::string p = sql.arg(*pattern);
        sql.sql += " AND (name LIKE " + p + " OR bank_name LIKE " + p + " OR account_no LIKE " + p + ")";
    }
    sql.sql += " ORDER BY name COLLATE NOCASE";
    TRY_ASSIGN(db::Stmt s, sql.prepare(conn));
    return collect_rows<BankAccount>(s, map_account);
}

// Validation runs before any database work, so a rejected input writes nothing.
Result<BankAccount> insert_bank_account(sqlite3* conn, const BankAccountInput& in) {
    TRY_ASSIGN(Fields f, check_fields(in));
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // ?11 fills both created_at and updated_at, so a new row has equal stamps.
    auto done = db::execute(conn,
                            "INSERT INTO bank_accounts (id, branch_id, name, bank_name, account_no, ifsc, "
                            "branch_addr, opening_balance, is_active, notes, created_at, updated_at, dirty) VALUES "
                            "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, 1)",
                            id, branch, f.name, non_empty_trimmed(in.bank_name), non_empty_trimmed(in.account_no),
                            non_empty_trimmed(in.ifsc), non_empty_trimmed(in.branch_addr), f.opening_balance,
                            in.is_active.value_or(true), non_empty_trimmed(in.notes), now);
    // The insert error is checked before the read-back, so a duplicate name reports the name
    // rather than a missing row.
    if (!done.ok()) return name_clash(std::move(done).error(), f.name);
    return read_back(read_bank_account(conn, id), "Bank account vanished");
}

// Overwrites every stored field. An optional left out becomes NULL, is_active becomes true and the
// opening balance becomes "0".
Result<BankAccount> replace_bank_account(sqlite3* conn, const std::string& id, const BankAccountInput& in) {
    TRY_ASSIGN(Fields f, check_fields(in));
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    auto changed = db::execute(conn,
                               "UPDATE bank_accounts SET name = ?1, bank_name = ?2, account_no = ?3, ifsc = ?4, "
                               "branch_addr = ?5, opening_balance = ?6, is_active = ?7, notes = ?8, updated_at = ?9, "
                               "dirty = 1 WHERE id = ?10 AND branch_id = ?11 AND deleted_at IS NULL",
                               f.name, non_empty_trimmed(in.bank_name), non_empty_trimmed(in.account_no),
                               non_empty_trimmed(in.ifsc), non_empty_trimmed(in.branch_addr), f.opening_balance,
                               in.is_active.value_or(true), non_empty_trimmed(in.notes), now, id, branch);
    if (!changed.ok()) return name_clash(std::move(changed).error(), f.name);
    // Zero changed rows means no live account with this id in this branch.
    if (*changed == 0) return not_found("Bank account not found");
    return read_back(read_bank_account(conn, id), "Bank account vanished");
}

// Soft delete: deleted_at and updated_at receive the same timestamp. A second call on the same id
// finds no live row and returns record_not_found.
Status retire_bank_account(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE bank_accounts SET deleted_at = ?1, updated_at = ?1, dirty = 1 WHERE id = ?2 AND "
                           "branch_id = ?3 AND deleted_at IS NULL",
                           now, id, branch));
    if (changed == 0) return record_not_found("Bank account", id);
    return {};
}

}  // namespace tamro
