// Purchase orders and the reorder suggestion through the command layer:
// create, list, get, cancel and the pending list; every refusal; an order
// received by goods received notes step by step with its status; the
// suggestion's quantities, values and groups; an order made from a
// suggestion and received in full refills the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "util/sqlite_like.h"
#include "domain/stock/purchase_orders.h"
#include "purchasing_fixture.h"
#include "util/decimal.h"

namespace tamro::testing {
namespace {

struct PurchaseOrders : PurchasingStore {
    std::string sup, tabs, syrup;

    void SetUp() override {
        PurchasingStore::SetUp();
        sup = supplier("Apex Pharma");
        tabs = product("Amoxicillin 250", 10);
        syrup = product("Cough syrup", 1, "5");
    }
    static Json po_line(const std::string& product_id, int64_t qty, const Json& extra = Json::object()) {
        Json l{{"product_id", product_id}, {"ordered_qty", qty}};
        for (auto& [k, v] : extra.items()) l[k] = v;
        return l;
    }
    Json create(const std::string& supplier_id, const Json& lines, const Json& extra = Json::object()) {
        Json in{{"supplier_id", supplier_id}, {"lines", lines}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        Json r = ok("create_purchase_order", {{"input", in}});
        expect_books_sound();
        return r;
    }
    std::string status(const Json& po) { return ok("get_purchase_order", {{"id", po["id"]}})["status"]; }
    Json receive(const std::string& supplier_id, const std::string& product_id, const std::string& po_line_id,
                 int64_t packs, int64_t free = 0) {
        return grn(supplier_id,
                   Json::array({grn_line(product_id, "R-" + po_line_id.substr(po_line_id.size() - 6), packs, "100",
                                         {{"po_line_id", po_line_id}, {"free_qty_packs", free}})}));
    }
};

TEST_F(PurchaseOrders, CreateListGetAndCancel) {
    Json po = create(" " + sup + " ", Json::array({po_line(tabs, 3, {{"pack_rate", "12.5"}, {"notes", "urgent"}}),
                                                   po_line(syrup, 1, {{"pack_rate", "0.129"}})}),
                     {{"expected_delivery_date", "2026-05-01"}, {"po_date", "2026-04-20"}});
    EXPECT_TRUE(po["po_no"].get<std::string>().starts_with("PO/")) << po["po_no"];
    EXPECT_TRUE(po["po_no"].get<std::string>().ends_with("/00001")) << po["po_no"];
    EXPECT_EQ(po["status"], "PENDING");
    EXPECT_EQ(po["supplier_id"], sup);
    EXPECT_EQ(po["supplier_name"], "Apex Pharma");
    EXPECT_EQ(po["total_estimated_value"], "37.62");  // 37.629 cut, not rounded
    ASSERT_EQ(po["lines"].size(), 2u);
    EXPECT_EQ(po["lines"][0]["estimated_value"], "37.50");
    EXPECT_EQ(po["lines"][0]["pending_qty"], 3);
    EXPECT_EQ(po["lines"][0]["base_unit"], "tab");
    EXPECT_EQ(po["lines"][1]["estimated_value"], "0.12");
    EXPECT_EQ(po["lines"][1]["pack_rate"], "0.129");

    Json no_rates = create(sup, Json::array({po_line(tabs, 4)}));
    EXPECT_EQ(no_rates["total_estimated_value"], "0.00");
    EXPECT_EQ(no_rates["lines"][0]["estimated_value"], "0.00");
    EXPECT_TRUE(no_rates["lines"][0]["pack_rate"].is_null());

    // Lists: status typed in lower case, search by supplier name, paging.
    EXPECT_EQ(ok("list_purchase_orders", {{"query", {{"status", "pending"}}}}).size(), 2u);
    EXPECT_EQ(ok("list_purchase_orders", {{"query", {{"q", "Apex"}}}}).size(), 2u);
    EXPECT_EQ(ok("list_purchase_orders", {{"query", {{"limit", 0}}}}).size(), 1u);
    EXPECT_EQ(ok("list_purchase_orders", {{"query", {{"offset", -4}}}}).size(), 2u);
    EXPECT_FALSE(ok("list_purchase_orders", {}).at(0).contains("lines"));
    EXPECT_TRUE(ok("get_purchase_order", {{"id", "no-such-po"}}).is_null());
    EXPECT_EQ(ok("list_pending_purchase_orders_for_supplier", {{"supplierId", sup}}).size(), 2u);

    Json cancelled = ok("cancel_purchase_order", {{"id", po["id"]}});
    expect_books_sound();
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    EXPECT_FALSE(cancelled.contains("lines"));
    expect_refused("cancel_purchase_order", {{"id", po["id"]}}, "validation: PO already cancelled");
    expect_refused("cancel_purchase_order", {{"id", "no-such-po"}}, "not found: Purchase order not found");
    Json pending = ok("list_pending_purchase_orders_for_supplier", {{"supplierId", sup}});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["id"], no_rates["id"]);
    EXPECT_EQ(pending[0]["lines"].size(), 1u);
}

TEST_F(PurchaseOrders, RefusalsLeaveNothingBehind) {
    std::string retired = supplier("Retired");
    exec("UPDATE suppliers SET deleted_at = 'then' WHERE id = '" + retired + "'");
    struct Case {
        Json input;
        std::string message;  // "decode:" for the dispatcher's decoding failure
    } cases[] = {
        {{{"supplier_id", "  "}, {"lines", Json::array()}}, "validation: Supplier is required"},
        {{{"supplier_id", sup}, {"lines", Json::array()}}, "validation: Add at least one line"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(" ", 1), po_line(tabs, 0)})}},
         "validation: Line 1: product is required"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, 1), po_line(tabs, 0)})}},
         "validation: Line 2: ordered_qty must be > 0"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, -3)})}},
         "validation: Line 1: ordered_qty must be > 0"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, 2, {{"pack_rate", "-1"}})})}},
         "validation: Line 1: pack rate cannot be negative"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, 2, {{"pack_rate", "twelve"}})})}},
         "validation: Line 1 pack rate is not a valid number: twelve"},
        {{{"supplier_id", "no-such-supplier"}, {"lines", Json::array({po_line(tabs, 1)})}},
         "validation: Supplier not found"},
        {{{"supplier_id", retired}, {"lines", Json::array({po_line(tabs, 1)})}}, "validation: Supplier not found"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line("no-such-product", 1)})}},
         "database error: Line 1: product not found"},
        // Rates are sent as strings; quantities as whole numbers.
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, 1, {{"pack_rate", 12.5}})})}}, "decode:"},
        {{{"supplier_id", sup}, {"lines", Json::array({po_line(tabs, 1, {{"ordered_qty", 1.5}})})}}, "decode:"},
        {{{"lines", Json::array({po_line(tabs, 1)})}}, "decode:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        if (c.message == "decode:") {
            std::string before = footprint();
            EXPECT_EQ(fail("create_purchase_order", {{"input", c.input}}).rfind("decode:", 0), 0u);
            EXPECT_EQ(footprint(), before);
        } else {
            expect_refused("create_purchase_order", {{"input", c.input}}, c.message);
        }
    }
    // No refused order used up a number.
    Json po = create(sup, Json::array({po_line(tabs, 1)}));
    EXPECT_TRUE(po["po_no"].get<std::string>().ends_with("/00001")) << po["po_no"];
}

