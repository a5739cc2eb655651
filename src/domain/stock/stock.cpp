#include "domain/stock/stock.h"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "domain/core/quantity.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/text.h"

namespace tamro {

namespace {
constexpr const char* kTarget = "stock";
}

// ---- units -----------------------------------------------------------------------

Result<int64_t> packs_to_base(int64_t packs, int64_t factor, std::string_view label) {
    int64_t out = 0;
    if (__builtin_mul_overflow(packs, factor, &out) || out > kMaxQuantity || out < -kMaxQuantity)
        return validation(std::string(label) + " is too large: at most 1,000,000,000 base units");
    return out;
}

Result<Decimal> rate_per_base(Decimal pack_rate, int64_t factor) {
    return div(pack_rate, from_int(effective_conversion(factor)), 4);
}

PacksAndLoose split_packs(int64_t qty_base, int64_t conv_pack_to_base) {
    int64_t c = effective_conversion(conv_pack_to_base);
    int64_t q = qty_base / c;
    int64_t r = qty_base % c;
    if (r < 0) {
        q -= 1;
        r += c;
    }
    return {q, r};
}

// ---- inter-state ------------------------------------------------------------------

bool is_inter_state(const std::optional<std::string>& branch_state_code,
                    const std::optional<std::string>& party_state_code) {
    if (!branch_state_code || !party_state_code) return false;
    std::string_view a = trim_ws(*branch_state_code);
    std::string_view b = trim_ws(*party_state_code);
    if (a.empty() || b.empty()) return false;
    return a != b;
}

// ---- checked inputs -----------------------------------------------------------------

Result<Decimal> parse_non_negative_field(std::string_view label, std::string_view text) {
    TRY_ASSIGN(Decimal v, parse_decimal_field(label, text));
    if (sign(v) < 0) return validation(std::string(label) + " cannot be negative");
    return v;
}

// ---- batches ---------------------------------------------------------------------------

Result<std::optional<std::string>> find_live_batch(sqlite3* conn, const std::string& branch_id,
                                                   const std::string& product_id, const std::string& batch_no) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT id FROM batches WHERE branch_id = ?1 AND product_id = ?2 AND "
                                            "batch_no = ?3 AND deleted_at IS NULL",
                                            branch_id, product_id, batch_no));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<std::string>{};
    return std::optional<std::string>(s.text(0));
}

Result<std::string> insert_batch(sqlite3* conn, const std::string& branch_id, const NewBatch& b,
                                 const std::string& now) {
    std::string id = new_id();
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                "INSERT INTO batches (id, branch_id, product_id, batch_no, mfg_date, expiry_date, mrp, "
                                "ptr, gst_rate, rack_id, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, "
                                "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, 1, 1)",
                                id, branch_id, b.product_id, b.batch_no, b.mfg_date, b.expiry_date, b.mrp, b.ptr,
                                b.gst_rate, b.rack_id, now));
    TRY(s.run());
    return id;
}

Result<std::string> find_or_create_batch(sqlite3* conn, const std::string& branch_id, const NewBatch& b,
                                         const std::string& now) {
    TRY_ASSIGN(std::optional<std::string> found, find_live_batch(conn, branch_id, b.product_id, b.batch_no));
    if (found) return std::move(*found);
    return insert_batch(conn, branch_id, b, now);
}

// ---- the stock ledger --------------------------------------------------------------------

Status post_stock_row(sqlite3* conn, const StockMove& m) {
    if (m.qty_delta == 0)
        return internal("a stock row must move stock (" + m.ref_type + " " + m.ref_id.value_or("") + ")");
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, "
                                            "ref_id, qty_delta, rate, at, user_id, notes, created_at, dirty, cost) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?9, 1, ?11)",
                                            new_id(), m.branch_id, m.product_id, m.batch_id, m.ref_type, m.ref_id,
                                            m.qty_delta, m.rate, m.at, m.notes, m.cost));
    return s.run();
}

