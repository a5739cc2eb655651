// First-run setup commands: get_setup_status, complete_setup. Rules and SQL
// are in domain/setup.
#include "commands/all.h"
#include "domain/core/setup.h"

namespace tamro {

static Result<SetupStatus> get_setup_status(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return read_setup_status(db.conn);
}

static Result<SetupStatus> complete_setup(Ctx& ctx, StoreSetupInput input) {
    // The cheap checks run before the lock; the hash runs under it.
    TRY_ASSIGN(StoreSetupInput checked, check_store_setup(input));
    DbLock db = lock_db(ctx.db);
    return complete_store_setup(db.conn, checked);
}

void register_setup_commands(Registry& r) {
    r.add("get_setup_status", get_setup_status);
    r.add("complete_setup", complete_setup, key<StoreSetupInput>("input"));
}

}  // namespace tamro
