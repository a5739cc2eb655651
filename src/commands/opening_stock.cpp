// Opening stock command.
#include "commands/all.h"
#include "domain/stock/opening_stock.h"

namespace tamro {

// Posts the opening stock with the database lock held for the whole call, and no audit row is
// written here.
static Result<OpeningStockResult> create_opening_stock(Ctx& ctx, OpeningStockInput input) {
    DbLock db = lock_db(ctx.db);
    return post_opening_stock(db.conn, input);
}

void register_opening_stock_commands(Registry& r) {
    r.add("create_opening_stock", create_opening_stock, key<OpeningStockInput>("input"));
}

}  // namespace tamro
