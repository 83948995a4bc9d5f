// Throughput of the 4-tap (bicubic) and 8-tap (windowed sinc) resamplers on 12-megapixel images.
#include "imaging/ResampleImage.h"
#include "testing/ImageBuilders.h"

#include <benchmark/benchmark.h>

namespace {

// 4000 × 3000 = 12 MP; half of it per side is 3 MP.
const IntRect kLarge(0, 0, 4000, 3000);
const IntRect kSmall(0, 0, 2000, 1500);
// A quarter of the large one per side: 4x enlargements end at 12 MP.
const IntRect kQuarter(0, 0, 1000, 750);
// One of a render's tiles (about 900 x 700 output pixels) and its sources at 2x and 4x: rows as
// wide as the render resamples, whose working arrays stay in the core's caches.
const IntRect kTile(0, 0, 900, 700);
const IntRect kTileHalf(0, 0, 450, 350);
const IntRect kTileQuarter(0, 0, 225, 175);

template <typename T>
void Resample(benchmark::State& state, int type, const IntRect& from, const IntRect& to,
    const PixelOrganization& organization = PixelOrganization::MakeRGB())
{
    const auto source = testimages::MakeNoiseImage<T>(from, organization, 1);
    Image<T> destination(to, source->format);
    for (auto _ : state) {
        ResampleImage(destination, *source, from, to, type);
        benchmark::DoNotOptimize(destination.Data());
        benchmark::ClobberMemory();
    }
    // Output megapixels per second.
    state.SetItemsProcessed(state.iterations() * to.Area());
    // Pixels counted in billions: the inverted rate reads as nanoseconds per output pixel.
    state.counters["ns_per_output_pixel"] = benchmark::Counter(static_cast<double>(to.Area()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FourTap_Up2x_8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kSmall, kLarge);
}
void BM_FourTap_Down2x_8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kLarge, kSmall);
}
void BM_EightTap_Up2x_8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleWindowedSinc, kSmall, kLarge);
}
void BM_EightTap_Down2x_8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleWindowedSinc, kLarge, kSmall);
}
void BM_FourTap_Up2x_16bit(benchmark::State& s)
{
    Resample<uint16_t>(s, kResampleBicubic, kSmall, kLarge);
}
void BM_EightTap_Down2x_16bit(benchmark::State& s)
{
    Resample<uint16_t>(s, kResampleWindowedSinc, kLarge, kSmall);
}

// The enlargement's blend and texture resamples: 4x up to 12 MP, colour and one channel.
void BM_FourTap_Up4x_8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kQuarter, kLarge);
}
void BM_FourTap_Up4x_16bit(benchmark::State& s)
{
    Resample<uint16_t>(s, kResampleBicubic, kQuarter, kLarge);
}
void BM_FourTap_Up4x_Gray8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kQuarter, kLarge, PixelOrganization::MakeGray());
}
void BM_FourTap_Up4x_Gray16bit(benchmark::State& s)
{
    Resample<uint16_t>(s, kResampleBicubic, kQuarter, kLarge, PixelOrganization::MakeGray());
}
void BM_FourTap_Up2x_Tile8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kTileHalf, kTile);
}
void BM_FourTap_Up4x_Tile8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kTileQuarter, kTile);
}
void BM_FourTap_Up4x_TileGray8bit(benchmark::State& s)
{
    Resample<uint8_t>(s, kResampleBicubic, kTileQuarter, kTile, PixelOrganization::MakeGray());
}
void BM_FourTap_Down2x_16bit(benchmark::State& s)
{
    Resample<uint16_t>(s, kResampleBicubic, kLarge, kSmall);
}

} // namespace

BENCHMARK(BM_FourTap_Up2x_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Down2x_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightTap_Up2x_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightTap_Down2x_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up2x_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightTap_Down2x_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up4x_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up4x_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up4x_Gray8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up4x_Gray16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Down2x_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourTap_Up2x_Tile8bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourTap_Up4x_Tile8bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourTap_Up4x_TileGray8bit)->Unit(benchmark::kMicrosecond);
