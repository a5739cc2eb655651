// `tamro serve` from outside: the real executable, clients over loopback.
//
// BM_ServeShortCallsBesideValuations: a store of 20,000 products (one batch
// each) and 2,000 bills made through `tamro call`; 8 clients on kept-open
// connections calling 40 % product searches and 20 % stock searches (a page
// of 50, as the screens ask), 20 % get_bill and 20 % create_bill, first alone (the baseline) and then beside a ninth
// client running stock valuations back to back. Counters: the short calls'
// p50/p99 in each phase and each kind's p99, ratio_p99 (beside over alone),
// the valuations' median and how many ran, and stale_reads (a bill not
// found by get_bill straight after its create_bill was acknowledged). With TAMRO_SERVE_BENCH_STORE naming a data
// folder (a copy of the large store: bills are written to it) the mix runs
// on that store instead.
//
// BM_ServeGetBillKeptOpen: get_bill over one kept-open connection against
// the same bill read by hand through SQLite, alternated.
//
// BM_ServeCallBesideSlowClients: 150 clients connected and silent and 150
// sending their headers a line a second, while a client makes 200 calls,
// each on a new connection as a page's first call is; the same 200 calls
// with no other client first (the baseline). Counters: p50/p99 of both and
// ratio_p99.
//
// BM_ServeStockListsSideBySide: stock searches from 1, 2 and 4 clients at
// once on a copy of a large store: calls a second and p50/p99.
//
// TAMRO_BENCH_EXE names the program to serve with (an older build, to
// compare with the same clients); the one built here by default.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include "../tests/build_paths.h"
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/serve_process.h"
#include "bench_util.h"
#include <sqlite3.h>
#include "shell/http.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::ms_since;
using tamro::bench::percentile;
using tamro::bench::median;

std::vector<char*> environment(const std::string& data_dir, std::vector<std::string>& keep) {
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (kv.rfind("TAMRO_DATA_DIR=", 0) != 0 && kv.rfind("TAMRO_LOG=", 0) != 0) keep.push_back(kv);
    }
    keep.push_back("TAMRO_DATA_DIR=" + data_dir);
    keep.push_back("TAMRO_LOG=warn");
    std::vector<char*> envp;
    for (auto& s : keep) envp.push_back(s.data());
    envp.push_back(nullptr);
    return envp;
}

// Feeds `lines` to one `tamro call` stream; the reply lines.
std::vector<Json> call_stream(const std::string& data_dir, const std::vector<Json>& lines) {
    const fs::path in = fs::path(data_dir) / "stream.in", out = fs::path(data_dir) / "stream.out";
    {
        std::ofstream f(in);
        for (const Json& l : lines) f << l.dump() << '\n';
    }
    std::vector<std::string> keep;
    std::vector<char*> envp = environment(data_dir, keep);
    std::string exe = TAMRO_EXE, sub = "call";
    char* argv[] = {exe.data(), sub.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv, envp.data()) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
    std::vector<Json> replies;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) replies.push_back(Json::parse(line, nullptr, false));
    return replies;
}

Json login_line() {
    return {{"cmd", "login"}, {"args", {{"input", {{"username", "admin"}, {"password", "pw-123"}}}}}};
}

struct Store {
    std::vector<std::string> products, bills;
    std::vector<std::string> words{"para", "amox", "cef", "dolo", "crocin"};  // searched for
};

// A store made elsewhere (TAMRO_SERVE_BENCH_STORE, a data folder: a copy,
// since bills are written to it): products with stock to bill, bills to
// read, and numbers to search for (its products are named "Product N").
Store existing_store(const std::string& dir) {
    Store s;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir + "/tamro.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return s;
    }
    auto column = [db](const char* sql, std::vector<std::string>& out) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    };
    // Unscheduled products: a Schedule H sale needs the prescription.
    s.products = tamro::bench::unscheduled_products_in_stock(db, 1000, 20000);
    column("SELECT id FROM bills ORDER BY rowid DESC LIMIT 20000", s.bills);
    sqlite3_close(db);
    s.words = {"Product 12", "Product 7", "duct 99", "Product 345", "uct 4"};
    return s;
}

