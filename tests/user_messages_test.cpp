// Failures the user reads name the record that is missing or the name that is
// taken in the user's words, never SQLite's own text ("FOREIGN KEY constraint
// failed", "Query returned no rows", "UNIQUE constraint failed: ..."), keep
// their kinds, and leave the store as it was.
#include <gtest/gtest.h>

#include <string>

#include "bill_fixture.h"
#include "commands/registry.h"
#include "domain/core/numbering.h"
#include "fault_checks.h"

namespace tamro::testing {
namespace {

const char* const kNoSuch = "0190a5c8-0000-7000-8000-00000000dead";

bool raw_sqlite_text(const std::string& m) {
    for (const char* raw : {"constraint failed", "Query returned no rows", "pattern too complex", "SQL logic error",
                            "datatype mismatch", "no such table", "no such column"})
        if (m.find(raw) != std::string::npos) return true;
    return false;
}

struct UserMessages : BillStore {
    std::string tablets, batch;

    void SetUp() override {
        BillStore::SetUp();
        tablets = product("Paracetamol 500", 10);
        batch = stock(tablets, "PA-1", 5);
    }

    // Refused with exactly {kind, message}; the store unchanged.
    void expect_refusal(const std::string& cmd, const Json& args, const std::string& kind,
                        const std::string& message) {
        std::string before = store_footprint(conn());
        Reply r = call(cmd, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value.value("kind", ""), kind) << r.value.dump();
        EXPECT_EQ(r.value.value("message", ""), message);
        EXPECT_FALSE(raw_sqlite_text(r.value.dump())) << r.value.dump();
        EXPECT_EQ(store_footprint(conn()), before) << cmd << " changed the store";
        EXPECT_EQ(store_failures(conn()), "");
    }

    // One call refused, with the kind and the whole message it must reply.
    struct Refusal {
        const char* cmd;
        Json args;
        const char* kind;
        std::string message;
    };
    void expect_refusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
            expect_refusal(c.cmd, c.args, c.kind, c.message);
        }
    }
};

TEST_F(UserMessages, MissingReferencesAndTakenNamesAreNamed) {
    ok("create_salesman", {{"input", {{"name", "Ravi"}}}});
    std::string ravi2 = ok("create_salesman", {{"input", {{"name", "Ravi K"}}}})["id"];
    Json grn = grn_input(kNoSuch, "INV-X", Json::array({line(tablets, "PA-9", 1)}));
    Json product_in{{"name", "Cetirizine"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}};
    auto with = [](Json j, const char* k, const Json& v) {
        j[k] = v;
        return j;
    };
    expect_refusals({
        // A bill's salesman must be one of the store's.
        {"create_bill", {{"input", bill_input(Json::array({bill_line(tablets, 1)}), {{"salesman_id", "nope"}})}},
         "Validation", "validation: Salesman not found"},
        {"create_salesman", {{"input", {{"name", "Ravi"}}}}, "Db",
         "database error: A salesman named 'Ravi' already exists"},
        {"update_salesman", {{"id", ravi2}, {"input", {{"name", "Ravi"}}}}, "Db",
         "database error: A salesman named 'Ravi' already exists"},
        {"create_grn", {{"input", grn}}, "Validation", "validation: Supplier not found or deleted"},
        {"create_purchase_order",
         {{"input", {{"supplier_id", kNoSuch}, {"lines", Json::array({{{"product_id", tablets}, {"ordered_qty", 1}}})}}}},
         "Validation", "validation: Supplier not found"},
        {"create_purchase_return",
         {{"input",
           {{"supplier_id", supplier_id}, {"grn_id", kNoSuch}, {"reason", "DAMAGE"},
            {"lines", Json::array({{{"product_id", tablets}, {"batch_id", batch}, {"pack_qty", 1}, {"pack_rate", "10"},
                                    {"gst_rate", "12"}}})}}}},
         "Validation", "validation: Goods received note not found"},
        {"create_delivery_challan",
         {{"input", {{"customer_id", kNoSuch}, {"lines", Json::array({{{"product_id", tablets}, {"pack_qty", 1}}})}}}},
         "Db", "database error: Customer not found"},
        {"create_delivery_challan",
         {{"input", {{"customer_name", "Walk-in"}, {"lines", Json::array({{{"product_id", kNoSuch}, {"pack_qty", 1}}})}}}},
         "Db", "database error: Line 1: product not found"},
        {"create_estimate", {{"input", {{"lines", Json::array({{{"product_id", kNoSuch}, {"pack_qty", 1}}})}}}}, "Db",
         "database error: Line 1: product not found"},
        {"create_product", {{"input", with(product_in, "default_rack_id", kNoSuch)}}, "Db",
         "database error: Rack not found"},
        {"create_product", {{"input", with(product_in, "default_supplier_id", kNoSuch)}}, "Db",
         "database error: Supplier not found"},
        {"mark_estimate_sent", {{"id", kNoSuch}}, "NotFound", "not found: Estimate not found"},
        {"cancel_delivery_challan", {{"id", kNoSuch}}, "NotFound", "not found: Delivery challan not found"},
    });
}

