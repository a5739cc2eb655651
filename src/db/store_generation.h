// A number for the state of a store file that every connection of this
// process can compare, so that what one connection has read from the store
// (a report's search texts, its totals) can serve another that sees the
// same state instead of being read again, and so that the readers of the
// writer's feed (db/write_feed.h) tell when the store moved.
//
// The number moves whenever anyone has committed to the file since the last
// look: this process's writer, another process, a restore that put another
// file in its place. It is kept by a watching connection of its own per
// file, which only ever asks its data_version (that moves when any other
// connection commits) and is opened afresh when the file at the path is
// another one.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "db/sqlite.h"
#include "util/error.h"

namespace tamro::db {

// The generation of `conn`'s main file as it stands now; 0 when it cannot
// be told (an in-memory or temporary store, a file that cannot be watched).
// Numbers are never reused within the process, whatever the file.
uint64_t store_generation(sqlite3* conn);

// Begins a read transaction on `conn` (which must be in none: otherwise
// `generation` stays 0 and nothing is begun) that sees the store of one
// generation, and tells that generation; ends the transaction when it goes
// out of scope. Two connections with the same non-zero generation read the
// same state of the store. When a commit lands while the transaction takes
// its snapshot, the generation is 0 and the transaction still runs.
class GenerationSnapshot {
public:
    GenerationSnapshot() = default;
    GenerationSnapshot(const GenerationSnapshot&) = delete;
    GenerationSnapshot& operator=(const GenerationSnapshot&) = delete;
    ~GenerationSnapshot() {
        if (conn_) (void)exec(conn_, "COMMIT");
    }
    Status open(sqlite3* conn);
    uint64_t generation() const { return generation_; }

private:
    sqlite3* conn_ = nullptr;
    uint64_t generation_ = 0;
};

}  // namespace tamro::db
