// Opening stock through the command layer: new batches, OPENING rows, and
// the all-or-nothing refusal of bad lines.
#include <gtest/gtest.h>

#include "purchasing_fixture.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

// Helpers that build opening-stock input and read back the batch rows each import creates.
struct OpeningStock : PurchasingStore {
    // Builds one input line with a fixed expiry, MRP 150 and pack rate 100; each key of `extra`
    // replaces or adds that field, so a case names only the field it is testing.
    static Json line(const std::string& product, const std::string& batch_no, int64_t packs,
                     const Json& extra = Json::object()) {
        Json l{{"product_id", product}, {"batch_no", batch_no}, {"expiry_date", "2030-12-31"},
               {"mrp", "150"},          {"pack_rate", "100"},   {"pack_qty", packs}};
        for (auto& [k, v] : extra.items()) l[k] = v;
        return l;
    }
    // Wraps the lines as `input.lines` and merges `extra` keys (notes, entry date) beside them. It
    // insists the command succeeds and runs the fixture's books check after every post.
    Json post(const Json& lines, const Json& extra = Json::object()) {
        Json in{{"lines", lines}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        Json r = ok("create_opening_stock", {{"input", in}});
        expect_books_sound();
        return r;
    }
    // Reads one column of the batch matched by product and batch number. The values are pasted
    // into the SQL, so only test-made ids and batch numbers belong here.
    std::string batch_field(const std::string& product, const std::string& batch_no, const std::string& col) {
        return text("SELECT " + col + " FROM batches WHERE product_id = '" + product + "' AND batch_no = '" +
                    batch_no + "'");
    }
};

TEST_F(OpeningStock, MakesBatchesAndOpeningRows) {
    std::string strip = product("Strip of ten", 10, "5");
    std::string bottle = product("Bottle", 1);
    std::string third = product("Strip of three", 3);
    std::string zero = product("Conversion zero", 0);
    std::string before_seq = text("SELECT COUNT(*) FROM invoice_sequences");

    // The batch number is sent padded and found below as "S-1"; the blank manufacture date is
    // stored as null rather than as a space.
    Json r = post(Json::array({line(strip, " S-1 ", 5, {{"mfg_date", " "}}), line(bottle, "B-1", 3)}));
    // Units are packs times the product's conversion: 5 × 10 for the strip plus 3 × 1 for the
    // bottle gives 53.
    EXPECT_EQ(r, (Json{{"batches_created", 2}, {"total_units", 53}}));
    // The rate per unit is the pack rate over the conversion, 100 / 10 = 10.
    EXPECT_EQ(batch_field(strip, "S-1", "ptr"), "10");
    EXPECT_EQ(batch_field(strip, "S-1", "mrp"), "150");
    // The GST rate comes from the product, since the line sends none.
    EXPECT_EQ(batch_field(strip, "S-1", "gst_rate"), "5");
    EXPECT_EQ(batch_field(strip, "S-1", "mfg_date"), "<null>");
    std::string s1 = batch_field(strip, "S-1", "id");
    // The ledger row points at the batch itself and adds 50 units at the unit rate 10. Sent
    // without notes, it is dated with today's local date.
    EXPECT_EQ(text("SELECT ref_type || ' ' || ref_id || ' ' || qty_delta || ' ' || rate || ' ' || notes FROM "
                   "stock_ledger WHERE batch_id = '" + s1 + "'"),
              "OPENING " + s1 + " 50 10 Opening stock as on " + local_date());
    EXPECT_EQ(batch_field(bottle, "B-1", "ptr"), "100");

    // Rates per base unit to 4 places, MRPs to 2, half to even; the notes
    // given stand on every row, exactly as sent.
    r = post(Json::array({line(third, "T-1", 1, {{"mrp", "12.345"}}), line(zero, "Z-1", 7, {{"mrp", "12.355"},
                                                                                            {"pack_rate", "2.5"}})}),
             {{"notes", " stock take "}, {"entry_date", "2026-04-01"}});
    // A conversion of 0 counts as 1: one strip of three is 3 units and seven of the zero product
    // are 7, total 10.
    EXPECT_EQ(r["total_units"], 10);
    // 100 / 3 is cut to 33.3333, while 12.345 goes to 12.34 and 12.355 to 12.36, each time toward
    // the even last digit.
    EXPECT_EQ(batch_field(third, "T-1", "ptr"), "33.3333");
    EXPECT_EQ(batch_field(third, "T-1", "mrp"), "12.34");
    EXPECT_EQ(batch_field(zero, "Z-1", "mrp"), "12.36");
    // With the conversion taken as 1, the unit rate equals the pack rate.
    EXPECT_EQ(batch_field(zero, "Z-1", "ptr"), "2.5");
    // The notes keep their surrounding spaces, one row per line posted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE notes = ' stock take '"), 2);

    // No number, no money, no audit row.
    EXPECT_EQ(text("SELECT COUNT(*) FROM invoice_sequences"), before_seq);
    // Opening stock posts nothing to the money books.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_ledger"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name IN ('batches', 'stock_ledger')"), 0);

    // A number used only by a retired batch is free again.
    exec("UPDATE batches SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + s1 + "'");
    // post insists on success, so reusing "S-1" here proves the retired batch no longer blocks the
    // number.
    post(Json::array({line(strip, "S-1", 1)}));
}

TEST_F(OpeningStock, RefusedLinesLeaveNothingBehind) {
    std::string p = product("Tablets", 10);
    std::string retired = product("Retired", 1);
    exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + retired + "'");
    // A live batch "EXISTING" for the duplicate case below.
    post(Json::array({line(p, "EXISTING", 1)}));
    Json good = line(p, "G-1", 1);
    Json good2 = line(p, "G-2", 1);

    // Each case is one refused request with its exact message. Line numbers count from 1 over the
    // whole request, so a bad third line is named even after two good ones. A line missing both
    // batch and expiry names the batch first. Product ids are matched as sent, so a padded id is
    // not found, while batch numbers are trimmed, so " G-1" clashes with the G-1 earlier in the
    // same request.
    struct Case {
        Json lines;
        std::string message;
    } cases[] = {
        {Json::array(), "validation: At least one line is required for opening stock"},
        {Json::array({good, good2, line(p, "  ", 1)}), "validation: Line 3: batch number is required"},
        {Json::array({line(p, "", 1, {{"expiry_date", " "}})}), "validation: Line 1: batch number is required"},
        {Json::array({line(p, "X", 1, {{"expiry_date", ""}})}), "validation: Line 1: expiry date is required"},
        {Json::array({line(p, "X", 1, {{"expiry_date", "31/12/2030"}})}),
         "validation: Line 1: expiry date must be a date written YYYY-MM-DD"},
        {Json::array({line(p, "X", 1, {{"expiry_date", "2030-02-30"}})}),
         "validation: Line 1: expiry date must be a date written YYYY-MM-DD"},
        {Json::array({line(p, "X", 0)}), "validation: Line 1: opening qty must be ≥ 1"},
        {Json::array({good, line(p, "X", 1, {{"pack_rate", "ten"}})}),
         "validation: Line 2 pack rate is not a valid number: ten"},
        {Json::array({line(p, "X", 1, {{"mrp", ""}})}), "validation: Line 1 MRP is not a valid number: "},
        {Json::array({line(p, "X", 1, {{"pack_rate", "-1"}})}), "validation: Line 1 pack rate cannot be negative"},
        {Json::array({line(p, "X", 1, {{"mrp", "-0.01"}})}), "validation: Line 1 MRP cannot be negative"},
        {Json::array({good, line(" " + p, "X", 1)}), "validation: Product not found for one of the lines"},
        {Json::array({good, line(retired, "X", 1)}), "validation: Product not found for one of the lines"},
        {Json::array({good, line("no-such-product", "X", 1)}), "validation: Product not found for one of the lines"},
        {Json::array({good, line(p, " G-1", 2)}),
         "validation: Batch 'G-1' already exists for this product — pick a different batch number"},
        {Json::array({line(p, "EXISTING", 2)}),
         "validation: Batch 'EXISTING' already exists for this product — pick a different batch number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.dump());
        // Only the lines are sent, with no notes or date, and the exact message is expected.
        expect_refused("create_opening_stock", {{"input", {{"lines", c.lines}}}}, c.message);
    }
    // Texts sent as numbers fail decoding.
    std::string before = footprint();
    // A JSON number where the MRP text is expected is refused while decoding, before any line
    // check runs; so is a fractional pack count.
    EXPECT_EQ(fail("create_opening_stock", {{"input", {{"lines", Json::array({line(p, "X", 1, {{"mrp", 150}})})}}}})
                  .rfind("decode:", 0),
              0u);
    EXPECT_EQ(fail("create_opening_stock", {{"input", {{"lines", Json::array({line(p, "X", 1, {{"pack_qty", 1.5}})})}}}})
                  .rfind("decode:", 0),
              0u);
    // Neither decode failure changed the store.
    EXPECT_EQ(footprint(), before);
}

}  // namespace
}  // namespace tamro::testing
