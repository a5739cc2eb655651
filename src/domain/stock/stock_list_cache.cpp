#include "domain/stock/stock_list_cache.h"

#include <algorithm>
#include <cassert>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "db/write_feed.h"
#include "domain/stock/stock.h"

namespace tamro {
namespace stock_list {

StockCaches* caches_for(sqlite3* conn) { return db::connection_state<StockCaches>(conn, "tamro_stock_caches"); }

void StockCaches::drop_warm() {
    if (warm) {
        warm->cancel = true;
        if (warm_job) {
            std::lock_guard<std::mutex> g(warm_job->mu);
            const auto& takers = warm_job->takers;
            if (std::all_of(takers.begin(), takers.end(), [](const auto& t) { return t->cancel.load(); })) {
                warm_job->cancel = true;
                warm_job->cv.notify_all();
            }
        }
    }
    warm.reset();
    warm_stamp.reset();
}

void StockCaches::release_warm_job() {
    if (!warm_job) return;
    std::thread last;
    {
        std::lock_guard<std::mutex> g(warm_job->mu);
        if (--warm_job->keepers == 0) last = std::move(warm_job->thread);
    }
    if (last.joinable()) last.join();
    warm_job.reset();
}

}  // namespace stock_list

void set_stock_search_keeps_no_snapshot(sqlite3* conn) {
    if (stock_list::StockCaches* c = stock_list::caches_for(conn)) c->keeps = false;
}

namespace stock_list {

// On a reader of the writer's feed the writer's keys join the record of
// writes, as this connection's own would, and the stamp's data_version is
// the feed's count of whole reads: the writer's commits no longer make the
// snapshot be read again.
static Status pull_writer_keys(sqlite3* conn, db::WriteFeed& feed, StockCaches& c) {
    std::vector<db::FeedEntry> keys;
    TRY_ASSIGN(bool in_step, db::pull_feed(conn, feed, c.feed, &keys));
    if (!in_step) return {};  // the generation moved: the snapshot is read whole
    for (db::FeedEntry& k : keys) {
        if (c.tracking.overflow) break;
        if (c.tracking.count >= ListTracking::kMax) {
            c.tracking.clear();
            c.tracking.overflow = true;
            break;
        }
        c.tracking.ids[static_cast<int>(k.kind)].push_back(std::move(k.id));
        ++c.tracking.count;
    }
    return {};
}

Result<std::optional<StoreStamp>> list_stamp_of(sqlite3* conn, const std::string& branch) {
    TRY_ASSIGN(std::optional<StoreStamp> stamp, store_stamp(conn, branch));
    if (!stamp) return stamp;
    stamp->changes = 0;
    if (db::WriteFeed* feed = db::feed_read_by(conn)) {
        StockCaches* c = caches_for(conn);
        if (!c) return std::optional<StoreStamp>{};
        TRY(pull_writer_keys(conn, *feed, *c));
        stamp->data_version = c->feed.generation;
    }
    return stamp;
}

// The writer's record of every row a listed stock row or a searched product
// is read from, for the feed (db/write_feed.h).
constexpr const char* kInstallFeedTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_ledger_ai AFTER INSERT ON stock_ledger "
    "BEGIN SELECT tamro_feed_touched(0, NEW.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_ledger_au AFTER UPDATE ON stock_ledger "
    "BEGIN SELECT tamro_feed_touched(0, OLD.batch_id); SELECT tamro_feed_touched(0, NEW.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_ledger_ad AFTER DELETE ON stock_ledger "
    "BEGIN SELECT tamro_feed_touched(0, OLD.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_balances_au AFTER UPDATE ON stock_balances "
    "WHEN OLD.qty IS NOT NEW.qty OR OLD.batch_id IS NOT NEW.batch_id "
    "BEGIN SELECT tamro_feed_touched(0, OLD.batch_id); SELECT tamro_feed_touched(0, NEW.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_batches_ai AFTER INSERT ON batches "
    "BEGIN SELECT tamro_feed_touched(0, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_batches_au AFTER UPDATE ON batches "
    "BEGIN SELECT tamro_feed_touched(0, OLD.id); SELECT tamro_feed_touched(0, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_batches_ad AFTER DELETE ON batches "
    "BEGIN SELECT tamro_feed_touched(0, OLD.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_products_ai AFTER INSERT ON products "
    "BEGIN SELECT tamro_feed_touched(1, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_products_au AFTER UPDATE ON products "
    "BEGIN SELECT tamro_feed_touched(1, OLD.id); SELECT tamro_feed_touched(1, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_products_ad AFTER DELETE ON products "
    "BEGIN SELECT tamro_feed_touched(1, OLD.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_racks_ai AFTER INSERT ON racks "
    "BEGIN SELECT tamro_feed_touched(2, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_racks_au AFTER UPDATE ON racks "
    "BEGIN SELECT tamro_feed_touched(2, OLD.id); SELECT tamro_feed_touched(2, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_feed_racks_ad AFTER DELETE ON racks "
    "BEGIN SELECT tamro_feed_touched(2, OLD.id); END;";

}  // namespace stock_list

Status feed_writes(sqlite3* writer, std::shared_ptr<db::WriteFeed> feed) {
    if (db::feed_written_by(writer) == feed.get()) return {};
    TRY(db::attach_feed_writer(writer, feed));
    TRY(db::exec(writer, stock_list::kInstallFeedTriggers));
    feed->reset();  // whatever was written before is in no key
    return {};
}

namespace stock_list {

static void list_touched(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* t = static_cast<ListTracking*>(sqlite3_user_data(ctx));
    if (t->overflow || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    int kind = sqlite3_value_int(argv[0]);
    if (kind < 0 || kind > 2) return;
    if (t->count >= ListTracking::kMax) {
        t->clear();
        t->overflow = true;
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!p) return;
    t->ids[kind].emplace_back(p, static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    ++t->count;
}

// Everything a listed row is read from, by the key the rows name: a stock
// row or a batch names its batch; a product all its batches; a rack the
// batches stored in it.
constexpr const char* kInstallListTracking =
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_ledger_ai AFTER INSERT ON stock_ledger "
    "BEGIN SELECT tamro_stock_list_touched(0, NEW.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_ledger_au AFTER UPDATE OF batch_id, qty_delta ON "
    "stock_ledger BEGIN SELECT tamro_stock_list_touched(0, OLD.batch_id); "
    "SELECT tamro_stock_list_touched(0, NEW.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_ledger_ad AFTER DELETE ON stock_ledger "
    "BEGIN SELECT tamro_stock_list_touched(0, OLD.batch_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_batches_ai AFTER INSERT ON batches "
    "BEGIN SELECT tamro_stock_list_touched(0, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_batches_au AFTER UPDATE ON batches "
    "BEGIN SELECT tamro_stock_list_touched(0, OLD.id); SELECT tamro_stock_list_touched(0, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_batches_ad AFTER DELETE ON batches "
    "BEGIN SELECT tamro_stock_list_touched(0, OLD.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_products_ai AFTER INSERT ON products "
    "BEGIN SELECT tamro_stock_list_touched(1, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_products_au AFTER UPDATE OF id, branch_id, name, "
    "generic_name, manufacturer, schedule, base_unit, pack_unit, conv_pack_to_base, default_rack_id, deleted_at "
    "ON products BEGIN SELECT tamro_stock_list_touched(1, OLD.id); SELECT tamro_stock_list_touched(1, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_products_ad AFTER DELETE ON products "
    "BEGIN SELECT tamro_stock_list_touched(1, OLD.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_racks_ai AFTER INSERT ON racks "
    "BEGIN SELECT tamro_stock_list_touched(2, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_racks_au AFTER UPDATE OF id, code ON racks "
    "BEGIN SELECT tamro_stock_list_touched(2, OLD.id); SELECT tamro_stock_list_touched(2, NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS tamro_stock_list_racks_ad AFTER DELETE ON racks "
    "BEGIN SELECT tamro_stock_list_touched(2, OLD.id); END;";

static uint32_t intern_like_view(TextDict& d, const db::Stmt& s, int col) {
    return s.is_null(col) ? 0 : d.intern(like_view(s.view(col)));
}
static uint32_t intern_raw(TextDict& d, const db::Stmt& s, int col) { return s.is_null(col) ? 0 : d.intern(s.view(col)); }

static bool text_or_null(const db::Stmt& s, int col) {
    int t = sqlite3_column_type(s.get(), col);
    return t == SQLITE_TEXT || t == SQLITE_NULL;
}
static bool is_text(const db::Stmt& s, int col) { return sqlite3_column_type(s.get(), col) == SQLITE_TEXT; }

// The four sources of an entry, read whole by the snapshot and by key by
// its patch, each row taken by the same function.
constexpr const char* kRackSql = "SELECT id, code FROM racks";
constexpr const char* kProductSql =
    "SELECT id, name, generic_name, schedule, manufacturer, base_unit, pack_unit, conv_pack_to_base, "
    "default_rack_id, deleted_at IS NULL FROM products";
constexpr const char* kBatchSql =
    "SELECT id, product_id, batch_no, expiry_date, mrp, ptr, rack_id, deleted_at IS NULL FROM batches";
constexpr const char* kBalanceSql =
    "SELECT batch_id, expiry_jd, qty, rack_key, branch_id = ?1 AND live = 1, schedule FROM stock_balances";

static void take_rack(ListSnapshot& out, const db::Stmt& s) {
    if (!is_text(s, 0)) return;  // no batch's rack text equals it
    bool plain = text_or_null(s, 1);
    out.racks.emplace(s.text(0), ListSnapshot::RackCode{intern_raw(out.raw, s, 1), plain});
}

static void take_product(ListSnapshot& out, const db::Stmt& s) {
    if (!is_text(s, 0)) return;  // no batch's product text equals it
    ListSnapshot::Product p;
    // Types first: reading a column as text converts it.
    p.plain = is_text(s, 1) && text_or_null(s, 2) && text_or_null(s, 3) && text_or_null(s, 4) && is_text(s, 5) &&
              text_or_null(s, 6) && sqlite3_column_type(s.get(), 7) == SQLITE_INTEGER && text_or_null(s, 8);
    p.id = intern_raw(out.raw, s, 0);
    p.name = intern_like_view(out.texts, s, 1);
    p.generic = intern_like_view(out.texts, s, 2);
    p.name_raw = intern_raw(out.raw, s, 1);
    p.generic_raw = intern_raw(out.raw, s, 2);
    p.schedule = intern_raw(out.raw, s, 3);
    p.manufacturer = intern_raw(out.raw, s, 4);
    p.base_unit = intern_raw(out.raw, s, 5);
    p.pack_unit = intern_raw(out.raw, s, 6);
    p.conv = s.i64(7);
    p.default_rack = intern_raw(out.raw, s, 8);
    p.live = s.i64(9) != 0;
    if (out.product_index.emplace(s.text(0), static_cast<uint32_t>(out.products.size())).second)
        out.products.push_back(p);
}

// The batch's part of its entry; none when it is never listed (its
// product is not there).
static std::optional<ListSnapshot::Entry> take_batch(ListSnapshot& out, const db::Stmt& s) {
    if (!is_text(s, 0) || !is_text(s, 1)) return std::nullopt;  // joins no balance or no product
    auto p = out.product_index.find(s.text(1));
    if (p == out.product_index.end()) return std::nullopt;
    const ListSnapshot::Product& product = out.products[p->second];
    ListSnapshot::Entry e;
    // Types first: reading a column as text converts it.
    e.plain = product.plain && is_text(s, 2) && is_text(s, 3) && is_text(s, 4) && is_text(s, 5) &&
              text_or_null(s, 6);
    bool rack_text = is_text(s, 6);
    e.product = p->second;
    e.batch_no = intern_like_view(out.texts, s, 2);
    e.batch_no_raw = intern_raw(out.raw, s, 2);
    e.expiry_date = intern_raw(out.raw, s, 3);
    e.mrp = intern_raw(out.raw, s, 4);
    e.ptr = intern_raw(out.raw, s, 5);
    e.rack_id = intern_raw(out.raw, s, 6);
    e.live = s.i64(7) != 0 && product.live;
    e.name = product.name;
    e.generic = product.generic;
    if (rack_text) {
        auto r = out.racks.find(s.text(6));
        if (r != out.racks.end()) {
            e.rack_code = r->second.code;
            e.plain = e.plain && r->second.plain;
        }
    }
    return e;
}

// The balance's part of an entry; false when the batch is not listed (not
// of the branch, or not live). `known` tells whether its expiry is.
static bool take_balance(ListSnapshot& out, const db::Stmt& s, ListSnapshot::Entry& e, bool& known) {
    if (s.i64(4) == 0) return false;
    e.plain = e.plain && text_or_null(s, 3) && text_or_null(s, 5);
    e.batch = intern_raw(out.raw, s, 0);
    known = !s.is_null(1);
    if (known) e.expiry_jd = s.f64(1);
    e.qty = s.i64(2);
    e.rack_key = intern_raw(out.raw, s, 3);
    e.schedule = intern_raw(out.raw, s, 5);
    return true;
}

Status build_list_snapshot(sqlite3* conn, const std::string& branch, ListSnapshot& out) {
    out = ListSnapshot{};
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, kRackSql));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            take_rack(out, s);
        }
    }
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, kProductSql));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            take_product(out, s);
        }
    }
    std::unordered_map<std::string, ListSnapshot::Entry> batch_index;
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, kBatchSql));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            std::optional<ListSnapshot::Entry> e = take_batch(out, s);
            if (e) batch_index.emplace(s.text(0), std::move(*e));
        }
    }
    {
        // The whole table in key order (batch id): an index on branch and
        // live would be followed by a look-up of every row.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string(kBalanceSql) + " ORDER BY batch_id", branch));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            if (s.i64(4) == 0) continue;
            auto b = batch_index.find(s.text(0));
            if (b == batch_index.end()) continue;  // never listed: no such batch of the branch
            // Each batch has one balance row (its key), so its entry is taken.
            ListSnapshot::Entry e = std::move(b->second);
            bool known = false;
            if (!take_balance(out, s, e, known)) continue;
            (known ? out.known : out.unknown).push_back(std::move(e));
        }
    }
    // The walk's order: expiry ascending; ties stay in batch id order.
    std::stable_sort(out.known.begin(), out.known.end(),
                     [](const ListSnapshot::Entry& a, const ListSnapshot::Entry& b) { return a.expiry_jd < b.expiry_jd; });
    out.index_ids();
    return {};
}

