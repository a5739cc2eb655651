// Purchase order commands and the reorder suggestion.
#include "commands/all.h"
#include "domain/stock/purchase_orders.h"

namespace tamro {

// Lists order headers under the lock, and an absent query goes on unchanged.
static Result<std::vector<PurchaseOrder>> list_purchase_orders(Ctx& ctx,
                                                               std::optional<PurchaseOrderListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_purchase_order_headers(db.conn, query);
}

// Reads one order by id, and the optional result leaves room for an id with no order.
static Result<std::optional<PurchaseOrder>> get_purchase_order(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_purchase_order(db.conn, id);
}

// Create and cancel each run in one locked call, and no audit row is written here.
static Result<PurchaseOrder> create_purchase_order(Ctx& ctx, PurchaseOrderInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_purchase_order(db.conn, input);
}

static Result<PurchaseOrder> cancel_purchase_order(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return cancel_purchase_order_row(db.conn, id);
}

// Pending orders for one supplier, keyed by supplierId in the caller's JSON.
static Result<std::vector<PurchaseOrder>> list_pending_purchase_orders_for_supplier(Ctx& ctx,
                                                                                    std::string supplier_id) {
    DbLock db = lock_db(ctx.db);
    return pending_purchase_orders_for_supplier(db.conn, supplier_id);
}

// The input is optional, so a call with none still asks for suggestions.
static Result<JsonText> auto_purchase_order_suggest(Ctx& ctx, std::optional<AutoPoInput> input) {
    DbLock db = lock_db(ctx.db);
    // The suggestion is turned into JSON text before returning, while db is still in scope, so the
    // lock covers both the computation and the conversion. A failed computation returns early.
    TRY_ASSIGN(PoSuggestion s, suggest_purchase_orders(db.conn, input));
    return suggestion_text(s);
}

void register_purchase_order_commands(Registry& r) {
    r.add("list_purchase_orders", list_purchase_orders, key<std::optional<PurchaseOrderListQuery>>("query"));
    r.add("get_purchase_order", get_purchase_order, key<std::string>("id"));
    r.add("create_purchase_order", create_purchase_order, key<PurchaseOrderInput>("input"));
    r.add("cancel_purchase_order", cancel_purchase_order, key<std::string>("id"));
    r.add("list_pending_purchase_orders_for_supplier", list_pending_purchase_orders_for_supplier,
          key<std::string>("supplierId"));
    r.add("auto_purchase_order_suggest", auto_purchase_order_suggest, key<std::optional<AutoPoInput>>("input"));
}

}  // namespace tamro
