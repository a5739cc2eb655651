// Expense voucher commands.
#include "commands/all.h"
#include "domain/accounts/expenses.h"
#include "domain/core/audit.h"

namespace tamro {

static Result<std::vector<Expense>> list_expenses(Ctx& ctx, std::optional<ExpenseListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_expense_rows(db.conn, query);
}

static Result<std::optional<Expense>> get_expense(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_expense(db.conn, id);
}

// The audit row is written under the same lock right after posting, with the session user. Its
// result is not checked here, so the expense is returned either way.
static Result<Expense> create_expense(Ctx& ctx, ExpenseInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Expense r, post_expense(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "expenses", r.id, "INSERT");
    return r;
}

static Result<Expense> cancel_expense(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Expense r, cancel_expense_row(db.conn, id));
    // A cancellation is audited as "CANCEL" against the id of the row that cancel_expense_row
    // returned.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "expenses", r.id, "CANCEL");
    return r;
}

void register_expense_commands(Registry& r) {
    r.add("list_expenses", list_expenses, key<std::optional<ExpenseListQuery>>("query"));
    r.add("get_expense", get_expense, key<std::string>("id"));
    r.add("create_expense", create_expense, key<ExpenseInput>("input"));
    r.add("cancel_expense", cancel_expense, key<std::string>("id"));
}

}  // namespace tamro
