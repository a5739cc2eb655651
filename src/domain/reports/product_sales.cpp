#include "domain/reports/product_sales.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/reports/amounts.h"
#include "domain/reports/local_stamps.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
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

void to_json(Json& j, const AbcRow& r) {
    JsonObjectWriter w(j, 7);
    w.add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("manufacturer", r.manufacturer)
        .add("revenue", r.revenue)
        .add("revenue_share_pct", r.revenue_share_pct)
        .add("cumulative_share_pct", r.cumulative_share_pct)
        .add("class", r.klass);
}

void to_json(Json& j, const AbcAnalysis& a) {
    JsonObjectWriter w(j, 7);
    w.add("from_date", a.from_date)
        .add("to_date", a.to_date)
        .add("total_revenue", a.total_revenue)
        .add("a_count", a.a_count)
        .add("b_count", a.b_count)
        .add("c_count", a.c_count)
        .add("rows", a.rows);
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
// for_each_line), so a bill is new to the tally when it differs from the
// last one the tally saw.
struct Tally {
    uint32_t last_bill = UINT32_MAX;
    int64_t bills = 0, lines = 0, pack_qty = 0, base_qty = 0;
    Decimal revenue, taxable;

    Status add_line(uint32_t bill, int64_t packs, int64_t base, Decimal total, Decimal tax_base) {
        if (bill != last_bill) ++bills;
        last_bill = bill;
        ++lines;
        pack_qty += packs;
        base_qty += base;
        TRY_ASSIGN(revenue, add(revenue, total));
        TRY_ASSIGN(taxable, add(taxable, tax_base));
        return {};
    }
};

// One product's tally, with its master texts once they are read.
struct ProductTally {
    std::string product_id;
    Tally tally;
    std::string name;
    std::optional<std::string> manufacturer;
    std::string manufacturer_key, salt_key;  // trimmed of spaces, "(unspecified)" when none
};

// Hash lookups by a column's text without copying it first.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Calls fn(product id, bill number, packs, base units, line total,
// taxable) for every posted sale line of the period. The plan is fixed by
// the form: the period's bills from the posted-bills index, then each
// bill's lines, so the lines of a bill come together and a bill number
// (counted up as the bill changes) names one bill. Amounts that are not
// numbers count as zero.
template <class Fn>
Status for_each_line(sqlite3* conn, const std::string& branch, const DateBounds& bounds, Fn fn) {
    std::string sql =
        "SELECT bl.product_id, bl.bill_id, bl.pack_qty, bl.base_qty, bl.line_total, bl.taxable_amount "
        "FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl INDEXED BY idx_bill_lines_bill "
        "ON bl.bill_id = b.id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND "
        "b.status = 'POSTED' AND bl.branch_id = ?1 AND bl.deleted_at IS NULL" +
        period_sql(bounds, "b.bill_date");
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    std::string last_bill;
    uint32_t bill_no = 0;
    bool first = true;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        RowReader r(s);
        r.col = 2;
        int64_t packs = r.i64(), base = r.i64();
        TRY(r.status());
        std::string_view bill = s.view(1);
        if (first || bill != last_bill) {
            if (!first) ++bill_no;
            first = false;
            last_bill = bill;
        }
        TRY(fn(s.view(0), bill_no, packs, base, parse_decimal_or_zero(s.view(4)), parse_decimal_or_zero(s.view(5))));
    }
    return {};
}

// The period's lines summed per product, in order of first sale.
Result<std::vector<ProductTally>> tally_lines(sqlite3* conn, const std::string& branch, const DateBounds& bounds) {
    TextMap<size_t> index;
    std::vector<ProductTally> tallies;
    TRY(for_each_line(conn, branch, bounds,
                      [&](std::string_view product, uint32_t bill, int64_t packs, int64_t base, Decimal total,
                          Decimal tax_base) -> Status {
                          auto it = index.find(product);
                          if (it == index.end()) {
                              it = index.emplace(std::string(product), tallies.size()).first;
                              tallies.emplace_back().product_id = product;
                          }
                          return tallies[it->second].tally.add_line(bill, packs, base, total, tax_base);
                      }));
    return tallies;
}