TEST_F(PurchaseOrders, ReceivedStepByStepThroughGoodsReceivedNotes) {
    Json po = create(sup, Json::array({po_line(tabs, 10, {{"pack_rate", "100"}}), po_line(syrup, 5)}));
    std::string a = po["lines"][0]["id"], b = po["lines"][1]["id"];

    // 4 paid and 1 free pack of line 1: partly received.
    receive(sup, tabs, a, 4, 1);
    Json got = ok("get_purchase_order", {{"id", po["id"]}});
    EXPECT_EQ(got["status"], "PARTIAL");
    EXPECT_EQ(got["lines"][0]["received_qty"], 5);
    EXPECT_EQ(got["lines"][0]["pending_qty"], 5);
    EXPECT_EQ(ok("list_pending_purchase_orders_for_supplier", {{"supplierId", sup}}).size(), 1u);

    // The rest of line 1 and all of line 2: every line full.
    receive(sup, tabs, a, 5);
    EXPECT_EQ(status(po), "PARTIAL");
    receive(sup, syrup, b, 5);
    EXPECT_EQ(status(po), "COMPLETED");
    EXPECT_TRUE(ok("list_pending_purchase_orders_for_supplier", {{"supplierId", sup}}).empty());
    expect_refused("cancel_purchase_order", {{"id", po["id"]}}, "validation: PO is fully received — cannot cancel");

    // Totals met although a line is short: 15 packs of line 1 cover the 15
    // ordered in all, line 2 still waits, and the order counts as completed.
    Json short_po = create(sup, Json::array({po_line(tabs, 10), po_line(syrup, 5)}));
    receive(sup, tabs, short_po["lines"][0]["id"], 15);
    got = ok("get_purchase_order", {{"id", short_po["id"]}});
    EXPECT_EQ(got["status"], "COMPLETED");
    EXPECT_EQ(got["lines"][0]["pending_qty"], 0);  // over-received shows 0
    EXPECT_EQ(got["lines"][1]["pending_qty"], 5);

    // Received against a cancelled order: counted, and it stays cancelled.
    Json dropped = create(sup, Json::array({po_line(tabs, 10)}));
    ok("cancel_purchase_order", {{"id", dropped["id"]}});
    receive(sup, tabs, dropped["lines"][0]["id"], 2);
    got = ok("get_purchase_order", {{"id", dropped["id"]}});
    EXPECT_EQ(got["status"], "CANCELLED");
    EXPECT_EQ(got["lines"][0]["received_qty"], 2);
}

