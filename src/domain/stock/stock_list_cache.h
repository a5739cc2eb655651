// The stock list's search snapshot: what query_stock_rows
// (domain/stock/inventory.h) answers a search text from, kept per
// connection between commands.
//
// The snapshot holds the live batches of the branch in expiry order with
// everything a listed row shows. It is read whole (build_list_snapshot),
// then kept in step with this connection's own writes, which temporary
// triggers record (start_tracking) and current_list patches in place; a
// write by another connection, a schema change or too many writes make it
// be read whole again. The background unit (domain/stock/stock_list_warmup.h)
// reads it on a connection of its own and hands it over (adopt_warm).
// Callers hold the connection lock.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/write_feed.h"
#include "domain/stock/inventory.h"
#include "domain/stock/stock_reads.h"
#include "util/error.h"
#include "util/sqlite_like.h"
#include "util/text_dict.h"

namespace tamro {

// How many times this connection has read the search snapshot whole (tests).
int64_t stock_search_snapshot_reads(sqlite3* conn);

// Makes `writer` record, for `feed`, the key of every row a listed stock
// row or a searched product is read from (TEMP triggers), so that readers
// of the feed patch their caches from the writer's commits. Does nothing
// when the writer feeds it already.
Status feed_writes(sqlite3* writer, std::shared_ptr<db::WriteFeed> feed);

namespace stock_list {

// Live batches of the branch in expiry order with everything a listed row
// shows: the texts the search text is matched against (as LIKE sees them),
// the filters' fields and the row's own texts, each product's once. A batch
// whose columns are all of the types the row reader expects is listed from
// here; any other is read (and decided) by the SQL of one batch.
//
// After this connection's own writes the snapshot is patched in place: the
// triggers below record the batches, products and racks written, and their
// entries are read again by key. Entries keep the order a fresh read gives
// them (expiry_jd, then batch id), so a patched snapshot equals a new one.
struct ListSnapshot {
    struct Product {
        // In raw; 0 = NULL.
        uint32_t id = 0, name_raw = 0, generic_raw = 0, manufacturer = 0, schedule = 0, base_unit = 0,
                 pack_unit = 0, default_rack = 0;
        uint32_t name = 0, generic = 0;  // in texts; 0 = NULL
        int64_t conv = 1;
        bool live = true;   // deleted_at IS NULL
        bool plain = true;  // every column of the type the row reader expects
    };
    struct Entry {
        double expiry_jd = 0;
        int64_t qty = 0;
        uint32_t batch = 0;    // the batch id, in raw
        uint32_t product = 0;  // in products
        uint32_t name = 0, generic = 0, batch_no = 0;  // in texts; the product's copied, read without it
        // In raw; 0 = NULL.
        uint32_t batch_no_raw = 0, expiry_date = 0, mrp = 0, ptr = 0, rack_code = 0;
        uint32_t rack_id = 0, rack_key = 0, schedule = 0;  // the batch's rack; the balance's copies
        bool live = true;  // the batch and its product
        bool plain = true;
    };
    struct RackCode {
        uint32_t code = 0;  // in raw
        bool plain = true;
    };
    TextDict texts;
    TextDict raw;
    std::vector<Product> products;
    std::unordered_map<std::string, uint32_t> product_index;  // product id -> in products
    std::unordered_map<std::string, RackCode> racks;
    std::vector<Entry> known;    // (expiry_jd, batch id) ascending
    std::vector<Entry> unknown;  // expiry_jd NULL; batch id ascending
    size_t patched = 0;          // entries read again since the snapshot was read whole
    // Each entry's batch, in the same order: the patch finds a batch's
    // entry by a pass over these instead of over the entries.
    std::vector<uint32_t> known_ids, unknown_ids;

    void index_ids() {
        known_ids.resize(known.size());
        for (size_t i = 0; i < known.size(); ++i) known_ids[i] = known[i].batch;
        unknown_ids.resize(unknown.size());
        for (size_t i = 0; i < unknown.size(); ++i) unknown_ids[i] = unknown[i].batch;
    }

