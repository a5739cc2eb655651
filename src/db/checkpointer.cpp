#include "db/checkpointer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

namespace tamro::db {

struct LogGate {
    std::mutex mu;
    std::condition_variable cv;
    bool held_back = false;  // over twice kWalKeep, and not yet started afresh
};

namespace {

std::mutex g_gates_mu;
// The gate of each store's checkpointer in this process, by the store's path.
std::map<std::string, std::weak_ptr<LogGate>>& gates() {
    static auto* m = new std::map<std::string, std::weak_ptr<LogGate>>();
    return *m;
}

void hold_back(LogGate& gate, bool held) {
    {
        std::lock_guard<std::mutex> g(gate.mu);
        if (gate.held_back == held) return;
        gate.held_back = held;
    }
    if (!held) gate.cv.notify_all();
}

bool held_back(LogGate& gate) {
    std::lock_guard<std::mutex> g(gate.mu);
    return gate.held_back;
}

}  // namespace

void wait_for_log_reset(sqlite3* conn, std::chrono::milliseconds limit) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return;
    std::shared_ptr<LogGate> gate;
    {
        std::lock_guard<std::mutex> g(g_gates_mu);
        auto it = gates().find(file);
        if (it != gates().end()) gate = it->second.lock();
    }
    if (!gate) return;
    std::unique_lock<std::mutex> g(gate->mu);
    gate->cv.wait_for(g, limit, [&] { return !gate->held_back; });
}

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
    c->path_ = path;
    c->wal_path_ = path + "-wal";
    c->gate_ = std::make_shared<LogGate>();
    try {
        c->thread_ = std::thread([p = c.get()] { p->loop(); });
    } catch (const std::system_error&) {
        return nullptr;  // closes the connection
    }
    std::lock_guard<std::mutex> g(g_gates_mu);
    gates()[path] = c->gate_;
    return c;
}

Checkpointer::~Checkpointer() {
    if (gate_) {
        {
            std::lock_guard<std::mutex> g(g_gates_mu);
            auto it = gates().find(path_);
            if (it != gates().end() && it->second.lock() == gate_) gates().erase(it);
        }
        hold_back(*gate_, false);
    }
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
        last_asked_ = std::chrono::steady_clock::now();
    }
    cv_.notify_one();
}

uint64_t Checkpointer::runs() {
    std::lock_guard<std::mutex> g(mu_);
    return runs_;
}

bool Checkpointer::run_once() {
    struct stat st {};
    const int64_t size = ::stat(wal_path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    int log = 0, copied = 0;
    const bool copied_all =
        sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK &&
        copied >= log;  // else a reader still needs the rest
    hold_back(*gate_, !copied_all && size > 2 * kWalKeep);
    if (!copied_all) return false;
    if (size <= kWalKeep) return true;
    // All of it is in the store, in a large file. The writer's next commit
    // starts the log afresh and cuts the file back (journal_size_limit);
    // only a store left without commits for a while has it emptied here,
    // which the writer then takes for another connection's write (its
    // readers read afresh once), so never while bills are being saved.
    {
        std::lock_guard<std::mutex> g(mu_);
        if (std::chrono::steady_clock::now() - last_asked_ < kIdle) return false;
    }
    // Busy (a reader or a writer at it just now): tried again.
    return sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void Checkpointer::loop() {
    // A run left unfinished is tried again after a pause that grows while
    // it stays so (a reader that holds its read for minutes), and at once
    // when a commit asks.
    using std::chrono::milliseconds;
    constexpr milliseconds kFirstRetry{100}, kLastRetry{1000}, kHeldBackRetry{20};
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
        retry = done                 ? milliseconds(0)
                : held_back(*gate_)  ? kHeldBackRetry
                : retry.count() == 0 ? kFirstRetry
                                     : std::min(retry * 2, kLastRetry);
    }
}

}  // namespace tamro::db
