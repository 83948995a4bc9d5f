// Throughput of the guided and per-channel bilateral filters on a 2-megapixel RGB image.
#include "imaging/BilateralFilter.h"
#include "imaging/ChannelBilateralFilter.h"
#include "testing/ImageBuilders.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const IntRect kBounds(0, 0, 1600, 1200);

// The enlargement pass's window: size 2 × ceil(sigma) + 1.
int WindowFor(double sigmaSpatial)
{
    // Rounding up before doubling keeps the size odd, so the window has a centre sample: sigma 1
    // gives 3, 1.2 gives 5.
    return 2 * static_cast<int>(std::ceil(sigmaSpatial)) + 1;
}

template <typename T, typename Filter> void Run(benchmark::State& state, double rangeSigma)
{
    const double sigmaSpatial = static_cast<double>(state.range(0));
    const auto source = testimages::MakeNoiseImage<T>(kBounds, PixelOrganization::MakeRGB(), 2, 0.3, 0.7);
    // The clone gives the output the source's shape, and a separate output lets each iteration
    // filter the same input.
    auto destination = source->Clone();
    Filter filter(WindowFor(sigmaSpatial), sigmaSpatial, rangeSigma);
    NeverAbort never;
    for (auto _ : state) {
        filter.Filter(*destination, *source, kBounds, never, nullptr, 0.0, 1.0);
        // Makes the compiler treat the filtered pixels as read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    // Items are pixels, not channel samples: 1600 × 1200 = 1,920,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kBounds.Area());
}

void BM_Bilateral_8bit(benchmark::State& s)
{
    Run<uint8_t, BilateralFilter<uint8_t>>(s, 20.0);
}
void BM_Bilateral_16bit(benchmark::State& s)
{
    // The range sigma is larger for the wider sample type: 20 × 128.5 = 2570.
    Run<uint16_t, BilateralFilter<uint16_t>>(s, 20.0 * 128.5);
}
void BM_ChannelBilateral_8bit(benchmark::State& s)
{
    Run<uint8_t, ChannelBilateralFilter<uint8_t>>(s, 20.0);
}

} // namespace

// Each Arg is the spatial sigma that Run reads, here giving windows of 3 and 5.
BENCHMARK(BM_Bilateral_8bit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bilateral_16bit)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelBilateral_8bit)->Arg(2)->Unit(benchmark::kMillisecond);
