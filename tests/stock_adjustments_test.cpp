// Stock adjustments through the command layer: cycle counts, transfers,
// write-offs and their cancellation, with the books checked after each step.
#include <gtest/gtest.h>

#include "purchasing_fixture.h"

namespace tamro::testing {
namespace {

struct Adjustments : PurchasingStore {
    std::string strip, syrup;  // products: 10 tablets a strip; 1 bottle a pack
    std::string a, b, s;       // batches: a = 40 tablets, b = 20 tablets, s = 6 bottles

    void SetUp() override {
        PurchasingStore::SetUp();
        strip = product("Paracetamol 500", 10);
        syrup = product("Cough syrup", 1);
        a = stock_batch(strip, "PA-1", 4);
        b = stock_batch(strip, "PA-2", 2);
        s = stock_batch(syrup, "CS-1", 6);
    }

    Json create(const std::string& reason, const Json& lines, const Json& extra = Json::object()) {
        Json in{{"reason", reason}, {"lines", lines}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        Json r = ok("create_stock_adjustment", {{"input", in}});
        expect_books_sound();
        return r;
    }
    Json line(const std::string& product, const std::string& batch, const Json& fields) {
        Json l{{"product_id", product}, {"batch_id", batch}};
        for (auto& [k, v] : fields.items()) l[k] = v;
        return l;
    }
};

TEST_F(Adjustments, CycleCountTransferWriteOffAndCancellation) {
    // A count below the book writes the difference; a count equal to it is skipped.
    Json cc = create("cycle_count ", Json::array({line(strip, a, {{"counted_qty", 37}}),
                                                   line(strip, b, {{"counted_qty", 20}})}));
    EXPECT_EQ(cc["reason"], "CYCLE_COUNT");
    EXPECT_EQ(cc["status"], "POSTED");
    EXPECT_EQ(cc["adjustment_no"].get<std::string>().substr(0, 4), "ADJ/");
    EXPECT_TRUE(cc["adjustment_no"].get<std::string>().ends_with("/00001")) << cc["adjustment_no"];
    ASSERT_EQ(cc["lines"].size(), 1u);
    EXPECT_EQ(cc["lines"][0]["delta_base"], -3);
    EXPECT_EQ(cc["lines"][0]["counted_qty"], 37);
    EXPECT_EQ(cc["lines"][0]["on_hand_at_post"], 0);
    EXPECT_EQ(cc["lines"][0]["batch_no"], "PA-1");
    EXPECT_EQ(on_hand(a), 37);
    EXPECT_EQ(text("SELECT ref_type || ' ' || notes FROM stock_ledger WHERE ref_id = '" +
                   cc["id"].get<std::string>() + "'"),
              "ADJUSTMENT Adjustment " + cc["adjustment_no"].get<std::string>() + " (CYCLE_COUNT) line 1");

    // Two counts of one batch: the second sees the first, so the batch ends
    // at the second count.
    Json twice = create("CYCLE_COUNT", Json::array({line(strip, a, {{"counted_qty", 30}}),
                                                     line(strip, a, {{"counted_qty", 33}})}));
    ASSERT_EQ(twice["lines"].size(), 2u);
    EXPECT_EQ(twice["lines"][0]["delta_base"], -7);
    EXPECT_EQ(twice["lines"][1]["delta_base"], 3);
    EXPECT_EQ(on_hand(a), 33);

    // A transfer may take a batch below zero where the store allows negative
    // stock. Skipped lines keep their positions.
    exec("UPDATE branches SET allow_negative_stock = 1");
    Json tr = create("TRANSFER", Json::array({line(syrup, s, {{"delta_base", -10}, {"rate_per_base", " 12.5 "}}),
                                              line(strip, b, Json::object()),
                                              line(strip, b, {{"delta_base", 0}}),
                                              line(strip, b, {{"delta_base", -5}, {"notes", "  to branch 2 "}})}));
    ASSERT_EQ(tr["lines"].size(), 2u);
    EXPECT_EQ(tr["lines"][0]["line_no"], 1);
    EXPECT_EQ(tr["lines"][1]["line_no"], 4);
    EXPECT_EQ(tr["lines"][0]["rate_per_base"], "12.5");
    EXPECT_EQ(tr["lines"][1]["notes"], "to branch 2");
    EXPECT_EQ(on_hand(s), -4);
    EXPECT_EQ(on_hand(b), 15);
    EXPECT_EQ(text("SELECT group_concat(ref_type || ':' || qty_delta || ':' || COALESCE(rate, '-'), ',') FROM "
                   "stock_ledger WHERE ref_id = '" + tr["id"].get<std::string>() + "'"),
              "TRANSFER_OUT:-10:12.5,TRANSFER_OUT:-5:-");

    Json wo = create("EXPIRY_WRITEOFF", Json::array({line(strip, b, {{"delta_base", 5}})}));
    EXPECT_EQ(on_hand(b), 20);
    EXPECT_EQ(text("SELECT ref_type FROM stock_ledger WHERE ref_id = '" + wo["id"].get<std::string>() + "'"),
              "EXPIRY_WRITEOFF");
    Json op = create("opening", Json::array({line(strip, b, {{"delta_base", 1}})}));
    EXPECT_EQ(text("SELECT ref_type FROM stock_ledger WHERE ref_id = '" + op["id"].get<std::string>() + "'"),
              "OPENING");

    // Cancelling writes ADJUSTMENT mirror rows and puts the stock back.
    std::string tr_id = tr["id"];
    Json cancelled = ok("cancel_stock_adjustment", {{"id", tr_id}});
    expect_books_sound();
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    EXPECT_FALSE(cancelled.contains("lines"));
    EXPECT_EQ(on_hand(s), 6);
    EXPECT_EQ(on_hand(b), 26);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_id = '" + tr_id +
                    "' AND ref_type = 'ADJUSTMENT' AND qty_delta > 0 AND notes LIKE '%(TRANSFER) CANCELLED'"),
              2);
    expect_refused("cancel_stock_adjustment", {{"id", tr_id}}, "validation: Already cancelled");
    expect_refused("cancel_stock_adjustment", {{"id", "no-such-id"}}, "not found: Adjustment not found");

