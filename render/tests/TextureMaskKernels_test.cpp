// The texture mask's row kernels against the plain per-pixel forms, on every instruction set the
// build has: the whole mask sample for sample, and the band and store rows on the values that
// never reach them from images (not-a-number, infinities, signed zeros, the exact thresholds).
#include "render/TextureMaskKernels.h"
#include "render/TexturePass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/RecursiveGaussianBlur.h"
#include "testing/ImageBuilders.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using testimages::TestRandom;
using testsupport::ForEachInstructionSet;

// The mask as the plain per-pixel loops make it, on one thread.
template <typename T>
void PlainMask(const SingleChannelImage<T>& luminance, SingleChannelImage<T>& mask, float strength)
{
    // The mask is written over all of bounds, but only inner pixels have a neighbour on each side
    // for a central difference. A plane less than 3 wide or high has no inner pixel, and the clamp
    // in gradient would then have no valid range.
    const IntRect bounds = luminance.Bounds();
    const IntRect inner = bounds.Expanded(-1);
    if (inner.IsEmpty()) {
        mask.Fill(T(0));
        return;
    }
    // Dividing by full intensity makes both depths give comparable responses. Samples of 16 bits
    // may lie above unit (65535 against 32768), so a scaled gradient can reach about 2 there and
    // at most 1 at eight bits.
    const float factor = 1.0f / static_cast<float>(SampleTraits<T>::unit);
    // k falls as strength rises: 0.01 gives 0.2476, 0.5 gives 0.13 and 1 gives 0.01. A smaller k
    // subtracts less of the squared trace below, so more windows get a positive response.
    const float k = 0.25f - 0.24f * strength;
    // Gradients over bounds, the frame a copy of the nearest inner gradient.
    const auto gradient = [&](int x, int y, bool horizontal) {
        // The clamp keeps cx - 1 and cx + 1 inside bounds: a window centred on inner.left asks for
        // the gradient at bounds.left and gets the one at inner.left instead.
        const int cx = std::min(std::max(x, inner.left), inner.right - 1);
        const int cy = std::min(std::max(y, inner.top), inner.bottom - 1);
        const int d = horizontal ? int(luminance.At(cx + 1, cy)) - int(luminance.At(cx - 1, cy))
                                 : int(luminance.At(cx, cy + 1)) - int(luminance.At(cx, cy - 1));
        return static_cast<float>(d) * factor;
    };
    SingleChannelImage<float> response(bounds);
    // The band's thresholds are fractions of largest, so this floor keeps them from collapsing to
    // zero on a flat plane, where each response is 0.
    float largest = 0.05f;
    for (int y = inner.top; y < inner.bottom; ++y) {
        for (int x = inner.left; x < inner.right; ++x) {
            // Float sums depend on the order of their terms and the masks are compared for
            // equality, so the window is added row by row, left to right; a reordered loop could
            // change last bits.
            float sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
            for (int j = -1; j <= 1; ++j) {
                for (int c = -1; c <= 1; ++c) {
                    const float a = gradient(x + c, y + j, true);
                    const float b = gradient(x + c, y + j, false);
                    sumX += a;
                    sumY += b;
                    sumXX += a * a;
                    sumYY += b * b;
                    sumXY += a * b;
                }
            }
            // The factor is a ninth, for the nine gradients of the window. vx and vy are the mean
            // of the squares less the square of the mean, and cv is the matching covariance.
            const float mx = sumX * 0.11111111f;
            const float my = sumY * 0.11111111f;
            const float vx = sumXX * 0.11111111f - mx * mx;
            const float vy = sumYY * 0.11111111f - my * my;
            const float cv = sumXY * 0.11111111f - mx * my;
            const float trace = vx + vy;
            // The determinant of the covariance matrix less k times its squared trace. With vx =
            // vy = 0.1, cv = 0 and k = 0.13 it is 0.01 - 0.13 * 0.04 = 0.0048. On a straight
            // vertical step vy and cv are 0, which leaves -k * vx * vx, never positive.
            const float h = vx * vy - cv * cv - k * (trace * trace);
            response.At(x, y) = h;
            largest = h > largest ? h : largest;
        }
    }
    // The loops above wrote inner pixels only, while the weighting and the blur cover all of
    // bounds, so the frame has to be filled first.
    MirrorPadFloatImage(response, inner);
    // Weighting needs a second pass because its thresholds depend on the largest response of the
    // whole image, known only once each inner pixel has been visited.
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            response.At(x, y) = TextureBandWeight(response.At(x, y), largest);
    NeverAbort never;
    // The blur runs on the weights, not on the responses, so pixels beside texture get part of its
    // weight and the mask has soft borders.
    FloatImageGaussianBlur(response, never, true, nullptr, 2.0, 0, 1);
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const float h = response.At(x, y);
            // The cast truncates: a weight of 0.5 gives 127 at eight bits, not 128.
            mask.At(x, y) = h < 0.0f ? T(0) : static_cast<T>(std::min(1.0f, h) * unit);
        }
    }
}

