// Maintenance commands: audit_purge, db_stats. Rules and SQL are in
// domain/maintenance.
#include "auth/session.h"
#include "commands/all.h"
#include "domain/core/branch.h"
#include "domain/core/maintenance.h"

namespace tamro {

static Result<AuditPurgeResult> audit_purge(Ctx& ctx, AuditPurgeInput input) {
    DbLock db = lock_db(ctx.db);
    // The admin check comes first, so a refused user never reaches the branch lookup or the purge.
    TRY(require_admin(db.conn, ctx.auth, "purge the audit trail"));
    // The purge is limited to the current branch, read under the same lock, and to rows older than
    // input.older_than.
    TRY_ASSIGN(std::string branch, current_branch_id(db.conn));
    return purge_audit_trail(db.conn, branch, input.older_than);
}

static Result<DbStats> db_stats(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return read_db_stats(db.conn);
}

void register_maintenance_commands(Registry& r) {
    r.add("audit_purge", audit_purge, key<AuditPurgeInput>("input"));
    r.add("db_stats", db_stats);
}

}  // namespace tamro
