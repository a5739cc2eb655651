// Purchase returns (debit notes) through the command layer: a goods received
// note, an adjustment, a return and the cancellations, the books checked
// after every step; the tax of a return; every refusal.
#include <gtest/gtest.h>

#include "purchasing_fixture.h"

namespace tamro::testing {
namespace {

// Fixture for the purchase-return tests: a local supplier (state code 27), a supplier from state
// 29, tablets packed 10 to a strip at 12% GST, syrup packed 1 at 5% GST, and one GRN receiving 5
// strips of tablets (batch P-1) and 4 bottles of syrup (batch S-1).
struct PurchaseReturns : PurchasingStore {
    std::string local_sup, other_state_sup, tabs, syrup;
    std::string grn_id, grn_line_id, batch;  // tabs batch P-1 from local_sup: 5 strips = 50 tablets

    void SetUp() override {
        PurchasingStore::SetUp();
        local_sup = supplier("Local Pharma", "27");
        other_state_sup = supplier("Karnataka Distributors", "29");
        tabs = product("Amoxicillin 250", 10, "12");
        syrup = product("Cough syrup", 1, "5");
        Json g = grn(local_sup, Json::array({grn_line(tabs, "P-1", 5, "100"), grn_line(syrup, "S-1", 4, "40")}));
        grn_id = g["id"];
        grn_line_id = text("SELECT id FROM grn_lines WHERE grn_id = '" + grn_id + "' AND line_no = 1");
        batch = text("SELECT batch_id FROM grn_lines WHERE id = '" + grn_line_id + "'");
    }

    // Builds a create_purchase_return input with reason EXPIRY; keys in extra are copied over
    // last, so they can replace supplier_id, reason or lines as well as add keys such as grn_id.
    Json input(const std::string& supplier_id, const Json& lines, const Json& extra = Json::object()) {
        Json in{{"supplier_id", supplier_id}, {"reason", "EXPIRY"}, {"lines", lines}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        return in;
    }
    static Json line(const std::string& product, const std::string& batch_id, int64_t packs,
                     const std::string& rate, const Json& extra = Json::object()) {
        // pack_rate is passed as a JSON string because rates are decoded as texts; a JSON number
        // is refused at decoding.
        Json l{{"product_id", product}, {"batch_id", batch_id}, {"pack_qty", packs}, {"pack_rate", rate}};
        for (auto& [k, v] : extra.items()) l[k] = v;
        return l;
    }
    // Every successful create is followed by a check of the books, so each test also verifies the
    // ledgers stay consistent after each return.
    Json create(const Json& in) {
        Json r = ok("create_purchase_return", {{"input", in}});
        expect_books_sound();
        return r;
    }
    std::string g_no() { return text("SELECT grn_no FROM grns WHERE id = '" + grn_id + "'"); }
    // Joins every account_ledger row for one reference, in insertion (rowid) order, as "party ref
    // debit/credit" separated by "; ", so whole postings can be compared as one string.
    std::string legs(const std::string& ref_id) {
        return text("SELECT group_concat(party_type || ' ' || ref_type || ' ' || debit || '/' || credit, '; ') FROM "
                    "(SELECT * FROM account_ledger WHERE ref_id = '" + ref_id + "' ORDER BY rowid)");
    }
};

TEST_F(PurchaseReturns, GrnAdjustmentReturnAndCancellations) {
    EXPECT_EQ(on_hand(batch), 50);
    // The stock list shows what the ledger holds, step by step.
    auto listed = [&](int64_t base, int64_t packs, int64_t loose) {
        Json rows = ok("list_stock", {{"query", {{"q", "P-1"}}}});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["batch_id"], batch);
        EXPECT_EQ(rows[0]["qty_base"], base);
        EXPECT_EQ(rows[0]["qty_packs"], packs);
        EXPECT_EQ(rows[0]["qty_loose"], loose);
    };
    // 50 tablets at 10 per strip list as 5 packs and 0 loose.
    listed(50, 5, 0);

    // A damage adjustment of -3 base units comes first, so the return later has to work from a
    // stock level that is not a whole number of packs.
    Json adj = ok("create_stock_adjustment",
                  {{"input", {{"reason", "DAMAGE"},
                              {"lines", Json::array({{{"product_id", tabs}, {"batch_id", batch}, {"delta_base", -3}}})}}}});
    expect_books_sound();
    EXPECT_EQ(on_hand(batch), 47);
    // 47 tablets list as 4 full strips and 7 loose.
    listed(47, 4, 7);