// The first sample where two masks differ, or an empty string.
template <typename T> std::string FirstDifference(const SingleChannelImage<T>& a, const SingleChannelImage<T>& b)
{
    // Both masks must cover the same bounds, since only those of a are walked. The returned text
    // carries the position and both values, so a failed comparison with an empty string explains
    // itself.
    const IntRect bounds = a.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            if (a.At(x, y) != b.At(x, y))
                return "at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.At(x, y))
                    + " against " + std::to_string(b.At(x, y));
    return {};
}

// Luminance pictures that stress the kernels: full-range and soft noise, a flat plane, the
// largest gradients (a checkerboard of 0 and the largest sample), one bright pixel and a step.
template <typename T> std::vector<std::pair<std::string, SingleChannelImage<T>>> Pictures(const IntRect& bounds)
{
    // At 16 bits this is 65535, beyond the full intensity of 32768 that the step picture uses, so
    // the noise also covers samples above full intensity.
    const T top = std::numeric_limits<T>::max();
    std::vector<std::pair<std::string, SingleChannelImage<T>>> pictures;
    const auto add = [&](const char* name, auto value) {
        SingleChannelImage<T> plane(bounds);
        // A new generator for each picture, seeded from the size alone (40 x 150 gives 40150), so
        // a picture comes out the same under each instruction set and does not depend on the
        // pictures added before it.
        TestRandom random(static_cast<uint64_t>(bounds.Width()) * 1000 + static_cast<uint64_t>(bounds.Height()));
        // value gets coordinates relative to the top left corner, so bounds with a negative or
        // shifted origin hold the same pattern as bounds at zero.
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                plane.At(x, y) = value(x - bounds.left, y - bounds.top, random);
        pictures.emplace_back(name, std::move(plane));
    };
    add("full-range noise", [&](int, int, TestRandom& r) { return static_cast<T>(r.NextUnit() * (double(top) + 1)); });
    add("soft noise", [&](int, int, TestRandom& r) {
        return testimages::SampleFromFraction<T>(0.45 + 0.1 * r.NextUnit());
    });
    add("flat", [&](int, int, TestRandom&) { return testimages::SampleFromFraction<T>(0.3); });
    add("checkerboard", [&](int x, int y, TestRandom&) { return (x + y) % 2 ? top : T(0); });
    add("bright pixel", [&](int x, int y, TestRandom&) {
        return x == bounds.Width() / 2 && y == bounds.Height() / 2 ? top : T(0);
    });
    add("step", [&](int x, int, TestRandom&) { return x < bounds.Width() / 3 ? T(0) : SampleTraits<T>::unit; });
    return pictures;
}

