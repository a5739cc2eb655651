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

// Daily totals list the 60 newest dates that have a posted sale or return:
// a day with only a return counts as one of them, a day with only a
// cancelled bill does not, and a period's bounds choose the dates first.
TEST_F(SalesReports, DailyTotalsListTheSixtyNewestDatesThatHaveABill) {
    std::string p = product("Paracetamol 500");
    stock(p, "B1", 100);
    std::vector<std::string> ids;  // bill i dated i days after 2025-01-01
    for (int i = 0; i < 64; ++i) {
        ids.push_back(bill(Json::array({bill_line(p, 1)})).at("id"));
        exec("UPDATE bills SET bill_date = date('2025-01-01', '+" + std::to_string(i) + " days') WHERE id = '" +
             ids.back() + "'");
    }
    ok("cancel_bill", {{"id", ids.back()}});  // 2025-03-05
    Json lines = get(ids[0]).at("lines");
    ok("create_sales_return",
       {{"input", {{"original_bill_id", ids[0]},
                   {"lines", Json::array({{{"original_line_id", lines.at(0).at("id")}, {"return_pack_qty", 1}}})}}}});
    exec("UPDATE bills SET bill_date = '2025-03-10' WHERE bill_type = 'RETURN'");

    struct Case {
        Json args;
        size_t days;
        const char* newest;
        const char* oldest;
    };
    const Case cases[] = {
        {Json::object(), 60, "2025-03-10", "2025-01-05"},
        {{{"range", {{"from_date", "2025-01-03"}, {"to_date", "2025-03-04"}}}}, 60, "2025-03-04", "2025-01-04"},
        {{{"range", {{"from_date", "2025-01-04"}, {"to_date", "2025-03-04"}}}}, 60, "2025-03-04", "2025-01-04"},
        {{{"range", {{"from_date", "2025-02-01"}, {"to_date", "2025-12-31"}}}}, 33, "2025-03-10", "2025-02-01"},
        {{{"range", {{"from_date", "2025-03-01"}, {"to_date", "2025-03-31"}}}}, 5, "2025-03-10", "2025-03-01"},
        {{{"range", {{"to_date", "2025-01-10"}}}}, 10, "2025-01-10", "2025-01-01"},
        {{{"range", {{"from_date", "2025-03-05"}, {"to_date", "2025-03-09"}}}}, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Json daily = ok("report_daily_totals", c.args);
        ASSERT_EQ(daily.size(), c.days);
        if (c.days == 0) continue;
        EXPECT_EQ(daily.front().at("bill_date"), c.newest);
        EXPECT_EQ(daily.back().at("bill_date"), c.oldest);
        for (size_t i = 1; i < daily.size(); ++i)
            EXPECT_LT(daily[i].at("bill_date").get<std::string>(), daily[i - 1].at("bill_date").get<std::string>());
    }
    Json newest = ok("report_daily_totals", Json::object()).front();
    EXPECT_EQ(join(newest, {"bill_count", "grand_total", "returns_count"}), "0|-112.00|1");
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

// Amounts of every length sum exactly: many places, many digits and signs,
// in the register's totals (places of the stored texts kept) and the daily
// totals (half to even to two places). The other bills of the 1st and of
// the register add 112 and 336.
TEST_F(SalesReports, AmountsOfAnyLengthSumExactly) {
    seed();
    struct Case {
        const char* grand_total;  // of the cash bill
        const char* register_total;
        const char* day_total;  // the 1st: grand_total|gross_sales
    };
    const Case cases[] = {
        {"224.004", "560.004", "336.00|336.00"},
        {"224.0051", "560.0051", "336.01|336.01"},
        {"224.125", "560.125", "336.12|336.12"},
        {"224.0000001", "560.0000001", "336.00|336.00"},
        {"123456789012.5", "123456789348.5", "123456789124.50|123456789124.50"},
        {"1234567890123.25", "1234567890459.25", "1234567890235.25|1234567890235.25"},
        {"-224.10", "111.90", "-112.10|-112.10"},
        {"0", "336", "112.00|112.00"},
        {"", "336", "112.00|112.00"},
        {".5", "336.5", "112.50|112.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grand_total);
        exec("UPDATE bills SET grand_total = '" + std::string(c.grand_total) + "' WHERE id = '" + cash_bill + "'");
        EXPECT_EQ(ok("report_sales_register", Json::object()).at("totals").at("grand_total"), c.register_total);
        EXPECT_EQ(join(ok("report_daily_totals", Json::object()).at(1), {"grand_total", "gross_sales"}),
                  c.day_total);
    }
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

    // Sums keep the places of the amounts: 250.00 stays 250.00.
    exec("UPDATE bills SET credit_due = '250.00' WHERE customer_id = '" + bela + "' AND credit_due = '0.05'");
    rows = ok("report_customer_aging");
    EXPECT_EQ(join(rows.at(1), keys), "Bela Rao|null|null|0|250.00|0|0|250.00|1");
}

// Owing customers are met in id order: a due bill whose customer is not on
// file between two that are is left out without disturbing the next one's
// sums, and equal totals stay in customer id order.
TEST_F(BillStore, CustomerAgingSkipsBillsOfCustomersNotOnFile) {
    std::string p = product("Paracetamol 500");
    stock(p, "B1", 100);
    std::string cara = customer("Cara Dias"), dev = customer("Dev Nair");
    ASSERT_LT(cara, dev);
    auto credit_bill = [&](const std::string& c) {
        return bill(Json::array({bill_line(p, 1)}), {{"payment_mode", "CREDIT"}, {"customer_id", c}}).at("id");
    };
    credit_bill(cara);
    credit_bill(dev);
    credit_bill(dev);
    std::string gone = credit_bill(cara), gone_too = credit_bill(cara);
    // Sorts after Cara's id and before Dev's.
    exec("PRAGMA foreign_keys = OFF");
    exec("UPDATE bills SET customer_id = '" + cara + "x' WHERE id IN ('" + gone + "', '" + gone_too + "')");
    exec("PRAGMA foreign_keys = ON");
    exec("UPDATE bills SET credit_due = '112.00' WHERE id = (SELECT max(id) FROM bills WHERE customer_id = '" + dev +
         "')");

    const std::vector<const char*> keys = {"customer_id", "customer_name", "bucket_0_30", "total_outstanding",
                                           "bills_with_due"};
    Json rows = ok("report_customer_aging");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(join(rows.at(0), keys), dev + "|Dev Nair|224.00|224.00|2");
    EXPECT_EQ(join(rows.at(1), keys), cara + "|Cara Dias|112|112|1");

    // Equal totals: by customer id.
    exec("UPDATE bills SET customer_id = '" + cara + "' WHERE id = '" + gone + "'");
    rows = ok("report_customer_aging");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(join(rows.at(0), keys), cara + "|Cara Dias|224|224|2");
    EXPECT_EQ(join(rows.at(1), keys), dev + "|Dev Nair|224.00|224.00|2");
}

// Worked case: sales at 12 % (one line stored as 12.00) and 5 %, to a
// walk-in, a buyer with a GSTIN and one whose GSTIN is blank; the GSTIN
// buyer's line returned; goods in at 50 a pack and two packs sent back.
TEST_F(BillStore, GstAndHsnSummariesNetReturnsAndGroupRatesByValue) {
    std::string a = product("Paracetamol 500"), b = product("Vitamin C", 1, "5");
    exec("UPDATE products SET hsn_code = '30049011' WHERE id = '" + b + "'");
    stock(a, "A1", 100);
    std::string b_batch = stock(b, "B1", 100, "100", "5");
    std::string firm = customer("Kiran Traders"), blank = customer("Blank Co");
    exec("UPDATE customers SET gstin = ' 27AAAPL1234C1Z5 ' WHERE id = '" + firm + "'");
    exec("UPDATE customers SET gstin = '   ' WHERE id = '" + blank + "'");
    std::string walk_in = bill(Json::array({bill_line(a, 2), bill_line(b, 1)})).at("id");
    std::string b2b = bill(Json::array({bill_line(a, 1)}), {{"customer_id", firm}}).at("id");
    bill(Json::array({bill_line(a, 1)}), {{"customer_id", blank}});
    exec("UPDATE bill_lines SET gst_rate = '12.00' WHERE bill_id = '" + walk_in + "' AND line_no = 1");
    ok("create_sales_return",
       {{"input", {{"original_bill_id", b2b},
                   {"lines", Json::array({{{"original_line_id", get(b2b).at("lines").at(0).at("id")},
                                           {"return_pack_qty", 1}}})}}}});
    ok("create_purchase_return",
       {{"input", {{"supplier_id", supplier_id}, {"reason", "EXPIRY"},
                   {"lines", Json::array({{{"product_id", b}, {"batch_id", b_batch}, {"pack_qty", 2},
                                           {"pack_rate", "50"}}})}}}});
    // The master's rate changes afterwards; the lines keep theirs.
    exec("UPDATE products SET gst_rate = '18' WHERE id = '" + a + "'");

    Json gst = ok("report_gst_summary");
    const std::vector<const char*> rate_keys = {"gst_rate", "b2c_taxable", "b2c_cgst", "b2c_sgst", "b2c_igst",
                                                "b2b_taxable", "b2b_cgst", "b2b_sgst", "b2b_igst", "bill_count"};
    ASSERT_EQ(gst.at("by_rate").size(), 2u);
    EXPECT_EQ(join(gst.at("by_rate").at(0), rate_keys), "12|300|18|18|0|0|0|0|0|3");
    EXPECT_EQ(join(gst.at("by_rate").at(1), rate_keys), "5|100|2.5|2.5|0|0|0|0|0|1");
    EXPECT_EQ(join(gst, {"outward_taxable", "outward_cgst", "outward_sgst", "outward_igst", "inward_taxable",
                         "inward_cgst", "inward_sgst", "inward_igst", "net_cgst", "net_sgst", "net_igst"}),
              "400|20.5|20.5|0|9900.00|422.50|422.50|0.00|-402.00|-402.00|0.00");

    const std::vector<const char*> hsn_keys = {"hsn_code",    "gst_rate",    "bill_count",  "total_qty_packs",
                                               "taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "total"};
    Json hsn = ok("report_hsn_summary");
    ASSERT_EQ(hsn.size(), 2u);
    EXPECT_EQ(join(hsn.at(0), hsn_keys), "3004|12|3|3|300|18|18|0|336");
    EXPECT_EQ(join(hsn.at(1), hsn_keys), "30049011|5|1|1|100|2.5|2.5|0|105");

    // A stored amount that is not a number counts as zero.
    exec("UPDATE bill_lines SET taxable_amount = '12abc' WHERE bill_id = '" + walk_in + "' AND line_no = 2");
    EXPECT_EQ(ok("report_gst_summary").at("outward_taxable"), "300");
    EXPECT_EQ(join(ok("report_hsn_summary").at(1), hsn_keys), "30049011|5|1|1|0|2.5|2.5|0|105");

    // Nothing in a period before the documents: zero texts as written.
    Json none = ok("report_gst_summary", {{"range", {{"to_date", "2020-01-01"}}}});
    EXPECT_EQ(none.at("by_rate"), Json::array());
    EXPECT_EQ(join(none, {"outward_taxable", "inward_taxable", "net_igst"}), "0|0.00|0.00");
    EXPECT_EQ(ok("report_hsn_summary", {{"range", {{"to_date", "2020-01-01"}}}}), Json::array());
}

// Worked case under India time: five bills on 1 April, one in cash with 500
// tendered on 224; supplier payments in cash (one at 00:15, still 31 March
// in UTC), by UPI, and one made on the 2nd and cancelled on the 3rd.
TEST_F(BillStore, DayBookCountsCashNetOfChangeAndCashPaidToSuppliers) {
    ScopedTz tz("Asia/Kolkata");
    std::string p = product("Paracetamol 500");
    stock(p, "B1", 100);
    std::string c = customer("Anil Verma");
    auto sale = [&](Json extra, int64_t packs = 1) {
        extra["bill_date"] = "2025-04-01";
        return bill(Json::array({bill_line(p, packs)}), extra).at("id").get<std::string>();
    };
    sale({{"payment_received", "500"}}, 2);
    sale({{"payment_mode", "MIXED"}});
    sale({{"payment_mode", "CARD"}});
    sale({{"payment_mode", "UPI"}});
    sale({{"payment_mode", "CREDIT"}, {"customer_id", c}});
    ok("cancel_bill", {{"id", sale(Json::object())}});
    // The goods received note credits the supplier on the 1st: no cash moved.
    exec("UPDATE account_ledger SET at = '2025-04-01T06:00:00.000Z' WHERE ref_type = 'GRN'");
    auto pay = [&](const std::string& amount, const std::string& mode, const std::string& at) {
        std::string id = ok("create_payment", {{"input", {{"supplier_id", supplier_id}, {"amount", amount},
                                                          {"payment_mode", mode}}}})
                             .at("id");
        exec("UPDATE account_ledger SET at = '" + at + "' WHERE ref_id = '" + id + "'");
        return id;
    };
    pay("1000", "CASH", "2025-03-31T18:45:00.000Z");
    pay("300", "UPI", "2025-04-01T10:00:00.000Z");
    std::string undone = pay("200", "CASH", "2025-04-02T10:00:00.000Z");
    ok("cancel_payment", {{"id", undone}});
    exec("UPDATE account_ledger SET at = '2025-04-03T04:30:00.000Z' WHERE ref_type = 'PAYMENT_CANCEL'");

    const std::vector<const char*> keys = {"date",          "bill_count",    "sales_total",
                                           "cash_received", "card_received", "upi_received",
                                           "credit_issued", "supplier_payments", "net_cash_flow"};
    struct Case {
        Json range;
        std::vector<std::string> rows;  // newest first, then the totals line
    };
    const Case cases[] = {
        {nullptr,
         {"2025-04-03|0|0|0|0|0|0|-200.00|200.00", "2025-04-02|0|0|0|0|0|0|200.00|-200.00",
          "2025-04-01|5|672|336|112|112|112|1000.00|-664.00", "3 days|5|672|336|112|112|112|1000.00|-664.00"}},
        {{{"from_date", "2025-04-02"}, {"to_date", "2025-04-02"}},
         {"2025-04-02|0|0|0|0|0|0|200.00|-200.00", "1 day|0|0|0|0|0|0|200.00|-200.00"}},
        {{{"to_date", "2025-03-31"}}, {"0 days|0|0|0|0|0|0|0|0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.range.dump());
        Json book = ok("report_day_book", {{"range", k.range}});
        std::vector<std::string> got;
        for (const Json& r : book.at("rows")) got.push_back(join(r, keys));
        got.push_back(join(book.at("totals"), keys));
        EXPECT_EQ(got, k.rows);
    }
}

// Worked case: the registers and the doctor-wise counts read the schedule
// each live line recorded when it was sold, whatever the master says now.
TEST_F(BillStore, RegistersAndDoctorSalesReadTheScheduleRecordedAtSale) {
    std::string amox = product(ProductSpec{"Amoxicillin 250", 1, "12", "H"});
    std::string codeine = product(ProductSpec{"Codeine syrup", 1, "12", "H"});
    std::string tramadol = product(ProductSpec{"Tramadol 50", 1, "12", ""});
    std::string para = product("Paracetamol 500");
    exec("UPDATE products SET is_narcotic = 1 WHERE id IN ('" + codeine + "', '" + tramadol + "')");
    for (const std::string& p : {amox, codeine, tramadol, para}) stock(p, "B-" + p.substr(30), 20);
    std::string dr = doctor("Dr. Mehta");
    exec("UPDATE doctors SET registration_no = 'MH-1234' WHERE id = '" + dr + "'");
    auto sale = [&](const std::string& date, Json lines, const std::string& patient) {
        return bill(std::move(lines), {{"bill_date", date},
                                       {"doctor_id", dr},
                                       {"prescription_no", "RX-1"},
                                       {"prescription_date", date},
                                       {"patient_name", patient}})
            .at("bill_no")
            .get<std::string>();
    };
    std::string b1 = sale("2025-04-01", Json::array({bill_line(codeine, 1), bill_line(para, 1), bill_line(amox, 2)}),
                          "Ravi");
    std::string b2 = sale("2025-04-01", Json::array({bill_line(tramadol, 1), bill_line(codeine, 3)}), "Ravi");
    std::string b3 = sale("2025-04-02", Json::array({bill_line(para, 1), bill_line(amox, 1)}), "ravi");
    bill(Json::array({bill_line(amox, 1)}), {{"bill_date", "2025-04-02"}, {"doctor_id", dr},
                                            {"prescription_no", "RX-2"}, {"prescription_date", "2025-04-02"},
                                            {"patient_name", "Meena"}});
    // Afterwards: the masters change, one line is removed, one recorded in
    // lower case.
    exec("UPDATE products SET schedule = 'X' WHERE id = '" + codeine + "'");
    exec("UPDATE products SET schedule = 'H' WHERE id = '" + para + "'");
    exec("UPDATE bill_lines SET deleted_at = '2025-04-03T00:00:00.000Z' WHERE product_id = '" + amox +
         "' AND bill_id = (SELECT id FROM bills WHERE bill_no = '" + b3 + "')");
    exec("UPDATE bill_lines SET schedule = 'h' WHERE product_id = '" + amox +
         "' AND bill_id = (SELECT id FROM bills WHERE patient_name = 'Meena')");

    const std::vector<const char*> keys = {"bill_no", "bill_date", "doctor_name", "doctor_registration",
                                           "patient_name", "product_name", "schedule", "pack_qty"};
    std::vector<std::string> h;
    for (const Json& r : ok("report_schedule_h_register")) h.push_back(join(r, keys));
    EXPECT_EQ(h, (std::vector<std::string>{b1 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Codeine syrup|H|1",
                                           b1 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Amoxicillin 250|H|2",
                                           b2 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Codeine syrup|H|3"}));
    std::vector<std::string> narcotic;
    for (const Json& r : ok("report_narcotic_register")) narcotic.push_back(join(r, keys));
    EXPECT_EQ(narcotic, (std::vector<std::string>{b1 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Codeine syrup|H|1",
                                                  b2 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Tramadol 50|null|1",
                                                  b2 + "|2025-04-01|Dr. Mehta|MH-1234|Ravi|Codeine syrup|H|3"}));
    // Four bills, patients Ravi, ravi and Meena; two bills carry a live
    // H line (the third's was removed, the fourth's is not H).
    Json doctors = ok("report_doctor_wise_sales");
    ASSERT_EQ(doctors.size(), 1u);
    EXPECT_EQ(join(doctors.at(0), {"doctor_name", "doctor_registration", "bill_count", "patient_count",
                                   "schedule_h_count"}),
              "Dr. Mehta|MH-1234|4|3|2");
}

// Every report with a period refuses a bad one before reading, and leaves
// the database as it was; before setup each says so.
TEST_F(SalesReports, EveryPeriodReportRefusesBadRangesAndChangesNothing) {
    seed();
    const char* commands[] = {"report_sales_register", "report_daily_totals",        "report_gst_summary",
                              "report_hsn_summary",    "report_schedule_h_register", "report_narcotic_register",
                              "report_day_book",       "report_doctor_wise_sales"};
    const std::pair<Json, const char*> bad[] = {
        {{{"from_date", "2025-4-1"}}, "validation: From date must be a date written YYYY-MM-DD"},
        {{{"from_date", " 2025-02-29 "}}, "validation: From date must be a date written YYYY-MM-DD"},
        {{{"to_date", "2025-13-01"}}, "validation: To date must be a date written YYYY-MM-DD"},
        {{{"from_date", "2025-04-01"}, {"to_date", "yesterday"}}, "validation: To date must be a date written YYYY-MM-DD"},
        {{{"from_date", 20250401}}, "decode: "},
        {{{"to_date", true}}, "decode: "},
        {Json::array({"2025-04-01"}), "decode: "},
        {Json::array({"2025-04-01", "2025-04-02", "2025-04-03"}), "decode: "},
        {Json::array(), "decode: "},
        {"2025-04-01", "decode: "},
        {42, "decode: "},
        {true, "decode: "},
    };
    int64_t changes = sqlite3_total_changes64(conn());
    for (const char* cmd : commands) {
        for (const auto& [range, want] : bad) {
            std::string got = fail(cmd, {{"range", range}});
            EXPECT_EQ(got.rfind(want, 0), 0u) << cmd << " " << range.dump() << ": " << got;
            if (std::string(want) == "decode: ") EXPECT_NE(got.find("range"), std::string::npos) << got;
        }
        // A reversed period is empty, not an error.
        ok(cmd, {{"range", {{"from_date", "2025-04-02"}, {"to_date", "2025-04-01"}}}});
    }
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

TEST_F(CoreStore, PeriodReportsBeforeSetupSaySo) {
    for (const char* cmd : {"report_gst_summary", "report_hsn_summary", "report_schedule_h_register",
                            "report_narcotic_register", "report_day_book", "report_doctor_wise_sales"})
        EXPECT_EQ(fail(cmd, {{"range", {{"from_date", "2025-04-01"}}}}),
                  "validation: Setup not completed — no branch found")
            << cmd;
}

}  // namespace
}  // namespace tamro::testing
