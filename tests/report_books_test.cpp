// GST and HSN summaries, the Schedule H and narcotic registers, the day book
// and the doctor-wise sales over the quarter of trade in reports_store.h:
// each report against a plain recomputation from the tables, the reports
// against each other, and their query plans.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "domain/reports/gst_period.h"
#include "reports_store.h"

namespace tamro::testing {
namespace {

// One way of asking for a report's range, paired with the plain date bounds the SQL recomputations
// use for it. Dates are "YYYY-MM-DD" text, so "0000-00-00" and "9999-12-31" sort before and after
// every date and stand for an open end in BETWEEN.
struct Period {
    Json range;
    std::string from, to;  // the same bounds for the recomputations
};

// Five ranges: none at all, the store's whole span, one month, one day given as a two-element
// array, and a start with no end. Each test runs every report over each of them.
const Period kPeriods[] = {
    {nullptr, "0000-00-00", "9999-12-31"},
    {{{"from_date", ReportsStore::kFrom}, {"to_date", ReportsStore::kTo}}, ReportsStore::kFrom, ReportsStore::kTo},
    {{{"from_date", "2025-05-01"}, {"to_date", "2025-05-31"}}, "2025-05-01", "2025-05-31"},
    {Json::array({"2025-05-16", "2025-05-16"}), "2025-05-16", "2025-05-16"},
    {{{"from_date", "2025-07-01"}}, "2025-07-01", "9999-12-31"},
};

// The rows of a statement as "a|b|c" texts, NULL written "null".
std::vector<std::string> rows_of(sqlite3* conn, const std::string& sql, const std::string& from,
                                 const std::string& to) {
    // The query binds from and to as ?1 and ?2. On a failed prepare the expectation records the
    // error with the SQL and the result stays empty, so the comparison that follows fails as well.
    std::vector<std::string> out;
    auto s = db::query(conn, sql, from, to);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display()) << "\n" << sql;
    // Rows come in the statement's own order. The caller's ORDER BY therefore decides whether the
    // result can match a reply's row order.
    while (s.ok() && *s->step()) {
        std::string row;
        for (int i = 0; i < s->columns(); ++i) {
            if (i) row += "|";
            // SQL NULL becomes the word "null", the same text that Json::dump gives a null value
            // in the reply-side rows_of, so both sides compare as plain strings.
            row += s->is_null(i) ? "null" : s->text(i);
        }
        out.push_back(row);
    }
    return out;
}

// Turns reply rows into the same "a|b|c" form as the SQL side, taking the keys in the order given.
// For example, {"hsn_code":"3004","bill_count":2,"x":null} with keys hsn_code, bill_count, x gives
// "3004|2|null".
std::vector<std::string> rows_of(const Json& rows, const std::vector<const char*>& keys) {
    std::vector<std::string> out;
    for (const Json& r : rows) {
        std::string row;
        for (const char* k : keys) {
            if (!row.empty()) row += "|";
            const Json& v = r.at(k);
            // String values go in without quotes, because the SQL side prints text columns bare.
            // Numbers, booleans and null go through dump.
            row += v.is_string() ? v.get<std::string>() : v.dump();
        }
        out.push_back(row);
    }
    return out;
}

// The reports send money as decimal strings. get<std::string> requires the field to be a JSON
// string.
Decimal dec(const Json& v) { return parse_decimal_or_zero(v.get<std::string>()); }

// Live lines of posted sales (k = 1) and returns (k = -1) of the period with
// the rate as a number and the buyer's GSTIN test.
constexpr const char* kSignedLines =
    "WITH l AS (SELECT b.id AS bill, b.bill_type = 'SALE' AS sale, CASE b.bill_type WHEN 'SALE' THEN 1 ELSE -1 END "
    "AS k, printf('%g', CAST(bl.gst_rate AS REAL)) AS rate, TRIM(COALESCE(c.gstin, '')) <> '' AS b2b, p.hsn_code "
    "AS hsn, bl.pack_qty AS packs, bl.taxable_amount AS tx, bl.cgst_amount AS cg, bl.sgst_amount AS sg, "
    "bl.igst_amount AS ig, bl.line_total AS total FROM bills b JOIN bill_lines bl ON bl.bill_id = b.id JOIN "
    "products p ON p.id = bl.product_id LEFT JOIN customers c ON c.id = b.customer_id WHERE b.status = 'POSTED' "
    "AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.bill_type IN ('SALE', 'RETURN') AND b.bill_date "
    "BETWEEN ?1 AND ?2) ";

// The GST summary's per-rate rows, outward and inward sums and net taxes, and the HSN rows, are
// each compared with direct sums over the tables for every period. Returns are signed by k so they
// subtract.
TEST_F(ReportsStore, GstAndHsnSummariesEqualPlainSumsNetOfReturns) {
    // The running change count of the connection is taken first so that the end of the test can
    // check that no report wrote anything.
    int64_t changes = sqlite3_total_changes64(conn());
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        Json gst = ok("report_gst_summary", args);
        // Puts a column name where the form has "{}". For example, part(b2c, "tx") gives
        // "dec_sum(CASE WHEN NOT b2b THEN dec_mul(tx, k) END)".
        auto part = [](std::string form, const char* col) {
            return form.replace(form.find("{}"), 2, col);
        };
        // Each line has its amount signed by k. The CASE without ELSE gives NULL for lines of the
        // other buyer kind.
        std::string b2c = "dec_sum(CASE WHEN NOT b2b THEN dec_mul({}, k) END)";
        std::string b2b = "dec_sum(CASE WHEN b2b THEN dec_mul({}, k) END)";
        // printf('%g') on the REAL cast spells rates alike, so a stored 12.00 and 12 both group as
        // "12".
        std::string sql = std::string(kSignedLines) + "SELECT rate";
        for (const std::string& f : {b2c, b2b})
            for (const char* col : {"tx", "cg", "sg", "ig"}) sql += ", " + part(f, col);
        // The selected columns follow the reply keys below: the rate, the four B2C sums, the four
        // B2B sums, then the bill count. COUNT(DISTINCT) skips the NULLs the CASE gives returns,
        // so only sale bills are counted.
        sql += ", COUNT(DISTINCT CASE WHEN sale THEN bill END) FROM l GROUP BY rate ORDER BY rate";
        EXPECT_EQ(rows_of(gst.at("by_rate"), {"gst_rate", "b2c_taxable", "b2c_cgst", "b2c_sgst", "b2c_igst",
                                              "b2b_taxable", "b2b_cgst", "b2b_sgst", "b2b_igst", "bill_count"}),
                  rows_of(conn(), sql, p.from, p.to));

        // Outward: sales less returns; inward: notes by invoice date less the
        // live purchase returns by return date, four places.
        std::vector<std::string> outward = rows_of(
            conn(),
            std::string(kSignedLines) +
                "SELECT dec_sum(dec_mul(tx, k)), dec_sum(dec_mul(cg, k)), dec_sum(dec_mul(sg, k)), "
                "dec_sum(dec_mul(ig, k)) FROM l",
            p.from, p.to);
        // Inward tax is the posted goods-received lines, taken by supplier invoice date, less the
        // posted purchase-return lines, taken by return date. It is computed one tax column at a
        // time.
        std::vector<std::string> in_sums;
        for (const char* col : {"taxable_amount", "cgst_amount", "sgst_amount", "igst_amount"}) {
            std::string c = col;
            auto r = rows_of(conn(),
                             "SELECT dec_sub((SELECT dec_sum(gl." + c +
                                 ") FROM grns g JOIN grn_lines gl ON gl.grn_id = g.id WHERE g.status = 'POSTED' AND "
                                 "g.deleted_at IS NULL AND gl.deleted_at IS NULL AND g.supplier_invoice_date BETWEEN "
                                 "?1 AND ?2), (SELECT dec_sum(l." + c +
                                 ") FROM purchase_returns pr JOIN purchase_return_lines l ON l.purchase_return_id = "
                                 "pr.id WHERE pr.status = 'POSTED' AND pr.deleted_at IS NULL AND pr.return_date "
                                 "BETWEEN ?1 AND ?2))",
                             p.from, p.to);
            // Rounded to two places and written with exactly two decimals, the form the reply's
            // inward fields are expected to carry.
            in_sums.push_back(to_string_fixed(round_dp(parse_decimal_or_zero(r.at(0)), 2), 2));
        }
        // The outward fields must match the unrounded dec_sum text of the signed lines exactly,
        // not only in value.
        EXPECT_EQ(join(gst, {"outward_taxable", "outward_cgst", "outward_sgst", "outward_igst"}), outward.at(0));
        EXPECT_EQ(join(gst, {"inward_taxable", "inward_cgst", "inward_sgst", "inward_igst"}),
                  in_sums[0] + "|" + in_sums[1] + "|" + in_sums[2] + "|" + in_sums[3]);
        for (const char* head : {"cgst", "sgst", "igst"}) {
            std::string net = gst.at(std::string("net_") + head);
            // Checks that there are exactly two digits after the point. For "12.50", size 5 minus
            // the position 2 of the '.' gives 3. With no '.', find gives npos, the subtraction
            // wraps, and the check fails.
            EXPECT_EQ(net.size() - net.find('.'), 3u) << net;  // two places
            // Each net tax must equal outward minus inward by value, so a difference only in
            // trailing zeros would still pass this part.
            EXPECT_EQ(compare(*sub(dec(gst.at(std::string("outward_") + head)),
                                   dec(gst.at(std::string("inward_") + head))),
                              parse_decimal_or_zero(net)),
                      0)
                << head;
        }

        // HSN rows group by code and rate. Pack quantities are signed by k so returned packs
        // subtract, and each amount is rounded to two places per group.
        Json hsn = ok("report_hsn_summary", args);
        EXPECT_EQ(rows_of(hsn, {"hsn_code", "gst_rate", "bill_count", "total_qty_packs", "taxable_amount",
                                "cgst_amount", "sgst_amount", "igst_amount", "total"}),
                  rows_of(conn(),
                          std::string(kSignedLines) +
                              "SELECT hsn, rate, COUNT(DISTINCT CASE WHEN sale THEN bill END), SUM(k * packs), "
                              "dec_round2(dec_sum(dec_mul(tx, k))), dec_round2(dec_sum(dec_mul(cg, k))), "
                              "dec_round2(dec_sum(dec_mul(sg, k))), dec_round2(dec_sum(dec_mul(ig, k))), "
                              "dec_round2(dec_sum(dec_mul(total, k))) FROM l GROUP BY hsn, rate ORDER BY hsn, rate",
                          p.from, p.to));

        // Before returns, the summaries hold the register's taxes: the
        // register's totals equal the outward sums plus the returns' taxes,
        // and so do the HSN rows.
        Json reg = ok("report_sales_register", args).at("totals");
        // These are the return lines' amounts unsigned, with a count of return bills. Only the
        // four amount sums are used below.
        std::vector<std::string> returned = rows_of(
            conn(),
            std::string(kSignedLines) +
                "SELECT dec_sum(tx), dec_sum(cg), dec_sum(sg), dec_sum(ig), COUNT(DISTINCT bill) FROM l WHERE NOT "
                "sale",
            p.from, p.to);
        // Splits the single result row at '|' into its first four fields, leaving the bill count
        // that follows.
        std::vector<std::string> back;
        for (size_t i = 0, start = 0; i < 4; ++i) {
            size_t bar = returned.at(0).find('|', start);
            back.push_back(returned.at(0).substr(start, bar - start));
            start = bar + 1;
        }
        const char* heads[] = {"taxable", "cgst", "sgst", "igst"};
        for (size_t i = 0; i < 4; ++i) {
            // Adding the returned amounts back to the net outward figure gives the sales alone.
            // For example, outward taxable 900.00 with 100.00 returned must show 1000.00 in the
            // sales register's totals.
            Decimal before_returns = *add(dec(gst.at(std::string("outward_") + heads[i])),
                                          parse_decimal_or_zero(back[i]));
            Decimal hsn_sum;
            // The first head is "taxable", whose key is "taxable_amount". The tax heads map to
            // "cgst_amount", "sgst_amount" and "igst_amount".
            std::string hsn_key = i == 0 ? "taxable_amount" : std::string(heads[i]) + "_amount";
            // The HSN rows are already net of returns, so their total plus the returns must also
            // reach the register's total.
            for (const Json& r : hsn) hsn_sum = *add(hsn_sum, dec(r.at(hsn_key)));
            hsn_sum = *add(hsn_sum, parse_decimal_or_zero(back[i]));
            Decimal registered = dec(reg.at(i == 0 ? "taxable_amount" : std::string(heads[i]) + "_amount"));
            EXPECT_EQ(compare(before_returns, registered), 0) << heads[i];
            EXPECT_EQ(compare(hsn_sum, registered), 0) << heads[i];
        }
    }
    // Every report is a read. Any row written during the loop would raise the count.
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

}  // namespace
}  // namespace tamro::testing

