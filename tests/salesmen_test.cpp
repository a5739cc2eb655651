// Salesmen: their own list, checks and retirement, and the commission report
// over bills written straight to the table.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// Creating trims the name and fills every unset field, so the reply can be compared whole;
// updated_at equals created_at on a fresh record.
TEST_F(MasterStore, SalesmanLifecycleDepartsFromTheOtherMasters) {
    Json ravi = ok("create_salesman", {{"input", {{"name", " Ravi "}}}});
    EXPECT_EQ(ravi, Json({{"id", ravi["id"]},
                          {"branch_id", branch_id},
                          {"name", "Ravi"},
                          {"phone", nullptr},
                          {"email", nullptr},
                          {"commission_pct", "0"},
                          {"is_active", true},
                          {"notes", nullptr},
                          {"created_at", ravi["created_at"]},
                          {"updated_at", ravi["created_at"]}}));
    // Asha starts inactive with a phone number, which the active filter and the phone search below
    // rely on.
    Json asha = ok("create_salesman", {{"input", {{"name", "asha"}, {"commission_pct", "2.5"}, {"is_active", false},
                                                  {"phone", "98450"}}}});
    // A duplicate name is rejected with a database error, not a validation message.
    EXPECT_EQ(fail("create_salesman", {{"input", {{"name", "Ravi"}}}}),
              "database error: A salesman named 'Ravi' already exists");
    Json upper = ok("create_salesman", {{"input", {{"name", "RAVI"}}}});  // names compare exactly
    // Retiring the extra record keeps it out of the list checks below.
    ok("delete_salesman", {{"id", upper["id"]}});

    auto names = [&](const Json& query) {
        std::vector<std::string> out;
        for (const Json& s : ok("list_salesmen", query)) out.push_back(s["name"]);
        return out;
    };
    using V = std::vector<std::string>;
    // With no query, inactive salesmen are listed too. Ordering ignores case: "asha" comes before
    // "Ravi" even though 'a' sorts after 'R' byte by byte.
    EXPECT_EQ(names(Json::object()), (V{"asha", "Ravi"}));
    EXPECT_EQ(names({{"query", {{"only_active", true}}}}), V{"Ravi"});
    // The search text is trimmed, and it matches part of the phone "98450", not only the name.
    EXPECT_EQ(names({{"query", {{"q", " 984 "}}}}), V{"asha"});

    // An update replaces the record: a missing rate becomes "0", a missing flag active.
    Json upd = ok("update_salesman", {{"id", asha["id"]}, {"input", {{"name", "Asha"}}}});
    EXPECT_EQ(upd["commission_pct"], "0");
    EXPECT_EQ(upd["is_active"], true);
    EXPECT_TRUE(upd["phone"].is_null());

    // A successful delete replies null.
    EXPECT_TRUE(ok("delete_salesman", {{"id", asha["id"]}}).is_null());
    // Deleting a salesman who is already retired fails in the same way as deleting an unknown id.
    EXPECT_EQ(fail("delete_salesman", {{"id", asha["id"]}}),
              "not found: Salesman " + asha["id"].get<std::string>() + " not found");
    EXPECT_EQ(fail("delete_salesman", {{"id", "nobody"}}), "not found: Salesman nobody not found");
    // Looking up a retired salesman gives null, not an error.
    EXPECT_TRUE(ok("get_salesman", {{"id", asha["id"]}}).is_null());
    // Unlike delete, the update's not-found message does not include the id.
    EXPECT_EQ(fail("update_salesman", {{"id", asha["id"]}, {"input", {{"name", "Asha"}}}}),
              "not found: Salesman not found");
    ok("create_salesman", {{"input", {{"name", "Asha"}}}});  // the retired name is free again
}

