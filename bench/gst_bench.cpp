// The GST return exports at a big store's size, each against hand-written
// statements stepping the same rows.
//
// The store is the sales benchmark's (100,000 posted bills of 5 lines in
// 2026 over 250,000 products), to which this file adds 2,000 customers (one
// in ten with a GSTIN, one in five in another state) on a quarter of the
// bills, turns 3 % of the bills into sales returns, and adds 4,000 posted
// goods received notes of 5 lines and 500 purchase returns over the year.
//
// GSTR-1 (JSON and CSV) and GSTR-3B go through the dispatcher with their
// replies serialised; the hand-written side prepares the statement of the
// period's sale and return lines with the product's HSN code, in order (3B:
// those lines' bills and amounts alone, unordered, then the goods received
// notes' lines and the purchase returns' lines) and steps every row,
// reading each column. The Tally year is written to a
// file; its hand-written side steps the same bills, notes and lines and
// writes as many bytes to a file. Counters: p50 and p95 of both sides in ms,
// their ratio (command_over_hand) and the target ratio; for Tally also the
// bytes and how far resident memory rises during the export into the file,
// beside the same XML built into a reply.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "db/files.h"
#include "sales_store.h"

namespace {

using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::ms_since;
using tamro::bench::percentile;
using tamro::bench::sales::must;
using tamro::bench::sales::prep;
using tamro::bench::sales::kMonth;
using tamro::bench::sales::kYear;
using tamro::bench::sales::Period;
using tamro::bench::sales::SalesStore;
using tamro::bench::sales::step_all;

constexpr int kCustomers = 2000;
constexpr int kGrns = 4000;
constexpr int kGrnLines = 5;
constexpr int kPurchaseReturns = 500;

SalesStore& store() {
    static SalesStore* s = [] {
        SalesStore& base = tamro::bench::sales::store();
        sqlite3* c = base.conn();
        auto t0 = Clock::now();
        must(tamro::db::exec(c, "BEGIN"), "begin");
        std::string now = tamro::now_timestamp();
        must(tamro::db::exec(c, "UPDATE branches SET state_code = '27', gstin = '27AAAPS1234C1Z5'"), "branch");
        auto cu = prep(c,
                       "INSERT INTO customers (id, branch_id, name, gstin, state_code, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
        for (int i = 0; i < kCustomers; ++i) {
            char gstin[16];
            std::snprintf(gstin, sizeof gstin, "27AAB%05dF1Z5", i);
            (void)cu.bind_all("cust-" + std::to_string(i), base.branch, "Customer & Co " + std::to_string(i),
                              i % 10 == 0 ? std::optional<std::string>(gstin) : std::nullopt,
                              i % 5 == 1 ? "29" : "27", now);
            must(cu.run(), "customer");
            (void)cu.reset();
        }
        must(tamro::db::exec(c,
                             "UPDATE bills SET customer_id = 'cust-' || (rowid % 2000), is_inter_state = "
                             "CASE WHEN (rowid % 2000) % 5 = 1 THEN 1 ELSE 0 END WHERE rowid % 4 = 0"),
             "bill customers");
        must(tamro::db::exec(c, "UPDATE bills SET bill_type = 'RETURN' WHERE rowid % 33 = 5"), "returns");
        must(tamro::db::exec(c, "UPDATE products SET hsn_code = '30' || (rowid % 90 + 10) || '00'"), "hsn");
        std::string supplier = tamro::new_id();
        must(tamro::db::exec(c, "INSERT INTO suppliers (id, branch_id, name, created_at, updated_at) VALUES ('" +
                                    supplier + "', '" + base.branch + "', 'Mehta & Sons', '" + now + "', '" + now +
                                    "')"),
             "supplier");
        auto g = prep(c,
                      "INSERT INTO grns (id, branch_id, grn_no, supplier_id, supplier_invoice_no, "
                      "supplier_invoice_date, taxable_amount, cgst_amount, sgst_amount, grand_total, round_off, "
                      "status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?3, ?5, '2500', '150', '150', "
                      "'2800', '0', 'POSTED', ?6, ?6)");
        auto gl = prep(c,
                       "INSERT INTO grn_lines (id, grn_id, branch_id, line_no, product_id, batch_id, batch_no, "
                       "expiry_date, pack_qty, base_qty, pack_rate, mrp, gst_rate, taxable_amount, "
                       "cgst_amount, sgst_amount, igst_amount, line_total, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                       "?6, 'G1', '2028-06-30', 10, 10, '50', '100', '12', '500', '30', '30', '0', '560', ?7)");
        auto pr = prep(c,
                       "INSERT INTO purchase_returns (id, branch_id, return_no, return_date, supplier_id, grn_id, "
                       "reason, subtotal, cgst_amount, sgst_amount, grand_total, status, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'EXPIRY', '50', '3', '3', '56', 'POSTED', ?7, ?7)");
        auto prl = prep(c,
                        "INSERT INTO purchase_return_lines (id, purchase_return_id, line_no, product_id, batch_id, "
                        "pack_qty, base_qty, pack_rate, gst_rate, taxable_amount, cgst_amount, sgst_amount, "
                        "igst_amount, line_total, created_at) VALUES (?1, ?2, 1, ?3, ?4, 1, 1, '50', '12', '50', "
                        "'3', '3', '0', '56', ?5)");
        std::vector<std::pair<std::string, std::string>> batches;  // (batch, product)
        {
            auto st = prep(c, "SELECT id, product_id FROM batches ORDER BY rowid LIMIT 5000");
            while (*st.step()) batches.emplace_back(st.text(0), st.text(1));
        }
        for (int i = 0; i < kGrns; ++i) {
            std::string id = tamro::new_id();
            std::string date = tamro::bench::sales::day_of_year_2026(i * 340 / kGrns);
            // Numbered apart from the reports benchmarks' notes, which this
            // store may already hold when both run in one process.
            (void)g.bind_all(id, base.branch, "GST-GRN/" + std::to_string(i), supplier, date, now);
            must(g.run(), "grn");
            (void)g.reset();
            std::string first_batch, first_product;
            for (int l = 0; l < kGrnLines; ++l) {
                const auto& [batch, product] = batches[static_cast<size_t>(i * 97 + l * 13) % batches.size()];
                if (l == 0) first_batch = batch, first_product = product;
                (void)gl.bind_all(tamro::new_id(), id, base.branch, static_cast<int64_t>(l + 1), product, batch, now);
                must(gl.run(), "grn line");
                (void)gl.reset();
            }
            if (i % (kGrns / kPurchaseReturns) == 0) {
                std::string rid = tamro::new_id();
                (void)pr.bind_all(rid, base.branch, "DN/" + std::to_string(i), date, supplier, id, now);
                must(pr.run(), "purchase return");
                (void)pr.reset();
                (void)prl.bind_all(tamro::new_id(), rid, first_product, first_batch, now);
                must(prl.run(), "purchase return line");
                (void)prl.reset();
            }
        }
        cu = tamro::db::Stmt();
        g = tamro::db::Stmt();
        gl = tamro::db::Stmt();
        pr = tamro::db::Stmt();
        prl = tamro::db::Stmt();
        must(tamro::db::exec(c, "COMMIT"), "commit");
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        std::fprintf(stderr, "gst bench: %d customers, returns, %d GRNs and %d purchase returns added in %.1f s\n",
                     kCustomers, kGrns, kPurchaseReturns, ms_since(t0) / 1000);
        return &base;
    }();
    return *s;
}

// The period's posted sale and return lines, by type: `columns` read from
// the bills (b), their lines (bl), the lines' products (p) and the buyers
// (c), then `tail` (an order).
size_t hand_bill_lines(SalesStore& s, const Period& p, const std::string& columns, const std::string& tail) {
    size_t rows = 0;
    for (const char* type : {"SALE", "RETURN"})
        rows += step_all(s,
                         "SELECT " + columns +
                             " FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl ON "
                             "bl.bill_id = b.id AND bl.deleted_at IS NULL LEFT JOIN products p ON p.id = "
                             "bl.product_id LEFT JOIN customers c ON c.id = b.customer_id WHERE b.branch_id = ?1 AND "
                             "b.bill_type = '" +
                             type +
                             "' AND b.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_date >= ?2 AND "
                             "b.bill_date <= ?3" + tail,
                         p.from, p.to);
    return rows;
}

// The lines with the product's HSN code and the bill's buyer, in order:
// what the GSTR-1 returns are made of.
size_t hand_sale_lines(SalesStore& s, const Period& p) {
    return hand_bill_lines(s, p,
                           "b.id, b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, c.gstin, c.state_code, "
                           "bl.gst_rate, bl.pack_qty, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, "
                           "bl.igst_amount, bl.line_total, p.hsn_code",
                           " ORDER BY b.bill_date, b.bill_no, bl.line_no");
}

// The lines with only what the 3B boxes need: the bill (returns are
// counted) and the four amounts, in the bills' index order (the unused
// joins are left out by the planner).
size_t hand_sale_amounts(SalesStore& s, const Period& p) {
    return hand_bill_lines(s, p, "b.id, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, bl.igst_amount", "");
}

size_t hand_inward_lines(SalesStore& s, const Period& p) {
    return step_all(s,
                    "SELECT l.taxable_amount, l.cgst_amount, l.sgst_amount, l.igst_amount FROM grns g CROSS JOIN "
                    "grn_lines l ON l.grn_id = g.id AND l.deleted_at IS NULL WHERE g.branch_id = ?1 AND g.deleted_at "
                    "IS NULL AND g.status = 'POSTED' AND g.supplier_invoice_date >= ?2 AND g.supplier_invoice_date "
                    "<= ?3",
                    p.from, p.to) +
           step_all(s,
                    "SELECT l.taxable_amount, l.cgst_amount, l.sgst_amount, l.igst_amount FROM purchase_returns pr "
                    "CROSS JOIN purchase_return_lines l ON l.purchase_return_id = pr.id WHERE pr.branch_id = ?1 AND "
                    "pr.deleted_at IS NULL AND pr.status = 'POSTED' AND pr.return_date >= ?2 AND pr.return_date <= "
                    "?3",
                    p.from, p.to);
}

void report(benchmark::State& state, const std::vector<double>& cmd, const std::vector<double>& hand,
            double target_ratio, size_t rows) {
    state.counters["p50_ms"] = percentile(cmd, 0.5);
    state.counters["p95_ms"] = percentile(cmd, 0.95);
    state.counters["hand_p50_ms"] = percentile(hand, 0.5);
    state.counters["hand_p95_ms"] = percentile(hand, 0.95);
    state.counters["command_over_hand"] = percentile(cmd, 0.5) / percentile(hand, 0.5);
    state.counters["target_ratio"] = target_ratio;
    state.counters["rows_stepped"] = static_cast<double>(rows);
}

void compare(benchmark::State& state, const char* command, const Period& p, const std::function<size_t()>& hand,
             int rounds, double target_ratio) {
    SalesStore& s = store();
    Json args{{"input", {{"from_date", p.from}, {"to_date", p.to}}}};
    tamro::Reply first = s.call(command, args);
    if (!first.ok) {
        state.SkipWithError((std::string(command) + ": " + first.value.dump()).c_str());
        return;
    }
    size_t rows = hand();
    std::vector<double> cmd, hand_ms;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = s.call(command, args);
            cmd.push_back(tamro::bench::serialised_ms(t0, r));
            t0 = Clock::now();
            benchmark::DoNotOptimize(hand());
            hand_ms.push_back(ms_since(t0));
        }
    }
    report(state, cmd, hand_ms, target_ratio, rows);
}