Store make_store(const std::string& dir, int n_products, int n_bills) {
    Store s;
    std::vector<Json> lines = {
        {{"cmd", "complete_setup"},
         {"args",
          {{"input",
            {{"name", "Sharma Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"}, {"admin_full_name", "R Sharma"},
             {"admin_email", "owner@example.in"}, {"admin_password", "pw-123"}}}}}},
        login_line(),
        {{"cmd", "create_supplier"}, {"args", {{"input", {{"name", "Acme Pharma"}, {"state_code", "27"}}}}}}};
    const char* words[] = {"para", "amox", "cef", "dolo", "crocin", "azith", "metf", "pan", "rab", "vit"};
    for (int i = 0; i < n_products; ++i)
        lines.push_back({{"cmd", "create_product"},
                         {"args",
                          {{"input",
                            {{"name", std::string(words[i % 10]) + words[(i / 10) % 10] + " " + std::to_string(i)},
                             {"hsn_code", "3004"},
                             {"gst_rate", "12"},
                             {"base_unit", "tab"},
                             {"pack_unit", "strip"},
                             {"conv_pack_to_base", 10}}}}}});
    std::vector<Json> r = call_stream(dir, lines);
    if (r.size() < 3 || !r[2].value("ok", false)) return s;
    const std::string supplier = r[2]["value"]["id"];
    for (size_t i = 3; i < r.size(); ++i)
        if (r[i].value("ok", false)) s.products.push_back(r[i]["value"]["id"]);

    lines = {login_line()};
    for (size_t g = 0; g < s.products.size(); g += 50) {
        Json grn_lines = Json::array();
        for (size_t k = g; k < std::min(g + 50, s.products.size()); ++k)
            grn_lines.push_back({{"product_id", s.products[k]}, {"batch_no", "B" + std::to_string(k)},
                                 {"expiry_date", "2030-12-31"}, {"pack_qty", 1000}, {"pack_rate", "10"}, {"mrp", "15"}});
        lines.push_back({{"cmd", "create_grn"},
                         {"args",
                          {{"input",
                            {{"supplier_id", supplier},
                             {"supplier_invoice_no", "A" + std::to_string(g)},
                             {"supplier_invoice_date", "2026-04-10"},
                             {"lines", grn_lines}}}}}});
    }
    std::mt19937 rng(7);
    for (int b = 0; b < n_bills; ++b) {
        Json bill_lines = Json::array();
        for (int k = 0; k < 3; ++k)
            bill_lines.push_back({{"product_id", s.products[rng() % s.products.size()]}, {"pack_qty", 1}});
        lines.push_back(
            {{"cmd", "create_bill"}, {"args", {{"input", {{"payment_mode", "CASH"}, {"lines", bill_lines}}}}}});
    }
    r = call_stream(dir, lines);
    for (const Json& j : r)
        if (j.value("ok", false) && j["value"].is_object() && j["value"].contains("bill_no"))
            s.bills.push_back(j["value"]["id"]);
    return s;
}

// One `tamro serve` for one benchmark, started as the tests start it.
struct Serve {
    tamro::testing::Server proc;
    int port = 0;
    std::string token;

