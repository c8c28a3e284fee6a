// Timing helpers shared by the benchmarks: every figure is printed beside a baseline measured in
// the same run, so results compare across machines as ratios.
#pragma once

#include <chrono>
#include <cstdio>

namespace bench {

struct CallCost {
    double nsPerCall = 0;
    long long calls = 0;
};

// Calls fn in growing batches until at least minSeconds have passed; returns the mean cost.
template <typename Fn> CallCost MeasureCall(Fn &&fn, double minSeconds)
{
    using Clock = std::chrono::steady_clock;
    long long calls = 0;
    long long batch = 1;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < minSeconds) {
        for (long long i = 0; i < batch; ++i)
            fn();
        calls += batch;
        if (batch < (1 << 20))
            batch *= 2;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return {elapsed * 1e9 / double(calls), calls};
}

inline void PrintCost(const char *label, const CallCost &cost)
{
    std::printf("  %-34s %14.1f ns per call (%lld calls)\n", label, cost.nsPerCall, cost.calls);
}

} // namespace bench
