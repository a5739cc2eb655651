// Bill commands: the bill list, one bill, the batch lookup of a bill line,
// posting a sale and cancelling one.
#include "commands/all.h"
#include "domain/core/audit.h"
#include "domain/sales/bill_posting.h"
#include "domain/sales/bills.h"
#include "util/text.h"

namespace tamro {

static Result<std::vector<Bill>> list_bills(Ctx& ctx, std::optional<BillListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_bill_headers(db.conn, query);
}

static Result<std::optional<BillWithLines>> get_bill(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return load_bill_lines(db.conn, id);
}

static Result<std::vector<BatchChoice>> batches_for_product(Ctx& ctx, std::string product_id) {
    DbLock db = lock_db(ctx.db);
    return list_batches_for_product(db.conn, product_id);
}

// Audit rows are written only after post_sale_bill succeeds, under the same lock. A replaced bill
// gets its CANCEL row before the new bill's INSERT row.
static Result<Bill> create_bill(Ctx& ctx, BillInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Bill bill, post_sale_bill(db.conn, input));
    // The user may be none when no one is signed in; the optional goes to write_audit_row as it
    // is.
    std::optional<std::string> user = current_session_user_id(ctx.auth);
    // Only when non_empty_trimmed yields an id is the replaced bill audited as cancelled.
    if (std::optional<std::string> replaced = non_empty_trimmed(input.replaces_bill_id))
        write_audit_row(db.conn, user, "bills", *replaced, "CANCEL");
    write_audit_row(db.conn, user, "bills", bill.id, "INSERT");
    return bill;
}

static Result<Bill> cancel_bill(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Bill bill, cancel_sale_bill(db.conn, id));
    // The audit row uses the id of the bill that cancel_sale_bill returns, not the id string
    // passed in.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "bills", bill.id, "CANCEL");
    return bill;
}

void register_bill_commands(Registry& r) {
    r.add("list_bills", list_bills, key<std::optional<BillListQuery>>("query"));
    r.add("get_bill", get_bill, key<std::string>("id"));
    r.add("batches_for_product", batches_for_product, key<std::string>("productId"));
    r.add("create_bill", create_bill, key<BillInput>("input"));
    r.add("cancel_bill", cancel_bill, key<std::string>("id"));
}

}  // namespace tamro