// ---- the suggestion -------------------------------------------------------------

struct Suggestion : PurchaseOrders {
    // A product with a reorder level and `stock` base units on hand (conv 1
    // unless given) in one batch bought at `rate` per pack; no batch at all
    // when `rate` is empty.
    std::string stocked(const std::string& name, int64_t reorder, int64_t stock, const std::string& supplier_id = "",
                        const std::string& rate = "2", int64_t conv = 1) {
        ProductSpec p;
        p.name = name;
        p.conv = conv;
        p.reorder_level = reorder;
        p.default_supplier = supplier_id;
        std::string id = product(p);
        if (!rate.empty()) {
            std::string b = stock_batch(id, name + "-B", 1, rate);
            int64_t delta = stock - (conv > 1 ? conv : 1);
            // A store that sells past its stock keeps negative stock allowed.
            if (stock < 0) exec("UPDATE branches SET allow_negative_stock = 1");
            if (delta != 0)
                ok("create_stock_adjustment",
                   {{"input", {{"reason", "OTHER"},
                               {"lines", Json::array({{{"product_id", id}, {"batch_id", b}, {"delta_base", delta}}})}}}});
        }
        return id;
    }
    Json suggest(const Json& input) {
        return ok("auto_purchase_order_suggest", input.is_null() ? Json::object() : Json{{"input", input}});
    }
    static std::optional<Json> item_of(const Json& s, const std::string& product_id) {
        for (const auto& g : s["suppliers"])
            for (const auto& it : g["items"])
                if (it["product_id"] == product_id) return std::optional<Json>(it);
        return std::nullopt;
    }
};