Result<std::optional<std::string>> sold_cost(sqlite3* conn, const std::string& branch_id, const std::string& sale_id,
                                             const std::string& batch_id) {
    return db::query_opt_text(conn,
                              "SELECT COALESCE((SELECT cost FROM stock_ledger WHERE branch_id = ?1 AND ref_type = "
                              "'SALE' AND ref_id = ?2 AND batch_id = ?3 AND cost IS NOT NULL LIMIT 1), (SELECT ptr "
                              "FROM batches WHERE id = ?3))",
                              branch_id, sale_id, batch_id);
}

Result<int64_t> batch_stock(sqlite3* conn, const std::string& batch_id) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT qty FROM stock_balances WHERE batch_id = ?1", batch_id));
    TRY_ASSIGN(bool row, s.step());
    return row ? s.i64(0) : int64_t{0};
}

Status check_on_hand(sqlite3* conn, const std::string& branch, const std::string& product_id,
                     const std::string& batch_id, int64_t taking) {
    TRY_ASSIGN(int64_t allow, db::query_i64(conn, "SELECT allow_negative_stock FROM branches WHERE id = ?1", branch));
    if (allow != 0) return {};
    TRY_ASSIGN(int64_t on_hand, batch_stock(conn, batch_id));
    if (taking <= on_hand) return {};
    TRY_ASSIGN(std::optional<std::string> name,
               db::query_opt_text(conn, "SELECT name FROM products WHERE id = ?1", product_id));
    return validation((name ? *name : std::string("This item")) + ": Qty must not exceed on-hand stock");
}

Result<int64_t> batch_stock_from_ledger(sqlite3* conn, const std::string& batch_id) {
    return db::query_i64(conn, "SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE batch_id = ?1", batch_id);
}

Result<int64_t> product_stock(sqlite3* conn, const std::string& branch_id, const std::string& product_id) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT COALESCE(SUM(sb.qty), 0) FROM batches b JOIN stock_balances sb "
                                            "ON sb.batch_id = b.id WHERE b.branch_id = ?1 AND b.product_id = ?2 AND "
                                            "b.deleted_at IS NULL",
                                            branch_id, product_id));
    TRY_ASSIGN(bool row, s.step());
    return row ? s.i64(0) : int64_t{0};
}

// ---- the balance table ----------------------------------------------------------------------
//
// stock_balances and product_stock and their indexes are created by the
// numbered migrations (V0025, which says what each column holds). Kept here:
// the triggers that keep the rows in step with every write, the fill from
// the ledger, and the checks.

