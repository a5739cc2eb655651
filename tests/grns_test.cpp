// Goods received notes through the command layer: line tax maths, every
// refusal, batches, stock rows, account legs, purchase-order links, numbering
// and the list/get commands; the books checked after every step.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "stock_fixture.h"

namespace tamro::testing {
namespace {

// Every helper called below (supplier, product, line, grn_input, post, ok, fail, expect_refused,
// exec, count, text, on_hand, conn) comes from StockStore unchanged.
struct Grns : StockStore {};

// Worked cases of one line: pack rate, packs, discount, GST, the supplier's
// state, and the stored line and header amounts.
TEST_F(Grns, LineTaxMathsWorkedCases) {
    // Amounts are kept as decimal text and compared with the reply's strings as they are, so "1.7"
    // must not come back as "1.70".
    struct Case {
        const char* rate;
        int64_t packs;
        const char* discount;  // "" = absent
        const char* gst;       // "" = the product's 12
        const char* supplier_state;
        const char* taxable;
        const char* cgst;
        const char* igst;
        const char* line_total;
        const char* grand_total;
        const char* round_off;
        bool inter;
    };
    // Fifth case traced: 99.99 × 7 = 699.93, 2.5% off leaves 682.43, 18% IGST on it is 122.8374 →
    // 122.84, the line is 805.27 and the grand total 805 with round-off -0.27; in these cases
    // supplier state 27 is intra-state and 07 or 29 inter-state.
    const Case cases[] = {
        // the Part's worked case: 31.5 gross, 3.15 off, 28.35 taxable, 1.701 → 1.70 each
        {"10.5", 3, "10", "", "27", "28.35", "1.7", "0", "31.75", "32", "0.25", false},
        {"10.5", 3, "10", "", "29", "28.35", "0", "3.4", "31.75", "32", "0.25", true},
        // supplier code with blanks around it is the same state
        {"10", 1, "", "5", " 27 ", "10", "0.25", "0", "10.5", "10", "-0.5", false},
        // a blank supplier code counts as absent: intra-state
        {"10", 1, "", "5", "  ", "10", "0.25", "0", "10.5", "10", "-0.5", false},
        {"99.99", 7, "2.5", "18", "07", "682.43", "0", "122.84", "805.27", "805", "-0.27", true},
        {"12.345", 2, "", "0", "27", "24.69", "0", "0", "24.69", "25", "0.31", false},
        {"0", 5, "100", "", "27", "0", "0", "0", "0", "0", "0", false},
        {"100", 1, "100", "12", "29", "0", "0", "0", "0", "0", "0", true},
        // rounding of the grand total half to even: 0.5 goes to the even rupee
        {"2.5", 1, "", "0", "27", "2.5", "0", "0", "2.5", "2", "-0.5", false},
        {"3.5", 1, "", "0", "27", "3.5", "0", "0", "3.5", "4", "0.5", false},
    };
    // Numbers each case's supplier, product and invoice, so no case is refused as a repeat of an
    // earlier invoice from the same supplier.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("case rate ") + c.rate + " gst " + c.gst + " state '" + c.supplier_state + "'");
        std::string sup = supplier("S" + std::to_string(n), c.supplier_state);
        std::string prod = product("P" + std::to_string(n));
        Json l = line(prod, "B1", c.packs, c.rate);
        // An empty discount leaves the key out of the line, so the line's default applies rather
        // than an empty string, which would be refused.
        if (*c.discount) l["discount_pct"] = c.discount;
        // Likewise an empty GST keeps the product's own rate.
        if (*c.gst) l["gst_rate"] = c.gst;
        Json g = post(grn_input(sup, "INV-" + std::to_string(n++), Json::array({l})));
        // Intra-state tax is split in halves, so SGST is checked against the CGST column of the
        // case.
        EXPECT_EQ(g["is_inter_state"], c.inter);
        EXPECT_EQ(g["taxable_amount"], c.taxable);
        EXPECT_EQ(g["cgst_amount"], c.cgst);
        EXPECT_EQ(g["sgst_amount"], c.cgst);
        EXPECT_EQ(g["igst_amount"], c.igst);
        EXPECT_EQ(g["grand_total"], c.grand_total);
        EXPECT_EQ(g["round_off"], c.round_off);
        // The create reply carries no lines, so the line amounts are read back through get_grn.
        Json full = ok("get_grn", {{"id", g["id"]}});
        ASSERT_EQ(full["lines"].size(), 1u);
        EXPECT_EQ(full["lines"][0]["line_total"], c.line_total);
        EXPECT_EQ(full["lines"][0]["taxable_amount"], c.taxable);
        // Checked after each case, so a case that unbalances the books fails where it happens.
        EXPECT_BOOKS_SOUND(conn());
    }
}

// The second argument of product() behaves as base units per pack here (75 tablets from 5 packs,
// and 30.40 / 15 as the rate); B is taken at 5% GST.
TEST_F(Grns, HeaderSumsLinesAndPostsBothLegs) {
    std::string sup = supplier("Apex Pharma");
    std::string a = product("Dolo 650", 15);
    std::string b = product("Azee 500", 3, "5");
    Json la = line(a, "D1", 4, "30.40", "45");
    la["free_qty_packs"] = 1;
    la["discount_pct"] = "5";
    Json lb = line(b, "Z9", 2, "70", "110");
    Json g = post(grn_input(sup, "INV-1", Json::array({la, lb})));
    // 121.6 gross, 6.08 off → 115.52 (CGST 6.93 each); 140 (CGST 3.5 each)
    EXPECT_EQ(g["subtotal"], "261.6");
    EXPECT_EQ(g["discount_amount"], "6.08");
    EXPECT_EQ(g["taxable_amount"], "255.52");
    EXPECT_EQ(g["cgst_amount"], "10.43");
    EXPECT_EQ(g["grand_total"], "276");
    EXPECT_EQ(g["round_off"], "-0.38");
    EXPECT_EQ(g["grn_no"].get<std::string>().substr(0, 4), "GRN/");
    std::string id = g["id"];
    // Free packs enter stock, not money; rate per base unit to 4 places.
    EXPECT_EQ(count("SELECT qty_delta FROM stock_ledger WHERE ref_id = '" + id + "' AND product_id = '" + a + "'"), 75);
    // The ledger rate is the undiscounted pack rate per base unit: 30.40 / 15 = 2.02666… → 2.0267.
    EXPECT_EQ(text("SELECT rate FROM stock_ledger WHERE ref_id = '" + id + "' AND product_id = '" + a + "'"),
              "2.0267");
    // 70 / 3 = 23.3333, again per base unit to four places.
    EXPECT_EQ(text("SELECT ptr FROM batches WHERE product_id = '" + b + "'"), "23.3333");
    EXPECT_EQ(text("SELECT notes FROM stock_ledger WHERE ref_id = '" + id + "' AND product_id = '" + b + "'"),
              "GRN " + g["grn_no"].get<std::string>() + " line 2");
    // Ordering by party type makes the joined text fixed; both legs carry the rounded grand total.
    EXPECT_EQ(text("SELECT group_concat(party_type || ':' || debit || ':' || credit, ' ') FROM (SELECT * FROM "
                   "account_ledger WHERE ref_id = '" + id + "' ORDER BY party_type)"),
              "PURCHASES:276:0 SUPPLIER:0:276");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'grns' AND row_id = '" + id +
                    "' AND action = 'INSERT'"),
              1);
    EXPECT_BOOKS_SOUND(conn());
}

