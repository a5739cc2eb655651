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
#include <unordered_set>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "db/state.h"
#include "domain/stock/stock_list_cache.h"
#include "domain/stock/stock_list_warmup.h"
#include "domain/stock/stock_reads.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/sqlite_like.h"
#include "util/text_dict.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tamro {

using namespace stock_list;

void to_json(Json& j, const StockRow& r) {
    JsonObjectWriter(j, 18)
        .add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("generic_name", r.generic_name)
        .add("manufacturer", r.manufacturer)
        .add("schedule", r.schedule)
        .add("base_unit", r.base_unit)
        .add("pack_unit", r.pack_unit)
        .add("conv_pack_to_base", r.conv_pack_to_base)
        .add("batch_id", r.batch_id)
        .add("batch_no", r.batch_no)
        .add("expiry_date", r.expiry_date)
        .add("mrp", r.mrp)
        .add("ptr", r.ptr)
        .add("qty_base", r.qty_base)
        .add("qty_packs", r.qty_packs)
        .add("qty_loose", r.qty_loose)
        .add("days_to_expiry", r.days_to_expiry)
        .add("rack_code", r.rack_code);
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

// Which batches by expiry a statement reads: those SQLite can read a date
// from, the others, or both.
enum class Expiry { Known, Unknown, Either };

// The conditions every listed row meets beyond its driver. Parameters: ?1
// branch, ?2 rack, ?3 schedule, ?4 q pattern, ?5 upper bound of expiry_jd
// (or NULL).
std::string row_conditions(const Normalised& n, Expiry expiry) {
    std::string sql = " AND b.deleted_at IS NULL AND p.deleted_at IS NULL";
    if (n.only_in_stock) sql += " AND sb.qty > 0";
    if (n.schedule) sql += " AND p.schedule = ?3";
    if (n.rack_id) sql += " AND (b.rack_id = ?2 OR (b.rack_id IS NULL AND p.default_rack_id = ?2))";
    if (n.q_pattern)
        sql += " AND (p.name LIKE ?4 COLLATE NOCASE OR p.generic_name LIKE ?4 COLLATE NOCASE OR b.batch_no LIKE ?4 "
               "COLLATE NOCASE)";
    // A batch of unknown expiry never meets an expiry bound (?5).
    const char* unknown = "sb.expiry_jd IS NULL AND ?5 IS NULL";
    const char* known = "sb.expiry_jd IS NOT NULL AND (?5 IS NULL OR sb.expiry_jd < ?5)";
    switch (expiry) {
        case Expiry::Unknown: return sql + " AND " + unknown;
        case Expiry::Known: return sql + " AND " + known;
        case Expiry::Either: return sql + " AND ((" + unknown + ") OR (" + known + "))";
    }
    return sql;
}

// The walk over live batches in expiry order. The most selective filter
// picks the index that drives it (rack, schedule, in stock, all); the rest
// are conditions on the rows it meets. The indexes of all batches and of
// those in stock give the batches of one expiry by product name (kept in
// the balance row), as the page lists them.
struct Driver {
    const char* index;
    const char* condition;
    bool by_name = false;
};
Driver driver_for(const Normalised& n) {
    if (n.rack_id) return {"idx_stock_balances_rack", "sb.live = 1 AND sb.rack_key = ?2"};
    if (n.schedule) return {"idx_stock_balances_schedule", "sb.live = 1 AND sb.schedule = ?3"};
    if (n.only_in_stock) return {"idx_stock_balances_in_stock_expiry_name", "sb.qty > 0 AND sb.live = 1", true};
    return {"idx_stock_balances_expiry_name", "sb.live = 1", true};
}

// Rows of known expiry lie between expiry_jd ?7 and ?8, both left out (the
// lowest and highest doubles: all): a range of the index, so that the walk
// stops at its end rather than reading on to the index's end when the
// expiry bound (?5) leaves out every row after.
std::string walk_sql(const Normalised& n, bool unknown_expiry) {
    Driver d = driver_for(n);
    std::string sql = std::string(kRowColumns) + "FROM stock_balances sb INDEXED BY " + d.index +
                      " CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = b.product_id "
                      "LEFT JOIN racks r ON r.id = b.rack_id WHERE sb.branch_id = ?1 AND " +
                      d.condition + row_conditions(n, unknown_expiry ? Expiry::Unknown : Expiry::Known);
    if (!unknown_expiry) {
        sql += " AND sb.expiry_jd > ?7 AND sb.expiry_jd < ?8 ORDER BY sb.expiry_jd";
        if (d.by_name) sql += ", sb.name COLLATE NOCASE";
    }
    return sql;
}

// One batch (?6) under the same conditions as the walk: no row when the
// batch is not listed.
std::string one_batch_sql(const Normalised& n, bool unknown_expiry) {
    std::string driver = driver_for(n).condition;
    return std::string(kRowColumns) +
           "FROM stock_balances sb CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = "
           "b.product_id LEFT JOIN racks r ON r.id = b.rack_id WHERE sb.batch_id = ?6 AND sb.branch_id = ?1 AND " +
           driver + row_conditions(n, unknown_expiry ? Expiry::Unknown : Expiry::Known);
}

// The batches a search text can list, found from the text instead of in
// expiry order, under the walk's conditions: those of the products whose
// name or generic name matches (a pass over the products, then their
// batches by product), and those whose batch number matches (a pass over
// the batches). Far fewer rows than the whole snapshot reads.
std::string by_product_sql(const Normalised& n) {
    return std::string(kRowColumns) +
           "FROM products p CROSS JOIN batches b INDEXED BY idx_batches_product_live ON b.product_id = p.id "
           "CROSS JOIN stock_balances sb ON sb.batch_id = b.id LEFT JOIN racks r ON r.id = b.rack_id WHERE "
           "(p.name LIKE ?4 COLLATE NOCASE OR p.generic_name LIKE ?4 COLLATE NOCASE) AND sb.branch_id = ?1 AND " +
           driver_for(n).condition + row_conditions(n, Expiry::Either);
}
std::string by_batch_no_sql(const Normalised& n) {
    return std::string(kRowColumns) +
           "FROM batches b CROSS JOIN stock_balances sb ON sb.batch_id = b.id "
           "CROSS JOIN products p ON p.id = b.product_id LEFT JOIN racks r ON r.id = b.rack_id WHERE "
           "b.batch_no LIKE ?4 COLLATE NOCASE AND sb.branch_id = ?1 AND " +
           driver_for(n).condition + row_conditions(n, Expiry::Either);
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

// The order of a page's rows within one expiry day (and of the rows of
// unknown expiry): product name without regard to ASCII case, then expiry
// date, then batch. Whatever is ordered (a row, the walk's current row, a
// snapshot entry) gives its keys through a view below; a key is read only
// when the ones before it tie.
template <typename A, typename B>
bool sorts_before(const A& a, const B& b) {
    int c = nocase_compare(a.name(), b.name());
    if (c != 0) return c < 0;
    std::string_view ea = a.expiry(), eb = b.expiry();
    if (ea != eb) return ea < eb;
    return a.batch() < b.batch();
}

struct RowKeys {
    const StockRow& r;
    std::string_view name() const { return r.product_name; }
    std::string_view expiry() const { return r.expiry_date; }
    std::string_view batch() const { return r.batch_id; }
};

// The walk's current row (kRowColumns), read without making a row of it.
struct WalkKeys {
    const db::Stmt& s;
    std::string_view name() const { return s.view(3); }
    std::string_view expiry() const { return s.view(12); }
    std::string_view batch() const { return s.view(10); }
};

struct EntryKeys {
    const ListSnapshot& snap;
    const ListSnapshot::Entry& e;
    std::string_view name() const { return snap.raw.text(snap.products[e.product].name_raw); }
    std::string_view expiry() const { return snap.raw.text(e.expiry_date); }
    std::string_view batch() const { return snap.batch_id(e); }
};

bool name_order(const StockRow& a, const StockRow& b) { return sorts_before(RowKeys{a}, RowKeys{b}); }

// How long the walk may run before the snapshot is read instead.
std::atomic<int64_t> short_walk_ms{25};

int walk_progress(void* p) {
    auto* until = static_cast<std::chrono::steady_clock::time_point*>(p);
    return std::chrono::steady_clock::now() > *until ? 1 : 0;
}

// The batches of known expiry in the walk's order until the page (need rows)
// is full, its last day finished. With a time limit, false when the limit
// ran out first (rows then partial; in no order within a day).
Result<bool> walk_known(sqlite3* conn, const Normalised& n, const std::string& branch,
                        const std::optional<double>& bound, double jd_now, int64_t need,
                        std::optional<std::chrono::milliseconds> limit, std::vector<StockRow>& rows) {
    const bool by_name = driver_for(n).by_name;
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, walk_sql(n, false)));
    auto start_after = [&](double jd) -> Status {
        TRY(s.reset());
        return s.bind_all(branch, n.rack_id, n.schedule, n.q_pattern, bound, std::optional<std::string>{}, jd,
                          bound.value_or(std::numeric_limits<double>::max()));
    };
    TRY(start_after(-std::numeric_limits<double>::max()));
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
    //
    // By name: the rows of one expiry come by name, so of each expiry of
    // the day no more are needed than the page's rows left at the day's
    // start, with those of the same name as the last (the date's text and
    // the batch order them): the rest of that expiry is passed over by
    // starting again after it. A day holds one expiry or a few.
    //
    // Otherwise, while finishing the day, only a row that sorts before the
    // worst row kept of that day is read whole, and takes its place: a day
    // of thousands of batches costs a step per batch, not a row each.
    std::optional<int64_t> last_day;
    size_t day_start = 0;
    bool day_heap = false;
    double expiry = 0;
    bool in_expiry = false;
    int64_t taken = 0;  // rows of this expiry
    std::string last_name;
    for (;;) {
        if (limit && std::chrono::steady_clock::now() > until) return false;
        Result<bool> more = s.step();
        if (!more.ok()) {
            if (limit && sqlite3_errcode(conn) == SQLITE_INTERRUPT) return false;
            return more.error();
        }
        if (!*more) break;
        const double jd = s.f64(0);
        int64_t day = days_between(jd, jd_now);
        if (n.expiring_within_days && day > *n.expiring_within_days) break;
        bool full = static_cast<int64_t>(rows.size()) >= need;
        if (full && last_day && day != *last_day) break;
        if (!last_day || day != *last_day) day_start = rows.size();
        last_day = day;
        if (by_name) {
            if (!in_expiry || jd != expiry) {
                in_expiry = true;
                expiry = jd;
                taken = 0;
            }
            const int64_t left = need - static_cast<int64_t>(day_start);
            if (taken >= left && nocase_compare(s.view(3), last_name) != 0) {
                TRY(start_after(jd));
                continue;
            }
            TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
            last_name = r.product_name;
            ++taken;
            rows.push_back(std::move(r));
            continue;
        }
        if (full) {
            // The day's kept rows as a heap, the one sorting last in front.
            auto first = rows.begin() + static_cast<std::ptrdiff_t>(day_start);
            if (!day_heap) {
                std::make_heap(first, rows.end(), name_order);
                day_heap = true;
            }
            if (!sorts_before(WalkKeys{s}, RowKeys{rows[day_start]})) continue;
            TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
            std::pop_heap(first, rows.end(), name_order);
            rows.back() = std::move(r);
            std::push_heap(first, rows.end(), name_order);
            continue;
        }
        TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
        rows.push_back(std::move(r));
    }
    return true;
}

