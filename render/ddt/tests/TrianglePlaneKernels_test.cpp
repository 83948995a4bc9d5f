#include "render/ddt/TrianglePlaneKernels.h"

#include "testing/InstructionSets.h"
#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

using ddt_test::Xorshift;

// The planes as the drawing's 64-bit integer set-up gives them, and whether they are packed.
struct Reference {
    bool packed = false;
    int32_t offsets[4] = {}, dx[4] = {}, dy[4] = {};
};

template <typename T>
Reference ReferencePlanes(const T* const (&corners)[3], int channels, int64_t x0, int64_t y0, int64_t x10, int64_t y10,
    int64_t x20, int64_t y20)
{
    Reference reference;
    const int64_t extent = std::max({ std::abs(x10), std::abs(y10), std::abs(x20), std::abs(y20) });
    const int64_t area = ((y20 * x10) >> 12) - ((x20 * y10) >> 12);
    if (area == 0)
        return reference;
    const int64_t reach = (extent >> 12) + 2;
    const int64_t limit = int64_t(1) << 31;
    reference.packed = true;
    for (int c = 0; c < channels; ++c) {
        const int64_t base = static_cast<int64_t>(corners[0][c]) << 12;
        const int64_t d1 = (static_cast<int64_t>(corners[1][c]) << 12) - base;
        const int64_t d2 = (static_cast<int64_t>(corners[2][c]) << 12) - base;
        const int64_t gx = (((d1 * y20) >> 12) - ((d2 * y10) >> 12)) * 4096 / area;
        const int64_t gy = (((d2 * x10) >> 12) - ((d1 * x20) >> 12)) * 4096 / area;
        const int64_t offset = base + ((gx * ((-x0) & 4095)) >> 12) + ((gy * ((-y0) & 4095)) >> 12) + 2048;
        reference.packed = reference.packed && std::abs(gx) < limit && std::abs(gy) < limit
            && std::abs(offset) + (std::abs(gx) + std::abs(gy)) * reach < limit;
        reference.offsets[c] = static_cast<int32_t>(offset);
        reference.dx[c] = static_cast<int32_t>(gx);
        reference.dy[c] = static_cast<int32_t>(gy);
    }
    return reference;
}

// Random triangles from slivers to the largest extent the kernel takes, corners at any fraction of
// a pixel, samples from the extremes and anywhere between (at 16 bits up to the type's largest,
// beyond full scale): wherever the kernel gives planes they are the integer set-up's, and it gives
// them for every packed triangle of an extent below 2^20 on the instruction sets that have it.
template <typename T> void ExpectThePlanesOfTheIntegerSetup(int channels)
{
    Xorshift random;
    const int64_t largestSample = std::numeric_limits<T>::max();
    T samples[3][4];
    const T* const corners[3] = { samples[0], samples[1], samples[2] };
    const void* const untyped[3] = { samples[0], samples[1], samples[2] };
    int given = 0, packed = 0;
    for (int i = 0; i < 20000; ++i) {
        for (auto& corner : samples)
            for (T& sample : corner) {
                const int32_t pick = random.Below(4);
                sample = static_cast<T>(pick == 0 ? 0 : pick == 1 ? largestSample : random.Below(int32_t(largestSample) + 1));
            }
        const int bits = 4 + random.Below(17); // extents up to 2^20
        const auto offset = [&] { return static_cast<int64_t>(random.Below(1 << bits)) - (int64_t(1) << (bits - 1)); };
        const int64_t x0 = static_cast<int64_t>(random.Below(1 << 30)) - (1 << 29), y0 = random.Below(1 << 30);
        const int64_t x10 = offset(), y10 = offset(), x20 = offset(), y20 = offset();
        const Reference reference = ReferencePlanes<T>(corners, channels, x0, y0, x10, y10, x20, y20);
        triangle_plane_kernels::PackedPlanes planes;
        const bool kernel = triangle_plane_kernels::SetupPackedPlanes(
            untyped, sizeof(T), channels, x0, y0, x10, y10, x20, y20, planes);
        packed += reference.packed;
        if (!kernel)
            continue;
        ++given;
        ASSERT_TRUE(reference.packed) << "triangle " << i;
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(planes.offsets[c], reference.offsets[c]) << "triangle " << i << " channel " << c;
            ASSERT_EQ(planes.dx[c], reference.dx[c]) << "triangle " << i << " channel " << c;
            ASSERT_EQ(planes.dy[c], reference.dy[c]) << "triangle " << i << " channel " << c;
        }
    }
    // An instruction set with the kernel takes every packed triangle (all have extents below
    // 2^20 here); one without takes none.
    EXPECT_GT(packed, 5000);
    EXPECT_TRUE(given == 0 || given == packed) << given << " of " << packed;
}

TEST(TrianglePlaneKernels, GivesThePlanesOfTheIntegerSetup)
{
    testsupport::ForEachInstructionSet([] {
        for (int channels : { 3, 4 }) {
            ExpectThePlanesOfTheIntegerSetup<uint8_t>(channels);
            ExpectThePlanesOfTheIntegerSetup<uint16_t>(channels);
        }
    });
}

} // namespace
