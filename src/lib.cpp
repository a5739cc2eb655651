#include "lib.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "commands/read_only.h"
#include "db/files.h"
#include "db/migrations.h"
#include "db/read_only_store.h"
#include "db/sql_functions.h"
#include "db/write_feed.h"
#include "domain/core/backup.h"
#include "domain/core/branch.h"
#include "domain/masters/products.h"
#include "domain/stock/stock_list_cache.h"
#include "domain/stock/stock_list_warmup.h"
#include "domain/stock/stock.h"
#include "util/log.h"
#include "util/private_files.h"
#include "util/time.h"
#include "util/user_words.h"

namespace tamro {

namespace fs = std::filesystem;

static constexpr const char* kLib = "tamro_lib";
static constexpr const char* kBackupTarget = "tamro_lib::commands::backup";

std::string resolve_data_dir() {
    if (const char* d = std::getenv("TAMRO_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "tamro").string();
    if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local" / "share" / "tamro").string();
    return {};
}

// Whether `data_dir` is the folder the user named with TAMRO_DATA_DIR: one
// that was there already keeps the mode they gave it.
static bool named_by_user(const std::string& data_dir) {
    const char* d = std::getenv("TAMRO_DATA_DIR");
    return d && *d && data_dir == d;
}

std::string fatal_dialog_text(const AppError& e, const std::string& data_dir, bool store_unreadable) {
    // Its own words name the data folder and the way back.
    if (is_store_damaged(e)) return "Tamro could not start because of a database problem:\n\n" + e.detail;
    std::string text = "Tamro could not start because of a database problem:\n\n" + e.display() + "\n\nData folder:\n" +
                       data_dir;
    if (store_unreadable)
        text += "\n\nIf this database is old test data, close this dialog, rename or delete the tamro.db file in the "
                "folder above, and start Tamro again.";
    return text;
}

std::string start_waiting_text(long holder_pid) {
    std::string text = "Waiting for another tamro that is restoring/upgrading the store";
    if (holder_pid > 0) text += " (process " + std::to_string(holder_pid) + ")";
    return text + "…";
}

// ---- why a start failed ---------------------------------------------------------

namespace {

std::string user_name(uid_t uid) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
    return "user " + std::to_string(uid);
}

// Whether the database file itself cannot be read as a database (not one,
// or damaged), looked at as it lies on disk, without its log and without
// any lock, so that companions this process may not use do not count.
bool store_file_unreadable(const std::string& db_path) {
    std::error_code ec;
    if (!fs::is_regular_file(db_path, ec)) return false;
    std::string uri = db::file_uri(db_path);
    uri += "?immutable=1";
    sqlite3* c = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(c, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close_v2(c);
    return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
}

// What kept a start from opening or upgrading the store, when it is
// something the owner can act on without touching the data: files left by
// a process of another user (one started with sudo), a read-only store,
// another program writing. None for anything else.
// The first of the store's files that belongs to another user and that
// this process may not write; `companions_only`: the lock file, -wal and
// -shm only (which every process must write, even to read).
std::optional<AppError> file_of_another_user(const std::string& db_path, bool companions_only) {
    const std::string folder = fs::path(db_path).parent_path().string();
    const std::pair<std::string, std::string> files[] = {
        {db::store_lock_path(db_path), "tamro.db.lock"},
        {db::wal_path(db_path), "tamro.db-wal"},
        {db::shm_path(db_path), "tamro.db-shm"},
        {db_path, "tamro.db"},
        {folder.empty() ? "." : folder, "the data folder"},
    };
    for (const auto& [path, name] : files) {
        if (companions_only && name == "tamro.db") break;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) continue;
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) continue;
        return io_error(name + " belongs to another user (" + user_name(st.st_uid) +
                        "): it was left by Tamro started as that user. Start Tamro as that user once and close it, "
                        "or have the file made yours again, then start Tamro again");
    }
    return std::nullopt;
}

std::optional<AppError> start_failure_cause(const std::string& db_path, const AppError& e) {
    if (std::optional<AppError> theirs = file_of_another_user(db_path, false)) return theirs;
    if (db::is_read_only_store_message(e.detail)) return io_error(db::read_only_store_message(db_path));
    // The store kept busy past the start's patience: by another program
    // only when a write lock it holds shows it, otherwise by tamro's own.
    const bool elsewhere = e.detail.find(db::kStoreBusyElsewhereMessage) != std::string::npos;
    if (elsewhere || e.detail.find(db::kStoreBusyMessage) != std::string::npos ||
        e.detail.find("database is locked") != std::string::npos) {
        if (elsewhere || db::busy_error(db_path).detail == db::kStoreBusyElsewhereMessage)
            return io_error("another program is writing to the store: close it and start again");
        return io_error(db::kStoreBusyMessage);
    }
    return std::nullopt;
}

// A failed start told as what it is; the dialog (for a store that cannot
// be brought up to date: `schema`) offers renaming the database only when
// the file itself is not a readable database.
void fail_start(SetupOutcome& out, const std::string& db_path, AppError e, bool schema = true) {
    // A damaged store is told in the dialog, wherever the start met it,
    // with the way back that needs no page.
    if (is_store_damaged(e)) {
        out.error = store_damaged(db_path, /*at_start=*/true);
        out.schema_failed = true;
        return;
    }
    if (std::optional<AppError> cause = start_failure_cause(db_path, e)) {
        log::error(kLib, "the store cannot be opened", {{"cause", cause->detail}, {"e", e.display()}});
        e = std::move(*cause);
    } else {
        out.store_unreadable = store_file_unreadable(db_path);
    }
    out.error = std::move(e);
    out.schema_failed = schema;
}

// The newest backup the backup index lists whose file is still there.
std::string latest_backup(const std::string& data_dir) {
    for (const IndexEntry& entry : read_backup_index(data_dir).entries) {
        std::error_code ec;
        if (fs::is_regular_file(entry.path, ec)) return entry.path;
    }
    return {};
}

}  // namespace

// ---- staged restore ---------------------------------------------------------

// A staged file that has been put in place but could not be deleted is
// remembered by its identity, so it is never applied a second time.
static std::string file_identity(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Why a staged restore waits when no tamro holds the store lock: a tamro
// whose lock file was removed under it, or another program.
static std::string restore_waiting_text(const std::string& db_path) {
    for (long pid : db::store_holders(db_path))
        if (db::process_name(pid) == "tamro") return kRestoreWaiting;
    return kRestoreWaitingForProgram;
}

Result<bool> apply_pending_restore(const std::string& data_dir, std::optional<RestoreRejection>* rejected_out) {
    const std::string db_path = (fs::path(data_dir) / "tamro.db").string();
    const std::string staged = (fs::path(data_dir) / "tamro.db.restore-pending").string();
    const std::string consumed_marker = (fs::path(data_dir) / "tamro.db.restore-consumed").string();
    std::error_code ec;
    if (!fs::exists(staged, ec)) return false;
    // Only a file stage_restore could have written is applied; anything
    // else at its name (a FIFO would hold the start) is left where it is.
    if (db::is_other_than_regular(staged)) {
        log::warn(kBackupTarget, "the staged restore is not a regular file; it is not applied", {{"path", staged}});
        return false;
    }

    // Already applied once (put in place by copy, then the delete failed)?
    if (Result<std::optional<std::string>> marker = db::read_own_file(consumed_marker); !marker.ok()) {
        log::warn(kBackupTarget, "the record of an applied restore cannot be read", {{"e", marker.error().detail}});
    } else if (*marker) {
        const std::string id = (*marker)->substr(0, (*marker)->find('\n'));
        if (!id.empty() && id == file_identity(staged)) {
            fs::remove(staged, ec);
            if (!ec) fs::remove(consumed_marker, ec);
            return false;
        }
    }

    // Only a process alone with the store replaces it: another program may
    // have it open without tamro's lock.
    if (db::store_open_elsewhere(db_path)) return io_error(restore_waiting_text(db_path));

    const std::string stamp = utc_file_stamp();

    // Checked again before it replaces anything: the file may have been
    // changed or damaged since it was staged. A file that fails is moved
    // aside (kept for the owner, never retried) and the current database
    // stays in use.
    {
        Status sound = check_restorable(staged);
        fs::remove(db::wal_path(staged), ec);
        fs::remove(db::shm_path(staged), ec);
        if (!sound.ok()) {
            std::string rejected = (fs::path(data_dir) / ("tamro.db.restore-rejected-" + stamp)).string();
            // An earlier refusal of the same second keeps its file.
            for (int n = 2; fs::exists(rejected, ec) && n < 100; ++n)
                rejected = (fs::path(data_dir) / ("tamro.db.restore-rejected-" + stamp + "-" + std::to_string(n))).string();
            fs::rename(staged, rejected, ec);
            std::string why = sound.error().detail;
            if (ec) return io_error("the staged restore " + staged + " cannot be applied (" + why +
                                    ") and could not be moved aside: " + ec.message());
            // Kept until the owner dismisses it, so that the page can say
            // why the restore they asked for did not happen.
            RestoreRejection told{why, rejected, now_timestamp()};
            if (Status kept = record_restore_rejection(data_dir, told); !kept.ok())
                log::warn(kBackupTarget, "could not record the rejected restore", {{"e", kept.error().display()}});
            if (rejected_out) *rejected_out = std::move(told);
            return io_error("the staged restore cannot be applied (" + why + "); it was moved to " + rejected);
        }
    }

    if (fs::exists(db_path, ec)) {
        const std::string safety = (fs::path(data_dir) / ("tamro.db.bak-prerestore-" + stamp)).string();
        // Through SQLite, so commits still in the old process's -wal are kept.
        Status st = db::snapshot_file(db_path, safety);
        if (!st.ok()) {
            // Not a readable database: keep its bytes, log included.
            TRY(db::copy_file_durable(db_path, safety));
            if (fs::exists(db::wal_path(db_path), ec)) TRY(db::copy_file_durable(db::wal_path(db_path), safety + "-wal"));
        }
        log::info(kBackupTarget, "pre-restore safety copy created", {{"prerestore", safety}});
    }

    // Asked again: one may have opened it while the safety copy was made.
    if (db::store_open_elsewhere(db_path)) return io_error(restore_waiting_text(db_path));

    // The old log must never be replayed onto the restored file.
    fs::remove(db::wal_path(db_path), ec);
    fs::remove(db::shm_path(db_path), ec);

    // One atomic step: the staged file takes the database's name and is
    // consumed by it. The old database stays in place until that moment.
    fs::rename(staged, db_path, ec);
    if (ec) {
        TRY(db::copy_file_durable(staged, db_path));
        fs::remove(staged, ec);
        if (ec && !db::write_own_file(consumed_marker, file_identity(staged) + "\n").ok())
            return io_error("restored, but the staged file " + staged + " could not be removed: " + ec.message());
    }
    (void)db::sync_path(data_dir);
    // An earlier refusal is old news once a restore has been applied.
    (void)dismiss_restore_rejection(data_dir);
    log::info(kBackupTarget, "pending restore applied");
    return true;
}

// Copies that a killed process left half-written (a start's safety copy, a
// backup, a staged restore) are removed at the next start: those named as
// the store's own in the data folder, and the backups' copies elsewhere
// that were recorded before they were written. Nothing else is touched.
static void remove_dead_copies(const std::string& data_dir) {
    std::vector<std::string> removed = db::remove_dead_copies(data_dir);
    std::vector<std::string> recorded = db::remove_dead_recorded_copies(data_dir);
    removed.insert(removed.end(), recorded.begin(), recorded.end());
    for (const std::string& path : removed) log::info(kBackupTarget, "removed a copy left by a stopped process", {{"path", path}});
}

// ---- the connection -----------------------------------------------------------

static Status set_text_pragma(sqlite3* c, const char* name, const char* value) {
    return db::exec(c, std::string("PRAGMA ") + name + " = '" + value + "'");
}
static Status set_integer_pragma(sqlite3* c, const char* name, int64_t value) {
    return db::exec(c, std::string("PRAGMA ") + name + " = " + std::to_string(value));
}

static Status apply_options(sqlite3* c, bool read_only) {
    // Waiting for another process's lock comes first: even switching to WAL
    // needs one, and a process opening the store while another finishes its
    // WAL recovery or its last checkpoint would otherwise fail at once with
    // "database is locked".
    TRY(set_integer_pragma(c, "busy_timeout", 5000));
    // A store opened only to be read keeps the journal it has.
    if (!read_only) TRY(set_text_pragma(c, "journal_mode", "WAL"));
    TRY(set_text_pragma(c, "synchronous", "NORMAL"));
    TRY(set_text_pragma(c, "foreign_keys", "ON"));
    TRY(set_text_pragma(c, "temp_store", "MEMORY"));
    TRY(set_integer_pragma(c, "mmap_size", 268435456));
    TRY(register_sql_functions(c));
    return {};
}

Result<db::Conn> open_database(const std::string& db_path) {
    // Beside a connection of this process whose log lost its name, a new
    // one would start another log under the name and read what the others
    // commit from the wrong file.
    if (db::held_log_lost_name(db_path)) return io_error(kLogGoneMessage);
    TRY_ASSIGN(db::Conn conn, db::open(db_path));
    TRY(apply_options(conn.get(), false));
    db::watch_log(conn.get());
    return conn;
}

namespace {

// How a start opens the store: as open_database does, or, when this
// process may not write the store, only to be read. Without its log and
// shared-memory file, in a folder where they cannot be made, the one way to
// read a store in write-ahead mode is as a file no one changes; no one can
// have it open then (every connection keeps both files while it does).
StoreOpener store_opener(const std::string& db_path, bool lock_read_only) {
    const db::ReadOnlyCause cause = db::read_only_cause(db_path);
    const bool no_new_files = cause == db::ReadOnlyCause::Disk || cause == db::ReadOnlyCause::Folder;
    std::error_code ec;
    const bool has_wal = fs::exists(db::wal_path(db_path), ec), has_shm = fs::exists(db::shm_path(db_path), ec);
    if (!lock_read_only && !(no_new_files && !(has_wal && has_shm))) return open_database;
    const bool immutable = no_new_files && !has_wal && !has_shm;
    return [immutable](const std::string& path) -> Result<db::Conn> {
        Result<db::Conn> conn = db::open_read_only(path, immutable);
        if (!conn.ok()) return io_error(db::read_only_store_message(path) + " (" + conn.error().detail + ")");
        TRY(apply_options(conn->get(), true));
        return conn;
    };
}

// Opens the store with `opener`, says which log and shared-memory index it
// opened (db::StoreLock::announce), and looks at what every other process
// that has the store open has said: it goes on only when all speak of its
// own files, which are those at the paths. A process that uses another log
// or index keeps it out, in words; files that moved while it opened them
// have it close and open again, for a while, then refuse. Nothing is
// written before the look (a connection that closes writes only when no
// other process has the store open).
constexpr std::chrono::milliseconds kCompanionsSettle{2000};

// A start kept out by a log or index changed under the processes that have
// the store open: logged, and told in words.
AppError companions_changed(db::CompanionGone gone) {
    const char* why = gone == db::CompanionGone::SharedMemory ? kSharedMemoryGoneMessage : kLogGoneMessage;
    log::error(kLib, "the store's companion files were changed under the processes that have it open", {{"e", why}});
    return io_error(why);
}

Result<db::Conn> open_beside_others(db::StoreLock& lock, const std::string& db_path, const StoreOpener& opener) {
    if (lock.read_only()) return opener(db_path);
    const auto until = std::chrono::steady_clock::now() + kCompanionsSettle;
    for (;;) {
        Result<db::Conn> conn = opener(db_path);
        if (conn.ok()) lock.announce(db_path);
        const db::StoreLock::Companions seen = lock.companions(db_path);
        // A store that cannot be opened beside a log or an index gone from
        // under another process fails in the library's words (a log begun
        // anew read through the other's index): told as what it is.
        if (!conn.ok() && seen.gone == db::CompanionGone::None) return conn.error();
        if (conn.ok() && seen.settled && seen.gone == db::CompanionGone::None) return std::move(conn).value();
        lock.withdraw();
        if (conn.ok()) conn->close();
        if (seen.settled || std::chrono::steady_clock::now() >= until) return companions_changed(seen.gone);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// An upgrade is made only by a start alone with the store: alone by the
// store lock (no other tamro of a release that takes it has the store
// open) and with no other program having it open either (asked as the
// staged restore asks, with no connection of this process open, whose own
// locks would count). Until then this start waits, letting the lock go
// between tries when others share it, so that whichever start finds itself
// alone next upgrades; it says kUpgradeWaitingText once it has waited two
// seconds, and refuses once it has waited kUpgradeWait. The lock is let go
// also when it is held alone but another program has the store open: the
// other starts then wait each for itself, beside that program, instead of
// one after another for the start holding the lock. Returns with `lock`
// held and `conn` open; also when another start made the upgrade
// meanwhile.
Status wait_to_upgrade_alone(db::StoreLock& lock, db::Conn& conn, const std::string& db_path, const char* applied_sql,
                             const StartWaiting& waiting, const db::StoreLock::Waiting& on_lock_wait) {
    const auto started = std::chrono::steady_clock::now();
    for (bool first = true;; first = false) {
        lock.withdraw();
        conn.close();
        if (lock.alone()) {
            // Held exclusive only for this look: starts that wait beside
            // another program take turns at it without waiting on each other.
            if (!db::store_open_elsewhere(db_path)) {
                TRY_ASSIGN(conn, open_beside_others(lock, db_path, open_database));
                return {};
            }
        } else if (!first) {
            // Shared with tamros that have the store open: one of them may
            // have made the upgrade meanwhile.
            TRY_ASSIGN(conn, open_beside_others(lock, db_path, open_database));
            TRY_ASSIGN(int64_t applied, db::query_i64(conn.get(), applied_sql));
            if (applied >= static_cast<int64_t>(db::program_migrations().size())) return {};
            lock.withdraw();
            conn.close();
        }
        lock.release();
        const auto waited = std::chrono::steady_clock::now() - started;
        if (waited >= kUpgradeWait) return io_error(kUpgradeBlockedMessage);
        if (waiting && waited >= db::StoreLock::kWaitNoticeAfter) waiting(kUpgradeWaitingText);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TRY_ASSIGN(lock, db::StoreLock::take(db::store_lock_path(db_path), kStoreLockWait, on_lock_wait));
    }
}

}  // namespace

// ---- the set-up hook ------------------------------------------------------------

SetupOutcome setup_app(const std::string& data_dir, Transport transport, const StartWaiting& waiting) {
    SetupOutcome out;
    if (data_dir.empty()) {
        out.error = internal("could not resolve app data dir");
        return out;
    }
    set_latest_backup_finder(latest_backup);
    std::error_code ec;
    // The data folder and its logs are the owner's alone: made so (with any
    // folder above them that is missing), and the folder of the usual place
    // an earlier release made readable by others is made so. A folder the
    // user named that was there already keeps its mode.
    bool made = false;
    const int folder_err = make_private_folders(data_dir, &made);
    const bool tightened =
        !folder_err && !made && !named_by_user(data_dir) && keep_to_owner(data_dir) == OwnerOnly::Now;
    const std::string logs = (fs::path(data_dir) / "logs").string();
    (void)make_private_folders(logs);  // ignored: the console still logs
    log::init(logs);
    if (tightened) log::info(kLib, "the data folder was made readable by its owner alone", {{"path", data_dir}});

    const std::string db_path = (fs::path(data_dir) / "tamro.db").string();
    if (folder_err) {
        out.error =
            io_error("cannot create " + data_dir + ": " + std::error_code(folder_err, std::generic_category()).message());
        return out;
    }
    // SQLite opening a FIFO at one of the store's names would wait for ever,
    // and a link there would be followed: refused in words first.
    if (Status files = db::check_store_files(db_path); !files.ok()) {
        out.error = files.error();
        return out;
    }
    // A lock file, log or index left by a process of another user (one
    // started with sudo) would stop the start with the system's words, or
    // let the store open and then refuse every write: told in the start-up
    // dialog, as a store that cannot be brought up to date is.
    if (std::optional<AppError> theirs = file_of_another_user(db_path, true)) {
        fail_start(out, db_path, *theirs);
        return out;
    }
    // Held exclusive until the store is open and up to date, shared after:
    // a process starting meanwhile waits here for the store to be ready,
    // and says so once it has waited a while.
    db::StoreLock::Waiting on_wait;
    if (waiting) on_wait = [&waiting](long holder) { waiting(start_waiting_text(holder)); };
    auto store_lock = db::StoreLock::take(db::store_lock_path(db_path), kStoreLockWait, on_wait);
    if (!store_lock.ok()) {
        out.error = store_lock.error();
        return out;
    }
    // Alone with the store as far as tamro's lock tells. Before a step that
    // replaces the file (a staged restore, the copy put back after a failed
    // upgrade) it is also asked whether any other program has the store
    // open: one that takes no store lock (an older release, a sqlite3
    // shell, a reporting tool) or one whose lock file was deleted or
    // replaced under it.
    bool alone = store_lock->alone();
    remove_dead_copies(data_dir);

    // A restore left waiting, or refused, is told once in the user's words
    // (the notice: standard error, the window); the log file keeps the
    // whole of it.
    Result<bool> restored = false;
    std::optional<std::string> restore_waiting;
    if (alone) {
        std::optional<RestoreRejection> rejected;
        restored = apply_pending_restore(data_dir, &rejected);
        if (!restored.ok()) {
            const AppError& e = restored.error();
            if (e.detail == kRestoreWaiting || e.detail == kRestoreWaitingForProgram) {
                log::to_file(log::Level::Warn, kLib, e.detail);
                out.notice = e.detail;
            } else if (is_disk_full(e) || rejected) {
                log::to_file(log::Level::Error, kLib, "failed to apply pending restore — continuing with current DB",
                             {{"e", e.display()}});
                // No room for the safety copy: the restore stays staged for
                // the next start.
                if (rejected) out.notice = restore_rejection_notice(*rejected);
                else out.notice = restore_waiting = kRestoreWaitingForSpace;
            } else {
                log::error(kLib, "failed to apply pending restore — continuing with current DB", {{"e", e.display()}});
            }
        } else if (*restored) {
            log::info(kLib, "restore applied before DB open");
        }
    } else if (fs::exists(fs::path(data_dir) / kStagedRestoreFile, ec)) {
        log::to_file(log::Level::Warn, kLib, kRestoreWaiting);
        out.notice = kRestoreWaiting;
    }

    // A shared-memory index or log removed or replaced under the processes
    // that have the store open: opening it now would write beside them
    // without seeing them, so nothing is opened until they are closed.
    if (!store_lock->read_only()) {
        db::CompanionGone gone = store_lock->companions(db_path).gone;
        if (gone == db::CompanionGone::None) gone = db::companion_gone(db_path);
        if (gone != db::CompanionGone::None) {
            fail_start(out, db_path, companions_changed(gone));
            return out;
        }
    }

    // The store's data is the owner's alone. A store an earlier release
    // left readable by others is made so (the file itself and its log, this
    // user's own, each at the store's own names in this folder); a new
    // store is made so before SQLite first opens it, which would otherwise
    // create it readable by all but what the umask takes off (its log and
    // shared-memory file take the store's mode).
    if (!store_lock->read_only()) {
        for (const std::string& path : {db_path, db::wal_path(db_path), db::shm_path(db_path), db_path + "-journal"})
            if (keep_to_owner(path) == OwnerOnly::Now)
                log::info(kLib, "a store file was made readable by its owner alone", {{"path", path}});
        (void)create_private_file(db_path);
    }

    // For the tests of the store's guard: a start held between its look at
    // the companions and its opening of the store.
    if (const char* hold = std::getenv("TAMRO_TEST_HOLD_BEFORE_OPEN"); hold && *hold) {
        (void)db::write_own_file(std::string(hold) + ".held", "");
        for (int i = 0; i < 3000 && fs::exists(hold, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    log::info(kLib, "opening database", {{"db_path", db_path}});
    // A store this process may not write (a lock file or data folder it may
    // not write, a read-only disk) is opened only to be read.
    const StoreOpener opener = store_opener(db_path, store_lock->read_only());
    auto conn = open_beside_others(*store_lock, db_path, opener);
    if (!conn.ok()) {
        const std::string& why = conn.error().detail;
        const bool gone = why == kSharedMemoryGoneMessage || why == kLogGoneMessage;
        fail_start(out, db_path, conn.error(), /*schema=*/gone);
        return out;
    }
    const bool read_only = sqlite3_db_readonly(conn->get(), "main") == 1;
    if (read_only) {
        log::warn(kLib, "the store is read-only", {{"db_path", db_path}});
        const std::string notice = db::read_only_store_notice(db_path);
        out.notice = out.notice ? *out.notice + "\n" + notice : notice;
    }

    // How many numbered migrations the file has: -1 for a new one.
    const char* kApplied =
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
        "'refinery_schema_history') THEN (SELECT COUNT(*) FROM refinery_schema_history) ELSE -1 END";
    Result<int64_t> applied = db::query_i64(conn->get(), kApplied);
    if (!read_only && applied.ok() && *applied >= 0 &&
        static_cast<size_t>(*applied) < db::program_migrations().size()) {
        Status st = wait_to_upgrade_alone(*store_lock, *conn, db_path, kApplied, waiting, on_wait);
        if (!st.ok()) {
            log::error(kLib, "the store was not upgraded", {{"e", st.error().display()}});
            fail_start(out, db_path, st.error());
            return out;
        }
        alone = store_lock->alone();
        // Another start may have made the upgrade while this one waited.
        applied = db::query_i64(conn->get(), kApplied);
    }

    auto app = std::make_unique<App>();
    app->opener = opener;
    app->store_lock = std::move(store_lock).value();
    app->db.db_path = db_path;
    app->db.conn = std::move(conn).value();
    app->services.data_dir = data_dir;
    app->services.restore_waiting = restore_waiting;
    app->services.transport = transport;
    {
        DbLock lock = lock_db(app->db);
        // How many numbered migrations the file had before (read above):
        // the kept stock balances are summed afresh only when one ran.
        const Result<int64_t>& before = applied;
        Status st = db::run_migrations(app->db.conn, db_path, alone);
        if (!st.ok()) {
            log::error(kLib, "startup migration failed", {{"e", st.error().display()}});
            fail_start(out, db_path, st.error());
            return out;
        }
        // The bill search index (a table the numbered migrations cannot
        // keep: see migrations.h), made when missing.
        Status idx = db::create_bill_search_index(app->db.conn.get());
        if (!idx.ok()) {
            log::error(kLib, "startup bill search index failed", {{"e", idx.error().display()}});
            fail_start(out, db_path, idx.error());
            return out;
        }
        Result<int64_t> after = db::query_i64(app->db.conn.get(), kApplied);
        const bool migrated = !before.ok() || !after.ok() || *before != *after;
        // The bill search index is checked against the bills (a read of
        // every bill) only when the file may have changed under it: a
        // migration ran or a restore put another file in place. Otherwise the
        // serving shells check it in the background (start_background).
        if (migrated || (restored.ok() && *restored)) {
            idx = db::apply_bill_search_index(app->db.conn.get());
            if (!idx.ok()) log::warn(kLib, "could not check the bill search index (non-fatal)", {{"e", idx.error().display()}});
        }
        // Stock rows of sales that a program of an older release wrote
        // without their cost while it had the store open.
        if (!read_only) {
            Result<int64_t> filled = db::fill_missing_sale_costs(app->db.conn.get());
            if (!filled.ok())
                log::warn(kLib, "could not give stock rows of sales their cost (non-fatal)",
                          {{"e", filled.error().display()}});
        }
        // The per-batch stock balances: the migrations made the tables and
        // indexes; their triggers are made and their rows filled here. A
        // store whose balances cannot be kept cannot list its stock.
        idx = ensure_stock_balances(app->db.conn.get(), migrated);
        if (!idx.ok()) {
            log::error(kLib, "startup stock balances failed", {{"e", idx.error().display()}});
            fail_start(out, db_path, idx.error());
            return out;
        }
    }
    if (Status shared = app->store_lock.share(); !shared.ok()) {
        out.error = shared.error();
        return out;
    }
    if (transport != Transport::Call) app->open_readers(kReaderConnections);
    out.app = std::move(app);
    return out;
}

// ---- running commands ---------------------------------------------------------

void App::open_readers(size_t n) {
    readers = std::make_unique<db::ReadPool>(db.db_path, opener, n);
    // The product search and the stock list keep their indexes on one
    // reader of their own, patched from what the writer commits.
    feed = std::make_shared<db::WriteFeed>();
    {
        DbLock lock = lock_db(db);
        Status st = lock.conn ? feed_writes(lock.conn, feed) : Status(internal("no database"));
        if (!st.ok()) {
            log::warn(kLib, "search reader unavailable; searches run on the writer", {{"e", st.error().display()}});
            feed.reset();
            return;
        }
    }
    auto open_fed = [f = feed, open = opener](const std::string& path) -> Result<db::Conn> {
        TRY_ASSIGN(db::Conn c, open(path));
        db::attach_feed_reader(c.get(), f);
        return c;
    };
    searcher = std::make_unique<db::ReadPool>(db.db_path, open_fed, kProductSearchReaders);
    stock_reader = std::make_unique<db::ReadPool>(db.db_path, open_fed, kStockListReaders);
}

namespace {

// Passes a reply's pieces on and notes whether any went: a reply begun on a
// reader cannot be begun again on the writer.
struct NotingSink final : TextSink {
    TextSink* to = nullptr;
    bool any = false;
    bool take(std::string_view piece) override {
        any = true;
        return to->take(piece);
    }
};

}  // namespace

Reply App::call(std::string_view name, const Json& args, TextSink* sink) {
    NotingSink noting;
    noting.to = sink;
    TextSink* const out = sink ? &noting : nullptr;
    const SearchKind search = search_kind(name);
    if (db::ReadPool* pool = search == SearchKind::Products ? searcher.get()
                             : search == SearchKind::Stock  ? stock_reader.get()
                                                            : nullptr) {
        if (db::ReadPool::Lease reader = pool->acquire()) {
            Ctx c{reader.db(), auth, services, out};
            (void)db::ReadPool::write_attempted();
            Reply r = dispatch_read_only(c, name, args);
            if (!db::ReadPool::write_attempted() || noting.any) return r;
            log::warn(kLib, "a search tried to write; run on the writer", {{"command", std::string(name)}});
        }
    }
    if (readers && is_read_only_command(name)) {
        if (db::ReadPool::Lease reader = readers->acquire()) {
            Ctx c{reader.db(), auth, services, out};
            (void)db::ReadPool::write_attempted();
            Reply r = dispatch_read_only(c, name, args);
            if (!db::ReadPool::write_attempted() || noting.any) return r;
            log::warn(kLib, "a read-only command tried to write; run on the writer", {{"command", std::string(name)}});
        }
    }
    if (feed) {
        // Another process's write is in no key of the feed: the readers'
        // caches are read whole after it.
        DbLock lock = lock_db(db);
        if (lock.conn) {
            Status st = feed_writes(lock.conn, feed);  // again after the writer was opened anew
            if (st.ok()) st = db::note_outside_writes(lock.conn);
            if (!st.ok()) log::warn(kLib, "the write feed failed", {{"e", st.error().display()}});
        }
    }
    Ctx c = ctx();
    c.sink = out;
    return dispatch(c, name, args);
}

// ---- background work ------------------------------------------------------------

namespace {

// Checks the bill search index against the bills on a connection of its
// own, and fills it afresh on the writer only when it is out of step.
void check_bill_search(DbState& db) {
    auto own = open_database(db.db_path);
    if (!own.ok()) return;
    auto in_step = db::bill_search_index_in_step(own->get());
    own->close();
    if (!in_step.ok() || *in_step) return;
    DbLock lock = lock_db(db);
    if (!lock.conn) return;
    Status st = db::apply_bill_search_index(lock.conn);
    if (!st.ok()) log::warn(kLib, "could not fill the bill search index", {{"e", st.error().display()}});
}

// Builds the writer's product search index, so that the page's first search
// is as quick as the next ones. Any search text does: the index is built
// whole before it is matched.
void warm_product_search(DbState& db) {
    DbLock lock = lock_db(db);
    if (!lock.conn) return;
    if (!current_branch_id(lock.conn).ok()) return;  // not set up yet: nothing to index
    ProductFilter f;
    f.text = "a";
    f.pattern = "%a%";
    (void)count_products_matching(lock.conn, f);
}

}  // namespace

void App::start_background() {
    stock_check = start_stock_balance_check(db);
    if (searcher && stock_reader) {
        search_warmup = std::jthread([this] {
            // Each search reader is taken before the first is warmed and
            // handed back as soon as its own index is warm, so that no search
            // finds a cold one meanwhile.
            auto take_all = [](db::ReadPool& pool) {
                std::vector<std::optional<db::ReadPool::Lease>> held;
                for (size_t i = 0; i < pool.size(); ++i) {
                    db::ReadPool::Lease reader = pool.acquire();
                    if (!reader) break;
                    held.emplace_back(std::move(reader));
                }
                return held;
            };
            auto warm_all = [&](db::ReadPool& pool, auto warm) {
                for (auto& reader : take_all(pool)) {
                    warm(reader->db());
                    reader.reset();
                }
            };
            {
                // One read of the stock list for all its readers.
                auto held = take_all(*stock_reader);
                std::vector<DbState*> lists;
                for (auto& reader : held) lists.push_back(&reader->db());
                start_stock_search_warmup(lists);
            }
            warm_all(*searcher, [](DbState& d) { warm_product_search(d); });
            check_bill_search(db);
        });
        return;
    }
    start_stock_search_warmup(db);
    if (services.transport != Transport::Call) {
        search_warmup = std::jthread([this] {
            warm_product_search(db);
            check_bill_search(db);
        });
    }
}

void App::stop_background() {
    if (search_warmup.joinable()) search_warmup.join();
    if (stock_check.joinable()) {
        stock_check.request_stop();
        stock_check.join();
    }
    if (readers) readers->close();
    if (searcher) searcher->close();
    if (stock_reader) stock_reader->close();
}

}  // namespace tamro
