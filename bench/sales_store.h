// The sales benchmark's store, shared by the benchmarks that build on it:
// 250,000 products (each with a barcode), 400,000 batches, 100,000 posted
// bills of 5 lines each and 2,000,000 stock-ledger rows, built once per
// process by direct prepared inserts into a temporary file (the balance
// triggers are added afterwards and the kept balances rebuilt from the
// ledger, as a start-up does).
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/stock/stock.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro::bench::sales {

using tamro::Json;
using tamro::bench::Clock;

inline double us_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

inline std::string day_of_year_2026(int day) {  // day 0 = 2026-01-01, up to 339 = 2026-12-06
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (day >= month_days[m]) day -= month_days[m++];
    char buf[16];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02d", m + 1, day + 1);
    return buf;
}

inline void must(const tamro::Status& s, const char* what) {
    if (!s.ok()) {
        std::fprintf(stderr, "sales bench fixture: %s: %s\n", what, s.error().display().c_str());
        std::abort();
    }
}

inline tamro::db::Stmt prep(sqlite3* c, const char* sql) {
    auto s = tamro::db::prepare(c, sql);
    if (!s.ok()) {
        std::fprintf(stderr, "sales bench: %s\n%s\n", s.error().display().c_str(), sql);
        std::abort();
    }
    return std::move(*s);
}

constexpr size_t kProducts = 250000;
constexpr size_t kTwoBatchProducts = 150000;  // 250,000 + 150,000 = 400,000 batches
constexpr size_t kBills = 100000;
constexpr size_t kLinesPerBill = 5;
constexpr size_t kLedgerRows = 2000000;
constexpr int64_t kOpeningQty = 1000000;  // base units a batch receives; no run empties one

struct SalesStore {
    std::string dir;
    std::unique_ptr<tamro::App> app;
    std::string branch = "branch";
    std::vector<std::string> product_ids;
    std::vector<uint32_t> sellable;  // products with a batch that has not expired
    double build_seconds = 0;
    bool owned = true;  // built here: the folder goes with it

    SalesStore() {
        auto t0 = Clock::now();
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-sales-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        if (!app) std::abort();
        sqlite3* c = conn();
        std::string now = tamro::now_timestamp();
        if (!tamro::db::execute(c,
                                "INSERT INTO branches (id, name, code, state_code, created_at, updated_at) VALUES "
                                "(?1, 'Bench Pharmacy', 'B', '27', ?2, ?2)",
                                branch, now)
                 .ok())
            std::abort();

        // Bulk load without the balance triggers and foreign-key checks; the
        // balances are rebuilt from the ledger afterwards.
        must(tamro::db::exec(c, "PRAGMA foreign_keys = OFF"), "fk off");
        auto cache = tamro::db::query_i64(c, "PRAGMA cache_size");
        must(tamro::db::exec(c, "PRAGMA cache_size = -1000000"), "build cache");
        {
            auto s = tamro::db::prepare(c, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                           "'stock_balances%'");
            std::vector<std::string> names;
            while (s.ok() && *s->step()) names.push_back(s->text(0));
            s = tamro::db::Stmt();
            for (const auto& n : names) must(tamro::db::exec(c, "DROP TRIGGER \"" + n + "\""), "drop trigger");
        }
        // The secondary indexes of the bulk tables go too and are made again
        // after the load, in one sorted pass each. The account ledger keeps
        // its indexes: its month-sum triggers look up each new row's document
        // by them, and without them every row scanned the ledger.
        std::vector<std::string> indexes;
        {
            auto s = tamro::db::prepare(c, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                                           "NULL AND tbl_name IN ('products', 'batches', 'stock_ledger', 'bills', "
                                           "'bill_lines')");
            std::vector<std::string> names;
            while (s.ok() && *s->step()) {
                names.push_back(s->text(0));
                indexes.push_back(s->text(1));
            }
            s = tamro::db::Stmt();
            for (const auto& n : names) must(tamro::db::exec(c, "DROP INDEX \"" + n + "\""), "drop index");
        }
        must(tamro::db::exec(c, "BEGIN"), "begin");
        std::mt19937_64 rng(7);
        static const char* slabs[] = {"0", "5", "12", "18", "28"};

        auto ps = prep(c,
                                      "INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, "
                                      "conv_pack_to_base, barcode, is_active, created_at, updated_at) VALUES (?1, ?2, "
                                      "?3, '3004', ?4, 'tab', ?5, ?6, 1, ?7, ?7)");
        product_ids.reserve(kProducts);
        for (size_t i = 0; i < kProducts; ++i) {
            product_ids.push_back(tamro::new_id());
            (void)ps.bind_all(product_ids.back(), branch, "Product " + std::to_string(i), slabs[i % 5],
                              static_cast<int64_t>(i % 4 == 0 ? 10 : 1), barcode_of(i), now);
            must(ps.run(), "product");
            (void)ps.reset();
        }

        // Batches: every product one, the first 150,000 a second. One in ten
        // first batches is long expired (the automatic choice passes over it).
        auto bs = prep(c,
                                      "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, "
                                      "ptr, gst_rate, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '1', "
                                      "?7, ?8, ?8)");
        auto ls = prep(c,
                                      "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, "
                                      "qty_delta, rate, at, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                      "?7, ?8, ?9, NULL, ?9, 1)");
        std::vector<std::pair<uint32_t, std::string>> batches;  // product index, batch id
        batches.reserve(kProducts + kTwoBatchProducts);
        size_t ledger_rows = 0;
        auto ledger = [&](size_t product, const std::string& batch, const char* ref_type, const std::string& ref,
                          int64_t qty, const std::string& at) {
            (void)ls.bind_all(tamro::new_id(), branch, product_ids[product], batch, ref_type, ref, qty, "1", at);
            must(ls.run(), "stock row");
            (void)ls.reset();
            ++ledger_rows;
        };
        for (size_t i = 0; i < kProducts; ++i) {
            int n = i < kTwoBatchProducts ? 2 : 1;
            bool sells = false;
            for (int k = 0; k < n; ++k) {
                bool expired = k == 0 && i % 10 == 0;
                std::string expiry = expired ? "2024-03-31" : std::to_string(2027 + k) + "-06-30";
                sells = sells || !expired;
                std::string id = tamro::new_id();
                std::string mrp = std::to_string(20 + (i * 37 + static_cast<size_t>(k) * 11) % 900) + "." +
                                  std::to_string(10 + i % 90);
                (void)bs.bind_all(id, branch, product_ids[i], "B" + std::to_string(k), expiry, mrp, slabs[i % 5], now);
                must(bs.run(), "batch");
                (void)bs.reset();
                ledger(i, id, "OPENING", id, kOpeningQty, now);
                batches.push_back({static_cast<uint32_t>(i), std::move(id)});
            }
            if (sells) sellable.push_back(static_cast<uint32_t>(i));
        }

        // 100,000 posted cash bills of 5 lines over the year so far, each
        // line with its SALE stock row, each bill with its two legs.
        auto hs = prep(
            c,
            "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_name_snapshot, "
            "customer_phone_snapshot, is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, "
            "sgst_amount, igst_amount, round_off, grand_total, payment_mode, payment_received, payment_change, "
            "credit_due, status, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, 'SALE', ?5, ?6, 0, "
            "'500', '0', '500', '30', '30', '0', '0', '560', 'CASH', '560', '0', '0', 'POSTED', ?7, ?7, 1, 1)");
        auto bl = prep(
            c,
            "INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, expiry_date, "
            "pack_qty, base_qty, mrp, pack_rate, discount_pct, discount_amount, gst_rate, taxable_amount, "
            "cgst_amount, sgst_amount, igst_amount, line_total, created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
            "?5, ?6, 'B1', '2028-06-30', 1, ?7, '100', '100', '0', '0', '12', '100', '6', '6', '0', '112', ?8, 1, 1)");
        auto al = prep(
            c,
            "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, "
            "user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, NULL, 'SALE', ?4, ?5, ?6, ?7, NULL, NULL, ?7, 1)");
        for (size_t b = 0; b < kBills; ++b) {
            std::string id = tamro::new_id();
            int day = static_cast<int>(b * 340 / kBills);
            std::string date = day_of_year_2026(day);
            char at[40];
            std::snprintf(at, sizeof at, "%sT%02zu:%02zu:%02zu.000Z", date.c_str(), 3 + (b % 12), (b / 12) % 60,
                          b % 60);
            char no[40];
            std::snprintf(no, sizeof no, "OLD/2025-26/%06zu", b + 1);
            std::string name = "Customer " + std::to_string(b % 5000);
            std::string phone = "98" + std::to_string(10000000 + (b % 5000));
            (void)hs.bind_all(id, branch, std::string(no), date, name, phone, std::string(at));
            must(hs.run(), "bill");
            (void)hs.reset();
            for (size_t l = 0; l < kLinesPerBill; ++l) {
                const auto& [p, batch] = batches[rng() % batches.size()];
                int64_t base = p % 4 == 0 ? 10 : 1;
                (void)bl.bind_all(tamro::new_id(), id, branch, static_cast<int64_t>(l + 1), product_ids[p], batch,
                                  base, std::string(at));
                must(bl.run(), "bill line");
                (void)bl.reset();
                ledger(p, batch, "SALE", id, -base, at);
            }
            (void)al.bind_all(tamro::new_id(), branch, "CASH", id, "560", "0", std::string(at));
            must(al.run(), "leg");
            (void)al.reset();
            (void)al.bind_all(tamro::new_id(), branch, "INCOME", id, "0", "560", std::string(at));
            must(al.run(), "leg");
            (void)al.reset();
        }
        // The rest of the ledger: small counts and corrections over random
        // batches, up to 2,000,000 rows.
        while (ledger_rows < kLedgerRows) {
            const auto& [p, batch] = batches[rng() % batches.size()];
            ledger(p, batch, "ADJUSTMENT", "adj", (rng() % 2) ? 1 : -1, now);
        }
        ps = tamro::db::Stmt();
        bs = tamro::db::Stmt();
        ls = tamro::db::Stmt();
        hs = tamro::db::Stmt();
        bl = tamro::db::Stmt();
        al = tamro::db::Stmt();
        for (const auto& sql : indexes) must(tamro::db::exec(c, sql), "index");
        must(tamro::db::exec(c, "COMMIT"), "commit");
        must(tamro::db::exec(c, "PRAGMA foreign_keys = ON"), "fk on");
        must(tamro::db::exec(c, "PRAGMA cache_size = " + std::to_string(cache.ok() ? *cache : -2000)), "cache");
        must(tamro::ensure_stock_balances(c), "balances");
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        build_seconds = us_since(t0) / 1e6;
        std::fprintf(stderr, "sales bench fixture: %zu products, %zu batches, %zu bills, %zu ledger rows in %.1f s\n",
                     kProducts, batches.size(), kBills, ledger_rows, build_seconds);
    }
    // The data folder of a store built before (a copy: it is opened as the
    // program opens it, and migrated when older), left in place at the end.
    // Only the folder, the app and the branch are known then.
    struct Given {
        std::string dir;
    };
    explicit SalesStore(Given given) : dir(std::move(given.dir)), owned(false) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / "tamro.db")) {
            std::fprintf(stderr, "no store in %s\n", dir.c_str());
            std::abort();
        }
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        if (!app) std::abort();
        auto id = tamro::current_branch_id(conn());
        if (!id.ok()) {
            std::fprintf(stderr, "store in %s: %s\n", dir.c_str(), id.error().display().c_str());
            std::abort();
        }
        branch = *id;
    }
    ~SalesStore() {
        app.reset();
        std::error_code ec;
        if (owned) std::filesystem::remove_all(dir, ec);
    }
    sqlite3* conn() { return app->db.conn.get(); }
    tamro::Reply call(const char* name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        return tamro::dispatch(ctx, name, args);
    }
};

// Built once and kept for the run; its folder is removed at exit.
inline SalesStore& store() {
    static SalesStore* s = [] {
        auto* made = new SalesStore();
        static std::string dir = made->dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return made;
    }();
    return *s;
}

// Steps every row of `sql` with ?1 = the store's branch and ?2 / ?3 = the
// bounds when given, reading each column; the number of rows.
inline size_t step_all(SalesStore& s, const std::string& sql, const char* from = nullptr,
                       const char* to = nullptr) {
    auto st = prep(s.conn(), sql.c_str());
    (void)st.bind(1, s.branch);
    if (from) (void)st.bind(2, from);
    if (to) (void)st.bind(3, to);
    size_t rows = 0;
    while (*st.step()) {
        for (int i = 0; i < st.columns(); ++i) benchmark::DoNotOptimize(st.view(i));
        ++rows;
    }
    return rows;
}

// A span of bill dates the period benchmarks run over.
struct Period {
    const char* name;
    const char* from;
    const char* to;
};
inline const Period kMonth{"month", "2026-06-01", "2026-06-30"};
inline const Period kYear{"year", "2026-01-01", "2026-12-31"};

}  // namespace tamro::bench::sales
