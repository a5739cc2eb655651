// Product search, scanner lookup and de-duplication at a catalogue's size.
//
// One store of 250,000 products (the synthetic catalogue's texts, each with a
// barcode, some inactive, some with a schedule). The list (a page of 100) and
// the count are timed call by call over a table of searches, common and rare,
// from one character up, with wildcards and mixed case; the counters give the
// 50th and 99th percentile and the slowest call, next to the plain LIKE
// statement on the same store for the same searches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "bench_util.h"
#include "catalog_gen.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "domain/masters/product_index.h"
#include "domain/masters/products.h"
#include "lib.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace {

using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::ms_since;
using tamro::bench::percentile;
using tamro::bench::barcode_of;

struct Store {
    std::string dir;
    std::unique_ptr<tamro::App> app;
    std::string branch = "branch";
    size_t products = 0;

    // `duplicates_percent` of the rows repeat an earlier row's name, maker
    // and HSN code in other case and spacing.
    explicit Store(size_t count, unsigned duplicates_percent = 0) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
        sqlite3* c = conn();
        std::string now = tamro::now_timestamp();
        (void)tamro::db::execute(c, "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES (?1, 'B', "
                                    "'B', ?2, ?2)", branch, now);
        auto rows = tamro::bench::generate_catalog_rows(count, 99);
        static const char* schedules[] = {"H", "H1", "G", "OTC", "X"};
        (void)tamro::db::exec(c, "BEGIN");
        auto s = tamro::db::prepare(c,
                                    "INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, "
                                    "gst_rate, schedule, pack_label, base_unit, barcode, is_active, created_at, "
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '3004', '12', ?6, ?7, 'tab', ?8, ?9, "
                                    "?10, ?10)");
        for (size_t i = 0; i < count; ++i) {
            const auto& r = rows[i];
            std::string name = tamro::trimmed(r.name), maker = tamro::trimmed(r.manufacturer);
            if (name.empty()) name = "Unnamed item " + std::to_string(i);
            // With duplicates asked for, the other rows are made unique so
            // that exactly those form the groups.
            if (duplicates_percent) name += " #" + std::to_string(i);
            if (duplicates_percent && i > 1000 && i % 100 < duplicates_percent) {
                // The same product again, in another case and spacing.
                size_t e = i - 5;  // a unique row: pairs of one original and one repeat
                std::string original = tamro::trimmed(rows[e].name);
                if (original.empty()) original = "Unnamed item " + std::to_string(e);
                name = " " + original + " #" + std::to_string(e);
                for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                maker = tamro::trimmed(rows[e].manufacturer) + " ";
            }
            std::string generic = r.composition1 + (r.composition2.empty() ? "" : " + " + r.composition2);
            std::optional<std::string> sched;
            if (i % 7 == 0) sched = schedules[i % 5];
            std::string created = "2024-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z";
            (void)s->bind_all(tamro::new_id(), branch, name, generic, maker, sched, r.pack_label, barcode_of(i),
                              static_cast<int64_t>(i % 20 != 0), created);
            (void)s->run();
            (void)s->reset();
        }
        (void)tamro::db::exec(c, "COMMIT");
        products = count;
    }
    ~Store() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    sqlite3* conn() { return app->db.conn.get(); }
    tamro::Reply call(const char* name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        return tamro::dispatch(ctx, name, args);
    }
};

// Built once and kept for the run; its folder is removed at exit.
Store& search_store() {
    static Store* s = [] {
        auto* made = new Store(250000);
        static std::string dir = made->dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return made;
    }();
    return *s;
}

