// Purchase return (debit note) commands.
#include "commands/all.h"
#include "domain/core/audit.h"
#include "domain/stock/purchase_returns.h"

namespace tamro {

// Lists return headers under the lock, passing the optional query through.
static Result<std::vector<PurchaseReturn>> list_purchase_returns(Ctx& ctx,
                                                                 std::optional<PurchaseReturnListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_purchase_return_headers(db.conn, query);
}

// Reading one return goes through read_purchase_return_lines, which yields the whole
// PurchaseReturn, not only its lines, as the return type shows.
static Result<std::optional<PurchaseReturn>> get_purchase_return(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_purchase_return_lines(db.conn, id);
}

// The audit row is written only after post_purchase_return succeeds and under the same lock,
// naming the session's user and the new return's id with INSERT.
static Result<PurchaseReturn> create_purchase_return(Ctx& ctx, PurchaseReturnInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(PurchaseReturn pr, post_purchase_return(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "purchase_returns", pr.id, "INSERT");
    return pr;
}

// Cancelling mirrors creating: the row is cancelled first, then audited as CANCEL against the id
// that comes back.
static Result<PurchaseReturn> cancel_purchase_return(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(PurchaseReturn pr, cancel_purchase_return_row(db.conn, id));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "purchase_returns", pr.id, "CANCEL");
    return pr;
}

void register_purchase_return_commands(Registry& r) {
    r.add("list_purchase_returns", list_purchase_returns, key<std::optional<PurchaseReturnListQuery>>("query"));
    r.add("get_purchase_return", get_purchase_return, key<std::string>("id"));
    r.add("create_purchase_return", create_purchase_return, key<PurchaseReturnInput>("input"));
    r.add("cancel_purchase_return", cancel_purchase_return, key<std::string>("id"));
}

}  // namespace tamro
