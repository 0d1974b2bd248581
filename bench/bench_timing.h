#pragma once

// The clock and the medians the benchmarks report their runs by.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace kz::bench {

using Clock = std::chrono::steady_clock;

// Seconds from `start` to now.
inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `v`; needs at least one value.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    return v.size() % 2 == 1 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// The median of the pairs' ratios, a[i] / b[i], over the pairs both hold.
inline double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
    return median(ratios);
}

}  // namespace kz::bench
