// Backup commands: create_backup, list_backups, default_backup_filename,
// stage_restore, pending_restore, cancel_pending_restore, restore_rejection,
// dismiss_restore_rejection, restart_app. The
// file work is in domain/backup; the staged file is applied at start-up
// (lib.cpp).
#include "auth/session.h"
#include "commands/all.h"
#include "db/store_lock.h"
#include "domain/core/backup.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

static Result<BackupEntry> create_backup(Ctx& ctx, std::string target_path) {
    if (is_blank(target_path)) return validation("Backup target path is required");
    BackupEntry entry;
    {
        DbLock db = lock_db(ctx.db);
        TRY_ASSIGN(entry, write_backup(db.conn, target_path, ctx.app.data_dir, ctx.db.db_path));
    }
    if (!ctx.app.data_dir.empty()) {
        // The index keeps the reply's own time, so the backup is listed as made when it says.
        Status st = record_manual_backup(ctx.app.data_dir, target_path, entry.created_at);
        if (!st.ok()) log::warn("tamro_lib::commands::backup", "could not update the backup index", {{"e", st.error().display()}});
    }
    return entry;
}

static Result<std::vector<BackupEntry>> list_backups(Ctx& ctx) { return list_backup_entries(ctx.app.data_dir); }

static Result<std::string> default_backup_filename(Ctx&) { return default_backup_name(); }

static Result<PendingRestore> stage_restore(Ctx& ctx, std::string source_path) {
    {
        DbLock db = lock_db(ctx.db);
        TRY(require_admin(db.conn, ctx.auth, "restore a backup"));
    }
    if (is_blank(source_path)) return validation("Source path is required");
    return stage_backup_for_restore(ctx.app.data_dir, ctx.db.db_path, source_path);
}

static Result<Json> pending_restore(Ctx& ctx) {
    TRY_ASSIGN(auto pending, read_pending_restore(ctx.app.data_dir));
    if (!pending) return Json(nullptr);
    // A restart applies it only when no other process has the store open.
    if (db::StoreLock::others_present(ctx.db.db_path)) pending->waiting = kRestoreWaiting;
    else if (ctx.app.restore_waiting) pending->waiting = ctx.app.restore_waiting;
    return Json(*pending);
}

static Result<bool> cancel_pending_restore(Ctx& ctx) { return cancel_staged_restore(ctx.app.data_dir); }

// A staged restore that a start refused to apply, until it is dismissed.
static Result<Json> restore_rejection(Ctx& ctx) {
    TRY_ASSIGN(auto rejected, read_restore_rejection(ctx.app.data_dir));
    if (!rejected) return Json(nullptr);
    return Json(*rejected);
}

static Result<bool> dismiss_rejected_restore(Ctx& ctx) { return dismiss_restore_rejection(ctx.app.data_dir); }

static Result<void> restart_app(Ctx& ctx) {
    log::info("tamro_lib::commands::backup", "restart requested by user");
    if (!ctx.app.restart)
        return validation("Restarting needs the Tamro window or `tamro serve`; start the program again to apply a "
                          "staged restore");
    return ctx.app.restart();
}

void register_backup_commands(Registry& r) {
    r.add("create_backup", create_backup, key<std::string>("targetPath"));
    r.add("list_backups", list_backups);
    r.add("default_backup_filename", default_backup_filename);
    r.add("stage_restore", stage_restore, key<std::string>("sourcePath"));
    r.add("pending_restore", pending_restore);
    r.add("cancel_pending_restore", cancel_pending_restore);
    r.add("restore_rejection", restore_rejection);
    r.add("dismiss_restore_rejection", dismiss_rejected_restore);
    r.add("restart_app", restart_app);
}

}  // namespace tamro
