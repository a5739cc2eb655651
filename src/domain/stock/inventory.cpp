#include "domain/stock/inventory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "db/state.h"
#include "domain/stock/stock_reads.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/sqlite_like.h"
#include "util/text_dict.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tamro {

void to_json(Json& j, const StockRow& r) {
    j = Json::object();
    j["product_id"] = r.product_id;
    j["product_name"] = r.product_name;
    j["generic_name"] = r.generic_name;
    j["manufacturer"] = r.manufacturer;
    j["schedule"] = r.schedule;
    j["base_unit"] = r.base_unit;
    j["pack_unit"] = r.pack_unit;
    j["conv_pack_to_base"] = r.conv_pack_to_base;
    j["batch_id"] = r.batch_id;
    j["batch_no"] = r.batch_no;
    j["expiry_date"] = r.expiry_date;
    j["mrp"] = r.mrp;
    j["ptr"] = r.ptr;
    j["qty_base"] = r.qty_base;
    j["qty_packs"] = r.qty_packs;
    j["qty_loose"] = r.qty_loose;
    j["days_to_expiry"] = r.days_to_expiry;
    j["rack_code"] = r.rack_code;
}

void to_json(Json& j, const StockSummary& s) {
    j = Json::object();
    j["total_skus"] = s.total_skus;
    j["total_batches"] = s.total_batches;
    j["total_qty_base"] = s.total_qty_base;
    j["stock_value_at_mrp"] = s.stock_value_at_mrp;
    j["stock_value_at_ptr"] = s.stock_value_at_ptr;
    j["batches_expiring_30d"] = s.batches_expiring_30d;
    j["batches_expiring_60d"] = s.batches_expiring_60d;
    j["batches_expiring_90d"] = s.batches_expiring_90d;
    j["batches_expired"] = s.batches_expired;
    j["low_stock_skus"] = s.low_stock_skus;
}

