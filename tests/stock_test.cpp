// Batches, the stock ledger and the kept per-batch balance: units, the
// inter-state rule, batch look-up, and the balance staying equal to the
// ledger's sum whoever writes, and rebuilt when it is not.
#include <gtest/gtest.h>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "domain/stock/stock.h"
#include "stock_fixture.h"

namespace tamro::testing {
namespace {

// Each case is qty, conversion, then expected packs and loose units. Loose units stay
// non-negative, so -3 in packs of 10 is -1 pack and 7 loose. A conversion of 0 or less counts as
// 1, so 7 gives 7 packs and 0 loose.
TEST(StockUnits, PacksLooseAndConversion) {
    struct Case {
        int64_t qty, conv, packs, loose;
    };
    for (const auto& c : std::initializer_list<Case>{
             {25, 10, 2, 5}, {-3, 10, -1, 7}, {-10, 10, -1, 0}, {7, 0, 7, 0}, {7, 1, 7, 0}, {7, -4, 7, 0}, {0, 10, 0, 0}}) {
        PacksAndLoose pl = split_packs(c.qty, c.conv);
        EXPECT_EQ(pl.packs, c.packs) << c.qty << "/" << c.conv;
        EXPECT_EQ(pl.loose, c.loose) << c.qty << "/" << c.conv;
    }
    EXPECT_EQ(effective_conversion(0), 1);
    EXPECT_EQ(effective_conversion(-5), 1);
    EXPECT_EQ(effective_conversion(15), 15);
    // 30.40 over 15 base units is 2.02666…, shown rounded to four places. A conversion of 0 counts
    // as 1, so 7 becomes 7.0000.
    EXPECT_EQ(to_string(*rate_per_base(*parse_decimal("30.40"), 15)), "2.0267");
    EXPECT_EQ(to_string(*rate_per_base(*parse_decimal("7"), 0)), "7.0000");
    // 2^62 packs of 10 is past the int64 range, so the conversion must fail instead of wrapping.
    EXPECT_FALSE(packs_to_base(int64_t{1} << 62, 10, "x").ok());
}

// Both state codes are trimmed before comparing. A blank or absent code on either side means
// intra-state, never inter-state.
TEST(StockUnits, InterStateTrimsAndTreatsBlankAsAbsent) {
    using O = std::optional<std::string>;
    struct Case {
        O branch, party;
        bool inter;
    };
    for (const auto& c : std::initializer_list<Case>{{O("27"), O("29"), true},
                                                     {O("27"), O("27"), false},
                                                     {O("27"), O(" 27\t"), false},
                                                     {O(" 29 "), O("27"), true},
                                                     {O("27"), std::nullopt, false},
                                                     {std::nullopt, O("29"), false},
                                                     {O("27"), O(""), false},
                                                     {O("   "), O("29"), false}}) {
        EXPECT_EQ(is_inter_state(c.branch, c.party), c.inter)
            << c.branch.value_or("NULL") << " / " << c.party.value_or("NULL");
    }
}

// Surrounding spaces are trimmed. The messages name the field passed in, and a comma is not taken
// as a decimal point.
TEST(StockUnits, NonNegativeFields) {
    EXPECT_EQ(to_string(*parse_non_negative_field("MRP", " 12.5 ")), "12.5");
    EXPECT_EQ(parse_non_negative_field("MRP", "-1").error().display(), "validation: MRP cannot be negative");
    EXPECT_EQ(parse_non_negative_field("MRP", "1,5").error().display(), "validation: MRP is not a valid number: 1,5");
}

// Fixture for direct stock calls. Batches get MRP 50 and purchase rate 3.2, and every movement is
// an adjustment posted through the service.
struct StockBook : StockStore {
    // Returns an empty id after a failed insert, once the expectation has already reported it.
    std::string batch(const std::string& product_id, const std::string& no, const std::string& expiry = "2030-01-31") {
        NewBatch b{product_id, no, std::nullopt, expiry, "50", "3.2", "12", std::nullopt};
        auto id = insert_batch(conn(), branch_id, b, now_timestamp());
        EXPECT_TRUE(id.ok()) << id.error().display();
        return id.ok() ? *id : "";
    }
    // Being void, a failed ASSERT here ends only this helper. The test itself goes on.
    void move(const std::string& product_id, const std::string& batch_id, int64_t qty) {
        StockMove m{branch_id, product_id, batch_id, kStockAdjustment, "doc", qty, std::nullopt, "test",
                    now_timestamp()};
        Status st = post_stock_row(conn(), m);
        ASSERT_TRUE(st.ok()) << st.error().display();
    }
    // Reads the kept balance, not the ledger sum, and dereferences without checking for an error.
    int64_t kept(const std::string& batch_id) { return *batch_stock(conn(), batch_id); }
};

// Look-up is by product and exact batch number. Find-or-create returns the existing batch and
// leaves its stored MRP as it was.
TEST_F(StockBook, FindOrCreateByNaturalKey) {
    std::string a = product("Dolo"), b = product("Crocin");
    std::string x = batch(a, "AB1");
    EXPECT_EQ(**find_live_batch(conn(), branch_id, a, "AB1"), x);
    // Batch numbers match case-sensitively, so "ab1" finds nothing.
    EXPECT_FALSE(find_live_batch(conn(), branch_id, a, "ab1")->has_value());
    EXPECT_FALSE(find_live_batch(conn(), branch_id, b, "AB1")->has_value());
    NewBatch nb{a, "AB1", std::nullopt, "2031-01-01", "99", "9", "5", std::nullopt};
    EXPECT_EQ(*find_or_create_batch(conn(), branch_id, nb, now_timestamp()), x);
    EXPECT_EQ(text("SELECT mrp FROM batches WHERE id = '" + x + "'"), "50");
    nb.product_id = b;
    // The same batch number under another product is a separate batch.
    EXPECT_NE(*find_or_create_batch(conn(), branch_id, nb, now_timestamp()), x);
    EXPECT_EQ(kept(x), 0);
    EXPECT_EQ(*batch_stock_from_ledger(conn(), x), 0);
    // A second live batch with the same key is refused by the unique index.
    EXPECT_FALSE(insert_batch(conn(), branch_id, NewBatch{a, "AB1", {}, "2030-01-01", "1", "1", "1", {}}, "t").ok());
    // A zero-quantity movement is refused as an internal error, not a validation error.
    StockMove zero{branch_id, a, x, kStockAdjustment, "d", 0, {}, {}, "t"};
    EXPECT_EQ(post_stock_row(conn(), zero).error().kind, ErrorKind::Internal);
}

// Whoever writes — the posting service, raw SQL, the price update, a product
// edit — the kept balance equals the ledger's sum after every statement.
TEST_F(StockBook, BalanceFollowsEveryWrite) {
    std::string rack = this->rack("R1");
    ProductSpec ps{"Dolo", 10, "12", "H"};
    std::string p = product(ps);
    std::string b1 = batch(p, "B1"), b2 = batch(p, "B2", "not a date");
    auto sound = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_BOOKS_SOUND(conn());
    };
    sound("batches created");
    // b1 ends at 40 - 15 = 25 and b2 at 7, so the product total is 32.
    move(p, b1, 40);
    move(p, b1, -15);
    move(p, b2, 7);
    EXPECT_EQ(kept(b1), 25);
    EXPECT_EQ(*product_stock(conn(), branch_id, p), 32);
    sound("posted");
    // A raw ledger row with no ref_id, bypassing the service, still moves b1 from 25 to 20.
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) VALUES "
         "('raw', '" + branch_id + "', '" + p + "', '" + b1 + "', 'SALE', -5, 't', 't')");
    EXPECT_EQ(kept(b1), 20);
    sound("raw insert");
    // Moving the row to b2 gives b1 back its 5, so it reads 25, and takes them from b2: 7 - 5 = 2.
    exec("UPDATE stock_ledger SET batch_id = '" + b2 + "' WHERE id = 'raw'");
    EXPECT_EQ(kept(b1), 25);
    EXPECT_EQ(kept(b2), 2);
    exec("DELETE FROM stock_ledger WHERE id = 'raw'");
    sound("update and delete of a ledger row");
    exec("UPDATE batches SET mrp = '55', ptr = '3.5', rack_id = '" + rack + "' WHERE id = '" + b1 + "'");
    exec("UPDATE products SET conv_pack_to_base = 0, schedule = 'H1', default_rack_id = '" + rack + "' WHERE id = '" +
         p + "'");
    sound("batch and product edits");
    // Retiring the product makes its batches' balance rows read not live.
    exec("UPDATE products SET deleted_at = 'x' WHERE id = '" + p + "'");
    EXPECT_EQ(count("SELECT live FROM stock_balances WHERE batch_id = '" + b1 + "'"), 0);
    exec("UPDATE products SET deleted_at = NULL, reorder_level_base = 50 WHERE id = '" + p + "'");
    // The reorder level follows the product, but reads 0 while the product is inactive.
    EXPECT_EQ(count("SELECT level FROM product_stock WHERE product_id = '" + p + "'"), 50);
    exec("UPDATE products SET is_active = 0 WHERE id = '" + p + "'");
    EXPECT_EQ(count("SELECT level FROM product_stock WHERE product_id = '" + p + "'"), 0);
    exec("UPDATE products SET is_active = 1 WHERE id = '" + p + "'");
    sound("reorder level and activity");
    // A retired batch drops out of the product's stock: 32 - 7 leaves 25.
    exec("UPDATE batches SET deleted_at = 'x' WHERE id = '" + b2 + "'");
    EXPECT_EQ(*product_stock(conn(), branch_id, p), 25);
    sound("retirements");
    // A refused write (rolled back) leaves the balance as it was.
    {
        // tx is never committed, so the 100 seen inside the block is gone once it ends.
        auto tx = db::begin(conn());
        move(p, b1, 100);
        EXPECT_EQ(kept(b1), 125);
    }
    EXPECT_EQ(kept(b1), 25);
    sound("rollback");
}