    bool start(const std::string& dir) {
        if (const char* exe = std::getenv("TAMRO_BENCH_EXE"); exe && *exe) proc.exe = exe;
        if (!proc.start(dir)) return false;
        port = proc.port;
        token = proc.token;
        return true;
    }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        // As a browser's: the client writes a request's head and body
        // apart, and without this its second write would wait for the
        // server's delayed acknowledgement of the first (40 ms).
        c->set_tcp_nodelay(true);
        c->set_read_timeout(120, 0);
        return c;
    }
    // The call's time in ms, or -1 when it failed; `id` gets the reply's id.
    double call(httplib::Client& c, const std::string& cmd, const Json& args, std::string* id = nullptr) const {
        auto t0 = Clock::now();
        auto res = c.Post(("/api/invoke/" + cmd).c_str(), {{"X-Tamro-Token", token}}, args.dump(), "application/json");
        double ms = ms_since(t0);
        const bool ok = res && res->status == 200 && res->body.rfind("{\"ok\":true", 0) == 0;
        if (ok && id) {
            Json j = Json::parse(res->body, nullptr, false);
            *id = j.is_object() && j["value"].is_object() ? j["value"].value("id", "") : "";
        }
        return ok ? ms : -1;
    }
};

// The mix's calls' times, by kind: product search, stock search, get_bill,
// create_bill.
struct MixTimes {
    std::vector<double> kind[4];
    std::vector<double> all() const {
        std::vector<double> out;
        for (const auto& v : kind) out.insert(out.end(), v.begin(), v.end());
        return out;
    }
};

// 8 clients of the counter's mix for `seconds`. After each acknowledged bill
// the client reads it back on another connection: a miss is a stale read.
MixTimes run_mix(const Serve& srv, const Store& store, double seconds, std::atomic<int>& failures,
                 std::atomic<int>& stale) {
    std::vector<MixTimes> per(8);
    std::vector<std::thread> ts;
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            std::mt19937 rng(static_cast<unsigned>(i) + 1);
            auto c = srv.client(), check = srv.client();
            const std::vector<std::string>& words = store.words;
            while (Clock::now() < until) {
                const unsigned x = rng() % 10;
                double ms;
                size_t k;
                if (x < 4) {
                    k = 0;
                    ms = srv.call(*c, "list_products", {{"query", {{"q", words[rng() % 5]}, {"limit", 50}}}});
                } else if (x < 6) {
                    k = 1;
                    ms = srv.call(*c, "list_stock", {{"query", {{"q", words[rng() % 5]}, {"limit", 50}}}});
                } else if (x < 8) {
                    k = 2;
                    ms = srv.call(*c, "get_bill", {{"id", store.bills[rng() % store.bills.size()]}});
                } else {
                    k = 3;
                    std::string id;
                    ms = srv.call(*c, "create_bill",
                                  {{"input",
                                    {{"payment_mode", "CASH"},
                                     {"lines", Json::array({{{"product_id", store.products[rng() % store.products.size()]},
                                                             {"pack_qty", 1}}})}}}},
                                  &id);
                    if (ms >= 0) {
                        std::string seen;
                        if (srv.call(*check, "get_bill", {{"id", id}}, &seen) < 0 || seen != id) ++stale;
                    }
                }
                if (ms < 0) ++failures;
                else per[static_cast<size_t>(i)].kind[k].push_back(ms);
            }
        });
    for (auto& t : ts) t.join();
    MixTimes all;
    for (auto& p : per)
        for (size_t k = 0; k < 4; ++k) all.kind[k].insert(all.kind[k].end(), p.kind[k].begin(), p.kind[k].end());
    return all;
}

