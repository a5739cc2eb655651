// GST and HSN summaries, the Schedule H and narcotic registers, the day book
// and the doctor-wise sales over the quarter of trade in reports_store.h:
// each report against a plain recomputation from the tables, the reports
// against each other, and their query plans.
#include <gtest/gtest.h>

#include "reports_store.h"

namespace tamro::testing {
namespace {

struct Period {
    Json range;
    std::string from, to;  // the same bounds for the recomputations
};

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
    std::vector<std::string> out;
    auto s = db::query(conn, sql, from, to);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display()) << "\n" << sql;
    while (s.ok() && *s->step()) {
        std::string row;
        for (int i = 0; i < s->columns(); ++i) {
            if (i) row += "|";
            row += s->is_null(i) ? "null" : s->text(i);
        }
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> rows_of(const Json& rows, const std::vector<const char*>& keys) {
    std::vector<std::string> out;
    for (const Json& r : rows) {
        std::string row;
        for (const char* k : keys) {
            if (!row.empty()) row += "|";
            const Json& v = r.at(k);
            row += v.is_string() ? v.get<std::string>() : v.dump();
        }
        out.push_back(row);
    }
    return out;
}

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

TEST_F(ReportsStore, GstAndHsnSummariesEqualPlainSumsNetOfReturns) {
    int64_t changes = sqlite3_total_changes64(conn());
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        Json gst = ok("report_gst_summary", args);
        auto part = [](std::string form, const char* col) {
            return form.replace(form.find("{}"), 2, col);
        };
        std::string b2c = "dec_sum(CASE WHEN NOT b2b THEN dec_mul({}, k) END)";
        std::string b2b = "dec_sum(CASE WHEN b2b THEN dec_mul({}, k) END)";
        std::string sql = std::string(kSignedLines) + "SELECT rate";
        for (const std::string& f : {b2c, b2b})
            for (const char* col : {"tx", "cg", "sg", "ig"}) sql += ", " + part(f, col);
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
            in_sums.push_back(to_string_fixed(parse_decimal_or_zero(r.at(0)), 4));
        }
        EXPECT_EQ(join(gst, {"outward_taxable", "outward_cgst", "outward_sgst", "outward_igst"}), outward.at(0));
        EXPECT_EQ(join(gst, {"inward_taxable", "inward_cgst", "inward_sgst", "inward_igst"}),
                  in_sums[0] + "|" + in_sums[1] + "|" + in_sums[2] + "|" + in_sums[3]);
        for (const char* head : {"cgst", "sgst", "igst"}) {
            std::string net = gst.at(std::string("net_") + head);
            EXPECT_EQ(net.size() - net.find('.'), 5u) << net;  // four places
            EXPECT_EQ(compare(*sub(dec(gst.at(std::string("outward_") + head)),
                                   dec(gst.at(std::string("inward_") + head))),
                              parse_decimal_or_zero(net)),
                      0)
                << head;
        }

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
        std::vector<std::string> returned = rows_of(
            conn(),
            std::string(kSignedLines) +
                "SELECT dec_sum(tx), dec_sum(cg), dec_sum(sg), dec_sum(ig), COUNT(DISTINCT bill) FROM l WHERE NOT "
                "sale",
            p.from, p.to);
        std::vector<std::string> back;
        for (size_t i = 0, start = 0; i < 4; ++i) {
            size_t bar = returned.at(0).find('|', start);
            back.push_back(returned.at(0).substr(start, bar - start));
            start = bar + 1;
        }
        const char* heads[] = {"taxable", "cgst", "sgst", "igst"};
        for (size_t i = 0; i < 4; ++i) {
            Decimal before_returns = *add(dec(gst.at(std::string("outward_") + heads[i])),
                                          parse_decimal_or_zero(back[i]));
            Decimal hsn_sum;
            std::string hsn_key = i == 0 ? "taxable_amount" : std::string(heads[i]) + "_amount";
            for (const Json& r : hsn) hsn_sum = *add(hsn_sum, dec(r.at(hsn_key)));
            hsn_sum = *add(hsn_sum, parse_decimal_or_zero(back[i]));
            Decimal registered = dec(reg.at(i == 0 ? "taxable_amount" : std::string(heads[i]) + "_amount"));
            EXPECT_EQ(compare(before_returns, registered), 0) << heads[i];
            EXPECT_EQ(compare(hsn_sum, registered), 0) << heads[i];
        }
    }
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes);
}

}  // namespace
}  // namespace tamro::testing