namespace {

struct Normalised {
    std::optional<std::string> q_pattern;
    std::optional<std::string> schedule;
    bool only_in_stock = false;
    std::optional<int64_t> expiring_within_days;
    std::optional<std::string> rack_id;
    int64_t limit = 1000;
    int64_t offset = 0;
};

Normalised normalise(const std::optional<StockQuery>& query) {
    Normalised n;
    if (!query) return n;
    const StockQuery& q = *query;
    n.q_pattern = like_pattern(q.q);
    n.schedule = non_empty_trimmed(q.schedule);
    n.only_in_stock = q.only_in_stock.value_or(false);
    n.expiring_within_days = q.expiring_within_days;
    n.rack_id = non_empty_trimmed(q.rack_id);
    if (q.limit) n.limit = std::clamp<int64_t>(*q.limit, 1, 5000);
    if (q.offset) n.offset = std::max<int64_t>(*q.offset, 0);
    return n;
}

constexpr const char* kRowColumns =
    "SELECT sb.expiry_jd, sb.qty, p.id, p.name, p.generic_name, p.manufacturer, p.schedule, p.base_unit, "
    "p.pack_unit, p.conv_pack_to_base, b.id, b.batch_no, b.expiry_date, b.mrp, b.ptr, r.code ";

// The conditions every listed row meets beyond its driver. Parameters: ?1
// branch, ?2 rack, ?3 schedule, ?4 q pattern, ?5 upper bound of expiry_jd
// (or NULL).
std::string row_conditions(const Normalised& n, bool unknown_expiry) {
    std::string sql = " AND b.deleted_at IS NULL AND p.deleted_at IS NULL";
    if (n.only_in_stock) sql += " AND sb.qty > 0";
    if (n.schedule) sql += " AND p.schedule = ?3";
    if (n.rack_id) sql += " AND (b.rack_id = ?2 OR (b.rack_id IS NULL AND p.default_rack_id = ?2))";
    if (n.q_pattern)
        sql += " AND (p.name LIKE ?4 COLLATE NOCASE OR p.generic_name LIKE ?4 COLLATE NOCASE OR b.batch_no LIKE ?4 "
               "COLLATE NOCASE)";
    if (unknown_expiry) {
        // A batch of unknown expiry never meets an expiry bound (?5).
        sql += " AND sb.expiry_jd IS NULL AND ?5 IS NULL";
    } else {
        sql += " AND sb.expiry_jd IS NOT NULL AND (?5 IS NULL OR sb.expiry_jd < ?5)";
    }
    return sql;
}

// The walk over live batches in expiry order. The most selective filter
// picks the index that drives it (rack, schedule, in stock, all); the rest
// are conditions on the rows it meets.
struct Driver {
    const char* index;
    const char* condition;
};
Driver driver_for(const Normalised& n) {
    if (n.rack_id) return {"idx_stock_balances_rack", "sb.live = 1 AND sb.rack_key = ?2"};
    if (n.schedule) return {"idx_stock_balances_schedule", "sb.live = 1 AND sb.schedule = ?3"};
    if (n.only_in_stock) return {"idx_stock_balances_in_stock_expiry", "sb.qty > 0 AND sb.live = 1"};
    return {"idx_stock_balances_expiry", "sb.live = 1"};
}

std::string walk_sql(const Normalised& n, bool unknown_expiry) {
    auto [index, driver] = driver_for(n);
    std::string sql = std::string(kRowColumns) + "FROM stock_balances sb INDEXED BY " + index +
                      " CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = b.product_id "
                      "LEFT JOIN racks r ON r.id = b.rack_id WHERE sb.branch_id = ?1 AND " +
                      driver + row_conditions(n, unknown_expiry);
    if (!unknown_expiry) sql += " ORDER BY sb.expiry_jd";
    return sql;
}

// One batch (?6) under the same conditions as the walk: no row when the
// batch is not listed.
std::string one_batch_sql(const Normalised& n, bool unknown_expiry) {
    std::string driver = driver_for(n).condition;
    return std::string(kRowColumns) +
           "FROM stock_balances sb CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = "
           "b.product_id LEFT JOIN racks r ON r.id = b.rack_id WHERE sb.batch_id = ?6 AND sb.branch_id = ?1 AND " +
           driver + row_conditions(n, unknown_expiry);
}

Result<StockRow> read_stock_row(const db::Stmt& s, double jd_now) {
    StockRow r;
    bool known = !s.is_null(0);
    double jd = known ? s.f64(0) : 0;
    r.qty_base = s.i64(1);
    RowReader rr(s);
    rr.col = 2;
    r.product_id = rr.text();
    r.product_name = rr.text();
    r.generic_name = rr.opt_text();
    r.manufacturer = rr.opt_text();
    r.schedule = rr.opt_text();
    r.base_unit = rr.text();
    r.pack_unit = rr.opt_text();
    r.conv_pack_to_base = rr.i64();
    r.batch_id = rr.text();
    r.batch_no = rr.text();
    r.expiry_date = rr.text();
    r.mrp = rr.text();
    r.ptr = rr.text();
    r.rack_code = rr.opt_text();
    TRY(rr.status());
    PacksAndLoose pl = split_packs(r.qty_base, r.conv_pack_to_base);
    r.qty_packs = pl.packs;
    r.qty_loose = pl.loose;
    if (known) r.days_to_expiry = days_between(jd, jd_now);
    return r;
}

// Product name without regard to ASCII case, then expiry date, then batch.
bool name_order(const StockRow& a, const StockRow& b) {
    int c = nocase_compare(a.product_name, b.product_name);
    if (c != 0) return c < 0;
    if (a.expiry_date != b.expiry_date) return a.expiry_date < b.expiry_date;
    return a.batch_id < b.batch_id;
}

// ---- what this process remembers between commands ---------------------------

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
// handed over when done. Shared by the reading thread and the connection's
// caches, so either may go first.
struct WarmRead {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    ListSnapshot snap;
    std::atomic<bool> cancel{false};
};

struct StockCaches {
    ListSnapshot list;
    std::optional<StoreStamp> list_stamp;  // its changes left 0: own writes are tracked
    ListTracking tracking;
    bool tracking_function = false;
    int64_t reads = 0;
    // The background read: its result, and the store as it stood when this
    // connection started tracking its writes for it.
    std::shared_ptr<WarmRead> warm;
    std::optional<StoreStamp> warm_stamp;
    std::thread warm_thread;

