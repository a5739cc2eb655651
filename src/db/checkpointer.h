// The writer's WAL checkpoint, run on a thread with a connection of its own
// instead of inside the commit that fills the log: beside a long read (a
// stock valuation) the log cannot be copied back past the reader's mark,
// and a commit that tried would pay for the copy and its sync on every
// save. The writer's commits only ask (request) and return at once; the
// thread copies what it can, as SQLite's automatic checkpoint would.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tamro::db {

class Checkpointer {
public:
    // Opens its connection to the store at `path` and starts; null when
    // either cannot be done (the caller then checkpoints as before).
    static std::unique_ptr<Checkpointer> start(const std::string& path);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a passive checkpoint; never waits.
    void request();
    // Checkpoints run so far (tests).
    uint64_t runs();

private:
    Checkpointer() = default;
    void loop();

    sqlite3* conn_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool wanted_ = false, stop_ = false;
    uint64_t runs_ = 0;
    std::thread thread_;
};

}  // namespace tamro::db
