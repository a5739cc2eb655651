// Refill reminders through the command layer, over bills dated relative to
// today: who is due, in what order, with the last posted sale's packs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_fixture.h"
#include "domain/sales/refill_reminders.h"

namespace tamro::testing {
namespace {

struct Refills : BillStore {
    // Today's business date moved by `delta` days.
    static std::string day(int64_t delta) { return *days_to_iso_date(*iso_date_to_days(local_date()) + delta); }

    std::string chronic(const std::string& name, int64_t refill_days) {
        std::string p = product(name, 1);
        exec("UPDATE products SET is_chronic = 1, refill_days = " + std::to_string(refill_days) + " WHERE id = '" + p +
             "'");
        stock(p, "R-" + p.substr(30), 100);
        return p;
    }
    Json sale(const std::string& customer_id, const std::string& product_id, int64_t packs, int64_t delta) {
        Json extra{{"bill_date", day(delta)}};
        if (!customer_id.empty()) extra["customer_id"] = customer_id;
        return bill(Json::array({bill_line(product_id, packs)}), extra);
    }
    Json report(const Json& query) { return ok("report_refill_reminders", {{"query", query}}); }
    // "customer/product/last_sale/due/overdue/packs" per row.
    std::vector<std::string> rows(const Json& r) {
        std::vector<std::string> out;
        for (const Json& x : r)
            out.push_back(x.at("customer_name").get<std::string>() + "/" + x.at("product_name").get<std::string>() +
                          "/" + x.at("last_sale_date").get<std::string>() + "/" + x.at("due_date").get<std::string>() +
                          "/" + std::to_string(x.at("days_overdue").get<int64_t>()) + "/" +
                          std::to_string(x.at("last_pack_qty").get<int64_t>()));
        return out;
    }
};

TEST(RefillDates, CivilDaysRoundTripAndRefuseNonDates) {
    EXPECT_EQ(iso_date_to_days("1970-01-01"), 0);
    EXPECT_EQ(iso_date_to_days("2025-05-10"), 20218);
    EXPECT_EQ(days_to_iso_date(20218), "2025-05-10");
    EXPECT_EQ(days_to_iso_date(*iso_date_to_days("2024-02-28") + 1), "2024-02-29");
    EXPECT_EQ(days_to_iso_date(*iso_date_to_days("2025-04-15") + 30), "2025-05-15");
    for (const char* bad : {"2025-04-01 10:30", "2025-02-29", "25-04-01", "", "2025-4-1"})
        EXPECT_FALSE(iso_date_to_days(bad).has_value()) << bad;
    EXPECT_FALSE(days_to_iso_date(*iso_date_to_days("9999-12-31") + 1).has_value());
}

TEST_F(Refills, DueWithinTheLookAheadMostOverdueFirst) {
    std::string bp = chronic("Metformin 500", 30);
    std::string thyro = chronic("Thyronorm 50", 30);
    std::string asha = customer("Asha Kulkarni", "27", "9800011111");
    std::string bala = customer("Bala Subramaniam");  // no phone, no e-mail
    std::string chitra = customer("Chitra Joshi");
    exec("UPDATE customers SET email = 'asha@example.in' WHERE id = '" + asha + "'");

    sale(asha, bp, 2, -25);      // due in 5 days: listed
    sale(bala, bp, 1, -39);      // 9 days late: listed first
    sale(chitra, bp, 4, -20);    // due in 10 days: beyond 7
    sale(asha, thyro, 1, -60);   // an earlier sale of the pair...
    sale(asha, thyro, 3, -31);   // ...the later one counts: 1 day late
    Json r = report(nullptr);
    EXPECT_EQ(rows(r), (std::vector<std::string>{
                           "Bala Subramaniam/Metformin 500/" + day(-39) + "/" + day(-9) + "/9/1",
                           "Asha Kulkarni/Thyronorm 50/" + day(-31) + "/" + day(-1) + "/1/3",
                           "Asha Kulkarni/Metformin 500/" + day(-25) + "/" + day(5) + "/-5/2",
                       }));
    EXPECT_EQ(r.at(0).at("customer_phone"), nullptr);
    EXPECT_EQ(r.at(0).at("customer_email"), nullptr);
    EXPECT_EQ(r.at(2).at("customer_phone"), "9800011111");
    EXPECT_EQ(r.at(2).at("customer_email"), "asha@example.in");
    EXPECT_EQ(r.at(0).at("refill_days"), 30);
    EXPECT_EQ(r.at(0).size(), 11u);

    struct Case {
        Json query;
        size_t rows;
    };
    for (const Case& c : std::vector<Case>{{Json{{"lookahead_days", 0}}, 2},
                                           {Json{{"lookahead_days", -5}}, 2},
                                           {Json{{"lookahead_days", 10}}, 4},
                                           {Json{{"lookahead_days", 365}}, 4},
                                           {Json{{"lookahead_days", nullptr}}, 3},
                                           {Json::object(), 3}})
        EXPECT_EQ(report(c.query).size(), c.rows) << c.query.dump();
    EXPECT_EQ(fail("report_refill_reminders", {{"query", {{"lookahead_days", "7"}}}}).rfind("decode: ", 0), 0u);
}

TEST_F(Refills, OnlyPostedSalesToCustomersOfChronicProductsCount) {
    std::string bp = chronic("Telma 40", 30);
    std::string never = chronic("No Refill", 0);
    std::string plain = product("Crocin", 1);
    stock(plain, "CR-1", 10);
    exec("UPDATE products SET refill_days = 30 WHERE id = '" + plain + "'");
    std::string dev = customer("Dev Malhotra");

    // The last posted sale: 2 packs, 40 days ago. A return made today and a
    // later sale that was cancelled neither move the date nor the packs.
    Json first = sale(dev, bp, 2, -40);
    std::string sold_line = get(first.at("id")).at("lines").at(0).at("id");
    ok("create_sales_return", {{"input", {{"original_bill_id", first.at("id")},
                                          {"lines", Json::array({{{"original_line_id", sold_line},
                                                                  {"return_pack_qty", 1}}})}}}});
    Json later = sale(dev, bp, 7, -5);
    ok("cancel_bill", {{"id", later.at("id")}});
    // Walk-in sales, a product without refill days and one not chronic are never listed.
    sale("", bp, 5, -50);
    sale(dev, never, 1, -50);
    sale(dev, plain, 1, -50);
    expect_sound();

    EXPECT_EQ(rows(report(nullptr)),
              (std::vector<std::string>{"Dev Malhotra/Telma 40/" + day(-40) + "/" + day(-10) + "/10/2"}));

    // A bill date that is not a plain date drops the pair without an error.
    exec("UPDATE bills SET bill_date = bill_date || ' 10:30' WHERE id = '" + first.at("id").get<std::string>() + "'");
    EXPECT_TRUE(report(nullptr).empty());
}

}  // namespace
}  // namespace tamro::testing