    StockCaches() = default;
    StockCaches(const StockCaches&) = delete;
    StockCaches& operator=(const StockCaches&) = delete;
    // The connection is closing: the reader stops at its next step.
    ~StockCaches() {
        if (warm) warm->cancel = true;
        if (warm_thread.joinable()) warm_thread.join();
    }
    void drop_warm() {
        if (warm) warm->cancel = true;
        warm.reset();
        warm_stamp.reset();
    }
};

StockCaches* caches_for(sqlite3* conn) { return db::connection_state<StockCaches>(conn, "tamro_stock_caches"); }

// The store's stamp as the snapshot is compared with it: this connection's
// own writes are tracked and patched in, so its change count is left out.
Result<std::optional<StoreStamp>> list_stamp_of(sqlite3* conn, const std::string& branch) {
    TRY_ASSIGN(std::optional<StoreStamp> stamp, store_stamp(conn, branch));
    if (stamp) stamp->changes = 0;
    return stamp;
}

void list_touched(sqlite3_context* ctx, int, sqlite3_value** argv) {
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

uint32_t intern_like_view(TextDict& d, const db::Stmt& s, int col) {
    return s.is_null(col) ? 0 : d.intern(like_view(s.view(col)));
}
uint32_t intern_raw(TextDict& d, const db::Stmt& s, int col) { return s.is_null(col) ? 0 : d.intern(s.view(col)); }

bool text_or_null(const db::Stmt& s, int col) {
    int t = sqlite3_column_type(s.get(), col);
    return t == SQLITE_TEXT || t == SQLITE_NULL;
}
bool is_text(const db::Stmt& s, int col) { return sqlite3_column_type(s.get(), col) == SQLITE_TEXT; }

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

void take_rack(ListSnapshot& out, const db::Stmt& s) {
    if (!is_text(s, 0)) return;  // no batch's rack text equals it
    bool plain = text_or_null(s, 1);
    out.racks.emplace(s.text(0), ListSnapshot::RackCode{intern_raw(out.raw, s, 1), plain});
}

void take_product(ListSnapshot& out, const db::Stmt& s) {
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
std::optional<ListSnapshot::Entry> take_batch(ListSnapshot& out, const db::Stmt& s) {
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
bool take_balance(ListSnapshot& out, const db::Stmt& s, ListSnapshot::Entry& e, bool& known) {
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

// Read as plain passes over racks, products, batches and balances joined in
// memory: looking each batch and product up in expiry order reads the same
// pages again and again and takes seconds at 400,000 batches.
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

// Brings the snapshot up to date with the tracked writes: the racks and
// products written are read again, then every batch written, or of a
// product or rack written, is dropped and read again by its key, and put
// in its place. False when there is too much to read again (the caller
// reads the snapshot whole).
Result<bool> patch_list_snapshot(sqlite3* conn, const std::string& branch, ListSnapshot& snap,
                                 ListTracking& tracking) {
    constexpr size_t kMaxBatches = 20000;
    auto unique = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    std::vector<std::string> batch_ids = std::move(tracking.ids[0]);
    std::vector<std::string> product_ids = unique(std::move(tracking.ids[1]));
    std::vector<std::string> rack_ids = unique(std::move(tracking.ids[2]));
    tracking.clear();

    // Products and racks whose batches are all read again: the ones they
    // have in the snapshot now, and (below) the ones the store gives them.
    std::vector<uint8_t> product_written(snap.products.size(), 0);
    std::vector<uint32_t> rack_written;
    for (const std::string& id : rack_ids) {
        snap.racks.erase(id);
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string(kRackSql) + " WHERE id = ?1", id));
        TRY_ASSIGN(bool row, s.step());
        if (row) take_rack(snap, s);
        if (uint32_t r = snap.raw.find(id)) rack_written.push_back(r);
    }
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
            if (batch_ids.size() > kMaxBatches) return false;
        }
    }
    std::sort(rack_written.begin(), rack_written.end());
    if (!product_ids.empty() || !rack_written.empty()) {
        for (const auto* v : {&snap.known, &snap.unknown})
            for (const auto& e : *v) {
                bool product = e.product < product_written.size() && product_written[e.product];
                bool rack = e.rack_id != 0 && std::binary_search(rack_written.begin(), rack_written.end(), e.rack_id);
                if (product || rack) batch_ids.emplace_back(snap.batch_id(e));
                if (batch_ids.size() > kMaxBatches) return false;
            }
    }
    batch_ids = unique(std::move(batch_ids));
    if (batch_ids.empty()) return true;

    // The entries as the store gives them now; none when not listed.
    std::vector<std::pair<uint32_t, std::optional<ListSnapshot::Entry>>> fresh;  // batch id in raw, entry
    std::vector<uint8_t> fresh_known;
    fresh.reserve(batch_ids.size());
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
        fresh.emplace_back(snap.raw.intern(id), std::move(e));
        fresh_known.push_back(known);
    }
    std::vector<uint32_t> keys;
    for (const auto& f : fresh) keys.push_back(f.first);
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> sorted_keys;
    for (uint32_t i : order) sorted_keys.push_back(keys[i]);
    auto fresh_of = [&](uint32_t batch) -> int64_t {
        auto it = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), batch);
        if (it == sorted_keys.end() || *it != batch) return -1;
        return order[static_cast<size_t>(it - sorted_keys.begin())];
    };

    // Most writes move stock of batches already listed, which keep their
    // place: found through the ids alone, replaced where they stand.
    {
        uint32_t lo = sorted_keys.front(), hi = sorted_keys.back();
        std::vector<std::pair<bool, size_t>> hits;  // (known, index)
        for (bool known : {true, false}) {
            const std::vector<uint32_t>& ids = known ? snap.known_ids : snap.unknown_ids;
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] >= lo && ids[i] <= hi && fresh_of(ids[i]) >= 0) hits.emplace_back(known, i);
        }
        size_t listed = 0;
        for (const auto& f : fresh) listed += f.second.has_value();
        bool stay = hits.size() == listed;
        for (const auto& [known, i] : hits) {
            if (!stay) break;
            const ListSnapshot::Entry& old = (known ? snap.known : snap.unknown)[i];
            size_t f = static_cast<size_t>(fresh_of(old.batch));
            stay = fresh[f].second && static_cast<bool>(fresh_known[f]) == known &&
                   (!known || fresh[f].second->expiry_jd == old.expiry_jd);
        }
        if (stay) {
            for (const auto& [known, i] : hits) {
                ListSnapshot::Entry& old = (known ? snap.known : snap.unknown)[i];
                old = *fresh[static_cast<size_t>(fresh_of(old.batch))].second;
            }
            snap.patched += fresh.size();
            return true;
        }
    }

    // Else each old entry is replaced where it stands when its place is the
    // same, or dropped; the fresh entries left are merged in.
    std::vector<uint8_t> placed(fresh.size(), 0);
    auto update = [&](std::vector<ListSnapshot::Entry>& v, bool known) {
        size_t w = 0;
        for (size_t r = 0; r < v.size(); ++r) {
            int64_t f = fresh_of(v[r].batch);
            if (f >= 0) {
                auto& [key, e] = fresh[static_cast<size_t>(f)];
                if (e && !placed[f] && static_cast<bool>(fresh_known[f]) == known &&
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
    };
    update(snap.known, true);
    update(snap.unknown, false);
    std::vector<ListSnapshot::Entry> add_known, add_unknown;
    for (size_t i = 0; i < fresh.size(); ++i)
        if (fresh[i].second && !placed[i]) (fresh_known[i] ? add_known : add_unknown).push_back(*fresh[i].second);
    auto by_place = [&](const ListSnapshot::Entry& a, const ListSnapshot::Entry& b) { return snap.before(a, b); };
    auto by_id = [&](const ListSnapshot::Entry& a, const ListSnapshot::Entry& b) {
        return snap.batch_id(a) < snap.batch_id(b);
    };
    auto merge_in = [](std::vector<ListSnapshot::Entry>& v, std::vector<ListSnapshot::Entry>& add, auto less) {
        if (add.empty()) return;
        std::sort(add.begin(), add.end(), less);
        size_t mid = v.size();
        v.insert(v.end(), add.begin(), add.end());
        std::inplace_merge(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end(), less);
    };
    merge_in(snap.known, add_known, by_place);
    merge_in(snap.unknown, add_unknown, by_id);
    snap.index_ids();
    snap.patched += fresh.size();
    return true;
}

// The connection's snapshot, brought up to date with this connection's own
// writes; null when it must be read whole: never read, another
// connection's write or a schema change since (the stamp), or more writes
// than a patch takes.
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
    }
    return &c.list;
}

