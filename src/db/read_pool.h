// Connections for the commands that only read, beside the one connection
// that writes (DbState). The store is in WAL mode, so a reader runs while
// the writer writes: a long report no longer holds up a bill, and a short
// read no longer waits behind a long one.
//
// Each reader is a DbState of its own (its own lock, for the bodies that
// take it as they take the writer's), opened on first use with the same
// opener as the writer: the same pragmas and SQL functions. A reader sees
// the store as committed when its read begins, so a read that starts after
// a write was acknowledged sees that write. What a module keeps per
// connection (db/conn_state.h) is kept per reader and checked against the
// store's data_version, which moves when another connection commits.
//
// A reader never changes the database file: an authorizer refuses any
// statement that would (TEMP tables and triggers, which the per-connection
// caches use, stay allowed). A command that tries anyway is refused before
// it has written anything, and write_attempted() tells the caller, who runs
// it on the writer instead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "db/state.h"
#include "util/error.h"

namespace tamro::db {

class ReadPool {
public:
    using Opener = std::function<Result<Conn>(const std::string& db_path)>;

    ReadPool(std::string db_path, Opener open, size_t size);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // One reader, held for one command.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& o) noexcept : pool_(o.pool_), state_(o.state_) { o.pool_ = nullptr; o.state_ = nullptr; }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        explicit operator bool() const { return state_ != nullptr; }
        DbState& db() const { return *state_; }

    private:
        friend class ReadPool;
        Lease(ReadPool* p, DbState* s) : pool_(p), state_(s) {}
        ReadPool* pool_ = nullptr;
        DbState* state_ = nullptr;
    };

    // A free reader, waiting while all are busy; empty when none can be
    // opened (the caller uses the writer) or the pool is closed.
    Lease acquire();

    // Waits for the leases out, then closes every reader; acquire() gives
    // empty leases from then on. (Before a restore or a restart.)
    void close();

    size_t size() const { return size_; }

    // Whether a statement refused by a reader's authorizer ran on this
    // thread since the last call; clears the mark.
    static bool write_attempted();

private:
    void release(DbState* s);

    std::string path_;
    Opener open_;
    size_t size_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<DbState>> all_;
    std::vector<DbState*> free_;
    size_t leased_ = 0;
    bool closed_ = false;
};

}  // namespace tamro::db