namespace {

// The tables' columns in order, as the migrations make them.
constexpr const char* kBalanceColumns =
    "batch_id,branch_id,product_id,qty,live,conv,mrp,ptr,expiry_jd,schedule,rack_key,name";

constexpr const char* kProductColumns = "product_id,branch_id,qty,level,live_qty,last_ptr";

// live_qty of the product whose id is `id` (an expression).
std::string live_qty_of(const std::string& id) {
    return "(SELECT COALESCE(SUM(k.qty), 0) FROM stock_balances k WHERE k.product_id = " + id + " AND k.live = 1)";
}

// last_ptr of the product `id` in branch `branch` (expressions).
std::string last_ptr_of(const std::string& branch, const std::string& id) {
    return "(SELECT n.ptr FROM batches n WHERE n.branch_id = " + branch +
           " AND n.product_id = " + id + " AND n.deleted_at IS NULL ORDER BY n.created_at DESC, n.ptr DESC LIMIT 1)";
}

// Recounts live_qty of the product with id {id}; to follow every change of
// its stock_balances rows, so it runs after them in the same trigger.
std::string live_recount_sql(const std::string& id) {
    return "UPDATE product_stock SET live_qty = " + live_qty_of("product_stock.product_id") +
           " WHERE product_id = " + id + ";";
}

// Reads last_ptr again for the product with id {id}.
std::string last_ptr_sql(const std::string& id) {
    return "UPDATE product_stock SET last_ptr = " +
           last_ptr_of("product_stock.branch_id", "product_stock.product_id") + " WHERE product_id = " + id + ";";
}

// The level of product row `p` (NEW, OLD or an alias).
std::string level_of(const std::string& p) {
    return "(CASE WHEN " + p + ".deleted_at IS NULL AND " + p + ".is_active = 1 AND " + p +
           ".reorder_level_base > 0 THEN " + p + ".reorder_level_base ELSE 0 END)";
}

// The rows the balance tables hold, as views of what they are kept from:
// the triggers copy a view's rows for the batches or products they touch
// instead of each spelling the query out. Every connection reads the
// triggers' text when it opens the store, a query once for each trigger
// that spelled it out; a view's query is read once. A view selected from
// with a key is folded into the statement, so the rows are found by key as
// before. The names carry a version, as the triggers' do.
constexpr const char* kBalanceRowsView = "stock_balance_rows_v1";
constexpr const char* kProductRowsView = "product_stock_rows_v1";

// A batch's balance row, in the table's column order, from batch `b` and
// its product `p` (LEFT JOINed), with the quantity `qty`.
std::string balance_row_of(const std::string& qty) {
    return "b.id AS batch_id, b.branch_id, b.product_id, " + qty +
           " AS qty, (b.deleted_at IS NULL AND p.id IS NOT NULL AND p.deleted_at IS NULL) AS live, "
           "CASE WHEN CAST(p.conv_pack_to_base AS INTEGER) > 1 THEN CAST(p.conv_pack_to_base AS INTEGER) ELSE 1 END "
           "AS conv, b.mrp, b.ptr, julianday(b.expiry_date) AS expiry_jd, p.schedule, "
           "COALESCE(b.rack_id, p.default_rack_id) AS rack_key, p.name";
}

std::string balance_rows_view_sql() {
    return std::string("CREATE VIEW IF NOT EXISTS ") + kBalanceRowsView + " AS SELECT " +
           balance_row_of("(SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl WHERE sl.batch_id = b.id)") +
           " FROM batches b LEFT JOIN products p ON p.id = b.product_id";
}

std::string product_rows_view_sql() {
    return std::string("CREATE VIEW IF NOT EXISTS ") + kProductRowsView +
           " AS SELECT p.id AS product_id, p.branch_id, (SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl "
           "WHERE sl.branch_id = p.branch_id AND sl.product_id = p.id) AS qty, " +
           level_of("p") + " AS level, " + live_qty_of("p.id") + " AS live_qty, " +
           last_ptr_of("p.branch_id", "p.id") + " AS last_ptr FROM products p";
}

// The product_stock row of the products selected by WHERE {} (over
// kProductRowsView as p), summed from the ledger.
std::string product_refresh_sql(const std::string& where) {
    return std::string("INSERT OR REPLACE INTO product_stock (") + kProductColumns + ") SELECT " + kProductColumns +
           " FROM " + kProductRowsView + " p WHERE " + where + ";";
}

// The balance row of the batches selected by WHERE {} (over
// kBalanceRowsView as b), its quantity summed from the ledger.
std::string refresh_sql(const std::string& where) {
    return std::string("INSERT OR REPLACE INTO stock_balances (") + kBalanceColumns + ") SELECT " + kBalanceColumns +
           " FROM " + kBalanceRowsView + " b WHERE " + where + ";";
}

struct TriggerDef {
    const char* name;
    std::string sql;
    // The older triggers this one replaces, which kept every row this one
    // keeps (but for a column a migration filled): no refill when one is
    // swapped for this one.
    std::vector<const char*> replaces = {};
};

// The triggers' names carry a version: a changed body gets a new name, and
// ensure_stock_balances drops every stock_balances trigger it does not know.
const std::vector<TriggerDef>& trigger_defs() {
    static const std::vector<TriggerDef> defs = [] {
        // The product of a batch, by its balance row.
        auto product_of = [](const char* batch_id) {
            return std::string("(SELECT product_id FROM stock_balances WHERE batch_id = ") + batch_id + ")";
        };
        // Batch or product changes that move a batch's balance in or out of
        // its product's live_qty, and those that may change which live batch
        // is a product's newest.
        const std::string batch_live_changed =
            "(OLD.id IS NOT NEW.id OR OLD.product_id IS NOT NEW.product_id OR OLD.deleted_at IS NOT NEW.deleted_at)";
        const std::string batch_newest_changed =
            "(OLD.id IS NOT NEW.id OR OLD.branch_id IS NOT NEW.branch_id OR OLD.product_id IS NOT NEW.product_id OR "
            "OLD.created_at IS NOT NEW.created_at OR OLD.ptr IS NOT NEW.ptr OR OLD.deleted_at IS NOT NEW.deleted_at)";
        // Every batch of a product, in whichever branch it was recorded,
        // found through the balance rows' product index.
        auto batches_of = [](const char* product_id) {
            return std::string("b.batch_id IN (SELECT x.batch_id FROM stock_balances x WHERE x.product_id = ") +
                   product_id + ")";
        };
        const std::string product_live_changed = "(OLD.id IS NOT NEW.id OR OLD.deleted_at IS NOT NEW.deleted_at)";
        std::vector<TriggerDef> d;
        d.push_back({"stock_balances_v4_ledger_ai",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_ledger_ai AFTER INSERT ON stock_ledger BEGIN "
                     "UPDATE stock_balances SET qty = qty + NEW.qty_delta WHERE batch_id = NEW.batch_id; " +
                         refresh_sql("b.batch_id = NEW.batch_id AND NOT EXISTS (SELECT 1 FROM stock_balances x WHERE "
                                     "x.batch_id = NEW.batch_id)") +
                         " " + live_recount_sql(product_of("NEW.batch_id")) + " END",
                     {"stock_balances_v3_ledger_ai", "stock_balances_v2_ledger_ai"}});
        d.push_back({"stock_balances_v4_ledger_ad",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_ledger_ad AFTER DELETE ON stock_ledger BEGIN " +
                         refresh_sql("b.batch_id = OLD.batch_id") + " " + live_recount_sql(product_of("OLD.batch_id")) +
                         " END",
                     {"stock_balances_v3_ledger_ad", "stock_balances_v2_ledger_ad"}});
        d.push_back({"stock_balances_v4_ledger_au",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_ledger_au AFTER UPDATE OF batch_id, qty_delta ON "
                     "stock_ledger BEGIN " +
                         refresh_sql("b.batch_id = OLD.batch_id") + " " + refresh_sql("b.batch_id = NEW.batch_id") + " " +
                         live_recount_sql(product_of("OLD.batch_id")) + " " +
                         live_recount_sql(product_of("NEW.batch_id")) + " END",
                     {"stock_balances_v3_ledger_au", "stock_balances_v2_ledger_au"}});
        d.push_back({"stock_balances_v4_batches_ai",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_batches_ai AFTER INSERT ON batches BEGIN " +
                         refresh_sql("b.batch_id = NEW.id") + " " + live_recount_sql("NEW.product_id") + " " +
                         last_ptr_sql("NEW.product_id") + " END",
                     {"stock_balances_v3_batches_ai", "stock_balances_v2_batches_ai"}});
        d.push_back({"stock_balances_v4_batches_au",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_batches_au AFTER UPDATE OF id, branch_id, "
                     "product_id, mrp, ptr, expiry_date, rack_id, created_at, deleted_at ON batches BEGIN "
                     "DELETE FROM stock_balances WHERE batch_id = OLD.id; " +
                         refresh_sql("b.batch_id = NEW.id") + " " +
                         live_recount_sql("OLD.product_id AND " + batch_live_changed) + " " +
                         live_recount_sql("NEW.product_id AND " + batch_live_changed) + " " +
                         last_ptr_sql("OLD.product_id AND " + batch_newest_changed) + " " +
                         last_ptr_sql("NEW.product_id AND " + batch_newest_changed) + " END",
                     {"stock_balances_v3_batches_au", "stock_balances_v2_batches_au"}});
        d.push_back({"stock_balances_v2_batches_ad",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v2_batches_ad AFTER DELETE ON batches BEGIN "
                     "DELETE FROM stock_balances WHERE batch_id = OLD.id; " +
                         live_recount_sql("OLD.product_id") + " " + last_ptr_sql("OLD.product_id") + " END"});
        d.push_back({"stock_balances_v4_products_au",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_products_au AFTER UPDATE OF id, "
                     "conv_pack_to_base, deleted_at, schedule, default_rack_id, name ON products WHEN OLD.id IS NOT "
                     "NEW.id OR OLD.conv_pack_to_base IS NOT NEW.conv_pack_to_base OR OLD.deleted_at IS NOT "
                     "NEW.deleted_at OR OLD.schedule IS NOT NEW.schedule OR OLD.default_rack_id IS NOT "
                     "NEW.default_rack_id OR OLD.name IS NOT NEW.name BEGIN " +
                         refresh_sql(batches_of("OLD.id")) + " " + refresh_sql(batches_of("NEW.id")) + " " +
                         live_recount_sql("OLD.id AND " + product_live_changed) + " " +
                         live_recount_sql("NEW.id AND " + product_live_changed) + " END",
                     {"stock_balances_v3_products_au", "stock_balances_v2_products_au"}});
        d.push_back({"stock_balances_v4_products_ad",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v4_products_ad AFTER DELETE ON products BEGIN " +
                         refresh_sql(batches_of("OLD.id")) + " END",
                     {"stock_balances_v3_products_ad", "stock_balances_v2_products_ad"}});
        // The per-product rows: qty added to by every stock row, the level
        // following the product; live_qty and last_ptr are kept by the
        // balance triggers above, and read afresh whenever a row is made.
        d.push_back({"stock_balances_v3_product_ledger_ai",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v3_product_ledger_ai AFTER INSERT ON stock_ledger "
                     "BEGIN UPDATE product_stock SET qty = qty + NEW.qty_delta WHERE product_id = NEW.product_id AND "
                     "branch_id = NEW.branch_id; " +
                         product_refresh_sql("p.product_id = NEW.product_id AND NOT EXISTS (SELECT 1 FROM product_stock x "
                                             "WHERE x.product_id = NEW.product_id)") +
                         " END",
                     {"stock_balances_v2_product_ledger_ai"}});
        d.push_back({"stock_balances_v1_product_ledger_ad",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v1_product_ledger_ad AFTER DELETE ON stock_ledger "
                     "BEGIN UPDATE product_stock SET qty = qty - OLD.qty_delta WHERE product_id = OLD.product_id AND "
                     "branch_id = OLD.branch_id; END"});
        d.push_back({"stock_balances_v1_product_ledger_au",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v1_product_ledger_au AFTER UPDATE OF branch_id, "
                     "product_id, qty_delta ON stock_ledger BEGIN UPDATE product_stock SET qty = qty - OLD.qty_delta "
                     "WHERE product_id = OLD.product_id AND branch_id = OLD.branch_id; UPDATE product_stock SET qty = "
                     "qty + NEW.qty_delta WHERE product_id = NEW.product_id AND branch_id = NEW.branch_id; END"});
        d.push_back({"stock_balances_v3_product_ai",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v3_product_ai AFTER INSERT ON products BEGIN " +
                         product_refresh_sql("p.product_id = NEW.id") + " END",
                     {"stock_balances_v2_product_ai"}});
        d.push_back({"stock_balances_v3_product_au",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v3_product_au AFTER UPDATE OF id, branch_id, "
                     "reorder_level_base, is_active, deleted_at ON products BEGIN DELETE FROM product_stock WHERE "
                     "product_id = OLD.id; " +
                         product_refresh_sql("p.product_id = NEW.id") + " END",
                     {"stock_balances_v2_product_au"}});
        d.push_back({"stock_balances_v1_product_ad",
                     "CREATE TRIGGER IF NOT EXISTS stock_balances_v1_product_ad AFTER DELETE ON products BEGIN "
                     "DELETE FROM product_stock WHERE product_id = OLD.id; END"});
        return d;
    }();
    return defs;
}

Result<std::string> table_shape(sqlite3* conn, const char* table) {
    TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", table));
    std::string shape;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        if (!shape.empty()) shape += ',';
        shape += s.text(0);
    }
    return shape;
}

