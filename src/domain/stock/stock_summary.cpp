// The dashboard's stock summary: every batch in stock of a live product,
// with exact money sums, and the products below their reorder level.
//
// The figures are counted once over the balance table and then kept per
// connection. While nothing changes they answer from memory. After this
// connection's own writes they are brought up to date from the rows that
// changed: TEMP triggers on stock_balances (per batch) and product_stock
// (per product, for the low-stock count) note, at a row's first change
// since the figures were taken, the row as it then stood (or that there was
// none) in a TEMP table; the summary takes each noted row's old state out
// of the figures and its present state in, then empties the tables. TEMP
// tables take part in the connection's transactions and savepoints, so a
// write rolled back takes its notes with it. A write by another connection,
// a schema change, a full notes table, missing triggers or anything that
// does not add up means a full count again.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/stock/stock.h"
#include "domain/stock/stock_reads.h"
#include "domain/stock/stock_summary.h"
#include "util/decimal.h"

namespace tamro {

void to_json(Json& j, const StockSummary& s) {
    JsonObjectWriter(j, 10)
        .add("total_skus", s.total_skus)
        .add("total_batches", s.total_batches)
        .add("total_qty_base", s.total_qty_base)
        .add("stock_value_at_mrp", s.stock_value_at_mrp)
        .add("stock_value_at_ptr", s.stock_value_at_ptr)
        .add("batches_expiring_30d", s.batches_expiring_30d)
        .add("batches_expiring_60d", s.batches_expiring_60d)
        .add("batches_expiring_90d", s.batches_expiring_90d)
        .add("batches_expired", s.batches_expired)
        .add("low_stock_skus", s.low_stock_skus);
}

namespace {

// A plain decimal text of at most 18 digits and 8 places, as rates and MRPs
// are stored: its digits as an integer and its places. Anything else (a
// longer or odd text) is left to the exact decimal parser.
struct SimpleDecimal {
    int64_t coef = 0;
    int scale = 0;
};
std::optional<SimpleDecimal> parse_simple_decimal(std::string_view t) {
    SimpleDecimal d;
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && t[i] == '-') {
        neg = true;
        ++i;
    }
    int digits = 0;
    bool point = false, any = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 18) return std::nullopt;
            d.coef = d.coef * 10 + (c - '0');
            any = true;
            if (point) ++d.scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!any || d.scale > 8) return std::nullopt;
    if (neg) d.coef = -d.coef;
    return d;
}

// Exact sums of value × quantity kept as integers, one per number of
// places, folded into one decimal at the end (or when an integer would
// overflow). Terms may be negative: a batch leaving the figures is added
// with its quantity negated.
struct ValueSum {
    int128_t by_scale[9] = {};
    Decimal spilled;

    Status add_exact(const Decimal& v) {
        TRY_ASSIGN(spilled, add(spilled, v));
        return {};
    }
    Status spill(int scale) {
        TRY_ASSIGN(Decimal part, decimal_from_parts(by_scale[scale], scale));
        by_scale[scale] = 0;
        return add_exact(part);
    }
    // value (its text) × qty; the places of the term added, or -1 for a text
    // that is not a number (it adds nothing).
    Result<int> add_text(std::string_view text, int64_t qty) {
        if (auto d = parse_simple_decimal(text)) {
            int128_t term = static_cast<int128_t>(d->coef) * qty;  // |term| < 10^18 × 2^63: fits
            int128_t sum;
            if (__builtin_add_overflow(by_scale[d->scale], term, &sum) || sum > kBucketLimit || sum < -kBucketLimit) {
                TRY(spill(d->scale));
                by_scale[d->scale] = term;
            } else {
                by_scale[d->scale] = sum;
            }
            return d->scale;
        }
        auto v = parse_decimal(text);
        if (!v.ok()) return -1;
        TRY_ASSIGN(Decimal term, mul(*v, from_int(qty)));
        TRY(add_exact(term));
        return term.scale;
    }
    Result<Decimal> total() const {
        ValueSum s = *this;
        for (int scale = 0; scale <= 8; ++scale)
            if (s.by_scale[scale] != 0) TRY(s.spill(scale));
        return s.spilled;
    }
    // Kept below 10^37, so that a bucket is always a valid decimal.
    static constexpr int128_t kBucketLimit = static_cast<int128_t>(1000000000000000000LL) * 10000000000000000000ULL;
};

