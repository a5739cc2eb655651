// First-run setup commands: get_setup_status, complete_setup; and where the
// page offers to save files (get_export_folder). Rules and SQL are in
// domain/setup.
#include "commands/all.h"
#include "db/files.h"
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

// {"folder": the full path a save prompt starts in}.
static Result<Json> get_export_folder(Ctx& ctx) {
    TRY_ASSIGN(std::string folder, db::default_export_folder(ctx.app.data_dir));
    return Json{{"folder", folder}};
}

void register_setup_commands(Registry& r) {
    r.add("get_setup_status", get_setup_status);
    r.add("complete_setup", complete_setup, key<StoreSetupInput>("input"));
    r.add("get_export_folder", get_export_folder);
}

}  // namespace tamro