Status fill_balances(sqlite3* conn) {
    TRY(db::exec(conn, "DELETE FROM stock_balances"));
    // Every batch's ledger summed in one pass, not one sum a batch as the
    // view does for the few a trigger touches.
    TRY(db::exec(conn, std::string("INSERT INTO stock_balances (") + kBalanceColumns + ") SELECT " +
                           balance_row_of("COALESCE(s.q, 0)") +
                           " FROM batches b LEFT JOIN products p ON p.id = b.product_id "
                           "LEFT JOIN (SELECT batch_id, SUM(qty_delta) AS q FROM stock_ledger GROUP BY batch_id) s "
                           "ON s.batch_id = b.id"));
    TRY(db::exec(conn, "DELETE FROM product_stock"));
    return db::exec(conn, "INSERT INTO product_stock (product_id, branch_id, qty, level, live_qty, last_ptr) SELECT "
                          "p.id, p.branch_id, COALESCE(s.q, 0), " + level_of("p") + ", COALESCE(l.q, 0), " +
                              last_ptr_of("p.branch_id", "p.id") +
                              " FROM products p LEFT JOIN (SELECT branch_id, product_id, SUM(qty_delta) AS q FROM "
                              "stock_ledger GROUP BY branch_id, product_id) s ON s.branch_id = p.branch_id AND "
                              "s.product_id = p.id LEFT JOIN (SELECT product_id, SUM(qty) AS q FROM stock_balances "
                              "WHERE live = 1 GROUP BY product_id) l ON l.product_id = p.id");
}

}  // namespace