namespace tamro::testing {
namespace {

// The register's columns, with the schedule column left as a placeholder. The text ends in "WHERE
// bl.branch_id = ?1 AND " so each caller appends the rest of its condition and its order.
constexpr const char* kRegisterSelect =
    "SELECT b.id, b.bill_no, b.bill_date, d.name, d.registration_no, b.prescription_no, b.prescription_date, "
    "b.patient_name, b.patient_address, p.name, {schedule}, bl.batch_no, bl.expiry_date, bl.pack_qty, bl.pack_rate, "
    "bl.line_total FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id "
    "LEFT JOIN doctors d ON d.id = b.doctor_id WHERE bl.branch_id = ?1 AND ";
// There are sixteen keys, in the order of the sixteen selected columns, so a reply row and a query
// row line up field by field.
const std::vector<const char*> kRegisterKeys = {
    "bill_id",      "bill_no",      "bill_date",  "doctor_name", "doctor_registration", "prescription_no",
    "prescription_date", "patient_name", "patient_address", "product_name", "schedule", "batch_no",
    "expiry_date",  "pack_qty",     "pack_rate",  "line_total"};

std::string with_schedule(const char* column) {
    std::string sql = kRegisterSelect;
    // 10 is the length of "{schedule}", which is replaced whole by the column to read.
    return sql.replace(sql.find("{schedule}"), 10, column);
}

// The Schedule H and narcotic registers must equal their queries row for row, in order. The
// narcotic register must also show the schedule each line recorded when it was sold.
TEST_F(ReportsStore, RegistersEqualTheirQueriesWithTheRecordedSchedule) {
    int64_t changes = sqlite3_total_changes64(conn());
    // The branch is bound as ?1 and the period's bounds as ?2 and ?3. Here the bounds are always
    // strings, so the "IS NULL" arms of the period clause never apply.
    const std::string branch = branch_id;
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        auto run = [&](const std::string& sql) {
            std::vector<std::string> out;
            auto s = db::query(conn(), sql, branch, p.from, p.to);
            EXPECT_TRUE(s.ok()) << sql;
            while (s.ok() && *s->step()) {
                std::string row;
                for (int i = 0; i < s->columns(); ++i) row += (i ? "|" : "") + (s->is_null(i) ? "null" : s->text(i));
                out.push_back(row);
            }
            return out;
        };
        // The bounds are inclusive on both ends and compared as date text.
        const std::string period = " AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3)";
        // Schedule H: the register's own query, word for word.
        std::vector<std::string> h = run(
            with_schedule("bl.schedule") +
            "bl.schedule IN ('H', 'H1') AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' "
            "AND b.bill_type = 'SALE'" + period + " ORDER BY b.bill_date, b.bill_no, bl.line_no");
        // The reply's rows are compared in the SQL order, so the register's order by date, bill
        // number and line is checked too.
        EXPECT_EQ(rows_of(ok("report_schedule_h_register", args), kRegisterKeys), h);

        // Narcotic: the same query but for the schedule the line recorded and
        // the lines of a bill in line order; the master's current schedule
        // would relabel past sales of the product that changed.
        const std::string narcotic_where =
            "b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND "
            "p.is_narcotic = 1" + period + " ORDER BY b.bill_date DESC, b.bill_no";
        // The same statement, once reading the schedule stored on the bill line and once reading
        // the product's current schedule.
        std::vector<std::string> recorded = run(with_schedule("bl.schedule") + narcotic_where + ", bl.line_no");
        std::vector<std::string> as_master = run(with_schedule("p.schedule") + narcotic_where + ", bl.line_no");
        Json narcotic = ok("report_narcotic_register", args);
        EXPECT_EQ(rows_of(narcotic, kRegisterKeys), recorded);
        // Only for periods that run from no later than 2025-05-01 to at least the change day must
        // the two readings differ. That difference shows the register does not read the product
        // master.
        if (p.from <= "2025-05-01" && p.to >= kChangeDay) EXPECT_NE(recorded, as_master);
    }
    // Codeine was sold as H before the change and as X after it.
    Json all = ok("report_narcotic_register", Json::object());
    // Over all dates, each Codeine syrup line is labelled by which side of the change day it was
    // billed on, together with the schedule it shows.
    std::set<std::string> codeine;
    for (const Json& r : all)
        if (r.at("product_name") == "Codeine syrup")
            codeine.insert(std::string(r.at("bill_date") < kChangeDay ? "before " : "after ") +
                           r.at("schedule").get<std::string>());
    // Exactly two labels are expected, so one line sold under the wrong schedule on either side
    // would add a third label.
    EXPECT_EQ(codeine, (std::set<std::string>{"before H", "after X"}));
    // The registers, too, must leave the database unchanged.
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

// The day book's per-day and total figures are checked against sums taken bill by bill, and the
// doctor-wise sales against a grouped query, for every period.
TEST_F(ReportsStore, DayBookAndDoctorSalesEqualPlainSums) {
    int64_t changes = sqlite3_total_changes64(conn());
    // Cash paid to suppliers, by the business day the payment was made: the
    // 00:15 payment on the 11th was made on the UTC 10th; the bank payment is
    // no cash; the cancelled one comes back on the day of the cancellation.
    const std::map<std::string, std::string> paid = {{day(10), "5000.00"},  {day(25), "1250.50"},
                                                      {day(55), "2500.25"},  {day(60), "-2500.25"},
                                                      {day(70), "800.00"}};
    // The supplier payment expected on each business day, as exact reply text. The cancelled
    // payment appears as a negative amount on a later day.
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        Json book = ok("report_day_book", args);
        Json reg = ok("report_sales_register", args);
        // The day book's totals must agree with the sales register's grand total and bill count.
        EXPECT_EQ(book.at("totals").at("sales_total"), reg.at("totals").at("grand_total"));
        EXPECT_EQ(book.at("totals").at("bill_count"), reg.at("totals").at("bill_count"));

        // Each day from the bills one by one: what stayed in the till.
        std::map<std::string, std::array<Decimal, 5>> days;
        std::map<std::string, int64_t> counts;
        auto s = db::query(conn(),
                           "SELECT bill_date, payment_mode, grand_total, payment_received, payment_change, "
                           "credit_due FROM bills WHERE bill_type = 'SALE' AND status = 'POSTED' AND deleted_at IS "
                           "NULL AND bill_date BETWEEN ?1 AND ?2",
                           p.from, p.to);
        while (*s->step()) {
            // operator[] starts a day at five zero amounts: sales, cash, card, UPI and credit.
            auto& d = days[s->text(0)];
            ++counts[s->text(0)];
            std::string mode = s->text(1);
            // What stayed in the till is the amount received less the change given back.
            Decimal taken = *sub(parse_decimal_or_zero(s->text(3)), parse_decimal_or_zero(s->text(4)));
            // CASH and MIXED count as cash, CARD as card and UPI as UPI. Any other mode gets 0,
            // which means no received column is touched. For example, a CASH bill that received
            // 500.00 with 20.00 change adds 480.00 to cash.
            size_t col = mode == "CASH" || mode == "MIXED" ? 1 : mode == "CARD" ? 2 : mode == "UPI" ? 3 : 0;
            d[0] = *add(d[0], parse_decimal_or_zero(s->text(2)));
            if (col) d[col] = *add(d[col], taken);
            // Credit due is summed for every bill whatever its mode.
            d[4] = *add(d[4], parse_decimal_or_zero(s->text(5)));
        }
        // A day that has only a supplier payment still needs a row, so an empty entry is made for
        // it.
        for (const auto& [date, amount] : paid)
            if (date >= p.from && date <= p.to) days[date];
        ASSERT_EQ(book.at("rows").size(), days.size());
        // The book lists days newest first, while the map is sorted by ascending date, so the map
        // is walked in reverse alongside the rows.
        auto row = book.at("rows").begin();
        Decimal cash_total, paid_total;
        for (auto it = days.rbegin(); it != days.rend(); ++it, ++row) {
            SCOPED_TRACE(it->first);
            EXPECT_EQ(row->at("date"), it->first);
            EXPECT_EQ(row->at("bill_count"), counts[it->first]);
            const char* keys[] = {"sales_total", "cash_received", "card_received", "upi_received", "credit_issued"};
            for (size_t i = 0; i < 5; ++i) EXPECT_EQ(compare(dec(row->at(keys[i])), it->second[i]), 0) << keys[i];
            auto pay = paid.find(it->first);
            // Days without a payment must show the text "0".
            EXPECT_EQ(row->at("supplier_payments"), pay == paid.end() ? "0" : pay->second);
            // Each day's net cash flow is its cash received less its supplier payments.
            EXPECT_EQ(compare(dec(row->at("net_cash_flow")), *sub(it->second[1], dec(row->at("supplier_payments")))),
                      0);
            cash_total = *add(cash_total, it->second[1]);
            paid_total = *add(paid_total, dec(row->at("supplier_payments")));
        }
        const Json& t = book.at("totals");
        // The totals row's date field holds a count of days. One day gives "1 day" and three give
        // "3 days".
        size_t n = days.size();
        EXPECT_EQ(t.at("date"), std::to_string(n) + (n == 1 ? " day" : " days"));
        // The total net cash flow must equal all cash received less all supplier payments over the
        // listed days.
        EXPECT_EQ(compare(dec(t.at("net_cash_flow")), *sub(cash_total, paid_total)), 0);

        // Doctor-wise: grouped by the database instead; a bill counts as
        // Schedule H by its live lines as sold.
        EXPECT_EQ(rows_of(ok("report_doctor_wise_sales", args),
                          {"doctor_id", "doctor_name", "doctor_registration", "bill_count", "patient_count",
                           "schedule_h_count", "revenue"}),
                  rows_of(conn(),
                          "SELECT b.doctor_id, d.name, d.registration_no, COUNT(*), COUNT(DISTINCT CASE WHEN "
                          "TRIM(b.patient_name) <> '' THEN b.patient_name END), SUM(EXISTS (SELECT 1 FROM bill_lines "
                          "l WHERE l.bill_id = b.id AND l.deleted_at IS NULL AND l.schedule IN ('H', 'H1'))), "
                          "dec_round2(dec_sum(b.grand_total)) AS revenue FROM bills b JOIN doctors d ON d.id = "
                          "b.doctor_id WHERE b.bill_type = 'SALE' AND b.status = 'POSTED' AND b.deleted_at IS NULL "
                          "AND b.bill_date BETWEEN ?1 AND ?2 GROUP BY b.doctor_id ORDER BY CAST(revenue AS REAL) "
                          "DESC, b.doctor_id",
                          p.from, p.to));
    }
    // Neither the day book nor the doctor-wise report may write.
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

// Every statement of these reports reaches its rows through an index: no
// scan of the bill lines or the ledgers, the period's bills by date.
TEST_F(ReportsStore, ReportsReadThroughTheirIndexes) {
    // A single month is enough for the plans, because the chosen indexes do not depend on the
    // dates bound.
    Json month{{"range", {{"from_date", "2025-05-01"}, {"to_date", "2025-05-31"}}}};
    // Each command is paired with the indexes its statements must search through.
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"report_gst_summary", {"idx_bills_posted_period", "idx_bill_lines_period", "idx_grns_date", "idx_pr_date"}},
        {"report_hsn_summary", {"idx_bills_posted_period", "idx_bill_lines_period"}},
        {"report_schedule_h_register", {"idx_bills_posted_period", "idx_bill_lines_schedule_h"}},
        {"report_narcotic_register", {"idx_products_narcotic", "idx_bill_lines_product"}},
        {"report_day_book", {"idx_bills_posted_money", "idx_account_ledger_ref"}},
        {"report_doctor_wise_sales", {"idx_bills_posted_type_date", "idx_bill_lines_bill_schedule"}},
        {"report_sales_register", {"idx_bills_posted_period"}},
        {"report_daily_totals", {"idx_bills_posted_money"}},
    };
    for (const auto& [command, indexes] : cases) {
        std::string plans;
        // The plans of all of the command's statements are gathered into one text, so an index
        // used by any one of them counts.
        for (const std::string& p : command_plans(command, month)) plans += p + "\n";
        // The name must be followed by " (", as in SQLite's "USING INDEX name (col=?)". This means
        // the index is searched with a constraint, not merely scanned in index order.
        for (const char* index : indexes)
            EXPECT_NE(plans.find(std::string(index) + " ("), std::string::npos) << command << "\n" << plans;
        // The trailing space in "SCAN b " and "SCAN l " limits the match to those aliases, so
        // "SCAN bl" and "SCAN bills" are checked separately.
        for (const char* table : {"SCAN bl", "SCAN l ", "SCAN bill_lines", "SCAN stock_ledger", "SCAN account_ledger",
                                  "SCAN b ", "SCAN bills"})
            EXPECT_EQ(plans.find(table), std::string::npos) << command << " " << table << "\n" << plans;
    }
}