// Past this many batches to read again, the snapshot is read whole.
constexpr size_t kMaxPatchBatches = 20000;

// The ids sorted, each once.
static std::vector<std::string> sorted_unique(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The record of writes taken out of the tracking, which is left empty:
// products and racks each once; batches as recorded (made unique once the
// batches of written products and racks have joined them).
struct WrittenIds {
    std::vector<std::string> batches, products, racks;
};
static WrittenIds take_written(ListTracking& tracking) {
    WrittenIds w;
    w.batches = std::move(tracking.ids[0]);
    w.products = sorted_unique(std::move(tracking.ids[1]));
    w.racks = sorted_unique(std::move(tracking.ids[2]));
    tracking.clear();
    return w;
}

// Reads the written racks again; gives their ids in raw, sorted (the
// batches stored in them are read again).
static Result<std::vector<uint32_t>> reread_racks(sqlite3* conn, ListSnapshot& snap,
                                                  const std::vector<std::string>& rack_ids) {
    std::vector<uint32_t> rack_written;
    for (const std::string& id : rack_ids) {
        snap.racks.erase(id);
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string(kRackSql) + " WHERE id = ?1", id));
        TRY_ASSIGN(bool row, s.step());
        if (row) take_rack(snap, s);
        if (uint32_t r = snap.raw.find(id)) rack_written.push_back(r);
    }
    std::sort(rack_written.begin(), rack_written.end());
    return rack_written;
}