Result<bool> stock_balances_agree(sqlite3* conn) {
    // A balance that left 64 bits is kept by SQLite as REAL; no rebuild can
    // mend it (the ledger itself sums past the range), so it is reported.
    TRY_ASSIGN(int64_t fractional,
               db::query_i64(conn, "SELECT (SELECT COUNT(*) FROM stock_balances WHERE typeof(qty) <> 'integer') + "
                                   "(SELECT COUNT(*) FROM product_stock WHERE typeof(qty) <> 'integer' OR "
                                   "typeof(live_qty) <> 'integer')"));
    if (fractional > 0) {
        TRY_ASSIGN(std::optional<std::string> batch,
                   db::query_opt_text(conn, "SELECT batch_id FROM stock_balances WHERE typeof(qty) <> 'integer' "
                                            "LIMIT 1"));
        log::error(kTarget, "stock balances that are not whole numbers",
                   {{"count", std::to_string(fractional)}, {"first_batch", batch.value_or("")}});
        return false;
    }
    TRY_ASSIGN(int64_t batches, db::query_i64(conn, "SELECT COUNT(*) FROM batches"));
    TRY_ASSIGN(int64_t rows, db::query_i64(conn, "SELECT COUNT(*) FROM stock_balances"));
    if (batches != rows) return false;
    TRY_ASSIGN(int64_t ledger, db::query_i64(conn, "SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger"));
    TRY_ASSIGN(int64_t kept, db::query_i64(conn, "SELECT COALESCE(SUM(qty), 0) FROM stock_balances"));
    if (ledger != kept) return false;
    TRY_ASSIGN(int64_t products, db::query_i64(conn, "SELECT COUNT(*) FROM products"));
    TRY_ASSIGN(int64_t product_rows, db::query_i64(conn, "SELECT COUNT(*) FROM product_stock"));
    if (products != product_rows) return false;
    TRY_ASSIGN(int64_t product_kept, db::query_i64(conn, "SELECT COALESCE(SUM(qty), 0) FROM product_stock"));
    if (product_kept != ledger) return false;
    // Stock over live batches, and a newest rate exactly for the products
    // with a live batch in their branch.
    TRY_ASSIGN(int64_t live, db::query_i64(conn, "SELECT COALESCE(SUM(qty), 0) FROM stock_balances WHERE live = 1"));
    TRY_ASSIGN(int64_t live_kept, db::query_i64(conn, "SELECT COALESCE(SUM(live_qty), 0) FROM product_stock"));
    if (live != live_kept) return false;
    TRY_ASSIGN(int64_t rate_wrong, db::query_i64(conn,
                                                 "SELECT COUNT(*) FROM product_stock k WHERE (k.last_ptr IS NULL) = "
                                                 "EXISTS (SELECT 1 FROM batches b WHERE b.branch_id = k.branch_id "
                                                 "AND b.product_id = k.product_id AND b.deleted_at IS NULL)"));
    return rate_wrong == 0;
}