    // The reason " expiry " and notes " short dated " are padded on purpose: the checks below
    // expect them trimmed, with the reason upper-cased to EXPIRY.
    Json pr = create(input(local_sup, Json::array({line(tabs, batch, 2, "100", {{"grn_line_id", grn_line_id}})}),
                           {{"grn_id", grn_id}, {"reason", " expiry "}, {"notes", " short dated "}}));
    EXPECT_EQ(pr["return_no"].get<std::string>().substr(0, 3), "DN/");
    EXPECT_EQ(pr["reason"], "EXPIRY");
    EXPECT_EQ(pr["notes"], "short dated");
    EXPECT_EQ(pr["status"], "POSTED");
    EXPECT_EQ(pr["supplier_name"], "Local Pharma");
    EXPECT_EQ(pr["grn_id"], grn_id);
    EXPECT_FALSE(pr["grn_no"].is_null());
    EXPECT_EQ(pr["is_inter_state"], false);
    // 2 strips at 100 give a subtotal of 200; the supplier is in the store's state, so 12% GST
    // splits into CGST 6% = 12 and SGST 6% = 12, making 224.
    EXPECT_EQ(pr["subtotal"], "200");
    EXPECT_EQ(pr["cgst_amount"], "12");
    EXPECT_EQ(pr["sgst_amount"], "12");
    EXPECT_EQ(pr["igst_amount"], "0");
    EXPECT_EQ(pr["grand_total"], "224");
    ASSERT_EQ(pr["lines"].size(), 1u);
    // 2 packs × 10 per pack = 20 base units, so on hand falls from 47 to 27 (2 strips and 7
    // loose).
    EXPECT_EQ(pr["lines"][0]["base_qty"], 20);
    EXPECT_EQ(pr["lines"][0]["batch_no"], "P-1");
    EXPECT_EQ(pr["lines"][0]["gst_rate"], "12");
    EXPECT_EQ(pr["lines"][0]["line_total"], "224");
    EXPECT_EQ(on_hand(batch), 27);
    listed(27, 2, 7);
    std::string pr_id = pr["id"];
    // The stock ledger row carries the per-base cost, 100 ÷ 10 = 10, and a note naming the debit
    // note number and line.
    EXPECT_EQ(text("SELECT qty_delta || ' ' || rate || ' ' || notes FROM stock_ledger WHERE ref_id = '" + pr_id + "'"),
              "-20 10 Purchase return " + pr["return_no"].get<std::string>() + " line 1");
    // The return debits the supplier and credits purchases by the grand total, 224 on each side.
    EXPECT_EQ(legs(pr_id), "SUPPLIER PURCHASE_RETURN 224/0; PURCHASES PURCHASE_RETURN 0/224");

    // Cancelling the adjustment after the return adds the 3 back on its own: 27 + 3 = 30, which is
    // 3 whole strips.
    ok("cancel_stock_adjustment", {{"id", adj["id"]}});
    expect_books_sound();
    EXPECT_EQ(on_hand(batch), 30);
    listed(30, 3, 0);

    // Cancelling the return puts the 20 tablets back (30 + 20 = 50) and reverses both ledger legs.
    Json cancelled = ok("cancel_purchase_return", {{"id", pr_id}});
    expect_books_sound();
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    // The cancel reply leaves out the lines, while get_purchase_return below still includes them.
    EXPECT_FALSE(cancelled.contains("lines"));
    EXPECT_EQ(on_hand(batch), 50);
    listed(50, 5, 0);
    EXPECT_EQ(legs(pr_id),
              "SUPPLIER PURCHASE_RETURN 224/0; PURCHASES PURCHASE_RETURN 0/224; "
              "SUPPLIER PURCHASE_RETURN_CANCEL 0/224; PURCHASES PURCHASE_RETURN_CANCEL 224/0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_id = '" + pr_id +
                    "' AND ref_type = 'PURCHASE_RETURN' AND qty_delta = 20 AND rate IS NULL AND notes LIKE "
                    "'%CANCELLED line 1'"),
              1);
    // The supplier's ledger names the return and its cancellation by the debit note's number.
    Json ledger = ok("report_supplier_ledger", {{"query", {{"party_id", local_sup}}}});
    std::string refs;
    // Entries without a ref_no are written as "-", so a missing number would show in the joined
    // string rather than throw.
    for (const Json& e : ledger["entries"])
        refs += e["ref_type"].get<std::string>() + " " + (e["ref_no"].is_null() ? "-" : e["ref_no"].get<std::string>()) + "; ";
    const std::string dn = pr["return_no"];
    EXPECT_EQ(refs, "GRN " + g_no() + "; PURCHASE_RETURN " + dn + "; PURCHASE_RETURN_CANCEL " + dn + "; ");
    // A second cancel is refused as a validation error, and an unknown id as not found.
    expect_refused("cancel_purchase_return", {{"id", pr_id}}, "validation: Already cancelled");
    expect_refused("cancel_purchase_return", {{"id", "no-such-return"}}, "not found: Purchase return not found");

