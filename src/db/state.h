// The database state every command shares: the one connection behind its
// lock. Bodies take the lock for their whole database work.
#pragma once

#include <mutex>
#include <string>

#include "db/sqlite.h"

namespace tamro {

struct DbState {
    std::string db_path;
    db::Conn conn;
    std::mutex mu;
};

// Holds DbState's lock for its lifetime; `conn` is usable while it lives.
struct DbLock {
    std::unique_lock<std::mutex> lock;
    sqlite3* conn = nullptr;
};

inline DbLock lock_db(DbState& s) { return DbLock{std::unique_lock<std::mutex>(s.mu), s.conn.get()}; }

}  // namespace tamro
