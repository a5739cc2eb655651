// Sales register and daily totals over a small store of posted, cancelled
// and returned bills, through the command layer.
#include <gtest/gtest.h>

#include "bill_fixture.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

struct SalesReports : BillStore {
    std::string cash_bill, card_bill, upi_bill, credit_bill;

    // Two days of bills on one product at 100 + 12 % a pack: cash with change,
    // card and a cancelled bill on the 1st; UPI, credit and a return of one
    // pack of the cash bill on the 2nd.
    void seed() {
        std::string p = product("Paracetamol 500");
        stock(p, "B1", 100);
        std::string c = customer("Anil Verma");
        cash_bill = bill(Json::array({bill_line(p, 2)}), {{"payment_received", "500"}}).at("id");
        card_bill = bill(Json::array({bill_line(p, 1)}), {{"payment_mode", "CARD"}}).at("id");
        std::string cancelled = bill(Json::array({bill_line(p, 3)})).at("id");
        ok("cancel_bill", {{"id", cancelled}});
        exec("UPDATE bills SET bill_date = '2025-04-01'");
        upi_bill = bill(Json::array({bill_line(p, 1)}), {{"payment_mode", "UPI"}}).at("id");
        credit_bill =
            bill(Json::array({bill_line(p, 1)}), {{"payment_mode", "CREDIT"}, {"customer_id", c}}).at("id");
        Json lines = get(cash_bill).at("lines");
        ok("create_sales_return",
           {{"input", {{"original_bill_id", cash_bill},
                       {"lines", Json::array({{{"original_line_id", lines.at(0).at("id")}, {"return_pack_qty", 1}}})}}}});
        exec("UPDATE bills SET bill_date = '2025-04-02' WHERE bill_date <> '2025-04-01'");
    }
};

const std::vector<const char*> kRegisterKeys = {"bill_date",   "customer_name", "payment_mode", "is_inter_state",
                                                "subtotal",    "discount_amount", "taxable_amount", "cgst_amount",
                                                "sgst_amount", "igst_amount",   "round_off",    "grand_total",
                                                "credit_due"};
const std::vector<const char*> kTotalsKeys = {"bill_count",  "subtotal",    "discount_amount", "taxable_amount",
                                              "cgst_amount", "sgst_amount", "igst_amount",     "round_off",
                                              "grand_total", "credit_due"};
const std::vector<const char*> kDailyKeys = {"bill_date", "bill_count",  "grand_total",   "cash",
                                             "card",      "upi",         "credit",        "gross_sales",
                                             "returns_total", "returns_count"};

TEST_F(SalesReports, RegisterListsPostedSalesAndDailyTotalsNetReturnsAndChange) {
    seed();
    Json reg = ok("report_sales_register", Json::object());
    std::vector<std::string> rows;
    for (const Json& r : reg.at("rows")) rows.push_back(join(r, kRegisterKeys));
    std::vector<std::string> want = {
        "2025-04-01|null|CASH|false|200|0|200|12|12|0|0|224|0",
        "2025-04-01|null|CARD|false|100|0|100|6|6|0|0|112|0",
        "2025-04-02|null|UPI|false|100|0|100|6|6|0|0|112|0",
        "2025-04-02|Anil Verma|CREDIT|false|100|0|100|6|6|0|0|112|112",
    };
    EXPECT_EQ(rows, want);
    EXPECT_EQ(join(reg.at("totals"), kTotalsKeys), "4|500|0|500|30|30|0|0|560|112");
    EXPECT_EQ(reg.at("rows").at(0).at("bill_id"), cash_bill);

    Json daily = ok("report_daily_totals", Json::object());
    std::vector<std::string> days;
    for (const Json& d : daily) days.push_back(join(d, kDailyKeys));
    // The cash bill took 500 and gave 276 back: the till holds 224, and the
    // refund of one pack (112) comes off the day of the return.
    std::vector<std::string> want_days = {
        "2025-04-02|2|112.00|-112.00|0.00|112.00|112.00|224.00|112.00|1",
        "2025-04-01|2|336.00|224.00|112.00|0.00|0.00|336.00|0.00|0",
    };
    EXPECT_EQ(days, want_days);
    expect_sound();
}

