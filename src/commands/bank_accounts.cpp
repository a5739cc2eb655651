// Bank account master commands.
#include "commands/all.h"
#include "domain/accounts/bank_accounts.h"

namespace tamro {

// The lock is held across the whole listing, so the rows come from one state of the database.
static Result<std::vector<BankAccount>> list_bank_accounts(Ctx& ctx, std::optional<BankAccountListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_bank_account_rows(db.conn, query);
}

// The optional result separates an account that was not found from a read that failed, which comes
// back as an error instead.
static Result<std::optional<BankAccount>> get_bank_account(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_bank_account(db.conn, id);
}

static Result<BankAccount> create_bank_account(Ctx& ctx, BankAccountInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_bank_account(db.conn, input);
}

// Registered with two keys, "id" then "input", in the same order as this handler's parameters.
static Result<BankAccount> update_bank_account(Ctx& ctx, std::string id, BankAccountInput input) {
    DbLock db = lock_db(ctx.db);
    return replace_bank_account(db.conn, id, input);
}

// Although the command is named delete, it calls retire_bank_account, and what happens to the row
// is decided there.
static Status delete_bank_account(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_bank_account(db.conn, id);
}

void register_bank_account_commands(Registry& r) {
    r.add("list_bank_accounts", list_bank_accounts, key<std::optional<BankAccountListQuery>>("query"));
    r.add("get_bank_account", get_bank_account, key<std::string>("id"));
    r.add("create_bank_account", create_bank_account, key<BankAccountInput>("input"));
    r.add("update_bank_account", update_bank_account, key<std::string>("id"), key<BankAccountInput>("input"));
    r.add("delete_bank_account", delete_bank_account, key<std::string>("id"));
}

}  // namespace tamro