const std::vector<std::string> kSearches = {
    // one and two characters
    "a", "e", "t", "z", "q", "1", "%", "_", "ta", "ol", "zz", "qx", "Ü",
    // common texts
    "tab", "tablet", "mg", "500", "pharma", "ltd", "cin", "para", "PaRa", "PHARMA", "TaBlEt", "syrup", "strip",
    // wildcards
    "a%b", "t_b", "ol%n", "%%", "__", "5_0", "m%g%t",
    // rare texts
    "zzqx", "nothing like this", "é", "Quixin", "kydol", "Himal Healthcare", "8900000123456", "Dhanvantari",
    "0.1% w/v", "Vildagliptin (50mg)"};

// Each search several times, the searches interleaved so that no call
// follows one with the same text.
std::vector<double> time_calls(Store& s, const char* command, const Json& extra, int rounds,
                               std::vector<int64_t>* sizes = nullptr) {
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& q : kSearches) {
            Json query = extra;
            query["q"] = q;
            Json args = {{"query", query}};
            auto t0 = Clock::now();
            tamro::Reply r = s.call(command, args);
            ms.push_back(tamro::bench::serialised_ms(t0, r));
            if (getenv("TAMRO_BENCH_DETAIL")) fprintf(stderr, "%s\t%s\t%.3f\n", command, q.c_str(), ms.back());
            if (!r.ok) throw std::runtime_error(r.value.dump());
            if (sizes && round == 0) sizes->push_back(r.value.is_array() ? r.value.size() : r.value.get<int64_t>());
        }
    }
    return ms;
}

std::vector<double> time_plain(Store& s, bool count, const Json& extra) {
    std::vector<double> ms;
    for (const std::string& q : kSearches) {
        Json query = extra;
        query["q"] = q;
        tamro::ProductListQuery lq;
        tamro::Decoder<tamro::ProductListQuery>::decode(query, lq);
        tamro::ProductFilter f = tamro::normalize_product_query(lq);
        auto t0 = Clock::now();
        if (count) benchmark::DoNotOptimize(tamro::count_products_plain(s.conn(), s.branch, f));
        else benchmark::DoNotOptimize(tamro::query_products_plain(s.conn(), s.branch, f));
        ms.push_back(ms_since(t0));
    }
    return ms;
}

void report(benchmark::State& state, const std::vector<double>& indexed, const std::vector<double>& plain) {
    tamro::bench::report_calls(state, indexed);
    state.counters["plain_p50_ms"] = percentile(plain, 0.50);
    state.counters["plain_max_ms"] = percentile(plain, 1.0);
    state.counters["plain_over_indexed_p50"] = percentile(plain, 0.50) / percentile(indexed, 0.50);
}

void BM_ListProducts_Search(benchmark::State& state) {
    Store& s = search_store();
    Json page = {{"limit", 100}};
    // The index is built by the first search: its round is listed apart.
    state.counters["first_round_max_ms"] = percentile(time_calls(s, "list_products", page, 1), 1.0);
    for (auto _ : state) {
        std::vector<double> indexed = time_calls(s, "list_products", page, 25);
        std::vector<double> plain = time_plain(s, false, page);
        report(state, indexed, plain);
    }
    auto st = tamro::product_search_stats(s.conn());
    state.counters["index_MiB"] = static_cast<double>(st.memory_bytes) / (1 << 20);
    state.counters["fallbacks"] = static_cast<double>(st.fallbacks);
}
BENCHMARK(BM_ListProducts_Search)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CountProducts_Search(benchmark::State& state) {
    Store& s = search_store();
    Json filter = Json::object();
    state.counters["first_round_max_ms"] = percentile(time_calls(s, "count_products", filter, 1), 1.0);
    for (auto _ : state) {
        std::vector<double> indexed = time_calls(s, "count_products", filter, 25);
        std::vector<double> plain = time_plain(s, true, filter);
        report(state, indexed, plain);
    }
}
BENCHMARK(BM_CountProducts_Search)->Unit(benchmark::kSecond)->Iterations(1);

