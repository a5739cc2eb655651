// The stock summary a connection keeps follows every write: after each step
// of a seeded mix of writes (documents, refused commands, retired products,
// changed batches, rolled-back raw writes, another connection's write) it
// equals a count from scratch, field by field, and this connection's own
// writes are taken in without counting everything again.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bill_fixture.h"
#include "domain/stock/stock_summary.h"

namespace tamro::testing {
namespace {

struct SummaryStore : BillStore {
    std::vector<std::string> products;

    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        // Packs of 1, 10 and 15; some with a reorder level that sales cross.
        const int64_t convs[] = {1, 10, 15, 1, 10, 1};
        const int64_t levels[] = {0, 40, 0, 12, 0, 30};
        for (int i = 0; i < 6; ++i)
            products.push_back(
                product(ProductSpec{"Med " + std::to_string(i), convs[i], "12", "", "", "", levels[i]}));
    }

    std::string day(int days) { return text("SELECT date('now', '" + std::to_string(days) + " days')"); }

    Json recount() {
        auto r = recount_stock_summary(conn());
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        Json j;
        if (r.ok()) to_json(j, *r);
        return j;
    }

    // The kept summary equals a count from scratch, every field; a second
    // call answers the same from memory.
    void expect_exact(const std::string& step) {
        Json kept = ok("stock_summary");
        Json fresh = recount();
        ASSERT_EQ(kept.size(), fresh.size()) << step;
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            EXPECT_EQ(kept[it.key()], it.value()) << step << ": " << it.key();
        EXPECT_EQ(ok("stock_summary"), kept) << step << ": again";
    }

    int64_t full_counts() { return stock_summary_full_counts(conn()); }

    // (product, batch) pairs of live batches with at least `qty` units, in
    // an order that does not depend on their ids.
    std::vector<std::pair<std::string, std::string>> batches_with(int64_t qty) {
        std::vector<std::pair<std::string, std::string>> out;
        auto s = db::query(conn(),
                           "SELECT k.product_id, k.batch_id FROM stock_balances k JOIN batches b ON b.id = k.batch_id "
                           "JOIN products p ON p.id = k.product_id WHERE k.live = 1 AND k.qty >= ?1 ORDER BY "
                           "b.batch_no, p.name",
                           qty);
        EXPECT_TRUE(s.ok());
        if (!s.ok()) return out;
        for (;;) {
            auto row = s->step();
            if (!row.ok() || !*row) break;
            out.emplace_back(s->text(0), s->text(1));
        }
        return out;
    }