// Each case's reply message is compared whole, so the wording of a refusal is part of what is
// tested.
TEST_F(Grns, EveryRefusalLeavesNothingBehind) {
    std::string sup = supplier("Apex");
    std::string prod = product("Dolo");
    std::string other_sup = supplier("Other");
    std::string other_prod = product("Crocin");
    // An order of another supplier, and one of ours for another product.
    exec("INSERT INTO purchase_orders (id, branch_id, po_no, po_date, supplier_id, created_at, updated_at) VALUES "
         "('po-x', '" + branch_id + "', 'PO/X/1', '2026-04-01', '" + other_sup + "', 'now', 'now'), ('po-y', '" +
         branch_id + "', 'PO/X/2', '2026-04-01', '" + sup + "', 'now', 'now')");
    exec("INSERT INTO purchase_order_lines (id, po_id, line_no, product_id, ordered_qty, created_at) VALUES "
         "('pol-x', 'po-x', 1, '" + prod + "', 5, 'now'), ('pol-y', 'po-y', 1, '" + other_prod + "', 5, 'now')");
    // Records DUP-1 first, so the last case below meets the per-supplier duplicate invoice rule.
    post(grn_input(sup, "DUP-1", Json::array({line(prod, "B0", 1)})));

    auto with = [&](const char* key, Json v) {
        Json l = line(prod, "B1", 2);
        l[key] = std::move(v);
        return grn_input(sup, "INV-9", Json::array({line(prod, "OK", 1), l}));
    };
    // One valid line, with a single header field replaced.
    auto header = [&](const char* key, Json v) {
        Json in = grn_input(sup, "INV-9", Json::array({line(prod, "B1", 1)}));
        in[key] = std::move(v);
        return in;
    };
    struct Case {
        Json input;
        std::string message;
    };
    // Blank text counts as missing; dates must be real calendar days (30 February is refused),
    // discount runs 0 to 100 inclusive, and purchase-order lines must be the same supplier's and
    // for the same product.
    const Case cases[] = {
        {header("supplier_id", "  "), "validation: Supplier is required"},
        {header("supplier_invoice_no", ""), "validation: Supplier invoice number is required"},
        {header("supplier_invoice_date", " "), "validation: Invoice date is required"},
        {header("lines", Json::array()), "validation: At least one line is required"},
        {header("supplier_id", "nobody"), "validation: Supplier not found or deleted"},
        {with("product_id", " "), "validation: Line 2: product is required"},
        {with("batch_no", ""), "validation: Line 2: batch number is required"},
        {with("expiry_date", " "), "validation: Line 2: expiry date is required"},
        {with("expiry_date", "31/12/2030"),
         "validation: Line 2: expiry date must be a date written YYYY-MM-DD, for example 2027-03-31"},
        {with("expiry_date", "2030-02-30"),
         "validation: Line 2: expiry date must be a date written YYYY-MM-DD, for example 2027-03-31"},
        {with("pack_qty", 0), "validation: Line 2: pack qty must be ≥ 1"},
        {with("pack_qty", -3), "validation: Line 2: pack qty must be ≥ 1"},
        {with("free_qty_packs", -1), "validation: Line 2: free qty cannot be negative"},
        {with("pack_rate", "12,5"), "validation: Line 2 pack rate is not a valid number: 12,5"},
        {with("pack_rate", ""), "validation: Line 2 pack rate is not a valid number: "},
        {with("pack_rate", "-1"), "validation: Line 2: pack rate cannot be negative"},
        {with("mrp", "abc"), "validation: Line 2 MRP is not a valid number: abc"},
        {with("mrp", "-0.01"), "validation: Line 2: MRP cannot be negative"},
        {with("discount_pct", ""), "validation: Line 2 discount % is not a valid number: "},
        {with("discount_pct", "100.01"), "validation: Line 2: discount % must be between 0 and 100"},
        {with("discount_pct", "-1"), "validation: Line 2: discount % must be between 0 and 100"},
        {with("gst_rate", "12%"), "validation: GST rate is not a valid number: 12%"},
        {with("gst_rate", "-5"), "validation: Line 2: GST rate cannot be negative"},
        {with("product_id", "ghost"), "validation: Product ghost not found or deleted"},
        {with("po_line_id", "nope"), "validation: PO line nope not found"},
        {with("po_line_id", "pol-x"),
         "validation: Line 2: purchase order line pol-x belongs to an order of another supplier"},
        {with("po_line_id", "pol-y"), "validation: Line 2: purchase order line pol-y is for another product"},
        {grn_input(sup, "DUP-1", Json::array({line(prod, "B9", 1)})),
         "validation: This supplier invoice number is already recorded for this supplier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expect_refused("create_grn", {{"input", c.input}}, c.message);
    }
    // 2^62 packs of 10 tablets would leave 64 bits.
    expect_refused("create_grn",
                   {{"input", grn_input(sup, "INV-9", Json::array({line(product("Strip", 10), "B", int64_t{1} << 62)}))}},
                   "validation: Line 1: pack qty cannot exceed 1,000,000,000");
    // A product of the store that was retired.
    exec("UPDATE products SET deleted_at = 'x' WHERE id = '" + other_prod + "'");
    // A product whose deleted_at is set is refused as if it did not exist.
    expect_refused("create_grn", {{"input", grn_input(sup, "INV-9", Json::array({line(other_prod, "B", 1)}))}},
                   "validation: Product " + other_prod + " not found or deleted");
    // Decoding: a quantity sent as a string, a rate sent as a number.
    Json bad = grn_input(sup, "INV-9", Json::array({line(prod, "B", 1)}));
    // A quantity sent as a string fails in decoding, before any validation, with a "decode: "
    // message.
    bad["lines"][0]["pack_qty"] = "2";
    EXPECT_NE(fail("create_grn", {{"input", bad}}).find("decode: "), std::string::npos);
    // Amounts travel as decimal strings, so a JSON number for the rate is a decode failure too.
    bad["lines"][0]["pack_qty"] = 2;
    bad["lines"][0]["pack_rate"] = 10;
    std::string msg = fail("create_grn", {{"input", bad}});
    EXPECT_NE(msg.find("invalid type: integer `10`, expected a string"), std::string::npos) << msg;
}

// Batch numbers are trimmed but not case-folded, and looked up within one product.
TEST_F(Grns, BatchesAreFoundByTrimmedCaseSensitiveNumberAndKeptUnchanged) {
    std::string sup = supplier("Apex");
    std::string prod = product("Dolo", 10);
    std::string other = product("Crocin", 10);
    Json l1 = line(prod, "  AB12 ", 1, "10", "20", "2029-01-31");
    Json l2 = line(prod, "AB12", 2, "12", "25", "2031-05-31");  // same batch, other values
    Json l3 = line(prod, "ab12", 1);                            // another batch
    Json l4 = line(other, "AB12", 1);                           // same number, other product
    Json g = post(grn_input(sup, "INV-1", Json::array({l1, l2, l3, l4})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches"), 3);
    std::string batch = text("SELECT id FROM batches WHERE product_id = '" + prod + "' AND batch_no = 'AB12'");
    EXPECT_EQ(text("SELECT mrp || ' ' || expiry_date || ' ' || ptr FROM batches WHERE id = '" + batch + "'"),
              "20 2029-01-31 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM grn_lines WHERE batch_id = '" + batch + "'"), 2);
    // The note line keeps the values it was given, even where the batch keeps others.
    EXPECT_EQ(text("SELECT mrp || ' ' || expiry_date FROM grn_lines WHERE line_no = 2"), "25 2031-05-31");
    // (1 + 2) packs × 10 per pack = 30 on hand.
    EXPECT_EQ(on_hand(batch), 30);
    // A later note adds to the same batch.
    post(grn_input(sup, "INV-2", Json::array({line(prod, "AB12", 1)})));
    // One more pack of 10 brings it to 40.
    EXPECT_EQ(on_hand(batch), 40);
    EXPECT_BOOKS_SOUND(conn());
}

TEST_F(Grns, PurchaseOrderReceiptMovesItsStatus) {
    std::string sup = supplier("Apex");
    std::string a = product("Dolo"), b = product("Crocin");
    exec("INSERT INTO purchase_orders (id, branch_id, po_no, po_date, supplier_id, created_at, updated_at) VALUES "
         "('po-1', '" + branch_id + "', 'PO/1', '2026-04-01', '" + sup + "', 'then', 'then')");
    exec("INSERT INTO purchase_order_lines (id, po_id, line_no, product_id, ordered_qty, created_at) VALUES "
         "('l1', 'po-1', 1, '" + a + "', 10, 'then'), ('l2', 'po-1', 2, '" + b + "', 5, 'then')");
    auto status = [&] { return text("SELECT status FROM purchase_orders WHERE id = 'po-1'"); };
    // Pads the order-line id with spaces; the stored po_line_id below shows it is trimmed.
    auto against = [&](const std::string& prod, const std::string& pol, int64_t packs, int64_t free) {
        Json l = line(prod, "B", packs);
        l["po_line_id"] = " " + pol + " ";
        l["free_qty_packs"] = free;
        return l;
    };
    // 4 paid + 1 free = 5 received of 10 ordered, so the order is PARTIAL.
    post(grn_input(sup, "INV-1", Json::array({against(a, "l1", 4, 1)})));
    EXPECT_EQ(status(), "PARTIAL");
    EXPECT_EQ(count("SELECT received_qty FROM purchase_order_lines WHERE id = 'l1'"), 5);
    EXPECT_EQ(text("SELECT po_line_id FROM grn_lines LIMIT 1"), "l1");
    // Totals met although line 2 is short: COMPLETED.
    post(grn_input(sup, "INV-2", Json::array({against(a, "l1", 10, 0)})));
    EXPECT_EQ(count("SELECT received_qty FROM purchase_order_lines WHERE id = 'l1'"), 15);
    EXPECT_EQ(status(), "COMPLETED");
    EXPECT_BOOKS_SOUND(conn());
    // A cancelled order counts the packs and stays cancelled.
    exec("UPDATE purchase_orders SET status = 'CANCELLED' WHERE id = 'po-1'");
    // Received quantity still grows on a cancelled order; its status does not move.
    post(grn_input(sup, "INV-3", Json::array({against(b, "l2", 5, 0)})));
    EXPECT_EQ(status(), "CANCELLED");
    EXPECT_EQ(count("SELECT received_qty FROM purchase_order_lines WHERE id = 'l2'"), 5);
}

// With a grand total of 0 only the supplier leg is written, both sides 0, and no PURCHASES leg.
TEST_F(Grns, ZeroTotalKeepsTheSupplierRowOnly) {
    std::string sup = supplier("Apex");
    Json g = post(grn_input(sup, "FREE-1", Json::array({line(product("Sample"), "S1", 3, "0", "0")})));
    EXPECT_EQ(g["grand_total"], "0");
    EXPECT_EQ(text("SELECT group_concat(party_type || ':' || debit || ':' || credit) FROM account_ledger WHERE "
                   "ref_id = '" + g["id"].get<std::string>() + "'"),
              "SUPPLIER:0:0");
    EXPECT_BOOKS_SOUND(conn());
}

TEST_F(Grns, TermsDueDateNumberingAndOptionalTexts) {
    std::string sup = supplier("Apex");
    std::string prod = product("Dolo");
    // The invoice number is trimmed before it is stored.
    Json in = grn_input(sup, " INV-1 ", Json::array({line(prod, "B", 1)}));
    in["payment_terms_days"] = 30;
    in["ref_no"] = "  ";
    in["notes"] = " lorry 12 ";
    Json g = post(in);
    // 30 days after 2026-04-10, the invoice date grn_input gives here.
    EXPECT_EQ(g["due_date"], "2026-05-10");
    EXPECT_EQ(g["supplier_invoice_no"], "INV-1");
    // A ref_no of only blanks is stored as null; notes are trimmed.
    EXPECT_TRUE(g["ref_no"].is_null());
    EXPECT_EQ(g["notes"], "lorry 12");
    EXPECT_EQ(g["payment_terms_days"], 30);
    EXPECT_FALSE(g.contains("lines"));
    std::string first = g["grn_no"];
    // Note numbers end in a five-digit, zero-padded count.
    EXPECT_EQ(first.substr(first.size() - 6), "/00001");

    in = grn_input(sup, "INV-2", Json::array({line(prod, "B", 1)}));
    in["supplier_invoice_date"] = "10 April";
    in["payment_terms_days"] = 30;
    expect_refused("create_grn", {{"input", in}}, "validation: Invoice date must be a date (YYYY-MM-DD)");
    // The date is accepted, but 30 days on would pass 9999-12-31, so no due date is stored.
    in["supplier_invoice_date"] = "9999-12-31";
    g = post(in);
    EXPECT_TRUE(g["due_date"].is_null());  // past the last day a date can name
    in = grn_input(sup, "INV-3", Json::array({line(prod, "B", 1)}));
    // Negative terms are kept as 0 days, and 0 days gives no due date.
    in["payment_terms_days"] = -4;
    g = post(in);
    EXPECT_EQ(g["payment_terms_days"], 0);
    EXPECT_TRUE(g["due_date"].is_null());
    // The same invoice number from another supplier is accepted.
    post(grn_input(supplier("Other"), "INV-1", Json::array({line(prod, "B", 1)})));

    // Count of notes so far: INV-1, 9999, INV-3 and the other supplier's INV-1 make four, so this
    // one is 00005; the refused "10 April" note used no number and the count spans suppliers.
    exec("UPDATE branches SET invoice_prefix = 'ABC'");
    g = post(grn_input(sup, "INV-4", Json::array({line(prod, "B", 1)})));
    std::string no = g["grn_no"];
    EXPECT_EQ(no.substr(0, 4), "ABC/");
    EXPECT_EQ(no.substr(no.size() - 6), "/00005");
    EXPECT_BOOKS_SOUND(conn());
}

TEST_F(Grns, ListAndGet) {
    std::string apex = supplier("Apex Pharma"), zen = supplier("Zen Distributors");
    std::string prod = product("Dolo");
    auto at = [&](const std::string& sup, const std::string& inv, const std::string& date) {
        Json in = grn_input(sup, inv, Json::array({line(prod, "B", 1)}));
        in["supplier_invoice_date"] = date;
        // Same-date notes are ordered by creation time, kept to the millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return post(in)["id"].get<std::string>();
    };
    std::string g1 = at(apex, "A-100", "2026-04-01");
    std::string g2 = at(zen, "Z-7", "2026-04-03");
    std::string g3 = at(apex, "A-101", "2026-04-03");

    auto ids = [&](const Json& query) {
        std::vector<std::string> out;
        for (const auto& g : ok("list_grns", {{"query", query}})) out.push_back(g["id"]);
        return out;
    };
    using V = std::vector<std::string>;
    // Newest invoice date first; g2 and g3 share a date and the later-made g3 comes first.
    EXPECT_EQ(ids(nullptr), (V{g3, g2, g1}));
    // The supplier filter is trimmed.
    EXPECT_EQ(ids({{"supplier_id", " " + apex + " "}}), (V{g3, g1}));
    EXPECT_EQ(ids({{"from_date", "2026-04-03"}, {"to_date", "2026-04-03"}}), (V{g3, g2}));
    // The search is trimmed and matches supplier names regardless of case.
    EXPECT_EQ(ids({{"q", " zen "}}), (V{g2}));
    // It also matches part of the supplier invoice number.
    EXPECT_EQ(ids({{"q", "A-10"}}), (V{g3, g1}));
    // A search of only blanks filters nothing.
    EXPECT_EQ(ids({{"q", "   "}}), (V{g3, g2, g1}));
    // A limit of 0 still returns one row.
    EXPECT_EQ(ids({{"limit", 0}}), (V{g3}));
    // A negative offset counts from the start, and a large limit returns all three.
    EXPECT_EQ(ids({{"limit", 10000}, {"offset", -5}}), (V{g3, g2, g1}));
    EXPECT_EQ(ids({{"limit", 1}, {"offset", 1}}), (V{g2}));

    Json got = ok("get_grn", {{"id", g1}});
    EXPECT_EQ(got["supplier_name"], "Apex Pharma");
    EXPECT_EQ(got["lines"][0]["product_name"], "Dolo");
    EXPECT_EQ(got["lines"][0]["line_no"], 1);
    // po_line_id is left out of a line that has none, not sent as null.
    EXPECT_FALSE(got["lines"][0].contains("po_line_id"));
    // An unknown id gives a null value, not a refusal.
    EXPECT_TRUE(ok("get_grn", {{"id", "missing"}}).is_null());
}

}  // namespace
}  // namespace tamro::testing
