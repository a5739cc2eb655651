// Stock commands: the stock list by batch and expiry, and the dashboard's
// stock summary.
#include "commands/all.h"
#include "domain/stock/inventory.h"
#include "domain/stock/stock_summary.h"

namespace tamro {

static Result<std::vector<StockRow>> list_stock(Ctx& ctx, std::optional<StockQuery> query) {
    DbLock db = lock_db(ctx.db);
    return query_stock_rows(db.conn, query);
}

static Result<StockSummary> stock_summary(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return compute_stock_summary(db.conn);
}

void register_inventory_commands(Registry& r) {
    r.add("list_stock", list_stock, key<std::optional<StockQuery>>("query"));
    r.add("stock_summary", stock_summary);
}

}  // namespace tamro