// Starts recording this connection's writes from now on; false when they
// cannot be recorded.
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

// Reads the snapshot whole and starts tracking this connection's writes;
// null when they cannot be tracked (the walk answers).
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

// The background reader: one read transaction on a read-only connection
// of its own; it never touches the connection that started it.
void warm_read(const std::shared_ptr<WarmRead>& w, const std::string& path, const std::string& branch,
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
        if (!w->cancel && db::exec(h, "BEGIN").ok()) {
            ok = build_list_snapshot(h, branch, snap).ok();
            if (!db::exec(h, "COMMIT").ok()) ok = false;
        }
    }
    conn.close();
    std::lock_guard<std::mutex> g(w->mu);
    w->ok = ok && !w->cancel;
    if (w->ok) w->snap = std::move(snap);
    w->done = true;
    w->cv.notify_all();
}

// Takes the background read's snapshot when it is done and still fits:
// nothing written by another connection (the reader writes nothing, so
// data_version stays as it was while this connection only read), the same
// schema and branch, and this connection's writes since all recorded. The
// recorded writes are then patched in by current_list (those the reader
// saw already are read again, harmlessly). A read not yet done is left to
// finish; one that does not fit is dropped.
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

std::optional<std::string> raw_text(const ListSnapshot& snap, uint32_t id) {
    if (id == 0) return std::nullopt;
    return std::string(snap.raw.text(id));
}