// Each case is either rejected with its message or accepted with the rate it is stored as. Rates
// are trimmed, and a blank or null rate becomes "0".
TEST_F(MasterStore, SalesmanNameAndCommissionRateAreChecked) {
    struct Case {
        Json input;
        const char* message;  // nullptr = accepted
        const char* stored_pct;
    } cases[] = {
        {{{"name", "  "}}, "validation: Name is required", nullptr},
        {{{"name", "A"}, {"commission_pct", "abc"}}, "validation: Commission % must be a number", nullptr},
        {{{"name", "B"}, {"commission_pct", "2,5"}}, "validation: Commission % must be a number", nullptr},
        {{{"name", "C"}, {"commission_pct", "2.5%"}}, "validation: Commission % must be a number", nullptr},
        {{{"name", "D"}, {"commission_pct", "100.01"}}, "validation: Commission % must be 0–100", nullptr},
        {{{"name", "E"}, {"commission_pct", "-1"}}, "validation: Commission % must be 0–100", nullptr},
        {{{"name", "F"}, {"commission_pct", " 2.5 "}}, nullptr, "2.5"},
        {{{"name", "G"}, {"commission_pct", "100"}}, nullptr, "100"},
        {{{"name", "H"}, {"commission_pct", "   "}}, nullptr, "0"},
        {{{"name", "I"}, {"commission_pct", nullptr}}, nullptr, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        if (c.message) {
            EXPECT_EQ(fail("create_salesman", {{"input", c.input}}), c.message);
        } else {
            EXPECT_EQ(ok("create_salesman", {{"input", c.input}})["commission_pct"], c.stored_pct);
        }
    }
    // Only the four accepted cases, F to I, leave a row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM salesmen"), 4);
    Json f = ok("list_salesmen", {{"query", {{"q", "F"}}}})[0];
    EXPECT_EQ(fail("update_salesman", {{"id", f["id"]}, {"input", {{"name", "F"}, {"commission_pct", "x"}}}}),
              "validation: Commission % must be a number");
    // The failed update leaves the stored rate unchanged; it is still the trimmed "2.5" from
    // creation.
    EXPECT_EQ(text("SELECT commission_pct FROM salesmen WHERE id = '" + f["id"].get<std::string>() + "'"), "2.5");
    // A JSON number as the rate fails while decoding the arguments, before any validation. rfind
    // at position 0 checks only the message prefix.
    EXPECT_EQ(fail("create_salesman", {{"input", {{"name", "J"}, {"commission_pct", 2.5}}}})
                  .rfind("decode: invalid args `input`", 0),
              0u);
}

// Adds three salesmen and a set of bills on top of the master fixture, so the report can be
// checked against known totals.
struct CommissionStore : MasterStore {
    std::string ravi, asha, idle;
    int bill_no = 0;

    void SetUp() override {
        MasterStore::SetUp();
        // Ravi at 2.5% gets two countable sales, plus a cancelled sale, a return and a
        // soft-deleted sale, none of which count.
        ravi = ok("create_salesman", {{"input", {{"name", "Ravi"}, {"commission_pct", "2.5"}}}})["id"];
        // Asha is inactive, yet the report below still includes her.
        asha = ok("create_salesman",
                  {{"input", {{"name", "Asha"}, {"commission_pct", "10"}, {"is_active", false}}}})["id"];
        // Idle has no bills, so the report shows a zero row for him.
        idle = ok("create_salesman", {{"input", {{"name", "Idle"}, {"commission_pct", "5"}}}})["id"];
        bill(ravi, "2024-04-01", "1000.00");
        bill(ravi, "2024-04-15", "234.50");
        bill(ravi, "2024-04-16", "500.00", "SALE", "CANCELLED");
        bill(ravi, "2024-04-17", "100.00", "RETURN");
        bill(ravi, "2024-04-18", "50.00", "SALE", "POSTED", true);
        bill(asha, "2024-05-01", "99.99");
    }

    // Writes a row straight into the bills table. Each call takes the next INV/ number, and a
    // deleted bill gets deleted_at set to the same timestamp as created_at.
    void bill(const std::string& salesman, const std::string& date, const std::string& total,
              const std::string& type = "SALE", const std::string& status = "POSTED", bool deleted = false) {
        std::string now = now_timestamp();
        exec("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, grand_total, status, salesman_id, "
             "created_at, updated_at, deleted_at) VALUES ('" + new_id() + "', '" + branch_id + "', 'INV/" +
             std::to_string(++bill_no) + "', '" + date + "', '" + type + "', '" + total + "', '" + status + "', '" +
             salesman + "', '" + now + "', '" + now + "', " + (deleted ? "'" + now + "'" : "NULL") + ")");
    }

    // "name count gross commission" per row, in reply order.
    std::vector<std::string> report(const Json& args) {
        std::vector<std::string> out;
        // Reduces each reply row to a string of name, bill count, gross sales and commission, so a
        // whole report can be compared in one step.
        for (const Json& r : ok("report_salesman_commission", args))
            out.push_back(r["salesman_name"].get<std::string>() + " " + std::to_string(r["bill_count"].get<int>()) +
                          " " + r["gross_sales"].get<std::string>() + " " +
                          r["commission_amount"].get<std::string>());
        return out;
    }
};

// Equal gross values keep name order.
TEST_F(CommissionStore, CountsPostedSalesInTheRangeLargestFirst) {
    using V = std::vector<std::string>;
    // With no range, Ravi's gross is 1000.00 + 234.50 = 1234.50, and 2.5% of that is 30.8625,
    // which shows as 30.86. Asha's 10% of 99.99 is 9.999, which shows as 10.00.
    struct Case {
        Json args;
        V rows;
    } cases[] = {
        {Json::object(), {"Ravi 2 1234.50 30.86", "Asha 1 99.99 10.00", "Idle 0 0.00 0.00"}},
        {{{"range", nullptr}}, {"Ravi 2 1234.50 30.86", "Asha 1 99.99 10.00", "Idle 0 0.00 0.00"}},
        {{{"range", {{"from_date", "2024-04-10"}}}}, {"Ravi 1 234.50 5.86", "Asha 1 99.99 10.00", "Idle 0 0.00 0.00"}},
        {{{"range", {{"from_date", "2024-04-01"}, {"to_date", "2024-04-01"}}}},
         {"Ravi 1 1000.00 25.00", "Asha 0 0.00 0.00", "Idle 0 0.00 0.00"}},
        {{{"range", Json::array({" ", "2024-04-30"})}}, {"Ravi 2 1234.50 30.86", "Asha 0 0.00 0.00", "Idle 0 0.00 0.00"}},
        {{{"range", {{"from_date", "2024-06-01"}, {"to_date", "2024-01-01"}}}},
         {"Asha 0 0.00 0.00", "Idle 0 0.00 0.00", "Ravi 0 0.00 0.00"}},
    };
    // Both ends of a range are inclusive: a range from 04-01 to 04-01 still counts the 1000.00
    // bill. A blank start in the array form leaves that end open. A reversed range matches
    // nothing, and the equal zero rows then fall back to name order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(report(c.args), c.rows);
    }
    // A bare string is not an accepted form for range.
    EXPECT_EQ(fail("report_salesman_commission", {{"range", "2024"}}).rfind("decode: invalid args `range`", 0), 0u);
}

TEST_F(CommissionStore, RetiredSalesmenDropOutAndUnreadableRatesPayNothing) {
    // After retirement, Asha drops out of the report entirely.
    ok("delete_salesman", {{"id", asha}});
    // A rate stored before rates were checked.
    exec("UPDATE salesmen SET commission_pct = ' 2.5' WHERE id = '" + ravi + "'");
    // The report does not parse the untrimmed rate, so Ravi is paid 0.00 while his sales are still
    // counted.
    EXPECT_EQ(report(Json::object()), (std::vector<std::string>{"Ravi 2 1234.50 0.00", "Idle 0 0.00 0.00"}));
    // Ravi is the first row because he has the largest gross; his rate comes back exactly as
    // stored.
    Json row = ok("report_salesman_commission", Json::object())[0];
    EXPECT_EQ(row["commission_pct"], " 2.5");
    EXPECT_EQ(row["salesman_id"], ravi);
}

}  // namespace
}  // namespace tamro
