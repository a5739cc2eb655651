// `login` against the one Argon2id verification it must do, measured in the
// same run. Counters: verify_ms is the median bare libargon2 verification of
// the stored text, login_ms the median whole command through the
// dispatcher, and overhead_ms the median of the paired differences.
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"

namespace {

namespace fs = std::filesystem;
using namespace tamro;

struct Store {
    fs::path dir;
    std::unique_ptr<App> app;
    std::string hash;
    Store() {
        dir = fs::temp_directory_path() / ("tamro-bench-login-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("TAMRO_LOG", "warn", 0);
        SetupOutcome out = setup_app(dir.string(), Transport::Call);
        if (!out.app) std::abort();
        app = std::move(out.app);
        Ctx ctx = app->ctx();
        Reply r = dispatch(ctx, "complete_setup",
                           Json{{"input",
                                 {{"name", "Bench"},
                                  {"code", "B"},
                                  {"admin_username", "admin"},
                                  {"admin_full_name", "A"},
                                  {"admin_email", "a@b.c"},
                                  {"admin_password", "counter-password"}}}});
        if (!r.ok) std::abort();
        auto h = db::query_opt_text(app->db.conn.get(), "SELECT password_hash FROM users");
        hash = **h;
    }
    ~Store() {
        app.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

double ms_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

Store& store_once() {
    static Store store;
    return store;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_LoginVsArgon2Verify(benchmark::State& state) {
    Store& store = store_once();
    Ctx ctx = store.app->ctx();
    const Json args{{"input", {{"username", "admin"}, {"password", "counter-password"}}}};
    std::vector<double> verify_ms, login_ms, diff_ms;
    int n = 0;
    auto verify = [&] {
        if (argon2id_verify(store.hash.c_str(), "counter-password", 16) != ARGON2_OK)
            state.SkipWithError("verify failed");
    };
    auto login = [&] {
        Reply r = dispatch(ctx, "login", args);
        if (!r.ok) state.SkipWithError(r.value.dump().c_str());
    };
    for (auto _ : state) {
        // Alternate the order so neither side always runs on a warm cache.
        double v = 0, l = 0;
        if (n++ % 2 == 0) {
            v = ms_of(verify);
            l = ms_of(login);
        } else {
            l = ms_of(login);
            v = ms_of(verify);
        }
        state.SetIterationTime(l / 1000.0);
        verify_ms.push_back(v);
        login_ms.push_back(l);
        diff_ms.push_back(l - v);
    }
    // Medians: one slow verification on a busy machine moves a mean by
    // more than the whole overhead being measured.
    state.counters["verify_ms"] = median(verify_ms);
    state.counters["login_ms"] = median(login_ms);
    state.counters["overhead_ms"] = median(diff_ms);
}
BENCHMARK(BM_LoginVsArgon2Verify)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);

// The same command with a wrong password: the same one verification.
void BM_LoginWrongPassword(benchmark::State& state) {
    Store& store = store_once();
    Ctx ctx = store.app->ctx();
    const Json args{{"input", {{"username", "admin"}, {"password", "wrong"}}}};
    for (auto _ : state) benchmark::DoNotOptimize(dispatch(ctx, "login", args));
}
BENCHMARK(BM_LoginWrongPassword)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
