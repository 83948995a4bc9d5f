// The vectorised grained samples against the per-sample rule, on every instruction set the
// build dispatches to: rounding ties, the ends of the range, non-numbers, every pixel layout and
// rows that end inside a vector or run over several groups of vectors.
#include "render/GrainKernels.h"

#include "base/SampleTraits.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using testsupport::ForEachInstructionSet;

template <typename T> void CheckEveryLayout()
{
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    const float inf = std::numeric_limits<float>::infinity();
    // Grain that puts sums exactly on, just below and just above a half, beyond both ends of
    // the range, and non-numbers.
    const float grains[] = { 0.0f, 0.5f, -0.5f, std::nextafter(0.5f, 0.0f), std::nextafter(-0.5f, -1.0f), 1.5f,
        2.5f, -3.5f, 0.25f, 3.825f, -3.825f, 491.52f, -491.52f, -unit - 3.0f, unit + 3.0f, 1e30f, -1e30f, inf,
        -inf, std::numeric_limits<float>::quiet_NaN(), std::nextafter(-0.5f, 0.0f) };
    const T levels[] = { 0, 1, 2, static_cast<T>(unit / 2), static_cast<T>(unit - 2), static_cast<T>(unit - 1),
        static_cast<T>(unit) };
    struct Layout {
        int step, colourFirst, colourEnd;
    };
    // Grey, grey with alpha after or before, RGB, RGB with alpha after or before, and a pixel of
    // five samples (handled one sample at a time).
    const Layout layouts[] = { { 1, 0, 1 }, { 2, 0, 1 }, { 2, 1, 2 }, { 3, 0, 3 }, { 4, 0, 3 }, { 4, 1, 4 },
        { 5, 1, 4 } };
    for (const Layout& layout : layouts) {
        for (size_t width : { 0, 1, 15, 16, 17, 40, 61, 100 }) {
            std::vector<float> grain(width);
            std::vector<T> pixels(width * static_cast<size_t>(layout.step));
            for (size_t i = 0; i < width; ++i) {
                grain[i] = grains[i % (sizeof grains / sizeof grains[0])];
                for (int k = 0; k < layout.step; ++k)
                    pixels[i * static_cast<size_t>(layout.step) + static_cast<size_t>(k)]
                        = levels[(i / 3 + static_cast<size_t>(k)) % (sizeof levels / sizeof levels[0])];
            }
            const std::vector<T> before = pixels;
            grain_kernels::GrainPixels(pixels.data(), grain.data(), width, layout.step, layout.colourFirst,
                layout.colourEnd);
            for (size_t i = 0; i < width; ++i) {
                for (int k = 0; k < layout.step; ++k) {
                    const size_t at = i * static_cast<size_t>(layout.step) + static_cast<size_t>(k);
                    const bool colour = k >= layout.colourFirst && k < layout.colourEnd;
                    const double sum = static_cast<double>(static_cast<float>(before[at]) + grain[i]) + 0.5;
                    const T expected = colour ? SampleTraits<T>::ClampToSample(sum) : before[at];
                    ASSERT_EQ(pixels[at], expected) << "step " << layout.step << ", colours from "
                                                    << layout.colourFirst << ", width " << width << ", pixel " << i
                                                    << " sample " << k << ": " << +before[at] << " + " << grain[i];
                }
            }
        }
    }
}

TEST(GrainKernels, GrainedSamplesFollowTheScalarRuleOnEveryInstructionSet)
{
    ForEachInstructionSet([] {
        CheckEveryLayout<uint8_t>();
        CheckEveryLayout<uint16_t>();
    });
}

// The rule itself at the values that matter: ties round up, both ends hold, NaN gives 0.
TEST(GrainKernels, GrainedSampleRoundsHalfUpAndHoldsToTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(10, 0.5f), 11);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(0, std::nextafter(0.5f, 0.0f)), 0);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(10, -0.5f), 10);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(0, -0.5f), 0);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(255, 0.5f), 255);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(254, 0.5f), 255);
    EXPECT_EQ(grain_kernels::GrainedSample<uint8_t>(7, nan), 0);
    EXPECT_EQ(grain_kernels::GrainedSample<uint16_t>(32768, 3.0f), 32768);
    EXPECT_EQ(grain_kernels::GrainedSample<uint16_t>(32767, 0.5f), 32768);
    EXPECT_EQ(grain_kernels::GrainedSample<uint16_t>(32767, -0.5f), 32767);
    EXPECT_EQ(grain_kernels::GrainedSample<uint16_t>(1, -1e30f), 0);
}

} // namespace
