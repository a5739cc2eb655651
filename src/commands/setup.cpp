// First-run setup commands.
#include "commands/all.h"
#include "domain/setup.h"

namespace tamro {

static Result<SetupStatus> get_setup_status(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return read_setup_status(db.conn);
}

void register_setup_commands(Registry& r) {
    r.add("get_setup_status", get_setup_status);
}

}  // namespace tamro
