// Estimates through the command layer: priced like a bill line, stored in
// two-place text, numbered in their own series; sent, converted and
// cancelled; every refusal leaves nothing behind, its number included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_fixture.h"

namespace tamro::testing {
namespace {

// Derives from BillStore, so products, stock, customers and bills come from the shared fixture,
// and estimate commands run against the same store as bills.
struct Estimates : BillStore {
    // Builds one estimate line. Keys in extra are copied over the base pair, so a test can add
    // pack_rate, discount_pct, gst_rate or notes, or even replace pack_qty.
    static Json est_line(const std::string& product_id, int64_t packs, const Json& extra = Json::object()) {
        Json l{{"product_id", product_id}, {"pack_qty", packs}};
        for (auto it = extra.begin(); it != extra.end(); ++it) l[it.key()] = it.value();
        return l;
    }
    // Wraps the lines into the create_estimate input and merges header fields such as customer_id
    // or estimate_date the same way. A key repeated in extra wins.
    static Json est_input(Json lines, const Json& extra = Json::object()) {
        Json in{{"lines", std::move(lines)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return in;
    }
    // Creates an estimate that must succeed, then calls expect_sound. Every estimate made through
    // this helper therefore passes that check before the test reads the result.
    Json estimate(Json lines, const Json& extra = Json::object()) {
        Json e = ok("create_estimate", {{"input", est_input(std::move(lines), extra)}});
        expect_sound();
        return e;
    }
    // Reads the ESTIMATE series' financial year from its third character onward. The tests expect
    // it between "EST/" and the five-digit counter, as in EST/<fy>/00001.
    std::string fy() { return text("SELECT substr(financial_year, 3) FROM invoice_sequences WHERE document_type = 'ESTIMATE'"); }
};

// Line keys in the order the expected pipe-joined texts list them. Reordering this list means
// rewriting every line_texts string below.
const std::vector<const char*> kLineKeys{"pack_qty",       "base_qty",    "mrp",         "pack_rate",
                                         "discount_pct",   "discount_amount", "gst_rate", "taxable_amount",
                                         "cgst_amount",    "sgst_amount", "igst_amount", "line_total"};
// Header keys in the order of the expected totals texts. is_inter_state comes first, so each
// totals text starts with true or false.
const std::vector<const char*> kTotalKeys{"is_inter_state", "subtotal",    "discount_amount", "taxable_amount",
                                          "cgst_amount",    "sgst_amount", "igst_amount",     "round_off",
                                          "grand_total"};

// ---- pricing --------------------------------------------------------------------------

TEST_F(Estimates, WorkedAmountsInTwoPlaceText) {
    std::string p = product("Paracetamol 650", 10, "12");
    stock(p, "PC-OLD", 5, "90");
    stock(p, "PC-NEW", 1, "100", "12", "2020-01-31");  // created last, expired: still the quoted MRP
    // Backdates PC-OLD so PC-NEW is the newest by created_at however close the two inserts were.
    // The first case then quotes MRP 100 from the expired batch rather than 90.
    exec("UPDATE batches SET created_at = '2020-01-01T00:00:00.000Z' WHERE batch_no = 'PC-OLD'");
    std::string bare = product("No Batch Syrup", 1, "5");
    std::string local = customer("Local Buyer", "27");
    std::string padded = customer("Padded Code", "27 ");
    std::string far = customer("Bengaluru Buyer", "29");

    // Expected texts are pipe-joined in kLineKeys and kTotalKeys order, with amounts as stored.
    // Typed places are kept: 45.50 stays 45.50 and 101.5 stays 101.5.
    struct Case {
        const char* name;
        Json line;
        Json extra;
        std::string line_texts;
        std::string totals;
    };
    // For the typed case: 45.50 less 10 % is 4.55, leaving 40.95 taxable. 5 % GST on that is
    // 2.0475, split as 1.02 and 1.02, so the line is 40.95 + 2.04 = 42.99 and a round-off of 0.01
    // makes 43. The two .50 cases round the grand total half to even: 100.50 goes to 100 (-0.50)
    // and 101.5 to 102 (+0.5). Two packs show 20 base units here.
    const std::vector<Case> cases = {
        {"the newest batch's MRP and the product's GST", est_line(p, 2), {},
         "2|20|100|100|0|0|12|200|12|12|0|224", "false|200|0|200|12|12|0|0|224"},
        {"an inter-state customer pays IGST", est_line(p, 2), {{"customer_id", far}},
         "2|20|100|100|0|0|12|200|0|0|24|224", "true|200|0|200|0|0|24|0|224"},
        {"a state code with a trailing blank is the same state", est_line(p, 2), {{"customer_id", padded}},
         "2|20|100|100|0|0|12|200|12|12|0|224", "false|200|0|200|12|12|0|0|224"},
        {"rate, discount and GST as typed keep their places",
         est_line(p, 1, {{"pack_rate", " 45.50 "}, {"discount_pct", "10"}, {"gst_rate", "5"}}), {{"customer_id", local}},
         "1|10|100|45.50|10|4.55|5|40.95|1.02|1.02|0|42.99", "false|45.50|4.55|40.95|1.02|1.02|0|0.01|43"},
        {"no batch quotes nothing", est_line(bare, 3), {}, "3|3|0|0|0|0|5|0|0|0|0|0", "false|0|0|0|0|0|0|0|0"},
        {"exact 100.50 rounds down to even", est_line(bare, 1, {{"pack_rate", "100.50"}, {"gst_rate", "0"}}), {},
         "1|1|0|100.50|0|0|0|100.50|0|0|0|100.50", "false|100.50|0|100.50|0|0|0|-0.50|100"},
        {"exact 101.50 rounds up to even", est_line(bare, 1, {{"pack_rate", "101.5"}, {"gst_rate", "0"}}), {},
         "1|1|0|101.5|0|0|0|101.5|0|0|0|101.5", "false|101.5|0|101.5|0|0|0|0.5|102"},
        {"a full discount quotes nothing", est_line(p, 1, {{"discount_pct", "100"}}), {},
         "1|10|100|100|100|100|12|0|0|0|0|0", "false|100|100|0|0|0|0|0|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case creates a fresh estimate holding its one line, so cases share no totals, only
        // the number series.
        Json e = estimate(Json::array({c.line}), c.extra);
        EXPECT_EQ(join(e.at("lines").at(0), kLineKeys), c.line_texts);
        EXPECT_EQ(join(e, kTotalKeys), c.totals);
        // What create_estimate replies must equal what get_estimate reads back, so nothing in the
        // reply exists only in memory.
        EXPECT_EQ(e, ok("get_estimate", {{"id", e.at("id")}}));
    }
}

TEST_F(Estimates, StoredAsQuotedWithSnapshotsAndItsOwnNumbers) {
    std::string p = product("Cetirizine 10", 10);
    stock(p, "CT01", 5, "30");
    std::string cust = customer("Kavya Nair", "27");  // no phone
    std::string doc = doctor("Dr. Menon");
    bill(Json::array({bill_line(p, 1)}));  // bills do not move the estimate series

    // A typed customer_name and customer_phone are sent alongside a customer_id. The expectations
    // below show the snapshot keeps the customer's own name and a null phone, not the typed
    // values.
    Json e = estimate(Json::array({est_line(p, 2, {{"notes", "after food"}})}),
                      {{"customer_id", cust}, {"customer_name", "Someone Else"}, {"customer_phone", "99999"},
                       {"doctor_id", doc}, {"estimate_date", "2024-12-01"}, {"valid_till", "2025-01-15"},
                       {"notes", "Monthly supply"}});
    // The number is 00001 even though a bill was made first, because estimates count in their own
    // series.
    EXPECT_EQ(e.at("estimate_no"), "EST/" + fy() + "/00001");
    EXPECT_EQ(join(e, {"estimate_date", "valid_till", "customer_id", "customer_name_snapshot",
                       "customer_phone_snapshot", "doctor_id", "doctor_name", "notes", "status", "converted_bill_id"}),
              "2024-12-01|2025-01-15|" + cust + "|Kavya Nair|null|" + doc + "|Dr. Menon|Monthly supply|DRAFT|null");
    EXPECT_EQ(join(e.at("lines").at(0), {"line_no", "product_id", "product_name", "notes"}),
              "1|" + p + "|Cetirizine 10|after food");
    EXPECT_EQ(e.size(), 25u);  // 24 header keys and the lines

    // A walk-in keeps the typed name; a blank date is today's.
    Json walk_in = estimate(Json::array({est_line(p, 1)}), {{"customer_name", "Walk-in Ravi"}});
    // The second estimate takes 00002 in the same series.
    EXPECT_EQ(walk_in.at("estimate_no"), "EST/" + fy() + "/00002");
    // Without a customer_id the typed name becomes the snapshot, and with no estimate_date the
    // date equals local_date().
    EXPECT_EQ(join(walk_in, {"customer_id", "customer_name_snapshot", "estimate_date", "doctor_name"}),
              "null|Walk-in Ravi|" + local_date() + "|null");

    // No stock row, no money, no audit row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_id IN (SELECT id FROM estimates)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'estimates'"), 0);

    // The list: newest date first, a lower-case status, a search, the bounds.
    Json all = ok("list_estimates", {{"query", nullptr}});
    // A null query lists both estimates.
    ASSERT_EQ(all.size(), 2u);
    // The walk-in, dated today, sorts before the estimate dated 2024-12-01.
    EXPECT_EQ(all.at(0).at("id"), walk_in.at("id"));
    // List rows are headers only; lines come from get_estimate.
    EXPECT_FALSE(all.at(0).contains("lines"));
    // Status "draft" matches the stored DRAFT and "kavya" finds Kavya Nair, so both filters ignore
    // case.
    EXPECT_EQ(ok("list_estimates", {{"query", {{"status", "draft"}, {"q", "kavya"}}}}).size(), 1u);
    // A limit of 0 returns one row, neither none nor both.
    EXPECT_EQ(ok("list_estimates", {{"query", {{"limit", 0}}}}).size(), 1u);
    // Only the walk-in, dated today, falls on or after 2025-01-01; the other estimate is dated
    // 2024-12-01.
    EXPECT_EQ(ok("list_estimates", {{"query", {{"from_date", "2025-01-01"}}}}).size(), 1u);
    // A negative offset is not refused. The status filter alone empties the list, since neither
    // estimate is SENT.
    EXPECT_EQ(ok("list_estimates", {{"query", {{"offset", -3}, {"status", "sent"}}}}).size(), 0u);
    // An unknown id answers null rather than an error.
    EXPECT_TRUE(ok("get_estimate", {{"id", "no-such-estimate"}}).is_null());
}

// ---- refusals ----------------------------------------------------------------------------

TEST_F(Estimates, RefusalsLeaveNothingBehindAndTakeNoNumber) {
    std::string p = product("Ibuprofen 400", 1);
    stock(p, "IB01", 5, "20");
    Json good = est_line(p, 1);
    struct Case {
        const char* name;
        Json input;
        std::string message;
    };
    // Each input fails at one point. In the zero-quantity case the product is also blank, yet the
    // quantity message is the one given, so quantity is checked before product on a line. An
    // unknown product, customer or doctor comes back as a database error; every other case comes
    // back as a validation error.
    const std::vector<Case> cases = {
        {"no lines", est_input(Json::array()), "validation: Add at least one line"},
        {"a zero quantity on line 2", est_input(Json::array({good, est_line("", 0)})),
         "validation: Line 2: qty must be > 0"},
        {"a blank product", est_input(Json::array({est_line("  ", 1)})), "validation: Line 1: product is required"},
        {"an unknown product", est_input(Json::array({est_line("no-such-product", 1)})),
         "database error: Line 1: product not found"},
        {"a rate that is not a number", est_input(Json::array({est_line(p, 1, {{"pack_rate", "12,50"}})})),
         "validation: Line 1: invalid pack_rate"},
        {"a negative rate", est_input(Json::array({est_line(p, 1, {{"pack_rate", "-5"}})})),
         "validation: Line 1 pack rate cannot be negative"},
        {"a GST rate that is not a number", est_input(Json::array({good, est_line(p, 1, {{"gst_rate", "abc"}})})),
         "validation: Line 2 GST rate is not a valid number: abc"},
        {"a negative GST rate", est_input(Json::array({est_line(p, 1, {{"gst_rate", "-12"}})})),
         "validation: Line 1 GST rate cannot be negative"},
        {"a discount above 100 %", est_input(Json::array({est_line(p, 1, {{"discount_pct", "150"}})})),
         "validation: Line 1: discount % must be 0–100"},
        {"a discount below 0", est_input(Json::array({est_line(p, 1, {{"discount_pct", "-0.01"}})})),
         "validation: Line 1: discount % must be 0–100"},
        {"a discount that is not a number", est_input(Json::array({est_line(p, 1, {{"discount_pct", "ten"}})})),
         "validation: Line 1 discount % is not a valid number: ten"},
        {"an unknown customer", est_input(Json::array({good}), {{"customer_id", "no-such-customer"}}),
         "database error: Customer not found"},
        {"an unknown doctor", est_input(Json::array({good}), {{"doctor_id", "no-such-doctor"}}),
         "database error: Doctor not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case goes through create_estimate and must come back with exactly this message.
        expect_refused("create_estimate", {{"input", c.input}}, c.message);
    }
    // Inputs refused while decoding: a fractional pack_qty, a gst_rate given as a number rather
    // than as text, and an input with no lines key at all.
    for (const Json& bad : {Json{{"lines", Json::array({Json{{"product_id", p}, {"pack_qty", 1.5}}})}},
                            Json{{"lines", Json::array({Json{{"product_id", p}, {"pack_qty", 1}, {"gst_rate", 5}}})}},
                            Json{{"customer_id", "x"}}}) {
        // The book footprint taken before a decode failure must match the one taken after, so such
        // a failure writes nothing.
        std::string before = book_footprint(conn());
        // rfind at position 0 only tests whether the message starts with "decode: ".
        EXPECT_EQ(fail("create_estimate", {{"input", bad}}).rfind("decode: ", 0), 0u) << bad.dump();
        EXPECT_EQ(book_footprint(conn()), before);
    }
    // Nothing was numbered: the first estimate that stands is the first of the series.
    Json first = estimate(Json::array({good}));
    EXPECT_EQ(first.at("estimate_no"), "EST/" + fy() + "/00001");
}

// ---- the lifecycle -------------------------------------------------------------------------

TEST_F(Estimates, SendConvertAndCancelFollowTheirRules) {
    std::string p = product("Azithromycin 500", 1);
    stock(p, "AZ01", 20, "120");
    // Three bills: one to convert into, one to show that a second target is refused, and one,
    // cancelled below, to show that cancelled bills cannot be linked.
    Json sale = bill(Json::array({bill_line(p, 1)}));
    Json other_sale = bill(Json::array({bill_line(p, 1)}));
    Json cancelled_sale = bill(Json::array({bill_line(p, 1)}));
    ok("cancel_bill", {{"id", cancelled_sale.at("id")}});
    // The sale's first line id, needed to return against it.
    std::string sold_line = get(sale.at("id")).at("lines").at(0).at("id");
    // The sales return gives a bill id that is not a sale, for the refusal that only a sale bill
    // may be linked.
    Json return_bill =
        ok("create_sales_return",
           {{"input", {{"original_bill_id", sale.at("id")}, {"lines", Json::array({{{"original_line_id", sold_line},
                                                                                    {"return_pack_qty", 1}}})}}}});
    expect_sound();

    Json e = estimate(Json::array({est_line(p, 1)}));
    std::string id = e.at("id");
    // Reads the status text from any estimate header.
    auto status_of = [&](const Json& h) { return h.at("status").get<std::string>(); };

    // Sending replies with the header only, without lines.
    Json sent = ok("mark_estimate_sent", {{"id", id}});
    EXPECT_EQ(status_of(sent), "SENT");
    EXPECT_FALSE(sent.contains("lines"));
    // Sending a second time is accepted and leaves the status SENT.
    EXPECT_EQ(status_of(ok("mark_estimate_sent", {{"id", id}})), "SENT");

    // The three refused conversions below must leave the book unchanged and the estimate SENT.
    std::string before = book_footprint(conn());
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", id}, {"billId", "no-such-bill"}}),
              "validation: Linked bill not found");
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", id}, {"billId", cancelled_sale.at("id")}}),
              "validation: A cancelled bill cannot be linked to an estimate");
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", id}, {"billId", return_bill.at("id")}}),
              "validation: An estimate can only be converted into a sale bill");
    EXPECT_EQ(book_footprint(conn()), before);
    EXPECT_EQ(status_of(ok("get_estimate", {{"id", id}})), "SENT");

    // Converting a SENT estimate sets CONVERTED and records the bill in converted_bill_id.
    Json converted = ok("mark_estimate_converted", {{"estimateId", id}, {"billId", sale.at("id")}});
    EXPECT_EQ(status_of(converted), "CONVERTED");
    EXPECT_EQ(converted.at("converted_bill_id"), sale.at("id"));
    // Converting again to the same bill is a harmless repeat; to another, refused.
    Json again = ok("mark_estimate_converted", {{"estimateId", id}, {"billId", sale.at("id")}});
    // An unchanged updated_at shows that the repeat wrote nothing.
    EXPECT_EQ(again.at("updated_at"), converted.at("updated_at"));
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", id}, {"billId", other_sale.at("id")}}),
              "validation: Estimate is already converted to a different bill");
    // A converted estimate cannot be cancelled.
    EXPECT_EQ(fail("cancel_estimate", {{"id", id}}), "validation: Cannot cancel — current status is CONVERTED");
    // Sending a converted estimate changes nothing but its time stamp.
    EXPECT_EQ(status_of(ok("mark_estimate_sent", {{"id", id}})), "CONVERTED");

