/*
 * Benchmarks the decimal helpers (multiply and round, parse, format, divide) and, through an
 * in-memory SQLite table, the dec_sum aggregate against SQLite's own REAL sum. The arithmetic
 * cases draw operands from generated arrays and step an index each iteration, so successive
 * iterations see different values. The SQL case shares one database, built on first use, and
 * reruns a single prepared statement.
 */
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/sql_functions.h"
#include "util/decimal.h"

namespace tamro {
namespace {

std::vector<Decimal> two_place_amounts(int n) {
    std::vector<Decimal> v;
    // The modulo binds before the addition, so i = 1 gives 12345 + 7919 = 20264, paired with 2.
    for (int i = 0; i < n; ++i) v.push_back(Decimal{int128_t(12345 + i * 7919 % 1000003), 2});
    return v;
}

// A line's rate × quantity-like product rounded back to paise.
void BM_DecimalMulRound2(benchmark::State& state) {
    auto a = two_place_amounts(1024);
    // Lengths 1024 and 1031 differ, so a and b operands pair differently on each pass rather than
    // repeating the same products.
    auto b = two_place_amounts(1031);
    size_t i = 0;
    for (auto _ : state) {
        auto p = mul(a[i & 1023], b[i % 1031]);
        Decimal r = round_dp(*p, 2);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BM_DecimalMulRound2);

void BM_DecimalParse(benchmark::State& state) {
    const std::vector<std::string> texts = {"12.50", "1234.5", "-0.05", "99999.99", "7",
                                            "0.1234567890123456789012345678"};
    size_t i = 0;
    for (auto _ : state) {
        auto r = parse_decimal(texts[i % texts.size()]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BM_DecimalParse);

void BM_DecimalToString(benchmark::State& state) {
    auto v = two_place_amounts(1024);
    size_t i = 0;
    for (auto _ : state) {
        std::string s = decimal_to_string(v[i & 1023]);
        benchmark::DoNotOptimize(s);
        ++i;
    }
}
BENCHMARK(BM_DecimalToString);

void BM_DecimalDivRound4(benchmark::State& state) {
    auto a = two_place_amounts(1024);
    size_t i = 0;
    for (auto _ : state) {
        // The divisor runs from 1 to 30 and is never zero.
        auto q = div(a[i & 1023], from_int(int64_t(1 + i % 30)), 4);
        benchmark::DoNotOptimize(q);
        ++i;
    }
}
BENCHMARK(BM_DecimalDivRound4);

// dec_sum over 100k money texts against SQLite's own SUM over the same column
// (arg 0: SUM(CAST(amount AS REAL)), the float baseline; arg 1: dec_sum).
sqlite3* money_db() {
    // The static initialiser builds the table once per process, so both arguments of BM_SqlSum100k
    // read the same rows.
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        (void)register_sql_functions(d);
        // Row i holds printf('%d.%02d', i % 5000, i % 100); i = 12345 gives '2345.45'.
        sqlite3_exec(d,
                     "CREATE TABLE m (amount TEXT);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                     "WHERE i < 100000) INSERT INTO m SELECT printf('%d.%02d', i % 5000, i % 100) "
                     "FROM s;",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void BM_SqlSum100k(benchmark::State& state) {
    sqlite3* db = money_db();
    const char* sql = state.range(0) == 0 ? "SELECT SUM(CAST(amount AS REAL)) FROM m"
                                          : "SELECT dec_sum(amount) FROM m";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        // Resetting lets the next iteration step the same statement from its start.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SqlSum100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamro
