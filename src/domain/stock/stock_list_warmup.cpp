#include "domain/stock/stock_list_warmup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "db/checkpointer.h"
#include "db/sqlite.h"
#include "db/state.h"
#include "domain/core/branch.h"
#include "domain/stock/stock_list_cache.h"

namespace tamro {

using namespace stock_list;

static std::atomic<int64_t> g_whole_reads{0};

int64_t background_list_reads() { return g_whole_reads.load(); }

// The reads not begun yet, by store and branch, for a connection asking
// for one to join. An entry outlives its read (a weak one); a later read
// takes its place.
static std::mutex g_open_mu;
static std::map<std::pair<std::string, std::string>, std::weak_ptr<SharedListRead>>& open_reads() {
    static auto* m = new std::map<std::pair<std::string, std::string>, std::weak_ptr<SharedListRead>>();
    return *m;
}

// Waits until the read may begin: the takers' hooks run and every
// connection still to join has joined. Then no one joins any more. False
// when every taker went meanwhile.
static bool begin_when_joined(SharedListRead& job) {
    std::unique_lock<std::mutex> g(job.mu);
    for (;;) {
        if (job.cancel) {
            job.began = true;
            return false;
        }
        if (job.hooks_run < job.before_read.size()) {
            std::vector<std::function<void()>> hooks(job.before_read.begin() + static_cast<std::ptrdiff_t>(job.hooks_run),
                                                     job.before_read.end());
            job.hooks_run = job.before_read.size();
            g.unlock();
            for (auto& hook : hooks)
                if (hook) hook();
            g.lock();
            continue;
        }
        if (job.pinned > 0) {
            job.cv.wait(g);
            continue;
        }
        job.began = true;
        return true;
    }
}

// Tells one taker the read is done, with its snapshot when `ok`.
static void finish(WarmRead& t, bool ok, ListSnapshot snap) {
    std::lock_guard<std::mutex> g(t.mu);
    t.ok = ok && !t.cancel;
    if (t.ok) t.snap = std::move(snap);
    t.done = true;
    t.cv.notify_all();
}

// Hands the snapshot to each taker still waiting: a copy each, made before
// its lock is taken, the read's own to the last.
static void hand_over(SharedListRead& job, ListSnapshot snap, bool ok) {
    std::vector<std::shared_ptr<WarmRead>> takers;
    {
        std::lock_guard<std::mutex> g(job.mu);
        takers = std::move(job.takers);
        job.takers.clear();
        job.before_read.clear();
    }
    std::erase_if(takers, [&](const std::shared_ptr<WarmRead>& t) {
        if (ok && !t->cancel) return false;
        finish(*t, false, {});
        return true;
    });
    for (size_t i = 0; i < takers.size(); ++i) {
        WarmRead& t = *takers[i];
        if (i + 1 == takers.size()) finish(t, true, std::move(snap));
        else finish(t, true, t.cancel ? ListSnapshot{} : snap);
    }
}

// The background reader: one read transaction on a read-only connection
// of its own; it never touches the connections that asked for it.
static void warm_read(const std::shared_ptr<SharedListRead>& job) {
    ListSnapshot snap;
    bool ok = false;
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(job->path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db::Conn conn(h);  // closed (its cached statements with it) when done
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(h, 1);
        sqlite3_busy_timeout(h, 5000);
        (void)db::exec(h, "PRAGMA mmap_size = 268435456");
        sqlite3_progress_handler(
            h, 10000, [](void* p) { return static_cast<SharedListRead*>(p)->cancel.load() ? 1 : 0; }, job.get());
        // One read at a time in the process: reads of other stores or
        // branches, or one asked for after this one began, would together
        // hold twice the memory a read takes while it sorts.
        static std::timed_mutex one_at_a_time;
        std::unique_lock<std::timed_mutex> turn(one_at_a_time, std::defer_lock);
        while (!job->cancel && !turn.try_lock_for(std::chrono::milliseconds(50))) {
        }
        if (turn.owns_lock() && !job->cancel) {
            // A read of every batch: the log starts afresh first when it
            // has grown large (db/checkpointer.h). Nobody waits for this
            // read (the quick query answers meanwhile), so it waits for the
            // long reads under way to end as long as it takes them.
            db::LongRead long_read(h, db::kLongReadPatience, &job->cancel);
            if (begin_when_joined(*job) && db::exec(h, "BEGIN").ok()) {
                ok = build_list_snapshot(h, job->branch, snap).ok();
                if (!db::exec(h, "COMMIT").ok()) ok = false;
                if (ok) ++g_whole_reads;
            }
        }
    }
    conn.close();
    {
        // Given up before it began: nobody may join it now.
        std::lock_guard<std::mutex> g(job->mu);
        job->began = true;
    }
    hand_over(*job, std::move(snap), ok);
}

// Makes `w` a taker of the read of `path` and `branch` not begun yet, or of
// a new one; with `pins`, the read is held back until the caller lets it
// go (the pins it holds are listed there). Null when no thread could be
// started.
static std::shared_ptr<SharedListRead> join_read(const std::string& path, const std::string& branch,
                                                 const std::shared_ptr<WarmRead>& w, std::function<void()> before_read,
                                                 std::vector<std::shared_ptr<SharedListRead>>* pins) {
    std::lock_guard<std::mutex> reg(g_open_mu);
    auto& open = open_reads();
    for (auto it = open.begin(); it != open.end();) it = it->second.expired() ? open.erase(it) : std::next(it);
    auto take = [&](const std::shared_ptr<SharedListRead>& job) {
        job->takers.push_back(w);
        job->before_read.push_back(std::move(before_read));
        ++job->keepers;
        if (pins && std::find(pins->begin(), pins->end(), job) == pins->end()) {
            ++job->pinned;
            pins->push_back(job);
        }
    };
    auto key = std::make_pair(path, branch);
    if (auto found = open.find(key); found != open.end()) {
        if (std::shared_ptr<SharedListRead> job = found->second.lock()) {
            std::lock_guard<std::mutex> g(job->mu);
            if (!job->began && !job->cancel) {
                take(job);
                return job;
            }
        }
    }
    auto job = std::make_shared<SharedListRead>();
    job->path = path;
    job->branch = branch;
    std::lock_guard<std::mutex> g(job->mu);  // the thread waits for its first taker
    try {
        job->thread = std::thread([job] { warm_read(job); });
    } catch (const std::system_error&) {
        return nullptr;  // no thread: the quick query goes on answering
    }
    take(job);
    open[key] = job;
    return job;
}

static bool start_read(sqlite3* conn, const std::string& branch, std::function<void()> before_read,
                       std::vector<std::shared_ptr<SharedListRead>>* pins) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return false;  // in memory: no other connection sees it
    StockCaches* c = caches_for(conn);
    if (!c || !c->keeps || c->warm) return false;
    // A read dropped earlier was told to stop: it ends at its next step,
    // unless another connection still waits for it.
    c->release_warm_job();
    Result<bool> tracking = start_tracking(conn, *c);
    if (!tracking.ok() || !*tracking) return false;
    // This connection's writes are recorded from here: the read it joins
    // must begin after.
    Result<std::optional<StoreStamp>> stamp = list_stamp_of(conn, branch);
    if (!stamp.ok() || !*stamp) return false;
    // What was kept is out of date: its memory is given back now rather
    // than when the new read is taken.
    c->list_stamp.reset();
    c->list = ListSnapshot{};
    auto w = std::make_shared<WarmRead>();
    std::shared_ptr<SharedListRead> job = join_read(file, branch, w, std::move(before_read), pins);
    if (!job) return false;
    c->warm = std::move(w);
    c->warm_job = std::move(job);
    c->warm_stamp = std::move(**stamp);
    return true;
}

