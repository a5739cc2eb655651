// File steps around the database: consistent snapshots and durable copies.
// Every copy is written to a temporary name beside its target, synced, and
// then renamed into place, so a half-written copy never carries a real name.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tamro::db {

// A consistent copy of the connection's main database, including whatever
// is still in its write-ahead log (SQLite's online backup).
Status snapshot_to(sqlite3* conn, const std::string& dest_path);

// Same, opening the database at `src_path` read-only for the copy.
Status snapshot_file(const std::string& src_path, const std::string& dest_path);

// Byte copy src -> dest through a synced temporary file and a rename.
Status copy_file_durable(const std::string& src, const std::string& dest);

// fsync of a file or directory; errors are returned, not ignored.
Status sync_path(const std::string& path);

// Removes the temporary files that copies left in the store's own folder
// when their process was killed mid-copy (a start's safety copies, a staged
// restore, the backup index): names beginning "tamro.db." or
// "backup-index.json." with ".tmp-PID" or ".incoming-PID" (and SQLite's
// "-journal" beside them) whose every PID names no running process and
// that no process holds a lock on. Those names are this program's own in
// its own folder. Returns the paths removed.
std::vector<std::string> remove_dead_copies(const std::string& store_folder);

// ---- copies written outside the store's folder -----------------------------------
//
// A backup is written beside the target the user chose, under a temporary
// name, and renamed into place. So that a copy left by a process killed
// mid-way can be removed later, and only such a copy, each copy is recorded
// in the data folder (kCopyRecordsFolder, one small file per copy: its path,
// what its file is and the process writing it) before its name appears. A
// file at a copy's name is removed only when it is provably the recorded
// file: the same device, inode number and time of making (an inode number
// alone is handed on to the next file made once a file is removed); where
// the file system keeps no time of making, nothing proves it and the file
// is kept. The records folder is used only when it is a folder of the data
// folder itself (never through a link), and only records of this program's
// own form are read. The record goes when the writer is dropped: the copy
// has been renamed into place or removed.
inline constexpr const char* kCopyRecordsFolder = "tamro.db.copies";

class RecordedCopy {
public:
    RecordedCopy() = default;
    ~RecordedCopy();
    RecordedCopy(const RecordedCopy&) = delete;
    RecordedCopy& operator=(const RecordedCopy&) = delete;

    // Creates an empty file at `tmp` (or, when something is there already,
    // at `tmp` followed by "-2", "-3", ...; what is there is left alone),
    // recorded in `data_dir`: made without a name, recorded, then named, so
    // that a process killed at any moment leaves no file that no record
    // knows. Returns the path created. A record that cannot be written (a
    // full data disk, a records folder that is not a folder) is logged, not
    // fatal: the copy goes on unrecorded.
    Result<std::string> begin(const std::string& data_dir, const std::string& tmp);

private:
    int records_ = -1;    // the records folder
    std::string record_;  // this copy's record in it
};

// Removes the recorded copies whose writer no longer runs: the file at the
// recorded path only when it is provably the file that was created there,
// and SQLite's -journal beside it (a plain file made no earlier than the
// copy, holding nothing or a journal's header), also when the copy itself
// is gone; then the record. A record whose folder cannot be reached now (a
// disk taken away) is kept for a later start. Returns the paths removed.
std::vector<std::string> remove_dead_recorded_copies(const std::string& data_dir);

// ---- the store's own small files ------------------------------------------------
//
// Files of the data folder that this program writes and reads back (the
// backup index, the record of a refused restore, the copy records). Read
// only when a regular file, opened so that nothing blocks (a FIFO put in
// its place would otherwise hold the start forever) and no link is
// followed: none when there is no such file, Validation "{path} is not a
// regular file" or "{path} is larger than N MiB" otherwise.
inline constexpr uint64_t kMaxOwnFileBytes = 16ull << 20;
Result<std::optional<std::string>> read_own_file(const std::string& path, uint64_t max_bytes = kMaxOwnFileBytes);

// Whether something other than a regular file lies at `path` (a FIFO, a
// device, a folder, a link); false when nothing does.
bool is_other_than_regular(const std::string& path);

// Writes `text` at `path` through a synced temporary file and a rename. An
// entry at `path` that is not a regular file is left alone and refused
// (Validation "{path} is not a regular file").
Status write_own_file(const std::string& path, std::string_view text);

// The database's companion files.
inline std::string wal_path(const std::string& db) { return db + "-wal"; }
inline std::string shm_path(const std::string& db) { return db + "-shm"; }

