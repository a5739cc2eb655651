// Pages a bill writes to the write-ahead log on a small store: 300
// products with one batch each, bills of 3 lines by the automatic batch
// choice through the dispatcher on the store's own connection. With
// TAMRO_BILL_WAL_STORE naming the data folder of a store (a copy: bills
// and the baseline's tables are written to it), bills of one line of its
// products in stock are made there instead, where every index is deep and
// a bill's keys fall on leaves far apart.
//
// Each commit appends every page it changed to the log once, so the frames
// a create_bill adds are the pages its transaction touched: every table and
// index leaf that one of its rows (or a trigger's) lands on, and the
// interior pages above any leaf that split. Counted with a commit hook on
// the connection (which stands in for the automatic checkpoint while it
// runs, so the log is never restarted between two counts).
//
// Baseline: the same rows (the bill, its lines, its stock and ledger rows
// and its audit row), copied as they were written into plain tables with no
// index and no trigger, one transaction per bill: the least a bill can
// write. Counters: frames (pages) per bill of each, KiB per bill of the
// command, commits per bill, and the ratio. The label gives the frames per
// bill of each table and index, most first.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

namespace {

using tamro::Json;

template <class R>
void must(const R& s, const char* what) {
    if (!s.ok()) {
        std::fprintf(stderr, "bill wal bench: %s: %s\n", what, s.error().display().c_str());
        std::abort();
    }
}

// Frames appended to the log, from the commit hook's running page count.
struct WalCount {
    int last = 0;
    int64_t frames = 0;
    int64_t commits = 0;
};

int count_frames(void* arg, sqlite3*, const char*, int pages) {
    auto* w = static_cast<WalCount*>(arg);
    w->frames += pages >= w->last ? pages - w->last : pages;  // a restarted log counts from its start
    w->last = pages;
    ++w->commits;
    return SQLITE_OK;
}

struct SmallStore {
    std::string dir;
    std::unique_ptr<tamro::App> app;
    std::vector<std::string> products;

    bool own = true;  // the folder was made here (and is removed)
    int lines = 3;

