/*
 * Times id generation and timestamp reading call by call, with new_id also timed from four threads
 * at once.
 */
#include <benchmark/benchmark.h>

#include "util/ids.h"
#include "util/time.h"

namespace {

void BM_NewId(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tamro::new_id());
}
BENCHMARK(BM_NewId);
BENCHMARK(BM_NewId)->Threads(4);

void BM_NowTimestamp(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tamro::now_timestamp());
}
BENCHMARK(BM_NowTimestamp);

}  // namespace
