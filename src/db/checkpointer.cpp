#include "db/checkpointer.h"

#include "db/files.h"
#include "db/sqlite.h"
#include "util/log.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

namespace tamro::db {

// The long reads under way on one store in this process.
struct LongReads {
    std::string path;
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
};

namespace {

constexpr const char* kTarget = "tamro_lib::db::checkpointer";

std::mutex g_reads_mu;
// By the store's path; an entry goes with the last LongRead that holds it.
std::map<std::string, std::weak_ptr<LongReads>>& long_reads() {
    static auto* m = new std::map<std::string, std::weak_ptr<LongReads>>();
    return *m;
}

int64_t log_size(sqlite3* conn) {
    const char* db = sqlite3_db_filename(conn, "main");
    if (!db || !*db) return 0;
    const char* wal = sqlite3_filename_wal(db);
    struct stat st {};
    return wal && ::stat(wal, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// A connection checkpoints only once it has opened the log, which a first
// read does.
void open_log(sqlite3* conn) { (void)sqlite3_exec(conn, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr); }

// SQLite's own time-out sleeps 1, 2, 5, 10 ms and longer between tries:
// long for a till whose commits wait behind the checkpoint meanwhile.
int retry_briefly(void* deadline, int) {
    if (std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
}

}  // namespace

bool start_log_afresh(sqlite3* conn, std::chrono::milliseconds limit) {
    if (log_size(conn) <= 2 * kWalKeep) return true;
    // A connection that may not write cannot checkpoint: one that may, for
    // this alone.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> own(nullptr, sqlite3_close);
    if (sqlite3_db_readonly(conn, "main") != 0) {
        sqlite3* h = nullptr;
        const int rc =
            sqlite3_open_v2(sqlite3_db_filename(conn, "main"), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        own.reset(h);
        if (rc != SQLITE_OK) return false;
        sqlite3_busy_timeout(h, 5000);
        conn = h;
    }
    open_log(conn);
    const Result<int64_t> timeout_ms = query_i64(conn, "PRAGMA busy_timeout");
    // Frames: a round that copied fewer left about as few behind it.
    constexpr int kFewFrames = 256;
    // One checkpoint at a time: the checkpointer's thread may be at one.
    const auto run = [&](int mode, int& log, int& copied) {
        for (int tries = 0; tries < 250; ++tries) {
            log = copied = -1;
            const int rc = sqlite3_wal_checkpoint_v2(conn, "main", mode, &log, &copied);
            if (rc != SQLITE_BUSY || log >= 0) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return SQLITE_BUSY;
    };
    // First what can be copied without keeping anyone waiting: all but the
    // frames of reads still under way and of commits made meanwhile, again
    // until a round finds little to copy and leaves little, so that little
    // is left to copy, and sync, while commits are kept back.
    int log = -1, copied = -1;
    for (int rounds = 0, before = -1; rounds < 20; ++rounds) {
        run(SQLITE_CHECKPOINT_PASSIVE, log, copied);
        if (log < 0) return false;
        if (copied - before < kFewFrames && log - copied < kFewFrames) break;
        // A read still needs what is left: a moment for it to end.
        if (copied == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        before = copied;
    }
    // Then the rest, commits kept back while the reads that need it end and
    // until every read that begins meanwhile reads the store alone.
    auto deadline = std::chrono::steady_clock::now() + limit;
    sqlite3_busy_handler(conn, retry_briefly, &deadline);
    const int rc = run(SQLITE_CHECKPOINT_RESTART, log, copied);
    sqlite3_busy_timeout(conn, timeout_ms.ok() ? static_cast<int>(*timeout_ms) : 0);
    return rc == SQLITE_OK && copied >= log;
}

LongRead::LongRead(sqlite3* conn, std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return;
    {
        std::lock_guard<std::mutex> g(g_reads_mu);
        std::weak_ptr<LongReads>& slot = long_reads()[file];
        reads_ = slot.lock();
        if (!reads_) {
            slot = reads_ = std::make_shared<LongReads>();
            reads_->path = file;
        }
    }
    std::unique_lock<std::mutex> g(reads_->mu);
    const int64_t size = log_size(conn);
    if (size <= 2 * kWalKeep) {
        ++reads_->running;
        return;
    }
    // The reads before it hold the log back. Past `wait` it begins
    // regardless, and leaves the log as it is: commits kept back for it
    // would wait for nothing. Long reads that overlap one another keep the
    // log from starting afresh until there is a gap between them: past
    // eight times kWalKeep this one waits for that gap for longer.
    if (size > 8 * kWalKeep) wait = std::max(wait, kLongReadPatience);
    const auto until = std::chrono::steady_clock::now() + wait;
    bool alone = false;
    while (!(alone = reads_->running == 0) && !(stop && *stop) && std::chrono::steady_clock::now() < until)
        reads_->cv.wait_for(g, std::chrono::milliseconds(50));
    ++reads_->running;
    g.unlock();
    if (alone) (void)start_log_afresh(conn);
}

LongRead::~LongRead() {
    if (!reads_) return;
    {
        std::lock_guard<std::mutex> g(reads_->mu);
        --reads_->running;
    }
    reads_->cv.notify_all();
    std::lock_guard<std::mutex> g(g_reads_mu);
    const std::string path = reads_->path;
    reads_.reset();
    auto it = long_reads().find(path);
    if (it != long_reads().end() && it->second.expired()) long_reads().erase(it);
}

std::unique_ptr<Checkpointer> Checkpointer::start(const std::string& path) {
    // Beside a connection whose log has lost its name, this one would open
    // another log under the name.
    if (held_log_lost_name(path)) return nullptr;
    std::unique_ptr<Checkpointer> c(new Checkpointer());
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return nullptr;
    }
    // A checkpoint never waits for a lock: a busy one is tried again at the
    // next request.
    sqlite3_busy_timeout(h, 0);
    open_log(h);
    sqlite3_exec(h, ("PRAGMA journal_size_limit = " + std::to_string(kWalKeep)).c_str(), nullptr, nullptr, nullptr);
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
        last_asked_ = std::chrono::steady_clock::now();
    }
    cv_.notify_one();
}

uint64_t Checkpointer::runs() {
    std::lock_guard<std::mutex> g(mu_);
    return runs_;
}

bool Checkpointer::run_once() {
    const int64_t size = log_size(conn_);
    int log = 0, copied = 0;
    const bool copied_all =
        sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK &&
        copied >= log;  // else a reader still needs the rest
    {
        std::lock_guard<std::mutex> g(mu_);
        held_back_ = !copied_all && size > 2 * kWalKeep;
    }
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

bool Checkpointer::copy_nameless_log() {
    const char* file = sqlite3_db_filename(conn_, "main");
    if (!file || !*file || !held_log_lost_name(file)) return true;
    if (!told_nameless_) {
        told_nameless_ = true;
        log::warn(kTarget, "the store's log was removed or replaced under this process; what it holds is copied into "
                           "the database file now",
                  {{"db", file}});
    }
    // Never waits: the writer's commits are not kept back for it, and what
    // a read still needs is copied at a later look.
    int log = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    // A copy of the log put back at its name (or another's log begun
    // there) would be replayed over all that by a start after a crash.
    set_aside_log_copy(wal_path(file));
    return rc == SQLITE_OK && copied >= log;
}

void Checkpointer::loop() {
    // A run left unfinished is tried again after a pause that grows while
    // it stays so (a reader that holds its read for minutes), and at once
    // when a commit asks. Between, it looks every kLogLook whether the log
    // still has its name: once it has not, what the process saved before is
    // in a file that a crash would take with it, and is copied into the
    // database file without waiting for the next save.
    using std::chrono::milliseconds;
    constexpr milliseconds kFirstRetry{100}, kLastRetry{1000}, kHeldBackRetry{20}, kLogLook{1000};
    milliseconds retry{0};
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        const auto pred = [&] { return wanted_ || stop_; };
        const bool asked = cv_.wait_for(g, retry.count() > 0 ? std::min(retry, kLogLook) : kLogLook, pred);
        if (stop_) return;
        const bool run = asked || retry.count() > 0;
        wanted_ = false;
        g.unlock();
        const bool log_copied = copy_nameless_log();
        const bool done = (run ? run_once() : true) && log_copied;
        g.lock();
        if (run) ++runs_;
        retry = done                 ? milliseconds(0)
                : held_back_         ? kHeldBackRetry
                : retry.count() == 0 ? kFirstRetry
                                     : std::min(retry * 2, kLastRetry);
    }
}

}  // namespace tamro::db
