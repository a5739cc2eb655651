// Delivery challans through the command layer: by hand and from a sale bill
// (one live challan per bill), delivered and cancelled, listed; refusals
// leave nothing behind, their number included. Challans move no stock and
// no money.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_fixture.h"

namespace tamro::testing {
namespace {

// Test fixture on top of BillStore. Its helpers build challan input JSON, create challans through
// the command layer, and read counters straight from the database.
struct Challans : BillStore {
    // Builds one challan line from product_id and pack_qty. Each key of extra is then copied over
    // it, so extra can add batch_no or notes, or replace either base key.
    static Json dc_line(const std::string& product_id, int64_t packs, const Json& extra = Json::object()) {
        Json l{{"product_id", product_id}, {"pack_qty", packs}};
        for (auto it = extra.begin(); it != extra.end(); ++it) l[it.key()] = it.value();
        return l;
    }
    // Wraps the lines under "lines" and merges extra header keys such as customer_id or dc_date in
    // the same way as dc_line.
    static Json dc_input(Json lines, const Json& extra = Json::object()) {
        Json in{{"lines", std::move(lines)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return in;
    }
    // Creates a challan through create_delivery_challan with ok, then runs expect_sound, so every
    // challan a test makes is checked right after it is written.
    Json challan(Json lines, const Json& extra = Json::object()) {
        Json dc = ok("create_delivery_challan", {{"input", dc_input(std::move(lines), extra)}});
        expect_sound();
        return dc;
    }
    // Reads the challan sequence's financial year without its first two characters. Expected
    // numbers are built as "DC/" + fy() + "/00001", so no year is written into the tests.
    std::string fy() {
        return text("SELECT substr(financial_year, 3) FROM invoice_sequences WHERE document_type = 'DELIVERY_CHALLAN'");
    }
    // Joins the row counts of stock_ledger, account_ledger and audit_log as "a/b/c". Comparing the
    // text before and after shows that challan commands added no row to any of them.
    std::string stock_and_money() {
        return text("SELECT (SELECT COUNT(*) FROM stock_ledger) || '/' || (SELECT COUNT(*) FROM account_ledger) || "
                    "'/' || (SELECT COUNT(*) FROM audit_log)");
    }
};

// Header fields in the order join reads them. The expected strings in the tests follow this order
// and show absent values as "null".
const std::vector<const char*> kHeaderKeys{"dc_date",          "customer_id", "customer_name_snapshot",
                                           "customer_phone_snapshot", "delivery_address", "transporter",
                                           "vehicle_no",       "notes",       "bill_id",
                                           "bill_no",          "status"};

// The customer's name, phone and address on file replace the typed name, the typed phone and the
// blank address. Padded text is trimmed, and whitespace-only text becomes null.
TEST_F(Challans, ByHandWithCustomerSnapshotsThenDeliveredAndCancelled) {
    std::string p = product("Insulin Glargine", 1);
    std::string q = product("Syringe 1ml", 1);
    std::string cust = customer("Farhan Qureshi", "27", "9822012345");
    exec("UPDATE customers SET address = '12 MG Road, Pune' WHERE id = '" + cust + "'");
    // Taken after the product, customer and address are set up, so the last check covers only the
    // challan commands.
    std::string books = stock_and_money();

    Json dc = challan(Json::array({dc_line(p, 2, {{"batch_no", " IG-7 "}, {"notes", " keep cold "}}),
                                   dc_line(q, 10, {{"batch_no", "  "}})}),
                      {{"customer_id", cust}, {"customer_name", "Typed Name"}, {"customer_phone", "000"},
                       {"delivery_address", "  "}, {"transporter", " Blue Dart "}, {"vehicle_no", "MH12AB1234"}});
    EXPECT_EQ(dc.at("dc_no"), "DC/" + fy() + "/00001");
    // The date defaults to today's local date. The typed "Typed Name" and "000" lose to the
    // record's name and phone. The blank address falls back to the customer's address, " Blue Dart
    // " is trimmed, and notes, bill_id and bill_no stay null on a hand-made OPEN challan.
    EXPECT_EQ(join(dc, kHeaderKeys), local_date() + "|" + cust +
                                         "|Farhan Qureshi|9822012345|12 MG Road, Pune|Blue Dart|MH12AB1234|null|null|"
                                         "null|OPEN");
    ASSERT_EQ(dc.at("lines").size(), 2u);
    EXPECT_EQ(join(dc.at("lines").at(0), {"line_no", "product_id", "product_name", "batch_no", "pack_qty", "notes"}),
              "1|" + p + "|Insulin Glargine|IG-7|2|keep cold");
    // A whitespace-only batch_no becomes null, and a line with no notes key gets null notes.
    EXPECT_EQ(join(dc.at("lines").at(1), {"line_no", "batch_no", "notes"}), "2|null|null");
    // get_delivery_challan returns exactly what create returned, lines included.
    EXPECT_EQ(dc, ok("get_delivery_challan", {{"id", dc.at("id")}}));

    // A typed address and a typed date stay.
    Json typed = challan(Json::array({dc_line(p, 1)}),
                         {{"customer_id", cust}, {"delivery_address", "Ward 4, Ruby Hall"}, {"dc_date", " 2025-12-01 "}});
    // The second challan takes 00002. The padded date " 2025-12-01 " is trimmed and kept rather
    // than replaced by today.
    EXPECT_EQ(join(typed, {"dc_no", "dc_date", "delivery_address"}),
              "DC/" + fy() + "/00002|2025-12-01|Ward 4, Ruby Hall");

    std::string id = dc.at("id");
    Json delivered = ok("mark_delivery_challan_delivered", {{"id", id}});
    EXPECT_EQ(delivered.at("status"), "DELIVERED");
    // The status commands reply with the header only, without lines.
    EXPECT_FALSE(delivered.contains("lines"));
    // Marking delivered twice is accepted and leaves the status unchanged.
    EXPECT_EQ(ok("mark_delivery_challan_delivered", {{"id", id}}).at("status"), "DELIVERED");
    EXPECT_EQ(ok("cancel_delivery_challan", {{"id", id}}).at("status"), "CANCELLED");
    // A second cancel is refused. On the next line, marking a cancelled challan delivered is
    // accepted and it stays CANCELLED.
    expect_refused("cancel_delivery_challan", {{"id", id}}, "validation: Delivery challan is already cancelled");
    EXPECT_EQ(ok("mark_delivery_challan_delivered", {{"id", id}}).at("status"), "CANCELLED");
    // An unknown id is refused as not found by both status commands, while get_delivery_challan
    // returns null for it instead.
    for (const char* cmd : {"cancel_delivery_challan", "mark_delivery_challan_delivered"})
        expect_refused(cmd, {{"id", "no-such-challan"}}, "not found: Delivery challan not found");
    EXPECT_TRUE(ok("get_delivery_challan", {{"id", "no-such-challan"}}).is_null());
    EXPECT_EQ(stock_and_money(), books);
}

TEST_F(Challans, RefusalsLeaveNothingBehindAndTakeNoNumber) {
    std::string p = product("ORS Sachet", 1);
    struct Case {
        const char* name;
        Json input;
        std::string message;
    };
    // Each case names its expected message. Input rules give "validation", and references that do
    // not resolve give "database error". The second case shows that a line's quantity is checked
    // before its product.
    const std::vector<Case> cases = {
        {"no lines", dc_input(Json::array()), "validation: Add at least one line"},
        {"quantity before product", dc_input(Json::array({dc_line(" ", 0)})), "validation: Line 1: qty must be > 0"},
        {"a blank product on line 2", dc_input(Json::array({dc_line(p, 1), dc_line("  ", 3)})),
         "validation: Line 2: product is required"},
        {"an unknown product", dc_input(Json::array({dc_line("no-such-product", 1)})),
         "database error: Line 1: product not found"},
        {"an unknown customer", dc_input(Json::array({dc_line(p, 1)}), {{"customer_id", "no-such-customer"}}),
         "database error: Customer not found"},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        expect_refused("create_delivery_challan", {{"input", c.input}}, c.message);
    }
    // Three inputs fail decoding before the command runs: no lines key, a fractional pack_qty, and
    // a line without product_id.
    for (const Json& bad : {Json::object(), Json{{"lines", Json::array({Json{{"product_id", p}, {"pack_qty", 2.5}}})}},
                            Json{{"lines", Json::array({Json{{"pack_qty", 1}}})}}}) {
        // book_footprint is taken before each attempt and compared after it, so a decode failure
        // must leave the store exactly as it was.
        std::string before = book_footprint(conn());
        // rfind with position 0 returns 0 only when the message starts with "decode: ".
        EXPECT_EQ(fail("create_delivery_challan", {{"input", bad}}).rfind("decode: ", 0), 0u) << bad.dump();
        EXPECT_EQ(book_footprint(conn()), before);
    }
    // The first successful create still gets 00001, which shows none of the refusals above took a
    // sequence number.
    Json first = challan(Json::array({dc_line(p, 1)}));
    EXPECT_EQ(first.at("dc_no"), "DC/" + fy() + "/00001");
}

TEST_F(Challans, FromABillOneLiveChallanAtATime) {
    std::string p = product("Amoxicillin 500", 10);
    std::string q = product("Probiotic", 1);
    std::string bp = stock(p, "AMX-1", 10);
    stock(q, "PB-1", 10);
    std::string cust = customer("Sunita Desai", "27", "9000012345");
    exec("UPDATE customers SET address = 'Flat 3, Shivaji Nagar' WHERE id = '" + cust + "'");
    Json sale = bill(Json::array({bill_line(p, 2), bill_line(q, 1)}), {{"customer_id", cust}});
    std::string sale_id = sale.at("id");
    // Before any challan exists, looking one up by bill gives null.
    EXPECT_TRUE(ok("find_dc_by_bill", {{"billId", sale_id}}).is_null());
    std::string books = stock_and_money();

    Json dc = ok("create_dc_from_bill", {{"billId", sale_id}});
    expect_sound();
    EXPECT_EQ(dc.at("dc_no"), "DC/" + fy() + "/00001");
    // A challan from a bill copies the bill customer's name, phone and address, carries bill_id
    // and bill_no, and starts in status BILLED with no transporter or vehicle.
    EXPECT_EQ(join(dc, kHeaderKeys), local_date() + "|" + cust + "|Sunita Desai|9000012345|Flat 3, Shivaji Nagar|null|"
                                         "null|null|" + sale_id + "|" + sale.at("bill_no").get<std::string>() +
                                         "|BILLED");
    ASSERT_EQ(dc.at("lines").size(), 2u);
    // Lines follow the bill's line order, with the batch the bill drew from and the billed pack
    // quantity.
    EXPECT_EQ(join(dc.at("lines").at(0), {"line_no", "product_id", "batch_no", "pack_qty", "notes"}),
              "1|" + p + "|AMX-1|2|null");
    EXPECT_EQ(join(dc.at("lines").at(1), {"line_no", "product_id", "batch_no", "pack_qty"}), "2|" + q + "|PB-1|1");

    // Asking again returns the same challan and takes no number.
    std::string before = book_footprint(conn());
    // Creating again for the same bill returns an equal challan, and the footprint stays the same,
    // so no row and no number were added.
    EXPECT_EQ(ok("create_dc_from_bill", {{"billId", sale_id}}), dc);
    EXPECT_EQ(book_footprint(conn()), before);
    Json found = ok("find_dc_by_bill", {{"billId", sale_id}});
    EXPECT_EQ(found.at("id"), dc.at("id"));
    // find_dc_by_bill returns the header without lines.
    EXPECT_FALSE(found.contains("lines"));

    // Only an OPEN challan is marked delivered.
    EXPECT_EQ(ok("mark_delivery_challan_delivered", {{"id", dc.at("id")}}).at("status"), "BILLED");
    // Once cancelled, the bill has no live challan: find returns null, and a new create makes a
    // different challan numbered 00002.
    ok("cancel_delivery_challan", {{"id", dc.at("id")}});
    EXPECT_TRUE(ok("find_dc_by_bill", {{"billId", sale_id}}).is_null());
    Json next = ok("create_dc_from_bill", {{"billId", sale_id}});
    EXPECT_NE(next.at("id"), dc.at("id"));
    EXPECT_EQ(join(next, {"dc_no", "status"}), "DC/" + fy() + "/00002|BILLED");
    // Neither challan from the bill touched the stock, account or audit ledgers.
    EXPECT_EQ(stock_and_money(), books);

    // A walk-in bill's challan has no address.
    Json walk_in = bill(Json::array({bill_line(q, 1)}));
    // A bill with no customer gives a challan with null customer_id and null address.
    Json walk_dc = ok("create_dc_from_bill", {{"billId", walk_in.at("id")}});
    EXPECT_EQ(join(walk_dc, {"customer_id", "delivery_address"}), "null|null");

    // The list: a status typed loosely, a search, the bounds.
    EXPECT_EQ(ok("list_delivery_challans", {{"query", {{"status", " billed "}}}}).size(), 2u);
    EXPECT_EQ(ok("list_delivery_challans", {{"query", {{"q", "sunita"}}}}).size(), 2u);
    // A limit of 0 still returns one row, and a negative offset is not refused.
    EXPECT_EQ(ok("list_delivery_challans", {{"query", {{"limit", 0}, {"offset", -5}}}}).size(), 1u);
    // A null query lists all three challans, the cancelled one included.
    EXPECT_EQ(ok("list_delivery_challans", {{"query", nullptr}}).size(), 3u);
    // A to_date earlier than every challan's date returns none.
    EXPECT_EQ(ok("list_delivery_challans", {{"query", {{"to_date", "2000-01-01"}}}}).size(), 0u);
}

TEST_F(Challans, FromABillRefusals) {
    std::string p = product("Domperidone 10", 1);
    stock(p, "DP-1", 10);
    Json sale = bill(Json::array({bill_line(p, 2)}));
    // The sold line's id is read back so the sales return can point to it.
    std::string sold_line = get(sale.at("id")).at("lines").at(0).at("id");
    // A sales return is accepted as a bill id, but it is not a sale, so create_dc_from_bill
    // refuses it.
    Json ret = ok("create_sales_return",
                  {{"input", {{"original_bill_id", sale.at("id")},
                              {"lines", Json::array({{{"original_line_id", sold_line}, {"return_pack_qty", 1}}})}}}});
    Json cancelled = bill(Json::array({bill_line(p, 1)}));
    ok("cancel_bill", {{"id", cancelled.at("id")}});
    Json emptied = bill(Json::array({bill_line(p, 1)}));
    // Soft-deletes every line of a posted bill directly in SQL, leaving a bill that has no live
    // lines to ship.
    exec("UPDATE bill_lines SET deleted_at = '" + now_timestamp() + "' WHERE bill_id = '" +
         emptied.at("id").get<std::string>() + "'");
    expect_sound();

    expect_refused("create_dc_from_bill", {{"billId", ret.at("id")}},
                   "validation: Delivery challans can only be generated from sale bills");
    expect_refused("create_dc_from_bill", {{"billId", cancelled.at("id")}},
                   "validation: Bill must be POSTED before generating a DC");
    // An unknown bill is refused as a validation error, unlike an unknown challan id, which is
    // refused as not found.
    expect_refused("create_dc_from_bill", {{"billId", "no-such-bill"}}, "validation: Bill not found");
    expect_refused("create_dc_from_bill", {{"billId", emptied.at("id")}}, "validation: Bill has no lines to ship");
}

}  // namespace
}  // namespace tamro::testing