// One money figure: its exact sum and, for each number of places, how many
// counted batches added a term with that many. The figure is written with
// the places of its longest term (at most 2), as one sum over the counted
// batches alone would be, whatever batches came and went before.
struct MoneyFigure {
    ValueSum sum;
    int64_t terms_by_places[kDecimalMaxScale + 1] = {};

    Status add(std::string_view text, int64_t qty, int sign) {
        TRY_ASSIGN(int places, sum.add_text(text, sign < 0 ? -qty : qty));
        if (places >= 0 && places <= kDecimalMaxScale) terms_by_places[places] += sign;
        return {};
    }
    Result<std::string> text() const {
        int places = 0;
        for (int p = kDecimalMaxScale; p > 0; --p)
            if (terms_by_places[p] != 0) {
                places = p;
                break;
            }
        TRY_ASSIGN(Decimal v, sum.total());
        TRY_ASSIGN(Decimal out, rescale(v, std::min(places, 2)));
        return to_string(out);
    }
};

// The summary's figures that do not depend on the clock or the reorder
// levels, and the expiry dates of the counted batches (ascending) to count
// the windows from.
struct Figures {
    int64_t skus = 0;
    int64_t batches = 0;
    int64_t qty = 0;
    MoneyFigure at_mrp, at_ptr;
    std::vector<double> expiry_jds;

    // The batch's quantity and values in (sign 1) or out (-1) of the
    // figures; false when the quantity total would overflow.
    Result<bool> count(int64_t qty_base, int64_t conv_stored, std::string_view mrp, std::string_view ptr, int sign) {
        int64_t conv = effective_conversion(conv_stored);
        batches += sign;
        if (sign > 0 ? __builtin_add_overflow(qty, qty_base, &qty) : __builtin_sub_overflow(qty, qty_base, &qty))
            return false;
        // A rate that is not a number adds nothing to its value. The MRP
        // counts whole packs only.
        TRY(at_mrp.add(mrp, qty_base / conv, sign));
        TRY(at_ptr.add(ptr, qty_base, sign));
        return true;
    }
};

struct SummaryCache {
    std::optional<StoreStamp> stamp;  // set while the figures are those of the store
    Figures figures;
    int64_t low_stock_skus = 0;
    int64_t full_counts = 0;
};

SummaryCache* cache_for(sqlite3* conn) { return db::connection_state<SummaryCache>(conn, "tamro_stock_summary_cache"); }

// ---- counting in full ------------------------------------------------------------

// Every batch in stock of a live product, read from one covering index in
// product order (so distinct products are counted on the fly).
Status count_figures(sqlite3* conn, const std::string& branch, Figures& f) {
    f = Figures{};
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT product_id, qty, conv, mrp, ptr, expiry_jd FROM stock_balances "
                                            "INDEXED BY idx_stock_balances_in_stock_v2 WHERE branch_id = ?1 AND "
                                            "qty > 0 AND live = 1 ORDER BY product_id",
                                            branch));
    std::string last_product;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::string_view product = s.view(0);
        if (f.batches == 0 || product != last_product) {
            ++f.skus;
            last_product.assign(product);
        }
        TRY_ASSIGN(bool fits, f.count(s.i64(1), s.i64(2), s.view(3), s.view(4), 1));
        if (!fits) return internal("stock quantity total overflows");
        // An expiry SQLite cannot read counts in no window.
        if (!s.is_null(5)) f.expiry_jds.push_back(s.f64(5));
    }
    std::sort(f.expiry_jds.begin(), f.expiry_jds.end());
    return {};
}

// Live active products with a reorder level whose stock (all their batches)
// is below it, from the per-product sums the ledger's triggers keep. A
// failure here fails the command.
Result<int64_t> count_low_stock(sqlite3* conn, const std::string& branch) {
    return db::query_i64(conn,
                         "SELECT COUNT(*) FROM product_stock INDEXED BY idx_product_stock_low WHERE branch_id = ?1 "
                         "AND level > 0 AND qty < level",
                         branch);
}

