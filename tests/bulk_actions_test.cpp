// Bulk price update: who may run it, which batches it selects, how it
// rounds, and that a refused update writes nothing.
#include "masters_fixture.h"

namespace tamro {
namespace {

// Seeds products and batches that each filter tells apart: b2 nets 5 - 5 = 0 and b4 has no ledger
// rows, so both are out of stock; b6 is a retired batch and b7 belongs to the retired product p4.
struct PriceStore : testing::MasterStore {
    std::string p1, p2, p3, p4;

    void SetUp() override {
        MasterStore::SetUp();
        // Signs in as admin, the only role the refusal test shows the update accepting.
        sign_in("admin");
        p1 = product("Dolo", "'MICRO LABS'", "'H'");
        p2 = product("Crocin", "'Micro Labs'", "NULL");
        p3 = product("Azee", "'Cipla'", "'H'");
        p4 = product("Old", "'MICRO LABS'", "'H'", true);
        batch("b1", p1, "12.35", "10.00", {10});
        batch("b2", p1, "12.25", "9.5", {5, -5});
        batch("b3", p2, "100", "80", {3});
        batch("b4", p2, "10.05", "8", {});
        batch("b5", p3, "50.00", "40.00", {1});
        batch("b6", p1, "1", "1", {5}, true);
        batch("b7", p4, "1", "1", {5});
    }

    // mfr_sql and schedule_sql are pasted into the SQL as they stand, so callers pass quoted
    // literals or NULL; retired fills deleted_at.
    std::string product(const std::string& name, const std::string& mfr_sql, const std::string& schedule_sql,
                        bool retired = false) {
        std::string id = new_id();
        exec("INSERT INTO products (id, branch_id, name, manufacturer, schedule, hsn_code, created_at, updated_at, "
             "deleted_at) VALUES ('" + id + "', '" + branch_id + "', '" + name + "', " + mfr_sql + ", " +
             schedule_sql + ", '3004', 'c', 'c', " + (retired ? "'gone'" : "NULL") + ")");
        return id;
    }

    // The batch number repeats the id, and each entry of moves becomes one GRN ledger row, so a
    // batch's stock is the sum of moves.
    void batch(const std::string& id, const std::string& product, const std::string& mrp, const std::string& ptr,
               std::vector<int> moves, bool retired = false) {
        exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, "
             "updated_at, deleted_at) VALUES ('" + id + "', '" + branch_id + "', '" + product + "', '" + id +
             "', '2027-01-31', '" + mrp + "', '" + ptr + "', '12', 'c', 'c', " + (retired ? "'gone'" : "NULL") + ")");
        for (int q : moves)
            exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) "
                 "VALUES ('" + new_id() + "', '" + branch_id + "', '" + product + "', '" + id + "', 'GRN', " +
                 std::to_string(q) + ", 'c', 'c')");
    }

    // "id mrp ptr" of every batch, in id order.
    std::vector<std::string> prices() {
        std::vector<std::string> out;
        auto s = db::query(conn(), "SELECT id, mrp, ptr FROM batches ORDER BY id");
        while (s.ok() && *s->step()) out.push_back(s->text(0) + " " + s->text(1) + " " + s->text(2));
        return out;
    }
    // Restores SetUp's price texts (b6 and b7 fall to ELSE '1') and clears dirty and updated_at,
    // so each case's counts see only its own writes.
    void reset_prices() {
        exec("UPDATE batches SET mrp = CASE id WHEN 'b1' THEN '12.35' WHEN 'b2' THEN '12.25' WHEN 'b3' THEN '100' "
             "WHEN 'b4' THEN '10.05' WHEN 'b5' THEN '50.00' ELSE '1' END, ptr = CASE id WHEN 'b1' THEN '10.00' "
             "WHEN 'b2' THEN '9.5' WHEN 'b3' THEN '80' WHEN 'b4' THEN '8' WHEN 'b5' THEN '40.00' ELSE '1' END, "
             "updated_at = 'c', dirty = 0");
    }
    // Wraps the filters and changes under "input" for bulk_update_mrp_rate.
    Json bulk(const Json& input) { return ok("bulk_update_mrp_rate", {{"input", input}}); }
};