// The row of a plain entry, as read_stock_row reads it from the SQL of one
// batch.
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

// How long the walk may run before the snapshot is read instead.
std::atomic<int64_t> short_walk_ms{25};

int walk_progress(void* p) {
    auto* until = static_cast<std::chrono::steady_clock::time_point*>(p);
    return std::chrono::steady_clock::now() > *until ? 1 : 0;
}

// The batches of known expiry in the walk's order until the page (need rows)
// is full, its last day finished. With a time limit, false when the limit
// ran out first (rows then partial).
Result<bool> walk_known(sqlite3* conn, const Normalised& n, const std::string& branch,
                        const std::optional<double>& bound, double jd_now, int64_t need,
                        std::optional<std::chrono::milliseconds> limit, std::vector<StockRow>& rows) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, walk_sql(n, false), branch, n.rack_id, n.schedule, n.q_pattern,
                                            bound));
    std::chrono::steady_clock::time_point until;
    if (limit) {
        until = std::chrono::steady_clock::now() + *limit;
        sqlite3_progress_handler(conn, 2000, walk_progress, &until);
    }
    struct Clear {
        sqlite3* conn;
        bool on;
        ~Clear() {
            if (on) sqlite3_progress_handler(conn, 0, nullptr, nullptr);
        }
    } clear{conn, limit.has_value()};
    // Rows come in expiry order, so days to expiry never decrease: once
    // the page is full, finish the day being read (its rows sort among
    // themselves by name) and stop.
    std::optional<int64_t> last_day;
    for (;;) {
        if (limit && std::chrono::steady_clock::now() > until) return false;
        Result<bool> more = s.step();
        if (!more.ok()) {
            if (limit && sqlite3_errcode(conn) == SQLITE_INTERRUPT) return false;
            return more.error();
        }
        if (!*more) break;
        int64_t day = days_between(s.f64(0), jd_now);
        if (n.expiring_within_days && day > *n.expiring_within_days) break;
        if (static_cast<int64_t>(rows.size()) >= need && last_day && day != *last_day) break;
        TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
        rows.push_back(std::move(r));
        last_day = day;
    }
    return true;
}

}  // namespace

void set_stock_search_walk_limit(std::chrono::milliseconds limit) { short_walk_ms.store(limit.count()); }

int64_t stock_search_snapshot_reads(sqlite3* conn) {
    StockCaches* c = caches_for(conn);
    return c ? c->reads : 0;
}

