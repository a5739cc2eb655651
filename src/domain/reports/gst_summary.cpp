#include "domain/reports/gst_summary.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/gst_period.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const GstRateRow& r) {
    JsonObjectWriter(j, 10)
        .add("gst_rate", r.gst_rate)
        .add("b2c_taxable", r.b2c_taxable)
        .add("b2c_cgst", r.b2c_cgst)
        .add("b2c_sgst", r.b2c_sgst)
        .add("b2c_igst", r.b2c_igst)
        .add("b2b_taxable", r.b2b_taxable)
        .add("b2b_cgst", r.b2b_cgst)
        .add("b2b_sgst", r.b2b_sgst)
        .add("b2b_igst", r.b2b_igst)
        .add("bill_count", r.bill_count);
}

void to_json(Json& j, const GstSummary& s) {
    JsonObjectWriter(j, 12)
        .add("by_rate", s.by_rate)
        .add("outward_taxable", s.outward_taxable)
        .add("outward_cgst", s.outward_cgst)
        .add("outward_sgst", s.outward_sgst)
        .add("outward_igst", s.outward_igst)
        .add("inward_taxable", s.inward_taxable)
        .add("inward_cgst", s.inward_cgst)
        .add("inward_sgst", s.inward_sgst)
        .add("inward_igst", s.inward_igst)
        .add("net_cgst", s.net_cgst)
        .add("net_sgst", s.net_sgst)
        .add("net_igst", s.net_igst);
}

void to_json(Json& j, const HsnSummaryRow& r) {
    JsonObjectWriter(j, 9)
        .add("hsn_code", r.hsn_code)
        .add("gst_rate", r.gst_rate)
        .add("bill_count", r.bill_count)
        .add("total_qty_packs", r.total_qty_packs)
        .add("taxable_amount", r.taxable_amount)
        .add("cgst_amount", r.cgst_amount)
        .add("sgst_amount", r.sgst_amount)
        .add("igst_amount", r.igst_amount)
        .add("total", r.total);
}

namespace {

// Taxable value and the three taxes, or any fixed set of amounts, summed
// exactly; a return's amounts come off. The first overflow is kept and ends
// the report.
template <size_t N>
struct Sums {
    std::array<Decimal, N> v{};
    Status add_all(const std::array<Decimal, N>& amounts, bool take_off) {
        for (size_t i = 0; i < N; ++i) {
            auto r = take_off ? sub(v[i], amounts[i]) : add(v[i], amounts[i]);
            if (!r.ok()) return r.error();
            v[i] = *r;
        }
        return {};
    }
};

// Distinct bills of a group: a bill's lines come one after another, so a
// bill is new to a group when it differs from the group's last one.
struct BillCount {
    int64_t count = 0;
    uint32_t last = 0;
    void see(uint32_t doc_seq) {
        if (count > 0 && doc_seq == last) return;
        last = doc_seq;
        ++count;
    }
};

std::array<Decimal, 4> tax_amounts(const GstPeriodLine& l) { return {l.taxable, l.cgst, l.sgst, l.igst}; }

// Reads the period's lines into `take`, stopping at the first failure of
// either the read or `take`.
template <class F>
Result<GstPeriodProducts> for_each_gst_line(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                                            const GstPeriodFields& fields, F&& take) {
    Status failed;
    TRY_ASSIGN(GstPeriodProducts products, read_gst_period(conn, branch, bounds, fields, [&](const GstPeriodLine& l) {
        if (failed.ok()) failed = take(l);
    }));
    TRY(failed);
    return products;
}

// Input tax of the goods received notes whose supplier invoice date is in
// the period, summed exactly.
Result<Sums<4>> grn_input_tax(sqlite3* conn, const std::string& branch, const DateBounds& bounds) {
    std::string sql =
        "SELECT dec_sum(dec_or_zero(gl.taxable_amount)), dec_sum(dec_or_zero(gl.cgst_amount)), "
        "dec_sum(dec_or_zero(gl.sgst_amount)), dec_sum(dec_or_zero(gl.igst_amount)) FROM grns g CROSS JOIN "
        "grn_lines gl ON gl.grn_id = g.id AND gl.deleted_at IS NULL WHERE g.branch_id = ?1 AND g.deleted_at IS NULL "
        "AND g.status = 'POSTED'" +
        period_sql(bounds, "g.supplier_invoice_date");
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    TRY(s.step());
    Sums<4> out;
    for (int i = 0; i < 4; ++i) out.v[static_cast<size_t>(i)] = parse_decimal_or_zero(s.view(i));
    return out;
}

}  // namespace