TEST_F(SalesReports, PeriodBoundsSelectDatesAndBadBoundsAreRefused) {
    seed();
    struct Case {
        Json range;
        const char* register_totals;  // bill_count|grand_total, or the start of the error
        size_t days;
    };
    const Case cases[] = {
        {nullptr, "4|560", 2},
        {Json::object(), "4|560", 2},
        {{{"from_date", " 2025-04-02 "}}, "2|224", 1},
        {Json::array({nullptr, "2025-04-01"}), "2|336", 1},
        {{{"from_date", "2025-04-01"}, {"to_date", "2025-04-01"}}, "2|336", 1},
        {{{"from_date", "2025-04-02"}, {"to_date", "2025-04-01"}}, "0|0", 0},
        {{{"from_date", "2025-04-03"}, {"to_date", "   "}}, "0|0", 0},
        {{{"from_date", "2025-4-1"}}, "validation: From date must be a date written YYYY-MM-DD", 0},
        {{{"to_date", "2025-02-29"}}, "validation: To date must be a date written YYYY-MM-DD", 0},
        {{{"to_date", "2025-04-31"}}, "validation: To date must be a date written YYYY-MM-DD", 0},
        {{{"from_date", 20250401}}, "decode: ", 0},
        {Json::array({"2025-04-01"}), "decode: ", 0},
        {"2025-04-01", "decode: ", 0},
    };
    int64_t changes = sqlite3_total_changes64(conn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.dump());
        Json args{{"range", c.range}};
        std::string want = c.register_totals;
        if (want.find('|') == std::string::npos) {
            for (const char* cmd : {"report_sales_register", "report_daily_totals"}) {
                std::string got = fail(cmd, args);
                EXPECT_EQ(got.rfind(want, 0), 0u) << cmd << ": " << got;
                if (want == "decode: ") EXPECT_NE(got.find("range"), std::string::npos) << got;
            }
            continue;
        }
        Json reg = ok("report_sales_register", args);
        EXPECT_EQ(join(reg.at("totals"), {"bill_count", "grand_total"}), want);
        Json daily = ok("report_daily_totals", args);
        EXPECT_EQ(daily.size(), c.days);
        // Daily totals of sales alone equal the register's grand total.
        Decimal gross;
        for (const Json& d : daily) gross = *add(gross, parse_decimal_or_zero(d.at("gross_sales").get<std::string>()));
        EXPECT_EQ(compare(gross, parse_decimal_or_zero(reg.at("totals").at("grand_total").get<std::string>())), 0);
    }
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

TEST_F(SalesReports, SumsAreExactAndNonNumbersCountAsZero) {
    seed();
    // Stored texts keep their decimals in the totals; a text that is not a
    // number adds nothing instead of its leading digits.
    exec("UPDATE bills SET grand_total = '5887878276.63' WHERE id = '" + cash_bill + "'");
    exec("UPDATE bills SET grand_total = '0.1' WHERE id = '" + card_bill + "'");
    exec("UPDATE bills SET grand_total = '12abc' WHERE id = '" + upi_bill + "'");
    Json reg = ok("report_sales_register", Json::object());
    EXPECT_EQ(reg.at("rows").at(2).at("grand_total"), "12abc");
    EXPECT_EQ(reg.at("totals").at("grand_total"), "5887878388.73");
    Json daily = ok("report_daily_totals", Json::object());
    EXPECT_EQ(join(daily.at(1), {"grand_total", "gross_sales"}), "5887878276.73|5887878276.73");
    EXPECT_EQ(join(daily.at(0), {"grand_total", "gross_sales"}), "0.00|112.00");
}

// Ages count in whole days back from the store's own date: 30, 60 and 90
// days still fall in the lower bucket, a future date in the first.
TEST_F(BillStore, CustomerAgingBucketsDueByLocalAge) {
    ScopedTz tz("Asia/Kolkata");
    std::string p = product("Paracetamol 500");
    stock(p, "B1", 100);
    std::string anil = customer("Anil Verma", "27", "9820000001"), bela = customer("Bela Rao");
    const int64_t today = *iso_date_to_days(local_date());
    auto credit_bill = [&](const std::string& c, int64_t age, const char* mode = "CREDIT") {
        std::string id = bill(Json::array({bill_line(p, 1)}), {{"payment_mode", mode}, {"customer_id", c}}).at("id");
        exec("UPDATE bills SET bill_date = '" + *days_to_iso_date(today - age) + "' WHERE id = '" + id + "'");
        return id;
    };
    for (int64_t age : {-1, 30, 31, 60, 61, 90, 91}) credit_bill(anil, age);
    credit_bill(bela, 45);
    credit_bill(bela, 200, "CASH");  // paid in full: nothing due
    ok("cancel_bill", {{"id", credit_bill(bela, 10)}});
    bill(Json::array({bill_line(p, 1)}));  // walk-in

    const std::vector<const char*> keys = {"customer_name", "customer_phone", "customer_email", "bucket_0_30",
                                           "bucket_31_60",  "bucket_61_90",   "bucket_90_plus", "total_outstanding",
                                           "bills_with_due"};
    Json rows = ok("report_customer_aging");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0).at("customer_id"), anil);
    EXPECT_EQ(join(rows.at(0), keys), "Anil Verma|9820000001|null|224|224|224|112|784|7");
    EXPECT_EQ(join(rows.at(1), keys), "Bela Rao|null|null|0|112|0|0|112|1");
    expect_sound();

    // Exact sums, a due amount that is not a number adds nothing, and a bill
    // with a customer still counts if the customer was later removed.
    exec("UPDATE bills SET credit_due = '0.05' WHERE customer_id = '" + bela + "' AND credit_due = '112'");
    exec("UPDATE bills SET credit_due = '12abc' WHERE customer_id = '" + anil + "' AND bill_date = '" +
         *days_to_iso_date(today - 91) + "'");
    exec("UPDATE customers SET deleted_at = '2025-01-01T00:00:00Z' WHERE id = '" + bela + "'");
    rows = ok("report_customer_aging");
    EXPECT_EQ(join(rows.at(0), keys), "Anil Verma|9820000001|null|224|224|224|0|672|7");
    EXPECT_EQ(join(rows.at(1), keys), "Bela Rao|null|null|0|0.05|0|0|0.05|1");
}

}  // namespace
}  // namespace tamro::testing