void BM_Gstr1Json(benchmark::State& state, const Period& p, int rounds) {
    compare(state, "export_gstr1_json", p, [&] { return hand_sale_lines(store(), p); }, rounds, 3);
}
void BM_Gstr1Csv(benchmark::State& state, const Period& p, int rounds) {
    compare(state, "export_gstr1_csv", p, [&] { return hand_sale_lines(store(), p); }, rounds, 3);
}
void BM_Gstr3b(benchmark::State& state, const Period& p, int rounds) {
    compare(state, "export_gstr3b_csv", p,
            [&] { return hand_sale_amounts(store(), p) + hand_inward_lines(store(), p); }, rounds, 2);
}

// Resident memory in MiB from /proc/self/status: "VmRSS" now, "VmHWM" the
// peak since the last reset_peak_rss().
double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024;
    return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How far resident memory rose during one call above where it started.
double rss_growth_mb(const std::function<void()>& call) {
    reset_peak_rss();
    double before = status_mb("VmRSS:");
    call();
    return status_mb("VmHWM:") - before;
}

// The year's vouchers into a file: the command against stepping the same
// bills, notes and lines and writing as many bytes in 64 KiB pieces.
void BM_TallyYearToFile(benchmark::State& state) {
    SalesStore& s = store();
    std::string target = s.dir + "/tally-year.xml";
    Json args{{"input", {{"from_date", kYear.from}, {"to_date", kYear.to}}}, {"targetPath", target}};
    tamro::Reply first = s.call("export_tally_xml", args);
    if (!first.ok) {
        state.SkipWithError(("export_tally_xml: " + first.value.dump()).c_str());
        return;
    }
    const uint64_t bytes = first.value.at("bytes").get<uint64_t>();
    auto hand = [&] {
        size_t rows = 0;
        rows += step_all(s,
                         "SELECT b.id, b.bill_no, b.bill_date, b.is_inter_state, b.grand_total, b.round_off, c.name, "
                         "b.customer_name_snapshot FROM bills b LEFT JOIN customers c ON c.id = b.customer_id WHERE "
                         "b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED' "
                         "AND b.bill_date >= ?2 AND b.bill_date <= ?3 ORDER BY b.bill_date, b.bill_no",
                         kYear.from, kYear.to);
        rows += step_all(s,
                         "SELECT bl.gst_rate, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, bl.igst_amount FROM "
                         "bills b CROSS JOIN bill_lines bl ON bl.bill_id = b.id AND bl.deleted_at IS NULL WHERE "
                         "b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED' "
                         "AND b.bill_date >= ?2 AND b.bill_date <= ?3",
                         kYear.from, kYear.to);
        rows += step_all(s,
                         "SELECT g.grn_no, l.gst_rate, l.taxable_amount, l.cgst_amount, l.sgst_amount, l.igst_amount "
                         "FROM grns g CROSS JOIN grn_lines l ON l.grn_id = g.id WHERE g.branch_id = ?1 AND "
                         "g.status = 'POSTED' AND g.supplier_invoice_date >= ?2 AND g.supplier_invoice_date <= ?3",
                         kYear.from, kYear.to);
        std::string piece(1 << 16, 'x');
        std::ofstream out(s.dir + "/hand.xml", std::ios::binary | std::ios::trunc);
        for (uint64_t left = bytes; left > 0;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
            out.write(piece.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out.flush();
        out.close();
        must(tamro::db::sync_path(s.dir + "/hand.xml"), "sync");
        return rows;
    };
    // Memory: the file export against the same XML built in the reply.
    Json in_reply{{"input", {{"from_date", kYear.from}, {"to_date", kYear.to}}}};
    const double to_file_mb = rss_growth_mb([&] { benchmark::DoNotOptimize(s.call("export_tally_xml", args)); });
    const double in_reply_mb =
        rss_growth_mb([&] { benchmark::DoNotOptimize(s.call("export_tally_xml", in_reply)); });
    size_t rows = hand();
    std::vector<double> cmd, hand_ms;
    for (auto _ : state) {
        auto t0 = Clock::now();
        tamro::Reply r = s.call("export_tally_xml", args);
        cmd.push_back(tamro::bench::serialised_ms(t0, r));
        t0 = Clock::now();
        benchmark::DoNotOptimize(hand());
        hand_ms.push_back(ms_since(t0));
    }
    report(state, cmd, hand_ms, 3, rows);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["vouchers"] = first.value.at("voucher_count").get<double>();
    state.counters["rss_growth_to_file_mb"] = to_file_mb;
    state.counters["rss_growth_in_reply_mb"] = in_reply_mb;
}

BENCHMARK_CAPTURE(BM_Gstr1Json, month, kMonth, 5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Gstr1Json, year, kYear, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Gstr1Csv, month, kMonth, 5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Gstr1Csv, year, kYear, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Gstr3b, month, kMonth, 5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Gstr3b, year, kYear, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TallyYearToFile)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