bool start_stock_list_read(sqlite3* conn, const std::string& branch, std::function<void()> before_read) {
    return start_read(conn, branch, std::move(before_read), nullptr);
}

static void start_warmup(DbState& db, std::function<void()> before_read,
                         std::vector<std::shared_ptr<SharedListRead>>* pins) {
    DbLock lock = lock_db(db);
    sqlite3* conn = lock.conn;
    if (!conn) return;
    StockCaches* c = caches_for(conn);
    if (!c || c->list_stamp || c->warm_job) return;
    Result<std::string> branch = current_branch_id(conn);
    if (!branch.ok()) return;  // not set up yet: the first search starts it
    (void)start_read(conn, *branch, std::move(before_read), pins);
}

void start_stock_search_warmup(DbState& db, std::function<void()> before_read) {
    start_warmup(db, std::move(before_read), nullptr);
}

void start_stock_search_warmup(const std::vector<DbState*>& dbs, std::function<void()> before_read) {
    std::vector<std::shared_ptr<SharedListRead>> pins;
    for (DbState* db : dbs) start_warmup(*db, before_read, &pins);
    for (const auto& job : pins) {
        std::lock_guard<std::mutex> g(job->mu);
        --job->pinned;
        job->cv.notify_all();
    }
}

bool wait_stock_search_warmup(sqlite3* conn) {
    StockCaches* c = caches_for(conn);
    if (!c || !c->warm) return false;
    std::shared_ptr<WarmRead> w = c->warm;
    std::unique_lock<std::mutex> g(w->mu);
    w->cv.wait(g, [&] { return w->done; });
    return w->ok;
}

}  // namespace tamro