Result<GstSummary> build_gst_summary(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    struct RateAcc {
        Sums<4> b2c, b2b;
        BillCount sale_bills;
    };
    std::map<std::string, RateAcc> rates;
    Sums<4> outward, returned_input;
    // Rates, bills and buyers only, in any order.
    const GstPeriodFields fields{.products = false, .in_order = false, .parties = true, .details = false};
    RateAcc* last = nullptr;  // the last line's rate, most often the next one's too
    std::string last_rate;
    TRY(for_each_gst_line(conn, branch, bounds, fields, [&](const GstPeriodLine& l) -> Status {
        if (l.kind == kGstLinePurchaseReturn) return returned_input.add_all(tax_amounts(l), false);
        const bool take_off = l.kind == kGstLineReturn;
        if (!last || l.rate != last_rate) {
            last = &rates[l.rate];
            last_rate = l.rate;
        }
        RateAcc& acc = *last;
        if (!take_off) acc.sale_bills.see(l.doc_seq);
        TRY(outward.add_all(tax_amounts(l), take_off));
        return (l.party_gstin.empty() ? acc.b2c : acc.b2b).add_all(tax_amounts(l), take_off);
    }));
    TRY_ASSIGN(Sums<4> input, grn_input_tax(conn, branch, bounds));
    for (size_t i = 0; i < 4; ++i) {
        TRY_ASSIGN(input.v[i], sub(input.v[i], returned_input.v[i]));
    }

    GstSummary out;
    for (auto& [rate, acc] : rates) {
        GstRateRow r;
        r.gst_rate = rate;
        std::array<std::string*, 8> texts{&r.b2c_taxable, &r.b2c_cgst, &r.b2c_sgst, &r.b2c_igst,
                                          &r.b2b_taxable, &r.b2b_cgst, &r.b2b_sgst, &r.b2b_igst};
        for (size_t i = 0; i < 4; ++i) {
            *texts[i] = to_string(acc.b2c.v[i]);
            *texts[4 + i] = to_string(acc.b2b.v[i]);
        }
        r.bill_count = acc.sale_bills.count;
        out.by_rate.push_back(std::move(r));
    }
    std::array<std::string*, 4> outward_texts{&out.outward_taxable, &out.outward_cgst, &out.outward_sgst,
                                              &out.outward_igst};
    std::array<std::string*, 4> inward_texts{&out.inward_taxable, &out.inward_cgst, &out.inward_sgst,
                                             &out.inward_igst};
    for (size_t i = 0; i < 4; ++i) {
        *outward_texts[i] = to_string(outward.v[i]);
        // Typed into the return as they stand: two decimals.
        *inward_texts[i] = to_string_fixed(round_dp(input.v[i], 2), 2);
    }
    std::array<std::string*, 3> net_texts{&out.net_cgst, &out.net_sgst, &out.net_igst};
    for (size_t i = 0; i < 3; ++i) {
        TRY_ASSIGN(Decimal net, sub(outward.v[i + 1], input.v[i + 1]));
        *net_texts[i] = to_string_fixed(round_dp(net, 2), 2);
    }
    return out;
}

