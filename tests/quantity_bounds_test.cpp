// Quantities typed by the user are bounded (±1,000,000,000 packs or base
// units, conversion factors up to 1,000,000), so no product or sum of them
// leaves 64 bits: the kept balances stay whole numbers and the stock
// summary keeps working. Every refusal names the field and leaves the store
// as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bill_fixture.h"
#include "domain/stock/stock.h"
#include "fault_checks.h"

namespace tamro::testing {
namespace {

// INT64_MAX, far past every bound; the test below writes -kHuge - 1 to get INT64_MIN, because the
// literal 9223372036854775808 does not fit in int64_t.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
// One past the 1,000,000,000 pack bound, so the goods-received case is refused at the smallest
// value that is over it.
constexpr int64_t kJustOver = 1'000'000'001;

// The batch holds 5 strips of 10 tablets, which is 50 base units. That is where the 50 in the
// expected total of 2,000,000,050 comes from.
struct QuantityBounds : BillStore {
    std::string tablets, batch;  // 10 tablets a strip; 5 strips received

    void SetUp() override {
        BillStore::SetUp();
        tablets = product("Paracetamol 500", 10);
        batch = stock(tablets, "PA-1", 5);
    }

    // A one-line adjustment with reason OTHER against the fixture's batch. delta_base is already
    // in base units, so it is checked against the bound as given, with no conversion factor.
    Json adjustment(int64_t delta) {
        return {{"reason", "OTHER"},
                {"lines", Json::array({{{"product_id", tablets}, {"batch_id", batch}, {"delta_base", delta}}})}};
    }

