// Recursive Gaussian blur cost per sample at 8 and 16 bits (the counter time_per_sample).
#include "base/AbortTester.h"
#include "render/RecursiveGaussianBlur.h"
#include "testing/ImageBuilders.h"

#include <benchmark/benchmark.h>

namespace {

template <typename T> void BM_RecursiveGaussianBlur(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const double sigma = static_cast<double>(state.range(1));
    auto plane = testimages::MakeNoisePlane<T>(IntRect(0, 0, side, side), 1);
    NeverAbort never;
    for (auto _ : state) {
        RecursiveGaussianBlur(*plane, never, true, nullptr, sigma, 0, 1);
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(side) * side;
    // Seconds per sample, printed with its SI prefix (for example "9.5ns").
    state.counters["time_per_sample"] = benchmark::Counter(
        samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// 2048 puts the rows a power of two apart (the worst case for the caches); 2000 does not.
BENCHMARK_TEMPLATE(BM_RecursiveGaussianBlur, uint8_t)
    ->Args({ 2048, 2 })
    ->Args({ 2048, 20 })
    ->Args({ 2000, 2 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RecursiveGaussianBlur, uint16_t)
    ->Args({ 2048, 2 })
    ->Args({ 2048, 20 })
    ->Args({ 2000, 2 })
    ->Unit(benchmark::kMillisecond);
