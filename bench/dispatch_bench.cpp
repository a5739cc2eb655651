// The dispatcher's own cost: decoding the keyed arguments of a trivial
// command, running its body (which does no work) and writing the reply
// envelope as text, in process. A second case adds parsing the request's
// JSON text, as the serve and call transports do.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "commands/registry.h"
#include "shell/envelope.h"

namespace {

using namespace tamro;

struct EchoQuery {
    std::optional<std::string> q;
    std::optional<int64_t> limit;
};

Result<Json> echo(Ctx&, std::string id, std::optional<int64_t> limit, std::optional<bool> only_active) {
    Json out = Json::object();
    out["id"] = std::move(id);
    out["limit"] = limit.value_or(500);
    out["only_active"] = only_active.value_or(true);
    return out;
}

const Registry& bench_table() {
    static const Registry r = [] {
        Registry t;
        t.add("echo", echo, key<std::string>("id"), key<std::optional<int64_t>>("limit"),
              key<std::optional<bool>>("onlyActive"));
        return t;
    }();
    return r;
}

struct NoState {
    DbState db;
    AuthState auth;
    AppServices app;
    Ctx ctx{db, auth, app};
};

const char* kRequest = R"({"id":"0190f1d2-7c3a-7b8e-9d00-1a2b3c4d5e6f","limit":50,"onlyActive":null,"extra":"ignored"})";

void BM_DispatchTrivial(benchmark::State& state) {
    NoState s;
    const Json args = Json::parse(kRequest);
    for (auto _ : state) {
        Reply r = dispatch_with(bench_table(), s.ctx, "echo", args);
        std::string text = reply_envelope(r);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_DispatchTrivial)->Unit(benchmark::kMicrosecond);

void BM_DispatchTrivialFromText(benchmark::State& state) {
    NoState s;
    const std::string request = kRequest;
    for (auto _ : state) {
        Json args = Json::parse(request);
        Reply r = dispatch_with(bench_table(), s.ctx, "echo", args);
        std::string text = reply_envelope(r);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_DispatchTrivialFromText)->Unit(benchmark::kMicrosecond);

// The argument-decoding refusal path: the plain-string reply.
void BM_DispatchBadArgument(benchmark::State& state) {
    NoState s;
    const Json args = Json::parse(R"({"id":17})");
    for (auto _ : state) {
        Reply r = dispatch_with(bench_table(), s.ctx, "echo", args);
        std::string text = reply_envelope(r);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_DispatchBadArgument)->Unit(benchmark::kMicrosecond);

}  // namespace
