// Products taken regularly: the product commands keep whether a product is
// taken regularly and its refill interval, and the refill reminders follow
// what the product screen stored.
#include <gtest/gtest.h>

#include <string>

#include "bill_fixture.h"
#include "domain/sales/refill_reminders.h"

namespace tamro::testing {
namespace {

// Fixture for these tests, built on the billing store so a product can be stocked, billed to a
// customer and then looked up in the refill reminder report.
struct RegularProducts : BillStore {
    // Starts from the four fields that create_product needs and copies each key of extra over
    // them, so a case can add the refill fields or replace a required one.
    static Json input(const std::string& name, const Json& extra = Json::object()) {
        Json in = {{"name", name}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return in;
    }
    // "chronic/refill_days" as the product command replies and as stored.
    std::string shown(const Json& p) {
        // Reads the same product three ways: the command's reply, get_product, and the raw row. It
        // fails the test if any of them disagree, and returns the row's text; for example,
        // is_chronic true with refill_days 15 gives "1/15".
        std::string id = p.at("id");
        Json g = ok("get_product", {{"id", id}});
        EXPECT_EQ(g.at("is_chronic"), p.at("is_chronic"));
        EXPECT_EQ(g.at("refill_days"), p.at("refill_days"));
        std::string stored = text("SELECT is_chronic || '/' || refill_days FROM products WHERE id = '" + id + "'");
        // The flag is stored as an integer, so the concatenation yields "1" or "0", and the
        // expected string is built the same way from the reply.
        EXPECT_EQ(stored, std::string(p.at("is_chronic").get<bool>() ? "1" : "0") + "/" +
                              std::to_string(p.at("refill_days").get<int64_t>()));
        return stored;
    }
    // Converts today's local date to a day number, adds delta and converts back, so day(-26) is
    // the ISO date 26 days before today and day(4) is 4 days after it.
    static std::string day(int64_t delta) { return *days_to_iso_date(*iso_date_to_days(local_date()) + delta); }
};

// Each case creates a product with only the listed refill keys and checks the pair it reads back;
// the first row shows the defaults when both keys are left out, not taken regularly with a 30-day
// interval.
TEST_F(RegularProducts, CreateAndUpdateKeepTheRefillFields) {
    struct Case {
        Json extra;
        const char* after_create;
    } creates[] = {
        {Json::object(), "0/30"},
        {{{"is_chronic", true}}, "1/30"},
        {{{"is_chronic", true}, {"refill_days", 15}}, "1/15"},
        {{{"refill_days", 365}}, "0/365"},
        {{{"is_chronic", false}, {"refill_days", 1}}, "0/1"},
    };
    int n = 0;
    for (const Case& c : creates) {
        SCOPED_TRACE(c.extra.dump());
        // The counter gives each created product a different name, "Create 1" to "Create 5".
        Json p = ok("create_product", {{"input", input("Create " + std::to_string(++n), c.extra)}});
        EXPECT_EQ(shown(p), c.after_create);
    }

    // An update that leaves the fields out keeps them; one that names them sets them.
    Json p = ok("create_product", {{"input", input("Telma 40", {{"is_chronic", true}, {"refill_days", 28}})}});
    std::string id = p.at("id");
    // The replacement input names neither refill field, yet the check below still sees 1/28;
    // left-out refill fields are kept while other fields are replaced.
    p = ok("update_product", {{"id", id}, {"input", input("Telma 40 mg", {{"notes", "BP"}})}});
    EXPECT_EQ(p.at("name"), "Telma 40 mg");
    EXPECT_EQ(shown(p), "1/28");
    p = ok("update_product", {{"id", id}, {"input", input("Telma 40 mg", {{"refill_days", 60}})}});
    EXPECT_EQ(shown(p), "1/60");
    p = ok("update_product", {{"id", id}, {"input", input("Telma 40 mg", {{"is_chronic", false}})}});
    EXPECT_EQ(shown(p), "0/60");

    // A refused interval writes nothing, on create or on update.
    const int64_t products = count("SELECT COUNT(*) FROM products");
    // The snapshot includes version, so a refused update that had still raised the version or
    // renamed the product would show as a difference.
    const std::string before = text("SELECT name || '/' || is_chronic || '/' || refill_days || '/' || version FROM "
                                    "products WHERE id = '" + id + "'");
    // 0 and 366 lie just outside the accepted 1 to 365; -5 and 100000 lie further out on each
    // side.
    for (Json bad : {Json(0), Json(-5), Json(366), Json(100000)}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(fail("create_product", {{"input", input("Bad", {{"is_chronic", true}, {"refill_days", bad}})}}),
                  "validation: Refill days must be a whole number from 1 to 365");
        EXPECT_EQ(fail("update_product",
                       {{"id", id}, {"input", input("Renamed", {{"is_chronic", true}, {"refill_days", bad}})}}),
                  "validation: Refill days must be a whole number from 1 to 365");
    }
    // A fraction and a quoted number are refused too, but only a non-empty error is required, not
    // a fixed message.
    EXPECT_NE(fail("create_product", {{"input", input("Bad", {{"refill_days", 2.5}})}}), "");
    EXPECT_NE(fail("create_product", {{"input", input("Bad", {{"refill_days", "30"}})}}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), products);
    EXPECT_EQ(text("SELECT name || '/' || is_chronic || '/' || refill_days || '/' || version FROM products WHERE id = '" +
                   id + "'"),
              before);
}

TEST_F(RegularProducts, MarkingAProductTakenRegularlyBringsItsRefillReminders) {
    Json p = ok("create_product", {{"input", input("Glycomet 500")}});
    std::string id = p.at("id");
    stock(id, "GL-1", 50);
    std::string asha = customer("Asha Kulkarni", "27", "9800011111");
    // Two packs are billed to the customer 26 days ago, while the product is not yet marked as
    // taken regularly.
    bill(Json::array({bill_line(id, 2)}), {{"customer_id", asha}, {"bill_date", day(-26)}});

    EXPECT_EQ(ok("report_refill_reminders", {{"query", nullptr}}).size(), 0u);

    ok("update_product", {{"id", id}, {"input", input("Glycomet 500", {{"is_chronic", true}, {"refill_days", 30}})}});
    Json r = ok("report_refill_reminders", {{"query", nullptr}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].at("customer_name"), "Asha Kulkarni");
    EXPECT_EQ(r[0].at("product_name"), "Glycomet 500");
    EXPECT_EQ(r[0].at("refill_days"), 30);
    // The due date is the bill date plus the interval: -26 + 30 puts it 4 days from today.
    EXPECT_EQ(r[0].at("due_date"), day(4));
    EXPECT_EQ(r[0].at("last_pack_qty"), 2);

    // A longer interval moves the refill beyond the week ahead; no longer
    // taken regularly, it drops off the list.
    ok("update_product", {{"id", id}, {"input", input("Glycomet 500", {{"refill_days", 60}})}});
    EXPECT_EQ(ok("report_refill_reminders", {{"query", nullptr}}).size(), 0u);
    ok("update_product", {{"id", id}, {"input", input("Glycomet 500", {{"refill_days", 27}})}});
    EXPECT_EQ(ok("report_refill_reminders", {{"query", nullptr}}).size(), 1u);
    // Only is_chronic changes here; the 27-day interval is kept, yet the row leaves the report.
    ok("update_product", {{"id", id}, {"input", input("Glycomet 500", {{"is_chronic", false}})}});
    EXPECT_EQ(ok("report_refill_reminders", {{"query", nullptr}}).size(), 0u);
}

}  // namespace
}  // namespace tamro::testing
