// What the stock list and the stock summary share: the instant days to
// expiry are measured from, and the stamp that tells a reader whether what
// it remembers of the store is still valid.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "util/error.h"

namespace tamro {

// SQLite's julianday('now'): the one instant every days-to-expiry of a
// command is measured from.
Result<double> julian_now(sqlite3* conn);

// CAST(julianday(expiry) - julianday('now') AS INTEGER): truncated towards
// zero, as SQLite casts a real.
int64_t days_between(double expiry_jd, double jd_now);

// The process is the database's only writer and every command runs under
// the connection lock. What a reader remembers is valid while the store is
// unchanged: the connection's count of changed rows (every insert, update
// and delete it has made, triggers' included), PRAGMA data_version (which
// moves when another connection commits) and the schema's version are the
// same as when it was read, outside any transaction (inside one, nothing is
// remembered or used, since a rollback would not move the count back).
struct StoreStamp {
    int64_t changes = 0;
    int64_t data_version = 0;
    int64_t schema_version = 0;
    std::string branch;
    bool operator==(const StoreStamp&) const = default;
};

// The store's stamp, or none inside a transaction.
Result<std::optional<StoreStamp>> store_stamp(sqlite3* conn, const std::string& branch);

}  // namespace tamro