// ensure_stock_balances compares the kept tables with the ledger and batches, and rebuilds them
// where they differ.
TEST_F(StockBook, RebuiltWhenMissingOrOutOfStep) {
    std::string p = product("Dolo");
    std::string b = batch(p, "B1");
    move(p, b, 12);
    // Knocked out of step behind the triggers' back: the start-up check mends it.
    exec("UPDATE stock_balances SET qty = 999");
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    EXPECT_EQ(kept(b), 12);
    exec("UPDATE product_stock SET qty = 999");
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    EXPECT_EQ(count("SELECT qty FROM product_stock WHERE product_id = '" + p + "'"), 12);
    // The stock over live batches and the newest rate likewise.
    exec("UPDATE product_stock SET live_qty = 999");
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    EXPECT_EQ(count("SELECT live_qty FROM product_stock WHERE product_id = '" + p + "'"), 12);
    exec("UPDATE product_stock SET last_ptr = NULL");
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    EXPECT_EQ(text("SELECT last_ptr FROM product_stock WHERE product_id = '" + p + "'"), "3.2");
    // Written while a trigger was missing: recreated and rebuilt.
    exec("DROP TRIGGER stock_balances_v4_ledger_ai");
    move(p, b, 3);
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    EXPECT_EQ(kept(b), 15);
    move(p, b, -4);
    EXPECT_EQ(kept(b), 11);
    EXPECT_BOOKS_SOUND(conn());
    // The tables are the migrations' own: gone or of another shape, the
    // start stops with a clear error instead of making them in code.
    for (const char* damage : {"DROP TABLE product_stock",
                               "DROP TABLE stock_balances; CREATE TABLE stock_balances (batch_id TEXT PRIMARY KEY, "
                               "qty INTEGER)"}) {
        // A missing table, or one with the wrong columns, ends in an error whose text starts with
        // the quoted message. The tables are not recreated here.
        exec(damage);
        Status st = ensure_stock_balances(conn());
        ASSERT_FALSE(st.ok()) << damage;
        EXPECT_EQ(st.error().display().find("internal: The stock balance tables are missing or damaged"), 0u)
            << st.error().display();
    }
}