// The reports' first statements as first written (the "?2 IS NULL OR"
// bounds, the products' current rates and schedules, returns and change
// left in) select the same documents and lines; only the mended figures
// differ, and by what the mends say.
TEST_F(ReportsStore, FirstWrittenStatementsSelectTheSameRows) {
    // The period clause of the first statements, with NULL bounds meaning an open end.
    const std::string period = " AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3)";
    // Only the whole span and the single month are tried.
    const Period* periods[] = {&kPeriods[0], &kPeriods[2]};
    for (const Period* pp : periods) {
        const Period& p = *pp;
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        // An open end is left empty rather than given a sentinel date, so that it binds to the "?2
        // IS NULL" or "?3 IS NULL" arm.
        std::optional<std::string> from, to;
        if (p.from != "0000-00-00") from = p.from;
        if (p.to != "9999-12-31") to = p.to;
        auto run = [&](const std::string& sql) {
            std::vector<std::string> out;
            auto s = db::query(conn(), sql, branch_id, from, to);
            EXPECT_TRUE(s.ok()) << sql;
            while (s.ok() && *s->step()) {
                std::string row;
                for (int i = 0; i < s->columns(); ++i) row += (i ? "|" : "") + (s->is_null(i) ? "null" : s->text(i));
                out.push_back(row);
            }
            // Sorted, because only the same set of rows is claimed here, not the same order.
            std::sort(out.begin(), out.end());
            return out;
        };
        // The sale lines of the GST and HSN summaries, as read_gst_period
        // gives them.
        std::vector<std::string> gst_lines, hsn_lines;
        std::vector<uint32_t> hsn_products;
        // read_gst_period calls back once per line. Only sale lines are kept, because the first
        // statements left returns out of these lists.
        auto read = read_gst_period(conn(), branch_id, DateBounds{from, to}, [&](const GstPeriodLine& l) {
            if (l.kind != kGstLineSale) return;
            std::string amounts = to_string(l.taxable) + "|" + to_string(l.cgst) + "|" + to_string(l.sgst) + "|" +
                                  to_string(l.igst);
            // The fields are in the order of the SQL columns below: rate, customer, trimmed GSTIN,
            // the four amounts, and the bill.
            gst_lines.push_back(l.gst_rate + "|" + l.party_id.value_or("null") + "|" + l.party_gstin + "|" + amounts +
                                "|" + l.doc_id);
            // The text begins with '|' because the HSN code is known only after the read, when it
            // is put in front.
            hsn_lines.push_back("|" + l.doc_id + "|" + std::to_string(l.pack_qty) + "|" + amounts + "|" +
                                to_string(l.line_total));
            // The product keys are kept in the same order as the HSN texts, so entry i of one
            // pairs with entry i of the other.
            hsn_products.push_back(l.product_key);
        });
        ASSERT_TRUE(read.ok());
        for (size_t i = 0; i < hsn_lines.size(); ++i)
            hsn_lines[i] = read.value().hsn_codes.at(hsn_products[i]) + hsn_lines[i];
        std::sort(gst_lines.begin(), gst_lines.end());
        std::sort(hsn_lines.begin(), hsn_lines.end());
        EXPECT_EQ(gst_lines, run("SELECT bl.gst_rate, b.customer_id, TRIM(COALESCE(c.gstin, '')), bl.taxable_amount, "
                                 "bl.cgst_amount, bl.sgst_amount, bl.igst_amount, b.id FROM bill_lines bl JOIN bills b "
                                 "ON b.id = bl.bill_id LEFT JOIN customers c ON c.id = b.customer_id WHERE "
                                 "bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = "
                                 "'POSTED' AND b.bill_type = 'SALE'" + period));
        EXPECT_EQ(hsn_lines, run("SELECT p.hsn_code, bl.bill_id, bl.pack_qty, bl.taxable_amount, bl.cgst_amount, "
                                 "bl.sgst_amount, bl.igst_amount, bl.line_total FROM bill_lines bl JOIN bills b ON "
                                 "b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE bl.branch_id = ?1 AND "
                                 "b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND "
                                 "b.bill_type = 'SALE'" + period));

        // Input tax as first summed (REAL sums, purchase returns left in)
        // is the report's input tax plus the period's purchase returns.
        std::vector<std::string> first = run(
            "SELECT printf('%.4f', COALESCE(SUM(CAST(gl.cgst_amount AS REAL)), 0)) FROM grn_lines gl JOIN grns g ON "
            "g.id = gl.grn_id WHERE gl.branch_id = ?1 AND g.deleted_at IS NULL AND gl.deleted_at IS NULL AND "
            "g.status = 'POSTED' AND (?2 IS NULL OR g.supplier_invoice_date >= ?2) AND (?3 IS NULL OR "
            "g.supplier_invoice_date <= ?3)");
        std::vector<std::string> sent_back = run(
            "SELECT dec_sum(l.cgst_amount) FROM purchase_returns pr JOIN purchase_return_lines l ON "
            "l.purchase_return_id = pr.id WHERE pr.branch_id = ?1 AND pr.deleted_at IS NULL AND pr.status = 'POSTED' "
            "AND (?2 IS NULL OR pr.return_date >= ?2) AND (?3 IS NULL OR pr.return_date <= ?3)");
        Json gst = ok("report_gst_summary", args);
        // That first figure must equal the report's inward CGST plus the period's purchase
        // returns.
        EXPECT_EQ(compare(parse_decimal_or_zero(first.at(0)),
                          *add(dec(gst.at("inward_cgst")), parse_decimal_or_zero(sent_back.at(0)))),
                  0);

        // Day book sales: the same bills per day; cash as first summed kept
        // the change, so it is the report's cash plus the change given.
        std::map<std::string, std::array<Decimal, 3>> days;  // sales, credit, cash with change
        std::map<std::string, int64_t> counts;
        for (const std::string& row : run("SELECT bill_date, payment_mode, grand_total, credit_due, payment_received "
                                          "FROM bills WHERE branch_id = ?1 AND deleted_at IS NULL AND status = "
                                          "'POSTED' AND bill_type = 'SALE' AND (?2 IS NULL OR bill_date >= ?2) AND "
                                          "(?3 IS NULL OR bill_date <= ?3)")) {
            // Splits the row at '|' into fields. When find reaches npos, substr takes the rest of
            // the row and the loop ends. For example, "2025-05-16|CASH|100.00|0|120.00" gives five
            // fields.
            std::vector<std::string> f;
            for (size_t at = 0;;) {
                size_t bar = row.find('|', at);
                f.push_back(row.substr(at, bar - at));
                if (bar == std::string::npos) break;
                at = bar + 1;
            }
            auto& d = days[f[0]];
            ++counts[f[0]];
            d[0] = *add(d[0], parse_decimal_or_zero(f[2]));
            d[1] = *add(d[1], parse_decimal_or_zero(f[3]));
            // The amount received, change included, is added for CASH and MIXED bills only,
            // matching the change query below.
            if (f[1] == "CASH" || f[1] == "MIXED") d[2] = *add(d[2], parse_decimal_or_zero(f[4]));
        }
        // Change given per day. The first ten characters are the date, and what follows the '|' at
        // position 10 is the sum.
        std::map<std::string, Decimal> change;
        for (const std::string& row :
             run("SELECT bill_date, dec_sum(payment_change) FROM bills WHERE branch_id = ?1 AND deleted_at IS NULL "
                 "AND status = 'POSTED' AND bill_type = 'SALE' AND payment_mode IN ('CASH', 'MIXED') AND (?2 IS NULL "
                 "OR bill_date >= ?2) AND (?3 IS NULL OR bill_date <= ?3) GROUP BY bill_date"))
            change[row.substr(0, 10)] = parse_decimal_or_zero(row.substr(11));
        Json book = ok("report_day_book", args);
        // The book's rows are matched by date rather than by position.
        for (const Json& r : book.at("rows")) {
            std::string date = r.at("date");
            if (!counts.count(date)) continue;  // a day of supplier payments only
            EXPECT_EQ(r.at("bill_count"), counts[date]) << date;
            EXPECT_EQ(compare(dec(r.at("sales_total")), days[date][0]), 0) << date;
            EXPECT_EQ(compare(dec(r.at("credit_issued")), days[date][1]), 0) << date;
            // The report's cash plus that day's change must equal the cash as first summed.
            EXPECT_EQ(compare(*add(dec(r.at("cash_received")), change[date]), days[date][2]), 0) << date;
            // Each matched day is removed, so anything left over is a bill day the book did not
            // list.
            counts.erase(date);
        }
        EXPECT_TRUE(counts.empty());

        // Doctor-wise: the same bills, patients and revenue per doctor; the
        // Schedule H count as first written read the products' current
        // schedule over deleted lines too.
        std::vector<std::string> first_doctors;
        // For each doctor, the bill count and the distinct non-blank patient names.
        std::map<std::string, std::pair<int64_t, std::set<std::string>>> per_doctor;
        std::map<std::string, Decimal> revenue;
        {
            auto s = db::query(conn(),
                               "SELECT b.doctor_id, b.patient_name, b.grand_total FROM bills b JOIN doctors d ON d.id = "
                               "b.doctor_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND b.status = 'POSTED' "
                               "AND b.bill_type = 'SALE' AND b.doctor_id IS NOT NULL AND (?2 IS NULL OR b.bill_date "
                               ">= ?2) AND (?3 IS NULL OR b.bill_date <= ?3)",
                               branch_id, from, to);
            // Bills of doctors absent from the doctors table drop out through the inner join, just
            // as they do in the report's query.
            while (*s->step()) {
                auto& d = per_doctor[s->text(0)];
                ++d.first;
                if (!s->is_null(1) && !is_blank(s->text(1))) d.second.insert(s->text(1));
                revenue[s->text(0)] = *add(revenue[s->text(0)], parse_decimal_or_zero(s->text(2)));
            }
        }
        Json doctors_reply = ok("report_doctor_wise_sales", args);
        // There must be as many reply rows as doctors with bills.
        EXPECT_EQ(doctors_reply.size(), per_doctor.size());
        for (const Json& r : doctors_reply) {
            // A doctor missing from the recomputation is added here with zero bills, so its count
            // check fails.
            const auto& d = per_doctor[r.at("doctor_id")];
            EXPECT_EQ(r.at("bill_count"), d.first);
            EXPECT_EQ(r.at("patient_count"), static_cast<int64_t>(d.second.size()));
            // Revenue must be the exact text of the per-doctor sum rounded to two places.
            EXPECT_EQ(r.at("revenue"), to_string(round_dp(revenue[r.at("doctor_id")], 2)));
        }
    }
}

}  // namespace
}  // namespace tamro::testing