    // One audit row for the create and one for the cancel.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'purchase_returns' AND row_id = '" + pr_id +
                    "' AND user_id IS NOT NULL"),
              2);
    Json got = ok("get_purchase_return", {{"id", pr_id}});
    EXPECT_EQ(got["status"], "CANCELLED");
    EXPECT_EQ(got["lines"].size(), 1u);
    // get_purchase_return answers an unknown id with null instead of a refusal.
    EXPECT_TRUE(ok("get_purchase_return", {{"id", "no-such-return"}}).is_null());
}

TEST_F(PurchaseReturns, TaxByStateAndZeroValueReturns) {
    // Inter-state: the other party's state code differs.
    Json g = grn(other_state_sup, Json::array({grn_line(tabs, "K-1", 10, "100")}));
    std::string k1 = text("SELECT batch_id FROM grn_lines WHERE grn_id = '" + g["id"].get<std::string>() + "'");
    Json inter = create(input(other_state_sup, Json::array({line(tabs, k1, 3, "100")})));
    EXPECT_EQ(inter["is_inter_state"], true);
    // 3 strips at 100 = 300; between states all 12% goes to IGST = 36, making 336.
    EXPECT_EQ(inter["igst_amount"], "36");
    EXPECT_EQ(inter["cgst_amount"], "0");
    EXPECT_EQ(inter["grand_total"], "336");

    // Codes that differ only by blanks are one state; a blank code is no code.
    std::string spaced = supplier("Spaced code", " 27 ");
    std::string blank = supplier("Blank code", "  ");
    std::string none = supplier("No code", "");
    for (const auto& sup : {spaced, blank, none}) {
        Json r = create(input(sup, Json::array({line(syrup, text("SELECT batch_id FROM grn_lines WHERE grn_id = '" +
                                                                 grn_id + "' AND line_no = 2"),
                                                     1, "10.05", {{"gst_rate", " 5 "}})})));
        EXPECT_EQ(r["is_inter_state"], false);
        EXPECT_EQ(r["cgst_amount"], "0.25");  // 10.05 × 5 ÷ 200 = 0.25125
        // 10.05 + CGST 0.25 + SGST 0.25 = 10.55; the GST rate " 5 " is accepted after trimming.
        EXPECT_EQ(r["grand_total"], "10.55");
        EXPECT_EQ(r["lines"][0]["pack_rate"], "10.05");
    }

    // Worked cases: per-base cost rounded to 2 places; GST taken from the product.
    Json odd = create(input(local_sup, Json::array({line(tabs, batch, 1, "33.335")})));
    EXPECT_EQ(odd["lines"][0]["pack_rate"], "33.34");
    EXPECT_EQ(odd["lines"][0]["gst_rate"], "12");
    EXPECT_EQ(odd["subtotal"], "33.34");  // 33.335 rounded once from the exact sum
    EXPECT_EQ(odd["cgst_amount"], "2.00");  // 33.335 × 12 ÷ 200 = 2.0001
    // The per-base cost 33.335 ÷ 10 = 3.3335 is stored rounded to 3.33.
    EXPECT_EQ(text("SELECT rate FROM stock_ledger WHERE ref_id = '" + odd["id"].get<std::string>() + "'"), "3.33");

    // A return of value 0 debits the supplier 0 and writes no purchases leg;
    // its cancellation writes both legs at 0.
    Json zero = create(input(local_sup, Json::array({line(tabs, batch, 1, "0")})));
    EXPECT_EQ(zero["grand_total"], "0");
    EXPECT_EQ(legs(zero["id"]), "SUPPLIER PURCHASE_RETURN 0/0");
    ok("cancel_purchase_return", {{"id", zero["id"]}});
    expect_books_sound();
    EXPECT_EQ(legs(zero["id"]),
              "SUPPLIER PURCHASE_RETURN 0/0; SUPPLIER PURCHASE_RETURN_CANCEL 0/0; PURCHASES PURCHASE_RETURN_CANCEL 0/0");

    // Returning more than the batch holds is refused unless the store allows
    // negative stock.
    expect_refused("create_purchase_return", {{"input", input(local_sup, Json::array({line(tabs, batch, 9, "1")}))}},
                   "validation: Amoxicillin 250: Qty must not exceed on-hand stock");
    exec("UPDATE branches SET allow_negative_stock = 1");
    create(input(local_sup, Json::array({line(tabs, batch, 9, "1")})));
    // With negative stock allowed the same return goes through, leaving 40 − 90 = −50.
    EXPECT_LT(on_hand(batch), 0);
}

