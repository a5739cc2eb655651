#include "domain/reports/product_sales.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "db/read_snapshot.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/reports/amounts.h"
#include "domain/reports/local_stamps.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/id_table.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const ProductSalesRow& r) {
    JsonObjectWriter w(j, 8);
    w.add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("manufacturer", r.manufacturer)
        .add("bill_count", r.bill_count)
        .add("total_pack_qty", r.total_pack_qty)
        .add("total_base_qty", r.total_base_qty)
        .add("revenue", r.revenue)
        .add("taxable", r.taxable);
}

JsonText abc_analysis_text(const AbcAnalysis& a) {
    auto text_or_null = [](JsonWriter& w, const std::optional<std::string>& v) -> JsonWriter& {
        return v ? w.string(*v) : w.null();
    };
    JsonText out;
    JsonWriter w(out.text);
    w.begin_object().key("from_date");
    text_or_null(w, a.from_date).key("to_date");
    text_or_null(w, a.to_date).key("total_revenue").string(a.total_revenue);
    w.key("a_count").number(a.a_count).key("b_count").number(a.b_count).key("c_count").number(a.c_count);
    w.key("rows").begin_array();
    for (const AbcRow& r : a.rows) {
        w.begin_object().written_key(R"("product_id":)").string(r.product_id);
        w.written_key(R"("product_name":)").string(r.product_name).written_key(R"("manufacturer":)");
        text_or_null(w, r.manufacturer).written_key(R"("revenue":)").string(r.revenue);
        w.written_key(R"("revenue_share_pct":)").string(r.revenue_share_pct);
        w.written_key(R"("cumulative_share_pct":)").string(r.cumulative_share_pct);
        w.written_key(R"("class":)").string(r.klass).end_object();
    }
    w.end_array().end_object();
    return out;
}

void to_json(Json& j, const ManufacturerSalesRow& r) {
    JsonObjectWriter w(j, 5);
    w.add("manufacturer", r.manufacturer)
        .add("product_count", r.product_count)
        .add("bill_count", r.bill_count)
        .add("total_pack_qty", r.total_pack_qty)
        .add("revenue", r.revenue);
}

void to_json(Json& j, const SaltSalesRow& r) {
    JsonObjectWriter w(j, 7);
    w.add("salt", r.salt)
        .add("bill_count", r.bill_count)
        .add("line_count", r.line_count)
        .add("total_pack_qty", r.total_pack_qty)
        .add("total_base_qty", r.total_base_qty)
        .add("taxable_amount", r.taxable_amount)
        .add("line_total", r.line_total);
}

void to_json(Json& j, const HourlySalesRow& r) {
    JsonObjectWriter w(j, 3);
    w.add("hour", r.hour).add("bill_count", r.bill_count).add("revenue", r.revenue);
}

namespace {

// What a set of sale lines adds up to. Lines come bill by bill (see
// tally_lines), so a bill is new to the tally when it differs from the
// last one the tally saw. Aligned so that a tally lies on exactly two cache
// lines, the two its first and last bytes are fetched on.
struct alignas(64) Tally {
    uint32_t last_bill = UINT32_MAX;
    int64_t bills = 0, lines = 0, pack_qty = 0, base_qty = 0;
    DecimalSum revenue, taxable;