void start_stock_search_warmup(DbState& db, std::function<void()> before_read) {
    DbLock lock = lock_db(db);
    sqlite3* conn = lock.conn;
    if (!conn) return;
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return;  // in memory: no other connection sees it
    StockCaches* c = caches_for(conn);
    if (!c || c->list_stamp || c->warm_thread.joinable()) return;
    Result<std::string> branch = current_branch_id(conn);
    if (!branch.ok()) return;  // not set up yet: the first search reads it
    Result<bool> tracking = start_tracking(conn, *c);
    if (!tracking.ok() || !*tracking) return;
    Result<std::optional<StoreStamp>> stamp = list_stamp_of(conn, *branch);
    if (!stamp.ok() || !*stamp) return;
    auto w = std::make_shared<WarmRead>();
    try {
        c->warm_thread = std::thread([w, path = std::string(file), b = *branch, before_read = std::move(before_read)] {
            warm_read(w, path, b, before_read);
        });
    } catch (const std::system_error&) {
        return;  // no thread: the first search reads it
    }
    c->warm = std::move(w);
    c->warm_stamp = std::move(**stamp);
}

bool wait_stock_search_warmup(sqlite3* conn) {
    StockCaches* c = caches_for(conn);
    if (!c || !c->warm) return false;
    std::shared_ptr<WarmRead> w = c->warm;
    std::unique_lock<std::mutex> g(w->mu);
    w->cv.wait(g, [&] { return w->done; });
    return w->ok;
}

