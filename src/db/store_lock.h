// Which processes have the store open: a lock on "<db name>.lock" beside
// the database that every process holds, shared while it serves and
// exclusive while it starts alone. The file steps that move or replace the
// database (a staged restore, the copy put back after a failed upgrade) run
// only under the exclusive lock, so never under a process that has the file
// open; a process that starts while another is starting waits until that
// one has finished creating or upgrading the store.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "util/error.h"

namespace tamro::db {

// "<db path>.lock".
std::string store_lock_path(const std::string& db_path);

class StoreLock {
public:
    StoreLock() = default;
    StoreLock(StoreLock&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)),
          alone_(std::exchange(o.alone_, false)),
          unlocked_(o.unlocked_),
          path_(std::move(o.path_)) {}
    StoreLock& operator=(StoreLock&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = std::exchange(o.fd_, -1);
            alone_ = std::exchange(o.alone_, false);
            unlocked_ = o.unlocked_;
            path_ = std::move(o.path_);
        }
        return *this;
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() { release(); }

    // Takes the lock: exclusive when no other process holds it (alone()),
    // shared when others hold it shared. While another holds it exclusive
    // (it is starting) this waits, up to `wait`, and tries again: the one
    // starting may finish (then this shares) or give up (then this may be
    // alone). Io when the file cannot be opened or the wait runs out.
    static Result<StoreLock> take(const std::string& lock_path, std::chrono::milliseconds wait);

    // True while held exclusive: no other process has the store open.
    bool alone() const { return alone_; }

    // Exclusive to shared in one step, so that no other process can find
    // itself alone in between. Done once the store is open and up to date.
    Status share();

    explicit operator bool() const { return fd_ >= 0; }
    void release();

    // Whether another process (or another store opened in this one) has
    // the store open now, asked of the lock this process holds on
    // `db_path`; false when it holds none.
    static bool others_present(const std::string& db_path);

private:
    void hold();
    int fd_ = -1;
    bool alone_ = false;
    bool unlocked_ = false;  // the file system has no locks
    std::string path_;
};

}  // namespace tamro::db