    void count_bill(uint32_t bill) {
        if (bill != last_bill) ++bills;
        last_bill = bill;
    }
    Status add_line(uint32_t bill, int64_t packs, int64_t base, std::string_view total, std::string_view tax_base) {
        count_bill(bill);
        ++lines;
        pack_qty += packs;
        base_qty += base;
        TRY(revenue.add(total));
        return taxable.add(tax_base);
    }
    // Everything but the bills, which cannot be told from two tallies.
    Status add_lines_of(const Tally& t) {
        lines += t.lines;
        pack_qty += t.pack_qty;
        base_qty += t.base_qty;
        TRY(revenue.add(t.revenue));
        return taxable.add(t.taxable);
    }
};

// The period's lines summed per product, products numbered in order of first
// sale; with `keep_lines`, also each line's product and bill numbers in the
// order the lines came.
struct PeriodSales {
    IdTable ids;
    std::vector<Tally> tallies;  // by product number
    std::vector<std::pair<uint32_t, uint32_t>> lines;
};

// A line read but not yet added, its texts copied out of the row.
struct PendingLine {
    std::string product, total, taxable;
    IdTable::Key key;  // the product's, parsed once for the three look-ups
    uint32_t bill = 0;
    int64_t packs = 0, base = 0;
};

// Every posted sale line of the period. The plan is fixed by the form: the
// period's bills from the posted-bills index, then each bill's lines, so the
// lines of a bill come together and a bill number (counted up as the bill
// changes) names one bill.
Result<PeriodSales> tally_lines(sqlite3* conn, const DateBounds& bounds, bool keep_lines) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string sql =
        "SELECT bl.product_id, bl.bill_id, bl.pack_qty, bl.base_qty, bl.line_total, bl.taxable_amount "
        "FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl INDEXED BY idx_bill_lines_bill "
        "ON bl.bill_id = b.id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND "
        "b.status = 'POSTED' AND bl.branch_id = ?1 AND bl.deleted_at IS NULL" +
        period_sql(bounds, "b.bill_date");
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    PeriodSales out;
    // Lines are added a batch at a time, in the order they came: first the
    // batch's id slots are fetched into the cache, then the ids and tallies
    // they name, then the lines are added, so that the batch's fetches from
    // the big tables overlap instead of each line waiting for its own. (Fetched
    // while rows are read, they are gone from the cache by the time they are
    // used.)
    constexpr size_t kBatch = 64;
    std::array<PendingLine, kBatch> batch;
    size_t pending = 0;
    auto add_batch = [&out, &batch, &pending, keep_lines]() -> Status {
        for (size_t i = 0; i < pending; ++i) out.ids.prefetch(batch[i].key);
        for (size_t i = 0; i < pending; ++i) {
            std::optional<uint32_t> n = out.ids.find(batch[i].product, batch[i].key);
            if (n && *n < out.tallies.size()) {
                const char* tally = reinterpret_cast<const char*>(&out.tallies[*n]);
                __builtin_prefetch(tally);
                __builtin_prefetch(tally + sizeof(Tally) - 1);
            }
        }
        for (size_t i = 0; i < pending; ++i) {
            const PendingLine& l = batch[i];
            uint32_t n = out.ids.number(l.product, l.key);
            if (n == out.tallies.size()) out.tallies.emplace_back();
            if (keep_lines) out.lines.emplace_back(n, l.bill);
            TRY(out.tallies[n].add_line(l.bill, l.packs, l.base, l.total, l.taxable));
        }
        pending = 0;
        return {};
    };
    size_t read = 0;
    std::string last_bill;
    uint32_t bill_no = 0;
    for (;; ++read) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        if (sqlite3_column_type(s.get(), 2) != SQLITE_INTEGER || sqlite3_column_type(s.get(), 3) != SQLITE_INTEGER) {
            RowReader r(s);  // names the column that is not a count
            r.col = 2;
            (void)r.i64();
            (void)r.i64();
            TRY(r.status());
        }
        PendingLine& l = batch[pending++];
        std::string_view bill = s.view(1);
        if (read > 0 && bill != last_bill) ++bill_no;
        if (read == 0 || bill != last_bill) last_bill = bill;
        l.product = s.view(0);
        l.key = IdTable::key(l.product);
        l.bill = bill_no;
        l.packs = s.i64(2);
        l.base = s.i64(3);
        l.total = s.view(4);
        l.taxable = s.view(5);
        if (pending == kBatch) TRY(add_batch());
    }
    TRY(add_batch());
    return out;
}

