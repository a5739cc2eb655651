// The GST lines of a period: posted sales and returns by bill date, posted
// purchase returns by return date, in a fixed order, with the party, HSN
// code and canonical rate of each line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "bill_fixture.h"
#include "domain/reports/gst_period.h"

namespace tamro::testing {
namespace {

TEST(GstRate, CanonicalTextDropsTrailingZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"}, {"12.00", "12"}, {"12.0", "12"},  {" 5 ", "5"},     {"2.50", "2.5"},
        {"0", "0"},   {"0.00", "0"},   {"18.5", "18.5"}, {"12abc", "12abc"}, {"", ""},
    };
    for (const auto& [stored, want] : cases) EXPECT_EQ(canonical_rate_text(stored), want) << stored;
}

// Fixture that reads a period's GST lines as pipe-joined strings, one per line, so whole reads
// compare with spelled-out expectations.
struct GstPeriod : BillStore {
    std::map<std::string, std::string> label;  // document id -> a name for the expectations


    // Fields run kind, document, date, original, party, GSTIN, state, line number, product name,
    // HSN, stored rate, canonical rate, packs, taxable, CGST, SGST, IGST, line total, document
    // total; an absent original or state prints as -.
    std::vector<std::string> read(const DateBounds& bounds, const GstPeriodFields& fields = {}) {
        std::string branch = text("SELECT id FROM branches");
        // Each line as read, its product's texts filled in after the read
        // through its key.
        struct Read {
            std::string head, tail;
            uint32_t product_key;
        };
        std::vector<Read> lines;
        // Keyed by kind plus id, so documents of different kinds are counted apart; each set
        // should end up with one sequence number.
        std::map<std::string, std::set<uint32_t>> seqs;  // kind and document -> its numbers
        auto r = read_gst_period(conn(), branch, bounds, fields, [&](const GstPeriodLine& l) {
            // An original with no label maps to an empty name, as operator[] inserts a blank
            // entry.
            auto name = [&](const std::optional<std::string>& id) { return id ? label[*id] : std::string("-"); };
            seqs[l.kind + l.doc_id].insert(l.doc_seq);
            // Head ends and tail starts with |, so the product texts can be slotted between them
            // once the read has returned its product table.
            lines.push_back({l.kind + "|" + label[l.doc_id] + "|" + l.doc_date + "|" + name(l.orig_id) + "|" +
                                 l.party_name + "|" + l.party_gstin + "|" + l.party_state_code.value_or("-") + "|" +
                                 std::to_string(l.line_no) + "|",
                             "|" + l.gst_rate + "|" + l.rate + "|" + std::to_string(l.pack_qty) + "|" +
                                 to_string(l.taxable) + "|" + to_string(l.cgst) + "|" + to_string(l.sgst) + "|" +
                                 to_string(l.igst) + "|" + to_string(l.line_total) + "|" + to_string(l.doc_total),
                             l.product_key});
        });
        EXPECT_TRUE(r.ok()) << r.error().display();
        // One number per document, and no two documents alike.
        std::set<uint32_t> all_seqs;
        for (const auto& [doc, numbers] : seqs) {
            EXPECT_EQ(numbers.size(), 1u) << doc;
            all_seqs.insert(numbers.begin(), numbers.end());
        }
        // Since each set holds one number, equal counts mean no two documents share a sequence
        // number.
        EXPECT_EQ(all_seqs.size(), seqs.size());
        std::vector<std::string> out;
        for (const Read& l : lines) {
            std::string product = "|";
            // Without product texts, or after a failed read, the two product fields stay empty.
            if (fields.products && r.ok()) {
                const GstPeriodProducts& p = r.value();
                // at() throws when a line's key is missing from the returned tables, failing the
                // test rather than printing a blank name.
                product = std::string(p.names.at(l.product_key)) + "|" + p.hsn_codes.at(l.product_key);
                EXPECT_EQ(product, text("SELECT name || '|' || hsn_code FROM products WHERE id = '" +
                                        std::string(p.ids.at(l.product_key)) + "'"));
            }
            out.push_back(l.head + product + l.tail);
        }
        return out;
    }
};

// Bills fall on a day before the bounds and on both bounded days, with a cancelled bill, a
// cancelled debit note, a rate stored as 12.00 and a removed line; the period is then read under
// several bounds and field choices.
TEST_F(GstPeriod, ReadsLiveSalesReturnsAndPurchaseReturnsInOrder) {
    std::string para = product("Paracetamol 500"), vit = product("Vitamin C", 1, "5");
    exec("UPDATE products SET hsn_code = '30049011' WHERE id = '" + vit + "'");
    std::string para_batch = stock(para, "P1", 50), vit_batch = stock(vit, "V1", 50, "100", "5");
    std::string firm = customer("Kiran Traders", " 27 ");
    exec("UPDATE customers SET gstin = '  27AAAPL1234C1Z5 ' WHERE id = '" + firm + "'");

    // Creates a bill, moves its bill_date to the given day and labels it, returning its id.
    auto sale = [&](const std::string& name, Json lines, const Json& extra, const std::string& date) {
        Json b = bill(std::move(lines), extra);
        exec("UPDATE bills SET bill_date = '" + date + "' WHERE id = '" + b.at("id").get<std::string>() + "'");
        label[b.at("id")] = name;
        return b.at("id").get<std::string>();
    };
    // Dated before the first bound, so it shows only in reads with no start.
    sale("march", Json::array({bill_line(para, 1)}), Json::object(), "2025-03-31");
    std::string walk_in = sale("walk-in", Json::array({bill_line(para, 2), bill_line(vit, 1)}), Json::object(),
                               "2025-04-01");
    std::string b2b = sale("b2b", Json::array({bill_line(para, 3), bill_line(vit, 2)}),
                           {{"customer_id", firm}, {"payment_mode", "CREDIT"}}, "2025-04-01");
    // A cancelled bill on a bounded day contributes no lines.
    ok("cancel_bill", {{"id", sale("cancelled", Json::array({bill_line(para, 1)}), Json::object(), "2025-04-01")}});
    // One rate stored as typed elsewhere, one line removed.
    exec("UPDATE bill_lines SET gst_rate = '12.00' WHERE bill_id = '" + walk_in + "' AND line_no = 1");
    // The removed second line is dropped from b2b's lines, yet its document total stays 546: 3
    // packs at 112 plus 2 at 105.
    exec("UPDATE bill_lines SET deleted_at = '2025-04-01T10:00:00.000Z' WHERE bill_id = '" + b2b +
         "' AND line_no = 2");

    // One pack of b2b's first line comes back: 100 taxable, 6 CGST and 6 SGST, 112 in all, with
    // b2b as its original.
    Json lines = get(b2b).at("lines");
    Json ret = ok("create_sales_return",
                  {{"input", {{"original_bill_id", b2b},
                              {"lines", Json::array({{{"original_line_id", lines.at(0).at("id")},
                                                      {"return_pack_qty", 1}}})}}}});
    exec("UPDATE bills SET bill_date = '2025-04-02' WHERE id = '" + ret.at("id").get<std::string>() + "'");
    label[ret.at("id")] = "return";

    // The goods receipt that brought vit_batch in becomes the original of each purchase return.
    std::string grn = text("SELECT grn_id FROM grn_lines WHERE batch_id = '" + vit_batch + "'");
    label[grn] = "grn-v1";
    // Two packs at 50 give 100 taxable and, at rate 5, 2.5 CGST plus 2.5 SGST, 105 in all.
    auto purchase_return = [&](const std::string& name, const std::string& date) {
        Json in{{"supplier_id", supplier_id},
                {"reason", "EXPIRY"},
                {"return_date", date},
                {"grn_id", grn},
                {"lines", Json::array({{{"product_id", vit},
                                        {"batch_id", vit_batch},
                                        {"pack_qty", 2},
                                        {"pack_rate", "50"}}})}};
        std::string id = ok("create_purchase_return", {{"input", in}}).at("id");
        label[id] = name;
        return id;
    };
    purchase_return("debit-note", "2025-04-02");
    ok("cancel_purchase_return", {{"id", purchase_return("cancelled-note", "2025-04-02")}});
    expect_sound();

    const std::string gstin = "27AAAPL1234C1Z5";
    // Walk-in's first line: 2 packs, 200 taxable, 12 each of CGST and SGST, 224; the document
    // total 329 is 224 plus the second line's 105.
    const std::vector<std::string> april = {
        "SALE|walk-in|2025-04-01|-|||-|1|Paracetamol 500|3004|12.00|12|2|200|12|12|0|224|329",
        "SALE|walk-in|2025-04-01|-|||-|2|Vitamin C|30049011|5|5|1|100|2.5|2.5|0|105|329",
        "SALE|b2b|2025-04-01|-|Kiran Traders|" + gstin + "|27|1|Paracetamol 500|3004|12|12|3|300|18|18|0|336|546",
        "RETURN|return|2025-04-02|b2b|Kiran Traders|" + gstin + "|27|1|Paracetamol 500|3004|12|12|1|100|6|6|0|112|112",
        "PURCHASE_RETURN|debit-note|2025-04-02|grn-v1|Mehta Pharma Distributors||27|1|Vitamin C|30049011|5|5|2|100|2.5|"
        "2.5|0|105.0|105.0",
    };
    EXPECT_EQ(read({"2025-04-01", "2025-04-02"}), april);

    // Bounds: only those given filter, both days included.
    std::vector<std::string> all = read({});
    // The unbounded read adds just the earlier march bill, sorted first.
    ASSERT_EQ(all.size(), april.size() + 1);
    EXPECT_EQ(all.front().substr(0, 17), "SALE|march|2025-0");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), april);
    // With no start and the first day as end: the march bill plus that day's three sale lines.
    EXPECT_EQ(read({std::nullopt, "2025-04-01"}).size(), 4u);
    EXPECT_EQ(read({"2025-04-02", std::nullopt}), std::vector<std::string>(april.begin() + 3, april.end()));
    // A start after the end gives no lines and no error, since read also expects success.
    EXPECT_TRUE(read({"2025-04-03", "2025-04-01"}).empty());

    // Unordered, the same lines; without product texts, the same lines
    // with those left empty; without parties, no party and no original.
    std::vector<std::string> any_order = read({}, {.products = true, .in_order = false});
    // Sorting both sides compares the lines as multisets, as no order was asked for.
    std::sort(any_order.begin(), any_order.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(any_order, all);
    // Without listing, the same lines with no party name or line number.
    std::vector<std::string> unlisted = read({}, {.listing = false}), listed = read({});
    ASSERT_EQ(unlisted.size(), listed.size());
    for (std::string& l : listed) {
        std::vector<std::string> f;
        // Splits on | keeping empty fields: b stops at the next | or the end, and a passes size()
        // only after the last field, so x||y gives x, empty, y.
        for (size_t a = 0, b; a <= l.size(); a = b + 1) {
            b = std::min(l.find('|', a), l.size());
            f.push_back(l.substr(a, b - a));
        }
        // Field 4 is the party name and field 7 the line number; GSTIN and state stay as listed.
        f[4] = "", f[7] = "0";
        l = f[0];
        for (size_t i = 1; i < f.size(); ++i) l += "|" + f[i];
    }
    EXPECT_EQ(unlisted, listed);
    // The first day alone: walk-in's two lines and b2b's one, product fields empty.
    std::vector<std::string> bare = read({"2025-04-01", "2025-04-01"}, {.products = false, .in_order = true});
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[1], "SALE|walk-in|2025-04-01|-|||-|2|||5|5|1|100|2.5|2.5|0|105|329");
    // A catalogue far bigger than the products sold: their texts are
    // looked up one by one rather than in a walk over the catalogue, and
    // come out the same.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) INSERT INTO products (id, "
         "branch_id, name, hsn_code, gst_rate, created_at, updated_at) SELECT printf('unsold-%02d', i), branch_id, "
         "'Unsold ' || i, '9999', '12', created_at, updated_at FROM n, products WHERE id = '" + para + "'");
    EXPECT_EQ(read({"2025-04-01", "2025-04-02"}), april);
    // With every flag off, lines keep rates and amounts but lose date, original, party, line
    // number, product texts and document total.
    std::vector<std::string> amounts_only = read({"2025-04-02", "2025-04-02"}, {false, false, false, false});
    EXPECT_EQ(amounts_only, (std::vector<std::string>{"RETURN|return||-|||-|0|||12|12|1|100|6|6|0|112|0",
                                                      "PURCHASE_RETURN|debit-note||-|||-|0|||5|5|2|100|2.5|2.5|0|"
                                                      "105.0|0"}));
}

}  // namespace
}  // namespace tamro::testing