namespace {

struct HsnGroup {
    BillCount sale_bills;
    int64_t packs = 0;
    Sums<5> sums;
};
using HsnGroups = std::map<std::pair<std::string, std::string>, HsnGroup>;  // by (HSN code, rate)

std::array<Decimal, 5> hsn_amounts(const GstPeriodLine& l) {
    return {l.taxable, l.cgst, l.sgst, l.igst, l.line_total};
}

// A period naming a small part of a big catalogue: sums per product and
// rate while reading, folded by HSN code after; the sale lines'
// (bill, product and rate) pairs in the order read give each group its bills.
Status hsn_groups_by_product(sqlite3* conn, const std::string& branch, const DateBounds& bounds, HsnGroups& groups) {
    struct Acc {
        int64_t packs = 0;
        Sums<5> sums;
    };
    GstProductRates keys;
    std::vector<Acc> accs;
    std::vector<std::pair<uint32_t, uint32_t>> sold;
    const GstPeriodFields fields{.products = true, .in_order = false, .parties = false, .details = false};
    TRY_ASSIGN(GstPeriodProducts products,
               for_each_gst_line(conn, branch, bounds, fields, [&](const GstPeriodLine& l) -> Status {
                   if (l.kind == kGstLinePurchaseReturn) return {};
                   const bool take_off = l.kind == kGstLineReturn;
                   const uint32_t k = keys.key(l);
                   if (k == accs.size()) accs.emplace_back();
                   Acc& a = accs[k];
                   if (!take_off && (sold.empty() || sold.back() != std::pair(l.doc_seq, k)))
                       sold.emplace_back(l.doc_seq, k);
                   a.packs += take_off ? -l.pack_qty : l.pack_qty;
                   return a.sums.add_all(hsn_amounts(l), take_off);
               }));
    std::vector<HsnGroup*> group_of(accs.size());
    for (uint32_t k = 0; k < accs.size(); ++k) {
        HsnGroup& g = groups[{products.hsn_codes[keys.product_key(k)], keys.rate(k)}];
        g.packs += accs[k].packs;
        TRY(g.sums.add_all(accs[k].sums.v, false));
        group_of[k] = &g;
    }
    for (const auto& [doc, k] : sold) group_of[k]->sale_bills.see(doc);
    return {};
}

// A period naming much of the catalogue: its HSN codes are read first and
// each line goes straight into its (HSN code, rate) group, of which there
// are few. A bill's lines come together, so a group's last bill tells
// whether a sale line's bill is new to it.
Status hsn_groups_by_code(sqlite3* conn, const std::string& branch, const DateBounds& bounds, HsnGroups& groups) {
    std::vector<std::string> rates;
    std::vector<HsnGroup> found;
    std::vector<std::pair<uint32_t, uint32_t>> found_keys;             // (HSN key, place in rates)
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> by_hsn;  // HSN key -> (place in rates, place in found)
    uint32_t last_rate = 0;
    const GstPeriodFields fields{
        .products = true, .in_order = false, .parties = false, .details = false, .hsn_first = true};
    TRY_ASSIGN(GstPeriodProducts products,
               for_each_gst_line(conn, branch, bounds, fields, [&](const GstPeriodLine& l) -> Status {
                   if (l.kind == kGstLinePurchaseReturn) return {};
                   const bool take_off = l.kind == kGstLineReturn;
                   if (last_rate >= rates.size() || rates[last_rate] != l.rate) {
                       auto it = std::find(rates.begin(), rates.end(), l.rate);
                       if (it == rates.end()) it = rates.insert(it, l.rate);
                       last_rate = static_cast<uint32_t>(it - rates.begin());
                   }
                   if (l.hsn_key >= by_hsn.size()) by_hsn.resize(l.hsn_key + 1);
                   auto& places = by_hsn[l.hsn_key];
                   auto at = std::find_if(places.begin(), places.end(),
                                          [&](const auto& p) { return p.first == last_rate; });
                   if (at == places.end()) {
                       at = places.insert(at, {last_rate, static_cast<uint32_t>(found.size())});
                       found.emplace_back();
                       found_keys.emplace_back(l.hsn_key, last_rate);
                   }
                   HsnGroup& g = found[at->second];
                   if (!take_off) g.sale_bills.see(l.doc_seq);
                   g.packs += take_off ? -l.pack_qty : l.pack_qty;
                   return g.sums.add_all(hsn_amounts(l), take_off);
               }));
    for (size_t i = 0; i < found.size(); ++i)
        groups.emplace(std::pair(products.hsn_groups[found_keys[i].first], rates[found_keys[i].second]),
                       std::move(found[i]));
    return {};
}

// Whether the period runs past a quarter (or is open at either end).
bool long_period(const DateBounds& bounds) {
    if (!bounds.from || !bounds.to) return true;
    auto from = iso_date_to_days(*bounds.from), to = iso_date_to_days(*bounds.to);
    return !from || !to || *to - *from > 92;
}

// Whether the period's lines name enough of the catalogue that reading its
// codes first beats looking up each product met: one pass over the
// catalogue costs about what looking up a seventh of it one by one does,
// and a bill has a few lines (three taken). A period past a quarter is
// taken as long without counting its bills.
Result<bool> codes_first(sqlite3* conn, const std::string& branch, const DateBounds& bounds) {
    if (long_period(bounds)) return true;
    constexpr int64_t kLinesPerBill = 3, kSeeksPerPass = 7;
    TRY_ASSIGN(db::Stmt bills,
               query_period(conn,
                            "SELECT count(*) FROM bills INDEXED BY idx_bills_posted_type_date WHERE branch_id = ?1 "
                            "AND bill_type = 'SALE' AND deleted_at IS NULL AND status = 'POSTED'" +
                                period_sql(bounds, "bill_date"),
                            branch, bounds));
    TRY(bills.step());
    TRY_ASSIGN(int64_t catalogue, db::query_i64(conn, "SELECT COALESCE(max(rowid), 0) FROM products"));
    return bills.i64(0) * kLinesPerBill * kSeeksPerPass >= catalogue;
}

}  // namespace

Result<std::vector<HsnSummaryRow>> hsn_summary(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    HsnGroups groups;
    TRY_ASSIGN(bool by_code, codes_first(conn, branch, bounds));
    if (by_code)
        TRY(hsn_groups_by_code(conn, branch, bounds, groups));
    else
        TRY(hsn_groups_by_product(conn, branch, bounds, groups));

    std::vector<HsnSummaryRow> out;
    out.reserve(groups.size());
    for (auto& [key, g] : groups) {
        HsnSummaryRow r;
        r.hsn_code = key.first;
        r.gst_rate = key.second;
        r.bill_count = g.sale_bills.count;
        r.total_qty_packs = g.packs;
        std::array<std::string*, 5> texts{&r.taxable_amount, &r.cgst_amount, &r.sgst_amount, &r.igst_amount,
                                          &r.total};
        for (size_t i = 0; i < 5; ++i) *texts[i] = to_string(round_dp(g.sums.v[i], 2));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace tamro