// Reads the written products again: marks in `product_written` the places
// they had in the snapshot (their entries are read again) and adds to
// `batch_ids` the batches the store gives them now. False when that is too
// many batches.
static Result<bool> reread_products(sqlite3* conn, ListSnapshot& snap, const std::vector<std::string>& product_ids,
                                    std::vector<uint8_t>& product_written, std::vector<std::string>& batch_ids) {
    product_written.assign(snap.products.size(), 0);
    for (const std::string& id : product_ids) {
        auto it = snap.product_index.find(id);
        if (it != snap.product_index.end()) {
            product_written[it->second] = 1;
            snap.product_index.erase(it);  // a new row takes a new place
        }
        {
            TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string(kProductSql) + " WHERE id = ?1", id));
            TRY_ASSIGN(bool row, s.step());
            if (row) take_product(snap, s);
        }
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT batch_id FROM stock_balances WHERE product_id = ?1", id));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            if (is_text(s, 0)) batch_ids.push_back(s.text(0));
            if (batch_ids.size() > kMaxPatchBatches) return false;
        }
    }
    return true;
}

// Adds to `batch_ids` the batches the snapshot lists under a written
// product or rack. False when that is too many batches.
static bool add_listed_under(const ListSnapshot& snap, const std::vector<uint8_t>& product_written,
                             const std::vector<uint32_t>& rack_written, std::vector<std::string>& batch_ids) {
    for (const auto* v : {&snap.known, &snap.unknown})
        for (const auto& e : *v) {
            bool product = e.product < product_written.size() && product_written[e.product];
            bool rack = e.rack_id != 0 && std::binary_search(rack_written.begin(), rack_written.end(), e.rack_id);
            if (product || rack) batch_ids.emplace_back(snap.batch_id(e));
            if (batch_ids.size() > kMaxPatchBatches) return false;
        }
    return true;
}