void BM_ServeShortCallsBesideValuations(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-serve-mix-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* existing = std::getenv("TAMRO_SERVE_BENCH_STORE");
    const bool own = !(existing && *existing);
    Store store = own ? make_store(dir.string(), 20000, 2000) : existing_store(existing);
    Serve srv;
    if (store.bills.empty() || store.products.empty() || !srv.start(own ? dir.string() : std::string(existing))) {
        state.SkipWithError("could not make the store or start serve");
        return;
    }
    {
        auto c = srv.client();
        srv.call(*c, "login", {{"input", {{"username", "admin"}, {"password", "pw-123"}}}});
        srv.call(*c, "report_stock_valuation", Json::object());  // every cache warm before timing
        for (const char* cmd : {"list_products", "list_stock"})
            srv.call(*c, cmd, {{"query", {{"q", store.words[0]}, {"limit", 50}}}});
    }
    std::atomic<int> failures{0}, stale{0};
    MixTimes alone, beside;
    std::vector<double> valuations;
    // Each phase long enough for a few of the large store's valuations
    // (some 10 s each); TAMRO_BENCH_MIX_SECONDS sets it.
    double seconds = own ? 5 : 30;
    if (const char* s = std::getenv("TAMRO_BENCH_MIX_SECONDS"); s && std::atof(s) > 0) seconds = std::atof(s);
    for (auto _ : state) {
        alone = run_mix(srv, store, seconds, failures, stale);
        std::atomic<bool> mixing{true};
        std::thread valuer([&] {
            auto c = srv.client();
            while (mixing) {
                double ms = srv.call(*c, "report_stock_valuation", Json::object());
                if (ms < 0) ++failures;
                else valuations.push_back(ms);
            }
        });
        beside = run_mix(srv, store, seconds, failures, stale);
        mixing = false;
        valuer.join();
        state.SetIterationTime(percentile(beside.all(), 0.99) / 1000.0);
    }
    state.counters["alone_p50_ms"] = percentile(alone.all(), 0.5);
    state.counters["alone_p99_ms"] = percentile(alone.all(), 0.99);
    state.counters["p50_ms"] = percentile(beside.all(), 0.5);
    state.counters["p99_ms"] = percentile(beside.all(), 0.99);
    state.counters["ratio_p99"] = percentile(beside.all(), 0.99) / percentile(alone.all(), 0.99);
    const char* kinds[] = {"search", "stock", "get_bill", "create_bill"};
    for (size_t k = 0; k < 4; ++k) {
        state.counters[std::string(kinds[k]) + "_alone_p99_ms"] = percentile(alone.kind[k], 0.99);
        state.counters[std::string(kinds[k]) + "_p99_ms"] = percentile(beside.kind[k], 0.99);
        state.counters[std::string(kinds[k]) + "_p50_ms"] = percentile(beside.kind[k], 0.5);
    }
    state.counters["calls"] = static_cast<double>(beside.all().size());
    state.counters["stale_reads"] = stale.load();
    state.counters["valuations"] = static_cast<double>(valuations.size());
    state.counters["valuation_ms"] = percentile(valuations, 0.5);
    state.counters["failures"] = failures.load();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ServeShortCallsBesideValuations)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Stock searches side by side: 1, 2 and 4 clients (the arg) on kept-open
// connections calling list_stock (a page of 50 for the store's search
// words) for TAMRO_BENCH_MIX_SECONDS (default 10) on TAMRO_SERVE_BENCH_STORE
// (skipped without), once the start-up's reads of the snapshots are done.
// Counters: calls a second, p50/p99, and scaling (calls a second over the
// single client's in the same run, measured first).
void BM_ServeStockListsSideBySide(benchmark::State& state) {
    const char* existing = std::getenv("TAMRO_SERVE_BENCH_STORE");
    if (!existing || !*existing) {
        state.SkipWithError("TAMRO_SERVE_BENCH_STORE names no store");
        return;
    }
    static double single_rate = 0;
    const Store store = existing_store(existing);
    Serve srv;
    if (!srv.start(existing)) {
        state.SkipWithError("could not start serve");
        return;
    }
    {
        auto c = srv.client();
        srv.call(*c, "login", {{"input", {{"username", "admin"}, {"password", "pw-123"}}}});
        // The start-up's snapshot taken: a search after it has been read.
        for (int i = 0; i < 40; ++i) {
            if (srv.call(*c, "list_stock", {{"query", {{"q", store.words[0]}, {"limit", 50}}}}) < 20) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // The other readers' snapshots are read one after the other: done by then.
        std::this_thread::sleep_for(std::chrono::seconds(15));
    }
    double seconds = 10;
    if (const char* v = std::getenv("TAMRO_BENCH_MIX_SECONDS"); v && std::atof(v) > 0) seconds = std::atof(v);
    const int clients = static_cast<int>(state.range(0));
    std::vector<double> all;
    double rate = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> per(static_cast<size_t>(clients));
        std::vector<std::thread> ts;
        const auto t0 = Clock::now();
        const auto until = t0 + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        for (int i = 0; i < clients; ++i)
            ts.emplace_back([&, i] {
                std::mt19937 rng(static_cast<unsigned>(i) + 11);
                auto c = srv.client();
                while (Clock::now() < until) {
                    double ms = srv.call(*c, "list_stock",
                                         {{"query", {{"q", store.words[rng() % store.words.size()]}, {"limit", 50}}}});
                    if (ms >= 0) per[static_cast<size_t>(i)].push_back(ms);
                }
            });
        for (auto& t : ts) t.join();
        const double elapsed = ms_since(t0) / 1000.0;
        for (auto& p : per) all.insert(all.end(), p.begin(), p.end());
        rate = static_cast<double>(all.size()) / elapsed;
        state.SetIterationTime(elapsed);
    }
    if (clients == 1) single_rate = rate;
    state.counters["calls_per_s"] = rate;
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
    if (single_rate > 0) state.counters["scaling"] = rate / single_rate;
}
BENCHMARK(BM_ServeStockListsSideBySide)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A figure of the server's /proc status in MB (VmRSS, VmHWM), or -1.
double proc_mb(pid_t pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    double mb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') mb = std::atof(line + n + 1) / 1024.0;
    std::fclose(f);
    return mb;
}