TEST_F(Suggestion, QuantitiesAsATable) {
    struct Case {
        int64_t reorder, stock;
        Json multiplier;  // null: absent
        int64_t suggested;  // 0: not suggested
    } cases[] = {
        {10, 3, nullptr, 17},  // 2 × 10 − 3
        {7, 0, 1.5, 11},       // 10.5 rounded up
        {10, 3, 0.5, 7},       // clamped up to 1
        {10, 3, 25, 97},       // clamped down to 10
        {50, 0, 1.1, 55},      // 1.1 × 50 is 55 exactly, not 56
        {30, 1, 1.7, 50},      // 51 − 1
        {3, 0, 2.3, 7},        // 6.9 rounded up
        {10, 10, nullptr, 0},  // at the level: not suggested
        {10, -4, 2, 24},       // negative stock
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("reorder " + std::to_string(c.reorder) + " stock " + std::to_string(c.stock) + " multiplier " +
                     c.multiplier.dump());
        std::string id = stocked("Case " + std::to_string(n++), c.reorder, c.stock);
        Json s = suggest(c.multiplier.is_null() ? Json(nullptr) : Json{{"target_multiplier", c.multiplier}});
        auto it = item_of(s, id);
        if (c.suggested == 0) {
            EXPECT_FALSE(it.has_value());
            continue;
        }
        ASSERT_TRUE(it.has_value());
        EXPECT_EQ((*it)["suggested_qty"], c.suggested);
        EXPECT_EQ((*it)["current_qty"], c.stock);
        EXPECT_EQ((*it)["reorder_level"], c.reorder);
    }
    // Never suggested: no reorder level, inactive, retired.
    std::string none = stocked("No level", 0, 0);
    ProductSpec idle;
    idle.name = "Inactive";
    idle.reorder_level = 10;
    idle.active = false;
    std::string inactive = product(idle);
    std::string retired = stocked("Retired", 10, 0);
    exec("UPDATE products SET deleted_at = 'then' WHERE id = '" + retired + "'");
    Json s = suggest(nullptr);
    EXPECT_FALSE(item_of(s, none));
    EXPECT_FALSE(item_of(s, inactive));
    EXPECT_FALSE(item_of(s, retired));
}

TEST_F(Suggestion, ValuesGroupsAndOrder) {
    std::string big = supplier("Big Distributor", "27", "big@example.in");
    std::string small = supplier("Small Agency");
    std::string gone = supplier("Closed Agency");
    // 3 × 1.2345 = 3.7035, cut to 3.70.
    std::string cut = stocked("Cut value", 10, 7, small, "1.2345");
    std::string no_batch = stocked("Never bought", 5, 0, small, "");
    std::string dear = stocked("Dear", 10, 0, big, "50");
    std::string orphan = stocked("Orphan", 10, 0, "", "1000");
    std::string old = stocked("Old supplier", 4, 0, gone, "1");
    exec("UPDATE suppliers SET deleted_at = 'then' WHERE id = '" + gone + "'");

    Json s = suggest(Json{{"target_multiplier", 1.0}});
    auto it = item_of(s, cut);
    ASSERT_TRUE(it);
    EXPECT_EQ((*it)["suggested_qty"], 3);
    EXPECT_EQ((*it)["last_ptr"], "1.2345");
    EXPECT_EQ((*it)["estimated_value"], "3.70");
    it = item_of(s, no_batch);
    ASSERT_TRUE(it);
    EXPECT_EQ((*it)["last_ptr"], "0");
    EXPECT_EQ((*it)["estimated_value"], "0.00");

    // Richest supplier first, the retired one still by name, the products
    // without a supplier last although they are worth the most.
    ASSERT_EQ(s["suppliers"].size(), 4u);
    EXPECT_EQ(s["suppliers"][0]["supplier_name"], "Big Distributor");
    EXPECT_EQ(s["suppliers"][0]["supplier_email"], "big@example.in");
    EXPECT_EQ(s["suppliers"][0]["estimated_value"], "500.00");
    EXPECT_EQ(s["suppliers"][1]["supplier_name"], "Closed Agency");
    EXPECT_EQ(s["suppliers"][1]["estimated_value"], "4.00");
    EXPECT_EQ(s["suppliers"][2]["supplier_name"], "Small Agency");
    EXPECT_EQ(s["suppliers"][2]["item_count"], 2);
    EXPECT_EQ(s["suppliers"][2]["estimated_value"], "3.70");
    EXPECT_EQ(s["suppliers"][3]["supplier_name"], "(unassigned supplier)");
    EXPECT_TRUE(s["suppliers"][3]["supplier_id"].is_null());
    EXPECT_EQ(s["suppliers"][3]["estimated_value"], "10000.00");
    EXPECT_EQ(s["total_items"], 5);
    EXPECT_EQ(s["total_estimated_value"], "10507.70");

    Json without = suggest(Json{{"target_multiplier", 1.0}, {"include_unassigned", false}});
    EXPECT_EQ(without["suppliers"].size(), 3u);
    EXPECT_EQ(without["total_items"], 4);
    EXPECT_FALSE(item_of(without, orphan));
    EXPECT_TRUE(item_of(without, old));
    EXPECT_TRUE(item_of(without, dear));

    // Nothing below its level.
    exec("UPDATE products SET reorder_level_base = 0");
    Json empty = suggest(nullptr);
    EXPECT_TRUE(empty["suppliers"].empty());
    EXPECT_EQ(empty["total_items"], 0);
    EXPECT_EQ(empty["total_estimated_value"], "0.00");
}