Result<StockSummary> summary_of(const Figures& f, int64_t low_stock_skus, double jd_now) {
    StockSummary out;
    out.total_skus = f.skus;
    out.total_batches = f.batches;
    out.total_qty_base = f.qty;
    TRY_ASSIGN(out.stock_value_at_mrp, f.at_mrp.text());
    TRY_ASSIGN(out.stock_value_at_ptr, f.at_ptr.text());
    out.low_stock_skus = low_stock_skus;
    // Windows nest and hold batches not yet expired (a batch expiring today
    // is in them); expired batches are counted apart. Days to expiry never
    // decrease as the expiry date grows, so each count is a prefix of the
    // sorted dates.
    auto within = [&](int64_t days) {
        auto it = std::partition_point(f.expiry_jds.begin(), f.expiry_jds.end(),
                                        [&](double jd) { return days_between(jd, jd_now) <= days; });
        return static_cast<int64_t>(it - f.expiry_jds.begin());
    };
    out.batches_expired = within(-1);
    out.batches_expiring_30d = within(30) - out.batches_expired;
    out.batches_expiring_60d = within(60) - out.batches_expired;
    out.batches_expiring_90d = within(90) - out.batches_expired;
    return out;
}

// The summary counted afresh, nothing kept.
Result<StockSummary> count_summary(sqlite3* conn, const std::string& branch, double jd_now) {
    Figures f;
    TRY(count_figures(conn, branch, f));
    TRY_ASSIGN(int64_t low, count_low_stock(conn, branch));
    return summary_of(f, low, jd_now);
}

// ---- the notes of changed rows ----------------------------------------------------

// Past this many noted rows in a table its triggers stop noting and the next
// summary counts in full (a long import does not grow the notes without
// bound).
constexpr int kMaxNotes = 20000;

// A table's notes: the rows of `source` by `key`, with the columns the
// figures read (typed as in the source, so that a noted row compares as the
// kept one does).
struct NotedTable {
    const char* source;
    const char* notes;
    const char* key;
    const char* columns;       // after the key
    const char* column_types;  // the notes table's columns
    const char* watched;       // the columns whose update is noted
    const char* prefix;        // of its triggers' names
};

constexpr NotedTable kBatchNotes = {
    "stock_balances",
    "tamro_stock_summary_batch_notes",
    "batch_id",
    "branch_id, product_id, qty, live, conv, mrp, ptr, expiry_jd",
    "batch_id TEXT, branch_id TEXT, product_id TEXT, qty INTEGER, live INTEGER, conv INTEGER, mrp TEXT, ptr TEXT, "
    "expiry_jd REAL",
    "batch_id, branch_id, product_id, qty, live, conv, mrp, ptr, expiry_jd",
    "tamro_stock_summary_batch",
};

constexpr NotedTable kProductNotes = {
    "product_stock",
    "tamro_stock_summary_product_notes",
    "product_id",
    "branch_id, qty, level",
    "product_id TEXT, branch_id TEXT, qty INTEGER, level INTEGER",
    "product_id, branch_id, qty, level",
    "tamro_stock_summary_product",
};

// `columns` with each name prefixed by `row` ("OLD.").
std::string prefixed(const std::string& row, const char* columns) {
    std::string out;
    std::string_view rest(columns);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        if (!out.empty()) out += ", ";
        out += row;
        out += name;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::string install_sql(const NotedTable& t) {
    const std::string notes = t.notes, key = t.key, cols = t.columns;
    // Whether the row with key `k` is still to be noted (the trigger's WHEN,
    // tested at every change: one index probe).
    auto unnoted = [&](const std::string& k) {
        return "NOT EXISTS (SELECT 1 FROM " + notes + " WHERE " + key + " = " + k + ")";
    };
    // While the notes are not full (tested only when a row is noted).
    const std::string room = " WHERE NOT EXISTS (SELECT 1 FROM " + notes + " WHERE rowid >= " +
                             std::to_string(kMaxNotes) + ")";
    // Notes the row with key `k` as it now stands (all NULL without one).
    auto note_current = [&](const std::string& k) {
        return "INSERT INTO " + notes + " (" + key + ", " + cols + ") SELECT " + k + ", " + prefixed("x.", t.columns) +
               " FROM (SELECT 1) LEFT JOIN " + t.source + " x ON x." + key + " = " + k + room + ";";
    };
    auto note_old = "INSERT INTO " + notes + " (" + key + ", " + cols + ") SELECT OLD." + key + ", " +
                    prefixed("OLD.", t.columns) + room + ";";
    const std::string trig = std::string("CREATE TEMP TRIGGER IF NOT EXISTS ") + t.prefix;
    return "CREATE TEMP TABLE IF NOT EXISTS " + notes + " (" + t.column_types + ");" +
           "CREATE INDEX IF NOT EXISTS temp." + notes + "_key ON " + notes + "(" + key + ");" +
           // Before an insert: the row it may replace (INSERT OR REPLACE
           // deletes it without a delete trigger).
           trig + "_bi BEFORE INSERT ON " + t.source + " WHEN " + unnoted("NEW." + key) + " BEGIN " +
           note_current("NEW." + key) + " END;" +
           trig + "_au AFTER UPDATE OF " + t.watched + " ON " + t.source + " WHEN " + unnoted("OLD." + key) +
           " BEGIN " + note_old + " END;" +
           // A row moved to another key: the row that key had as well.
           trig + "_bk BEFORE UPDATE OF " + key + " ON " + t.source + " WHEN NEW." + key + " IS NOT OLD." + key +
           " AND " + unnoted("NEW." + key) + " BEGIN " + note_current("NEW." + key) + " END;" +
           trig + "_ad AFTER DELETE ON " + t.source + " WHEN " + unnoted("OLD." + key) + " BEGIN " + note_old +
           " END;";
}

// The TEMP objects that must all be present for the notes to be complete.
const std::string& notes_objects_sql() {
    static const std::string sql = [] {
        std::string names;
        for (const NotedTable* t : {&kBatchNotes, &kProductNotes}) {
            for (const char* suffix : {"_bi", "_au", "_bk", "_ad"})
                names += std::string(names.empty() ? "" : ", ") + "'" + t->prefix + suffix + "'";
            names += std::string(", '") + t->notes + "'";
        }
        return "SELECT COUNT(*) FROM sqlite_temp_master WHERE name IN (" + names + ")";
    }();
    return sql;
}
constexpr int64_t kNotesObjects = 10;

Status install_notes(sqlite3* conn) {
    static const std::string sql = install_sql(kBatchNotes) + install_sql(kProductNotes);
    return db::exec(conn, sql);
}

Status clear_notes(sqlite3* conn) {
    for (const NotedTable* t : {&kBatchNotes, &kProductNotes}) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string("DELETE FROM ") + t->notes));
        TRY(s.run());
    }
    return {};
}