// The written batches' entries as the store gives them now, found by batch.
struct FreshEntries {
    std::vector<std::pair<uint32_t, std::optional<ListSnapshot::Entry>>> entries;  // batch id in raw; none: not listed
    std::vector<uint8_t> known;        // each entry's expiry is known
    std::vector<uint32_t> order;       // indexes into entries, by batch
    std::vector<uint32_t> sorted_keys; // the batches in that order

    // The index of the batch's entry, or -1 when the batch was not written.
    int64_t of(uint32_t batch) const {
        auto it = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), batch);
        if (it == sorted_keys.end() || *it != batch) return -1;
        return order[static_cast<size_t>(it - sorted_keys.begin())];
    }
};

// Reads each written batch again by its key (its batch row, then its
// balance row) and orders the entries by batch for of().
static Result<FreshEntries> read_fresh(sqlite3* conn, const std::string& branch, ListSnapshot& snap,
                                       const std::vector<std::string>& batch_ids) {
    FreshEntries fresh;
    fresh.entries.reserve(batch_ids.size());
    for (const std::string& id : batch_ids) {
        std::optional<ListSnapshot::Entry> e;
        bool known = false;
        {
            TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string(kBatchSql) + " WHERE id = ?1", id));
            TRY_ASSIGN(bool row, s.step());
            if (row) e = take_batch(snap, s);
        }
        if (e) {
            TRY_ASSIGN(db::Stmt s,
                       db::query_cached(conn, std::string(kBalanceSql) + " WHERE batch_id = ?2", branch, id));
            TRY_ASSIGN(bool row, s.step());
            if (!row || !take_balance(snap, s, *e, known)) e.reset();
        }
        fresh.entries.emplace_back(snap.raw.intern(id), std::move(e));
        fresh.known.push_back(known);
    }
    std::vector<uint32_t> keys;
    for (const auto& f : fresh.entries) keys.push_back(f.first);
    fresh.order.resize(keys.size());
    for (uint32_t i = 0; i < fresh.order.size(); ++i) fresh.order[i] = i;
    std::sort(fresh.order.begin(), fresh.order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (uint32_t i : fresh.order) fresh.sorted_keys.push_back(keys[i]);
    return fresh;
}