// The command writes its reply straight from the suggestion, moving the texts;
// it must be the very document the suggestion's own JSON form gives, byte for
// byte: names in mixed case and with quotes and non-ASCII letters, empty and
// filled optional texts, a product bought twice (the newer rate), groups with
// and without contact details and the group without a supplier.
TEST_F(Suggestion, ReplyIsTheSuggestionsJsonByteForByte) {
    std::string big = supplier("Big \"Distributor\"", "27", "big@example.in");
    std::string small = supplier("small agency");
    stocked("aspirin 75", 10, 3, big, "1.2345");
    std::string twice = stocked("Béta \\ blocker", 20, 0, big, "3.5", 10);
    stock_batch(twice, "Beta-B2", 1, "4.25");
    std::string named = stocked("Zinc", 7, 1, small, "0.333");
    exec("UPDATE products SET generic_name = 'zinc sulphate', manufacturer = 'Ménard & Co' WHERE id = '" + named + "'");
    stocked("ACETONE", 5, 0, small, "");
    stocked("orphan drops", 4, -2, "", "12");
    stocked("At level", 5, 5, small, "9");
    for (const Json& input : {Json(nullptr), Json{{"target_multiplier", 1.1}},
                              Json{{"target_multiplier", 3.0}, {"include_unassigned", false}}}) {
        SCOPED_TRACE(input.dump());
        std::optional<AutoPoInput> decoded;
        if (!input.is_null()) {
            decoded.emplace();
            if (input.contains("target_multiplier")) decoded->target_multiplier = input["target_multiplier"].get<double>();
            if (input.contains("include_unassigned")) decoded->include_unassigned = input["include_unassigned"].get<bool>();
        }
        auto direct = suggest_purchase_orders(conn(), decoded);
        ASSERT_TRUE(direct.ok()) << direct.error().display();
        Json reply = suggest(input);
        EXPECT_EQ(reply.dump(), Json(*direct).dump());
        EXPECT_EQ(reply["total_items"], input.is_null() ? 5 : (input.contains("include_unassigned") ? 4 : 5));
    }
}

// Items come in name order without regard to ASCII case, as the product list
// sorts them; equal names by id. "[" sorts after "Z" but before "a".
TEST_F(Suggestion, ItemsInNameOrderWithoutRegardToCase) {
    const char* names[] = {"beta", "Apple", "[bracket", "apple", "APPLE 2", "Zed", "zeta", "apple", "Éclair", "b"};
    std::vector<std::pair<std::string, std::string>> made;  // name, id
    for (const char* n : names) made.emplace_back(n, stocked(n, 10, 0, sup));
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        int c = nocase_compare(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    std::vector<std::string> want, got;
    for (const auto& m : made) want.push_back(m.first + " " + m.second);
    Json s = suggest(nullptr);
    ASSERT_EQ(s["suppliers"].size(), 1u);
    for (const auto& it : s["suppliers"][0]["items"])
        got.push_back(it["product_name"].get<std::string>() + " " + it["product_id"].get<std::string>());
    EXPECT_EQ(got, want);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got.front().rfind("[bracket ", 0), 0u);  // "[" before every folded letter
    EXPECT_TRUE(got[1].rfind("Apple ", 0) == 0 || got[1].rfind("apple ", 0) == 0);
    EXPECT_EQ(got.back().rfind("Éclair ", 0), 0u);  // bytes above ASCII last
}

