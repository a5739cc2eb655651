#include "domain/inventory.h"

#include <algorithm>
#include <limits>

#include "db/sqlite.h"
#include "domain/branch.h"
#include "domain/masters.h"
#include "domain/product_search.h"
#include "domain/stock.h"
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
    j["low_stock_skus"] = s.low_stock_skus;
}

namespace {

// SQLite's julianday('now'): the one instant every days-to-expiry of a
// command is measured from.
Result<double> julian_now(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT julianday('now')"));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return s.f64(0);
}

// CAST(julianday(expiry) - julianday('now') AS INTEGER): truncated towards
// zero, as SQLite casts a real.
int64_t days_between(double expiry_jd, double jd_now) {
    double d = expiry_jd - jd_now;
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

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

// The walk over live batches in expiry order. The most selective filter
// picks the index that drives it (rack, schedule, in stock, all); the rest
// are conditions on the rows it meets. Parameters: ?1 branch, ?2 rack,
// ?3 schedule, ?4 q pattern, ?5 upper bound of expiry_jd (or NULL).
std::string walk_sql(const Normalised& n, bool unknown_expiry) {
    std::string index, driver;
    if (n.rack_id) {
        index = "idx_stock_balances_rack";
        driver = "sb.live = 1 AND sb.rack_key = ?2";
    } else if (n.schedule) {
        index = "idx_stock_balances_schedule";
        driver = "sb.live = 1 AND sb.schedule = ?3";
    } else if (n.only_in_stock) {
        index = "idx_stock_balances_in_stock_expiry";
        driver = "sb.qty > 0 AND sb.live = 1";
    } else {
        index = "idx_stock_balances_expiry";
        driver = "sb.live = 1";
    }
    std::string sql =
        "SELECT sb.expiry_jd, sb.qty, p.id, p.name, p.generic_name, p.manufacturer, p.schedule, p.base_unit, "
        "p.pack_unit, p.conv_pack_to_base, b.id, b.batch_no, b.expiry_date, b.mrp, b.ptr, r.code "
        "FROM stock_balances sb INDEXED BY " +
        index +
        " CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = b.product_id "
        "LEFT JOIN racks r ON r.id = b.rack_id WHERE sb.branch_id = ?1 AND " +
        driver + " AND b.deleted_at IS NULL AND p.deleted_at IS NULL";
    if (n.only_in_stock) sql += " AND sb.qty > 0";
    if (n.schedule) sql += " AND p.schedule = ?3";
    if (n.rack_id) sql += " AND (b.rack_id = ?2 OR (b.rack_id IS NULL AND p.default_rack_id = ?2))";
    if (n.q_pattern)
        sql += " AND (p.name LIKE ?4 COLLATE NOCASE OR p.generic_name LIKE ?4 COLLATE NOCASE OR b.batch_no LIKE ?4 "
               "COLLATE NOCASE)";
    if (unknown_expiry) {
        // ?5 is always bound, so the statement must name it.
        sql += " AND sb.expiry_jd IS NULL AND (?5 IS NULL OR ?5 IS NOT NULL)";
    } else {
        sql += " AND sb.expiry_jd IS NOT NULL AND (?5 IS NULL OR sb.expiry_jd < ?5) ORDER BY sb.expiry_jd";
    }
    return sql;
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

}  // namespace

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

    std::vector<StockRow> rows;
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, walk_sql(n, false), branch, n.rack_id, n.schedule, n.q_pattern,
                                                bound));
        // Rows come in expiry order, so days to expiry never decrease: once
        // the page is full, finish the day being read (its rows sort among
        // themselves by name) and stop.
        std::optional<int64_t> last_day;
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            int64_t day = days_between(s.f64(0), jd_now);
            if (n.expiring_within_days && day > *n.expiring_within_days) break;
            if (static_cast<int64_t>(rows.size()) >= need && last_day && day != *last_day) break;
            TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
            rows.push_back(std::move(r));
            last_day = day;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StockRow& a, const StockRow& b) {
        if (*a.days_to_expiry != *b.days_to_expiry) return *a.days_to_expiry < *b.days_to_expiry;
        return name_order(a, b);
    });
    // Batches whose expiry SQLite cannot read come last; an expiry filter
    // leaves them out.
    if (static_cast<int64_t>(rows.size()) < need && !n.expiring_within_days) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, walk_sql(n, true), branch, n.rack_id, n.schedule, n.q_pattern,
                                                bound));
        std::vector<StockRow> unknown;
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            TRY_ASSIGN(StockRow r, read_stock_row(s, jd_now));
            unknown.push_back(std::move(r));
        }
        std::sort(unknown.begin(), unknown.end(), name_order);
        for (auto& r : unknown) rows.push_back(std::move(r));
    }
    if (n.offset >= static_cast<int64_t>(rows.size())) return std::vector<StockRow>{};
    auto first = rows.begin() + n.offset;
    auto last = static_cast<int64_t>(rows.size()) - n.offset > n.limit ? first + n.limit : rows.end();
    return std::vector<StockRow>(std::make_move_iterator(first), std::make_move_iterator(last));
}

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

Result<StockSummary> compute_stock_summary(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(double jd_now, julian_now(conn));
    StockSummary out;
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
            // Windows nest; expired batches count in all three; an expiry
            // SQLite cannot read counts in none.
            if (!s.is_null(5)) {
                int64_t day = days_between(s.f64(5), jd_now);
                if (day <= 30) ++out.batches_expiring_30d;
                if (day <= 60) ++out.batches_expiring_60d;
                if (day <= 90) ++out.batches_expiring_90d;
            }
        }
    }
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
    return out;
}

}  // namespace tamro