// Most writes move stock of batches already listed, which keep their
// place: found through the ids alone, replaced where they stand. False,
// with nothing changed, when any entry would leave, join or move.
static bool replace_in_place(ListSnapshot& snap, const FreshEntries& fresh) {
    uint32_t lo = fresh.sorted_keys.front(), hi = fresh.sorted_keys.back();
    std::vector<std::pair<bool, size_t>> hits;  // (known, index)
    for (bool known : {true, false}) {
        const std::vector<uint32_t>& ids = known ? snap.known_ids : snap.unknown_ids;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] >= lo && ids[i] <= hi && fresh.of(ids[i]) >= 0) hits.emplace_back(known, i);
    }
    size_t listed = 0;
    for (const auto& f : fresh.entries) listed += f.second.has_value();
    bool stay = hits.size() == listed;
    for (const auto& [known, i] : hits) {
        if (!stay) break;
        const ListSnapshot::Entry& old = (known ? snap.known : snap.unknown)[i];
        size_t f = static_cast<size_t>(fresh.of(old.batch));
        stay = fresh.entries[f].second && static_cast<bool>(fresh.known[f]) == known &&
               (!known || fresh.entries[f].second->expiry_jd == old.expiry_jd);
    }
    if (!stay) return false;
    for (const auto& [known, i] : hits) {
        ListSnapshot::Entry& old = (known ? snap.known : snap.unknown)[i];
        old = *fresh.entries[static_cast<size_t>(fresh.of(old.batch))].second;
        // Same batch in the same place: the id arrays stay in step.
        assert(old.batch == (known ? snap.known_ids : snap.unknown_ids)[i]);
    }
    return true;
}