    // A refusal must carry the "validation: " prefix. The store footprint must match the one taken
    // before the command, and the full store checks must still report nothing.
    void expect_refused_unchanged(const std::string& cmd, const Json& args, const std::string& message) {
        std::string before = store_footprint(conn());
        EXPECT_EQ(fail(cmd, args), "validation: " + message);
        EXPECT_EQ(store_footprint(conn()), before) << cmd << " changed the store";
        EXPECT_EQ(store_failures(conn()), "");
    }
};

TEST_F(QuantityBounds, HugeAdjustmentsAreRefusedAndTheSummaryKeepsWorking) {
    // Two adjustments of the largest 64-bit integer once made the balance a
    // REAL 1.8e19 and stock_summary fail for good.
    for (int i = 0; i < 2; ++i)
        expect_refused_unchanged("create_stock_adjustment", {{"input", adjustment(kHuge)}},
                                 "Line 1: delta_base cannot exceed 1,000,000,000");
    // INT64_MIN checks the lower bound. The refusal names the lower limit, not the upper one.
    expect_refused_unchanged("create_stock_adjustment", {{"input", adjustment(-kHuge - 1)}},
                             "Line 1: delta_base cannot be below -1,000,000,000");

    // The bound itself is allowed, and the summary still adds up.
    ok("create_stock_adjustment", {{"input", adjustment(1'000'000'000)}});
    // Two adjustments right at the bound: 50 + 1,000,000,000 + 1,000,000,000 = 2,000,000,050 base
    // units, well inside 64 bits.
    ok("create_stock_adjustment", {{"input", adjustment(1'000'000'000)}});
    Json summary = ok("stock_summary");
    // The int64_t default of 0 makes a missing total fail this check instead of throwing.
    EXPECT_EQ(summary.value("total_qty_base", int64_t{0}), 2'000'000'050);
    // Every kept balance must still be stored by SQLite as an integer, not a REAL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_balances WHERE typeof(qty) <> 'integer'"), 0);
    EXPECT_EQ(store_failures(conn()), "");
}

TEST_F(QuantityBounds, EveryQuantityInputIsBounded) {
    // A sold line, so the sales-return case has an original line to return against.
    std::string bill_id = bill(Json::array({bill_line(tablets, 1)}))["id"];
    std::string sold_line = text("SELECT id FROM bill_lines WHERE bill_id = '" + bill_id + "'");
    // With a factor of 1,000,000, 1001 packs is within the pack bound. It is 1,001,000,000 base
    // units, though, which is over the base-unit bound.
    std::string big = product("Bulk jar", 1'000'000);  // the largest factor allowed

    Json grn_line = line(tablets, "PA-2", kJustOver);
    Json grn_free = line(tablets, "PA-2", 1);
    // The packs stay at 1, so only the free-quantity check can refuse this line.
    grn_free["free_qty_packs"] = kHuge;
    Json product_in{{"name", "Jar"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}};
    // Returns a changed copy, so each product case differs from product_in in one field only.
    auto with = [](Json j, const char* k, const Json& v) {
        j[k] = v;
        return j;
    };
    // One refusal per quantity input: the command, its arguments and the exact message expected
    // after "validation: ".
    struct Case {
        const char* cmd;
        Json args;
        std::string message;
    } cases[] = {
        {"create_bill", {{"input", bill_input(Json::array({bill_line(tablets, kHuge)}))}},
         "Line 1: quantity cannot exceed 1,000,000,000"},
        {"create_grn", {{"input", grn_input(supplier_id, "INV-BIG", Json::array({grn_line}))}},
         "Line 1: pack qty cannot exceed 1,000,000,000"},
        {"create_grn", {{"input", grn_input(supplier_id, "INV-FREE", Json::array({grn_free}))}},
         "Line 1: free qty cannot exceed 1,000,000,000"},
        // Within each bound, but the product in base units is not.
        {"create_grn", {{"input", grn_input(supplier_id, "INV-JAR", Json::array({line(big, "J-1", 1001)}))}},
         "Line 1 pack qty is too large: at most 1,000,000,000 base units"},
        {"create_opening_stock",
         {{"input",
           {{"lines", Json::array({{{"product_id", tablets}, {"batch_no", "OP-1"}, {"expiry_date", "2030-12-31"},
                                    {"mrp", "15"}, {"pack_rate", "10"}, {"pack_qty", kHuge}}})}}}},
         "Line 1: opening qty cannot exceed 1,000,000,000"},
        {"create_stock_adjustment",
         {{"input",
           {{"reason", "CYCLE_COUNT"},
            {"lines", Json::array({{{"product_id", tablets}, {"batch_id", batch}, {"counted_qty", kHuge}}})}}}},
         "Line 1: counted_qty cannot exceed 1,000,000,000"},
        {"create_purchase_order",
         {{"input",
           {{"supplier_id", supplier_id}, {"lines", Json::array({{{"product_id", tablets}, {"ordered_qty", kHuge}}})}}}},
         "Line 1: ordered_qty cannot exceed 1,000,000,000"},
        {"create_purchase_return",
         {{"input",
           {{"supplier_id", supplier_id},
            {"reason", "DAMAGE"},
            {"lines", Json::array({{{"product_id", tablets}, {"batch_id", batch}, {"pack_qty", kHuge},
                                    {"pack_rate", "10"}, {"gst_rate", "12"}}})}}}},
         "Line 1: pack_qty cannot exceed 1,000,000,000"},
        {"create_sales_return",
         {{"input",
           {{"original_bill_id", bill_id},
            {"lines", Json::array({{{"original_line_id", sold_line}, {"return_pack_qty", kHuge}}})}}}},
         "Return quantity cannot exceed 1,000,000,000"},
        {"create_estimate",
         {{"input", {{"customer_name", "Walk-in"}, {"lines", Json::array({{{"product_id", tablets}, {"pack_qty", kHuge}}})}}}},
         "Line 1: qty cannot exceed 1,000,000,000"},
        {"create_delivery_challan",
         {{"input",
           {{"customer_name", "Walk-in"},
            {"lines", Json::array({{{"product_id", tablets}, {"batch_no", "PA-1"}, {"pack_qty", kHuge}}})}}}},
         "Line 1: qty cannot exceed 1,000,000,000"},
        {"create_product", {{"input", with(product_in, "conv_pack_to_base", kHuge)}},
         "Pack-to-base conversion cannot exceed 1,000,000"},
        {"create_product", {{"input", with(product_in, "conv_box_to_base", 1'000'001)}},
         "Box-to-base conversion cannot exceed 1,000,000"},
        {"create_product", {{"input", with(product_in, "reorder_level_base", kHuge)}},
         "Reorder level cannot exceed 1,000,000,000"},
        {"update_product", {{"id", tablets}, {"input", with(product_in, "conv_pack_to_base", kHuge)}},
         "Pack-to-base conversion cannot exceed 1,000,000"},
    };
    // The trace prints the command and its arguments, so a failing check names its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
        expect_refused_unchanged(c.cmd, c.args, c.message);
    }
}

TEST_F(QuantityBounds, TheFullCheckReportsABalanceThatIsNotAWholeNumber) {
    // The check first has to agree on the untouched store, or the later false would prove nothing.
    ASSERT_TRUE(*stock_balances_agree(conn()));
    // What an overflowing sum leaves in SQLite: a REAL balance.
    exec("UPDATE stock_balances SET qty = 1.8e19 WHERE batch_id = '" + batch + "'");
    // The check itself must run (ok), and its bool must report the mismatch. A REAL balance is
    // reported as a disagreement, not as an error of the check.
    auto agree = stock_balances_agree(conn());
    ASSERT_TRUE(agree.ok()) << agree.error().display();
    EXPECT_FALSE(*agree);
}

}  // namespace
}  // namespace tamro::testing
