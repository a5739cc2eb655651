#include "db/checkpointer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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
    sqlite3_exec(h, ("PRAGMA journal_size_limit = " + std::to_string(kWalKeep)).c_str(), nullptr, nullptr, nullptr);
    c->conn_ = h;
    c->wal_path_ = path + "-wal";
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

bool Checkpointer::run_once() {
    int log = 0, copied = 0;
    if (sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied) != SQLITE_OK) return false;
    if (copied < log) return false;  // a reader still needs the rest
    struct stat st {};
    if (::stat(wal_path_.c_str(), &st) != 0 || st.st_size <= kWalKeep) return true;
    // All of it is in the store: start the log afresh from an empty file,
    // unless a reader or a writer is at it just now (busy: tried again).
    return sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void Checkpointer::loop() {
    // A run left unfinished is tried again after a pause that grows while
    // it stays so (a reader that holds its read for minutes), and at once
    // when a commit asks.
    using std::chrono::milliseconds;
    constexpr milliseconds kFirstRetry{100}, kLastRetry{1000};
    milliseconds retry{0};
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        const auto pred = [&] { return wanted_ || stop_; };
        if (retry.count() > 0) cv_.wait_for(g, retry, pred);
        else cv_.wait(g, pred);
        if (stop_) return;
        wanted_ = false;
        g.unlock();
        const bool done = run_once();
        g.lock();
        ++runs_;
        retry = done ? milliseconds(0) : retry.count() == 0 ? kFirstRetry : std::min(retry * 2, kLastRetry);
    }
}

}  // namespace tamro::db
