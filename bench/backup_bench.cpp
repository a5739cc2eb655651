// create_backup on a large store against the sqlite3 shell's own
// `VACUUM INTO` of the same file, measured in the same run.
//
// The store: 250,000 products with one batch each, 500,000 stock-ledger and
// 500,000 account-ledger rows, written with plain INSERTs into the real
// schema. Counters: cli_s and tamro_s are the mean seconds per backup,
// ratio = tamro_s / cli_s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

namespace {

namespace fs = std::filesystem;
using namespace tamro;

// Each product gets exactly one batch, so the store holds 250,000 product rows and 250,000 batch
// rows.
constexpr int kProducts = 250'000;
constexpr int kLedgerRows = 500'000;  // of each ledger

// Owns a temporary directory, an App set up inside it and the branch id that complete_setup
// returns. Construction sets up and fills the whole store. Destruction removes the directory.
struct BigStore {
    fs::path dir;
    std::unique_ptr<App> app;
    std::string branch;

    BigStore() {
        // The process id in the directory name keeps two runs at the same time from sharing a
        // store.
        dir = fs::temp_directory_path() / ("tamro-bench-backup-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("TAMRO_LOG", "warn", 0);
        SetupOutcome out = setup_app(dir.string(), Transport::Call);
        // Without an App nothing can be measured, so a failed setup aborts the process.
        if (!out.app) std::abort();
        app = std::move(out.app);
        Ctx ctx = app->ctx();
        Reply r = dispatch(ctx, "complete_setup",
                           Json{{"input",
                                 {{"name", "Bench"},
                                  {"code", "B"},
                                  {"admin_username", "admin"},
                                  {"admin_full_name", "A"},
                                  {"admin_email", "a@b.c"}}}});
        if (!r.ok) std::abort();
        // Every row that fill inserts carries this branch id.
        branch = r.value["branch_id"];
        fill();
    }
    ~BigStore() {
        // The App is destroyed first, so nothing of it still refers to the directory that is
        // removed next.
        app.reset();
        std::error_code ec;
        // The error_code overload makes a failed removal leave files behind quietly rather than
        // throw from a destructor.
        fs::remove_all(dir, ec);
    }

    void fill() {
        sqlite3* c = app->db.conn.get();
        // A failed step prints its error text and aborts, so a partly filled store is never timed.
        auto must = [](const Status& st) {
            if (!st.ok()) {
                std::fprintf(stderr, "%s\n", st.error().display().c_str());
                std::abort();
            }
        };
        const std::string now = now_timestamp();
        // All 1,500,000 inserts run in this one transaction, which commits only after the last
        // row.
        auto tx = db::begin(c);
        must(tx.ok() ? Status{} : Status(tx.error()));
        auto prod = db::prepare(c,
                                "INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, "
                                "gst_rate, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '3004', '12', ?6, ?6)");
        auto batch = db::prepare(c,
                                 "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, "
                                 "gst_rate, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, '2028-12-31', '125.50', "
                                 "'8.25', '12', ?5, ?5)");
        auto stock = db::prepare(c,
                                 "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, "
                                 "qty_delta, rate, at, created_at) VALUES (?1, ?2, ?3, ?4, 'GRN', ?5, ?6, '8.25', ?7, ?7)");
        auto acct = db::prepare(c,
                                "INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, credit, "
                                "at, created_at) VALUES (?1, ?2, 'CASH', 'SALE', ?3, ?4, '0', ?5, ?5)");
        if (!prod.ok() || !batch.ok() || !stock.ok() || !acct.ok()) std::abort();
        std::vector<std::pair<std::string, std::string>> pb;
        pb.reserve(kProducts);
        // Each prepared statement is bound, run and reset once per row, so it is reused rather
        // than prepared again.
        for (int i = 0; i < kProducts; ++i) {
            std::string pid = new_id(), bid = new_id();
            std::string n = std::to_string(i);
            // For i = 12345 the name is "Paracetamol 500mg tablet 12345" and the manufacturer is
            // "Maker 123". For i = 7 the manufacturer is "Maker 7".
            must(prod->bind_all(pid, branch, "Paracetamol 500mg tablet " + n, "Paracetamol", "Maker " + n.substr(0, 3),
                                now));
            must(prod->run());
            must(prod->reset());
            must(batch->bind_all(bid, branch, pid, "B" + n, now));
            must(batch->run());
            must(batch->reset());
            // The (product id, batch id) pairs are kept so that ledger rows can point at real
            // products and batches.
            pb.emplace_back(std::move(pid), std::move(bid));
        }
        for (int i = 0; i < kLedgerRows; ++i) {
            // Row i and row i + 250,000 take the same pair, so each product gets two stock rows.
            const auto& [pid, bid] = pb[static_cast<size_t>(i) % pb.size()];
            // qty_delta cycles through 10..99; for example, i = 95 gives 15. Each row gets a fresh
            // ref_id.
            must(stock->bind_all(new_id(), branch, pid, bid, new_id(), int64_t{10 + i % 90}, now));
            must(stock->run());
            must(stock->reset());
            // debit cycles through "100.50".."5099.50"; for example, i = 7 gives "107.50".
            must(acct->bind_all(new_id(), branch, new_id(), std::to_string(100 + i % 5000) + ".50", now));
            must(acct->run());
            must(acct->reset());
        }
        must(tx->commit());
        // A TRUNCATE checkpoint copies the WAL into the main file and empties the WAL. The shell
        // copy and file_size then both see every row in the one file.
        must(db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

double seconds_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CreateBackupVsSqliteCli(benchmark::State& state) {
    // As a function-local static, the store is built on the first call and destroyed at program
    // exit.
    static BigStore store;  // built once, outside the timing
    const std::string db_path = store.app->db.db_path;
    const std::string cli_out = (store.dir / "cli.db").string();
    const std::string our_out = (store.dir / "ours.db").string();
    // Because the command runs through std::system, the shell's own start-up counts in cli_s.
    const std::string cli = "sqlite3 '" + db_path + "' \"VACUUM INTO '" + cli_out + "'\"";
    Ctx ctx = store.app->ctx();

    double cli_total = 0, ours_total = 0;
    int n = 0;
    for (auto _ : state) {
        // VACUUM INTO fails when its target already exists and is not empty, so both outputs are
        // cleared each round.
        fs::remove(cli_out);
        fs::remove(our_out);
        double t_cli = seconds_of([&] {
            if (std::system(cli.c_str()) != 0) state.SkipWithError("sqlite3 shell failed");
        });
        double t_ours = seconds_of([&] {
            Reply r = dispatch(ctx, "create_backup", Json{{"targetPath", our_out}});
            if (!r.ok) state.SkipWithError(r.value.dump().c_str());
        });
        // With manual time, the reported time per iteration is create_backup alone. The shell's
        // time appears only in the counters.
        state.SetIterationTime(t_ours);
        cli_total += t_cli;
        ours_total += t_ours;
        ++n;
    }
    state.counters["cli_s"] = cli_total / n;
    state.counters["tamro_s"] = ours_total / n;
    // With the same n for both, the ratio of totals equals the ratio of means. For example, 8 s
    // against 10 s gives 0.8.
    state.counters["ratio"] = ours_total / cli_total;
    state.counters["db_MB"] = static_cast<double>(fs::file_size(db_path)) / 1e6;
    fs::remove(cli_out);
    fs::remove(our_out);
}
// Five timed rounds, each reported in milliseconds from SetIterationTime.
BENCHMARK(BM_CreateBackupVsSqliteCli)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
