// Speed of drawing an optimised triangulation mesh at output scale (nanoseconds per output
// pixel), apart from building the mesh, at 8 and 16 bits.
#include "base/Image.h"
#include "base/SampleTraits.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "imaging/Luminance.h"
#include "render/ddt/DataDependentTriangulation.h"

#include "bench/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using benchsupport::NoProgress;
using benchsupport::SyntheticPhoto;

// Draws the mesh of a 400 × 300 source at the scale given (an integer, so every triangle of the
// grid has the same size, or 7/2 for uneven spacing: range(1) divides range(0)).
template <typename T> void DrawMesh(benchmark::State& state)
{
    const IntRect sourceRect(0, 0, 400, 300);
    const Image<T> source = SyntheticPhoto<T>(sourceRect.Width(), sourceRect.Height());
    SingleChannelImage<T> luminance(source.Bounds());
    NeverAbort never;
    ComputeLuminanceImage(source, luminance, never);
    NoProgress progress;
    DataDependentTriangulation<T> mesh(source, luminance, source.Bounds());
    mesh.diagonalThreshold = 44.0f * static_cast<float>(SampleTraits<T>::unitDouble / 255.0);
    mesh.flipThreshold = 63.0f * static_cast<float>(SampleTraits<T>::unitDouble / 255.0);
    mesh.Optimize(4, 2, progress, never);
    const int64_t numerator = state.range(0), denominator = state.range(1);
    const IntRect output(0, 0, static_cast<int>(sourceRect.Width() * numerator / denominator),
        static_cast<int>(sourceRect.Height() * numerator / denominator));
    Image<T> target(output, source.format);
    for (auto _ : state) {
        mesh.Rasterize(target, source.Bounds(), source.Bounds(), output, progress, never);
        benchmark::DoNotOptimize(target.Data());
        benchmark::ClobberMemory();
    }
    // Pixels counted in billions: the inverted rate reads as nanoseconds per output pixel.
    state.counters["ns_per_output_pixel"] = benchmark::Counter(static_cast<double>(output.Area()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_TEMPLATE(DrawMesh, uint8_t)->Args({ 2, 1 })->Args({ 4, 1 })->Args({ 7, 2 })->Args({ 7, 1 });
BENCHMARK_TEMPLATE(DrawMesh, uint16_t)->Args({ 2, 1 })->Args({ 4, 1 })->Args({ 7, 2 })->Args({ 7, 1 });