TEST_F(PurchaseReturns, RefusedReturnsLeaveNothingBehind) {
    std::string other_sup_grn_line, other_sup_batch, other_grn_id;
    {
        // A GRN from the other supplier provides a batch and a GRN line that the local supplier
        // must not be able to return against.
        Json g = grn(other_state_sup, Json::array({grn_line(tabs, "K-1", 2, "100")}));
        other_grn_id = g["id"];
        other_sup_grn_line = text("SELECT id FROM grn_lines WHERE grn_id = '" + other_grn_id + "'");
        other_sup_batch = text("SELECT batch_id FROM grn_lines WHERE id = '" + other_sup_grn_line + "'");
    }
    // A second note of the same supplier, for the "not on the named note" case.
    Json g2 = grn(local_sup, Json::array({grn_line(tabs, "P-1", 1, "100")}));
    std::string g2_line = text("SELECT id FROM grn_lines WHERE grn_id = '" + g2["id"].get<std::string>() + "'");
    std::string syrup_batch = text("SELECT batch_id FROM grn_lines WHERE grn_id = '" + grn_id + "' AND line_no = 2");
    // A valid line reused by the cases below, so that each case differs from a good input in one
    // respect only.
    Json good = line(tabs, batch, 1, "100");

    // Each case pairs an input with the exact refusal message expected. Together they cover
    // refusals on the header (supplier, lines, reason), the line values (pack_qty, pack_rate, GST
    // rate), and the links between product, batch, supplier, GRN and GRN line.
    struct Case {
        Json input;
        std::string message;
    } cases[] = {
        {input("  ", Json::array()), "validation: Supplier is required"},
        {input(local_sup, Json::array()), "validation: Add at least one line"},
        {input(local_sup, Json::array({good}), {{"reason", "Damaged"}}),
         "validation: Reason must be one of EXPIRY, DAMAGE, WRONG_DELIVERY, SURPLUS, OTHER"},
        {input("no-such-supplier", Json::array({good})), "validation: Supplier not found"},
        {input(local_sup, Json::array({good, good, line(tabs, batch, 0, "100")})),
         "validation: Line 3: pack_qty must be > 0"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "abc")})), "validation: Line 1: invalid pack_rate"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "-5")})),
         "validation: Line 1 pack rate cannot be negative"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "5", {{"gst_rate", "twelve"}})})),
         "validation: Line 1 GST rate is not a valid number: twelve"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "5", {{"gst_rate", "-12"}})})),
         "validation: Line 1 GST rate cannot be negative"},
        {input(local_sup, Json::array({line("no-such-product", batch, 1, "5")})),
         "validation: Line 1: product not found"},
        {input(local_sup, Json::array({line(syrup, batch, 1, "5")})),
         "validation: Line 1: the batch is not a batch of this product"},
        {input(local_sup, Json::array({line(tabs, "no-such-batch", 1, "5")})), "validation: Line 1: batch not found"},
        {input(local_sup, Json::array({good}), {{"grn_id", other_grn_id}}),
         "validation: The goods received note is not from this supplier"},
        {input(local_sup, Json::array({good}), {{"grn_id", "no-such-grn"}}),
         "validation: Goods received note not found"},
        {input(local_sup, Json::array({line(tabs, other_sup_batch, 1, "5", {{"grn_line_id", other_sup_grn_line}})})),
         "validation: Line 1: the goods received note line is not from this supplier"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "5", {{"grn_line_id", g2_line}})}), {{"grn_id", grn_id}}),
         "validation: Line 1: the goods received note line is not on the named note"},
        {input(local_sup, Json::array({line(syrup, syrup_batch, 1, "5", {{"grn_line_id", grn_line_id}})})),
         "validation: Line 1: the batch is not the one received on that goods received note line"},
        {input(local_sup, Json::array({line(tabs, batch, 1, "5", {{"grn_line_id", "no-such-line"}})})),
         "validation: Line 1: goods received note line not found"},
    };
    for (const auto& c : cases) {
        // Attaches the failing input to any assertion failure, so a broken case can be named
        // without a debugger.
        SCOPED_TRACE(c.input.dump());
        expect_refused("create_purchase_return", {{"input", c.input}}, c.message);
    }
    // Rates are texts: a JSON number fails decoding.
    std::string before = footprint();
    // rfind with position 0 tests that the error message starts with "decode:".
    EXPECT_EQ(fail("create_purchase_return",
                   {{"input", input(local_sup, Json::array({{{"product_id", tabs}, {"batch_id", batch},
                                                             {"pack_qty", 1}, {"pack_rate", 5}}}))}})
                  .rfind("decode:", 0),
              0u);
    EXPECT_EQ(footprint(), before);

    // No refused return used up a number.
    Json first = create(input(local_sup, Json::array({good})));
    // The first successful return is numbered 00001, which shows that none of the refused attempts
    // above used up a number.
    EXPECT_TRUE(first["return_no"].get<std::string>().ends_with("/00001")) << first["return_no"];
}

