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

// A strip's working plane of the 4x enlargement of a 4000 x 3000 photograph on eight threads
// (about 1120 x 870 samples), blurred at the widths its sharpening takes (sigma x 100); a wide
// short strip; a 256 x 256 plane, whose line blocks (70 KiB with their padding) stay in the
// second-level cache; and a 96 x 96 plane, whose blocks (29 KiB) fit the first-level cache, the
// reference for what the caches cost the others (its padding adds a fifth to the steps per
// sample). The strip of a 16-bit render takes the 16-bit paths (conversions, transposes).
template <typename T> void BM_RecursiveGaussianBlurStrip(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const double sigma = static_cast<double>(state.range(2)) / 100.0;
    auto plane = testimages::MakeNoisePlane<T>(IntRect(0, 0, width, height), 1);
    NeverAbort never;
    for (auto _ : state) {
        RecursiveGaussianBlur(*plane, never, true, nullptr, sigma, 0, 1);
        benchmark::ClobberMemory();
    }
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(width) * height,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
BENCHMARK_TEMPLATE(BM_RecursiveGaussianBlurStrip, uint8_t)
    ->Args({ 1120, 870, 115 })
    ->Args({ 1120, 870, 160 })
    ->Args({ 4000, 300, 115 })
    ->Args({ 256, 256, 115 })
    ->Args({ 96, 96, 115 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RecursiveGaussianBlurStrip, uint16_t)->Args({ 1120, 870, 115 })->Unit(benchmark::kMillisecond);
