// Bulk price update of batches (admin only).
#include "auth/session.h"
#include "commands/all.h"
#include "domain/masters/bulk_actions.h"

namespace tamro {

static Result<BulkUpdateResult> bulk_update_mrp_rate(Ctx& ctx, BulkUpdateMrpRateInput input) {
    DbLock db = lock_db(ctx.db);
    // The role is read under the same lock that the price update then holds. A refusal returns
    // before bulk_update_batch_prices is called.
    TRY(require_admin(db.conn, ctx.auth, "bulk-update prices"));
    return bulk_update_batch_prices(db.conn, input);
}

void register_bulk_action_commands(Registry& r) {
    r.add("bulk_update_mrp_rate", bulk_update_mrp_rate, key<BulkUpdateMrpRateInput>("input"));
}

}  // namespace tamro