// A store as the release before the balance rows kept the product's name
// left it (the older triggers, no name column): the upgrade fills the names
// and swaps the triggers without refilling the rows, and batches made
// afterwards get their name too.
TEST_F(StockBook, AnUpgradedStoreKeepsEveryBatchsNameWithoutARefill) {
    std::string p = product("Dolo");
    std::string b1 = batch(p, "B1");
    move(p, b1, 5);
    // Turns today's trigger SQL into the older form: v2 names, no name column in inserts or
    // selects, and no rename condition.
    auto older = [](std::string sql) {
        auto cut = [&](const std::string& from, const std::string& to) {
            for (size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), to);
        };
        cut("stock_balances_v4_", "stock_balances_v2_");
        cut(",rack_key,name)", ",rack_key)");
        cut(",rack_key,name FROM", ",rack_key FROM");
        cut("default_rack_id, name ON products", "default_rack_id ON products");
        cut(" OR OLD.name IS NOT NEW.name", "");
        return sql;
    };
    std::vector<std::pair<std::string, std::string>> triggers;
    {
        auto s = db::query(conn(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                   "'stock\\_balances\\_v4\\_%' ESCAPE '\\'");
        ASSERT_TRUE(s.ok());
        while (*s->step()) triggers.emplace_back(s->text(0), s->text(1));
    }
    // The upgrade path expects exactly seven v4 triggers to swap.
    ASSERT_EQ(triggers.size(), 7u);
    for (const auto& [name, sql] : triggers) {
        exec("DROP TRIGGER " + name);
        // Guards the rewrite: if any "name)" survives, the older trigger would refer to a dropped
        // column.
        ASSERT_EQ(older(sql).find("name)"), std::string::npos) << sql;
        exec(older(sql));
    }
    // Removes the name column and its indexes and restores the older index. It also clears
    // migration history from version 30 on, so those migrations run again.
    exec("DROP INDEX idx_stock_balances_expiry_name; DROP INDEX idx_stock_balances_in_stock_expiry_name; "
         "ALTER TABLE stock_balances DROP COLUMN name; "
         "CREATE INDEX idx_stock_balances_expiry ON stock_balances(branch_id, live, expiry_jd); "
         "DELETE FROM refinery_schema_history WHERE version >= 30");  // the later ones drop only what is there
    // A marker value that only a full refill would overwrite.
    exec("UPDATE stock_balances SET mrp = 'kept' WHERE batch_id = '" + b1 + "'");  // a refill would mend it

    ASSERT_TRUE(db::run_migrations(app->db.conn, sqlite3_db_filename(conn(), "main")).ok());
    ASSERT_TRUE(ensure_stock_balances(conn()).ok());
    // After the upgrade the name is filled in while the marker survives, which shows no refill
    // ran.
    EXPECT_EQ(text("SELECT name || ' ' || mrp FROM stock_balances WHERE batch_id = '" + b1 + "'"), "Dolo kept");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'stock\\_balances\\_v4\\_%' ESCAPE "
                    "'\\'"),
              7);
    exec("UPDATE stock_balances SET mrp = '50' WHERE batch_id = '" + b1 + "'");
    std::string b2 = batch(p, "B2");
    move(p, b2, 3);
    // Renaming the product must reach both balance rows, the upgraded one and the one made after,
    // through the new triggers.
    exec("UPDATE products SET name = 'Dolo 650' WHERE id = '" + p + "'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_balances WHERE name = 'Dolo 650'"), 2);
    EXPECT_EQ(*stock_balance_mismatches(conn()), 0);
}

}  // namespace
}  // namespace tamro::testing