// Replaces each entry of `v` that was written where it stands when its
// place is the same, or drops it; marks in `placed` the fresh entries used.
static void replace_or_drop(std::vector<ListSnapshot::Entry>& v, bool known, const FreshEntries& fresh,
                            std::vector<uint8_t>& placed) {
    size_t w = 0;
    for (size_t r = 0; r < v.size(); ++r) {
        int64_t f = fresh.of(v[r].batch);
        if (f >= 0) {
            const auto& [key, e] = fresh.entries[static_cast<size_t>(f)];
            if (e && !placed[f] && static_cast<bool>(fresh.known[f]) == known &&
                (!known || e->expiry_jd == v[r].expiry_jd)) {
                v[r] = *e;
                placed[f] = 1;
            } else {
                continue;  // dropped
            }
        }
        if (w != r) v[w] = std::move(v[r]);
        ++w;
    }
    v.resize(w);
}

// Sorts `add` and merges it into `v`, both in the order `less`.
template <typename Less>
static void merge_in(std::vector<ListSnapshot::Entry>& v, std::vector<ListSnapshot::Entry>& add, Less less) {
    if (add.empty()) return;
    std::sort(add.begin(), add.end(), less);
    size_t mid = v.size();
    v.insert(v.end(), add.begin(), add.end());
    std::inplace_merge(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end(), less);
}

