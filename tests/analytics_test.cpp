// Stock valuation, product rankings, slow movers, sales breakdowns and
// supplier ageing through the command layer, over stores built with the
// real write commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "bill_fixture.h"
#include "domain/reports/local_stamps.h"
#include "domain/reports/stock_reports.h"
#include "lib.h"
#include "reports_store.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

const char* const kRangeCommands[] = {"report_abc_analysis", "report_manufacturer_wise_sales",
                                      "report_salt_wise_sales", "report_hourly_sales"};

struct Analytics : BillStore {
    ScopedTz tz{"Asia/Kolkata"};

    // A product without GST, so that a pack's line total is its MRP.
    std::string plain_product(const std::string& name, const std::string& manufacturer = "",
                              const std::string& generic = "", int64_t conv = 1) {
        std::string id = product(ProductSpec{name, conv, "0", "", generic});
        exec("UPDATE products SET manufacturer = " + sql_text(manufacturer) + " WHERE id = '" + id + "'");
        return id;
    }
    // A sale bill dated `date`, entered at the UTC stamp `created_at` when given.
    std::string sale(const Json& lines, const std::string& date, const std::string& created_at = "",
                     const Json& extra = Json::object()) {
        std::string id = bill(lines, extra).at("id");
        exec("UPDATE bills SET bill_date = '" + date + "'" +
             (created_at.empty() ? "" : ", created_at = '" + created_at + "'") + " WHERE id = '" + id + "'");
        return id;
    }
    std::string days_ago(int64_t n) { return *days_to_iso_date(*iso_date_to_days(local_date()) - n); }
    // The stamp of local midnight `n` days ago.
    std::string stamp_days_ago(int64_t n) { return *utc_start_of_local_date(days_ago(n)); }
    // Refused with a message holding `part`; a decoding failure names the
    // command and its argument. Nothing is written either way.
    void expect_error(const std::string& command, const Json& args, const std::string& part) {
        int64_t changes = sqlite3_total_changes64(conn());
        std::string got = fail(command, args);
        EXPECT_NE(got.find(part), std::string::npos) << command << ": " << got;
        if (got.rfind("decode: ", 0) == 0) {
            EXPECT_NE(got.find("`" + command + "`"), std::string::npos) << got;
            EXPECT_NE(got.find("`" + args.begin().key() + "`"), std::string::npos) << got;
        }
        EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
    }
    // The statements a command runs, each with its query plan.
    std::string plans_of(const std::string& command, const Json& args) {
        std::set<std::string> seen;
        sqlite3_trace_v2(
            conn(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* p, void*) {
                if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p)))
                    static_cast<std::set<std::string>*>(ctx)->insert(sql);
                return 0;
            },
            &seen);
        ok(command, args);
        sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
        std::string out;
        for (const std::string& sql : seen) {
            auto s = db::prepare(conn(), "EXPLAIN QUERY PLAN " + sql);
            if (!s.ok()) continue;
            out += "--- " + sql + "\n";
            while (*s->step()) out += s->text(3) + "\n";
        }
        return out;
    }
};

// Before setup every report gives the setup message; a stored value of
// the wrong kind where a count is read fails the report as a database
// error, naming the column, instead of counting it as zero.
TEST_F(CoreStore, AnalyticsBeforeSetupAndOnMisfitValues) {
    const char* const commands[] = {"report_stock_valuation", "report_top_products", "report_abc_analysis",
                                    "report_slow_moving_stock", "report_manufacturer_wise_sales",
                                    "report_salt_wise_sales", "report_hourly_sales", "report_supplier_aging"};
    for (const char* c : commands)
        EXPECT_EQ(fail(c), "validation: Setup not completed — no branch found") << c;
}

TEST_F(Analytics, MisfitCountFailsTheReport) {
    std::string p = plain_product("Crocin");
    stock(p, "C1", 10, "30", "0");
    sale(Json::array({bill_line(p, 2)}), "2025-04-01");
    exec("UPDATE bill_lines SET pack_qty = 'two'");
    for (const char* c : {"report_top_products", "report_abc_analysis", "report_manufacturer_wise_sales",
                          "report_salt_wise_sales"}) {
        Reply r = call(c, Json::object());
        ASSERT_FALSE(r.ok) << c;
        EXPECT_EQ(r.value.at("kind"), "Db") << c;
        EXPECT_NE(r.value.at("message").get<std::string>().find("pack_qty"), std::string::npos) << r.value.dump();
    }
}

// Two days of sales of two products with neither manufacturer nor salt:
// bill 1 on the 1st (Crocin), bill 2 on the 2nd (Crocin and Dolo).
struct AnalyticsArgs : Analytics {
    void SetUp() override {
        Analytics::SetUp();
        std::string crocin = plain_product("Crocin"), dolo = plain_product("Dolo");
        stock(crocin, "C1", 50, "30", "0");
        stock(dolo, "D1", 50, "20", "0");
        sale(Json::array({bill_line(crocin, 2)}), "2025-04-01");
        sale(Json::array({bill_line(crocin, 1), bill_line(dolo, 1)}), "2025-04-02");
    }
};

TEST_F(AnalyticsArgs, RangeFormsSelectBillDatesAndBadFormsAreRefused) {
    struct Case {
        Json range;          // the value under "range"; a discarded value leaves the key out
        const char* result;  // "bills/products", or "!" and a part of the error
    };
    const Case cases[] = {
        {Json(Json::value_t::discarded), "2/2"},
        {nullptr, "2/2"},
        {Json::object(), "2/2"},
        {{{"from_date", ""}, {"to_date", "   "}}, "2/2"},
        {{{"from_date", " 2025-04-02 "}}, "1/2"},
        {{{"note", 5}, {"to_date", "2025-04-01"}}, "1/1"},
        {Json::array({"2025-04-01", nullptr}), "2/2"},
        {Json::array({nullptr, "2025-04-01"}), "1/1"},
        {{{"from_date", "2025-04-02"}, {"to_date", "2025-04-01"}}, "0/0"},
        {{{"from_date", "2025-4-1"}}, "!validation: From date must be a date written YYYY-MM-DD"},
        {{{"to_date", "2025-02-29"}}, "!validation: To date must be a date written YYYY-MM-DD"},
        {{{"from_date", 20250401}}, "!integer `20250401`, expected a string"},
        {Json::array({"2025-04-01"}), "!invalid length 1, expected struct DateRange with 2 elements"},
        {Json::array({"2025-04-01", "2025-04-02", "2025-04-03"}), "!expected struct DateRange with 2 elements"},
        {"2025-04-01", "!expected struct DateRange"},
        {7, "!expected struct DateRange"},
    };
    int64_t changes = sqlite3_total_changes64(conn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.is_discarded() ? "no range" : c.range.dump());
        Json args = Json::object();
        if (!c.range.is_discarded()) args["range"] = c.range;
        std::string want = c.result;
        if (want[0] == '!') {
            for (const char* cmd : kRangeCommands) expect_error(cmd, args, want.substr(1));
            continue;
        }
        Json abc = ok("report_abc_analysis", args);
        int64_t bills = 0;
        for (const Json& h : ok("report_hourly_sales", args)) bills += h.at("bill_count").get<int64_t>();
        EXPECT_EQ(std::to_string(bills) + "/" + std::to_string(abc.at("rows").size()), want);
        EXPECT_EQ(abc.at("a_count").get<int64_t>() + abc.at("b_count").get<int64_t>() +
                      abc.at("c_count").get<int64_t>(),
                  static_cast<int64_t>(abc.at("rows").size()));
        // One "(unspecified)" group holding every bill, or none.
        for (const char* cmd : {"report_manufacturer_wise_sales", "report_salt_wise_sales"}) {
            Json rows = ok(cmd, args);
            ASSERT_EQ(rows.size(), bills ? 1u : 0u) << cmd;
            if (bills) EXPECT_EQ(rows.at(0).at("bill_count"), bills) << cmd;
        }
    }
    // The period as used comes back trimmed; an empty bound as null.
    Json abc = ok("report_abc_analysis", {{"range", {{"from_date", " 2025-04-02 "}, {"to_date", " "}}}});
    EXPECT_EQ(abc.at("from_date"), "2025-04-02");
    EXPECT_TRUE(abc.at("to_date").is_null());
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