using V = std::vector<std::string>;
// Prices as SetUp wrote them, text for text: an untouched batch keeps "9.5", not "9.50".
const V kOriginal = {"b1 12.35 10.00", "b2 12.25 9.5", "b3 100 80", "b4 10.05 8",
                     "b5 50.00 40.00", "b6 1 1",       "b7 1 1"};

// Manufacturer matches ignoring case and outer spaces, schedule matches exactly ("h" finds
// nothing), product_id outweighs other filters (p1 with Cipla still matches), set values replace
// percentages and are kept as written once trimmed ("+60" is stored as "60"), and unknown or
// retired products match nothing without error.
TEST_F(PriceStore, SelectionsAndRounding) {
    // Percent changes come out with two decimals: b2 12.25 x 1.1 = 13.475 gives 13.48, b4 10.05 x
    // 0.9 = 9.045 gives 9.05, and -100 gives 0.00.
    struct Case {
        Json input;
        // Batches count only when in stock unless only_in_stock is false: micro labs gives 2 (b1,
        // b3), or 4 without the stock rule.
        std::array<int, 3> counts;  // matched products, matched batches, updated batches
        V changed;                  // batches that differ from kOriginal, "id mrp ptr"
    } cases[] = {
        // The factor keeps the double's value: 12.35 x 1.1000000000000000888 lies above 13.585.
        {{{"manufacturer", "micro labs"}, {"mrp_pct_change", 10}}, {2, 2, 2}, {"b1 13.59 10.00", "b3 110.00 80"}},
        {{{"manufacturer", " micro labs "}, {"mrp_pct_change", 10}, {"only_in_stock", false}},
         {2, 4, 4},
         {"b1 13.59 10.00", "b2 13.48 9.5", "b3 110.00 80", "b4 11.06 8"}},
        {{{"product_id", p2}, {"mrp_pct_change", -10}, {"only_in_stock", false}},
         {1, 2, 2},
         {"b3 90.00 80", "b4 9.05 8"}},
        {{{"schedule", "H"}, {"ptr_pct_change", 10}}, {2, 2, 2}, {"b1 12.35 11.00", "b5 50.00 44.00"}},
        {{{"manufacturer", "MICRO LABS"}, {"schedule", "H"}, {"set_ptr", "7.125"}}, {1, 1, 1}, {"b1 12.35 7.125"}},
        {{{"schedule", "h"}, {"set_mrp", "1"}}, {0, 0, 0}, {}},
        {{{"product_id", p1}, {"manufacturer", "Cipla"}, {"set_mrp", " 99.999 "}, {"mrp_pct_change", 50}},
         {1, 1, 1},
         {"b1 99.999 10.00"}},
        {{{"product_id", "no-such-product"}, {"set_mrp", "5"}}, {0, 0, 0}, {}},
        {{{"product_id", p4}, {"set_mrp", "5"}}, {0, 0, 0}, {}},
        {{{"product_id", p3}, {"set_mrp", "+60"}, {"set_ptr", "0"}, {"mrp_pct_change", 0}}, {1, 1, 1}, {"b5 60 0"}},
        {{{"product_id", p3}, {"ptr_pct_change", -100}}, {1, 1, 1}, {"b5 50.00 0.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // Each case starts from the seeded prices, or the previous case's update would carry over.
        reset_prices();
        Json r = bulk(c.input);
        EXPECT_EQ(r, Json({{"matched_products", c.counts[0]},
                           {"matched_batches", c.counts[1]},
                           {"updated_batches", c.counts[2]}}));
        // Batch ids are two characters, so the first three, such as "b1 ", pick the one entry a
        // changed line replaces.
        V expected = kOriginal;
        for (const std::string& ch : c.changed)
            for (std::string& e : expected)
                if (e.substr(0, 3) == ch.substr(0, 3)) e = ch;
        EXPECT_EQ(prices(), expected);
        // Each updated batch, and no other, is marked dirty and gets a new updated_at.
        EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE dirty = 1"), c.counts[2]);
        EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE updated_at <> 'c'"), c.counts[2]);
    }
    // No case changed any batch's version.
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE version <> 1"), 0);
}

// A blank manufacturer counts as no filter and is reported before the bad set_mrp; a zero
// percentage or blank set value counts as no change.
TEST_F(PriceStore, RefusedUpdatesWriteNothing) {
    struct Case {
        Json input;
        const char* message;
    } cases[] = {
        {{{"manufacturer", "  "}, {"set_mrp", "abc"}},
         "validation: At least one filter (product, manufacturer, or schedule) must be set"},
        {{{"schedule", "H"}, {"set_mrp", "abc"}}, "validation: set_mrp must be a number"},
        {{{"schedule", "H"}, {"set_ptr", "1,5"}}, "validation: set_ptr must be a number"},
        {{{"schedule", "H"}, {"mrp_pct_change", 0}, {"set_mrp", "   "}},
         "validation: Specify at least one of: mrp_pct_change, ptr_pct_change, set_mrp, set_ptr"},
        // Prices never turn negative.
        {{{"schedule", "H"}, {"set_mrp", "-5"}}, "validation: set_mrp must not be negative"},
        {{{"schedule", "H"}, {"ptr_pct_change", -100.5}}, "validation: ptr_pct_change must not be below -100"},
        {{{"schedule", "H"}, {"mrp_pct_change", 1e300}}, "validation: mrp_pct_change is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        EXPECT_EQ(fail("bulk_update_mrp_rate", {{"input", c.input}}), c.message);
    }
    // After every refusal the prices still read as seeded.
    EXPECT_EQ(prices(), kOriginal);

    // Signed out, then signed in as cashier: both refused before anything is written.
    set_session_user(app->auth, std::nullopt);
    EXPECT_EQ(fail("bulk_update_mrp_rate", {{"input", {{"schedule", "H"}, {"set_mrp", "1"}}}}),
              "validation: Sign in to bulk-update prices");
    sign_in("cashier");
    EXPECT_EQ(fail("bulk_update_mrp_rate", {{"input", {{"schedule", "H"}, {"set_mrp", "1"}}}}),
              "validation: Only an admin can bulk-update prices. You are signed in as cashier.");
    EXPECT_EQ(prices(), kOriginal);
}

// A ptr that is not a number blocks only an update that changes ptr.
TEST_F(PriceStore, AStoredPriceThatIsNotANumberIsKeptOrStopsTheWholeUpdate) {
    exec("UPDATE batches SET ptr = 'n/a' WHERE id = 'b1'");
    // Only the MRP changes: the purchase rate's text stays as it was.
    EXPECT_EQ(bulk({{"product_id", p1}, {"mrp_pct_change", 10}})["updated_batches"], 1);
    EXPECT_EQ(text("SELECT mrp || ' ' || ptr FROM batches WHERE id = 'b1'"), "13.59 n/a");

    // The purchase rate is to change and cannot be read: nothing is written,
    // not even the batches of the other product handled in the same call.
    EXPECT_EQ(fail("bulk_update_mrp_rate",
                   {{"input", {{"manufacturer", "micro labs"}, {"ptr_pct_change", 5}, {"only_in_stock", false}}}}),
              "validation: The purchase rate of batch b1 is not a number: n/a");
    // b2, b3 and b4 were matched with b1 yet keep 9.5, 80 and 8, so the refusal came before any
    // write.
    EXPECT_EQ(text("SELECT group_concat(ptr, ',') FROM (SELECT ptr FROM batches ORDER BY id)"), "n/a,9.5,80,8,40.00,1,1");

    // Under +10% b3's MRP of -5 would become -5.5, which refuses the whole call.
    exec("UPDATE batches SET mrp = '-5' WHERE id = 'b3'");
    EXPECT_EQ(fail("bulk_update_mrp_rate", {{"input", {{"manufacturer", "micro labs"}, {"mrp_pct_change", 10}}}}),
              "validation: The new MRP of batch b3 would be negative");
    // b1, matched in the same call, would read 14.95 (13.59 x 1.1) had it been written.
    EXPECT_EQ(text("SELECT mrp FROM batches WHERE id = 'b1'"), "13.59");
}

}  // namespace
}  // namespace tamro
