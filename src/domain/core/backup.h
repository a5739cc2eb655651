// Backups of the database and the staged restore.
//
// Manual backups are written with VACUUM INTO at a path of the user's choice
// and remembered in backup-index.json in the data folder. Automatic copies
// ("tamro.db.bak-<stamp>", before migrations) and safety copies
// ("tamro.db.bak-prerestore-<stamp>", before a restore) sit beside the
// database. A restore is staged by copying a checked backup to
// tamro.db.restore-pending; the next start applies it (lib.cpp).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace tamro {

inline constexpr const char* kBackupIndexFile = "backup-index.json";
inline constexpr const char* kStagedRestoreFile = "tamro.db.restore-pending";
// Said by a start that leaves a staged restore pending because other
// processes have the store open (the restore replaces the database file,
// which only a process alone with the store does), and by pending_restore
// while that is so.
inline constexpr const char* kRestoreWaiting =
    "A restore is waiting: close every tamro window and `serve`, then start tamro again";
// Said by a start that leaves a staged restore pending because the disk
// has no room for the safety copy of the current data, and by
// pending_restore in that process.
inline constexpr const char* kRestoreWaitingForSpace =
    "A restore is waiting: the disk has no room for a safety copy of the current data. Free some space, then "
    "start tamro again";
inline constexpr size_t kBackupIndexMax = 100;
inline constexpr size_t kBackupListMax = 100;

struct BackupEntry {
    std::string path;
    std::string filename;
    uint64_t size_bytes = 0;
    std::string created_at;
    std::string source;  // manual, auto or prerestore
    bool exists = false;
};
void to_json(Json& j, const BackupEntry& e);

struct PendingRestore {
    std::string source;
    uint64_t size_bytes = 0;
    // Set (to the start-up's "A restore is waiting: ..." text) while other
    // processes have the store open, so that a restart would leave it
    // waiting; the key is left out otherwise.
    std::optional<std::string> waiting;
};
void to_json(Json& j, const PendingRestore& p);

struct IndexEntry {
    std::string path;        // as the user gave it
    std::string created_at;  // row time stamp
};

struct BackupIndex {
    std::vector<IndexEntry> entries;  // newest first
};

// The index of the data folder. A missing file is an empty index; entries
// that are not {path, created_at} texts are skipped. `unreadable` is set
// when the file exists but is not an index at all.
BackupIndex read_backup_index(const std::string& data_dir, bool* unreadable = nullptr);

// Pretty JSON text of the index (two-space indentation).
std::string write_backup_index(const BackupIndex& index);

// Adds a manual backup at the front of the index (replacing an entry of the
// same path text, keeping 100) and writes it durably. An unreadable index
// file is moved aside to backup-index.json.unreadable-<stamp> first, never
// overwritten.
Status record_manual_backup(const std::string& data_dir, const std::string& path_text, const std::string& created_at);

// VACUUM INTO a new file at `target` (the path exactly as typed). Missing
// parent folders are created; an existing non-empty file is refused and left
// untouched (an earlier backup the index lists with words saying so), and so
// is a path of the store's own data (db::check_user_target). The copy is
// written beside the target under a temporary name, synced and renamed into
// place; the temporary copies that killed backups left beside the same target
// are removed first. `created_at` is the row time stamp of the reply. The
// caller holds the database lock.
Result<BackupEntry> write_backup(sqlite3* conn, const std::string& target, const std::string& data_dir,
                                 const std::string& db_path);

// Manual backups of the index, then the automatic and safety copies of the
// data folder; duplicates removed, newest first by time, at most 100.
Result<std::vector<BackupEntry>> list_backup_entries(const std::string& data_dir);

// "tamro-YYYYMMDD-HHMMSS.db" of the current UTC time.
std::string default_backup_name();

// Checks `source` (a backup of this program's database, whole, from this or
// an older build) and stages a durable copy of it as the pending restore of
// `data_dir`. `live_db_path` is the open database, which cannot be staged.
Result<PendingRestore> stage_backup_for_restore(const std::string& data_dir, const std::string& live_db_path,
                                                const std::string& source);

// Whether the database file at `path` can be restored: it passes
// PRAGMA quick_check, carries this program's migration history with no
// version above this build's and every checksum matching, and has every
// table of that history. A `Validation` error says what is wrong. Used when
// staging and again when the staged file is applied at start-up.
Status check_restorable(const std::string& path);

// The staged restore, or none.
Result<std::optional<PendingRestore>> read_pending_restore(const std::string& data_dir);

// Removes the staged restore; false when there was none.
Result<bool> cancel_staged_restore(const std::string& data_dir);

// A staged restore that a start refused to apply: why, in the user's words,
// where the refused file was moved, and when. Kept in the data folder
// (kRestoreRejectionFile) until dismissed, so that every window, `serve`
// and `call` can tell it.
inline constexpr const char* kRestoreRejectionFile = "tamro.db.restore-rejection.json";
struct RestoreRejection {
    std::string reason;
    std::string path;
    std::string rejected_at;  // row time stamp
};
void to_json(Json& j, const RestoreRejection& r);

// The start's words for it (standard error, the window's notice).
std::string restore_rejection_notice(const RestoreRejection& r);

// Writes the record durably, replacing an earlier one.
Status record_restore_rejection(const std::string& data_dir, const RestoreRejection& r);

// The recorded rejection, or none (also when the record cannot be read).
Result<std::optional<RestoreRejection>> read_restore_rejection(const std::string& data_dir);

// Removes the record; false when there was none.
Result<bool> dismiss_restore_rejection(const std::string& data_dir);

// Time of a created_at text in either form ("2026-04-30T05:21:00.000Z" or
// "2026-04-30 05:21:00 UTC") as milliseconds since 1970; none when neither.
std::optional<int64_t> parse_backup_time(const std::string& text);

}  // namespace tamro