Result<bool> notes_complete(sqlite3* conn) {
    TRY_ASSIGN(int64_t objects, db::query_i64(conn, notes_objects_sql()));
    if (objects != kNotesObjects) return false;
    for (const NotedTable* t : {&kBatchNotes, &kProductNotes}) {
        TRY_ASSIGN(int64_t full, db::query_i64(conn, std::string("SELECT EXISTS (SELECT 1 FROM ") + t->notes +
                                                         " WHERE rowid >= ?1)",
                                               int64_t{kMaxNotes}));
        if (full) return false;
    }
    return true;
}

// Removes `out` from and merges `in` into the ascending dates; false when a
// date to remove is not there.
bool move_dates(std::vector<double>& dates, std::vector<double>& out, std::vector<double>& in) {
    if (out.empty() && in.empty()) return true;
    std::sort(out.begin(), out.end());
    std::sort(in.begin(), in.end());
    std::vector<double> next;
    next.reserve(dates.size() - std::min(dates.size(), out.size()) + in.size());
    size_t o = 0, n = 0;
    for (double d : dates) {
        if (o < out.size() && out[o] == d) {
            ++o;
            continue;
        }
        if (o < out.size() && out[o] < d) return false;
        while (n < in.size() && in[n] < d) next.push_back(in[n++]);
        next.push_back(d);
    }
    if (o < out.size()) return false;
    while (n < in.size()) next.push_back(in[n++]);
    dates.swap(next);
    return true;
}

