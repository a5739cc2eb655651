// A store this process may not write: why (a read-only disk, a data
// folder, the lock file or the database file it may not write), the words
// that say so, and opening such a store only to be read.
#pragma once

#include <string>

#include "db/sqlite.h"

namespace tamro::db {

// Opens an existing database only to be read (READONLY|URI|NOMUTEX).
// `immutable`: as a file no one changes, with no lock and no log or
// shared-memory file: the one way to read a store in write-ahead mode
// whose companions are not there and cannot be made (a folder this
// process may not write, a read-only disk).
Result<Conn> open_read_only(const std::string& path, bool immutable);

// A "file:" URI of the path, for a URI open.
std::string file_uri(const std::string& path);

// Why the store at `db_path` cannot be written, looked at in the order that
// matters: a read-only disk, then a data folder this process may not write
// (no log or shared-memory file can be made there), then a lock file, then
// the database file itself. None when all of them may be written.
enum class ReadOnlyCause { None, File, LockFile, Folder, Disk };
ReadOnlyCause read_only_cause(const std::string& db_path);

// The words for a write refused because the store is read-only ("The store
// is read-only, so nothing was saved: ..."), and the notice given at a start
// that opened it so ("The store is read-only: ..., so Tamro can show what it
// holds ..."), each naming every cause at once ("the data folder ... and
// tamro.db cannot be written") and what to do; for the database file
// alone, kReadOnlyStoreMessage and kReadOnlyStoreNotice exactly.
std::string read_only_store_message(const std::string& db_path);
std::string read_only_store_notice(const std::string& db_path);
bool is_read_only_store_message(const std::string& text);

}  // namespace tamro::db