// What one listing asks, read once: the query, the branch, the time, how
// many rows the page needs (offset + limit) and the bound on expiry_jd.
struct Listing {
    sqlite3* conn = nullptr;
    std::string branch;
    Normalised n;
    double jd_now = 0;
    int64_t need = 0;
    std::optional<double> bound;
};

// Reads the branch and the time and normalises the query.
Result<Listing> start_listing(sqlite3* conn, const std::optional<StockQuery>& query) {
    Listing l;
    l.conn = conn;
    TRY_ASSIGN(l.branch, current_branch_id(conn));
    l.n = normalise(query);
    TRY_ASSIGN(l.jd_now, julian_now(conn));
    const Normalised& n = l.n;
    l.need = n.offset > std::numeric_limits<int64_t>::max() - n.limit ? std::numeric_limits<int64_t>::max()
                                                                       : n.offset + n.limit;
    // days_to_expiry <= X holds exactly when trunc(jd - now) <= X; every
    // such batch has jd < now + X + 1, which bounds the walk.
    if (n.expiring_within_days) l.bound = l.jd_now + static_cast<double>(*n.expiring_within_days) + 1.0;
    return l;
}

// The walk of the batches of known expiry for this listing (walk_known).
Result<bool> walk_listing(const Listing& l, std::optional<std::chrono::milliseconds> limit,
                          std::vector<StockRow>& rows) {
    return walk_known(l.conn, l.n, l.branch, l.bound, l.jd_now, l.need, limit, rows);
}