// The period's products in ranking order: highest revenue (rounded to 2
// places) first, equal revenues by product id. Ranks are put in revenue
// order as far as they are likely to be walked (all of them, on the first
// step beyond), and a run of equal revenues in id order only when it is
// walked: the revenue at a rank is known without that.
class ProductRanking {
public:
    // `first`: how many ranks are likely to be walked.
    ProductRanking(const PeriodSales& sales, size_t first) : ids_(sales.ids) {
        revenue_.reserve(sales.tallies.size());
        order_.reserve(sales.tallies.size());
        for (uint32_t n = 0; n < sales.tallies.size(); ++n) {
            const Decimal& r = revenue_.emplace_back(round_dp(sales.tallies[n].revenue.value(), 2));
            // The revenue in paise, as long as that fits: compared as whole
            // numbers, equal to comparing the decimals.
            int128_t paise = 0;
            if (__builtin_mul_overflow(r.coef, r.scale == 2 ? 1 : r.scale == 1 ? 10 : 100, &paise)) paise_ = false;
            order_.push_back(Ranked{paise, n});
        }
        order_first(first);
    }
    size_t size() const { return order_.size(); }
    // The revenue at rank i.
    const Decimal& revenue_at(size_t i) {
        if (i >= by_revenue_) order_first(order_.size());
        return revenue_[order_[i].number];
    }
    // The product number at rank i.
    uint32_t at(size_t i) {
        if (i >= by_revenue_) order_first(order_.size());
        while (i >= in_id_order_) {
            size_t end = in_id_order_ + 1;
            while (end < by_revenue_ && order(order_[end], order_[in_id_order_]) == 0) ++end;
            std::sort(order_.begin() + static_cast<std::ptrdiff_t>(in_id_order_),
                      order_.begin() + static_cast<std::ptrdiff_t>(end),
                      [this](const Ranked& a, const Ranked& b) { return ids_.text(a.number) < ids_.text(b.number); });
            in_id_order_ = end;
        }
        return order_[i].number;
    }

private:
    struct Ranked {
        int128_t paise;
        uint32_t number;
    };
    // Revenues compared: above 0 when a's is the higher.
    int order(const Ranked& a, const Ranked& b) const {
        if (paise_) return (a.paise > b.paise) - (a.paise < b.paise);
        return compare(revenue_[a.number], revenue_[b.number]);
    }
    // Orders by revenue at least the first k ranks and the rest of the run
    // of equal revenues the k-th is in; all of them when k is the count.
    void order_first(size_t k) {
        auto higher = [this](const Ranked& a, const Ranked& b) { return order(a, b) > 0; };
        auto begin = order_.begin() + static_cast<std::ptrdiff_t>(by_revenue_);
        if (k == 0 || k >= order_.size()) {
            std::sort(begin, order_.end(), higher);
            by_revenue_ = order_.size();
            return;
        }
        auto kth = order_.begin() + static_cast<std::ptrdiff_t>(k - 1);
        std::nth_element(begin, kth, order_.end(), higher);
        auto ties_end = std::partition(kth + 1, order_.end(), [&](const Ranked& r) { return order(r, *kth) == 0; });
        std::sort(begin, ties_end, higher);
        by_revenue_ = static_cast<size_t>(ties_end - order_.begin());
    }

    const IdTable& ids_;
    std::vector<Decimal> revenue_;  // by product number
    std::vector<Ranked> order_;
    bool paise_ = true;       // every revenue's paise fit
    size_t by_revenue_ = 0;   // ranks before this are in revenue order
    size_t in_id_order_ = 0;  // ranks before this are final
};

// A ranked product with its master texts.
struct TextedProduct {
    uint32_t number;
    Decimal revenue;
    std::string name;
    std::optional<std::string> manufacturer;
};