// A name holding a NUL byte (written by hand into the store) takes the
// comparison without the folded copy; the items still come in the order
// nocase_compare gives, equal names by id.
TEST_F(Suggestion, NamesHoldingANulKeepTheSameOrder) {
    // The name each product ends with, and how it is written into the store.
    struct Case {
        std::string name, sql;
    };
    const Case cases[] = {
        {std::string("b\0", 2), "'b' || char(0)"},  {"B", "'B'"},
        {std::string("a\0z", 3), "'a' || char(0) || 'z'"},  // equal to "A<NUL>a" up to the NUL
        {std::string("A\0a", 3), "'A' || char(0) || 'a'"},
        {"c", "'c'"},
        {"ab", "'ab'"},
    };
    std::vector<std::pair<std::string, std::string>> made;  // name, id
    for (const Case& c : cases) {
        std::string id = stocked("x", 10, 0, sup);
        exec("UPDATE products SET name = " + c.sql + " WHERE id = '" + id + "'");
        made.emplace_back(c.name, id);
    }
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        int c = nocase_compare(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    std::vector<std::string> want, got;
    for (const auto& m : made) want.push_back(m.second);
    Json s = suggest(nullptr);
    ASSERT_EQ(s["suppliers"].size(), 1u);
    for (const auto& it : s["suppliers"][0]["items"]) {
        got.push_back(it["product_id"].get<std::string>());
        auto named = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.second == got.back(); });
        ASSERT_NE(named, made.end());
        EXPECT_EQ(it["product_name"].get<std::string>(), named->first);  // the NUL kept
    }
    EXPECT_EQ(got, want);
}

// The stock and the newest rate the suggestion shows follow every write to
// batches, stock rows and products, whoever makes it: the newest live batch
// (latest creation time; of equal times the greatest rate as stored) retired,
// brought back, re-priced, re-dated or deleted; batches of another product
// and of another branch; the product retired and brought back, another one
// deleted outright. After each step the kept per-product figures agree with a
// recount from the ledger.
TEST_F(Suggestion, StockAndNewestRateFollowEveryWrite) {
    std::string p = stocked("Tracked", 100, 5, sup, "2");
    std::string b1 = text("SELECT id FROM batches WHERE product_id = '" + p + "'");
    exec("UPDATE batches SET created_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + b1 + "'");
    std::string b2 = stock_batch(p, "Tracked-2", 4, "3");
    std::string q = stocked("Neighbour", 100, 7, sup, "50");
    std::string other_branch = new_id();
    exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + other_branch +
         "', 'Other', 'OTH', '2099-01-01T00:00:00.000Z', '2099-01-01T00:00:00.000Z')");
    exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, "
         "updated_at) VALUES ('elsewhere', '" + other_branch + "', '" + p + "', 'E-1', '2030-01-01', '10', '99', "
         "'12', '2099-01-01T00:00:00.000Z', '2099-01-01T00:00:00.000Z')");
    std::string gone = stocked("Deleted outright", 10, 0, sup, "");

    struct Step {
        const char* what;
        std::string sql;
        int64_t qty;       // -1: not suggested
        const char* rate;  // the last_ptr shown
    };
    const std::string at_b1 = "UPDATE batches SET created_at = '2026-02-01T00:00:00.000Z' WHERE id = ";
    const Step steps[] = {
        {"two batches and others'", "", 9, "3"},
        {"equal creation times: the greater rate",
         at_b1 + "'" + b1 + "'; " + at_b1 + "'" + b2 + "'", 9, "3"},
        {"the older batch re-priced above it", "UPDATE batches SET ptr = '4.5' WHERE id = '" + b1 + "'", 9, "4.5"},
        {"the newest live batch retired", "UPDATE batches SET deleted_at = 'x' WHERE id = '" + b1 + "'", 4, "3"},
        {"and brought back", "UPDATE batches SET deleted_at = NULL WHERE id = '" + b1 + "'", 9, "4.5"},
        {"a stock row written by hand",
         "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) "
         "VALUES ('hand', '" + branch_id + "', '" + p + "', '" + b2 + "', 'SALE', -2, 't', 't')", 7, "4.5"},
        {"a newer batch with no stock", "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, "
         "ptr, gst_rate, created_at, updated_at) VALUES ('newest', '" + branch_id + "', '" + p + "', 'N-1', "
         "'2030-01-01', '10', '7', '12', '2027-01-01T00:00:00.000Z', 't')", 7, "7"},
        {"re-dated behind the others",
         "UPDATE batches SET created_at = '2025-01-01T00:00:00.000Z' WHERE id = 'newest'", 7, "4.5"},
        {"deleted", "DELETE FROM batches WHERE id = 'newest'", 7, "4.5"},
        {"the product retired", "UPDATE products SET deleted_at = 'x' WHERE id = '" + p + "'", -1, ""},
        {"and brought back", "UPDATE products SET deleted_at = NULL WHERE id = '" + p + "'", 7, "4.5"},
        {"every live batch retired", "UPDATE batches SET deleted_at = 'x' WHERE product_id = '" + p +
         "' AND branch_id = '" + branch_id + "'", 0, "0"},
        {"a product deleted outright", "DELETE FROM products WHERE id = '" + gone + "'", 0, "0"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (!st.sql.empty()) exec(st.sql);
        expect_books_sound();
        Json s = suggest(nullptr);
        auto it = item_of(s, p);
        if (st.qty < 0) {
            EXPECT_FALSE(it);
        } else {
            ASSERT_TRUE(it);
            EXPECT_EQ((*it)["current_qty"], st.qty);
            EXPECT_EQ((*it)["last_ptr"], st.rate);
        }
        auto n = item_of(s, q);
        ASSERT_TRUE(n);
        EXPECT_EQ((*n)["current_qty"], 7);
        EXPECT_EQ((*n)["last_ptr"], "50");
        EXPECT_FALSE(item_of(s, "elsewhere"));
        EXPECT_EQ(item_of(s, gone).has_value(), st.sql.rfind("DELETE FROM products", 0) != 0);
    }
}