// The first stock search of a `serve` sent as soon as it answers, while
// its start-up still reads the search snapshot in the background, on
// TAMRO_SERVE_BENCH_STORE (skipped without), for a text that names few
// batches (arg 0) and one that names most (arg 1): the search's time and
// the time from the program's start to its answer, then the same search
// again once the snapshot is taken (the floor), and the server's peak and
// present memory after both. A search that read a snapshot of its own
// beside the start-up's shows in the time and the peak.
void BM_ServeFirstStockSearch(benchmark::State& state) {
    const char* existing = std::getenv("TAMRO_SERVE_BENCH_STORE");
    if (!existing || !*existing) {
        state.SkipWithError("TAMRO_SERVE_BENCH_STORE names no store");
        return;
    }
    const std::string text = state.range(0) == 0 ? "uct 1234" : "Product 1";
    std::vector<double> first, from_start, later, peak, rss;
    for (auto _ : state) {
        Serve srv;
        const auto t0 = Clock::now();
        if (!srv.start(existing)) {
            state.SkipWithError("could not start serve");
            return;
        }
        auto c = srv.client();
        srv.call(*c, "login", {{"input", {{"username", "admin"}, {"password", "pw-123"}}}});
        const Json q = {{"query", {{"q", text}, {"limit", 50}}}};
        first.push_back(srv.call(*c, "list_stock", q));
        from_start.push_back(ms_since(t0));
        std::this_thread::sleep_for(std::chrono::seconds(20));  // the start-up's read taken by then
        srv.call(*c, "list_stock", q);
        later.push_back(srv.call(*c, "list_stock", q));
        peak.push_back(proc_mb(srv.proc.pid, "VmHWM"));
        rss.push_back(proc_mb(srv.proc.pid, "VmRSS"));
    }
    state.SetLabel("q=" + text);
    state.counters["first_ms"] = median(first);
    state.counters["from_start_ms"] = median(from_start);
    state.counters["later_ms"] = median(later);
    state.counters["ratio"] = median(first) / median(later);
    state.counters["peak_mb"] = median(peak);
    state.counters["rss_mb"] = median(rss);
}
BENCHMARK(BM_ServeFirstStockSearch)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The bill row and its lines read by hand, every column as text: what
// get_bill has to read. The time in ms.
double hand_get_bill(sqlite3* db, const std::string& id) {
    auto t0 = Clock::now();
    std::string out;
    for (const char* sql : {"SELECT * FROM bills WHERE id = ?1", "SELECT * FROM bill_lines WHERE bill_id = ?1"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                if (const unsigned char* t = sqlite3_column_text(st, c)) out += reinterpret_cast<const char*>(t);
        sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(out);
    return ms_since(t0);
}

// get_bill over one kept-open connection, call after call, alternated with
// the same bill read by hand (the baseline). Counters: p50/p99 of both and
// ratio_p99. On TAMRO_SERVE_BENCH_STORE when given, else a store of its own.
void BM_ServeGetBillKeptOpen(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-serve-get-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* existing = std::getenv("TAMRO_SERVE_BENCH_STORE");
    const bool own = !(existing && *existing);
    const std::string data = own ? dir.string() : std::string(existing);
    Store store = own ? make_store(data, 2000, 500) : existing_store(data);
    Serve srv;
    sqlite3* db = nullptr;
    if (store.bills.empty() || !srv.start(data) ||
        sqlite3_open_v2((data + "/tamro.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("could not make the store or start serve");
        return;
    }
    std::vector<double> served, hand;
    int failures = 0;
    for (auto _ : state) {
        auto c = srv.client();
        std::mt19937 rng(3);
        for (int i = 0; i < 1000; ++i) {
            const std::string& id = store.bills[rng() % store.bills.size()];
            const double ms = srv.call(*c, "get_bill", {{"id", id}});
            if (ms < 0) ++failures;
            else served.push_back(ms);
            hand.push_back(hand_get_bill(db, id));
        }
        state.SetIterationTime(percentile(served, 0.99) / 1000.0);
    }
    sqlite3_close(db);
    state.counters["p50_ms"] = percentile(served, 0.5);
    state.counters["p99_ms"] = percentile(served, 0.99);
    state.counters["hand_p50_ms"] = percentile(hand, 0.5);
    state.counters["hand_p99_ms"] = percentile(hand, 0.99);
    state.counters["ratio_p99"] = percentile(served, 0.99) / percentile(hand, 0.99);
    state.counters["failures"] = failures;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ServeGetBillKeptOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int raw_connection(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<double> first_calls(const Serve& srv, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        auto c = srv.client();  // a new connection each time
        c->set_keep_alive(false);
        double ms = srv.call(*c, "get_setup_status", Json::object());
        out.push_back(ms < 0 ? 120000 : ms);
    }
    return out;
}

void BM_ServeCallBesideSlowClients(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-serve-slow-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Serve srv;
    if (!srv.start(dir.string())) {
        state.SkipWithError("could not start serve");
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(srv.port);
    std::vector<double> alone, beside;
    for (auto _ : state) {
        alone = first_calls(srv, 200);
        std::vector<int> idle, slow;
        for (int i = 0; i < 150; ++i) idle.push_back(raw_connection(srv.port));
        for (int i = 0; i < 150; ++i) {
            int fd = raw_connection(srv.port);
            const std::string head = "POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host + "\r\n";
            if (fd >= 0) (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            slow.push_back(fd);
        }
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            for (int n = 0; !done; ++n) {
                const std::string line = "X-Line-" + std::to_string(n) + ": 1\r\n";
                for (int fd : slow)
                    if (fd >= 0) (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
                for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        beside = first_calls(srv, 200);
        done = true;
        trickle.join();
        for (int fd : idle)
            if (fd >= 0) ::close(fd);
        for (int fd : slow)
            if (fd >= 0) ::close(fd);
        state.SetIterationTime(percentile(beside, 0.99) / 1000.0);
    }
    state.counters["alone_p50_ms"] = percentile(alone, 0.5);
    state.counters["alone_p99_ms"] = percentile(alone, 0.99);
    state.counters["p50_ms"] = percentile(beside, 0.5);
    state.counters["p99_ms"] = percentile(beside, 0.99);
    state.counters["ratio_p99"] = percentile(beside, 0.99) / percentile(alone, 0.99);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ServeCallBesideSlowClients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