    // The cancelled adjustment is still readable, with its lines.
    Json got = ok("get_stock_adjustment", {{"id", tr_id}});
    EXPECT_EQ(got["status"], "CANCELLED");
    EXPECT_EQ(got["lines"].size(), 2u);
    EXPECT_TRUE(ok("get_stock_adjustment", {{"id", "no-such-id"}}).is_null());

    // One audit row per create and cancel, with the signed-in user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'stock_adjustments' AND action = 'INSERT' "
                    "AND user_id IS NOT NULL"),
              5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'stock_adjustments' AND action = 'CANCEL' "
                    "AND row_id = '" + tr_id + "'"),
              1);
}

// Cancelling an increase takes stock out again, so it keeps the rule a sale
// and a reduction keep: without negative stock it may not take a batch
// below nothing, whatever the adjustment's reason.
TEST_F(Adjustments, CancellingAnIncreaseNeverTakesABatchBelowNothing) {
    auto sell = [&](const std::string& product, const std::string& batch, int64_t packs) {
        return call("create_bill",
                    {{"input", {{"lines", Json::array({{{"product_id", product}, {"batch_id", batch},
                                                        {"pack_qty", packs}}})}}}});
    };

    // The sequence as the counter meets it: 10 packs, +10, 20 sold, then the
    // 21st, a -1 and the cancellation of the +10 are all refused.
    std::string crocin = product("Crocin 500", 1);
    std::string c1 = stock_batch(crocin, "CR-1", 10);
    Json plus = create("OTHER", Json::array({line(crocin, c1, {{"delta_base", 10}})}));
    ASSERT_TRUE(sell(crocin, c1, 20).ok);
    EXPECT_FALSE(sell(crocin, c1, 1).ok);
    expect_refused("create_stock_adjustment",
                   {{"input", {{"reason", "DAMAGE"}, {"lines", Json::array({line(crocin, c1, {{"delta_base", -1}})})}}}},
                   "validation: Crocin 500: Qty must not exceed on-hand stock");
    expect_refused("cancel_stock_adjustment", {{"id", plus["id"]}},
                   "validation: Crocin 500 batch CR-1: Qty must not exceed on-hand stock (0 left, cancelling takes "
                   "out 10)");
    EXPECT_EQ(on_hand(c1), 0);
    EXPECT_EQ(ok("get_stock_adjustment", {{"id", plus["id"]}})["status"], "POSTED");

    // Every reason that can raise a batch: 5 packs, raised by 4, 6 sold,
    // leaves 3 where the cancellation would take 4.
    struct Case {
        const char* reason;
        Json fields;
    };
    const Case cases[] = {
        {"CYCLE_COUNT", {{"counted_qty", 9}}}, {"OPENING", {{"delta_base", 4}}},
        {"DAMAGE", {{"delta_base", 4}}},       {"EXPIRY_WRITEOFF", {{"delta_base", 4}}},
        {"TRANSFER", {{"delta_base", 4}}},     {"OTHER", {{"delta_base", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string p = product(std::string("Cetirizine ") + c.reason, 1);
        std::string batch = stock_batch(p, "CT-1", 5);
        Json adj = create(c.reason, Json::array({line(p, batch, c.fields)}));
        ASSERT_EQ(on_hand(batch), 9);
        ASSERT_TRUE(sell(p, batch, 6).ok);
        expect_refused("cancel_stock_adjustment", {{"id", adj["id"]}},
                       std::string("validation: Cetirizine ") + c.reason +
                           " batch CT-1: Qty must not exceed on-hand stock (3 left, cancelling takes out 4)");
        EXPECT_EQ(on_hand(batch), 3);
    }

    // Lines of one batch are netted: +10 then -5 cancels as 5 out, which 7
    // on hand can give, whatever the order of the mirror rows.
    std::string d = stock_batch(crocin, "CR-2", 2);
    Json net = create("OTHER", Json::array({line(crocin, d, {{"delta_base", 10}}), line(crocin, d, {{"delta_base", -5}})}));
    ASSERT_EQ(on_hand(d), 7);
    EXPECT_EQ(ok("cancel_stock_adjustment", {{"id", net["id"]}})["status"], "CANCELLED");
    expect_books_sound();
    EXPECT_EQ(on_hand(d), 2);

    // Where the store allows negative stock the cancellation goes through.
    exec("UPDATE branches SET allow_negative_stock = 1");
    EXPECT_EQ(ok("cancel_stock_adjustment", {{"id", plus["id"]}})["status"], "CANCELLED");
    expect_books_sound();
    EXPECT_EQ(on_hand(c1), -10);
}

TEST_F(Adjustments, EveryLineSkippedStillPostsTheDocument) {
    Json r = create("DAMAGE", Json::array({line(strip, a, Json::object()), line(strip, a, {{"delta_base", 0}})}));
    EXPECT_EQ(r["status"], "POSTED");
    EXPECT_TRUE(r["lines"].empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_id = '" + r["id"].get<std::string>() + "'"), 0);
    Json c = ok("cancel_stock_adjustment", {{"id", r["id"]}});
    EXPECT_EQ(c["status"], "CANCELLED");
    expect_books_sound();
}

TEST_F(Adjustments, RefusedInputLeavesNothingBehind) {
    // The first adjustment is numbered 00001 only if no refused one used a number.
    std::string other = product("Other product", 1);
    struct Case {
        Json input;
        std::string message;
    } cases[] = {
        {{{"reason", "DAMAGED"}, {"lines", Json::array({line(strip, a, {{"delta_base", -1}})})}},
         "validation: Reason must be one of CYCLE_COUNT, TRANSFER, EXPIRY_WRITEOFF, DAMAGE, OPENING, OTHER"},
        {{{"reason", "DAMAGE"}, {"lines", Json::array()}}, "validation: Add at least one line"},
        {{{"reason", "DAMAGE"},
          {"lines", Json::array({line(strip, a, {{"delta_base", -1}}), line(strip, a, {{"delta_base", -1}}),
                                 line(" ", a, {{"delta_base", -1}})})}},
         "validation: Line 3: product is required"},
        {{{"reason", "DAMAGE"}, {"lines", Json::array({line(strip, "  ", {{"delta_base", -1}})})}},
         "validation: Line 1: batch is required"},
        {{{"reason", "CYCLE_COUNT"}, {"lines", Json::array({line(strip, a, {{"delta_base", -1}})})}},
         "validation: Line 1: counted_qty is required for CYCLE_COUNT"},
        {{{"reason", "CYCLE_COUNT"}, {"lines", Json::array({line(strip, a, {{"counted_qty", -1}})})}},
         "validation: Line 1: counted_qty must be >= 0"},
        {{{"reason", "OTHER"}, {"lines", Json::array({line(strip, a, {{"delta_base", 2}, {"rate_per_base", "1,5"}})})}},
         "validation: Line 1 rate per base unit is not a valid number: 1,5"},
        // A batch of another product.
        {{{"reason", "DAMAGE"}, {"lines", Json::array({line(other, a, {{"delta_base", -1}})})}},
         "validation: Line 1: the batch is not a batch of this product"},
        {{{"reason", "CYCLE_COUNT"}, {"lines", Json::array({line(syrup, a, {{"counted_qty", 1}})})}},
         "validation: Line 1: the batch is not a batch of this product"},
        {{{"reason", "DAMAGE"}, {"lines", Json::array({line(strip, "no-such-batch", {{"delta_base", -1}})})}},
         "validation: Line 1: batch not found"},
        // A wrong JSON type fails decoding.
        {{{"reason", "DAMAGE"}, {"lines", Json::array({line(strip, a, {{"delta_base", "1"}})})}}, "decode:"},
        {{{"reason", "DAMAGE"}, {"lines", Json::array({line(strip, a, {{"rate_per_base", 1.5}})})}}, "decode:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        if (c.message == "decode:") {
            std::string before = footprint();
            EXPECT_EQ(fail("create_stock_adjustment", {{"input", c.input}}).rfind("decode:", 0), 0u);
            EXPECT_EQ(footprint(), before);
        } else {
            expect_refused("create_stock_adjustment", {{"input", c.input}}, c.message);
        }
    }
    Json first = create("DAMAGE", Json::array({line(strip, a, {{"delta_base", -1}})}));
    EXPECT_TRUE(first["adjustment_no"].get<std::string>().ends_with("/00001")) << first["adjustment_no"];
}

TEST_F(Adjustments, AFailedStockReadFailsTheCount) {
    // Without the balance table the stock cannot be read: the count must
    // fail rather than post the whole count as the change.
    exec("ALTER TABLE stock_balances RENAME TO stock_balances_away");
    std::string before = text("SELECT COUNT(*) FROM stock_adjustments") + "/" + text("SELECT COUNT(*) FROM stock_ledger");
    Reply r = call("create_stock_adjustment",
                   {{"input", {{"reason", "CYCLE_COUNT"}, {"lines", Json::array({line(strip, a, {{"counted_qty", 1}})})}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value.value("kind", ""), "Db");
    EXPECT_EQ(text("SELECT COUNT(*) FROM stock_adjustments") + "/" + text("SELECT COUNT(*) FROM stock_ledger"), before);
    exec("ALTER TABLE stock_balances_away RENAME TO stock_balances");
    expect_books_sound();
}

TEST_F(Adjustments, ListFiltersAndPaging) {
    create("DAMAGE", Json::array({line(strip, a, {{"delta_base", -1}})}), {{"adjustment_date", "2025-05-01"}});
    create("TRANSFER", Json::array({line(strip, a, {{"delta_base", -1}})}),
           {{"adjustment_date", "2025-05-02"}, {"notes", "sent to clinic"}});
    Json d = create("DAMAGE", Json::array({line(strip, a, {{"delta_base", -1}})}), {{"adjustment_date", "2025-05-02"}});

    auto list = [&](const Json& q) { return ok("list_stock_adjustments", {{"query", q}}); };
    Json all = ok("list_stock_adjustments", Json::object());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["id"], d["id"]);  // newest date, then newest created
    EXPECT_FALSE(all[0].contains("lines"));
    EXPECT_EQ(list({{"reason", " damage"}}).size(), 2u);
    EXPECT_EQ(list({{"reason", "BROKEN"}}).size(), 0u);
    EXPECT_EQ(list({{"q", "clinic"}}).size(), 1u);
    EXPECT_EQ(list({{"q", "ADJ/"}}).size(), 3u);
    EXPECT_EQ(list({{"from_date", "2025-05-02"}, {"to_date", "2025-05-02"}}).size(), 2u);
    EXPECT_EQ(list({{"limit", 0}}).size(), 1u);
    EXPECT_EQ(list({{"limit", 2}, {"offset", -5}}).size(), 2u);
    EXPECT_EQ(list({{"offset", 2}}).size(), 1u);
}

}  // namespace
}  // namespace tamro::testing