    std::string ledger_row(const std::string& product_id, const std::string& batch_id, int64_t delta) {
        return "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, at, "
               "created_at) VALUES ('" + new_id() + "', '" + branch_id + "', '" + product_id + "', '" + batch_id +
               "', 'ADJUSTMENT', '" + batch_id + "', " + std::to_string(delta) + ", 'now', 'now')";
    }
};

// MRP texts the commands store, and odd ones written directly (more places,
// a text that is no number, a blank).
const char* const kMrps[] = {"45", "12.5", "7.25", "100", "0.5", "60"};
const char* const kOddMrps[] = {"12.3456", "abc", "", "99.999999999", "5"};

TEST_F(SummaryStore, KeptFiguresEqualACountFromScratchAfterEveryWrite) {
    std::mt19937_64 rng(20260412);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<std::string> bills, adjustments;
    int serial = 0;
    expect_exact("empty store");
    // Stock to start from, so that every kind of step has something to act on.
    post(grn_input(supplier_id, "INV-0",
                   Json::array({line(products[0], "S0", 30, "10", "45", day(20)),
                                line(products[1], "S1", 6, "30", "12.5", day(75)),
                                line(products[2], "S2", 3, "40", "7.25", day(-5)),
                                line(products[5], "S5", 50, "2", "100", day(300))})));
    expect_exact("first GRN");
    const int64_t counted = full_counts();

    for (int step = 0; step < 150; ++step) {
        const int kind = static_cast<int>(pick(12));
        std::string label = "step " + std::to_string(step) + " kind " + std::to_string(kind);
        bool foreign = false;
        if (kind <= 1) {  // a GRN: new batches and more of existing ones
            Json lines = Json::array();
            for (size_t n = 1 + pick(3); n > 0; --n) {
                std::string batch_no = pick(3) == 0 ? "S" + std::to_string(pick(6)) : "B" + std::to_string(++serial);
                lines.push_back(line(products[pick(products.size())], batch_no, static_cast<int64_t>(1 + pick(20)),
                                     "10", kMrps[pick(6)], day(static_cast<int>(pick(400)) - 30)));
            }
            Reply r = call("create_grn", {{"input", grn_input(supplier_id, "INV-" + std::to_string(step), lines)}});
            label += r.ok ? " grn" : " grn refused: " + r.value.dump();
        } else if (kind <= 3) {  // a bill of one or two lines that stock allows
            auto in_stock = batches_with(15);
            if (in_stock.empty()) continue;
            Json lines = Json::array();
            for (size_t n = 1 + pick(2); n > 0; --n)
                lines.push_back(bill_line(in_stock[pick(in_stock.size())].first, 1));
            Reply r = call("create_bill", {{"input", bill_input(lines)}});
            if (r.ok) bills.push_back(r.value["id"].get<std::string>());
            label += r.ok ? " bill" : " bill refused: " + r.value.dump();
        } else if (kind == 4) {  // cancel a bill
            if (bills.empty()) continue;
            size_t i = pick(bills.size());
            ok("cancel_bill", {{"id", bills[i]}});
            bills.erase(bills.begin() + static_cast<long>(i));
            label += " cancel bill";
        } else if (kind == 5) {  // an adjustment, or the cancellation of one
            auto in_stock = batches_with(1);
            if (!adjustments.empty() && pick(2) == 0) {
                ok("cancel_stock_adjustment", {{"id", adjustments.back()}});
                adjustments.pop_back();
                label += " cancel adjustment";
            } else if (!in_stock.empty()) {
                auto [p, b] = in_stock[pick(in_stock.size())];
                int64_t delta = pick(2) == 0 ? -1 : 4;
                Json in{{"reason", delta < 0 ? "DAMAGE" : "OTHER"},
                        {"lines", Json::array({{{"product_id", p}, {"batch_id", b}, {"delta_base", delta}}})}};
                adjustments.push_back(ok("create_stock_adjustment", {{"input", in}})["id"].get<std::string>());
                label += " adjustment";
            }
        } else if (kind == 6) {  // refused: more than the stock, and an unknown product
            Json huge = bill_input(Json::array({bill_line(products[pick(products.size())], 100000)}));
            EXPECT_FALSE(call("create_bill", {{"input", huge}}).ok);
            EXPECT_FALSE(call("create_bill", {{"input", bill_input(Json::array({bill_line("no-such-product", 1)}))}}).ok);
            label += " refused";
        } else if (kind == 7) {  // a product retired, brought back, or its pack size or level changed
            const std::string& p = products[pick(products.size())];
            switch (pick(4)) {
                case 0: call("delete_product", {{"id", p}}); break;  // refused when retired already
                case 1: exec("UPDATE products SET deleted_at = NULL WHERE id = '" + p + "'"); break;
                case 2: exec("UPDATE products SET conv_pack_to_base = " + std::to_string(1 + pick(12)) +
                             " WHERE id = '" + p + "'"); break;
                default: exec("UPDATE products SET reorder_level_base = " + std::to_string(pick(60)) +
                              ", is_active = " + std::to_string(pick(4) == 0 ? 0 : 1) + " WHERE id = '" + p + "'");
            }
            label += " product";
        } else if (kind == 8) {  // a batch's MRP, purchase rate or expiry changed directly
            auto all = batches_with(-1000000);
            if (all.empty()) continue;
            const std::string& b = all[pick(all.size())].second;
            switch (pick(3)) {
                case 0: exec("UPDATE batches SET mrp = '" + std::string(kOddMrps[pick(5)]) + "' WHERE id = '" + b + "'"); break;
                case 1: exec("UPDATE batches SET ptr = '" + std::string(kMrps[pick(6)]) + "' WHERE id = '" + b + "'"); break;
                default: exec("UPDATE batches SET expiry_date = '" + (pick(5) == 0 ? std::string("not a date")
                                                                                     : day(static_cast<int>(pick(200)) - 40)) +
                              "' WHERE id = '" + b + "'");
            }
            label += " batch";
        } else if (kind == 9) {  // raw writes rolled back, whole or to a savepoint
            auto all = batches_with(1);
            if (all.empty()) continue;
            auto [p, b] = all[pick(all.size())];
            exec("BEGIN");
            exec(ledger_row(p, b, -1));
            if (pick(2) == 0) {
                exec("UPDATE batches SET mrp = '1.5' WHERE id = '" + b + "'");
                EXPECT_EQ(ok("stock_summary"), recount()) << label << ": inside the transaction";
                exec("ROLLBACK");
                label += " rollback";
            } else {
                exec("SAVEPOINT sp");
                exec(ledger_row(p, b, 7));
                exec("UPDATE products SET deleted_at = 'x' WHERE id = '" + p + "'");
                exec("ROLLBACK TO sp");
                exec("RELEASE sp");
                exec("COMMIT");
                label += " rollback to savepoint";
            }
        } else if (kind == 10) {  // another connection's stock row
            auto all = batches_with(1);
            if (all.empty()) continue;
            exec_elsewhere(ledger_row(all[0].first, all[0].second, 2));
            foreign = true;
            label += " other connection";
        } else {  // a write that moves no stock
            exec("UPDATE branches SET invoice_prefix = invoice_prefix");
            label += " no stock";
        }
        int64_t before = full_counts();
        expect_exact(label);
        if (foreign)
            EXPECT_EQ(full_counts(), before + 1) << label;
        else
            EXPECT_EQ(full_counts(), before) << label << ": counted in full";
    }
    EXPECT_GT(full_counts(), counted);  // the other connection's writes
    EXPECT_BOOKS_SOUND(conn());
}

// The places of a value follow the batches counted now: the one batch with
// an MRP in paise leaving the figures leaves whole rupees.
TEST_F(SummaryStore, ValuePlacesFollowTheCountedBatches) {
    post(grn_input(supplier_id, "INV-1",
                   Json::array({line(products[0], "A", 2, "10", "45"), line(products[3], "B", 1, "10", "12.5")})));
    expect_exact("two batches");
    EXPECT_EQ(ok("stock_summary")["stock_value_at_mrp"], "102.5");
    const int64_t counted = full_counts();
    ok("delete_product", {{"id", products[3]}});
    expect_exact("the paise batch retired");
    EXPECT_EQ(ok("stock_summary")["stock_value_at_mrp"], "90");
    exec("UPDATE batches SET mrp = '1.125' WHERE batch_no = 'A'");
    expect_exact("three places");
    EXPECT_EQ(ok("stock_summary")["stock_value_at_mrp"], "2.25");
    EXPECT_EQ(full_counts(), counted);
}

// More changed batches than the notes hold: the next summary counts in full,
// and is exact.
TEST_F(SummaryStore, ALongImportIsCountedInFull) {
    post(grn_input(supplier_id, "INV-1", Json::array({line(products[0], "A", 2, "10", "45")})));
    expect_exact("one batch");
    const int64_t counted = full_counts();
    // 20,050 batches over 2,005 products, one in a thousand given stock.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2005) "
         "INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, conv_pack_to_base, created_at, "
         "updated_at) SELECT 'imp-p' || i, '" + branch_id + "', 'Imported ' || i, '3004', '12', 'tab', 1, 'now', "
         "'now' FROM n");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20050) "
         "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, "
         "updated_at) SELECT 'imp-' || i, '" + branch_id + "', 'imp-p' || (1 + i % 2005), 'IMP-' || i, "
         "'2031-01-31', '10', '5', '12', 'now', 'now' FROM n");
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, at, created_at) "
         "SELECT 'l-' || id, branch_id, product_id, id, 'OPENING', id, 30, 'now', 'now' FROM batches WHERE batch_no "
         "LIKE 'IMP-%' AND CAST(substr(id, 5) AS INTEGER) % 1000 = 0");
    expect_exact("after the import");
    EXPECT_EQ(full_counts(), counted + 1);
    EXPECT_EQ(ok("stock_summary")["total_batches"], 21);
    // Noting starts again after the count.
    exec(ledger_row(products[0], text("SELECT id FROM batches WHERE batch_no = 'A'"), -5));
    expect_exact("after a later stock row");
    EXPECT_EQ(full_counts(), counted + 1);
}

}  // namespace
}  // namespace tamro::testing
