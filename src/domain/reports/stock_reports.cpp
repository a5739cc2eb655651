#include "domain/reports/stock_reports.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/reports/amounts.h"
#include "domain/reports/local_stamps.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const SlowMovingRow& r) {
    JsonObjectWriter w(j, 8);
    w.add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("manufacturer", r.manufacturer)
        .add("schedule", r.schedule)
        .add("on_hand_base", r.on_hand_base)
        .add("last_sold_at", r.last_sold_at)
        .add("days_since_last_sale", r.days_since_last_sale)
        .add("stock_value_at_ptr", r.stock_value_at_ptr);
}

Result<JsonText> stock_valuation(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // The balance rows in stock of live batches of live products (the
    // batch's ledger sum, its rates and the product's pack factor) from
    // their partial index, then each batch's and product's texts.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, sb.qty, p.base_unit, "
                         "b.ptr, b.mrp, sb.conv FROM stock_balances sb INDEXED BY idx_stock_balances_in_stock_v2 "
                         "CROSS JOIN batches b ON b.id = sb.batch_id CROSS JOIN products p ON p.id = sb.product_id "
                         "WHERE sb.branch_id = ?1 AND sb.qty > 0 AND sb.live = 1 "
                         "ORDER BY p.name COLLATE NOCASE, b.expiry_date, b.id",
                         branch));
    // A row's text runs to some 350 bytes. Room for them all at once (and
    // for the envelope a transport puts around them) spares the copies and
    // the fresh pages of a text that grows as it is written; room not
    // written to costs nothing.
    TRY_ASSIGN(int64_t batches,
               db::query_i64(conn,
                             "SELECT COUNT(*) FROM stock_balances sb INDEXED BY idx_stock_balances_in_stock_v2 "
                             "WHERE sb.branch_id = ?1 AND sb.qty > 0 AND sb.live = 1",
                             branch));
    JsonText out;
    out.text.reserve(static_cast<size_t>(std::max<int64_t>(batches, 0)) * 512 + 256);
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    Decimal cost_total, mrp_total;
    int64_t batch_count = 0, qty_total = 0;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        RowReader rd(s);
        const std::string_view product_id = rd.view(), product_name = rd.view();
        const std::optional<std::string_view> manufacturer = rd.opt_view();
        const std::string_view batch_id = rd.view(), batch_no = rd.view(), expiry_date = rd.view();
        const int64_t qty_base = rd.i64();
        const std::string_view base_unit = rd.view();
        const std::string_view ptr = s.view(8), mrp = s.view(9);
        rd.col = 10;
        const int64_t conv = std::max<int64_t>(rd.i64(), 1);
        TRY(rd.status());
        const Decimal qty = from_int(qty_base);
        TRY_ASSIGN(Decimal cost, mul(parse_decimal_or_zero(ptr), qty));
        // MRP is a pack's price; the quantity is in base units.
        TRY_ASSIGN(Decimal at_mrp, mul(parse_decimal_or_zero(mrp), qty));
        if (conv > 1) {
            TRY_ASSIGN(at_mrp, quotient_2dp(at_mrp, from_int(conv)));
        } else {
            at_mrp = round_dp(at_mrp, 2);
        }
        TRY_ASSIGN(cost_total, add(cost_total, cost));
        TRY_ASSIGN(mrp_total, add(mrp_total, at_mrp));
        qty_total += qty_base;
        ++batch_count;
        w.begin_object().written_key(R"("product_id":)").string(product_id);
        w.written_key(R"("product_name":)").string(product_name).written_key(R"("manufacturer":)");
        if (manufacturer) w.string(*manufacturer);
        else w.null();
        w.written_key(R"("batch_id":)").string(batch_id).written_key(R"("batch_no":)").string(batch_no);
        w.written_key(R"("expiry_date":)").string(expiry_date).written_key(R"("qty_base":)").number(qty_base);
        w.written_key(R"("base_unit":)").string(base_unit).written_key(R"("ptr":)").string(ptr);
        w.written_key(R"("mrp":)").string(mrp).written_key(R"("value_at_cost":)").string(to_string(cost));
        w.written_key(R"("value_at_mrp":)").string(to_string(at_mrp)).end_object();
    }
    w.end_array().key("totals").begin_object();
    w.key("batch_count").number(batch_count).key("total_qty_base").number(qty_total);
    w.key("value_at_cost").string(to_string(cost_total)).key("value_at_mrp").string(to_string(mrp_total));
    w.end_object().end_object();
    return out;
}

