// File steps around the database: consistent snapshots and durable copies.
// Every copy is written to a temporary name beside its target, synced, and
// then renamed into place, so a half-written copy never carries a real name.
#pragma once

#include <sqlite3.h>

#include <string>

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

// The database's companion files.
inline std::string wal_path(const std::string& db) { return db + "-wal"; }
inline std::string shm_path(const std::string& db) { return db + "-shm"; }

}  // namespace tamro::db