TEST_F(AnalyticsArgs, TopProductsQueryFormsAndClamps) {
    struct Case {
        Json query;          // discarded: the key left out
        const char* result;  // the rows' product names, or "!" and a part of the error
    };
    const Case cases[] = {
        {Json(Json::value_t::discarded), "Crocin,Dolo"},
        {nullptr, "Crocin,Dolo"},
        {Json::object(), "Crocin,Dolo"},
        {{{"limit", 0}}, "Crocin"},
        {{{"limit", -5}}, "Crocin"},
        {{{"limit", 1000}}, "Crocin,Dolo"},
        {{{"limit", nullptr}, {"other", "x"}}, "Crocin,Dolo"},
        {{{"from_date", " 2025-04-02 "}, {"to_date", ""}}, "Crocin,Dolo"},
        {{{"to_date", "2025-04-01"}}, "Crocin"},
        {Json::array({"2025-04-02", "2025-04-02", 1}), "Crocin"},
        {{{"from_date", "2025-04-03"}}, ""},
        {{{"from_date", "01/04/2025"}}, "!validation: From date must be a date written YYYY-MM-DD"},
        {{{"to_date", "2025-13-01"}}, "!validation: To date must be a date written YYYY-MM-DD"},
        {{{"limit", 1.5}}, "!floating point `1.5`, expected i64"},
        {{{"limit", 1e19}}, "!expected i64"},
        {{{"limit", "10"}}, "!string \"10\", expected i64"},
        {{{"from_date", 1}}, "!integer `1`, expected a string"},
        {Json::array({"2025-04-02", nullptr}), "!invalid length 2, expected struct TopProductsQuery with 3 elements"},
        {"all", "!expected struct TopProductsQuery"},
        {true, "!expected struct TopProductsQuery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.is_discarded() ? "no query" : c.query.dump());
        Json args = Json::object();
        if (!c.query.is_discarded()) args["query"] = c.query;
        std::string want = c.result;
        if (!want.empty() && want[0] == '!') {
            expect_error("report_top_products", args, want.substr(1));
            continue;
        }
        std::string names;
        for (const Json& r : ok("report_top_products", args))
            names += (names.empty() ? "" : ",") + r.at("product_name").get<std::string>();
        EXPECT_EQ(names, want);
    }
}

// Products last sold 1, 2, 3650 and 3651 days ago and one never sold.
TEST_F(Analytics, SlowMovingQueryFormsAndClamps) {
    // Stock of 60, 50, ... packs: the values fall in the order listed.
    const int64_t ages[] = {1, 2, 3650, 3651, -1};
    int64_t packs = 60;
    for (int64_t age : ages) {
        std::string name = age < 0 ? "Never" : "Sold" + std::to_string(age);
        std::string p = plain_product(name);
        stock(p, "B" + name, packs, "10", "0");
        packs -= 10;
        if (age >= 0) {
            bill(Json::array({bill_line(p, 1)}));
            exec("UPDATE stock_ledger SET at = '" + stamp_days_ago(age) + "' WHERE ref_type = 'SALE' AND product_id = '" +
                 p + "'");
        }
    }
    struct Case {
        Json query;
        const char* result;  // names, largest stock value first
    };
    const Case cases[] = {
        {Json(Json::value_t::discarded), "Sold3650,Sold3651,Never"},
        {nullptr, "Sold3650,Sold3651,Never"},
        {{{"days_no_sale", 0}}, "Sold2,Sold3650,Sold3651,Never"},
        {{{"days_no_sale", -3}}, "Sold2,Sold3650,Sold3651,Never"},
        {{{"days_no_sale", 2}}, "Sold3650,Sold3651,Never"},
        {{{"days_no_sale", 10000}}, "Sold3651,Never"},
        {{{"days_no_sale", 1}, {"limit", 0}}, "Sold2"},
        {{{"days_no_sale", 1}, {"limit", 5000}}, "Sold2,Sold3650,Sold3651,Never"},
        {Json::array({1, 2}), "Sold2,Sold3650"},
        {{{"limit", 2.5}}, "!floating point `2.5`, expected i64"},
        {{{"days_no_sale", -1e30}}, "!expected i64"},
        {Json::array({1}), "!invalid length 1, expected struct SlowMovingQuery with 2 elements"},
        {Json::array({1, 2, 3}), "!expected struct SlowMovingQuery with 2 elements"},
        {"slow", "!expected struct SlowMovingQuery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.is_discarded() ? "no query" : c.query.dump());
        Json args = Json::object();
        if (!c.query.is_discarded()) args["query"] = c.query;
        std::string want = c.result;
        if (want[0] == '!') {
            expect_error("report_slow_moving_stock", args, want.substr(1));
            continue;
        }
        std::string got;
        for (const Json& r : ok("report_slow_moving_stock", args))
            got += (got.empty() ? "" : ",") + r.at("product_name").get<std::string>();
        EXPECT_EQ(got, want);
    }
}

// The last sale counts on the store's own calendar: a sale at 01:00 in
// India is on that day, though its stamp is on the UTC day before.
TEST_F(Analytics, SlowMovingDatesAreLocal) {
    std::string p = plain_product("Night sale", "Cipla");
    stock(p, "N1", 13, "10", "0");
    bill(Json::array({bill_line(p, 1)}));
    exec("UPDATE batches SET ptr = '2.3750' WHERE product_id = '" + p + "'");  // 12 left at 2.3750: 28.50
    // 01:00 local three days ago: 19:30 UTC the day before.
    std::string at = format_timestamp(*parse_timestamp(stamp_days_ago(3)) + std::chrono::hours(1));
    ASSERT_EQ(at.substr(0, 10), days_ago(4));
    exec("UPDATE stock_ledger SET at = '" + at + "' WHERE ref_type = 'SALE'");
    const std::vector<const char*> keys = {"product_name", "manufacturer", "schedule", "on_hand_base",
                                           "last_sold_at", "days_since_last_sale", "stock_value_at_ptr"};
    EXPECT_TRUE(ok("report_slow_moving_stock", {{"query", {{"days_no_sale", 3}}}}).empty());
    Json rows = ok("report_slow_moving_stock", {{"query", {{"days_no_sale", 2}}}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(join(rows.at(0), keys), "Night sale|Cipla|null|12|" + days_ago(3) + "|3|28.50");
    // A stamp not in the stored form counts on the date it starts with.
    exec("UPDATE stock_ledger SET at = '" + days_ago(1) + " 10:00' WHERE ref_type = 'SALE'");
    EXPECT_TRUE(ok("report_slow_moving_stock", {{"query", {{"days_no_sale", 1}}}}).empty());
    exec("UPDATE stock_ledger SET at = '" + days_ago(5) + " 10:00' WHERE ref_type = 'SALE'");
    rows = ok("report_slow_moving_stock", {{"query", {{"days_no_sale", 2}}}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(join(rows.at(0), keys), "Night sale|Cipla|null|12|" + days_ago(5) + "|5|28.50");
}

// Base units are valued at the purchase rate per base unit and at the MRP
// of a pack divided by the units in it; rows by product name whatever the
// case, then expiry.
TEST_F(Analytics, StockValuationOfBaseUnitsAtCostAndPackMrp) {
    std::string azi = plain_product("azithral", "Alembic", "", 10);
    std::string amox = plain_product("Amoxil", "", "", 1);
    std::string zinc = plain_product("Zincovit");
    auto receive = [&](const std::string& p, const std::string& no, int64_t packs, const char* rate, const char* mrp,
                       const char* expiry) {
        post(grn_input(supplier_id, "INV-" + no, Json::array({line(p, no, packs, rate, mrp, expiry)})));
        return text("SELECT id FROM batches WHERE batch_no = '" + no + "'");
    };
    std::string a1 = receive(azi, "A1", 3, "25", "35.00", "2027-01-31");
    std::string a0 = receive(azi, "A0", 1, "10", "12.00", "2026-06-30");
    receive(amox, "M1", 4, "7.5", "9.99", "2027-03-31");
    receive(amox, "M2", 2, "7.5", "9.99", "2027-04-30");
    receive(zinc, "Z1", 5, "10", "15", "2027-01-31");
    ok("create_stock_adjustment",
       {{"input", {{"reason", "DAMAGE"},
                   {"lines", Json::array({{{"product_id", azi}, {"batch_id", a1}, {"delta_base", -5}}})}}}});
    sale(Json::array({bill_line(amox, 2, {{"batch_id", text("SELECT id FROM batches WHERE batch_no = 'M2'")}})}),
         local_date());
    exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + zinc + "'");
    // Rates as an older version stored them: the products keep every place.
    exec("UPDATE batches SET ptr = '2.5000', mrp = '35.00' WHERE id = '" + a1 + "'");

    const std::vector<const char*> keys = {"product_name", "manufacturer", "batch_no", "expiry_date", "qty_base",
                                           "base_unit",    "ptr",          "mrp",      "value_at_cost", "value_at_mrp"};
    const std::vector<const char*> total_keys = {"batch_count", "total_qty_base", "value_at_cost", "value_at_mrp"};
    struct Case {
        const char* a0_ptr;  // stored rate of batch A0
        std::vector<std::string> rows;
        const char* totals;
    };
    const Case cases[] = {
        {nullptr,
         {"Amoxil|null|M1|2027-03-31|4|tab|7.5|9.99|30.0|39.96",
          "azithral|Alembic|A0|2026-06-30|10|tab|1|12|10|12",
          "azithral|Alembic|A1|2027-01-31|25|tab|2.5000|35.00|62.5000|87.50"},
         "3|39|102.5000|139.46"},
        // A rate that is not a number values the batch at zero on that side.
        {"12abc",
         {"Amoxil|null|M1|2027-03-31|4|tab|7.5|9.99|30.0|39.96",
          "azithral|Alembic|A0|2026-06-30|10|tab|12abc|12|0|12",
          "azithral|Alembic|A1|2027-01-31|25|tab|2.5000|35.00|62.5000|87.50"},
         "3|39|92.5000|139.46"},
    };
    for (const Case& c : cases) {
        if (c.a0_ptr) exec("UPDATE batches SET ptr = '" + std::string(c.a0_ptr) + "' WHERE id = '" + a0 + "'");
        int64_t changes = sqlite3_total_changes64(conn());
        Json v = ok("report_stock_valuation");
        std::vector<std::string> rows;
        for (const Json& r : v.at("rows")) {
            rows.push_back(join(r, keys));
            EXPECT_EQ(r.at("qty_base"), on_hand(r.at("batch_id"))) << "stock rows of " << r.at("batch_no");
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(join(v.at("totals"), total_keys), c.totals);
        EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
    }
}

// Read page by page (with and without a search, at several page sizes), the
// valuation gives the rows of the whole report, in its order, none twice:
// two products whose names differ only in case interleave by expiry, and
// batches of one expiry follow their ids. The search ignores case (beyond
// ASCII too) over name, manufacturer and batch number; the totals are those
// of every batch, on the first page only unless asked for.
TEST_F(Analytics, StockValuationPagesJoinUpToTheWholeReport) {
    std::string upper = plain_product("Crocin", "GSK"), lower = plain_product("crocin");
    std::string eso = plain_product("Ésomeprazole", "Dr. Reddy's", "", 10), gone = plain_product("Zinc");
    int n = 0;
    auto receive = [&](const std::string& p, const std::string& no, int64_t packs, const char* expiry) {
        post(grn_input(supplier_id, "INV-" + std::to_string(++n), Json::array({line(p, no, packs, "10", "15", expiry)})));
    };
    receive(upper, "CR-1", 2, "2027-01-31");
    receive(lower, "cr-2", 3, "2026-12-31");
    receive(upper, "CR-3", 1, "2027-06-30");
    receive(lower, "cr-4", 4, "2027-06-30");
    receive(lower, "cr-5", 5, "2027-06-30");
    receive(eso, "E-1", 1, "2026-01-31");
    receive(gone, "Z-1", 1, "2027-01-31");
    exec("UPDATE products SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + gone + "'");
    const Json whole = ok("report_stock_valuation");
    ASSERT_EQ(whole.at("rows").size(), 6u);

    auto lowered = [](const Json& v) { return v.is_null() ? std::string() : to_lower(v.get<std::string>()); };
    // "ngs" and "incr" only run across two texts of a row ("Crocin" "GSK", "crocin" "cr-2"): no match.
    for (const char* search : {"", "  ", "CR", "cr-", "gsk", "éso", "ÉSO", "reddy", "nothing", "ngs", "incr"}) {
        const std::string needle = to_lower(trim_ws(search));
        std::vector<std::string> expected;
        for (const Json& r : whole.at("rows")) {
            if (lowered(r.at("product_name")).find(needle) != std::string::npos ||
                lowered(r.at("manufacturer")).find(needle) != std::string::npos ||
                lowered(r.at("batch_no")).find(needle) != std::string::npos)
                expected.push_back(r.dump());
        }
        for (int limit : {1, 2, 3, 500}) {
            SCOPED_TRACE(std::string(search) + " by " + std::to_string(limit));
            std::vector<std::string> got;
            Json query = {{"search", search}, {"limit", limit}};
            for (int page = 0; page < 10; ++page) {
                const Json v = ok("report_stock_valuation", {{"query", query}});
                if (page == 0) EXPECT_EQ(v.at("totals"), whole.at("totals"));
                else EXPECT_TRUE(v.at("totals").is_null());
                EXPECT_LE(v.at("rows").size(), static_cast<size_t>(limit));
                for (const Json& r : v.at("rows")) got.push_back(r.dump());
                if (v.at("next").is_null()) break;
                EXPECT_EQ(v.at("rows").size(), static_cast<size_t>(limit));
                EXPECT_EQ(v.at("next"), v.at("rows").back().at("batch_id"));
                query["after"] = v.at("next");
            }
            EXPECT_EQ(got, expected);
        }
    }
    // Totals asked for on a later page; a page after a batch that is not
    // there is refused rather than starting over.
    const std::string second = whole.at("rows").at(1).at("batch_id");  // still in stock
    Json v = ok("report_stock_valuation", {{"query", {{"after", second}, {"totals", true}, {"limit", 0}}}});
    EXPECT_EQ(v.at("totals"), whole.at("totals"));
    ASSERT_EQ(v.at("rows").size(), 1u);  // a limit below 1 reads one row
    EXPECT_EQ(v.at("rows").at(0), whole.at("rows").at(2));
    expect_error("report_stock_valuation", {{"query", {{"after", "no-such-batch"}}}}, "open it again");

    // A search after a write sees it: a batch received, one sold out.
    receive(eso, "cr-6", 2, "2028-01-31");
    ok("create_stock_adjustment",
       {{"input", {{"reason", "DAMAGE"},
                   {"lines", Json::array({{{"product_id", lower}, {"batch_id", text("SELECT id FROM batches WHERE "
                                                                                    "batch_no = 'cr-5'")},
                                           {"delta_base", -5}}})}}}});
    std::vector<std::string> found;
    const Json after_writes = ok("report_stock_valuation", {{"query", {{"search", "CR-"}}}});
    for (const Json& r : after_writes.at("rows"))
        found.push_back(r.at("batch_no"));
    EXPECT_EQ(found, (std::vector<std::string>{"cr-2", "CR-1", "CR-3", "cr-4", "cr-6"}));
}

// Connections that read one state of the store share the search texts and
// the totals; a write by any connection, this program's or another's, is in
// the next page of every connection.
TEST_F(Analytics, StockValuationSearchAcrossConnections) {
    const std::string p = plain_product("Crocin", "GSK");
    int n = 0;
    auto receive = [&](const char* no, int64_t packs) {
        post(grn_input(supplier_id, "INV-" + std::to_string(++n), Json::array({line(p, no, packs, "10", "15", "2027-01-31")})));
    };
    receive("CR-1", 2);
    auto reader = open_database(data_dir() + "/tamro.db");
    ASSERT_TRUE(reader.ok());
    auto page = [](sqlite3* c, const char* search) {
        StockValuationQuery q;
        q.search = search;
        auto r = stock_valuation_page(c, q);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? Json::parse(r->text) : Json();
    };
    auto batches = [](const Json& v) {
        std::vector<std::string> out;
        for (const Json& r : v.at("rows")) out.push_back(r.at("batch_no"));
        return out;
    };
    const Json first = page(conn(), "croc");
    EXPECT_EQ(batches(first), std::vector<std::string>{"CR-1"});
    EXPECT_EQ(page(reader->get(), "croc"), first);

    // Received through the program's writer.
    receive("CR-2", 3);
    for (sqlite3* c : {reader->get(), conn()}) {
        const Json v = page(c, "croc");
        EXPECT_EQ(batches(v), (std::vector<std::string>{"CR-1", "CR-2"}));
        EXPECT_EQ(v.at("totals").at("batch_count"), 2);
        EXPECT_EQ(v.at("totals").at("value_at_mrp"), ok("report_stock_valuation").at("totals").at("value_at_mrp"));
    }
    // Renamed by another program.
    {
        auto outsider = open_database(data_dir() + "/tamro.db");
        ASSERT_TRUE(outsider.ok());
        ASSERT_TRUE(db::exec(outsider->get(), "UPDATE products SET name = 'Dolo' WHERE id = '" + p + "'").ok());
    }
    for (sqlite3* c : {conn(), reader->get()}) {
        EXPECT_TRUE(page(c, "croc").at("rows").empty());
        EXPECT_EQ(batches(page(c, "dolo")), (std::vector<std::string>{"CR-1", "CR-2"}));
    }
}

// The first page without a search has the search texts read meanwhile:
// the searches after it, on any connection, read them no more.
TEST_F(Analytics, StockValuationFirstPagePreparesTheSearch) {
    const std::string p = plain_product("Crocin", "GSK");
    post(grn_input(supplier_id, "INV-1", Json::array({line(p, "CR-1", 2, "10", "15", "2027-01-31")})));
    auto reader = open_database(data_dir() + "/tamro.db");
    ASSERT_TRUE(reader.ok());
    const int64_t reads = stock_valuation_search_text_reads();
    ASSERT_TRUE(stock_valuation_page(conn(), StockValuationQuery{}, true).ok());
    StockValuationQuery q;
    q.search = "gsk";
    for (sqlite3* c : {reader->get(), conn()}) {
        auto r = stock_valuation_page(c, q);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(Json::parse(r->text).at("rows").size(), 1u);
    }
    EXPECT_EQ(stock_valuation_search_text_reads(), reads + 1);
}

// The hour is the store's wall-clock hour at which the bill was entered;
// revenue is summed exactly, a total that is not a number adding nothing.
TEST_F(Analytics, HourlySalesByLocalHourOfEntry) {
    std::string p = product("Paracetamol 500");  // 100 + 12 % a pack
    stock(p, "B1", 100);
    sale(Json::array({bill_line(p, 1)}), "2025-04-01", "2025-04-01T18:20:00.000Z");  // 23:50 IST
    sale(Json::array({bill_line(p, 1)}), "2025-04-02", "2025-04-01T18:40:00.000Z");  // 00:10 IST
    sale(Json::array({bill_line(p, 1)}), "2025-04-02", "2025-04-02T00:10:00.000Z");  // 05:40 IST
    sale(Json::array({bill_line(p, 2)}), "2025-04-02", "2025-04-02T00:29:59.999Z");
    std::string odd = sale(Json::array({bill_line(p, 1)}), "2025-04-02", "2025-04-02T00:30:00.000Z");  // 06:00
    std::string cancelled = sale(Json::array({bill_line(p, 1)}), "2025-04-02", "2025-04-02T00:31:00.000Z");
    ok("cancel_bill", {{"id", cancelled}});
    exec("UPDATE bills SET grand_total = '12abc' WHERE id = '" + odd + "'");

    struct Case {
        Json range;
        const char* hours;  // hour:bills:revenue of the hours with bills
    };
    const Case cases[] = {
        {nullptr, "0:1:112.00 5:2:336.00 6:1:0.00 23:1:112.00"},
        {{{"from_date", "2025-04-02"}}, "0:1:112.00 5:2:336.00 6:1:0.00"},
        {{{"to_date", "2025-04-01"}}, "23:1:112.00"},
        {{{"from_date", "2025-04-03"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.dump());
        Json rows = ok("report_hourly_sales", {{"range", c.range}});
        ASSERT_EQ(rows.size(), 24u);
        std::string hours;
        for (int h = 0; h < 24; ++h) {
            const Json& r = rows.at(h);
            EXPECT_EQ(r.at("hour"), h);
            if (r.at("bill_count") == 0) {
                EXPECT_EQ(r.at("revenue"), "0.00");
                continue;
            }
            hours += (hours.empty() ? "" : " ") + std::to_string(h) + ":" + r.at("bill_count").dump() + ":" +
                     r.at("revenue").get<std::string>();
        }
        EXPECT_EQ(hours, c.hours);
    }
}

// Revenue shares and classes: a row is classed by the cumulative share
// that includes it, 80 and 95 themselves still A and B.
TEST_F(Analytics, AbcClassesWorkedCases) {
    struct Case {
        std::vector<const char*> mrps;  // one product each, one pack sold
        const char* rows;               // revenue:share:cumulative:class
        const char* totals;             // total|a|b|c
    };
    const Case cases[] = {
        {{"80", "15", "5"}, "80:80:80:A 15:15:95:B 5:5:100:C", "100|1|1|1"},
        {{"50", "50"}, "50:50:50:A 50:50:100:C", "100|1|0|1"},
        {{"1", "1", "1"}, "1:33.33:33.33:A 1:33.33:66.67:A 1:33.33:100:C", "3|2|0|1"},
        {{"250"}, "250:100:100:C", "250|0|0|1"},
        // A cumulative share of 80.005 rounds to the even 80.00, still A;
        // 80.00505 rounds to 80.01, B.
        {{"16001", "3999"}, "16001:80.00:80.00:A 3999:20.00:100:C", "20000|1|0|1"},
        {{"16001.01", "3998.99"}, "16001.01:80.01:80.01:B 3998.99:19.99:100:C", "20000.00|0|1|1"},
        {{"0", "0"}, "0:0:0:A 0:0:0:A", "0|2|0|0"},
        {{}, "", "0|0|0|0"},
    };
    int day = 0;
    for (const Case& c : cases) {
        ++day;
        std::string date = "2025-05-0" + std::to_string(day);
        SCOPED_TRACE(date);
        Json lines = Json::array();
        for (const char* mrp : c.mrps) {
            std::string p = plain_product("P" + std::to_string(day) + "-" + std::to_string(lines.size()));
            stock(p, "B" + p.substr(0, 8), 5, std::string(mrp) == "0" ? "1" : mrp, "0");
            lines.push_back(bill_line(p, 1));
        }
        if (!lines.empty()) {
            std::string id = sale(lines, date);
            if (std::string(c.mrps[0]) == "0") exec("UPDATE bill_lines SET line_total = '0' WHERE bill_id = '" + id + "'");
        }
        Json abc = ok("report_abc_analysis", {{"range", {{"from_date", date}, {"to_date", date}}}});
        std::string rows;
        for (const Json& r : abc.at("rows"))
            rows += (rows.empty() ? "" : " ") + join(r, {"revenue", "revenue_share_pct", "cumulative_share_pct", "class"});
        std::replace(rows.begin(), rows.end(), '|', ':');
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(join(abc, {"total_revenue", "a_count", "b_count", "c_count"}), c.totals);
    }
}

// More products than the ABC rows hold: every one is classed and counted
// against the total of all of them, and only the rows sent are cut; the
// best-seller list stops at 500.
TEST_F(Analytics, AbcClassesEveryProductBeyondTheRowsSent) {
    const std::string now = now_timestamp();
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) INSERT INTO products (id, "
         "branch_id, name, hsn_code, gst_rate, created_at, updated_at) SELECT printf('p%05d', i), '" + branch_id +
         "', 'Product ' || i, '3004', '0', '" + now + "', '" + now + "' FROM n");
    exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, gst_rate, created_at, "
         "updated_at) SELECT 'b' || id, branch_id, id, 'B1', '2030-12-31', '1', '0', created_at, created_at FROM "
         "products WHERE id LIKE 'p%'");
    exec("INSERT INTO bills (id, branch_id, bill_no, bill_date, grand_total, created_at, updated_at) VALUES ('big', '" +
         branch_id + "', 'BIG/1', '2025-07-01', '10001', '" + now + "', '" + now + "')");
    exec("INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, expiry_date, "
         "pack_qty, base_qty, mrp, pack_rate, gst_rate, taxable_amount, line_total, created_at) SELECT 'l' || p.id, "
         "'big', p.branch_id, p.rowid, p.id, 'b' || p.id, 'B1', '2030-12-31', 1, 1, '1', '1', '0', '1', '1.00', '" +
         now + "' FROM products p WHERE p.id LIKE 'p%'");

    Json abc = ok("report_abc_analysis", Json::object());
    EXPECT_EQ(abc.at("total_revenue"), "10001.00");
    EXPECT_EQ(abc.at("a_count").get<int64_t>() + abc.at("b_count").get<int64_t>() + abc.at("c_count").get<int64_t>(),
              10001);
    ASSERT_EQ(abc.at("rows").size(), 10000u);
    EXPECT_EQ(join(abc.at("rows").at(0), {"product_id", "revenue", "revenue_share_pct", "cumulative_share_pct"}),
              "p00001|1.00|0.01|0.01");
    EXPECT_EQ(join(abc.at("rows").back(), {"product_id", "cumulative_share_pct", "class"}), "p10000|99.99|C");

    EXPECT_EQ(ok("report_top_products", {{"query", {{"limit", 1000}}}}).size(), 500u);
    EXPECT_EQ(ok("report_top_products", Json::object()).size(), 50u);
    EXPECT_EQ(ok("report_top_products", {{"query", {{"limit", 0}}}}).at(0).at("product_id"), "p00001");
}

// GRNs aged by due date from the store's today; net payments come off the
// oldest debt first.
TEST_F(Analytics, SupplierAgingBucketsAndPayments) {
    std::string p = plain_product("Gauze");
    auto grn = [&](const std::string& supplier, int64_t packs, std::optional<int64_t> late) {
        static int n = 0;
        std::string no = "G" + std::to_string(++n);
        Json g = post(grn_input(supplier, "INV-" + no, Json::array({line(p, no, packs, "10", "15")})));
        std::string due = late ? "'" + days_ago(*late) + "'" : "NULL";
        exec("UPDATE grns SET due_date = " + due + " WHERE id = '" + g.at("id").get<std::string>() + "'");
        return g.at("id").get<std::string>();
    };
    auto pay = [&](const std::string& supplier, const char* amount) {
        return ok("create_payment", {{"input", {{"supplier_id", supplier}, {"amount", amount}, {"payment_mode", "CASH"}}}})
            .at("id")
            .get<std::string>();
    };
    std::string mehta = supplier_id;
    int64_t packs = 0;
    for (int64_t late : {-5, 0, 30, 31, 60, 61, 90, 91}) grn(mehta, ++packs, late);  // 10, 20, ... 80

    std::string apex = supplier("Apex Pharma");
    grn(apex, 100, 100);  // 1000
    grn(apex, 50, 10);    // 500
    pay(apex, "1000");
    pay(apex, "200");
    ok("cancel_payment", {{"id", pay(apex, "700")}});

    std::string cure = supplier("Cure Traders");
    grn(cure, 50, 10);
    pay(cure, "500");
    // A GRN without a due date and with an invoice date that is not a date
    // cannot be aged.
    std::string unaged = grn(cure, 20, std::nullopt);
    exec("UPDATE grns SET supplier_invoice_date = '10/04/2026' WHERE id = '" + unaged + "'");

    // Without a due date: the invoice date plus the payment terms.
    std::string later = supplier("Later Labs");
    std::string g = grn(later, 7, std::nullopt);
    exec("UPDATE grns SET supplier_invoice_date = '" + days_ago(100) + "', payment_terms_days = 40 WHERE id = '" + g +
         "'");

    const std::vector<const char*> keys = {"supplier_name", "bucket_0_30", "bucket_31_60", "bucket_61_90",
                                           "bucket_90_plus", "total_outstanding", "grns_with_due"};
    std::vector<std::string> rows;
    for (const Json& r : ok("report_supplier_aging")) rows.push_back(join(r, keys));
    std::vector<std::string> want = {
        "Mehta Pharma Distributors|60|90|130|80|360|8",
        "Apex Pharma|300|0|0|0|300|2",
        "Later Labs|0|70|0|0|70|1",
    };
    EXPECT_EQ(rows, want);
}

// Each statement seeks by index: the period's bills, each bill's lines,
// the balance rows in stock, a product's last sale; never a scan of the
// bill lines or the stock ledger.
TEST_F(AnalyticsArgs, StatementsSeekByIndex) {
    struct Case {
        const char* command;
        Json args;
        std::vector<const char*> indexes;
    };
    const Json period = {{"from_date", "2025-04-01"}, {"to_date", "2025-04-30"}};
    const Case cases[] = {
        {"report_top_products", {{"query", period}}, {"idx_bills_posted_type_date", "idx_bill_lines_bill"}},
        {"report_abc_analysis", {{"range", period}}, {"idx_bills_posted_type_date", "idx_bill_lines_bill"}},
        {"report_manufacturer_wise_sales", Json::object(), {"idx_bills_posted_type_date", "idx_bill_lines_bill"}},
        {"report_salt_wise_sales", {{"range", period}}, {"idx_bills_posted_type_date", "idx_bill_lines_bill"}},
        {"report_hourly_sales", {{"range", period}}, {"idx_bills_posted_money"}},  // index only
        {"report_stock_valuation", Json::object(), {"idx_stock_balances_in_stock_v2"}},
        {"report_slow_moving_stock", Json::object(), {"idx_stock_ledger_product_kind_at"}},
        {"report_supplier_aging", Json::object(), {"idx_account_ledger_party"}},
    };
    for (const Case& c : cases) {
        std::string plans = plans_of(c.command, c.args);
        for (const char* index : c.indexes) EXPECT_NE(plans.find(index), std::string::npos) << c.command << "\n" << plans;
        for (const char* scan : {"SCAN bl", "SCAN bill_lines", "SCAN sl", "SCAN stock_ledger"})
            EXPECT_EQ(plans.find(scan), std::string::npos) << c.command << "\n" << plans;
    }
}

// Over a quarter of trade built through the write commands, each report
// equals a plain reckoning from the rows, the reports agree with each other
// and nothing is written.
struct AnalyticsStore : ReportsStore {
    // Rows of a statement as "a|b|c" texts (NULL as "null").
    std::vector<std::string> rows_of(const std::string& sql) {
        std::vector<std::string> out;
        auto s = db::query(conn(), sql);
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display()) << "\n" << sql;
        while (s.ok() && *s->step()) {
            std::string row;
            for (int i = 0; i < s->columns(); ++i)
                row += (i ? "|" : "") + (s->is_null(i) ? std::string("null") : s->text(i));
            out.push_back(row);
        }
        return out;
    }
    static std::vector<std::string> joined(const Json& rows, const std::vector<const char*>& keys) {
        std::vector<std::string> out;
        for (const Json& r : rows) out.push_back(join(r, keys));
        return out;
    }
    // Rows "amount|key|..." of a plain reckoning, put in ranking order:
    // amount descending, then key text; the amount column dropped.
    static std::vector<std::string> ranked_rows(std::vector<std::string> rows) {
        auto amount = [](const std::string& r) { return parse_decimal_or_zero(r.substr(0, r.find('|'))); };
        auto rest = [](const std::string& r) { return r.substr(r.find('|') + 1); };
        std::stable_sort(rows.begin(), rows.end(), [&](const std::string& x, const std::string& y) {
            int c = compare(amount(x), amount(y));
            return c != 0 ? c > 0 : rest(x) < rest(y);
        });
        for (std::string& r : rows) r = rest(r);
        return rows;
    }
    static Decimal sum_of(const Json& rows, const char* key) {
        Decimal total;
        for (const Json& r : rows) total = *add(total, parse_decimal_or_zero(r.at(key).get<std::string>()));
        return total;
    }
};

TEST_F(AnalyticsStore, ReportsEqualPlainReckoningsAndAgree) {
    const Json period = {{"from_date", kFrom}, {"to_date", kTo}};
    const std::string lines =
        " FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE "
        "b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND "
        "b.bill_date BETWEEN '" + std::string(kFrom) + "' AND '" + kTo + "'";
    int64_t changes = sqlite3_total_changes64(conn());

    Json top = ok("report_top_products", {{"query", period}});
    EXPECT_EQ(joined(top, {"product_id", "product_name", "manufacturer", "bill_count", "total_pack_qty",
                           "total_base_qty", "revenue", "taxable"}),
              ranked_rows(rows_of("SELECT dec_round2(dec_sum(bl.line_total)), bl.product_id, p.name, "
                                  "p.manufacturer, COUNT(DISTINCT bl.bill_id), SUM(bl.pack_qty), SUM(bl.base_qty), "
                                  "dec_round2(dec_sum(bl.line_total)), dec_round2(dec_sum(bl.taxable_amount))" +
                                  lines + " GROUP BY bl.product_id")));
    ASSERT_GT(top.size(), 5u);

    Json makers = ok("report_manufacturer_wise_sales", {{"range", period}});
    const std::string maker = "COALESCE(NULLIF(TRIM(p.manufacturer), ''), '(unspecified)')";
    EXPECT_EQ(joined(makers, {"manufacturer", "product_count", "bill_count", "total_pack_qty", "revenue"}),
              ranked_rows(rows_of("SELECT dec_round2(dec_sum(bl.line_total)), " + maker +
                                  ", COUNT(DISTINCT bl.product_id), COUNT(DISTINCT bl.bill_id), SUM(bl.pack_qty), "
                                  "dec_round2(dec_sum(bl.line_total))" +
                                  lines + " GROUP BY 2")));

    Json salts = ok("report_salt_wise_sales", {{"range", period}});
    const std::string salt = "COALESCE(NULLIF(TRIM(p.generic_name), ''), '(unspecified)')";
    EXPECT_EQ(joined(salts, {"salt", "bill_count", "line_count", "total_pack_qty", "total_base_qty",
                             "taxable_amount", "line_total"}),
              ranked_rows(rows_of("SELECT dec_sum(bl.line_total), " + salt +
                                  ", COUNT(DISTINCT bl.bill_id), COUNT(*), SUM(bl.pack_qty), SUM(bl.base_qty), "
                                  "dec_sum(bl.taxable_amount), dec_sum(bl.line_total)" +
                                  lines + " GROUP BY 2")));

    // Every product sold is classed; the total is the makers' and the salts'.
    Json abc = ok("report_abc_analysis", {{"range", period}});
    EXPECT_EQ(abc.at("a_count").get<size_t>() + abc.at("b_count").get<size_t>() + abc.at("c_count").get<size_t>(),
              top.size());
    EXPECT_EQ(joined(abc.at("rows"), {"product_id", "revenue"}), joined(top, {"product_id", "revenue"}));
    const Decimal total = parse_decimal_or_zero(abc.at("total_revenue").get<std::string>());
    EXPECT_EQ(compare(total, sum_of(makers, "revenue")), 0);
    EXPECT_EQ(compare(total, sum_of(salts, "line_total")), 0);
    EXPECT_EQ(compare(total, sum_of(top, "revenue")), 0);

    // Bills by the local hour of entry; together the register's grand total.
    Json hours = ok("report_hourly_sales", {{"range", period}});
    std::map<int, std::pair<int64_t, Decimal>> by_hour;
    for (const std::string& r : rows_of("SELECT created_at, grand_total FROM bills WHERE deleted_at IS NULL AND "
                                        "status = 'POSTED' AND bill_type = 'SALE' AND bill_date BETWEEN '" +
                                        std::string(kFrom) + "' AND '" + kTo + "'")) {
        auto& [n, revenue] = by_hour[*local_hour_of(r.substr(0, r.find('|')))];
        ++n;
        revenue = *add(revenue, parse_decimal_or_zero(r.substr(r.find('|') + 1)));
    }
    ASSERT_EQ(hours.size(), 24u);
    for (int h = 0; h < 24; ++h) {
        EXPECT_EQ(hours.at(h).at("bill_count"), by_hour[h].first) << h;
        EXPECT_EQ(hours.at(h).at("revenue"), to_string_fixed(by_hour[h].second, 2)) << h;
    }
    EXPECT_GT(by_hour[0].first + by_hour[23].first, 0);  // entries near local midnight are in the store
    Json reg = ok("report_sales_register", {{"range", period}});
    EXPECT_EQ(compare(sum_of(hours, "revenue"), parse_decimal_or_zero(reg.at("totals").at("grand_total").get<std::string>())), 0);

    // Valuation: the batches in stock by the ledger's own sums, in name and
    // expiry order; cost is the stored rate times the quantity.
    Json value = ok("report_stock_valuation");
    EXPECT_EQ(joined(value.at("rows"), {"batch_id", "qty_base", "ptr", "value_at_cost"}),
              rows_of("SELECT id, qty, ptr, dec_mul(dec_or_zero(ptr), qty) FROM (SELECT b.id, b.ptr, p.name, "
                      "b.expiry_date, COALESCE((SELECT SUM(qty_delta) FROM stock_ledger sl WHERE sl.batch_id = "
                      "b.id), 0) AS qty FROM batches b JOIN products p ON p.id = b.product_id WHERE b.deleted_at IS "
                      "NULL AND p.deleted_at IS NULL) WHERE qty > 0 ORDER BY name COLLATE NOCASE, expiry_date, id"));
    EXPECT_EQ(value.at("totals").at("total_qty_base"),
              count("SELECT SUM(qty_delta) FROM stock_ledger sl JOIN batches b ON b.id = sl.batch_id"));

    // Slow movers: every product with stock (the sales are long past), its
    // stock the sum of its rows, its last sale the local day of the latest.
    Json slow = ok("report_slow_moving_stock", {{"query", {{"days_no_sale", 30}}}});
    EXPECT_EQ(slow.size(), static_cast<size_t>(count(
                               "SELECT COUNT(*) FROM products p WHERE p.deleted_at IS NULL AND p.is_active = 1 AND "
                               "(SELECT SUM(qty_delta) FROM stock_ledger sl WHERE sl.product_id = p.id) > 0")));
    for (const Json& r : slow) {
        std::string id = r.at("product_id");
        EXPECT_EQ(r.at("on_hand_base"),
                  count("SELECT SUM(qty_delta) FROM stock_ledger WHERE product_id = '" + id + "'"));
        std::string last = text("SELECT MAX(at) FROM stock_ledger WHERE ref_type = 'SALE' AND product_id = '" + id + "'");
        EXPECT_EQ(r.at("last_sold_at"), local_date_of(last)) << r.at("product_name");
        EXPECT_EQ(r.at("days_since_last_sale"),
                  *iso_date_to_days(local_date()) - *iso_date_to_days(local_date_of(last)));
    }

    // Supplier ageing: what is left of each supplier's aged notes after its
    // net payments and debit notes.
    Json aging = ok("report_supplier_aging");
    std::map<std::string, std::string> outstanding;
    for (const Json& r : aging) outstanding[r.at("supplier_id")] = r.at("total_outstanding");
    for (const std::string& row : rows_of(
             "SELECT s.id, dec_sub(dec_sum(g.grand_total), COALESCE((SELECT dec_sub(dec_sum(debit), dec_sum(credit)) "
             "FROM account_ledger a WHERE a.party_id = s.id AND a.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL', "
             "'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL')), '0')) FROM suppliers s JOIN grns g ON g.supplier_id = "
             "s.id WHERE g.status = 'POSTED' AND g.deleted_at IS NULL GROUP BY s.id")) {
        std::string id = row.substr(0, row.find('|'));
        Decimal left = parse_decimal_or_zero(row.substr(row.find('|') + 1));
        SCOPED_TRACE(id);
        if (sign(left) <= 0) {
            EXPECT_EQ(outstanding.count(id), 0u);
        } else {
            ASSERT_EQ(outstanding.count(id), 1u);
            EXPECT_EQ(compare(parse_decimal_or_zero(outstanding[id]), left), 0) << outstanding[id];
        }
    }
    EXPECT_FALSE(outstanding.empty());
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

// Stored amounts of many places or of huge size are summed as exactly as
// small ones: the sums keep the largest scale of their terms.
TEST_F(AnalyticsStore, LineSumsExactForAmountsOfAnyPlacesAndSize) {
    exec("UPDATE bill_lines SET line_total = '0.1234567' WHERE rowid % 7 = 0");
    exec("UPDATE bill_lines SET line_total = '-98765432109876543210.5', taxable_amount = '1.000000001' "
         "WHERE rowid % 11 = 0");
    exec("UPDATE bill_lines SET taxable_amount = '12345678901234567890123.25' WHERE rowid % 13 = 0");
    const std::string salt = "COALESCE(NULLIF(TRIM(p.generic_name), ''), '(unspecified)')";
    Json salts = ok("report_salt_wise_sales", {{"range", {{"from_date", kFrom}, {"to_date", kTo}}}});
    EXPECT_EQ(joined(salts, {"salt", "line_count", "taxable_amount", "line_total"}),
              ranked_rows(rows_of("SELECT dec_sum(bl.line_total), " + salt +
                                  ", COUNT(*), dec_sum(bl.taxable_amount), dec_sum(bl.line_total) FROM bill_lines bl "
                                  "JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE "
                                  "b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND "
                                  "b.bill_type = 'SALE' AND b.bill_date BETWEEN '" + std::string(kFrom) + "' AND '" +
                                  kTo + "' GROUP BY 2")));
    ASSERT_GT(salts.size(), 1u);
}

// A stored amount counts as its exact value in whatever form it is written,
// and as zero when it is not a number; the sums keep the largest scale of
// their terms.
TEST_F(AnalyticsArgs, LineSumsOfAmountsWrittenInAnyForm) {
    const std::vector<std::array<std::string, 3>> cases = {
        {"10", "2.5", "0.125"},
        {"-0.00", "007.50", "12."},
        {"+7", ".5", "1e5"},
        {" 12", "12abc", "1.1234567"},
        {"1234567890123.5", "999999999999.999999", "-999999999999.999999"},
        {".", "-", "-0.1"},
    };
    std::vector<std::string> lines;
    for (auto s = db::query(conn(), "SELECT id FROM bill_lines"); s.ok() && *s->step();) lines.push_back(s->text(0));
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& texts : cases) {
        SCOPED_TRACE(texts[0] + " / " + texts[1] + " / " + texts[2]);
        Decimal sum;
        for (size_t i = 0; i < 3; ++i) {
            exec("UPDATE bill_lines SET line_total = '" + texts[i] + "' WHERE id = '" + lines[i] + "'");
            sum = *add(sum, parse_decimal_or_zero(texts[i]));
        }
        Json salts = ok("report_salt_wise_sales");
        ASSERT_EQ(salts.size(), 1u);
        EXPECT_EQ(salts.at(0).at("line_total"), to_string(sum));
    }
}

// A product gone from the master (only possible with the foreign keys off)
// is passed over where the rankings read texts, the next one taking its
// place, and its lines count in no group of the breakdowns.
TEST_F(AnalyticsArgs, ReportsPassOverAProductGoneFromTheMaster) {
    exec("PRAGMA foreign_keys = OFF");
    exec("DELETE FROM products WHERE name = 'Crocin'");
    exec("PRAGMA foreign_keys = ON");
    auto names = [](const Json& rows) {
        std::string out;
        for (const Json& r : rows) out += (out.empty() ? "" : ",") + r.at("product_name").get<std::string>();
        return out;
    };
    EXPECT_EQ(names(ok("report_top_products", {{"query", {{"limit", 1}}}})), "Dolo");
    Json abc = ok("report_abc_analysis");
    EXPECT_EQ(names(abc.at("rows")), "Dolo");
    EXPECT_EQ(abc.at("a_count").get<int64_t>() + abc.at("b_count").get<int64_t>() + abc.at("c_count").get<int64_t>(),
              1);
    for (const char* c : {"report_manufacturer_wise_sales", "report_salt_wise_sales"}) {
        Json groups = ok(c);
        ASSERT_EQ(groups.size(), 1u) << c;
        EXPECT_EQ(groups.at(0).at("bill_count"), 1) << c;
    }
}

// The breakdowns read the texts of the products sold in one pass over the
// master when most of its products sold, and by id when few did: the
// replies are the same either way.
TEST_F(AnalyticsStore, BreakdownsAlikeWhetherFewOrMostOfTheMasterSold) {
    const Json args = {{"range", {{"from_date", kFrom}, {"to_date", kTo}}}};
    const char* const commands[] = {"report_manufacturer_wise_sales", "report_salt_wise_sales"};
    const int64_t sold = count("SELECT COUNT(DISTINCT product_id) FROM bill_lines");
    ASSERT_GE(sold * 4, count("SELECT MAX(rowid) FROM products"));
    std::vector<Json> most_sold;
    for (const char* c : commands) most_sold.push_back(ok(c, args));
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sold * 8) +
         ") INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, created_at, "
         "updated_at) SELECT 'unsold-' || i, branch_id, 'Unsold ' || i, 'Salt U', 'Maker U', '3004', created_at, "
         "updated_at FROM n, (SELECT branch_id, created_at, updated_at FROM products LIMIT 1)");
    for (size_t i = 0; i < std::size(commands); ++i) {
        Json few_sold = ok(commands[i], args);
        EXPECT_EQ(few_sold, most_sold[i]) << commands[i];
        EXPECT_GT(few_sold.size(), 1u) << commands[i];
    }
}

// The day-by-day offset cache gives the same local day and hour as the
// one-stamp helpers, also across changes of offset on the half hour and by
// half an hour.
TEST(LocalStampsTest, MatchesOneStampHelpersAcrossOffsetChanges) {
    struct Case {
        const char* zone;
        const char* from;  // a UTC midnight; two days from it are checked
    };
    const Case cases[] = {
        {"Asia/Kolkata", "2025-03-31T00:00:00.000Z"},
        {"America/St_Johns", "2025-03-08T00:00:00.000Z"},
        {"Europe/London", "2025-10-25T00:00:00.000Z"},
        {"Australia/Lord_Howe", "2025-04-05T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.zone);
        LocalStamps clock;
        TimePoint t = *parse_timestamp(c.from);
        for (int i = 0; i < 2 * 24 * 60 / 7; ++i, t += std::chrono::minutes(7)) {
            std::string stamp = format_timestamp(t);
            ASSERT_EQ(clock.hour(stamp), local_hour_of(stamp)) << c.zone << " " << stamp;
            ASSERT_EQ(clock.date(stamp), local_date_of(stamp)) << c.zone << " " << stamp;
        }
        EXPECT_EQ(clock.hour("2025-04-01 10:00"), std::nullopt);
        EXPECT_EQ(clock.date("2025-04-01 10:00"), "2025-04-01");
    }
    // Stamps of a day already met, well formed or not, read as one alone.
    ScopedTz tz("Asia/Kolkata");
    LocalStamps clock;
    ASSERT_EQ(clock.hour("2025-04-01T10:00:00.000Z"), 15);
    for (const char* stamp : {"2025-04-01T23:59:60.000Z", "2025-04-01T18:29:59.999Z", "2025-04-01T18:30:00.000Z",
                              "2025-04-01T24:00:00.000Z", "2025-04-01T10:60:00.000Z", "2025-04-01T10:00:61.000Z",
                              "2025-04-01T1a:00:00.000Z", "2025-04-01T10:00:00,000Z", "2025-04-01T10:00:00.00xZ",
                              "2025-04-01T10:00:00.000z", "2025-04-01 10:00:00.000Z"}) {
        EXPECT_EQ(clock.hour(stamp), local_hour_of(stamp)) << stamp;
    }
}

// The HSN summary of a period whose lines name a small part of the
// catalogue sums per product and folds by code; over a longer period it
// reads the catalogue's codes first and sums each line into its code's
// group. Periods holding the same documents give the same rows either way,
// also when products share codes, when a product changed rate mid-period,
// when one has no code and when a line names a product the catalogue has
// lost.
TEST_F(ReportsStore, HsnSummaryOfAQuarterEqualsLongerPeriodsHoldingItsDocuments) {
    // A catalogue large beside the quarter's few hundred bills.
    exec("INSERT INTO products (id, branch_id, name, hsn_code, created_at, updated_at) WITH RECURSIVE n(i) AS "
         "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) SELECT printf('%08x-0000-7000-8000-%012x', i, i), "
         "(SELECT branch_id FROM products LIMIT 1), 'Unsold ' || i, '9999', '2025-01-01T00:00:00.000Z', "
         "'2025-01-01T00:00:00.000Z' FROM n");
    auto quarter = [&] { return ok("report_hsn_summary", {{"range", {{"from_date", kFrom}, {"to_date", kTo}}}}); };
    auto longer = [&] {
        std::vector<Json> out;
        for (const Json& range : {Json::object(), Json{{"from_date", "2025-01-01"}, {"to_date", "2025-12-31"}},
                                  Json{{"to_date", kTo}}})
            out.push_back(ok("report_hsn_summary", {{"range", range}}));
        return out;
    };
    const Json first = quarter();
    ASSERT_GT(first.size(), 2u);
    for (const Json& other : longer()) EXPECT_EQ(other.dump(), first.dump());

    exec("UPDATE products SET hsn_code = '3004' WHERE name = 'Vitamin C 500'");
    exec("UPDATE products SET hsn_code = '' WHERE id = (SELECT product_id FROM bill_lines ORDER BY rowid LIMIT 1)");
    exec("PRAGMA foreign_keys = OFF");
    exec("UPDATE bill_lines SET product_id = 'gone' WHERE rowid IN (SELECT rowid FROM bill_lines ORDER BY rowid "
         "DESC LIMIT 3)");
    exec("PRAGMA foreign_keys = ON");
    const Json changed = quarter();
    EXPECT_NE(changed.dump(), first.dump());
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.at(0).at("hsn_code"), "");
    for (const Json& other : longer()) EXPECT_EQ(other.dump(), changed.dump());

    // Ids not in the form the store makes them (an imported code, a
    // capitalised one) are found by their text: the same rows.
    exec("PRAGMA foreign_keys = OFF");
    struct Rename {
        const char* product;  // the product's new id from its id
        const char* line;     // the same from a line's product_id
    };
    for (const Rename& r : {Rename{"'P-' || id", "'P-' || product_id"}, Rename{"upper(id)", "upper(product_id)"}}) {
        exec(std::string("UPDATE products SET id = ") + r.product +
             " WHERE id = (SELECT product_id FROM bill_lines WHERE product_id <> 'gone' AND product_id NOT LIKE 'P-%' "
             "AND product_id <> upper(product_id) ORDER BY rowid DESC LIMIT 1)");
        exec(std::string("UPDATE bill_lines SET product_id = ") + r.line + " WHERE " + r.line +
             " IN (SELECT id FROM products) AND product_id NOT IN (SELECT id FROM products)");
    }
    ASSERT_EQ(count("SELECT count(DISTINCT product_id) FROM bill_lines WHERE product_id LIKE 'P-%' OR (product_id = "
                    "upper(product_id) AND product_id <> 'gone')"),
              2);
    exec("PRAGMA foreign_keys = ON");
    EXPECT_EQ(quarter().dump(), changed.dump());
    for (const Json& other : longer()) EXPECT_EQ(other.dump(), changed.dump());
}

}  // namespace
}  // namespace tamro::testing