Result<std::vector<SlowMovingRow>> slow_moving_stock(sqlite3* conn, const std::optional<SlowMovingQuery>& query,
                                                     const std::string& today) {
    SlowMovingQuery q = query.value_or(SlowMovingQuery{});
    const int64_t days = q.days_no_sale ? std::clamp<int64_t>(*q.days_no_sale, 1, 3650) : 60;
    const size_t limit = static_cast<size_t>(q.limit ? std::clamp<int64_t>(*q.limit, 1, 2000) : 200);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const std::optional<int64_t> today_days = iso_date_to_days(today);
    // A day that cannot be written selects only products never sold.
    const std::string cutoff = today_days ? days_to_iso_date(*today_days - days).value_or("") : "";

    // Products with stock, from their per-product stock rows (the sum of
    // all their stock rows, and the newest live batch's rate), then the
    // latest sale of each from the stock ledger's (product, kind, time)
    // index: one seek per product. The texts are read for the rows kept.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT p.id, ps.qty, COALESCE(ps.last_ptr, '0'), (SELECT MAX(sl.at) FROM stock_ledger sl "
                         "INDEXED BY idx_stock_ledger_product_kind_at WHERE sl.branch_id = p.branch_id AND "
                         "sl.product_id = p.id AND sl.ref_type = 'SALE') FROM product_stock ps CROSS JOIN products p "
                         "ON p.id = ps.product_id WHERE ps.branch_id = ?1 AND ps.qty > 0 AND p.branch_id = ?1 AND "
                         "p.deleted_at IS NULL AND p.is_active = 1",
                         branch));
    // A product kept is held as little as ranking it needs (its id in one
    // text buffer, its last sale's local day); its row is made only when
    // it is among the rows sent.
    struct Kept {
        Decimal value;
        size_t id_start = 0, id_length = 0;
        int64_t qty = 0;
        std::optional<long long> sold_day;  // when sold, and the day has a date
        std::optional<std::string> sold_text;  // the stamp's own text otherwise
    };
    const std::optional<int64_t> cutoff_day = iso_date_to_days(cutoff);
    LocalStamps clock;
    std::string ids;
    std::vector<Kept> kept;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Kept k;
        if (!s.is_null(3)) {
            const std::string_view stamp = s.view(3);
            k.sold_day = clock.day(stamp);
            if (k.sold_day) {
                // Day numbers are in the order of the dates they name.
                if (!cutoff_day || *k.sold_day >= *cutoff_day) continue;
            } else {
                k.sold_text = clock.date(stamp);
                if (!(*k.sold_text < cutoff)) continue;
            }
        }
        RowReader rd(s);
        const std::string_view id = rd.view();
        k.qty = rd.i64();
        TRY(rd.status());
        TRY_ASSIGN(Decimal value, mul(parse_decimal_or_zero(s.view(2)), from_int(k.qty)));
        k.value = round_dp(value, 2);
        k.id_start = ids.size();
        k.id_length = id.size();
        ids.append(id);
        kept.push_back(std::move(k));
    }
    auto id_of = [&ids](const Kept& k) { return std::string_view(ids).substr(k.id_start, k.id_length); };
    // Highest value first, equal values by product id.
    auto before = [&id_of](const Kept& a, const Kept& b) {
        const int c = compare(a.value, b.value);
        return c != 0 ? c > 0 : id_of(a) < id_of(b);
    };
    if (limit < kept.size()) {
        std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(), before);
        kept.resize(limit);
    } else {
        std::sort(kept.begin(), kept.end(), before);
    }
    std::vector<SlowMovingRow> out;
    out.reserve(kept.size());
    for (Kept& k : kept) {
        SlowMovingRow& r = out.emplace_back();
        r.product_id = id_of(k);
        r.on_hand_base = k.qty;
        if (k.sold_day) r.last_sold_at = days_to_iso_date(*k.sold_day);
        else r.last_sold_at = std::move(k.sold_text);
        if (r.last_sold_at && today_days) {
            if (std::optional<int64_t> sold = iso_date_to_days(*r.last_sold_at))
                r.days_since_last_sale = *today_days - *sold;
        }
        r.stock_value_at_ptr = to_string(k.value);
    }
    TRY_ASSIGN(db::Stmt texts, db::prepare(conn, "SELECT name, manufacturer, schedule FROM products WHERE id = ?1"));
    for (SlowMovingRow& r : out) {
        TRY(texts.reset());
        TRY(texts.bind(1, r.product_id));
        TRY_ASSIGN(bool found, texts.step());
        if (!found) return db_error(db::kNoRows);
        RowReader rd(texts);
        r.product_name = rd.text();
        r.manufacturer = rd.opt_text();
        r.schedule = rd.opt_text();
        TRY(rd.status());
    }
    return out;
}

}  // namespace tamro