// Each old entry of a written batch is replaced where it stands when its
// place is the same, or dropped; the fresh entries left are merged in, and
// the id arrays built again.
static void merge_fresh(ListSnapshot& snap, const FreshEntries& fresh) {
    std::vector<uint8_t> placed(fresh.entries.size(), 0);
    replace_or_drop(snap.known, true, fresh, placed);
    replace_or_drop(snap.unknown, false, fresh, placed);
    std::vector<ListSnapshot::Entry> add_known, add_unknown;
    for (size_t i = 0; i < fresh.entries.size(); ++i)
        if (fresh.entries[i].second && !placed[i])
            (fresh.known[i] ? add_known : add_unknown).push_back(*fresh.entries[i].second);
    auto by_place = [&](const ListSnapshot::Entry& a, const ListSnapshot::Entry& b) { return snap.before(a, b); };
    auto by_id = [&](const ListSnapshot::Entry& a, const ListSnapshot::Entry& b) {
        return snap.batch_id(a) < snap.batch_id(b);
    };
    merge_in(snap.known, add_known, by_place);
    merge_in(snap.unknown, add_unknown, by_id);
    snap.index_ids();
}

// Brings the snapshot up to date with the tracked writes: the racks and
// products written are read again, then every batch written, or of a
// product or rack written, is dropped and read again by its key, and put
// in its place. False when there is too much to read again (the caller
// reads the snapshot whole).
static Result<bool> patch_list_snapshot(sqlite3* conn, const std::string& branch, ListSnapshot& snap,
                                        ListTracking& tracking) {
    WrittenIds written = take_written(tracking);
    // Products and racks whose batches are all read again: the ones they
    // have in the snapshot now, and the ones the store gives them.
    TRY_ASSIGN(std::vector<uint32_t> rack_written, reread_racks(conn, snap, written.racks));
    std::vector<uint8_t> product_written;
    TRY_ASSIGN(bool few, reread_products(conn, snap, written.products, product_written, written.batches));
    if (!few) return false;
    if ((!written.products.empty() || !rack_written.empty()) &&
        !add_listed_under(snap, product_written, rack_written, written.batches))
        return false;
    std::vector<std::string> batch_ids = sorted_unique(std::move(written.batches));
    if (batch_ids.empty()) return true;

    TRY_ASSIGN(FreshEntries fresh, read_fresh(conn, branch, snap, batch_ids));
    if (!replace_in_place(snap, fresh)) merge_fresh(snap, fresh);
    snap.patched += fresh.entries.size();
    return true;
}

#ifndef NDEBUG
// What a patch must leave, as a fresh read does: each list in its order
// with no batch twice, the id arrays in step with the entries, and every
// entry naming its product's current row.
static bool list_snapshot_sound(const ListSnapshot& snap) {
    if (snap.known_ids.size() != snap.known.size() || snap.unknown_ids.size() != snap.unknown.size()) return false;
    auto entry_sound = [&](const std::vector<ListSnapshot::Entry>& v, const std::vector<uint32_t>& ids, size_t i,
                           bool known) {
        const ListSnapshot::Entry& e = v[i];
        if (ids[i] != e.batch || e.product >= snap.products.size()) return false;
        auto p = snap.product_index.find(std::string(snap.raw.text(snap.products[e.product].id)));
        if (p == snap.product_index.end() || p->second != e.product) return false;
        return i == 0 || (known ? snap.before(v[i - 1], e) : snap.batch_id(v[i - 1]) < snap.batch_id(e));
    };
    for (size_t i = 0; i < snap.known.size(); ++i)
        if (!entry_sound(snap.known, snap.known_ids, i, true)) return false;
    for (size_t i = 0; i < snap.unknown.size(); ++i)
        if (!entry_sound(snap.unknown, snap.unknown_ids, i, false)) return false;
    return true;
}
#endif