    // A DRAFT estimate can be cancelled directly, without being sent first.
    Json draft = estimate(Json::array({est_line(p, 2)}));
    Json cancelled = ok("cancel_estimate", {{"id", draft.at("id")}});
    EXPECT_EQ(status_of(cancelled), "CANCELLED");
    // Cancelling twice is refused, unlike sending twice.
    EXPECT_EQ(fail("cancel_estimate", {{"id", draft.at("id")}}),
              "validation: Cannot cancel — current status is CANCELLED");
    // A cancelled estimate cannot be converted, even into a valid sale.
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", draft.at("id")}, {"billId", sale.at("id")}}),
              "validation: Cannot convert a cancelled estimate");

    // All three commands answer an unknown estimate in the not-found category, not as a validation
    // error.
    for (const char* cmd : {"cancel_estimate", "mark_estimate_sent"})
        EXPECT_EQ(fail(cmd, {{"id", "no-such-estimate"}}), "not found: Estimate not found") << cmd;
    EXPECT_EQ(fail("mark_estimate_converted", {{"estimateId", "no-such-estimate"}, {"billId", sale.at("id")}}),
              "not found: Estimate not found");
    // Neither creation nor any status change writes audit rows for estimates.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'estimates'"), 0);
    expect_sound();
}

}  // namespace
}  // namespace tamro::testing
