// Benchmarks of the film grain: the fractal noise rows alone, and the whole pass on a strip
// with alpha (the pass on an RGB strip is in passes_bench).
#include "base/AbortTester.h"
#include "render/GrainPass.h"
#include "render/NoiseField.h"
#include "testing/ImageBuilders.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const IntRect kStrip(0, 0, 1024, 1024);

// Seconds per pixel of the strip, printed with its SI prefix (for example "2.1ns").
void CountPixels(benchmark::State& state, int64_t pixels)
{
    state.counters["time_per_pixel"] = benchmark::Counter(static_cast<double>(pixels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The default grain's field (240 ppi, 8-bit amplitude) over the strip's rows.
void BM_NoiseRows(benchmark::State& state)
{
    const FBMFieldFast field(73, Vector2<float>(2.85f, 2.85f), 3.825f, 0.65f);
    FBMFieldFast::RowSampler sampler(field, kStrip.left, kStrip.Width());
    std::vector<float> row(static_cast<size_t>(kStrip.Width()));
    for (auto _ : state) {
        for (int y = kStrip.top; y < kStrip.bottom; ++y) {
            sampler.Row(y, row.data());
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK(BM_NoiseRows)->Unit(benchmark::kMillisecond);

template <typename T> void BM_AddGrainRGBA(benchmark::State& state)
{
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(true), 1);
    auto working = source->Clone();
    NeverAbort never;
    for (auto _ : state) {
        AddGrain(*working, 42, nullptr, never, 240.0f, 0.15f, 1.0);
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_AddGrainRGBA, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddGrainRGBA, uint16_t)->Unit(benchmark::kMillisecond);

} // namespace