// The suggestion counts base units at a rate per base unit; with the pack
// conversion it carries, a screen orders whole packs at the pack rate, and
// that order received in full brings the product up to the target.
TEST_F(Suggestion, AnOrderInPacksReceivedInFullRefillsTheProduct) {
    std::string strips = stocked("Strips of ten", 145, 0, sup, "20", 10);
    std::string loose = stocked("Loose bottles", 7, 2, sup, "35");
    for (double multiplier : {1.0, 2.0, 1.1}) {
        SCOPED_TRACE(multiplier);
        Json s = suggest(Json{{"target_multiplier", multiplier}});
        Json lines = Json::array();
        std::vector<std::pair<std::string, int64_t>> targets;
        for (const std::string& id : {strips, loose}) {
            auto it = item_of(s, id);
            ASSERT_TRUE(it);
            int64_t conv = (*it)["conv_pack_to_base"];
            int64_t base = (*it)["suggested_qty"];
            int64_t packs = (base + conv - 1) / conv;
            Decimal unit = *parse_decimal((*it)["last_ptr"].get<std::string>());
            Decimal pack_rate = *mul(unit, from_int(conv));
            lines.push_back(po_line(id, packs, {{"pack_rate", to_string(pack_rate)}}));
            targets.emplace_back(id, (*it)["current_qty"].get<int64_t>() + base);
        }
        EXPECT_EQ(item_of(s, strips)->at("conv_pack_to_base"), 10);
        Json po = create(sup, lines);
        if (multiplier == 1.0) {  // later rounds price at the newest batch's rate
            EXPECT_EQ(item_of(s, strips)->at("last_ptr"), "2");
            EXPECT_EQ(po["lines"][0]["pack_rate"], "20");
            EXPECT_EQ(po["lines"][0]["ordered_qty"], 15);  // ceil(145 / 10)
        }
        for (size_t i = 0; i < 2; ++i)
            receive(sup, po["lines"][i]["product_id"], po["lines"][i]["id"], po["lines"][i]["ordered_qty"]);
        EXPECT_EQ(status(po), "COMPLETED");
        for (const auto& [id, target] : targets) {
            int64_t have = count("SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE product_id = '" + id + "'");
            int64_t level = count("SELECT reorder_level_base FROM products WHERE id = '" + id + "'");
            EXPECT_GE(have, target);
            EXPECT_GE(static_cast<double>(have), std::ceil(multiplier * static_cast<double>(level) - 1e-9));
        }
        // Back below the level for the next round.
        exec("UPDATE products SET reorder_level_base = reorder_level_base * 3");
    }
}

}  // namespace
}  // namespace tamro::testing
