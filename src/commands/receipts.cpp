// Customer receipt commands.
#include "commands/all.h"
#include "domain/accounts/vouchers.h"
#include "domain/core/audit.h"

namespace tamro {

// The optional query is passed through unchanged; an absent "query" key arrives here as an empty
// optional.
static Result<std::vector<Receipt>> list_receipts(Ctx& ctx, std::optional<ReceiptListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_receipt_rows(db.conn, query);
}

static Result<std::optional<Receipt>> get_receipt(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_receipt(db.conn, id);
}

static Result<Receipt> create_receipt(Ctx& ctx, ReceiptInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Receipt r, post_receipt(db.conn, input));
    // The audit row takes its id from the posted receipt, so it can only be written once the post
    // has returned one, on the same locked connection.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "receipts", r.id, "INSERT");
    return r;
}

static Result<Receipt> cancel_receipt(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Receipt r, cancel_receipt_row(db.conn, id));
    // Same audit shape as create, with "CANCEL" against the cancelled receipt's id.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "receipts", r.id, "CANCEL");
    return r;
}

void register_receipt_commands(Registry& r) {
    r.add("list_receipts", list_receipts, key<std::optional<ReceiptListQuery>>("query"));
    r.add("get_receipt", get_receipt, key<std::string>("id"));
    r.add("create_receipt", create_receipt, key<ReceiptInput>("input"));
    r.add("cancel_receipt", cancel_receipt, key<std::string>("id"));
}

}  // namespace tamro