// The first `wanted` products of the ranking that are in the master, with
// their texts, and how many ranks were walked to find them; a product
// missing from the master is passed over (the foreign key of the bill lines
// keeps that from happening). The texts are read in id order, rank by rank
// as many as are still wanted, so that the reads go through the master's
// pages in order.
Result<std::vector<TextedProduct>> texted_products(sqlite3* conn, const IdTable& ids, ProductRanking& ranking,
                                                   size_t wanted, size_t& walked) {
    TRY_ASSIGN(db::Stmt p, db::prepare(conn, "SELECT name, manufacturer FROM products WHERE id = ?1"));
    std::vector<TextedProduct> out;
    out.reserve(std::min(wanted, ranking.size()));
    walked = 0;
    while (out.size() < wanted && walked < ranking.size()) {
        std::vector<TextedProduct> batch;
        for (size_t end = walked + std::min(wanted - out.size(), ranking.size() - walked); walked < end; ++walked) {
            batch.push_back(TextedProduct{ranking.at(walked), ranking.revenue_at(walked), {}, {}});
        }
        std::vector<size_t> by_id(batch.size());
        for (size_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
        std::sort(by_id.begin(), by_id.end(),
                  [&](size_t a, size_t b) { return ids.text(batch[a].number) < ids.text(batch[b].number); });
        std::vector<bool> found(batch.size());
        for (size_t i : by_id) {
            TRY(p.reset());
            TRY(p.bind(1, ids.text(batch[i].number)));
            TRY_ASSIGN(found[i], p.step());
            if (!found[i]) continue;
            RowReader r(p);
            batch[i].name = r.text();
            batch[i].manufacturer = r.opt_text();
            TRY(r.status());
        }
        for (size_t i = 0; i < batch.size(); ++i)
            if (found[i]) out.push_back(std::move(batch[i]));
    }
    return out;
}

// The groups of the period's products by a product text `key_sql` (an
// expression over the products' columns, giving the group's name), each
// product counted in its group, lines of products missing from the master
// nowhere.
struct GroupTally {
    std::string key;
    Tally tally;
    int64_t products = 0;
};

// The group name of each of the period's products, by product number; none
// for a product missing from the master. Few products are sought by id, in
// id order; when they are many of the master's, one pass over the master's
// index of the texts reads them all.
Result<std::vector<std::optional<std::string>>> group_names(sqlite3* conn, const IdTable& ids,
                                                            const std::string& key_sql) {
    std::vector<std::optional<std::string>> names(ids.size());
    TRY_ASSIGN(int64_t highest_rowid, db::query_i64(conn, "SELECT COALESCE(MAX(rowid), 0) FROM products"));
    if (static_cast<int64_t>(ids.size()) * 4 >= highest_rowid) {
        TRY_ASSIGN(db::Stmt s,
                   db::prepare(conn, "SELECT id, " + key_sql + " FROM products INDEXED BY idx_products_id_groups"));
        for (;;) {
            TRY_ASSIGN(bool more, s.step());
            if (!more) break;
            if (std::optional<uint32_t> n = ids.find(s.view(0))) names[*n] = s.text(1);
        }
        return names;
    }
    std::vector<uint32_t> by_id(ids.size());
    for (uint32_t n = 0; n < by_id.size(); ++n) by_id[n] = n;
    std::sort(by_id.begin(), by_id.end(), [&ids](uint32_t a, uint32_t b) { return ids.text(a) < ids.text(b); });
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT " + key_sql +
                                                 " FROM products INDEXED BY idx_products_id_groups WHERE id = ?1"));
    for (uint32_t n : by_id) {
        TRY(s.reset());
        TRY(s.bind(1, ids.text(n)));
        TRY_ASSIGN(bool found, s.step());
        if (found) names[n] = s.text(0);
    }
    return names;
}

Result<std::vector<GroupTally>> tally_groups(sqlite3* conn, const DateBounds& bounds, const std::string& key_sql) {
    db::ReadSnapshot snapshot;
    TRY(snapshot.open(conn));
    TRY_ASSIGN(PeriodSales sales, tally_lines(conn, bounds, true));
    TRY_ASSIGN(auto names, group_names(conn, sales.ids, key_sql));
    std::vector<GroupTally> groups;
    std::unordered_map<std::string, uint32_t> group_index;
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> group_of(names.size(), kNone);
    for (uint32_t n = 0; n < names.size(); ++n) {
        if (!names[n]) continue;
        auto [it, added] = group_index.try_emplace(std::move(*names[n]), static_cast<uint32_t>(groups.size()));
        if (added) groups.emplace_back().key = it->first;
        GroupTally& g = groups[it->second];
        ++g.products;
        TRY(g.tally.add_lines_of(sales.tallies[n]));
        group_of[n] = it->second;
    }
    // A group's bills, from the lines in the order they came: a bill is new
    // to a group when it differs from the last one the group saw. The
    // groups' last bills and counts are kept in two compact arrays, which
    // stay in the cache however many groups there are.
    std::vector<uint32_t> last_bill(groups.size(), UINT32_MAX);
    std::vector<int64_t> bills(groups.size(), 0);
    for (auto [n, bill] : sales.lines) {
        const uint32_t g = group_of[n];
        if (g == kNone) continue;
        bills[g] += last_bill[g] != bill;
        last_bill[g] = bill;
    }
    for (size_t g = 0; g < groups.size(); ++g) groups[g].tally.bills = bills[g];
    return groups;
}

}  // namespace