Result<std::vector<StockRow>> query_stock_rows(sqlite3* conn, const std::optional<StockQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    Normalised n = normalise(query);
    TRY_ASSIGN(double jd_now, julian_now(conn));
    int64_t need = n.offset > std::numeric_limits<int64_t>::max() - n.limit ? std::numeric_limits<int64_t>::max()
                                                                              : n.offset + n.limit;
    // days_to_expiry <= X holds exactly when trunc(jd - now) <= X; every
    // such batch has jd < now + X + 1, which bounds the walk.
    std::optional<double> bound;
    if (n.expiring_within_days) bound = jd_now + static_cast<double>(*n.expiring_within_days) + 1.0;

    // A search text is answered from the connection's snapshot of the live
    // batches when it can be: the batches are taken in the walk's order
    // under the walk's own conditions, their rows from the snapshot.
    // This connection's own writes are patched in; when the snapshot must
    // be read whole (first use, another connection's write, too many
    // writes), the walk is tried first for a short while (a common text
    // fills its page quickly); only when that is not enough is the snapshot
    // read again.
    ListSnapshot* snap = nullptr;
    std::optional<TextMatcher> matcher;
    std::vector<StockRow> rows;
    bool walked = false;
    if (n.q_pattern) {
        int like_limit = sqlite3_limit(conn, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
        StockCaches* caches = static_cast<int64_t>(n.q_pattern->size()) <= like_limit ? caches_for(conn) : nullptr;
        if (caches) {
            TRY_ASSIGN(std::optional<StoreStamp> stamp, list_stamp_of(conn, branch));
            if (stamp) {
                adopt_warm(*caches, *stamp);
                TRY_ASSIGN(snap, current_list(conn, *caches, *stamp, branch));
                if (!snap) {
                    TRY_ASSIGN(walked, walk_known(conn, n, branch, bound, jd_now, need,
                                                  std::chrono::milliseconds(short_walk_ms.load()), rows));
                    if (!walked) {
                        rows.clear();
                        TRY_ASSIGN(snap, read_list(conn, *caches, branch));
                    }
                }
                if (snap) matcher.emplace(snap->texts, like_view(*n.q_pattern));
            }
        }
    } else if (StockCaches* caches = caches_for(conn)) {
        // Without a search text the walk of an index answers in tens of
        // milliseconds; a snapshot a search has read is used when it is
        // up to date (or patched), but never read for this alone.
        TRY_ASSIGN(std::optional<StoreStamp> stamp, list_stamp_of(conn, branch));
        if (stamp) adopt_warm(*caches, *stamp);
        if (stamp && caches->list_stamp) {
            TRY_ASSIGN(snap, current_list(conn, *caches, *stamp, branch));
        }
    }
    uint32_t want_schedule = 0, want_rack = 0;
    if (snap) {
        if (n.schedule) want_schedule = snap->raw.find(*n.schedule);
        if (n.rack_id) want_rack = snap->raw.find(*n.rack_id);
    }
    // Whether a snapshot entry is listed, under the same conditions as the
    // SQL of one batch: the driver's, then the row's.
    auto listed = [&](const ListSnapshot::Entry& e, bool known) {
        if (n.rack_id) {
            if (e.rack_key != want_rack) return false;
        } else if (n.schedule) {
            if (e.schedule != want_schedule) return false;
        } else if (n.only_in_stock && e.qty <= 0) {
            return false;
        }
        if (!e.live) return false;
        if (n.only_in_stock && e.qty <= 0) return false;
        if (known && bound && !(e.expiry_jd < *bound)) return false;
        if (matcher && !(matcher->matches(e.name) || matcher->matches(e.generic) || matcher->matches(e.batch_no)))
            return false;
        const ListSnapshot::Product& p = snap->products[e.product];
        if (n.schedule && p.schedule != want_schedule) return false;
        if (n.rack_id && !(e.rack_id == want_rack || (e.rack_id == 0 && p.default_rack == want_rack))) return false;
        return true;
    };
    // A plain entry's row comes from the snapshot; any other is read and
    // decided by the SQL of one batch.
    std::optional<db::Stmt> one[2];
    auto list_entry = [&](const ListSnapshot::Entry& e, bool known,
                          std::vector<StockRow>& out) -> Result<bool> {
        if (!listed(e, known)) return false;
        if (e.plain) {
            out.push_back(snapshot_row(*snap, e, known, jd_now));
            return true;
        }
        std::optional<db::Stmt>& s = one[known ? 0 : 1];
        if (!s) {
            TRY_ASSIGN(db::Stmt st, db::query_cached(conn, one_batch_sql(n, !known)));
            s.emplace(std::move(st));
        }
        TRY(s->reset());
        TRY(s->bind_all(branch, n.rack_id, n.schedule, n.q_pattern, bound, std::string(snap->batch_id(e))));
        TRY_ASSIGN(bool found, s->step());
        if (!found) return false;
        TRY_ASSIGN(StockRow r, read_stock_row(*s, jd_now));
        out.push_back(std::move(r));
        return true;
    };

    if (walked) {
    } else if (snap) {
        if (!(n.schedule && want_schedule == 0) && !(n.rack_id && want_rack == 0)) {
            std::optional<int64_t> last_day;
            for (const auto& e : snap->known) {
                int64_t day = days_between(e.expiry_jd, jd_now);
                if (n.expiring_within_days && day > *n.expiring_within_days) break;
                if (static_cast<int64_t>(rows.size()) >= need && last_day && day != *last_day) break;
                TRY_ASSIGN(bool added, list_entry(e, true, rows));
                if (added) last_day = day;
            }
        }
    } else {
        TRY_ASSIGN(walked, walk_known(conn, n, branch, bound, jd_now, need, std::nullopt, rows));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StockRow& a, const StockRow& b) {
        if (*a.days_to_expiry != *b.days_to_expiry) return *a.days_to_expiry < *b.days_to_expiry;
        return name_order(a, b);
    });
    // Batches whose expiry SQLite cannot read come last; an expiry filter
    // leaves them out.
    if (static_cast<int64_t>(rows.size()) < need && !n.expiring_within_days) {
        std::vector<StockRow> unknown;
        if (snap) {
            if (!(n.schedule && want_schedule == 0) && !(n.rack_id && want_rack == 0)) {
                for (const auto& e : snap->unknown) {
                    TRY_ASSIGN(bool added, list_entry(e, false, unknown));
                    (void)added;
                }
            }
        } else {
            TRY_ASSIGN(db::Stmt s, db::query_cached(conn, walk_sql(n, true), branch, n.rack_id, n.schedule,
                                                    n.q_pattern, bound));
            for (;;) {
                TRY_ASSIGN(bool more, s.step());
                if (!more) break;
                TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
                unknown.push_back(std::move(r));
            }
        }
        std::sort(unknown.begin(), unknown.end(), name_order);
        for (auto& r : unknown) rows.push_back(std::move(r));
    }
    if (n.offset >= static_cast<int64_t>(rows.size())) return std::vector<StockRow>{};
    auto first = rows.begin() + n.offset;
    auto last = static_cast<int64_t>(rows.size()) - n.offset > n.limit ? first + n.limit : rows.end();
    return std::vector<StockRow>(std::make_move_iterator(first), std::make_move_iterator(last));
}

}  // namespace tamro