// A file at `path` that is not `kept` (known by device and inode), moved to
// `path` + ".stale-" + a UTC stamp (with "-2", "-3", ... when that is
// taken), so that nothing opens it by its name any more: a copy of the
// store's log put back at the log's name while a process writes another
// one, which a start after a crash would replay over what that process
// copied into the database. Only a regular file that no process holds is
// moved, proved by the system at the moment of the move, never assumed: a
// write lease on it (granted only while no other descriptor is open on it
// anywhere, and keeping any opener waiting while it is held) and no lock
// on it; the name must still lead to it, and the new name to it after.
// Returns the new path; none when nothing is at `path` or it is `kept`;
// Io with the reason when it is left where it is.
Result<std::optional<std::string>> move_aside_unheld(const std::string& path, const struct stat& kept);

// Once a log of this process has lost its name, a file found at that name
// (a copy of the log put back, a log another program began) is not what
// this process writes (`kept`, when known), and a start after a crash
// would replay it over every commit since copied into the database file:
// it is moved aside as soon as no process holds it (move_aside_unheld),
// and said so in the log file; one that stays is said once. Run after each
// commit into such a log, before it counts as done, and by the
// checkpointer about every second.
void set_aside_log_copy(const std::string& log_path, const struct stat& kept = {});

// Before SQLite opens the store (or the store lock is taken): each of the
// database, its -journal, -wal and -shm and the store's lock file that is
// there must be a plain file. Each is looked at without following a link
// or opening it (SQLite opening a FIFO would wait for a writer for ever, and
// a link's target would be written). Io "{name} in {folder} is not a file
// tamro made ({what it is}); move it away, then start tamro again" for the
// first that is not.
Status check_store_files(const std::string& db_path);
// The same for one of them.
Status check_store_file(const std::string& path);
// The refusal for what is at `path` (looked at without following a link):
// Io "{name} in {folder} is not a file tamro made ({what it is}); move it
// away, then {then}".
AppError not_a_file_tamro_made(const std::string& path, std::string_view then);

// ---- files the user names ------------------------------------------------------
//
// Every command that writes a file at a path the user chose goes through
// these. An empty or blank path is refused ("Choose a file to write"). The path is resolved with symbolic links followed (for a file that
// does not exist yet, through its folder) and refused with Validation
// "Choose another file: {path} belongs to the store's own data" when it is
// the database or one of its companions (-wal, -shm, -journal), a safety
// copy or the staged restore beside it, the backup index or any backup it
// lists (a manual backup may be kept outside the data folder), or anything
// under the data folder's logs/. An existing target must be a regular file
// ("{path} is not a regular file"); a new file in a folder that does not
// exist is refused by the writer with Validation "The folder {folder} does
// not exist: choose another". The bytes go to a temporary file beside
// the resolved target, are synced, and are renamed over it, so the chosen
// name never holds half a file.

Status check_user_target(const std::string& data_dir, const std::string& db_path, const std::string& target);

// The folder a file the user saves is first offered in: the Documents
// folder in the user's home ($HOME), else its Downloads folder, else the data
// folder's exports/, made when missing (unless not `make`).
Result<std::string> default_export_folder(const std::string& data_dir, bool make = true);

// The whole file in one step.
Status write_user_file(const std::string& data_dir, const std::string& db_path, const std::string& target,
                       std::string_view bytes);

// The same for a file written piece by piece. open() checks the target and
// creates the temporary file; commit() syncs it and renames it into place.
// A writer dropped before commit() removes its temporary file.
// Files the user names for reading are read whole, before any lock is taken.
// The store's own files are refused as for writing (the same words); then
// only a regular file of at most `max_bytes` is read (a device or a FIFO
// would never end): Validation "{path} is not a regular file", "{path} is
// larger than N MiB"; when it cannot be opened, Validation `cannot_open`
// followed by the reason.
inline constexpr uint64_t kMaxUserFileBytes = 64ull << 20;
Result<std::string> read_user_file(const std::string& data_dir, const std::string& db_path, const std::string& path,
                                   uint64_t max_bytes, const std::string& cannot_open);

class UserFileWriter {
public:
    UserFileWriter() = default;
    ~UserFileWriter();
    UserFileWriter(const UserFileWriter&) = delete;
    UserFileWriter& operator=(const UserFileWriter&) = delete;

    Status open(const std::string& data_dir, const std::string& db_path, const std::string& target);
    Status write(std::string_view chunk);
    Status commit();

private:
    void discard();
    int fd_ = -1;
    std::string target_;  // as the user gave it, for messages
    std::string dest_;    // resolved
    std::string tmp_;
};

}  // namespace tamro::db
