#include "domain/stock/stock_list_warmup.h"

#include <chrono>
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

// The background reader: one read transaction on a read-only connection
// of its own; it never touches the connection that started it.
static void warm_read(const std::shared_ptr<WarmRead>& w, const std::string& path, const std::string& branch,
                      const std::function<void()>& before_read) {
    ListSnapshot snap;
    bool ok = false;
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db::Conn conn(h);  // closed (its cached statements with it) when done
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(h, 1);
        sqlite3_busy_timeout(h, 5000);
        (void)db::exec(h, "PRAGMA mmap_size = 268435456");
        sqlite3_progress_handler(
            h, 10000, [](void* p) { return static_cast<WarmRead*>(p)->cancel.load() ? 1 : 0; }, w.get());
        if (before_read) before_read();
        // One read at a time in the process: the list's readers would each
        // read at start-up, and together hold twice the memory a read
        // takes while it sorts.
        static std::timed_mutex one_at_a_time;
        std::unique_lock<std::timed_mutex> turn(one_at_a_time, std::defer_lock);
        while (!w->cancel && !turn.try_lock_for(std::chrono::milliseconds(50))) {
        }
        if (turn.owns_lock() && !w->cancel) {
            // A read of every batch: the log starts afresh first when it
            // has grown large (db/checkpointer.h). Nobody waits for this
            // read (the quick query answers meanwhile), so it waits for the
            // long reads under way to end as long as it takes them.
            db::LongRead long_read(h, db::kLongReadPatience, &w->cancel);
            if (!w->cancel && db::exec(h, "BEGIN").ok()) {
                ok = build_list_snapshot(h, branch, snap).ok();
                if (!db::exec(h, "COMMIT").ok()) ok = false;
            }
        }
    }
    conn.close();
    std::lock_guard<std::mutex> g(w->mu);
    w->ok = ok && !w->cancel;
    if (w->ok) w->snap = std::move(snap);
    w->done = true;
    w->cv.notify_all();
}

bool start_stock_list_read(sqlite3* conn, const std::string& branch, std::function<void()> before_read) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return false;  // in memory: no other connection sees it
    StockCaches* c = caches_for(conn);
    if (!c || !c->keeps || c->warm) return false;
    // A reader dropped earlier was told to stop: it ends at its next step.
    if (c->warm_thread.joinable()) c->warm_thread.join();
    Result<bool> tracking = start_tracking(conn, *c);
    if (!tracking.ok() || !*tracking) return false;
    Result<std::optional<StoreStamp>> stamp = list_stamp_of(conn, branch);
    if (!stamp.ok() || !*stamp) return false;
    // What was kept is out of date: its memory is given back now rather
    // than when the new read is taken.
    c->list_stamp.reset();
    c->list = ListSnapshot{};
    auto w = std::make_shared<WarmRead>();
    try {
        c->warm_thread = std::thread([w, path = std::string(file), b = branch, before_read = std::move(before_read)] {
            warm_read(w, path, b, before_read);
        });
    } catch (const std::system_error&) {
        return false;  // no thread: the quick query goes on answering
    }
    c->warm = std::move(w);
    c->warm_stamp = std::move(**stamp);
    return true;
}

void start_stock_search_warmup(DbState& db, std::function<void()> before_read) {
    DbLock lock = lock_db(db);
    sqlite3* conn = lock.conn;
    if (!conn) return;
    StockCaches* c = caches_for(conn);
    if (!c || c->list_stamp || c->warm_thread.joinable()) return;
    Result<std::string> branch = current_branch_id(conn);
    if (!branch.ok()) return;  // not set up yet: the first search starts it
    (void)start_stock_list_read(conn, *branch, std::move(before_read));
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
