// Failures of the operating system and of SQLite told in a shopkeeper's
// words: what happened and what to do, never the library's own text
// ("database or disk is full", "No such file or directory (os error 2)").
#pragma once

#include <string>

#include "util/error.h"

namespace tamro {

// Every "no space left" a write can meet: ENOSPC, EDQUOT, SQLITE_FULL.
inline constexpr const char* kDiskFullMessage = "The disk is full: free some space and try again";

// Whether an errno or an SQLite result code (primary or extended) means the
// disk is full.
bool errno_is_disk_full(int err);
bool sqlite_is_disk_full(int rc);

// A write refused because the store's database file cannot be written
// (SQLITE_READONLY and its extended codes: a file without write
// permission, a read-only copy or disk).
inline constexpr const char* kReadOnlyStoreMessage =
    "The store is read-only, so nothing was saved: tamro.db cannot be written. Give the file write permission "
    "(or copy the data folder to a place you may write to) and start Tamro again";
bool sqlite_is_read_only(int rc);

// A store file SQLite finds damaged: a page that is not what it should be
// (SQLITE_CORRUPT: a disk fault, a copy taken while the file was written)
// or a file that is no database at all (SQLITE_NOTADB), extended codes
// included.
bool sqlite_is_damaged(int rc);

// What anything that meets the damage in the store at `db_path` fails with
// (kind Db): the file is damaged, save nothing more, restore the latest
// backup, and where that backup and tamro's own safety copies (the data
// folder's tamro.db.bak-* files) are. Never the library's text. Its words
// begin with kStoreDamagedOpening, by which is_store_damaged knows it.
inline constexpr const char* kStoreDamagedOpening = "The store file is damaged and cannot be read.";
// `at_start`: told by a start that cannot go on, so without the page's
// way to a restore.
AppError store_damaged(const std::string& db_path, bool at_start = false);
bool is_store_damaged(const AppError& e);

// The name a reply gives a damaged store's error beside its kind and
// message ("code"), by which the page knows it.
inline constexpr const char* kStoreDamagedCode = "StoreDamaged";

// Finds the latest backup the owner made with tamro for the store in
// `data_dir` ("" when none is known), for the words above. Set once by the
// program at start; until then the words name none.
using LatestBackupFinder = std::string (*)(const std::string& data_dir);
void set_latest_backup_finder(LatestBackupFinder finder);

// An errno as the reason a file step failed, in lower case to follow a colon:
// "the file does not exist", "permission denied: choose a file you may
// read", "the disk is full: free some space and try again", ...
std::string file_reason(int err);

// The error of a failed write step: kDiskFullMessage (kind Io) when the disk
// is full, Validation "{what}: {file_reason}" for a name longer than the
// system takes, otherwise Io "{what}: {file_reason}".
AppError write_failure(const std::string& what, int err);

// Whether `e` is the disk-full error above.
bool is_disk_full(const AppError& e);

}  // namespace tamro