Result<std::vector<ProductSalesRow>> aggregate_product_sales(sqlite3* conn, const DateBounds& bounds,
                                                             size_t row_count) {
    db::ReadSnapshot snapshot;
    TRY(snapshot.open(conn));
    TRY_ASSIGN(PeriodSales sales, tally_lines(conn, bounds, false));
    ProductRanking ranking(sales, row_count);
    size_t walked = 0;
    TRY_ASSIGN(std::vector<TextedProduct> texted, texted_products(conn, sales.ids, ranking, row_count, walked));
    std::vector<ProductSalesRow> out;
    out.reserve(texted.size());
    for (TextedProduct& p : texted) {
        const Tally& t = sales.tallies[p.number];
        out.push_back(ProductSalesRow{.product_id = std::string(sales.ids.text(p.number)),
                                      .product_name = std::move(p.name),
                                      .manufacturer = std::move(p.manufacturer),
                                      .bill_count = t.bills,
                                      .total_pack_qty = t.pack_qty,
                                      .total_base_qty = t.base_qty,
                                      .revenue = to_string(p.revenue),
                                      .taxable = decimal_to_string_2dp(t.taxable.value())});
    }
    return out;
}

Result<std::vector<ProductSalesRow>> top_products(sqlite3* conn, const std::optional<TopProductsQuery>& query) {
    TopProductsQuery q = query.value_or(TopProductsQuery{});
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(DateRange{q.from_date, q.to_date}));
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, kTopProductsMax) : kTopProductsDefault;
    return aggregate_product_sales(conn, bounds, static_cast<size_t>(limit));
}

Result<AbcAnalysis> abc_analysis(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    db::ReadSnapshot snapshot;
    TRY(snapshot.open(conn));
    TRY_ASSIGN(PeriodSales sales, tally_lines(conn, bounds, false));
    // All products are classed and counted against the total of all of
    // them; only the rows sent are cut, and only they need texts. A product
    // missing from the master is left out where texts are read.
    ProductRanking ranking(sales, sales.tallies.size());
    size_t walked = 0;
    TRY_ASSIGN(std::vector<TextedProduct> texted, texted_products(conn, sales.ids, ranking, kAbcMaxRows, walked));
    Decimal total;
    for (const TextedProduct& p : texted) {
        TRY_ASSIGN(total, add(total, p.revenue));
    }
    for (size_t i = walked; i < ranking.size(); ++i) {
        TRY_ASSIGN(total, add(total, ranking.revenue_at(i)));
    }
    AbcAnalysis out;
    out.from_date = bounds.from;
    out.to_date = bounds.to;
    // A row's class is decided by its cumulative share rounded half to even
    // to 2 places: at most 80 (A) or 95 (B) exactly when the unrounded share
    // is at most 80.005 or 95.005 (both round down to the even 0). Compared
    // as cumulative × 100 against total × 80.005, nothing is divided; the
    // shares are worked out only for the rows sent.
    const Decimal hundred = from_int(100);
    TRY_ASSIGN(Decimal a_bound, mul(total, *parse_decimal("80.005")));
    TRY_ASSIGN(Decimal b_bound, mul(total, *parse_decimal("95.005")));
    const bool positive = sign(total) > 0;
    Decimal cumulative;
    auto classify = [&](const Decimal& revenue, Decimal& scaled_cumulative) -> Result<const char*> {
        TRY_ASSIGN(cumulative, add(cumulative, revenue));
        TRY_ASSIGN(scaled_cumulative, mul(cumulative, hundred));
        if (!positive || compare(scaled_cumulative, a_bound) <= 0) {
            ++out.a_count;
            return "A";
        }
        if (compare(scaled_cumulative, b_bound) <= 0) {
            ++out.b_count;
            return "B";
        }
        ++out.c_count;
        return "C";
    };
    out.rows.reserve(texted.size());
    for (TextedProduct& p : texted) {
        Decimal scaled_cumulative;
        TRY_ASSIGN(const char* klass, classify(p.revenue, scaled_cumulative));
        Decimal share, cumulative_share;
        if (positive) {
            TRY_ASSIGN(Decimal scaled, mul(p.revenue, hundred));
            TRY_ASSIGN(share, quotient_2dp(scaled, total));
            TRY_ASSIGN(cumulative_share, quotient_2dp(scaled_cumulative, total));
        }
        out.rows.push_back(AbcRow{.product_id = std::string(sales.ids.text(p.number)),
                                  .product_name = std::move(p.name),
                                  .manufacturer = std::move(p.manufacturer),
                                  .revenue = to_string(p.revenue),
                                  .revenue_share_pct = to_string(share),
                                  .cumulative_share_pct = to_string(cumulative_share),
                                  .klass = klass});
    }
    for (size_t i = walked; i < ranking.size(); ++i) {
        Decimal scaled_cumulative;
        TRY_ASSIGN(const char* klass, classify(ranking.revenue_at(i), scaled_cumulative));
        (void)klass;
    }
    out.total_revenue = decimal_to_string_2dp(total);
    return out;
}