// Runs each size, picture and strength under each instruction set and demands equality with
// PlainMask, without a tolerance. A change to the order of float operations in either one can
// therefore fail here.
template <typename T> void ExpectPlainMasks()
{
    // Without inner pixels, one inner row or column, widths on either side of every vector
    // length, and enough rows for several bands.
    const IntRect sizes[] = { IntRect(0, 0, 1, 1), IntRect(0, 0, 2, 3), IntRect(0, 0, 3, 1), IntRect(0, 0, 3, 3),
        IntRect(-2, 5, 1, 9), IntRect(0, 0, 4, 4), IntRect(3, -1, 8, 6), IntRect(0, 0, 17, 5),
        IntRect(0, 0, 19, 33), IntRect(-9, 0, 28, 12), IntRect(0, 0, 67, 9), IntRect(1, 2, 40, 150) };
    NeverAbort never;
    ForEachInstructionSet([&] {
        for (const IntRect& bounds : sizes) {
            for (const auto& [name, luminance] : Pictures<T>(bounds)) {
                for (const float strength : { 0.01f, 0.5f, 1.0f }) {
                    SCOPED_TRACE(name + " " + std::to_string(bounds.Width()) + " x "
                        + std::to_string(bounds.Height()) + ", strength " + std::to_string(strength));
                    SingleChannelImage<T> expected(bounds);
                    // Built inside the instruction-set loop, so the blur it calls runs under the
                    // same set as the mask it is compared with. One expected mask serves both
                    // thread counts.
                    PlainMask(luminance, expected, strength);
                    for (const int threads : { 1, 3 }) {
                        SingleChannelImage<T> mask(bounds);
                        // Starting from 1 rather than 0 exposes samples that ApplyTexture leaves
                        // unwritten where 0 is expected, as in the sizes without inner pixels.
                        mask.Fill(T(1));
                        ApplyTexture(luminance, mask, never, strength, threads);
                        EXPECT_EQ(FirstDifference(mask, expected), "") << threads << " threads";
                    }
                }
            }
        }
    });
}

TEST(TextureMaskKernels, MasksAreThePlainPerPixelOnesAtEightBits) { ExpectPlainMasks<uint8_t>(); }
TEST(TextureMaskKernels, MasksAreThePlainPerPixelOnesAtSixteenBits) { ExpectPlainMasks<uint16_t>(); }