    std::string_view batch_id(const Entry& e) const { return raw.text(e.batch); }
    bool before(const Entry& a, const Entry& b) const {
        if (a.expiry_jd != b.expiry_jd) return a.expiry_jd < b.expiry_jd;
        return batch_id(a) < batch_id(b);
    }
};

// What this connection has written since the snapshot was read: ids of
// batches (0), products (1) and racks (2), recorded by its temporary
// triggers. Too many to patch means reading the snapshot again.
struct ListTracking {
    static constexpr size_t kMax = 4000;
    std::vector<std::string> ids[3];
    size_t count = 0;
    bool overflow = false;
    void clear() {
        for (auto& v : ids) std::vector<std::string>().swap(v);
        count = 0;
        overflow = false;
    }
};

// A snapshot read in the background on a read-only connection of its own,
// handed over when done: one connection's ticket for a SharedListRead.
// Shared by the reading thread and the connection's caches, so either may
// go first.
struct WarmRead {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    ListSnapshot snap;
    std::atomic<bool> cancel{false};
};

// One background read of the snapshot for every connection to the store
// that asked for it before its read transaction began (the list's search
// readers at start-up ask together): one pass over every batch, one read
// transaction holding the log back, instead of one each. Each connection
// gets a snapshot of its own, copied on the reading thread (the last one
// takes the read's): a connection patches its snapshot in place after
// each write it is told of, so one kept for several would be copied at
// the first bill anyway, and then inside a search.
struct SharedListRead {
    std::mutex mu;
    std::condition_variable cv;
    std::string path, branch;
    std::vector<std::shared_ptr<WarmRead>> takers;
    // Run on the thread before the read begins, each once (tests).
    std::vector<std::function<void()>> before_read;
    size_t hooks_run = 0;
    // Connections still to join: the read does not begin meanwhile.
    int pinned = 0;
    // The read transaction is open (or the read gave up): nobody joins.
    bool began = false;
    // Every taker dropped its ticket: the read stops at its next step.
    std::atomic<bool> cancel{false};
    // Connections whose caches keep it; the last one joins the thread.
    int keepers = 0;
    std::thread thread;
};

struct StockCaches {
    ListSnapshot list;
    std::optional<StoreStamp> list_stamp;  // its changes left 0: own writes are tracked
    ListTracking tracking;
    bool tracking_function = false;
    int64_t reads = 0;
    // On a reader: how far the writer's feed has been taken in.
    db::FeedCursor feed;
    // The background read: this connection's ticket, the store as it stood
    // when this connection started tracking its writes for it, and the read
    // itself (kept until the next one, or the connection closes).
    std::shared_ptr<WarmRead> warm;
    std::optional<StoreStamp> warm_stamp;
    std::shared_ptr<SharedListRead> warm_job;
    // Whether the connection keeps a snapshot at all: one marked by
    // set_stock_search_keeps_no_snapshot answers every search by the quick
    // query.
    bool keeps = true;
    // Searches that found no snapshot to use.
    int64_t quick_answers = 0;