// Reads a product's master texts into `t` by the statement `p`
// (prepare_texts); false when the product is not in the master, whose lines
// then count nowhere, as in a join.
Result<db::Stmt> prepare_texts(sqlite3* conn) {
    return db::prepare(conn,
                       "SELECT name, manufacturer, COALESCE(NULLIF(TRIM(manufacturer), ''), '(unspecified)'), "
                       "COALESCE(NULLIF(TRIM(generic_name), ''), '(unspecified)') FROM products WHERE id = ?1");
}
Result<bool> read_texts(db::Stmt& p, ProductTally& t) {
    TRY(p.reset());
    TRY(p.bind(1, t.product_id));
    TRY_ASSIGN(bool found, p.step());
    if (!found) return false;
    RowReader r(p);
    t.name = r.text();
    t.manufacturer = r.opt_text();
    t.manufacturer_key = r.text();
    t.salt_key = r.text();
    TRY(r.status());
    return true;
}

// The period's lines summed per group of products (by manufacturer or by
// salt, the product text `key`), each product's texts read once, when its
// first line comes; lines of products missing from the master count
// nowhere. `products` counts the products of each group.
struct GroupTally {
    Tally tally;
    int64_t products = 0;
};
Result<std::map<std::string, GroupTally>> tally_groups(sqlite3* conn, const DateBounds& bounds,
                                                       std::string ProductTally::*key) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt p, prepare_texts(conn));
    std::map<std::string, GroupTally> groups;
    TextMap<GroupTally*> group_of;  // by product id; null when not in the master
    TRY(for_each_line(conn, branch, bounds,
                      [&](std::string_view product, uint32_t bill, int64_t packs, int64_t base, Decimal total,
                          Decimal tax_base) -> Status {
                          auto it = group_of.find(product);
                          if (it == group_of.end()) {
                              ProductTally t;
                              t.product_id = product;
                              TRY_ASSIGN(bool found, read_texts(p, t));
                              GroupTally* g = found ? &groups[t.*key] : nullptr;
                              if (g) ++g->products;
                              it = group_of.emplace(std::move(t.product_id), g).first;
                          }
                          if (!it->second) return {};
                          return it->second->tally.add_line(bill, packs, base, total, tax_base);
                      }));
    return groups;
}