Result<std::vector<ManufacturerSalesRow>> manufacturer_wise_sales(sqlite3* conn,
                                                                  const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(auto groups, tally_groups(conn, bounds, "COALESCE(NULLIF(TRIM(manufacturer), ''), '(unspecified)')"));
    std::vector<std::tuple<Decimal, std::string, ManufacturerSalesRow>> rows;
    rows.reserve(groups.size());
    for (GroupTally& g : groups) {
        const Tally& t = g.tally;
        Decimal revenue = round_dp(t.revenue.value(), 2);
        rows.emplace_back(revenue, g.key,
                          ManufacturerSalesRow{.manufacturer = g.key,
                                               .product_count = g.products,
                                               .bill_count = t.bills,
                                               .total_pack_qty = t.pack_qty,
                                               .revenue = to_string(revenue)});
    }
    return ranked_rows(std::move(rows));
}

Result<std::vector<SaltSalesRow>> salt_wise_sales(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(auto groups, tally_groups(conn, bounds, "COALESCE(NULLIF(TRIM(generic_name), ''), '(unspecified)')"));
    std::vector<std::tuple<Decimal, std::string, SaltSalesRow>> rows;
    rows.reserve(groups.size());
    for (GroupTally& g : groups) {
        const Tally& t = g.tally;
        Decimal line_total = t.revenue.value();
        rows.emplace_back(line_total, g.key,
                          SaltSalesRow{.salt = g.key,
                                       .bill_count = t.bills,
                                       .line_count = t.lines,
                                       .total_pack_qty = t.pack_qty,
                                       .total_base_qty = t.base_qty,
                                       .taxable_amount = to_string(t.taxable.value()),
                                       .line_total = to_string(line_total)});
    }
    return ranked_rows(std::move(rows));
}

Result<std::vector<HourlySalesRow>> hourly_sales(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Entry time and total from the posted bills' money index alone.
    std::string sql =
        "SELECT created_at, grand_total FROM bills INDEXED BY idx_bills_posted_money WHERE branch_id = ?1 AND "
        "bill_type = 'SALE' AND deleted_at IS NULL AND status = 'POSTED'" +
        period_sql(bounds, "bill_date");
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    std::array<int64_t, 24> counts{};
    std::array<DecimalSum, 24> revenue;
    LocalStamps clock;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::optional<int> hour = clock.hour(s.view(0));
        if (!hour) continue;  // not a time stamp: no hour to count it in
        ++counts[*hour];
        TRY(revenue[*hour].add(s.view(1)));
    }
    std::vector<HourlySalesRow> out;
    out.reserve(24);
    for (int h = 0; h < 24; ++h) out.push_back({h, counts[h], to_string_fixed(revenue[h].value(), 2)});
    return out;
}

}  // namespace tamro
