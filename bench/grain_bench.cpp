// Benchmarks of the film grain: the fractal noise rows alone, the grained samples alone, and the
// whole pass on a strip with alpha (the pass on an RGB strip is in passes_bench).
#include "base/AbortTester.h"
#include "render/GrainKernels.h"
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

// The default grain's field (240 ppi, 8-bit amplitude) over rows of the strip's height and the
// argument's width (the render's strips are several thousand columns wide, whose tables no
// longer fit the nearer caches).
void BM_NoiseRows(benchmark::State& state)
{
    const FBMFieldFast field(73, Vector2<float>(2.85f, 2.85f), 3.825f, 0.65f);
    const int width = static_cast<int>(state.range(0));
    FBMFieldFast::RowSampler sampler(field, kStrip.left, width);
    std::vector<float> row(static_cast<size_t>(width));
    for (auto _ : state) {
        for (int y = kStrip.top; y < kStrip.bottom; ++y) {
            sampler.Row(y, row.data());
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    CountPixels(state, static_cast<int64_t>(width) * kStrip.Height());
}
BENCHMARK(BM_NoiseRows)->Arg(1024)->Arg(4096)->Arg(10240)->Unit(benchmark::kMillisecond);

// The grained samples alone: a row of grain added to the strip's RGB rows.
template <typename T> void BM_GrainPixelsRGB(benchmark::State& state)
{
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(false), 1);
    auto working = source->Clone();
    const size_t width = static_cast<size_t>(kStrip.Width());
    std::vector<float> grain(width);
    for (size_t i = 0; i < width; ++i)
        grain[i] = static_cast<float>(static_cast<int>(i * 37 % 101) - 50) * 0.0765f;
    for (auto _ : state) {
        for (int y = kStrip.top; y < kStrip.bottom; ++y)
            grain_kernels::GrainPixels(working->PixelAddress(kStrip.left, y), grain.data(), width,
                static_cast<int>(working->pixelStep), 0, 3);
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_GrainPixelsRGB, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GrainPixelsRGB, uint16_t)->Unit(benchmark::kMillisecond);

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