Status rebuild_stock_balances(sqlite3* conn) {
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY(fill_balances(conn));
    return tx.commit();
}

namespace {

// Whether the balance tables, the views and the triggers are all as this
// version keeps them, told from reads alone.
Result<bool> balances_in_place(sqlite3* conn) {
    TRY_ASSIGN(std::string shape, table_shape(conn, "stock_balances"));
    TRY_ASSIGN(std::string product_shape, table_shape(conn, "product_stock"));
    if (shape != kBalanceColumns || product_shape != kProductColumns) return false;
    TRY_ASSIGN(int64_t views, db::query_i64(conn,
                                            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' AND name IN "
                                            "(?1, ?2)",
                                            kBalanceRowsView, kProductRowsView));
    if (views != 2) return false;
    TRY_ASSIGN(db::Stmt s, db::prepare(conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                       "'stock\\_balances\\_%' ESCAPE '\\'"));
    std::set<std::string> present, wanted;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        present.insert(s.text(0));
    }
    for (const auto& d : trigger_defs()) wanted.insert(d.name);
    return present == wanted;
}

}  // namespace

Status ensure_stock_balances(sqlite3* conn, bool full_check) {
    // Nothing to make or check: no write lock taken, so that processes
    // starting together do not queue for it only to find nothing to do.
    if (!full_check) {
        TRY_ASSIGN(bool in_place, balances_in_place(conn));
        if (in_place) return {};
    }
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // The tables are the migrations' own: one missing or of another shape
    // is a store this version cannot keep stock in, and no rebuild of rows
    // mends it.
    TRY_ASSIGN(std::string shape, table_shape(conn, "stock_balances"));
    TRY_ASSIGN(std::string product_shape, table_shape(conn, "product_stock"));
    if (shape != kBalanceColumns || product_shape != kProductColumns) {
        log::error(kTarget, "stock balance tables missing or of another shape",
                   {{"columns", shape}, {"product_columns", product_shape}});
        return internal("The stock balance tables are missing or damaged (stock_balances: " +
                        (shape.empty() ? std::string("missing") : shape) + "; product_stock: " +
                        (product_shape.empty() ? std::string("missing") : product_shape) +
                        "). Restore the database from a backup.");
    }
    bool rebuild = false;

    // The views the triggers copy rows from, made when missing.
    TRY(db::exec(conn, balance_rows_view_sql()));
    TRY(db::exec(conn, product_rows_view_sql()));

    // Triggers: drop unknown (older) ones, create missing ones. Writes made
    // while one was missing were not counted, so a missing trigger means a
    // rebuild.
    TRY_ASSIGN(db::Stmt s, db::prepare(conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                       "'stock\\_balances\\_%' ESCAPE '\\'"));
    std::vector<std::string> present;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        present.push_back(s.text(0));
    }
    s = db::Stmt();
    for (const auto& name : present) {
        bool known = false;
        for (const auto& d : trigger_defs()) known = known || name == d.name;
        if (!known) TRY(db::exec(conn, "DROP TRIGGER IF EXISTS \"" + name + "\""));
    }
    for (const auto& d : trigger_defs()) {
        bool have = false, had_older = false;
        for (const auto& name : present) {
            have = have || name == d.name;
            for (const char* older : d.replaces) had_older = had_older || name == older;
        }
        if (!have) {
            rebuild = rebuild || !had_older;
            TRY(db::exec(conn, d.sql));
        }
    }
    if (!rebuild && full_check) {
        TRY_ASSIGN(bool agree, stock_balances_agree(conn));
        if (!agree) {
            log::warn(kTarget, "stock_balances out of step with the stock ledger; rebuilding", {});
            rebuild = true;
        }
    }
    if (rebuild) {
        TRY(fill_balances(conn));
        log::info(kTarget, "stock balances rebuilt from the ledger", {});
    }
    return tx.commit();
}