TEST_F(PurchaseReturns, ListFiltersAndPaging) {
    // Two returns on different dates and a third on the later date from another supplier give each
    // filter below a distinct expected count.
    create(input(local_sup, Json::array({line(tabs, batch, 1, "1")}), {{"return_date", "2025-06-01"}}));
    create(input(local_sup, Json::array({line(tabs, batch, 1, "1")}), {{"return_date", "2025-06-03"}}));
    Json g = grn(other_state_sup, Json::array({grn_line(tabs, "K-1", 2, "100")}));
    std::string k1 = text("SELECT batch_id FROM grn_lines WHERE grn_id = '" + g["id"].get<std::string>() + "'");
    Json last = create(input(other_state_sup, Json::array({line(tabs, k1, 1, "1")}), {{"return_date", "2025-06-03"}}));

    auto list = [&](const Json& q) { return ok("list_purchase_returns", {{"query", q}}); };
    Json all = ok("list_purchase_returns", {{"query", nullptr}});
    ASSERT_EQ(all.size(), 3u);
    // The list is newest first: the last return shares the latest date with the second one but was
    // created after it, and list rows carry no lines.
    EXPECT_EQ(all[0]["id"], last["id"]);
    EXPECT_FALSE(all[0].contains("lines"));
    EXPECT_EQ(list({{"q", "DN/"}}).size(), 3u);
    // A query of only blanks acts as no filter and matches all three.
    EXPECT_EQ(list({{"q", "   "}}).size(), 3u);
    // The text query matches the supplier name as well as the debit note number.
    EXPECT_EQ(list({{"q", "Karnataka"}}).size(), 1u);
    EXPECT_EQ(list({{"supplier_id", local_sup}}).size(), 2u);
    // The date bounds are inclusive: from 06-02 keeps the two returns of 06-03, and to 06-01 keeps
    // only the first.
    EXPECT_EQ(list({{"from_date", "2025-06-02"}}).size(), 2u);
    EXPECT_EQ(list({{"to_date", "2025-06-01"}}).size(), 1u);
    // As these counts show, a limit of 0 still returns one row, and a negative offset with a limit
    // of 5000 returns all three.
    EXPECT_EQ(list({{"limit", 0}}).size(), 1u);
    EXPECT_EQ(list({{"offset", -1}, {"limit", 5000}}).size(), 3u);
}

}  // namespace
}  // namespace tamro::testing