// The rows a search text can list, found from the text (by_product_sql,
// by_batch_no_sql): every known-expiry row to `known` in no order, the
// others to `unknown`. False, both left empty, when more than kFoundMax
// batches match or a row cannot be read (the walk or the snapshot then
// answers, and decides the refusal as it always has).
constexpr size_t kFoundMax = 20000;
Result<bool> find_by_text(const Listing& l, std::vector<StockRow>& known, std::vector<StockRow>& unknown) {
    std::unordered_set<std::string> seen;
    auto give_up = [&] {
        known.clear();
        unknown.clear();
        return false;
    };
    for (const std::string& sql : {by_product_sql(l.n), by_batch_no_sql(l.n)}) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(l.conn, sql, l.branch, l.n.rack_id, l.n.schedule, l.n.q_pattern,
                                                l.bound));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            if (!seen.emplace(s.view(10)).second) continue;
            if (seen.size() > kFoundMax) return give_up();
            Result<StockRow> r = read_stock_row(s, l.jd_now);
            if (!r.ok()) return give_up();
            (s.is_null(0) ? unknown : known).push_back(std::move(r).value());
        }
    }
    return true;
}

// The snapshot a search text is answered from: the connection's own when
// it is up to date (or patched), or the background read's once it is done.
// Otherwise the search never waits for a read: from the connection's second
// search on, one is started in the background (on a connection that keeps a
// snapshot) for the searches to come, and this one is answered by the quick
// query: the walk for a short while (a common text fills its page quickly);
// when that is not enough, the rows found from the text (`found`, the rows
// of unknown expiry in it); when the text names too many batches for that,
// the whole walk (such a text fills its page soon). With no time to walk
// (tests), the search reads at once and waits for the read. Null when no
// snapshot answers; `walked` when the walk or the text filled the page.
Result<ListSnapshot*> snapshot_for_text(const Listing& l, std::vector<StockRow>& rows, bool& walked,
                                        std::optional<std::vector<StockRow>>& found) {
    constexpr ListSnapshot* none = nullptr;
    int like_limit = sqlite3_limit(l.conn, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (static_cast<int64_t>(l.n.q_pattern->size()) > like_limit) return none;
    StockCaches* caches = caches_for(l.conn);
    if (!caches) return none;
    TRY_ASSIGN(std::optional<StoreStamp> stamp, list_stamp_of(l.conn, l.branch));
    if (!stamp) return none;
    adopt_warm(*caches, *stamp);
    TRY_ASSIGN(ListSnapshot* snap, current_list(l.conn, *caches, *stamp, l.branch));
    if (snap) return snap;
    // The read starts at the connection's second such search: a process
    // that answers one command and exits (the command line's call) has no
    // use for it, and it would slow the one search down.
    const int64_t walk_ms = short_walk_ms.load();
    const bool started = !caches->warm && (caches->quick_answers++ > 0 || walk_ms == 0) &&
                         start_stock_list_read(l.conn, l.branch);
    if (started) ++caches->reads;
    if (walk_ms == 0 && caches->keeps) {
        if (started) {
            (void)wait_stock_search_warmup(l.conn);
            TRY_ASSIGN(stamp, list_stamp_of(l.conn, l.branch));
            if (!stamp) return none;
            adopt_warm(*caches, *stamp);
            TRY_ASSIGN(snap, current_list(l.conn, *caches, *stamp, l.branch));
            if (snap) return snap;
        }
        if (!caches->warm) return read_list(l.conn, *caches, l.branch);  // no thread, or in memory
    }
    TRY_ASSIGN(walked, walk_listing(l, std::chrono::milliseconds(walk_ms), rows));
    if (walked) return none;
    rows.clear();
    std::vector<StockRow> unknown;
    TRY_ASSIGN(walked, find_by_text(l, rows, unknown));
    if (walked) found = std::move(unknown);
    return none;  // else the whole walk answers
}

// Without a search text the walk of an index answers in tens of
// milliseconds: a snapshot a search has read is used when it is up to date
// (or patched), but never read for this alone. Null when there is none.
Result<ListSnapshot*> snapshot_if_current(const Listing& l) {
    constexpr ListSnapshot* none = nullptr;
    StockCaches* caches = caches_for(l.conn);
    if (!caches) return none;
    TRY_ASSIGN(std::optional<StoreStamp> stamp, list_stamp_of(l.conn, l.branch));
    if (stamp) adopt_warm(*caches, *stamp);
    if (!stamp || !caches->list_stamp) return none;
    return current_list(l.conn, *caches, *stamp, l.branch);
}

// The listing's conditions on snapshot entries, and the rows of the
// entries listed.
class SnapshotRows {
public:
    SnapshotRows(const Listing& l, const ListSnapshot& snap) : l_(l), snap_(snap) {
        if (l.n.q_pattern) matcher_.emplace(snap.texts, like_view(*l.n.q_pattern));
        if (l.n.schedule) want_schedule_ = snap.raw.find(*l.n.schedule);
        if (l.n.rack_id) want_rack_ = snap.raw.find(*l.n.rack_id);
    }

    // False when a schedule or rack asked for is no text of the snapshot:
    // no entry is listed.
    bool any() const { return !(l_.n.schedule && want_schedule_ == 0) && !(l_.n.rack_id && want_rack_ == 0); }

    // Whether an entry is listed, under the same conditions as the SQL of
    // one batch: the driver's, then the row's.
    bool listed(const ListSnapshot::Entry& e, bool known) {
        const Normalised& n = l_.n;
        if (n.rack_id) {
            if (e.rack_key != want_rack_) return false;
        } else if (n.schedule) {
            if (e.schedule != want_schedule_) return false;
        } else if (n.only_in_stock && e.qty <= 0) {
            return false;
        }
        if (!e.live) return false;
        if (n.only_in_stock && e.qty <= 0) return false;
        if (known && l_.bound && !(e.expiry_jd < *l_.bound)) return false;
        if (matcher_ &&
            !(matcher_->matches(e.name) || matcher_->matches(e.generic) || matcher_->matches(e.batch_no)))
            return false;
        const ListSnapshot::Product& p = snap_.products[e.product];
        if (n.schedule && p.schedule != want_schedule_) return false;
        if (n.rack_id && !(e.rack_id == want_rack_ || (e.rack_id == 0 && p.default_rack == want_rack_)))
            return false;
        return true;
    }

    // Adds the entry's row to `out` when it is listed: a plain entry's
    // row comes from the snapshot; any other is read and decided by the SQL
    // of one batch.
    Result<bool> list_entry(const ListSnapshot::Entry& e, bool known, std::vector<StockRow>& out) {
        if (!listed(e, known)) return false;
        if (e.plain) {
            out.push_back(snapshot_row(snap_, e, known, l_.jd_now));
            return true;
        }
        std::optional<db::Stmt>& s = one_[known ? 0 : 1];
        if (!s) {
            TRY_ASSIGN(db::Stmt st, db::query_cached(l_.conn, one_batch_sql(l_.n, !known)));
            s.emplace(std::move(st));
        }
        TRY(s->reset());
        TRY(s->bind_all(l_.branch, l_.n.rack_id, l_.n.schedule, l_.n.q_pattern, l_.bound,
                        std::string(snap_.batch_id(e))));
        TRY_ASSIGN(bool found, s->step());
        if (!found) return false;
        TRY_ASSIGN(StockRow r, read_stock_row(*s, l_.jd_now));
        out.push_back(std::move(r));
        return true;
    }

private:
    const Listing& l_;
    const ListSnapshot& snap_;
    std::optional<TextMatcher> matcher_;
    uint32_t want_schedule_ = 0, want_rack_ = 0;
    std::optional<db::Stmt> one_[2];  // the SQL of one batch: known expiry, unknown
};

// The page's rows of known expiry from the snapshot, in its entries'
// order. A day's batches sort among themselves by name, and one expiry day
// can hold thousands of them (stock is often dated to a month's end): the
// plain entries are put in the page's order first and only the page's rows
// are built.
Status snapshot_known_rows(const Listing& l, const ListSnapshot& snap, SnapshotRows& from_snap,
                           std::vector<StockRow>& rows) {
    struct Pick {
        int64_t day;
        const ListSnapshot::Entry* e;
    };
    std::vector<Pick> picks;
    std::optional<int64_t> last_day;
    for (const auto& e : snap.known) {
        int64_t day = days_between(e.expiry_jd, l.jd_now);
        if (l.n.expiring_within_days && day > *l.n.expiring_within_days) break;
        if (static_cast<int64_t>(rows.size() + picks.size()) >= l.need && last_day && day != *last_day) break;
        if (e.plain) {
            if (!from_snap.listed(e, true)) continue;
            picks.push_back({day, &e});
            last_day = day;
            continue;
        }
        TRY_ASSIGN(bool added, from_snap.list_entry(e, true, rows));
        if (added) last_day = day;
    }
    auto page_order = [&](const Pick& a, const Pick& b) {
        if (a.day != b.day) return a.day < b.day;
        return sorts_before(EntryKeys{snap, *a.e}, EntryKeys{snap, *b.e});
    };
    // Rows read by SQL take part in the order too: with any, every pick is
    // built and the caller's sort orders them all.
    size_t build = picks.size();
    if (rows.empty() && static_cast<int64_t>(picks.size()) > l.need) {
        build = static_cast<size_t>(l.need);
        std::partial_sort(picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(build), picks.end(),
                          page_order);
    }
    rows.reserve(rows.size() + build);
    for (size_t i = 0; i < build; ++i) rows.push_back(snapshot_row(snap, *picks[i].e, true, l.jd_now));
    return {};
}

// Rows of known expiry in the listing's order: days to expiry, then name.
void sort_known_rows(std::vector<StockRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const StockRow& a, const StockRow& b) {
        if (*a.days_to_expiry != *b.days_to_expiry) return *a.days_to_expiry < *b.days_to_expiry;
        return name_order(a, b);
    });
}

