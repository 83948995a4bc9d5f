// Speed of the per-pixel passes (luminance, enlargement and luminance sharpening, texture and
// its blend, downscale, grain) on one megapixel-scale strip, at 8 and 16 bits.
#include "base/AbortTester.h"
#include "render/DownscalePass.h"
#include "render/GrainPass.h"
#include "imaging/Luminance.h"
#include "render/Sharpening.h"
#include "render/TextureBlendKernels.h"
#include "render/TexturePass.h"
#include "testing/ImageBuilders.h"

#include <benchmark/benchmark.h>

namespace {

// 1024 x 1024 gives 1,048,576 pixels. The benchmarks size their output from this rectangle and
// divide their times by its area, so a new size changes the work and the divisor together; the
// downscale's source is sized separately and has to stay twice this per side to remain a halving.
const IntRect kStrip(0, 0, 1024, 1024);

// Seconds per pixel of the strip, printed with its SI prefix (for example "2.1ns").
void CountPixels(benchmark::State& state, int64_t pixels)
{
    // The rate flag multiplies the per-iteration count by the iterations and divides by the
    // elapsed time, and the invert flag turns that over. Callers therefore pass the pixels of one
    // iteration: at 2.2 ms per iteration, 0.0022 / 1,048,576 is about 2.1 ns.
    state.counters["time_per_pixel"] = benchmark::Counter(static_cast<double>(pixels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename T> void BM_Luminance(benchmark::State& state)
{
    // Building the noise happens before the loop and stays out of the timing.
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 1);
    SingleChannelImage<T> luminance(kStrip);
    NeverAbort never;
    for (auto _ : state) {
        ComputeLuminanceImage(*source, luminance, never);
        // Makes the compiler treat memory as observed here, so it cannot drop the pass's stores as
        // unused or merge iterations.
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_Luminance, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Luminance, uint16_t)->Unit(benchmark::kMillisecond);

// The warp of a 4x enlargement at the default amount (items: output pixels).
template <typename T> void BM_SharpenEnlargement(benchmark::State& state)
{
    // Source and destination are both strip-sized: the warp reads pixels that are already at
    // output scale, and the 4.0 factors only tell it how far they were enlarged.
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 4);
    Image<T> destination(kStrip, source->format);
    NeverAbort never;
    for (auto _ : state) {
        SharpenEnlargement(*source, destination, 4.0, 4.0, nullptr, never, 0.5f);
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_SharpenEnlargement, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SharpenEnlargement, uint16_t)->Unit(benchmark::kMillisecond);

template <typename T> void BM_SharpenLuminance(benchmark::State& state)
{
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 5);
    // The pass takes a single image as input and output. It is not restored between iterations,
    // since a copy inside the loop would be timed too, so each iteration starts from the previous
    // result.
    auto working = source->Clone();
    NeverAbort never;
    for (auto _ : state) {
        SharpenLuminance(*working, 0, nullptr, never, 0.5f, 1.5f);
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_SharpenLuminance, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SharpenLuminance, uint16_t)->Unit(benchmark::kMillisecond);

template <typename T> void BM_AddGrain(benchmark::State& state)
{
    const auto source = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 1);
    auto working = source->Clone();
    NeverAbort never;
    for (auto _ : state) {
        // The arguments match those of the RGBA case in grain_bench, so the two figures can be
        // compared for the cost of alpha; change them together.
        AddGrain(*working, 42, nullptr, never, 240.0f, 0.15f, 1.0);
        benchmark::ClobberMemory();
    }
    // Items are a total over the whole run, hence the multiplication by the iterations, while
    // CountPixels takes one iteration's pixels and lets the counter flag scale them.
    state.SetItemsProcessed(state.iterations() * kStrip.Area());
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_AddGrain, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddGrain, uint16_t)->Unit(benchmark::kMillisecond);

// The texture mask on the calling thread alone (arg 1) and over 8 threads of the global pool
// (arg 8); the times are wall times.
template <typename T> void BM_ApplyTexture(benchmark::State& state)
{
    const auto luminance = testimages::MakeNoisePlane<T>(kStrip, 2, 0.3, 0.7);
    SingleChannelImage<T> mask(kStrip);
    NeverAbort never;
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ApplyTexture(*luminance, mask, never, 0.5f, threads);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrip.Area());
    CountPixels(state, kStrip.Area());
}
// By default rates rest on the CPU time of the main thread, which misses the work done by pool
// threads; with 8 threads the time per pixel would look far too low. Wall time keeps both
// arguments comparable.
BENCHMARK_TEMPLATE(BM_ApplyTexture, uint8_t)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ApplyTexture, uint16_t)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The texture blend of the strip's rows: the row kernel (arg 1) against the plain per-sample
// form (arg 0), which the kernel replaced.
template <typename T> void BM_TextureBlend(benchmark::State& state)
{
    const auto top = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 3);
    const auto working = testimages::MakeNoiseImage<T>(kStrip, PixelOrganization::MakeRGB(), 4);
    const auto coverage = testimages::MakeNoisePlane<T>(kStrip, 5, 0.0, 1.0);
    const bool kernel = state.range(0) != 0;
    const int width = kStrip.Width();
    for (auto _ : state) {
        for (int y = kStrip.top; y < kStrip.bottom; ++y) {
            // The blend writes over its own lower layer, so from the second iteration on it blends
            // into the previous result, in both forms alike.
            T* bottom = working->PixelAddress(kStrip.left, y);
            const T* source = top->PixelAddress(kStrip.left, y);
            const T* t = coverage->PixelAddress(kStrip.left, y);
            // The form is chosen once per row of 1024 pixels, which keeps the branch's cost out of
            // the per-sample figures.
            if (kernel) {
                texture_blend::BlendRgbRow(bottom, source, t, width);
                continue;
            }
            // Both layers must be packed at 3 samples per pixel, with one coverage value shared by
            // the three: x = 5, k = 2 blends sample 17 under t[5].
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    bottom[3 * x + k] = texture_blend::BlendSample(bottom[3 * x + k], source[3 * x + k], t[x]);
        }
        benchmark::ClobberMemory();
    }
    CountPixels(state, kStrip.Area());
}
BENCHMARK_TEMPLATE(BM_TextureBlend, uint8_t)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TextureBlend, uint16_t)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Halves a 2048 x 2048 RGBA source into one 1024 x 1024 strip (items: source pixels).
template <typename T> void BM_DownscaleStrip(benchmark::State& state)
{
    // Twice the strip per side, so each output pixel stands for 4 source pixels.
    const IntRect sourceRect(0, 0, 2048, 2048);
    const auto source = testimages::MakeNoiseImage<T>(sourceRect, PixelOrganization::MakeRGB(true), 3);
    Image<T> working(kStrip, source->format);
    NeverAbort never;
    for (auto _ : state) {
        DownscaleStrip(sourceRect, never, *source, working, sourceRect, kStrip, nullptr);
        benchmark::ClobberMemory();
    }
    // Counts 4,194,304 source pixels per iteration, four times the strip's area, so this items
    // rate is not comparable with the output-pixel rates of the other passes.
    state.SetItemsProcessed(state.iterations() * sourceRect.Area());
}
BENCHMARK_TEMPLATE(BM_DownscaleStrip, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DownscaleStrip, uint16_t)->Unit(benchmark::kMillisecond);

} // namespace