std::jthread start_stock_balance_check(DbState& db) {
    std::string path;
    {
        DbLock lock = lock_db(db);
        const char* file = lock.conn ? sqlite3_db_filename(lock.conn, "main") : nullptr;
        if (!file || !*file) return {};
        path = file;
    }
    auto check = [&db, path](std::stop_token stop) {
        sqlite3* h = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        db::Conn conn(h);
        if (rc != SQLITE_OK) return;
        sqlite3_extended_result_codes(h, 1);
        sqlite3_busy_timeout(h, 5000);
        sqlite3_progress_handler(
            h, 10000, [](void* p) { return static_cast<std::stop_token*>(p)->stop_requested() ? 1 : 0; }, &stop);
        // One read transaction: a consistent snapshot, never a writer's lock.
        Result<bool> agree = false;
        if (!db::exec(h, "BEGIN").ok()) return;
        agree = stock_balances_agree(h);
        (void)db::exec(h, "COMMIT");
        conn.close();
        if (stop.stop_requested()) return;
        if (!agree.ok()) {
            log::warn(kTarget, "could not check the stock balances", {{"e", agree.error().display()}});
            return;
        }
        if (*agree) return;
        log::warn(kTarget, "stock balances out of step with the stock ledger; checking under the lock", {});
        DbLock lock = lock_db(db);
        if (!lock.conn) return;
        Status st = ensure_stock_balances(lock.conn, true);
        if (!st.ok()) log::warn(kTarget, "could not rebuild the stock balances", {{"e", st.error().display()}});
    };
    try {
        return std::jthread(check);
    } catch (const std::system_error&) {
        return {};  // no thread: the next start with a migration checks
    }
}

