/*
 * Reprices batches in bulk inside one transaction. Validated filters pick the product ids, and the
 * requested changes become, for each price, either a fixed value or a factor. Each chosen
 * product's batches, by default only those with stock left in this branch, are read into memory
 * and then rewritten one by one. The first failure returns before the commit, so nothing is
 * written.
 */
#include "domain/masters/bulk_actions.h"

#include <vector>

#include "domain/core/branch.h"
#include "util/decimal.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const BulkUpdateResult& r) {
    JsonObjectWriter(j, 3)
        .add("matched_products", r.matched_products)
        .add("matched_batches", r.matched_batches)
        .add("updated_batches", r.updated_batches);
}

namespace {

// How one of the two prices changes.
struct PriceChange {
    const char* label;                // "MRP", "purchase rate"
    std::optional<Decimal> set;       // the new price, as parsed
    std::optional<Decimal> factor;    // 1 + pct / 100, when no set value
    bool changes() const { return set || factor; }
};

// A zero percentage counts as no change, so it neither satisfies the "at least one change" check
// nor gets validated.
std::optional<double> nonzero(std::optional<double> v) {
    if (v && *v == 0.0) return std::nullopt;
    return v;
}

// set_mrp / set_ptr: present texts must be non-negative numbers.
Result<std::optional<Decimal>> parse_set_value(const std::optional<std::string>& text, const char* field_name) {
    // An absent text yields no set value, leaving the percentage, if any, to decide.
    if (!text) return std::optional<Decimal>{};
    auto d = parse_decimal(*text);
    if (!d.ok()) return validation(std::string(field_name) + " must be a number");
    if (sign(*d) < 0) return validation(std::string(field_name) + " must not be negative");
    return std::optional<Decimal>(*d);
}

// The factor keeps the double's exact value (1 + 10/100 is about
// 1.1000000000000000888), so 12.35 raised by 10 % rounds to 13.59.
Result<std::optional<Decimal>> percentage_factor(std::optional<double> pct, const char* field_name) {
    if (!pct) return std::optional<Decimal>{};
    // A value below -100 would give a negative factor. At exactly -100 the factor is 0 and every
    // price becomes 0.00.
    if (*pct < -100.0) return validation(std::string(field_name) + " must not be below -100");
    auto f = decimal_from_double_exact(1.0 + *pct / 100.0);
    // Reached when the double cannot be turned into an exact decimal.
    if (!f.ok()) return validation(std::string(field_name) + " is too large");
    return std::optional<Decimal>(*f);
}

// The new text of one price of one batch; the stored text is kept as it is
// when this price does not change.
Result<std::string> new_price(const PriceChange& c, const std::string& stored, const std::string& batch_no) {
    if (c.set) return to_string(*c.set);
    if (!c.factor) return stored;
    // The stored text is trimmed only to parse it; an unchanged price is returned untrimmed.
    auto current = parse_decimal(trim_ws(stored));
    if (!current.ok())
        return validation(std::string("The ") + c.label + " of batch " + batch_no + " is not a number: " + stored);
    TRY_ASSIGN(Decimal product, mul(*current, *c.factor));
    // Rounding to 2 places follows the multiply, e.g. 40.00 × 0.8 (as its double) gives 32.00. A
    // negative stored price with a positive factor is what trips the check below.
    Decimal rounded = round_dp(product, 2);
    if (sign(rounded) < 0)
        return validation(std::string("The new ") + c.label + " of batch " + batch_no + " would be negative");
    return to_string(rounded);
}

struct BatchPrices {
    std::string id, batch_no, mrp, ptr;
};

}  // namespace

