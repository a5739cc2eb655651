#include "db/checkpointer.h"

#include <sqlite3.h>

#include <system_error>

namespace tamro::db {

std::unique_ptr<Checkpointer> Checkpointer::start(const std::string& path) {
    std::unique_ptr<Checkpointer> c(new Checkpointer());
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return nullptr;
    }
    // A checkpoint never waits for a lock: a busy one is tried again at the
    // next request.
    sqlite3_busy_timeout(h, 0);
    // A connection checkpoints only once it has opened the log, which a
    // first read does.
    sqlite3_exec(h, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    c->conn_ = h;
    try {
        c->thread_ = std::thread([p = c.get()] { p->loop(); });
    } catch (const std::system_error&) {
        return nullptr;  // closes the connection
    }
    return c;
}

Checkpointer::~Checkpointer() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(conn_);
}

void Checkpointer::request() {
    {
        std::lock_guard<std::mutex> g(mu_);
        wanted_ = true;
    }
    cv_.notify_one();
}

uint64_t Checkpointer::runs() {
    std::lock_guard<std::mutex> g(mu_);
    return runs_;
}

void Checkpointer::loop() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        cv_.wait(g, [&] { return wanted_ || stop_; });
        if (stop_) return;
        wanted_ = false;
        g.unlock();
        sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        g.lock();
        ++runs_;
    }
}

}  // namespace tamro::db