Result<int64_t> stock_balance_mismatches(sqlite3* conn) {
    // Expected rows built exactly as the rebuild builds them, compared both
    // ways with the kept rows (IS NOT: NULL-safe).
    return db::query_i64(
        conn,
        "WITH want AS (SELECT b.id AS batch_id, b.branch_id, b.product_id, "
        "(SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl WHERE sl.batch_id = b.id) AS qty, "
        "(b.deleted_at IS NULL AND p.id IS NOT NULL AND p.deleted_at IS NULL) AS live, "
        "CASE WHEN CAST(p.conv_pack_to_base AS INTEGER) > 1 THEN CAST(p.conv_pack_to_base AS INTEGER) ELSE 1 END "
        "AS conv, b.mrp, b.ptr, julianday(b.expiry_date) AS expiry_jd, p.schedule, "
        "COALESCE(b.rack_id, p.default_rack_id) AS rack_key, p.name "
        "FROM batches b LEFT JOIN products p ON p.id = b.product_id), "
        // Stock over each product's live batches, summed from the ledger.
        "live_sums AS (SELECT b.product_id, SUM(sl.qty_delta) AS q FROM batches b JOIN stock_ledger sl ON "
        "sl.batch_id = b.id WHERE b.deleted_at IS NULL GROUP BY b.product_id) "
        "SELECT (SELECT COUNT(*) FROM want w LEFT JOIN stock_balances k ON k.batch_id = w.batch_id "
        "WHERE k.batch_id IS NULL OR k.branch_id IS NOT w.branch_id OR k.product_id IS NOT w.product_id OR "
        "k.qty IS NOT w.qty OR k.live IS NOT w.live OR k.conv IS NOT w.conv OR k.mrp IS NOT w.mrp OR "
        "k.ptr IS NOT w.ptr OR k.expiry_jd IS NOT w.expiry_jd OR k.schedule IS NOT w.schedule OR "
        "k.rack_key IS NOT w.rack_key OR k.name IS NOT w.name) + "
        "(SELECT COUNT(*) FROM stock_balances k WHERE NOT EXISTS (SELECT 1 FROM batches b WHERE b.id = k.batch_id)) + "
        "(SELECT COUNT(*) FROM products p LEFT JOIN product_stock k ON k.product_id = p.id LEFT JOIN live_sums l "
        "ON l.product_id = p.id WHERE k.product_id IS "
        "NULL OR k.branch_id IS NOT p.branch_id OR k.level IS NOT " + level_of("p") +
        " OR k.qty IS NOT (SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl WHERE sl.branch_id = "
        "p.branch_id AND sl.product_id = p.id) OR k.live_qty IS NOT (CASE WHEN p.deleted_at IS NULL THEN "
        "COALESCE(l.q, 0) ELSE 0 END) OR k.last_ptr IS NOT " + last_ptr_of("p.branch_id", "p.id") + ") + "
        "(SELECT COUNT(*) FROM product_stock k WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = "
        "k.product_id))");
}

}  // namespace tamro