// The period's products, highest revenue (rounded to 2 places) first, equal
// revenues by product id; the first `with_texts` of them (of those in the
// master) with their texts, the rest without. A product missing from the
// master is left out where its texts are read; the foreign key of the bill
// lines keeps that from happening.
Result<std::vector<ProductTally>> ranked_products(sqlite3* conn, const DateBounds& bounds, size_t with_texts) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::vector<ProductTally> tallies, tally_lines(conn, branch, bounds));
    std::vector<std::tuple<Decimal, std::string, ProductTally>> keyed;
    keyed.reserve(tallies.size());
    for (ProductTally& t : tallies) {
        t.tally.revenue = round_dp(t.tally.revenue, 2);
        std::string id = t.product_id;
        keyed.emplace_back(t.tally.revenue, std::move(id), std::move(t));
    }
    std::vector<ProductTally> ranked = ranked_rows(std::move(keyed));
    TRY_ASSIGN(db::Stmt p, prepare_texts(conn));
    std::vector<ProductTally> out;
    out.reserve(ranked.size());
    for (ProductTally& t : ranked) {
        if (out.size() < with_texts) {
            TRY_ASSIGN(bool found, read_texts(p, t));
            if (!found) continue;
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

Result<std::vector<ProductSalesRow>> aggregate_product_sales(sqlite3* conn, const DateBounds& bounds,
                                                             size_t row_count) {
    TRY_ASSIGN(std::vector<ProductTally> ranked, ranked_products(conn, bounds, row_count));
    if (ranked.size() > row_count) ranked.resize(row_count);
    std::vector<ProductSalesRow> out;
    out.reserve(ranked.size());
    for (ProductTally& t : ranked)
        out.push_back(ProductSalesRow{.product_id = std::move(t.product_id),
                                      .product_name = std::move(t.name),
                                      .manufacturer = std::move(t.manufacturer),
                                      .bill_count = t.tally.bills,
                                      .total_pack_qty = t.tally.pack_qty,
                                      .total_base_qty = t.tally.base_qty,
                                      .revenue = to_string(t.tally.revenue),
                                      .taxable = decimal_to_string_2dp(t.tally.taxable)});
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
    // All products are classed and counted against the total of all of
    // them; only the rows sent are cut.
    TRY_ASSIGN(std::vector<ProductTally> rows, ranked_products(conn, bounds, kAbcMaxRows));
    AbcAnalysis out;
    out.from_date = bounds.from;
    out.to_date = bounds.to;
    Decimal total;
    for (const ProductTally& t : rows) {
        TRY_ASSIGN(total, add(total, t.tally.revenue));
    }
    // A row's class is decided by its cumulative share rounded half to even
    // to 2 places: at most 80 (A) or 95 (B) exactly when the unrounded share
    // is at most 80.005 or 95.005 (both round down to the even 0). Compared
    // as cumulative × 100 against total × 80.005, nothing is divided; the
    // shares are worked out only for the rows sent.
    const Decimal hundred = from_int(100);
    TRY_ASSIGN(Decimal a_bound, mul(total, *parse_decimal("80.005")));
    TRY_ASSIGN(Decimal b_bound, mul(total, *parse_decimal("95.005")));
    Decimal cumulative;
    out.rows.reserve(std::min(rows.size(), kAbcMaxRows));
    for (ProductTally& t : rows) {
        TRY_ASSIGN(cumulative, add(cumulative, t.tally.revenue));
        TRY_ASSIGN(Decimal scaled_cumulative, mul(cumulative, hundred));
        const bool positive = sign(total) > 0;
        const char* klass = "C";
        if (!positive || compare(scaled_cumulative, a_bound) <= 0) {
            klass = "A";
            ++out.a_count;
        } else if (compare(scaled_cumulative, b_bound) <= 0) {
            klass = "B";
            ++out.b_count;
        } else {
            ++out.c_count;
        }
        if (out.rows.size() == kAbcMaxRows) continue;
        Decimal share, cumulative_share;
        if (positive) {
            TRY_ASSIGN(Decimal scaled, mul(t.tally.revenue, hundred));
            TRY_ASSIGN(share, quotient_2dp(scaled, total));
            TRY_ASSIGN(cumulative_share, quotient_2dp(scaled_cumulative, total));
        }
        out.rows.push_back(AbcRow{.product_id = std::move(t.product_id),
                                  .product_name = std::move(t.name),
                                  .manufacturer = std::move(t.manufacturer),
                                  .revenue = to_string(t.tally.revenue),
                                  .revenue_share_pct = to_string(share),
                                  .cumulative_share_pct = to_string(cumulative_share),
                                  .klass = klass});
    }
    out.total_revenue = decimal_to_string_2dp(total);
    return out;
}

Result<std::vector<ManufacturerSalesRow>> manufacturer_wise_sales(sqlite3* conn,
                                                                  const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(auto groups, tally_groups(conn, bounds, &ProductTally::manufacturer_key));
    std::vector<std::tuple<Decimal, std::string, ManufacturerSalesRow>> rows;
    rows.reserve(groups.size());
    for (auto& [key, g] : groups) {
        const Tally& t = g.tally;
        Decimal revenue = round_dp(t.revenue, 2);
        rows.emplace_back(revenue, key,
                          ManufacturerSalesRow{.manufacturer = key,
                                               .product_count = g.products,
                                               .bill_count = t.bills,
                                               .total_pack_qty = t.pack_qty,
                                               .revenue = to_string(revenue)});
    }
    return ranked_rows(std::move(rows));
}

Result<std::vector<SaltSalesRow>> salt_wise_sales(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(auto groups, tally_groups(conn, bounds, &ProductTally::salt_key));
    std::vector<std::tuple<Decimal, std::string, SaltSalesRow>> rows;
    rows.reserve(groups.size());
    for (auto& [key, g] : groups) {
        const Tally& t = g.tally;
        rows.emplace_back(t.revenue, key,
                          SaltSalesRow{.salt = key,
                                       .bill_count = t.bills,
                                       .line_count = t.lines,
                                       .total_pack_qty = t.pack_qty,
                                       .total_base_qty = t.base_qty,
                                       .taxable_amount = to_string(t.taxable),
                                       .line_total = to_string(t.revenue)});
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
    std::array<Decimal, 24> revenue{};
    LocalStamps clock;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::optional<int> hour = clock.hour(s.view(0));
        if (!hour) continue;  // not a time stamp: no hour to count it in
        ++counts[*hour];
        TRY_ASSIGN(revenue[*hour], add(revenue[*hour], parse_decimal_or_zero(s.view(1))));
    }
    std::vector<HourlySalesRow> out;
    out.reserve(24);
    for (int h = 0; h < 24; ++h) out.push_back({h, counts[h], to_string_fixed(revenue[h], 2)});
    return out;
}

}  // namespace tamro
