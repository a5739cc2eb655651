// Small pieces the benchmarks share: timing and percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tamro::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The p-th percentile (0..1) of the samples, nearest rank; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The i-th synthetic barcode: "890" and ten digits.
inline std::string barcode_of(size_t i) {
    std::string n = std::to_string(i);
    return "890" + std::string(10 - n.size(), '0') + n;
}

}  // namespace tamro::bench
