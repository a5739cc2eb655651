// Master-record commands against the same statements run on raw SQLite, in
// the same process and on the same database file: what decoding, the branch
// look-up, strict row reading and the JSON reply cost on top of SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <memory>
#include <string>

#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "shell/envelope.h"
#include "util/ids.h"
#include "util/time.h"

namespace {

using tamro::Json;

// One store with 5000 suppliers, 2000 batches, a signed-in admin; built once.
struct Store {
    // The folder made by mkdtemp, which store() deletes at process exit.
    std::string dir;
    std::unique_ptr<tamro::App> app;
    // Id of the only branch inserted; every seeded row and every raw statement is bound to it.
    std::string branch;

    // Seeds rows with direct inserts rather than commands, and signs in the inserted admin so that
    // later commands run as that user.
    Store() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        sqlite3* c = conn();
        branch = tamro::new_id();
        std::string now = tamro::now_timestamp();
        (void)tamro::db::execute(c, "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES (?1, 'B', 'B', ?2, ?2)",
                                 branch, now);
        std::string user = tamro::new_id();
        (void)tamro::db::execute(c, "INSERT INTO users (id, branch_id, username, full_name, role, created_at, updated_at) "
                                    "VALUES (?1, ?2, 'admin', 'Admin', 'admin', ?3, ?3)", user, branch, now);
        tamro::set_session_user(app->auth, user);
        (void)tamro::db::exec(c, "BEGIN");
        // Every tenth supplier is a "Pharma Distributor": i = 0, 10, …, 4990 gives 500 names that
        // contain "pharma".
        for (int i = 0; i < 5000; ++i)
            (void)tamro::db::execute(c, "INSERT INTO suppliers (id, branch_id, name, phone, gstin, created_at, updated_at) "
                                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                                     tamro::new_id(), branch,
                                     (i % 10 == 0 ? "Pharma Distributor " : "Wholesale Agency ") + std::to_string(i),
                                     "98450 " + std::to_string(10000 + i), "29ABCDE" + std::to_string(10000000 + i), now);
        // The one product that all 2000 batches belong to, so the bulk price update by
        // manufacturer reaches every batch.
        std::string product = tamro::new_id();
        (void)tamro::db::execute(c, "INSERT INTO products (id, branch_id, name, manufacturer, hsn_code, created_at, updated_at) "
                                    "VALUES (?1, ?2, 'Dolo', 'MICRO LABS', '3004', ?3, ?3)", product, branch, now);
        for (int i = 0; i < 2000; ++i) {
            std::string b = tamro::new_id();
            (void)tamro::db::execute(c, "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, "
                                        "gst_rate, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, '2027-01-31', '12.35', "
                                        "'10.00', '12', ?5, ?5)", b, branch, product, "B" + std::to_string(i), now);
        }
        (void)tamro::db::exec(c, "COMMIT");
    }
    // The pointer is borrowed; the connection belongs to app->db.
    sqlite3* conn() { return app->db.conn.get(); }
    // A fresh context is taken for each call, the same way the other benchmarks dispatch commands.
    tamro::Reply call(const char* name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        return tamro::dispatch(ctx, name, args);
    }
};

// Kept for the whole run and never destroyed (the process's exit tears the
// connection down); only its folder is removed at exit.
Store& store() {
    // The lambda runs once, on the first call.
    static Store* s = [] {
        auto* made = new Store();
        // A function-local static, so that the captureless lambda passed to atexit can still reach
        // the path.
        static std::string dir = made->dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return made;
    }();
    return *s;
}

// Searches "pharma" with room for 500 rows, which is exactly the count of seeded names that match,
// so one page holds the whole result.
const Json kListArgs = {{"query", {{"q", "pharma"}, {"limit", 500}}}};

