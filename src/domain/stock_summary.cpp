// The dashboard's stock summary: every batch in stock of a live product,
// with exact money sums, and the products below their reorder level.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/conn_state.h"
#include "db/sqlite.h"
#include "domain/branch.h"
#include "domain/inventory.h"
#include "domain/stock.h"
#include "domain/stock_reads.h"
#include "util/decimal.h"

namespace tamro {

namespace {

// The stock summary's figures that do not depend on the clock, and the
// expiry dates of the counted batches (ascending) to count the windows from.
struct SummarySnapshot {
    StockSummary totals;  // the expiry counters unset
    std::vector<double> expiry_jds;
};

struct SummaryCache {
    std::optional<StoreStamp> stamp;
    SummarySnapshot summary;
};

SummaryCache* cache_for(sqlite3* conn) { return db::connection_state<SummaryCache>(conn, "tamro_stock_summary_cache"); }

}  // namespace

namespace {

// The column's text without a copy; valid until the statement steps.
std::string_view column_view(const db::Stmt& s, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), col));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s.get(), col))) : std::string_view();
}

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
// overflow).
struct ValueSum {
    int128_t by_scale[9] = {};
    bool used[9] = {};  // a bucket that summed to 0 still gives its places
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
    // value (its text) × qty; a text that is not a number adds nothing.
    Status add_text(std::string_view text, int64_t qty) {
        if (auto d = parse_simple_decimal(text)) {
            int128_t term = static_cast<int128_t>(d->coef) * qty;  // |term| < 10^18 × 2^63: fits
            used[d->scale] = true;
            int128_t sum;
            if (__builtin_add_overflow(by_scale[d->scale], term, &sum) || sum > kBucketLimit || sum < -kBucketLimit) {
                TRY(spill(d->scale));
                by_scale[d->scale] = term;
            } else {
                by_scale[d->scale] = sum;
            }
            return {};
        }
        auto v = parse_decimal(text);
        if (!v.ok()) return {};
        TRY_ASSIGN(Decimal term, mul(*v, from_int(qty)));
        return add_exact(term);
    }
    Result<Decimal> total() {
        for (int scale = 0; scale <= 8; ++scale)
            if (used[scale]) TRY(spill(scale));
        return spilled;
    }
    // Kept below 10^37, so that a bucket is always a valid decimal.
    static constexpr int128_t kBucketLimit = static_cast<int128_t>(1000000000000000000LL) * 10000000000000000000ULL;
};

}  // namespace

namespace {

// The summary's figures that stay while the store is unchanged: counts,
// quantity and exact values of every batch in stock of a live product, and
// the expiry dates of those batches in ascending order.
Status compute_summary_snapshot(sqlite3* conn, const std::string& branch, SummarySnapshot& snap) {
    StockSummary& out = snap.totals;
    out = StockSummary{};
    snap.expiry_jds.clear();
    ValueSum mrp_sum, ptr_sum;
    {
        // Every batch in stock of a live product, read from one covering
        // index in product order (so distinct products are counted on the
        // fly).
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT product_id, qty, conv, mrp, ptr, expiry_jd FROM stock_balances "
                                                "INDEXED BY idx_stock_balances_in_stock_v2 WHERE branch_id = ?1 AND "
                                                "qty > 0 AND live = 1 ORDER BY product_id",
                                                branch));
        std::string last_product;
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            std::string_view product = column_view(s, 0);
            if (out.total_batches == 0 || product != last_product) {
                ++out.total_skus;
                last_product.assign(product);
            }
            ++out.total_batches;
            int64_t qty = s.i64(1);
            int64_t conv = effective_conversion(s.i64(2));
            if (__builtin_add_overflow(out.total_qty_base, qty, &out.total_qty_base))
                return internal("stock quantity total overflows");
            // A rate that is not a number adds nothing to its value.
            TRY(mrp_sum.add_text(column_view(s, 3), qty / conv));
            TRY(ptr_sum.add_text(column_view(s, 4), qty));
            // An expiry SQLite cannot read counts in no window.
            if (!s.is_null(5)) snap.expiry_jds.push_back(s.f64(5));
        }
    }
    std::sort(snap.expiry_jds.begin(), snap.expiry_jds.end());
    TRY_ASSIGN(Decimal at_mrp, mrp_sum.total());
    TRY_ASSIGN(Decimal at_ptr, ptr_sum.total());
    out.stock_value_at_mrp = to_string(round_dp(at_mrp, 2));
    out.stock_value_at_ptr = to_string(round_dp(at_ptr, 2));
    // Live active products with a reorder level whose stock (all their
    // batches) is below it, from the per-product sums the ledger's triggers
    // keep. A failure here fails the command.
    TRY_ASSIGN(out.low_stock_skus,
               db::query_i64(conn,
                             "SELECT COUNT(*) FROM product_stock INDEXED BY idx_product_stock_low WHERE branch_id = ?1 "
                             "AND level > 0 AND qty < level",
                             branch));
    return {};
}

}  // namespace

Result<StockSummary> compute_stock_summary(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(double jd_now, julian_now(conn));
    // Read again only when the store has changed since the last summary of
    // this connection.
    SummarySnapshot fresh;
    SummarySnapshot* snap = &fresh;
    SummaryCache* cache = cache_for(conn);
    std::optional<StoreStamp> stamp;
    if (cache) {
        TRY_ASSIGN(stamp, store_stamp(conn, branch));
    }
    if (cache && stamp && cache->stamp == stamp) {
        snap = &cache->summary;
    } else {
        if (cache && stamp) {
            cache->stamp.reset();
            snap = &cache->summary;
        }
        TRY(compute_summary_snapshot(conn, branch, *snap));
        if (cache && stamp) cache->stamp = stamp;
    }
    StockSummary out = snap->totals;
    // Windows nest; expired batches count in all three. Days to expiry never
    // decrease as the expiry date grows, so each window is a prefix of the
    // sorted dates.
    auto within = [&](int64_t days) {
        auto it = std::partition_point(snap->expiry_jds.begin(), snap->expiry_jds.end(),
                                        [&](double jd) { return days_between(jd, jd_now) <= days; });
        return static_cast<int64_t>(it - snap->expiry_jds.begin());
    };
    out.batches_expiring_30d = within(30);
    out.batches_expiring_60d = within(60);
    out.batches_expiring_90d = within(90);
    return out;
}

}  // namespace tamro