    StockCaches() = default;
    StockCaches(const StockCaches&) = delete;
    StockCaches& operator=(const StockCaches&) = delete;
    // The connection is closing: the read stops at its next step unless
    // another connection still waits for it.
    ~StockCaches() {
        drop_warm();
        release_warm_job();
    }
    // Gives the ticket back: the read goes on only for the others.
    void drop_warm();
    // Lets go of the read, joining its thread when no other connection
    // keeps it. The ticket was given back first.
    void release_warm_job();
};

StockCaches* caches_for(sqlite3* conn);

}  // namespace stock_list

// Marks a connection that keeps no search snapshot: its searches are
// answered by the quick query (domain/stock/inventory.h), and no snapshot
// of some 100 MB is read for it (tests of that query).
void set_stock_search_keeps_no_snapshot(sqlite3* conn);

namespace stock_list {

// The store's stamp as the snapshot is compared with it: this connection's
// own writes are tracked and patched in, so its change count is left out.
// On a reader of the writer's feed (db/write_feed.h) the writer's keys are
// taken in as its own writes are, and the data_version is the feed's.
Result<std::optional<StoreStamp>> list_stamp_of(sqlite3* conn, const std::string& branch);

// Read as plain passes over racks, products, batches and balances joined in
// memory: looking each batch and product up in expiry order reads the same
// pages again and again and takes seconds at 400,000 batches.
Status build_list_snapshot(sqlite3* conn, const std::string& branch, ListSnapshot& out);

// The connection's snapshot, brought up to date with this connection's own
// writes; null when it must be read whole: never read, another
// connection's write or a schema change since (the stamp), or more writes
// than a patch takes.
Result<ListSnapshot*> current_list(sqlite3* conn, StockCaches& c, const StoreStamp& stamp,
                                   const std::string& branch);

// Starts recording this connection's writes from now on; false when they
// cannot be recorded.
Result<bool> start_tracking(sqlite3* conn, StockCaches& c);

// Reads the snapshot whole and starts tracking this connection's writes;
// null when they cannot be tracked (the walk answers).
Result<ListSnapshot*> read_list(sqlite3* conn, StockCaches& c, const std::string& branch);

// Takes the background read's snapshot when it is done and still fits:
// nothing written by another connection (the reader writes nothing, so
// data_version stays as it was while this connection only read), the same
// schema and branch, and this connection's writes since all recorded. The
// recorded writes are then patched in by current_list (those the reader
// saw already are read again, harmlessly). A read not yet done is left to
// finish; one that does not fit is dropped.
void adopt_warm(StockCaches& c, const StoreStamp& stamp);

// The row of a plain entry, as read_stock_row reads it from the SQL of one
// batch.
StockRow snapshot_row(const ListSnapshot& snap, const ListSnapshot::Entry& e, bool known, double jd_now);

// Which texts of the snapshot match the pattern: 2 yes, 1 no, 0 not yet
// decided. Texts are decided one by one as the walk meets them; after many,
// when the pattern has a literal run, the texts not yet decided are settled
// at once: every text containing the run is found by one byte search over
// all texts and checked, and the others cannot match.
struct TextMatcher {
    static constexpr size_t kLazyChecks = 20000;
    const TextDict& texts;
    LikePattern pattern;
    std::string run;  // the pattern's longest literal run
    std::vector<uint8_t> state;
    size_t checks = 0;
    bool settled = false;

    TextMatcher(const TextDict& t, std::string_view pattern_view) : texts(t), pattern(compile_like(pattern_view)) {
        state.assign(texts.size(), 0);
        state[0] = 1;  // NULL never matches
        for (const auto& seg : pattern.segments)
            if (seg.run.size() > run.size()) run = seg.run;
    }
    void settle() {
        settled = true;
        const std::string& arena = texts.arena();
        const std::vector<uint32_t>& starts = texts.starts();
        size_t pos = 0;
        while (pos < arena.size()) {
            size_t hit = find_bytes(std::string_view(arena).substr(pos), run);
            if (hit == std::string_view::npos) break;
            hit += pos;
            auto it = std::upper_bound(starts.begin(), starts.end(), static_cast<uint32_t>(hit));
            uint32_t id = static_cast<uint32_t>(it - starts.begin()) - 1;
            if (id > 0 && id < texts.size() && state[id] == 0) state[id] = like_match(pattern, texts.text(id)) ? 2 : 1;
            pos = id + 1 < starts.size() ? std::max<size_t>(starts[id + 1], hit + 1) : arena.size();
        }
        for (auto& st : state)
            if (st == 0) st = 1;
    }
    bool matches(uint32_t id) {
        if (state[id] == 0) {
            if (!settled && !run.empty() && ++checks > kLazyChecks) {
                settle();
            } else {
                state[id] = like_match(pattern, texts.text(id)) ? 2 : 1;
            }
        }
        return state[id] == 2;
    }
};

}  // namespace stock_list
}  // namespace tamro
