// Supplier payment commands.
#include "commands/all.h"
#include "domain/accounts/vouchers.h"
#include "domain/core/audit.h"

namespace tamro {

static Result<std::vector<Payment>> list_payments(Ctx& ctx, std::optional<PaymentListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_payment_rows(db.conn, query);
}

static Result<std::optional<Payment>> get_payment(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_payment(db.conn, id);
}

// The audit row follows only a successful post, under the same lock, recording the session's user,
// the payments table, the new id and INSERT.
static Result<Payment> create_payment(Ctx& ctx, PaymentInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Payment r, post_payment(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "payments", r.id, "INSERT");
    return r;
}

// Cancelling takes the same path, and the audit row uses the id of the payment that
// cancel_payment_row returns, with CANCEL.
static Result<Payment> cancel_payment(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Payment r, cancel_payment_row(db.conn, id));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "payments", r.id, "CANCEL");
    return r;
}

// Each key names the JSON argument the caller passes, bound in order to the handler's parameters
// after the context.
void register_payment_commands(Registry& r) {
    r.add("list_payments", list_payments, key<std::optional<PaymentListQuery>>("query"));
    r.add("get_payment", get_payment, key<std::string>("id"));
    r.add("create_payment", create_payment, key<PaymentInput>("input"));
    r.add("cancel_payment", cancel_payment, key<std::string>("id"));
}

}  // namespace tamro