// A refusal names what really stands in the way, and where to change it:
// a year closed before is closed (not a database fault), and an invoice
// number too long for GST points to the screen that holds the prefix.
TEST_F(UserMessages, RefusalsNameTheirRealCauseAndPlace) {
    // 2024-25 is over, something was recorded in it, and it is closed.
    exec("UPDATE stock_ledger SET at = '2024-06-01T05:00:00.000Z'");
    ok("create_fy_closure", {{"input", {{"fy_label", "2024-25"}}}});
    // An invoice prefix kept from before prefixes were held to three
    // characters: the first number of the year is already too long.
    exec("UPDATE branches SET invoice_prefix = 'SHARMA'");
    const std::string too_long = "SHARMA/" + current_fy_label(conn(), branch_id).substr(2) + "/00001";
    expect_refusals({
        {"create_fy_closure", {{"input", {{"fy_label", "2024-25"}}}}, "Validation",
         "validation: FY 2024-25 is already closed"},
        {"create_fy_closure", {{"input", {{"fy_label", " 2024-25 "}, {"notes", "again"}}}}, "Validation",
         "validation: FY 2024-25 is already closed"},
        {"create_bill", {{"input", bill_input(Json::array({bill_line(tablets, 1)}))}}, "Validation",
         "validation: The next invoice number, " + too_long + ", would be 18 characters long, more than the 16 GST "
         "allows. Change the invoice prefix (Settings \u2192 Policies) to a shorter one, or the year label, before "
         "issuing more."},
    });
    EXPECT_EQ(ok("list_fy_closures").size(), 1u);
}

// Whatever a body lets through, the reply carries no raw SQLite text: the
// command layer words the constraint and look-up failures of the library.
TEST(UserMessageWording, RawDatabaseTextsAreWordedForTheUser) {
    struct Case {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"FOREIGN KEY constraint failed", "database error: A record this refers to was not found"},
        {"Query returned no rows", "database error: The record was not found"},
        {"UNIQUE constraint failed: salesmen.branch_id, salesmen.name",
         "database error: This name is already taken"},
        {"UNIQUE constraint failed: products.barcode", "database error: This barcode is already taken"},
        {"NOT NULL constraint failed: products.name", "database error: name is required"},
        {"CHECK constraint failed: qty >= 0", "database error: A value is out of range"},
        {"LIKE or GLOB pattern too complex", "database error: The search text is too long"},
        // Our own sentences and other library texts pass unchanged.
        {"Supplier not found", "database error: Supplier not found"},
        {"database is locked", "database error: database is locked"},
    };
    for (const Case& c : cases) {
        Json j = serialize_app_error(db_error(c.raw));
        EXPECT_EQ(j["kind"], "Db");
        EXPECT_EQ(j["message"], c.shown) << c.raw;
    }
    EXPECT_EQ(serialize_app_error(validation("x")).value("message", ""), "validation: x");
}

}  // namespace
}  // namespace tamro::testing