// Same bits, or both not-a-number.
bool SameFloat(float a, float b)
{
    // Not-a-number never equals itself and its bits may differ between instruction sets, so two of
    // them match whatever their bits.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Comparing bytes tells -0.0f from 0.0f, which == would call equal.
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Values around the band's thresholds for largest 2 (0.002, 0.8, 1), and the ones images never
// produce. Rows of every length up to the list's take each value into the vector body and the
// scalar tail.
std::vector<float> SpecialValues()
{
    const float inf = std::numeric_limits<float>::infinity();
    // Must stay equal to the largest that the band test passes, or the values built from it no
    // longer sit on the thresholds.
    const float largest = 2.0f;
    // The nextafter entries lie one float to the side of a threshold, where a wrong comparison
    // shows. Others aim at the store: 0.99999994f, the last float below 1, truncates to 254 at
    // eight bits and 32767 at sixteen, and 1.0f / 32768.0f gives 0 and 1.
    std::vector<float> values = { std::numeric_limits<float>::quiet_NaN(), -inf, inf, -0.0f, 0.0f, -1e-30f,
        1e-30f, 0.001f * largest, std::nextafter(0.001f * largest, 0.0f), 0.4f * largest,
        std::nextafter(0.4f * largest, 0.0f), 0.5f * largest, std::nextafter(0.5f * largest, 2.0f), 0.3f, 0.9f,
        0.99999994f, 1.0f, 1.0000001f, 1.5f, 0.5f / 255.0f, 1.0f / 32768.0f, 0.7f, -0.2f, 3e38f };
    TestRandom random(7);
    // Spans -0.2 to 2.2, from below zero to past largest. With the 24 fixed values the list has 64
    // entries, so rows run up to 64 long.
    for (int i = 0; i < 40; ++i)
        values.push_back(static_cast<float>(random.NextUnit() * 2.4 - 0.2));
    return values;
}

TEST(TextureMaskKernels, BandRowsAreTextureBandWeightOfEachResponse)
{
    const float largest = 2.0f;
    const std::vector<float> values = SpecialValues();
    ForEachInstructionSet([&] {
        for (size_t length = 1; length <= values.size(); ++length) {
            // Cuts the list into rows of this length and drops a shorter rest: length 10 starts
            // rows at 0 to 50 and skips the last four values, which other lengths, such as 1,
            // still cover.
            for (size_t offset = 0; offset + length <= values.size(); offset += length) {
                // A copy, because BandWeightRow overwrites the row while the expected weights need
                // the original responses.
                std::vector<float> row(values.begin() + offset, values.begin() + offset + length);
                texture_mask::BandWeightRow(row.data(), static_cast<int>(length), largest);
                for (size_t i = 0; i < length; ++i)
                    ASSERT_TRUE(SameFloat(row[i], TextureBandWeight(values[offset + i], largest)))
                        << "response " << values[offset + i] << ", row of " << length;
            }
        }
    });
}

template <typename T> void ExpectPlainStores()
{
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    const std::vector<float> values = SpecialValues();
    ForEachInstructionSet([&] {
        for (size_t length = 1; length <= values.size(); ++length) {
            for (size_t offset = 0; offset + length <= values.size(); offset += length) {
                std::vector<T> out(length);
                texture_mask::StoreMaskRow(values.data() + offset, out.data(), static_cast<int>(length));
                for (size_t i = 0; i < length; ++i) {
                    const float h = values[offset + i];
                    // The argument order of std::min matters for not-a-number: both comparisons
                    // with it are false, so it passes the test for negatives and std::min returns
                    // its first argument, 1.0f, which stores full intensity. Swapped, the cast
                    // would get not-a-number, which is undefined.
                    const T expected = h < 0.0f ? T(0) : static_cast<T>(std::min(1.0f, h) * unit);
                    ASSERT_EQ(out[i], expected) << "value " << h << ", row of " << length;
                }
            }
        }
    });
}

TEST(TextureMaskKernels, StoredSamplesAreThePlainClampAndTruncation)
{
    ExpectPlainStores<uint8_t>();
    ExpectPlainStores<uint16_t>();
}

// Response rows over gradients far beyond what samples give, so that some windows overflow to
// infinities and not-a-number: each response is the plain one, and the largest never takes a
// not-a-number.
TEST(TextureMaskKernels, ResponseRowsAreThePlainWindowSumsAndNeverTakeNotANumber)
{
    // The generator is not reset between instruction sets, so each gets other numbers. That is
    // harmless, as the expected responses are computed from the same planes.
    TestRandom random(11);
    ForEachInstructionSet([&] {
        for (const int count : { 1, 2, 5, 8, 15, 16, 17, 31, 33, 70 }) {
            // At 1e19 a window mean of 1e18 squares to 1e36, and the product of two such
            // variances, 1e72, is past the float limit of about 3.4e38. Subtracting one infinity
            // from another then gives not-a-number.
            for (const double scale : { 1.0, 1e19 }) {
                // Planes of count + 2 entries: -1 and count are read.
                std::vector<float> planes[3][5];
                texture_mask::GradientPlanes rows[3];
                for (int j = 0; j < 3; ++j) {
                    for (auto& plane : planes[j]) {
                        plane.resize(static_cast<size_t>(count) + 2);
                        for (float& v : plane)
                            v = static_cast<float>((random.NextUnit() * 2 - 1) * scale);
                    }
                    // The pointers skip the first entry so that index -1 is valid. They are taken
                    // after the resize, which may move the storage.
                    rows[j] = { planes[j][0].data() + 1, planes[j][1].data() + 1, planes[j][2].data() + 1,
                        planes[j][3].data() + 1, planes[j][4].data() + 1 };
                }
                std::vector<float> out(static_cast<size_t>(count));
                // 0.13f is the k of strength 0.5, and 0.05f is the floor from which PlainMask
                // starts its largest.
                const float largest = texture_mask::ResponseRow(rows, count, 0.13f, out.data(), 0.05f);
                float expectedLargest = 0.05f;
                for (int i = 0; i < count; ++i) {
                    float sums[5] = {};
                    for (int j = 0; j < 3; ++j)
                        for (int c = i - 1; c <= i + 1; ++c)
                            for (int p = 0; p < 5; ++p)
                                sums[p] += planes[j][p][static_cast<size_t>(c + 1)];
                    const float mx = sums[0] * 0.11111111f;
                    const float my = sums[1] * 0.11111111f;
                    const float vx = sums[2] * 0.11111111f - mx * mx;
                    const float vy = sums[3] * 0.11111111f - my * my;
                    const float cv = sums[4] * 0.11111111f - mx * my;
                    const float trace = vx + vy;
                    const float h = vx * vy - cv * cv - 0.13f * (trace * trace);
                    ASSERT_TRUE(SameFloat(out[static_cast<size_t>(i)], h)) << "pixel " << i << " of " << count;
                    // A comparison with not-a-number is false, so such a response leaves the
                    // running largest as it was.
                    expectedLargest = h > expectedLargest ? h : expectedLargest;
                }
                EXPECT_TRUE(SameFloat(largest, expectedLargest)) << count << " pixels, scale " << scale;
                EXPECT_FALSE(std::isnan(largest));
            }
        }
    });
}

} // namespace