void BM_ListSuppliers_Command(benchmark::State& state) {
    Store& s = store();
    size_t rows = 0;
    for (auto _ : state) {
        tamro::Reply r = s.call("list_suppliers", kListArgs);
        // The row count of the last reply, reported once the loop ends.
        rows = r.value.size();
        benchmark::DoNotOptimize(tamro::reply_envelope(r));  // timed with its reply written out
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListSuppliers_Command)->Unit(benchmark::kMicrosecond);

// The same statement, stepped and every column copied out, with nothing else.
void BM_ListSuppliers_RawSqlite(benchmark::State& state) {
    Store& s = store();
    sqlite3_stmt* st = nullptr;
    // Prepared once, outside the loop, so that only binding, stepping and copying are timed; the
    // statement selects 15 columns.
    sqlite3_prepare_v2(s.conn(),
                       "SELECT id, branch_id, name, gstin, state_code, address, phone, email, drug_license_no, "
                       "drug_license_expiry, opening_balance, payment_terms_days, notes, created_at, updated_at "
                       "FROM suppliers WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR name LIKE ?2 "
                       "COLLATE NOCASE OR phone LIKE ?2 OR gstin LIKE ?2) ORDER BY name COLLATE NOCASE "
                       "LIMIT ?3 OFFSET ?4",
                       -1, &st, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        // SQLITE_TRANSIENT makes SQLite copy the branch text, while the string literal lives for
        // the whole run and can be bound as SQLITE_STATIC.
        sqlite3_bind_text(st, 1, s.branch.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "%pharma%", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, 500);
        sqlite3_bind_int64(st, 4, 0);
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // 15 matches the selected columns; a NULL column gives nullptr and is copied as an
            // empty string.
            for (int i = 0; i < 15; ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                std::string v = t ? reinterpret_cast<const char*>(t) : "";
                benchmark::DoNotOptimize(v);
            }
            ++rows;
        }
        // Reset makes the statement runnable again for the next iteration.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListSuppliers_RawSqlite)->Unit(benchmark::kMicrosecond);

void BM_UpdateSupplier_Command(benchmark::State& state) {
    Store& s = store();
    // A supplier of its own, created through the command and renamed on every pass.
    std::string id = s.call("create_supplier", {{"input", {{"name", "Bench"}}}}).value["id"];
    int i = 0;
    for (auto _ : state) {
        // ++i makes each name new (Bench 1, Bench 2, …), so every update changes the stored name.
        tamro::Reply r = s.call("update_supplier", {{"id", id}, {"input", {{"name", "Bench " + std::to_string(++i)},
                                                                         {"phone", "98450 12345"},
                                                                         {"opening_balance", "1200.50"}}}});
        benchmark::DoNotOptimize(tamro::reply_envelope(r));  // timed with its reply written out
    }
}
BENCHMARK(BM_UpdateSupplier_Command)->Unit(benchmark::kMicrosecond);

// The UPDATE and the read-back alone.
void BM_UpdateSupplier_RawSqlite(benchmark::State& state) {
    Store& s = store();
    // A separate supplier, so that the command benchmark's row is left untouched.
    std::string id = s.call("create_supplier", {{"input", {{"name", "Bench raw"}}}}).value["id"];
    sqlite3_stmt *up = nullptr, *rd = nullptr;
    // Sets the same fields the command input sets, plus the version bump and dirty flag, scoped to
    // a live row of this branch.
    sqlite3_prepare_v2(s.conn(),
                       "UPDATE suppliers SET name = ?1, phone = ?2, opening_balance = ?3, updated_at = ?4, "
                       "version = version + 1, dirty = 1 WHERE id = ?5 AND branch_id = ?6 AND deleted_at IS NULL",
                       -1, &up, nullptr);
    sqlite3_prepare_v2(s.conn(), "SELECT * FROM suppliers WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                       -1, &rd, nullptr);
    int i = 0;
    for (auto _ : state) {
        std::string name = "Raw " + std::to_string(++i);
        std::string now = tamro::now_timestamp();
        // The name, timestamp and id strings are copied with SQLITE_TRANSIENT, while the two
        // literals are bound as static.
        sqlite3_bind_text(up, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(up, 2, "98450 12345", -1, SQLITE_STATIC);
        sqlite3_bind_text(up, 3, "1200.50", -1, SQLITE_STATIC);
        sqlite3_bind_text(up, 4, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(up, 5, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(up, 6, s.branch.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(up);
        // Resetting the update before the read lets the read-back see the row just written.
        sqlite3_reset(up);
        sqlite3_bind_text(rd, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(rd, 2, s.branch.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(rd) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(rd, 2));
        sqlite3_reset(rd);
    }
    sqlite3_finalize(up);
    sqlite3_finalize(rd);
}
BENCHMARK(BM_UpdateSupplier_RawSqlite)->Unit(benchmark::kMicrosecond);

// 2000 batches repriced by 10 % in one transaction.
void BM_BulkPriceUpdate_Command(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        // A change of 0.0001 per cent is a factor of 1.000001, the same multiplier the raw
        // statement applies.
        tamro::Reply r = s.call("bulk_update_mrp_rate",
                                {{"input", {{"manufacturer", "micro labs"}, {"mrp_pct_change", 0.0001},
                                            {"only_in_stock", false}}}});
        // A failure marks the run skipped, but the loop still continues to its end.
        if (!r.ok) state.SkipWithError(r.value.dump().c_str());
        benchmark::DoNotOptimize(tamro::reply_envelope(r));  // timed with its reply written out
    }
}
BENCHMARK(BM_BulkPriceUpdate_Command)->Unit(benchmark::kMillisecond);

// The same rows rewritten by one UPDATE with the exact SQL functions.
void BM_BulkPriceUpdate_RawSqlite(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        char* err = nullptr;
        // LOWER on the stored manufacturer lets 'micro labs' match the seeded 'MICRO LABS', the
        // same rows the command's lowercase input reaches.
        sqlite3_exec(s.conn(),
                     "UPDATE batches SET mrp = dec_round2(dec_mul(mrp, '1.000001')), dirty = 1 WHERE product_id IN "
                     "(SELECT id FROM products WHERE LOWER(manufacturer) = 'micro labs')",
                     nullptr, nullptr, &err);
        // sqlite3_exec sets err only on failure, and the message is released with sqlite3_free.
        if (err) {
            state.SkipWithError(err);
            sqlite3_free(err);
        }
    }
}
BENCHMARK(BM_BulkPriceUpdate_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