    SmallStore() {
        if (const char* given = std::getenv("TAMRO_BILL_WAL_STORE"); given && *given) {
            dir = given;
            own = false;
            lines = 1;
            app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
            if (!app) std::abort();
            auto s = tamro::db::prepare(conn(),
                                        "SELECT product_id FROM stock_balances WHERE live = 1 AND qty > 1000 AND "
                                        "schedule IS NULL GROUP BY product_id LIMIT 300");
            must(s, "products in stock");
            for (;;) {
                auto more = s->step();
                must(more, "products in stock");
                if (!*more) break;
                products.push_back(s->text(0));
            }
            if (products.empty()) std::abort();
            must(tamro::db::exec(conn(), "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
            return;
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-wal-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        if (!app) std::abort();
        sqlite3* c = conn();
        std::string now = tamro::now_timestamp();
        must(tamro::db::execute(c,
                                "INSERT INTO branches (id, name, code, state_code, created_at, updated_at) VALUES "
                                "('branch', 'Bench Pharmacy', 'B', '27', ?1, ?1)",
                                now),
             "branch");
        must(tamro::db::exec(c, "BEGIN"), "begin");
        for (int i = 0; i < 300; ++i) {
            std::string p = tamro::new_id(), b = tamro::new_id();
            must(tamro::db::execute(c,
                                    "INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, "
                                    "conv_pack_to_base, barcode, is_active, created_at, updated_at) VALUES (?1, "
                                    "'branch', ?2, '3004', '12', 'tab', 10, ?3, 1, ?4, ?4)",
                                    p, "Product " + std::to_string(i), tamro::bench::barcode_of(i), now),
                 "product");
            must(tamro::db::execute(c,
                                    "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, "
                                    "gst_rate, created_at, updated_at) VALUES (?1, 'branch', ?2, 'B1', '2029-06-30', "
                                    "'120.50', '8.25', '12', ?3, ?3)",
                                    b, p, now),
                 "batch");
            must(tamro::db::execute(c,
                                    "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, "
                                    "qty_delta, rate, at, created_at, dirty) VALUES (?1, 'branch', ?2, ?3, 'OPENING', "
                                    "?3, 100000, '8.25', ?4, ?4, 1)",
                                    tamro::new_id(), p, b, now),
                 "opening stock");
            products.push_back(p);
        }
        must(tamro::db::exec(c, "COMMIT"), "commit");
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    }
    ~SmallStore() {
        app.reset();
        if (!own) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    sqlite3* conn() { return app->db.conn.get(); }
    tamro::Reply call(const char* name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        return tamro::dispatch(ctx, name, args);
    }
    // A walk-in cash bill of `lines` products; its id.
    std::string bill(std::mt19937_64& rng) {
        Json lines = Json::array();
        for (int i = 0; i < this->lines; ++i) lines.push_back({{"product_id", products[rng() % products.size()]}, {"pack_qty", 1}});
        tamro::Reply r = call("create_bill", {{"input", {{"lines", lines}, {"payment_mode", "CASH"}}}});
        if (!r.ok) {
            std::fprintf(stderr, "bill wal bench: %s\n", r.value.dump().c_str());
            std::abort();
        }
        return r.value.contains("bill") ? r.value["bill"]["id"].get<std::string>() : r.value["id"].get<std::string>();
    }
};

// The page numbers of the frames in the log file, in log order.
std::vector<uint32_t> logged_pages(const std::string& wal_path) {
    std::ifstream in(wal_path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out;
    if (bytes.size() < 32) return out;
    auto be32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
               uint32_t{bytes[at + 3]};
    };
    const uint32_t page_size = be32(8);
    for (size_t at = 32; at + 24 + page_size <= bytes.size(); at += 24 + page_size) out.push_back(be32(at));
    return out;
}

// "name:frames" per bill of the tables and indexes the logged frames fell
// on, most first, from one decimal place up (the raw copies' own trees
// included).
std::string frames_by_tree(sqlite3* c, const std::vector<uint32_t>& pages, int bills) {
    std::map<uint32_t, int> frames_of_page;
    for (uint32_t p : pages) ++frames_of_page[p];
    std::map<std::string, int> by_name;
    // One pass over every page: dbstat finds a page by its number no
    // quicker than by reading them all, and a large store has a million.
    auto s = tamro::db::prepare(c, "SELECT name, pageno FROM dbstat");
    if (!s.ok()) return "dbstat unavailable";
    for (;;) {
        auto row = s->step();
        if (!row.ok() || !*row) break;
        auto it = frames_of_page.find(static_cast<uint32_t>(s->i64(1)));
        if (it == frames_of_page.end()) continue;
        by_name[s->text(0)] += it->second;
        frames_of_page.erase(it);
    }
    for (const auto& [page, n] : frames_of_page) by_name["free"] += n;
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [name, n] : by_name) sorted.push_back({n, name});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (const auto& [n, name] : sorted) {
        if (n * 10 < bills) continue;
        char per[32];
        std::snprintf(per, sizeof per, "%.1f", static_cast<double>(n) / bills);
        out += (out.empty() ? "" : " ") + name + ":" + per;
    }
    return out;
}

void BM_BillWalPages(benchmark::State& state) {
    SmallStore s;
    sqlite3* c = s.conn();
    std::mt19937_64 rng(5);
    (void)s.bill(rng);  // the series' number row

    // Plain copies of the tables a bill writes: no index, no trigger.
    const char* tables[][2] = {{"bills", "id"},
                               {"bill_lines", "bill_id"},
                               {"stock_ledger", "ref_id"},
                               {"account_ledger", "ref_id"},
                               {"audit_log", "row_id"}};
    for (const auto& t : tables)
        must(tamro::db::exec(c, std::string("DROP TABLE IF EXISTS bench_raw_") + t[0] + "; CREATE TABLE bench_raw_" + t[0] + " AS SELECT * FROM " + t[0] +
                                    " WHERE 0"),
             "raw table");
    must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");

    WalCount w;
    sqlite3_wal_hook(c, count_frames, &w);
    const int bills = s.own ? 300 : 100;
    int64_t command_frames = 0, raw_frames = 0, command_commits = 0;
    std::vector<double> per_bill;
    for (auto _ : state) {
        for (int i = 0; i < bills; ++i) {
            int64_t before = w.frames, commits = w.commits;
            std::string id = s.bill(rng);
            command_commits += w.commits - commits;
            command_frames += w.frames - before;
            per_bill.push_back(static_cast<double>(w.frames - before));
            before = w.frames;
            must(tamro::db::exec(c, "BEGIN"), "raw begin");
            for (const auto& t : tables)
                must(tamro::db::execute(c,
                                        std::string("INSERT INTO bench_raw_") + t[0] + " SELECT * FROM " + t[0] +
                                            " WHERE " + t[1] + " = ?1",
                                        id),
                     "raw copy");
            must(tamro::db::exec(c, "COMMIT"), "raw commit");
            raw_frames += w.frames - before;
        }
    }
    // Every frame of the run is still in the log: which trees they fell on.
    const std::string breakdown = frames_by_tree(c, logged_pages(s.dir + "/tamro.db-wal"), bills);
    sqlite3_wal_autocheckpoint(c, 1000);  // the hook off, the automatic checkpoint back

    const int64_t page_size = *tamro::db::query_i64(c, "PRAGMA page_size");
    const double cmd = static_cast<double>(command_frames) / bills, raw = static_cast<double>(raw_frames) / bills;
    state.counters["command_pages_per_bill"] = cmd;
    state.counters["command_kib_per_bill"] = cmd * static_cast<double>(page_size) / 1024;
    state.counters["command_max_pages"] = tamro::bench::percentile(per_bill, 1.0);
    state.counters["command_commits_per_bill"] = static_cast<double>(command_commits) / bills;
    state.counters["raw_pages_per_bill"] = raw;
    state.counters["command_over_raw"] = raw > 0 ? cmd / raw : 0;
    state.SetLabel(breakdown);
}
BENCHMARK(BM_BillWalPages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
