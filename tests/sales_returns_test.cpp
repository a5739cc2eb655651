// Sales returns through the command layer: the pro-rata worked amounts, the
// notes text, what may still be returned per sold line, the refusals, and
// the cancel guard — with both books and the return invariants checked after
// every step.
#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <vector>

#include "bill_fixture.h"
#include "domain/sales/sales_returns.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

// One text per broken invariant of the returns; empty when all hold.
std::string return_invariant_failures(sqlite3* conn) {
    static const CountCheck kChecks[] = {
        {"a sold line credited with more packs than it sold",
         "SELECT COUNT(*) FROM bill_lines sl JOIN (SELECT json_extract(j.value, '$.orig_line_id') AS lid, "
         "SUM(rbl.pack_qty) AS packs FROM bills rb JOIN json_each(rb.notes, '$.lines') j JOIN bill_lines rbl ON "
         "rbl.bill_id = rb.id AND rbl.line_no = j.key + 1 WHERE rb.bill_type = 'RETURN' AND rb.deleted_at IS NULL "
         "GROUP BY lid) r ON r.lid = sl.id WHERE r.packs > sl.pack_qty"},
        {"a return's notes and lines disagree",
         "SELECT COUNT(*) FROM bills rb WHERE rb.bill_type = 'RETURN' AND (json_array_length(rb.notes, '$.lines') <> "
         "(SELECT COUNT(*) FROM bill_lines WHERE bill_id = rb.id) OR EXISTS (SELECT 1 FROM json_each(rb.notes, "
         "'$.lines') j JOIN bill_lines rbl ON rbl.bill_id = rb.id AND rbl.line_no = j.key + 1 JOIN bill_lines sl ON "
         "sl.id = json_extract(j.value, '$.orig_line_id') WHERE rbl.pack_qty <> json_extract(j.value, "
         "'$.return_pack_qty') OR rbl.batch_id <> sl.batch_id OR rbl.product_id <> sl.product_id))"},
        {"a return's stock rows differ from its lines",
         "SELECT COUNT(*) FROM bill_lines l JOIN bills b ON b.id = l.bill_id WHERE b.bill_type = 'RETURN' AND "
         "(SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger sl WHERE sl.ref_type = 'SALE_RETURN' AND sl.ref_id = "
         "b.id AND sl.batch_id = l.batch_id) <> (SELECT SUM(base_qty) FROM bill_lines l2 WHERE l2.bill_id = b.id AND "
         "l2.batch_id = l.batch_id)"},
        {"a return's grand total differs from its lines plus round_off",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'RETURN' AND dec_cmp(b.grand_total, dec_add((SELECT "
         "dec_sum(line_total) FROM bill_lines l WHERE l.bill_id = b.id), b.round_off)) <> 0"},
        {"a return's income leg differs from its grand total",
         "SELECT COUNT(*) FROM bills b WHERE b.bill_type = 'RETURN' AND dec_cmp(b.grand_total, '0') > 0 AND "
         "dec_cmp(b.grand_total, (SELECT dec_sum(debit) FROM account_ledger a WHERE a.ref_type = 'SALE_RETURN' AND "
         "a.ref_id = b.id AND a.party_type = 'INCOME')) <> 0"},
        {"the returns of a sale give back more than its grand total",
         "SELECT COUNT(*) FROM bills s WHERE s.bill_type = 'SALE' AND dec_cmp(COALESCE((SELECT dec_sum(r.grand_total) "
         "FROM bills r WHERE r.bill_type = 'RETURN' AND r.deleted_at IS NULL AND r.notes LIKE "
         "'%\"original_bill_id\":\"' || s.id || '\"%'), '0'), s.grand_total) > 0"},
        {"a bill owes less than nothing", "SELECT COUNT(*) FROM bills WHERE dec_cmp(credit_due, '0') < 0"},
        {"return numbers have a gap or an excess",
         "SELECT (SELECT COUNT(*) FROM bills WHERE bill_type = 'RETURN') - (SELECT COALESCE(SUM(current_value), 0) "
         "FROM invoice_sequences WHERE document_type = 'RETURN')"},
    };
    return count_check_failures(conn, kChecks);
}

struct Returns : BillStore {
    void expect_all_sound() {
        expect_sound();
        EXPECT_EQ(return_invariant_failures(conn()), "") << "return invariants";
    }
    std::vector<std::string> line_ids(const std::string& bill_id) {
        std::vector<std::string> out;
        Json bill = get(bill_id);  // held: a loop over a temporary's member would dangle
        for (const Json& l : bill.at("lines")) out.push_back(l.at("id").get<std::string>());
        return out;
    }
    static Json ret_line(const std::string& line_id, int64_t packs) {
        return Json{{"original_line_id", line_id}, {"return_pack_qty", packs}};
    }
    static Json ret_input(const std::string& bill_id, Json lines, const Json& notes = nullptr) {
        Json in{{"original_bill_id", bill_id}, {"lines", std::move(lines)}};
        if (!notes.is_null()) in["notes"] = notes;
        return in;
    }
    Json ret(const std::string& bill_id, Json lines, const Json& notes = nullptr) {
        Json r = ok("create_sales_return", {{"input", ret_input(bill_id, std::move(lines), notes)}});
        expect_all_sound();
        return r;
    }
    void expect_return_refused(const Json& input, const std::string& message) {
        expect_refused("create_sales_return", {{"input", input}}, message);
        EXPECT_EQ(return_invariant_failures(conn()), "") << "return invariants";
    }
    // The document's account legs in writing order, "PARTY:D<amount>" / "PARTY:C<amount>".
    std::string legs_of(const std::string& ref_id, const std::string& ref_type) {
        return text("SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT party_type || ':' || CASE WHEN debit <> "
                    "'0' THEN 'D' || debit ELSE 'C' || credit END AS x FROM account_ledger WHERE ref_type = '" +
                    ref_type + "' AND ref_id = '" + ref_id + "' ORDER BY rowid)");
    }
};

const std::vector<const char*> kLineKeys{"pack_qty",    "base_qty",    "mrp",         "pack_rate",
                                         "discount_pct", "discount_amount", "gst_rate", "taxable_amount",
                                         "cgst_amount", "sgst_amount", "igst_amount", "line_total"};
const std::vector<const char*> kTotalKeys{"subtotal",    "discount_amount", "taxable_amount", "cgst_amount",
                                          "sgst_amount", "igst_amount",     "round_off",      "grand_total",
                                          "payment_mode", "payment_received", "payment_change", "credit_due"};

// ---- the worked amounts ------------------------------------------------------------

struct WorkedReturn {
    const char* name;
    int64_t conv;
    std::string customer_state;  // "" walk-in; "27" intra-state; "29" inter-state
    Json sale_line;              // pack_rate / discount_pct / gst_rate as sent
    int64_t sold;
    Json payment;  // payment_mode / payment_received as sent
    int64_t returned;
    std::string line;        // kLineKeys of the return line
    std::string totals;      // kTotalKeys of the return bill
    std::string stock_rate;  // rate of the SALE_RETURN stock row
    std::string legs;        // the return's account legs
    std::string sale_credit_due;
};

TEST_F(Returns, WorkedAmountsProRataFromTheSoldLine) {
    const std::vector<WorkedReturn> cases = {
        {"2 of 5 packs of a cash sale, rate 50, GST 12, conversion 10", 10, "", {{"pack_rate", "50"}}, 5, {}, 2,
         "2|20|100|50|0|0|12|100|6|6|0|112", "100|0|100|6|6|0|0|112|CASH|112|0|0", "5", "CASH:C112,INCOME:D112",
         "0"},
        {"the same on a credit sale: the customer's debt goes down", 10, "27", {{"pack_rate", "50"}}, 5,
         {{"payment_mode", "CREDIT"}}, 2, "2|20|100|50|0|0|12|100|6|6|0|112",
         "100|0|100|6|6|0|0|112|CREDIT|112|0|0", "5", "CUSTOMER:C112,INCOME:D112", "168"},
        {"credit due 30 of 280: 30 off the debt, 82 refunded in cash", 10, "27", {{"pack_rate", "50"}}, 5,
         {{"payment_received", "250"}}, 2, "2|20|100|50|0|0|12|100|6|6|0|112", "100|0|100|6|6|0|0|112|CASH|112|0|0",
         "5", "CUSTOMER:C30,CASH:C82,INCOME:D112", "0"},
        {"a UPI sale is refunded to the bank", 1, "27", {{"pack_rate", "50"}}, 5, {{"payment_mode", "upi"}}, 2,
         "2|2|100|50|0|0|12|100|6|6|0|112", "100|0|100|6|6|0|0|112|UPI|112|0|0", "50", "BANK:C112,INCOME:D112",
         "0"},
        {"a discount of 10 on 3 packs gives 3.33 back on 1 pack", 1, "", {{"pack_rate", "100"}, {"discount_pct",
         "3.3333"}}, 3, {}, 1, "1|1|100|100|0|3.33|12|96.67|5.80|5.80|0|108.27",
         "100|3.33|96.67|5.80|5.80|0|-0.27|108|CASH|108|0|0", "100", "CASH:C108,INCOME:D108", "0"},
        {"inter-state: the return keeps the sale's IGST", 10, "29", {{"pack_rate", "50"}}, 5, {}, 2,
         "2|20|100|50|0|0|12|100|0|0|12|112", "100|0|100|0|0|12|0|112|CASH|112|0|0", "5", "CASH:C112,INCOME:D112",
         "0"},
        {"exact 112.50 rounds down to even", 1, "", {{"pack_rate", "112.5"}, {"gst_rate", "0"}}, 2, {}, 1,
         "1|1|100|112.5|0|0|0|112.5|0|0|0|112.5", "112.5|0|112.5|0|0|0|-0.5|112|CASH|112|0|0", "112.5",
         "CASH:C112,INCOME:D112", "0"},
        {"exact 113.50 rounds up to even", 1, "", {{"pack_rate", "113.5"}, {"gst_rate", "0"}}, 2, {}, 1,
         "1|1|100|113.5|0|0|0|113.5|0|0|0|113.5", "113.5|0|113.5|0|0|0|0.5|114|CASH|114|0|0", "113.5",
         "CASH:C114,INCOME:D114", "0"},
        {"a rate of 100 over 3 units a pack: 33.33 a unit", 3, "", {{"pack_rate", "100"}, {"gst_rate", "5"}}, 4, {},
         1, "1|3|100|100|0|0|5|100|2.5|2.5|0|105.0", "100|0|100|2.5|2.5|0|0.0|105|CASH|105|0|0", "33.33",
         "CASH:C105,INCOME:D105", "0"},
        {"a free line returns nothing in money", 1, "", {{"pack_rate", "0"}}, 2, {}, 1,
         "1|1|100|0|0|0|12|0|0|0|0|0", "0|0|0|0|0|0|0|0|CASH|0|0|0", "0", "", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = product(std::string("Worked ") + c.name, c.conv);
        stock(p, "W" + std::to_string(c.conv), 10);
        Json extra = c.payment;
        if (!c.customer_state.empty()) extra["customer_id"] = customer("Buyer", c.customer_state);
        Json sale = bill(Json::array({bill_line(p, c.sold, c.sale_line)}), extra);
        std::string sale_id = sale.at("id");
        std::string sold_line = line_ids(sale_id).at(0);

        Json r = ret(sale_id, Json::array({ret_line(sold_line, c.returned)}));
        std::string rid = r.at("id");
        Json stored = get(rid);
        EXPECT_EQ(join(stored.at("lines").at(0), kLineKeys), c.line);
        EXPECT_EQ(join(stored, kTotalKeys), c.totals);
        EXPECT_EQ(r.at("grand_total"), stored.at("grand_total"));
        EXPECT_EQ(text("SELECT rate || ':' || qty_delta FROM stock_ledger WHERE ref_type = 'SALE_RETURN' AND ref_id "
                       "= '" + rid + "'"),
                  c.stock_rate + ":" + std::to_string(c.returned * c.conv));
        EXPECT_EQ(legs_of(rid, "SALE_RETURN"), c.legs);
        EXPECT_EQ(get(sale_id).at("credit_due"), c.sale_credit_due);
        EXPECT_EQ(stored.at("is_inter_state"), sale.at("is_inter_state"));

        // What the return took off the customer's outstanding and what it paid
        // back: its legs, as its notes keep them and its credit note reads them,
        // also for a return noted before the date and the money were.
        std::string credited = "0", refunded = "0";
        std::smatch m;
        if (std::regex_search(c.legs, m, std::regex("CUSTOMER:C([0-9.]+)"))) credited = m[1];
        if (std::regex_search(c.legs, m, std::regex("(?:CASH|BANK):C([0-9.]+)"))) refunded = m[1];
        Json notes = Json::parse(stored.at("notes").get<std::string>());
        EXPECT_EQ(notes.at("credited").get<std::string>() + "|" + notes.at("refunded").get<std::string>(),
                  credited + "|" + refunded);
        for (int old = 0; old < 2; ++old) {
            if (old)
                exec("UPDATE bills SET notes = json_remove(notes, '$.credited', '$.refunded', '$.original_bill_date') "
                     "WHERE id = '" + rid + "'");
            auto ref = read_return_reference(conn(), rid);
            ASSERT_TRUE(ref.ok() && ref->has_value());
            const ReturnReference& got = **ref;
            EXPECT_EQ(got.credited + "|" + got.refunded, credited + "|" + refunded) << old;
            EXPECT_EQ(got.original_bill_no.value_or("-") + " " + got.original_bill_date.value_or("-"),
                      sale.at("bill_no").get<std::string>() + " " + sale.at("bill_date").get<std::string>());
            EXPECT_EQ(got.refunded_by, c.payment.contains("payment_mode") && c.payment.at("payment_mode") == "upi"
                                           ? "UPI"
                                           : "CASH");
        }
    }
}

// ---- a bill returned in parts ----------------------------------------------------------

// However a bill is split into returns, and in whatever order, the returns
// together give back its grand total exactly once everything has come back
// (never more on the way), nothing stays due, and cash, bank, income and the
// customer's account are back where they started.
TEST_F(Returns, TheReturnsOfABillGiveBackItsGrandTotalInAnySplit) {
    struct SoldLine {
        int64_t packs;
        const char* rate;  // GST 12 %
    };
    struct Sale {
        const char* name;
        std::vector<SoldLine> lines;
        Json payment;  // a "customer" key: sold to a registered customer
        const char* grand_total;
    };
    // 6 × 6.72 = 40.32; 6 × 6.16 = 36.96; 10 × 6.72 = 67.20; 20.16 + 24.64 = 44.80.
    const std::vector<SoldLine> six_672(6, SoldLine{1, "6"}), six_616(6, SoldLine{1, "5.5"});
    const std::vector<Sale> sales = {
        {"six lines of 6.72, cash", six_672, Json::object(), "40"},
        {"six lines of 6.16 on credit", six_616, {{"customer", true}, {"payment_mode", "CREDIT"}}, "37"},
        {"six lines of 6.72 on credit, 20 received", six_672, {{"customer", true}, {"payment_received", "20"}}, "40"},
        {"ten packs of 6.72 on credit", {{10, "6"}}, {{"customer", true}, {"payment_mode", "CREDIT"}}, "67"},
        {"three and four packs by UPI", {{3, "6"}, {4, "5.5"}}, {{"payment_mode", "UPI"}}, "45"},
    };
    using Split = std::vector<std::vector<std::pair<size_t, int64_t>>>;  // returns of (sold line, packs)
    auto splits = [](const std::vector<SoldLine>& lines) {
        std::vector<std::pair<const char*, Split>> out;
        Split whole(1), by_line, reverse, halves(2), by_pack;
        int64_t all = 0, taken = 0;
        for (const SoldLine& l : lines) all += l.packs;
        for (size_t i = 0; i < lines.size(); ++i) {
            whole[0].push_back({i, lines[i].packs});
            by_line.push_back({{i, lines[i].packs}});
            reverse.insert(reverse.begin(), {{i, lines[i].packs}});
            for (int64_t k = 0; k < lines[i].packs; ++k, ++taken) {
                by_pack.push_back({{i, 1}});
                auto& half = halves[taken < all / 2 ? 0 : 1];
                if (!half.empty() && half.back().first == i) {
                    ++half.back().second;
                } else {
                    half.push_back({i, 1});
                }
            }
        }
        out = {{"whole", whole}, {"line by line", by_line}, {"in reverse order", reverse},
               {"in two halves", halves}, {"one pack at a time", by_pack}};
        return out;
    };
    // debit − credit of one party over the sale and its returns.
    auto net = [&](const std::vector<std::string>& ids, const std::string& parties) {
        std::string in;
        for (const std::string& id : ids) in += (in.empty() ? "'" : ", '") + id + "'";
        return text("SELECT dec_sub(COALESCE(dec_sum(debit), '0'), COALESCE(dec_sum(credit), '0')) FROM "
                    "account_ledger WHERE ref_id IN (" + in + ") AND party_type IN (" + parties + ")");
    };
    auto is_zero = [](const std::string& amount) {
        auto d = parse_decimal(amount);
        return d.ok() && sign(*d) == 0;
    };

    int n = 0;
    for (const Sale& sale : sales) {
        for (const auto& [split_name, split] : splits(sale.lines)) {
            SCOPED_TRACE(std::string(sale.name) + ", returned " + split_name);
            ++n;
            Json lines = Json::array();
            for (size_t i = 0; i < sale.lines.size(); ++i) {
                std::string p = product("Split " + std::to_string(n) + "-" + std::to_string(i), 1);
                stock(p, "SP" + std::to_string(n) + "-" + std::to_string(i), 10);
                lines.push_back(bill_line(p, sale.lines[i].packs, {{"pack_rate", sale.lines[i].rate}}));
            }
            Json extra = sale.payment;
            if (extra.contains("customer")) {
                extra.erase("customer");
                extra["customer_id"] = customer("Split buyer " + std::to_string(n));
            }
            Json sold = bill(lines, extra);
            std::string sale_id = sold.at("id");
            ASSERT_EQ(sold.at("grand_total"), sale.grand_total);
            auto ids = line_ids(sale_id);

            std::vector<std::string> docs{sale_id};
            Decimal given{};
            for (const auto& parts : split) {
                Json rl = Json::array();
                for (const auto& [i, packs] : parts) rl.push_back(ret_line(ids.at(i), packs));
                Json r = ret(sale_id, rl);
                docs.push_back(r.at("id"));
                auto amount = parse_decimal(r.at("grand_total").get<std::string>());
                ASSERT_TRUE(amount.ok());
                auto sum = add(given, *amount);
                ASSERT_TRUE(sum.ok());
                given = *sum;
                EXPECT_LE(given, *parse_decimal(sale.grand_total)) << "given back so far";
            }
            EXPECT_EQ(decimal_to_string(given), sale.grand_total);
            EXPECT_TRUE(is_zero(get(sale_id).at("credit_due").get<std::string>())) << get(sale_id).at("credit_due");
            EXPECT_TRUE(is_zero(net(docs, "'CASH', 'BANK'"))) << "cash and bank " << net(docs, "'CASH', 'BANK'");
            EXPECT_TRUE(is_zero(net(docs, "'INCOME'"))) << "income " << net(docs, "'INCOME'");
            EXPECT_TRUE(is_zero(net(docs, "'CUSTOMER'"))) << "customer " << net(docs, "'CUSTOMER'");
        }
    }
}

// ---- the stored return ---------------------------------------------------------------

TEST_F(Returns, ReturnBillNotesReplyAndAuditAreExact) {
    std::string p = product("Amlodipine 5", 10);
    std::string batch = stock(p, "AM01", 10);
    std::string cust = customer("Meera Iyer", "27", "9876543210");
    Json sale = bill(Json::array({bill_line(p, 5, {{"pack_rate", "50"}})}),
                     {{"customer_id", cust}, {"payment_mode", "card"}});
    std::string sale_id = sale.at("id"), sale_no = sale.at("bill_no");
    std::string l1 = line_ids(sale_id).at(0);
    int64_t before = on_hand(batch);

    Json r = ret(sale_id, Json::array({ret_line(l1, 2)}));
    std::string rid = r.at("id");
    std::string ret_no = "RET/" + sale_no.substr(4, sale_no.size() - 9) + "00001";
    EXPECT_EQ(r.dump(), Json({{"id", rid},
                              {"bill_no", ret_no},
                              {"original_bill_id", sale_id},
                              {"original_bill_no", sale_no},
                              {"grand_total", "112"}})
                            .dump());
    Json stored = get(rid);
    const std::string sale_date = sale.at("bill_date");
    EXPECT_EQ(stored.at("notes"), "{\"credited\":\"0\",\"lines\":[{\"orig_line_id\":\"" + l1 +
                                      "\",\"return_pack_qty\":2}],\"original_bill_date\":\"" + sale_date +
                                      "\",\"original_bill_id\":\"" + sale_id + "\",\"original_bill_no\":\"" + sale_no +
                                      "\",\"refunded\":\"112\",\"user_note\":null}");
    EXPECT_EQ(join(stored, {"bill_type", "bill_date", "customer_id", "customer_name_snapshot",
                            "customer_phone_snapshot", "payment_mode", "status", "prescription_no", "salesman_id"}),
              "RETURN|" + local_date() + "|" + cust + "|Meera Iyer|9876543210|CARD|POSTED|null|null");
    const Json& line = stored.at("lines").at(0);
    EXPECT_EQ(join(line, {"line_no", "product_id", "batch_id", "batch_no", "expiry_date"}),
              "1|" + p + "|" + batch + "|AM01|2030-12-31");
    EXPECT_EQ(on_hand(batch), before + 20);
    EXPECT_EQ(text("SELECT notes FROM stock_ledger WHERE ref_id = '" + rid + "'"), "Return " + ret_no + " line 1");
    EXPECT_EQ(text("SELECT group_concat(notes, ',') FROM (SELECT notes FROM account_ledger WHERE ref_id = '" + rid +
                   "' ORDER BY rowid)"),
              "Return " + ret_no + " refunded,Return " + ret_no + " — reverses sales income");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'bills' AND row_id = '" + rid +
                    "' AND action = 'INSERT'"),
              1);
    // The sale bill itself is untouched but for what it is owed.
    EXPECT_EQ(get(sale_id).at("status"), "POSTED");

    // A remark is kept as the user's note; the second return takes the next number.
    Json r2 = ret(sale_id, Json::array({ret_line(l1, 1)}), "Strip \"torn\" / damaged");
    EXPECT_EQ(r2.at("bill_no"), "RET/" + sale_no.substr(4, sale_no.size() - 9) + "00002");
    EXPECT_EQ(get(r2.at("id")).at("notes"), "{\"credited\":\"0\",\"lines\":[{\"orig_line_id\":\"" + l1 +
                                                "\",\"return_pack_qty\":1}],\"original_bill_date\":\"" + sale_date +
                                                "\",\"original_bill_id\":\"" + sale_id + "\",\"original_bill_no\":\"" +
                                                sale_no + "\",\"refunded\":\"56\",\"user_note\":\"Strip \\\"torn\\\" / damaged\"}");
}

// ---- what may still be returned ----------------------------------------------------------

TEST_F(Returns, EachSoldLineReturnsAtMostWhatItSold) {
    std::string p = product("Metformin 500", 10);
    stock(p, "MF01", 20);
    Json sale = bill(Json::array({bill_line(p, 5, {{"pack_rate", "50"}})}));
    std::string sale_id = sale.at("id");
    std::string l1 = line_ids(sale_id).at(0);

    ret(sale_id, Json::array({ret_line(l1, 2)}));
    ret(sale_id, Json::array({ret_line(l1, 3)}));
    expect_return_refused(ret_input(sale_id, Json::array({ret_line(l1, 1)})),
                          "validation: Cannot return 1 packs of batch MF01: only 0 eligible");

    // A soft-deleted return gives its packs back to what may be returned.
    exec("UPDATE bills SET deleted_at = '" + now_timestamp() +
         "' WHERE bill_type = 'RETURN' AND json_extract(notes, '$.lines[0].return_pack_qty') = 3");
    ret(sale_id, Json::array({ret_line(l1, 3)}));
}

TEST_F(Returns, OneSoldLineListedTwiceIsTotalledAcrossTheRequest) {
    std::string p = product("Atorvastatin 10", 1);
    stock(p, "AT01", 20);
    Json sale = bill(Json::array({bill_line(p, 5)}));
    std::string sale_id = sale.at("id");
    std::string l1 = line_ids(sale_id).at(0);

    expect_return_refused(ret_input(sale_id, Json::array({ret_line(l1, 3), ret_line(l1, 3)})),
                          "validation: Cannot return 3 packs of batch AT01: only 2 eligible");
    ret(sale_id, Json::array({ret_line(l1, 2), ret_line(l1, 3)}));
    expect_return_refused(ret_input(sale_id, Json::array({ret_line(l1, 1)})),
                          "validation: Cannot return 1 packs of batch AT01: only 0 eligible");
}

TEST_F(Returns, TwoSoldLinesOfOneBatchAreCountedApart) {
    std::string p = product("Losartan 50", 1);
    std::string batch = stock(p, "LS01", 20);
    Json sale = bill(Json::array({bill_line(p, 2, {{"batch_id", batch}}), bill_line(p, 3, {{"batch_id", batch}})}));
    std::string sale_id = sale.at("id");
    auto ids = line_ids(sale_id);

    // All of line 1, then all of line 2: neither is counted against the other.
    ret(sale_id, Json::array({ret_line(ids[0], 2)}));
    ret(sale_id, Json::array({ret_line(ids[1], 3)}));
    expect_return_refused(ret_input(sale_id, Json::array({ret_line(ids[0], 1)})),
                          "validation: Cannot return 1 packs of batch LS01: only 0 eligible");

    // Both lines in one return, then more of either is refused.
    Json sale2 = bill(Json::array({bill_line(p, 2, {{"batch_id", batch}}), bill_line(p, 3, {{"batch_id", batch}})}));
    auto ids2 = line_ids(sale2.at("id"));
    ret(sale2.at("id"), Json::array({ret_line(ids2[0], 1), ret_line(ids2[1], 3)}));
    ret(sale2.at("id"), Json::array({ret_line(ids2[0], 1)}));
    expect_return_refused(ret_input(sale2.at("id"), Json::array({ret_line(ids2[1], 1)})),
                          "validation: Cannot return 1 packs of batch LS01: only 0 eligible");
}

// ---- refusals ------------------------------------------------------------------------------

TEST_F(Returns, RefusalsLeaveNothingBehind) {
    std::string p = product("Pantoprazole 40", 1);
    stock(p, "PN01", 20);
    Json sale = bill(Json::array({bill_line(p, 5)}));
    std::string sale_id = sale.at("id");
    std::string l1 = line_ids(sale_id).at(0);
    Json other = bill(Json::array({bill_line(p, 1)}));
    std::string other_line = line_ids(other.at("id")).at(0);
    Json cancelled = bill(Json::array({bill_line(p, 1)}));
    ok("cancel_bill", {{"id", cancelled.at("id")}});
    std::string cancelled_line = line_ids(cancelled.at("id")).at(0);
    Json done = ret(other.at("id"), Json::array({ret_line(other_line, 1)}));
    std::string return_line = line_ids(done.at("id")).at(0);

    struct Case {
        const char* name;
        Json input;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no lines", ret_input(sale_id, Json::array()), "validation: At least one return line is required"},
        {"unknown bill", ret_input("no-such-bill", Json::array({ret_line(l1, 1)})),
         "validation: Original bill not found or not eligible for return"},
        {"cancelled bill", ret_input(cancelled.at("id"), Json::array({ret_line(cancelled_line, 1)})),
         "validation: Original bill not found or not eligible for return"},
        {"a return bill", ret_input(done.at("id"), Json::array({ret_line(return_line, 1)})),
         "validation: Original bill not found or not eligible for return"},
        {"zero packs", ret_input(sale_id, Json::array({ret_line(l1, 0)})),
         "validation: Return quantity must be ≥ 1"},
        {"negative packs", ret_input(sale_id, Json::array({ret_line(l1, -2)})),
         "validation: Return quantity must be ≥ 1"},
        {"a line of another bill", ret_input(sale_id, Json::array({ret_line(other_line, 1)})),
         "validation: Original line " + other_line + " not found"},
        {"more than sold", ret_input(sale_id, Json::array({ret_line(l1, 6)})),
         "validation: Cannot return 6 packs of batch PN01: only 5 eligible"},
        {"a good first line and an over-returned second",
         ret_input(sale_id, Json::array({ret_line(l1, 1), ret_line(l1, 5)})),
         "validation: Cannot return 5 packs of batch PN01: only 4 eligible"},
        {"a fraction of a pack", ret_input(sale_id, Json::array({Json{{"original_line_id", l1}, {"return_pack_qty", 1.5}}})),
         "decode: "},
        {"no original line id", ret_input(sale_id, Json::array({Json{{"return_pack_qty", 1}}})), "decode: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.message == "decode: ") {
            std::string before = book_footprint(conn());
            EXPECT_EQ(fail("create_sales_return", {{"input", c.input}}).rfind("decode: ", 0), 0u);
            EXPECT_EQ(book_footprint(conn()), before);
            continue;
        }
        expect_return_refused(c.input, c.message);
    }

    // A bill of another branch is not eligible either.
    std::string other_branch = new_id(), now = now_timestamp();
    exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + other_branch +
         "', 'Annexe', 'ANX', '" + now + "', '" + now + "')");
    exec("UPDATE bills SET branch_id = '" + other_branch + "' WHERE id = '" + std::string(sale.at("id")) + "'");
    expect_return_refused(ret_input(sale_id, Json::array({ret_line(l1, 1)})),
                          "validation: Original bill not found or not eligible for return");
}

// ---- bill → return → cancel ---------------------------------------------------------------------

TEST_F(Returns, AReturnedBillCannotBeCancelledNorTheReturnItself) {
    std::string p = product("Telmisartan 40", 10);
    std::string batch = stock(p, "TM01", 10);
    std::string cust = customer("Arjun Rao");
    Json sale = bill(Json::array({bill_line(p, 4, {{"pack_rate", "50"}})}),
                     {{"customer_id", cust}, {"payment_mode", "CREDIT"}});
    std::string sale_id = sale.at("id");
    Json r = ret(sale_id, Json::array({ret_line(line_ids(sale_id).at(0), 1)}));

    expect_refused("cancel_bill", {{"id", sale_id}},
                   "validation: A sales return has already been posted against this bill — it can no longer be "
                   "cancelled.");
    expect_refused("cancel_bill", {{"id", r.at("id")}}, "validation: Only sale bills can be cancelled");
    EXPECT_EQ(on_hand(batch), 100 - 40 + 10);
    // 224 owed, 56 of it returned.
    EXPECT_EQ(get(sale_id).at("credit_due"), "168");
    expect_all_sound();
}

}  // namespace
}  // namespace tamro::testing