// The rows of batches whose expiry SQLite cannot read, in name order: from
// the snapshot when there is one, else by SQL.
Result<std::vector<StockRow>> unknown_expiry_rows(const Listing& l, const ListSnapshot* snap,
                                                  SnapshotRows* from_snap) {
    std::vector<StockRow> unknown;
    if (snap) {
        if (from_snap->any()) {
            for (const auto& e : snap->unknown) {
                TRY_ASSIGN(bool added, from_snap->list_entry(e, false, unknown));
                (void)added;
            }
        }
    } else {
        TRY_ASSIGN(db::Stmt s, db::query_cached(l.conn, walk_sql(l.n, true), l.branch, l.n.rack_id, l.n.schedule,
                                                l.n.q_pattern, l.bound));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            TRY_ASSIGN(StockRow r, read_stock_row(s, l.jd_now));
            unknown.push_back(std::move(r));
        }
    }
    std::sort(unknown.begin(), unknown.end(), name_order);
    return unknown;
}

// The page: at most `limit` rows from `offset`.
std::vector<StockRow> page_of(std::vector<StockRow>& rows, const Normalised& n) {
    if (n.offset >= static_cast<int64_t>(rows.size())) return std::vector<StockRow>{};
    auto first = rows.begin() + n.offset;
    auto last = static_cast<int64_t>(rows.size()) - n.offset > n.limit ? first + n.limit : rows.end();
    return std::vector<StockRow>(std::make_move_iterator(first), std::make_move_iterator(last));
}

}  // namespace