// The same with the active and schedule filters on.
void BM_ListProducts_SearchFiltered(benchmark::State& state) {
    Store& s = search_store();
    Json page = {{"limit", 100}, {"only_active", true}, {"schedule", "H"}};
    state.counters["first_round_max_ms"] = percentile(time_calls(s, "list_products", page, 1), 1.0);
    for (auto _ : state) report(state, time_calls(s, "list_products", page, 10), time_plain(s, false, page));
}
BENCHMARK(BM_ListProducts_SearchFiltered)->Unit(benchmark::kSecond)->Iterations(1);

// The first search after the index was dropped (as after an import): a
// rebuild from the table.
void BM_SearchIndexRebuild(benchmark::State& state) {
    Store& s = search_store();
    Json args = {{"query", {{"q", "para"}}}};
    for (auto _ : state) {
        state.PauseTiming();
        tamro::invalidate_product_search(s.conn());
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.call("count_products", args));
    }
}
BENCHMARK(BM_SearchIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index over the large store (TAMRO_BENCH_STORE, opened read-only, so
// never migrated or written): its size before and after the names' word
// starts are read, the build (by a count), the first list (which reads the
// word starts), and the searches of the table after that (the page's ids
// alone, no rows read).
void BM_ProductSearchIndex_LargeStore(benchmark::State& state) {
    const char* given = getenv("TAMRO_BENCH_STORE");
    if (!given || !*given) {
        state.SkipWithError("TAMRO_BENCH_STORE names no store");
        return;
    }
    const std::string db = (std::filesystem::path(given) / "tamro.db").string();
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("the store could not be opened");
        sqlite3_close(c);
        return;
    }
    std::string branch;
    if (auto b = tamro::db::query_opt_text(c, "SELECT branch_id FROM products GROUP BY branch_id ORDER BY COUNT(*) "
                                              "DESC LIMIT 1");
        b.ok() && *b)
        branch = **b;
    auto filter = [](const std::string& q) {
        tamro::ProductListQuery lq;
        tamro::Decoder<tamro::ProductListQuery>::decode(Json{{"q", q}, {"limit", 100}}, lq);
        return tamro::normalize_product_query(lq);
    };
    std::vector<double> ms;
    for (auto _ : state) {
        tamro::invalidate_product_search(c);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(tamro::search_product_count(c, branch, filter("zzqx")));
        state.counters["build_ms"] = ms_since(t0);
        state.counters["built_MiB"] =
            static_cast<double>(tamro::product_search_stats(c).memory_bytes) / (1 << 20);
        t0 = Clock::now();
        benchmark::DoNotOptimize(tamro::search_product_ids(c, branch, filter("ltd")));
        state.counters["first_ranked_ms"] = ms_since(t0);
        for (int round = 0; round < 5; ++round)
            for (const std::string& q : kSearches) {
                t0 = Clock::now();
                auto r = tamro::search_product_ids(c, branch, filter(q));
                ms.push_back(ms_since(t0));
                if (!r.ok() || !*r) state.SkipWithError("the index did not answer");
            }
    }
    tamro::bench::report_calls(state, ms);
    const auto st = tamro::product_search_stats(c);
    state.counters["products"] = static_cast<double>(st.products);
    state.counters["words"] = static_cast<double>(st.words);
    state.counters["index_MiB"] = static_cast<double>(st.memory_bytes) / (1 << 20);
    sqlite3_close(c);
}
BENCHMARK(BM_ProductSearchIndex_LargeStore)->Unit(benchmark::kSecond)->Iterations(1);

void BM_FindProductByBarcode_Command(benchmark::State& state) {
    Store& s = search_store();
    std::vector<double> ms;
    size_t i = 0;
    for (auto _ : state) {
        Json args = {{"barcode", barcode_of((i++ * 7919) % s.products)}};
        auto t0 = Clock::now();
        tamro::Reply r = s.call("find_product_by_barcode", args);
        ms.push_back(tamro::bench::serialised_ms(t0, r));
    }
    if (!ms.empty()) {
        state.counters["first_ms"] = ms.front();
        ms.erase(ms.begin());
    }
    tamro::bench::report_calls(state, ms);
}
BENCHMARK(BM_FindProductByBarcode_Command)->Unit(benchmark::kMicrosecond);

// The lookup's statement on raw SQLite, every column copied out.
void BM_FindProductByBarcode_RawSqlite(benchmark::State& state) {
    Store& s = search_store();
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string(tamro::kProductSelect) +
                      " WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.barcode = ?2 ORDER "
                      "BY (SELECT COALESCE(SUM(sl.qty_delta), 0) FROM batches b JOIN stock_ledger sl ON sl.batch_id = "
                      "b.id WHERE b.product_id = p.id AND b.deleted_at IS NULL) DESC, p.id LIMIT 1";
    sqlite3_prepare_v2(s.conn(), sql.c_str(), -1, &st, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        std::string code = barcode_of((i++ * 7919) % s.products);
        sqlite3_bind_text(st, 1, s.branch.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, code.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < 26; ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                std::string v = t ? reinterpret_cast<const char*>(t) : "";
                benchmark::DoNotOptimize(v);
            }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_FindProductByBarcode_RawSqlite)->Unit(benchmark::kMicrosecond);

// The stock filter over the same store once one product in five has a
// batch, four in five of those with stock: a page of 100 in stock, with and
// without a search text.
void add_stock(Store& s) {
    static bool done = false;
    if (done) return;
    done = true;
    sqlite3* c = s.conn();
    std::string now = tamro::now_timestamp();
    std::vector<std::string> ids;
    {
        auto q = tamro::db::query(c, "SELECT id FROM products ORDER BY id");
        while (*q->step()) ids.push_back(q->text(0));
    }
    (void)tamro::db::exec(c, "BEGIN");
    auto b = tamro::db::prepare(c,
                                "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, gst_rate, "
                                "created_at, updated_at) VALUES (?1, ?2, ?3, 'B1', '2030-01-31', '10', '12', ?4, ?4)");
    auto l = tamro::db::prepare(c,
                                "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, "
                                "at, created_at) VALUES (?1, ?2, ?3, ?4, 'OPENING', ?5, ?6, ?6)");
    for (size_t i = 0; i < ids.size(); i += 5) {
        std::string batch = tamro::new_id();
        (void)b->bind_all(batch, s.branch, ids[i], now);
        (void)b->run();
        (void)b->reset();
        (void)l->bind_all(tamro::new_id(), s.branch, ids[i], batch, static_cast<int64_t>(i % 25 == 0 ? 0 : 10), now);
        (void)l->run();
        (void)l->reset();
    }
    (void)tamro::db::exec(c, "COMMIT");
}

void BM_ListProducts_OnlyWithStock(benchmark::State& state) {
    Store& s = search_store();
    add_stock(s);
    Json page = {{"limit", 100}, {"only_with_stock", true}};
    state.counters["first_round_max_ms"] = percentile(time_calls(s, "list_products", page, 1), 1.0);
    for (auto _ : state) {
        std::vector<double> indexed = time_calls(s, "list_products", page, 5);
        // No search text at all: the first page of the whole list.
        for (int i = 0; i < 20; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = s.call("list_products", {{"query", page}});
            indexed.push_back(tamro::bench::serialised_ms(t0, r));
        }
        report(state, indexed, time_plain(s, false, page));
    }
}
BENCHMARK(BM_ListProducts_OnlyWithStock)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DedupeProducts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store s(250000, 5);
            state.ResumeTiming();
            tamro::Reply r = s.call("dedupe_products", Json::object());
            state.PauseTiming();
            if (!r.ok) state.SkipWithError(r.value.dump().c_str());
            state.counters["groups"] = static_cast<double>(r.value.value("duplicate_groups", 0));
            state.counters["removed"] = static_cast<double>(r.value.value("products_removed", 0));
            state.counters["remaining"] = static_cast<double>(r.value.value("products_remaining", 0));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DedupeProducts)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