Result<BulkUpdateResult> bulk_update_batch_prices(sqlite3* conn, const BulkUpdateMrpRateInput& in) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    // Blank or whitespace-only filters count as absent.
    auto product_id = non_empty_trimmed(in.product_id);
    auto manufacturer = non_empty_trimmed(in.manufacturer);
    auto schedule = non_empty_trimmed(in.schedule);
    if (!product_id && !manufacturer && !schedule)
        return validation("At least one filter (product, manufacturer, or schedule) must be set");

    PriceChange mrp{"MRP", {}, {}};
    PriceChange ptr{"purchase rate", {}, {}};
    TRY_ASSIGN(mrp.set, parse_set_value(non_empty_trimmed(in.set_mrp), "set_mrp"));
    TRY_ASSIGN(ptr.set, parse_set_value(non_empty_trimmed(in.set_ptr), "set_ptr"));
    auto mrp_pct = nonzero(in.mrp_pct_change);
    auto ptr_pct = nonzero(in.ptr_pct_change);
    if (!mrp.set && !ptr.set && !mrp_pct && !ptr_pct)
        return validation("Specify at least one of: mrp_pct_change, ptr_pct_change, set_mrp, set_ptr");
    // A set value wins; its percentage is then not used and not checked.
    if (!mrp.set) {
        TRY_ASSIGN(mrp.factor, percentage_factor(mrp_pct, "mrp_pct_change"));
    }
    if (!ptr.set) {
        TRY_ASSIGN(ptr.factor, percentage_factor(ptr_pct, "ptr_pct_change"));
    }
    // Also the timestamp written to every updated batch, one value for the whole run.
    const bool only_in_stock = in.only_in_stock.value_or(true);
    const std::string now = now_timestamp();

    TRY_ASSIGN(db::Tx tx, db::begin(conn));

    // Filters are bound, numbered after the branch (?1) in the order added.
    std::string sql = "SELECT id FROM products WHERE branch_id = ?1 AND deleted_at IS NULL";
    std::vector<std::string> params;
    // A product id makes manufacturer and schedule ignored.
    if (product_id) {
        sql += " AND id = ?2";
        params.push_back(*product_id);
    } else {
        if (manufacturer) {
            params.push_back(*manufacturer);
            // The placeholder number is read after the push, so the first filter is ?2 and the
            // second ?3. With only a schedule, it is ?2.
            sql += " AND LOWER(COALESCE(manufacturer,'')) = LOWER(?" + std::to_string(params.size() + 1) + ")";
        }
        if (schedule) {
            params.push_back(*schedule);
            sql += " AND COALESCE(schedule,'') = ?" + std::to_string(params.size() + 1);
        }
    }
    std::vector<std::string> products;
    {
        // The branch takes ?1 here; the loop below binds each filter at its index plus 2, matching
        // the numbering above.
        TRY_ASSIGN(db::Stmt s, db::query(conn, sql, branch));
        for (size_t i = 0; i < params.size(); ++i) TRY(s.bind(static_cast<int>(i) + 2, params[i]));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            products.push_back(s.text(0));
        }
    }

    BulkUpdateResult out;
    out.matched_products = static_cast<int64_t>(products.size());
    if (products.empty()) return out;  // the transaction rolls back

    std::string batch_sql = "SELECT id, batch_no, mrp, ptr FROM batches WHERE product_id = ?1 AND deleted_at IS NULL";
    // In stock means the ledger's qty_delta for that batch in this branch sums above zero. ?2
    // exists only in this clause, so the branch is bound only in this case.
    if (only_in_stock)
        batch_sql +=
            " AND id IN (SELECT batch_id FROM stock_ledger WHERE branch_id = ?2 AND product_id = ?1 "
            "GROUP BY batch_id HAVING SUM(qty_delta) > 0)";

    TRY_ASSIGN(db::Stmt select_batches, db::prepare(conn, batch_sql));
    TRY_ASSIGN(db::Stmt write_batch,
               db::prepare(conn, "UPDATE batches SET mrp = ?1, ptr = ?2, updated_at = ?3, dirty = 1 WHERE id = ?4"));
    std::vector<BatchPrices> batches;
    for (const std::string& product : products) {
        // Read the product's batches first, then write them.
        batches.clear();
        TRY(select_batches.reset());
        TRY(only_in_stock ? select_batches.bind_all(product, branch) : select_batches.bind_all(product));
        for (;;) {
            TRY_ASSIGN(bool row, select_batches.step());
            if (!row) break;
            batches.push_back(BatchPrices{select_batches.text(0), select_batches.text(1), select_batches.text(2),
                                          select_batches.text(3)});
        }
        // Resetting ends the read before any UPDATE on the same table runs.
        TRY(select_batches.reset());
        for (const BatchPrices& b : batches) {
            TRY_ASSIGN(std::string new_mrp, new_price(mrp, b.mrp, b.batch_no));
            TRY_ASSIGN(std::string new_ptr, new_price(ptr, b.ptr, b.batch_no));
            // Every selected batch is rewritten and marked dirty, even when neither price text
            // changes.
            TRY(write_batch.bind_all(new_mrp, new_ptr, now, b.id));
            TRY(write_batch.run());
            TRY(write_batch.reset());
            ++out.matched_batches;
            // The two counters always move together: every matched batch is written.
            ++out.updated_batches;
        }
    }
    // Only reached when every batch priced and wrote; any earlier return leaves the transaction
    // uncommitted.
    TRY(tx.commit());
    return out;
}

}  // namespace tamro