void set_stock_search_walk_limit(std::chrono::milliseconds limit) { short_walk_ms.store(limit.count()); }

Result<std::vector<StockRow>> query_stock_rows(sqlite3* conn, const std::optional<StockQuery>& query) {
    TRY_ASSIGN(Listing l, start_listing(conn, query));
    // A search text is answered from the connection's snapshot of the live
    // batches when it can be: the batches are taken in the walk's order
    // under the walk's own conditions, their rows from the snapshot.
    // This connection's own writes are patched in; when the snapshot must
    // be read whole (first use, another connection's write, too many
    // writes), the walk is tried first for a short while (a common text
    // fills its page quickly); only when that is not enough is the snapshot
    // read again.
    std::vector<StockRow> rows;
    bool walked = false;
    std::optional<std::vector<StockRow>> found_unknown;
    ListSnapshot* snap = nullptr;
    if (l.n.q_pattern) {
        TRY_ASSIGN(snap, snapshot_for_text(l, rows, walked, found_unknown));
    } else {
        TRY_ASSIGN(snap, snapshot_if_current(l));
    }
    std::optional<SnapshotRows> from_snap;
    if (snap) from_snap.emplace(l, *snap);

    if (walked) {
    } else if (snap) {
        if (from_snap->any()) TRY(snapshot_known_rows(l, *snap, *from_snap, rows));
    } else {
        TRY(walk_listing(l, std::nullopt, rows));
    }
    sort_known_rows(rows);
    // Batches whose expiry SQLite cannot read come last; an expiry filter
    // leaves them out.
    if (static_cast<int64_t>(rows.size()) < l.need && !l.n.expiring_within_days) {
        std::vector<StockRow> unknown;
        if (found_unknown) {
            unknown = std::move(*found_unknown);
            std::sort(unknown.begin(), unknown.end(), name_order);
        } else {
            TRY_ASSIGN(unknown, unknown_expiry_rows(l, snap, from_snap ? &*from_snap : nullptr));
        }
        for (auto& r : unknown) rows.push_back(std::move(r));
    }
    return page_of(rows, l.n);
}

}  // namespace tamro