// Brings the figures up to date from the noted rows; false when they do
// not add up, and must then be counted in full.
Result<bool> apply_notes(sqlite3* conn, const std::string& branch, Figures& f, int64_t& low_stock_skus) {
    // Each noted batch: whether it was counted and its row then, whether it
    // is counted now and its row now.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT COALESCE(n.branch_id = ?1 AND n.qty > 0 AND n.live = 1, 0), "
                                            "n.product_id, n.qty, n.conv, n.mrp, n.ptr, n.expiry_jd, "
                                            "COALESCE(k.branch_id = ?1 AND k.qty > 0 AND k.live = 1, 0), "
                                            "k.product_id, k.qty, k.conv, k.mrp, k.ptr, k.expiry_jd "
                                            "FROM tamro_stock_summary_batch_notes n LEFT JOIN stock_balances k "
                                            "ON k.batch_id = n.batch_id",
                                            branch));
    std::unordered_map<std::string, int64_t> product_moves;  // counted batches gained by product
    std::vector<double> dates_out, dates_in;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        for (int side = 0; side < 2; ++side) {
            int c = side * 7;
            if (s.i64(c) == 0) continue;
            int sign = side == 0 ? -1 : 1;
            TRY_ASSIGN(bool fits, f.count(s.i64(c + 2), s.i64(c + 3), s.view(c + 4), s.view(c + 5),
                                          sign));
            if (!fits) return false;
            product_moves[std::string(s.view(c + 1))] += sign;
            if (!s.is_null(c + 6)) (side == 0 ? dates_out : dates_in).push_back(s.f64(c + 6));
        }
    }
    s = db::Stmt();
    if (!move_dates(f.expiry_jds, dates_out, dates_in)) return false;
    // A product counts while it has a batch in stock: its batches counted
    // now, and before the noted changes.
    for (const auto& [product, moved] : product_moves) {
        if (moved == 0) continue;
        TRY_ASSIGN(int64_t now, db::query_i64(conn,
                                              "SELECT COUNT(*) FROM stock_balances INDEXED BY "
                                              "idx_stock_balances_in_stock_v2 WHERE branch_id = ?1 AND product_id = "
                                              "?2 AND qty > 0 AND live = 1",
                                              branch, product));
        int64_t before = now - moved;
        if (before < 0) return false;
        f.skus += (now > 0 ? 1 : 0) - (before > 0 ? 1 : 0);
    }
    if (f.batches < 0 || f.skus < 0 || f.skus > f.batches ||
        static_cast<size_t>(f.batches) < f.expiry_jds.size())
        return false;
    // Each noted product: below its level then, and now.
    TRY_ASSIGN(db::Stmt p, db::query_cached(conn,
                                            "SELECT COALESCE(n.branch_id = ?1 AND n.level > 0 AND n.qty < n.level, 0), "
                                            "COALESCE(k.branch_id = ?1 AND k.level > 0 AND k.qty < k.level, 0) "
                                            "FROM tamro_stock_summary_product_notes n LEFT JOIN product_stock k "
                                            "ON k.product_id = n.product_id",
                                            branch));
    for (;;) {
        TRY_ASSIGN(bool more, p.step());
        if (!more) break;
        low_stock_skus += (p.i64(1) != 0 ? 1 : 0) - (p.i64(0) != 0 ? 1 : 0);
    }
    return low_stock_skus >= 0;
}

}  // namespace

Result<StockSummary> compute_stock_summary(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(double jd_now, julian_now(conn));
    // Inside a transaction: counted afresh, nothing kept.
    SummaryCache* cache = sqlite3_get_autocommit(conn) ? cache_for(conn) : nullptr;
    std::optional<StoreStamp> stamp;
    if (cache) {
        TRY_ASSIGN(stamp, store_stamp(conn, branch));
    }
    if (!cache || !stamp) return count_summary(conn, branch, jd_now);
    if (cache->stamp == stamp) return summary_of(cache->figures, cache->low_stock_skus, jd_now);

    // Only this connection has written since the figures were taken, and
    // its notes are complete: bring them up to date.
    bool own_writes_only = cache->stamp && cache->stamp->data_version == stamp->data_version &&
                           cache->stamp->schema_version == stamp->schema_version &&
                           cache->stamp->branch == stamp->branch;
    cache->stamp.reset();
    bool caught_up = false;
    if (own_writes_only) {
        TRY_ASSIGN(caught_up, notes_complete(conn));
        if (caught_up) {
            TRY_ASSIGN(caught_up, apply_notes(conn, branch, cache->figures, cache->low_stock_skus));
        }
    }
    if (!caught_up) {
        TRY(install_notes(conn));
        TRY(clear_notes(conn));
        ++cache->full_counts;
        TRY(count_figures(conn, branch, cache->figures));
        TRY_ASSIGN(cache->low_stock_skus, count_low_stock(conn, branch));
    } else {
        TRY(clear_notes(conn));
    }
    // The versions as read before the figures (another connection's write
    // since then shows at the next summary); the change count after this
    // connection's own writes to its notes.
    StoreStamp done = *stamp;
    done.changes = sqlite3_total_changes64(conn);
    cache->stamp = std::move(done);
    return summary_of(cache->figures, cache->low_stock_skus, jd_now);
}

Result<StockSummary> recount_stock_summary(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(double jd_now, julian_now(conn));
    return count_summary(conn, branch, jd_now);
}

int64_t stock_summary_full_counts(sqlite3* conn) {
    SummaryCache* cache = cache_for(conn);
    return cache ? cache->full_counts : 0;
}

}  // namespace tamro
