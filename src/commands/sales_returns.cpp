// Sales return command: goods taken back against a posted sale bill.
#include "auth/session.h"
#include "commands/all.h"
#include "domain/core/audit.h"
#include "domain/sales/sales_returns.h"

namespace tamro {

static Result<SalesReturnResult> create_sales_return(Ctx& ctx, ReturnInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(SalesReturnResult r, post_sales_return(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "bills", r.id, "INSERT");
    return r;
}

void register_sales_return_commands(Registry& r) {
    r.add("create_sales_return", create_sales_return, key<ReturnInput>("input"));
}

}  // namespace tamro
