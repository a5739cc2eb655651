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
