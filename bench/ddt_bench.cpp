// Speed of the triangulation enlargement (nanoseconds per source pixel at 2x and 4x) and the
// mesh's memory (bytes per source pixel), on a synthetic photograph.
#include "base/FilterParameters.h"
#include "base/TolvanParameterKeys.h"
#include "base/Image.h"
#include "base/SampleTraits.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "imaging/Luminance.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/DataDependentTriangulation.h"
#include "render/ddt/EnlargeByTriangulation.h"
#include "render/ddt/GridVerdictKernels.h"

#include "bench/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <malloc.h>
#include <vector>

namespace {

// A long render reuses the memory of one strip's mesh for the next; keep freed blocks in the
// heap so that the figures measure that steady state rather than the first touch of fresh pages.
const bool heapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

using benchsupport::NoProgress;
using benchsupport::SyntheticPhoto;

// Side of the synthetic photograph every case works on.
constexpr int kSide = 512;

// That photograph with its luminance, which is also the meshes' texture image.
template <typename T> struct Scene {
    const Image<T> source = SyntheticPhoto<T>(kSide, kSide);
    SingleChannelImage<T> luminance { source.Bounds() };
    NeverAbort never;
    NoProgress progress;
    Scene() { ComputeLuminanceImage(source, luminance, never); }
};

// Nanoseconds per source pixel: pixels counted in billions, the inverted rate.
void CountSourcePixels(benchmark::State& state)
{
    state.counters["ns_per_source_pixel"] = benchmark::Counter(static_cast<double>(kSide) * kSide * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename T> void Enlarge(benchmark::State& state)
{
    Scene<T> scene;
    auto& [source, luminance, never, progress] = scene;
    const double scale = state.range(0);
    const IntRect output(0, 0, static_cast<int>(kSide * scale), static_cast<int>(kSide * scale));
    Image<T> target(output, source.format);
    FilterParameters parameters;
    SetParameter(parameters, TolvanParameterKeys::kTextureAmount, 50);
    for (auto _ : state) {
        EnlargeByTriangulation<T>(nullptr, parameters, target, source, luminance, source.Bounds(), output,
            source.Bounds(), progress, never);
        benchmark::DoNotOptimize(target.Data());
    }
    CountSourcePixels(state);

    DataDependentTriangulation<T> mesh(source, luminance, source.Bounds());
    mesh.diagonalThreshold = 44;
    mesh.flipThreshold = 63;
    mesh.Optimize(4, 2, progress, never);
    state.counters["mesh_bytes_per_source_pixel"]
        = static_cast<double>(mesh.MemoryBytes()) / (static_cast<double>(kSide) * kSide);
}

// The two halves of a 4x enlargement apart: building and optimising the mesh, and drawing it.
template <typename T> void MeshOnly(benchmark::State& state)
{
    Scene<T> scene;
    auto& [source, luminance, never, progress] = scene;
    // The thresholds a render at the default texture amount gives this sample type.
    const TriangulationThresholds thresholds = ComputeTriangulationThresholds<T>(50);
    for (auto _ : state) {
        DataDependentTriangulation<T> mesh(source, luminance, source.Bounds());
        mesh.diagonalThreshold = thresholds.diagonal;
        mesh.flipThreshold = thresholds.flip;
        mesh.Optimize(4, 2, progress, never);
        benchmark::DoNotOptimize(mesh.edgeCosts.data());
    }
    CountSourcePixels(state);
}

// The diagonal threshold of the default texture amount; float samples run from 0 to 1.
template <typename T> float DefaultDiagonalThreshold() { return ComputeTriangulationThresholds<T>(50).diagonal; }
template <> float DefaultDiagonalThreshold<float>()
{
    return ComputeTriangulationThresholds<uint8_t>(50).diagonal / 255.0f;
}

// The cost of every edge of the initial mesh alone: the luminance and the diagonal vote are done
// once (level 1), then the cost pass runs over the same grid on every iteration.
template <typename T> void CostPass(benchmark::State& state)
{
    Scene<T> scene;
    auto& [source, luminance, never, progress] = scene;
    DataDependentTriangulation<T> mesh(source, luminance, source.Bounds());
    mesh.diagonalThreshold = DefaultDiagonalThreshold<T>();
    mesh.Optimize(1, 0, progress, never);
    for (auto _ : state) {
        mesh.ComputeAllEdgeCosts(progress, never);
        benchmark::DoNotOptimize(mesh.edgeCosts.data());
    }
    CountSourcePixels(state);
    state.counters["ns_per_edge"] = benchmark::Counter(static_cast<double>(mesh.edgeCount) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename T> void DrawOnly(benchmark::State& state)
{
    Scene<T> scene;
    auto& [source, luminance, never, progress] = scene;
    DataDependentTriangulation<T> mesh(source, luminance, source.Bounds());
    mesh.diagonalThreshold = 44;
    mesh.flipThreshold = 63;
    mesh.Optimize(4, 2, progress, never);
    const IntRect output(
        0, 0, kSide * static_cast<int>(state.range(0)), kSide * static_cast<int>(state.range(0)));
    Image<T> target(output, source.format);
    for (auto _ : state) {
        mesh.Rasterize(target, source.Bounds(), source.Bounds(), output, progress, never);
        benchmark::DoNotOptimize(target.Data());
    }
    CountSourcePixels(state);
}

// The sweeps' verdict kernel over rows of kSide edges: diagonal flags from the photograph's
// luminance steps, every other block flat.
void GridVerdictRows(benchmark::State& state)
{
    Scene<uint8_t> scene;
    std::vector<uint8_t> rows[6];
    for (int k = 0; k < 6; ++k) {
        rows[k].resize(kSide + 1);
        for (int x = 0; x <= kSide; ++x)
            rows[k][x] = scene.luminance.At(std::min(x, kSide - 1), k * 7) & 1u;
    }
    std::vector<uint8_t> flat(kSide);
    for (int x = 0; x < kSide; ++x)
        flat[x] = static_cast<uint8_t>((x / 16) & 1);
    const uint8_t* cells[6] = { rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(),
        rows[5].data() };
    const uint8_t table[16] = { 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x0f, 0xed, 0xcb, 0xa9, 0x87, 0x65,
        0x43, 0x21 };
    std::vector<uint8_t> out(kSide);
    for (auto _ : state) {
        grid_verdict_kernels::VerdictRow(cells, flat.data(), table, kSide, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_edge"] = benchmark::Counter(static_cast<double>(kSide) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_TEMPLATE(Enlarge, uint8_t)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, uint16_t)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(MeshOnly, uint8_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(MeshOnly, uint16_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(CostPass, uint8_t)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CostPass, uint16_t)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CostPass, float)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridVerdictRows)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(DrawOnly, uint8_t)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
