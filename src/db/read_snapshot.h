// One read transaction over a read of many statements.
#pragma once

#include <sqlite3.h>

#include "db/sqlite.h"

namespace tamro::db {

// Opens a read transaction unless the connection is already in one, and
// ends it when it goes out of scope: every statement of the read sees the
// same state of the store, and a statement run many times (a look-up per
// product) does not take and release the file's lock on each run.
class ReadSnapshot {
public:
    ReadSnapshot() = default;
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot() {
        if (conn_) (void)exec(conn_, "COMMIT");
    }
    Status open(sqlite3* conn) {
        if (!sqlite3_get_autocommit(conn)) return {};
        TRY(exec(conn, "BEGIN"));
        conn_ = conn;
        return {};
    }

private:
    sqlite3* conn_ = nullptr;
};

}  // namespace tamro::db
