// Stock adjustment commands.
#include "commands/all.h"
#include "domain/core/audit.h"
#include "domain/stock/stock_adjustments.h"

namespace tamro {

static Result<std::vector<StockAdjustment>> list_stock_adjustments(Ctx& ctx,
                                                                   std::optional<StockAdjustmentListQuery> query) {
    DbLock db = lock_db(ctx.db);
    // An absent query key arrives as an empty optional and is passed on unchanged.
    return list_stock_adjustment_headers(db.conn, query);
}

static Result<std::optional<StockAdjustment>> get_stock_adjustment(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_stock_adjustment(db.conn, id);
}

static Result<StockAdjustment> create_stock_adjustment(Ctx& ctx, StockAdjustmentInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(StockAdjustment adj, post_stock_adjustment(db.conn, input));
    // The audit row is written after the post on the same locked connection, using the id the post
    // returned and "stock_adjustments" as the table it records.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "stock_adjustments", adj.id, "INSERT");
    return adj;
}

static Result<StockAdjustment> cancel_stock_adjustment(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(StockAdjustment adj, cancel_stock_adjustment_row(db.conn, id));
    // Cancelling records "CANCEL" against the same table, with the id from the cancelled
    // adjustment rather than the id sent.
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "stock_adjustments", adj.id, "CANCEL");
    return adj;
}

void register_stock_adjustment_commands(Registry& r) {
    r.add("list_stock_adjustments", list_stock_adjustments, key<std::optional<StockAdjustmentListQuery>>("query"));
    r.add("get_stock_adjustment", get_stock_adjustment, key<std::string>("id"));
    r.add("create_stock_adjustment", create_stock_adjustment, key<StockAdjustmentInput>("input"));
    // Each body takes the store lock itself, so registration adds no locking of its own.
    r.add("cancel_stock_adjustment", cancel_stock_adjustment, key<std::string>("id"));
}

}  // namespace tamro