Result<ListSnapshot*> current_list(sqlite3* conn, StockCaches& c, const StoreStamp& stamp,
                                   const std::string& branch) {
    if (!c.list_stamp || *c.list_stamp != stamp || c.tracking.overflow) return static_cast<ListSnapshot*>(nullptr);
    if (c.tracking.count > 0) {
        Result<bool> patched = c.list.patched > 1000 + c.list.known.size() / 2
                                   ? Result<bool>(false)
                                   : patch_list_snapshot(conn, branch, c.list, c.tracking);
        if (!patched.ok() || !*patched) {
            c.list_stamp.reset();
            if (!patched.ok()) return patched.error();
            return static_cast<ListSnapshot*>(nullptr);
        }
        assert(list_snapshot_sound(c.list));
    }
    return &c.list;
}

Result<bool> start_tracking(sqlite3* conn, StockCaches& c) {
    if (!c.tracking_function) {
        if (sqlite3_create_function_v2(conn, "tamro_stock_list_touched", 2, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                       &c.tracking, list_touched, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        c.tracking_function = true;
    }
    TRY(db::exec(conn, kInstallListTracking));
    c.tracking.clear();
    return true;
}

Result<ListSnapshot*> read_list(sqlite3* conn, StockCaches& c, const std::string& branch) {
    c.list_stamp.reset();
    c.drop_warm();  // its record of writes starts again here
    TRY_ASSIGN(bool tracking, start_tracking(conn, c));
    if (!tracking) return static_cast<ListSnapshot*>(nullptr);
    TRY_ASSIGN(std::optional<StoreStamp> stamp, list_stamp_of(conn, branch));
    if (!stamp) return static_cast<ListSnapshot*>(nullptr);
    Status st = build_list_snapshot(conn, branch, c.list);
    if (!st.ok()) {
        c.list = ListSnapshot{};
        return std::move(st).error();
    }
    c.list_stamp = std::move(stamp);
    ++c.reads;
    return &c.list;
}

void adopt_warm(StockCaches& c, const StoreStamp& stamp) {
    if (!c.warm) return;
    std::unique_lock<std::mutex> g(c.warm->mu);
    if (!c.warm->done) return;
    if (c.warm->ok && c.warm_stamp && *c.warm_stamp == stamp && !c.tracking.overflow && !c.list_stamp) {
        c.list = std::move(c.warm->snap);
        c.list_stamp = stamp;
    }
    c.warm->snap = ListSnapshot{};
    g.unlock();
    c.drop_warm();
}

static std::optional<std::string> raw_text(const ListSnapshot& snap, uint32_t id) {
    if (id == 0) return std::nullopt;
    return std::string(snap.raw.text(id));
}

StockRow snapshot_row(const ListSnapshot& snap, const ListSnapshot::Entry& e, bool known, double jd_now) {
    const ListSnapshot::Product& p = snap.products[e.product];
    StockRow r;
    r.qty_base = e.qty;
    r.product_id = snap.raw.text(p.id);
    r.product_name = snap.raw.text(p.name_raw);
    r.generic_name = raw_text(snap, p.generic_raw);
    r.manufacturer = raw_text(snap, p.manufacturer);
    r.schedule = raw_text(snap, p.schedule);
    r.base_unit = snap.raw.text(p.base_unit);
    r.pack_unit = raw_text(snap, p.pack_unit);
    r.conv_pack_to_base = p.conv;
    r.batch_id = snap.batch_id(e);
    r.batch_no = snap.raw.text(e.batch_no_raw);
    r.expiry_date = snap.raw.text(e.expiry_date);
    r.mrp = snap.raw.text(e.mrp);
    r.ptr = snap.raw.text(e.ptr);
    r.rack_code = raw_text(snap, e.rack_code);
    PacksAndLoose pl = split_packs(r.qty_base, r.conv_pack_to_base);
    r.qty_packs = pl.packs;
    r.qty_loose = pl.loose;
    if (known) r.days_to_expiry = days_between(e.expiry_jd, jd_now);
    return r;
}

}  // namespace stock_list

int64_t stock_search_snapshot_reads(sqlite3* conn) {
    stock_list::StockCaches* c = stock_list::caches_for(conn);
    return c ? c->reads : 0;
}

}  // namespace tamro
