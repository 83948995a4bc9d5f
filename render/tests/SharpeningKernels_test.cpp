// The vectorised sharpening passes against plain per-pixel forms of the same arithmetic, on
// every instruction set the build dispatches to: every sample must match exactly.
#include "render/Sharpening.h"

#include "base/AbortTester.h"
#include "base/SampleTraits.h"
#include "imaging/Luminance.h"
#include "render/RecursiveGaussianBlur.h"
#include "render/SharpeningKernels.h"
#include "testing/ImageBuilders.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using testimages::MakeNoiseImage;
using testimages::MakeNoisePlane;
using testsupport::ForEachInstructionSet;

// The enlargement warp one pixel and one sample at a time.
template <typename T>
void PlainSharpenEnlargement(const Image<T>& source, Image<T>& destination, double scale, float amount)
{
    const IntRect bounds = destination.Bounds();
    NeverAbort never;
    SingleChannelImage<T> luminance(bounds);
    // Luminance, settings and the recursive blur are taken from the library. Only the edge
    // strength and the warp are written out here, so those two are what the comparison checks
    // independently.
    ComputeLuminanceImage(source, luminance, never);
    const EnlargementSharpeningSettings settings = ComputeEnlargementSharpeningSettings<T>(scale, amount);
    const int step = settings.step;
    // The warp reads the edge image one pixel outside the bounds on every side, so the margin has
    // to be at least 1. The rest of it gives the blur real edge values to work on beyond the
    // image.
    SingleChannelImage<T> edges(bounds.Expanded(settings.margin));
    const IntRect edgeBounds = edges.Bounds();
    // Outside the image the nearest border pixel is repeated. Both coordinates are clamped on
    // every read, so a step larger than the whole image still reads valid pixels.
    auto clampX = [&](int x) { return std::min(std::max(x, bounds.left), bounds.right - 1); };
    auto clampY = [&](int y) { return std::min(std::max(y, bounds.top), bounds.bottom - 1); };
    for (int y = edgeBounds.top; y < edgeBounds.bottom; ++y) {
        for (int x = edgeBounds.left; x < edgeBounds.right; ++x) {
            auto lum = [&](int px, int py) { return static_cast<float>(luminance.At(clampX(px), clampY(py))); };
            const float across = std::fabs(lum(x + step, y) - lum(x - step, y));
            const float down = std::fabs(lum(x, y + step) - lum(x, y - step));
            // The cast truncates: differences of 5 and 2 give 3.5, stored as 3. A mean of two
            // differences cannot exceed the largest sample, so the cast cannot overflow.
            edges.At(x, y) = static_cast<T>(0.5f * across + 0.5f * down);
        }
    }
    // A fatal assertion needs a function returning void, which is why the result goes into a
    // parameter. It leaves only this function; the caller goes on and compares whatever the
    // destination holds.
    ASSERT_EQ(RecursiveGaussianBlur(edges, never, true, nullptr, static_cast<double>(settings.sigma), 0, 1), 0);

    const float gain = settings.gain;
    // Stopping 1.1 short of the end keeps the right-hand tap inside the image. With right = 10 the
    // limit is 8.9, so the taps are columns 8 and 9 with weights 0.1 and 0.9. The last column is
    // therefore a blend even where nothing is warped.
    const float highX = static_cast<float>(bounds.right) - 1.1f;
    const float highY = static_cast<float>(bounds.bottom) - 1.1f;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            auto edge = [&](int px, int py) { return static_cast<float>(edges.At(px, py)); };
            // The position moves down the slope of the edge strength. Left of an edge's crest the
            // strength rises to the right, so the sample is taken further left, from the flatter
            // side; right of the crest it is the other way round. That narrows the ramp without
            // creating values beyond the source.
            float sx = static_cast<float>(x) - gain * (edge(x + 1, y) - edge(x - 1, y));
            float sy = static_cast<float>(y) - gain * (edge(x, y + 1) - edge(x, y - 1));
            sx = sx < static_cast<float>(bounds.left) ? static_cast<float>(bounds.left) : std::min(sx, highX);
            sy = sy < static_cast<float>(bounds.top) ? static_cast<float>(bounds.top) : std::min(sy, highY);
            // std::clamp needs its lower limit not above its upper one, so the image must be at
            // least two pixels wide and high. The 2 x 2 case below is the smallest this form
            // accepts.
            const int ix = std::clamp(static_cast<int>(std::floor(sx)), bounds.left, bounds.right - 2);
            const int iy = std::clamp(static_cast<int>(std::floor(sy)), bounds.top, bounds.bottom - 2);
            const float fx = sx - static_cast<float>(ix);
            const float fy = sy - static_cast<float>(iy);
            for (int k = 0; k < destination.Channels(); ++k) {
                // Float addition depends on order, so an exact match needs this grouping: the two
                // left taps, then upper right, then lower right. For fx = 0.25 and fy = 0.5 the
                // weights in that order are 0.375, 0.375, 0.125 and 0.125.
                const float v = ((static_cast<float>(source.At(ix, iy, k)) * ((1 - fx) * (1 - fy))
                                     + static_cast<float>(source.At(ix, iy + 1, k)) * ((1 - fx) * fy))
                                    + static_cast<float>(source.At(ix + 1, iy, k)) * (fx * (1 - fy)))
                    + static_cast<float>(source.At(ix + 1, iy + 1, k)) * (fx * fy);
                destination.At(x, y, k) = SampleTraits<T>::RoundToSample(static_cast<double>(v));
            }
        }
    }
}

// Index of the first sample where the images differ, or -1.
template <typename T> long FirstDifference(const Image<T>& a, const Image<T>& b)
{
    // The index counts samples row by row with channels innermost. In a three-channel image 10
    // pixels wide, 37 means row 1, column 2, channel 1. Only the bounds and channels of the first
    // image are walked, so both images must have the same shape.
    long index = 0;
    for (int y = a.Bounds().top; y < a.Bounds().bottom; ++y)
        for (int x = a.Bounds().left; x < a.Bounds().right; ++x)
            for (int k = 0; k < a.Channels(); ++k, ++index)
                if (a.At(x, y, k) != b.At(x, y, k))
                    return index;
    return -1;
}

PixelOrganization AlphaFirst()
{
    // The channel count is that of RGB with alpha last; only the position of alpha differs. Code
    // using this format has to reach colour through ColorOffset() instead of assuming channel 0.
    PixelOrganization format = PixelOrganization::MakeRGB(true);
    format.alphaLast = 0;
    return format;
}

const std::vector<PixelOrganization>& Formats()
{
    static const std::vector<PixelOrganization> formats = { PixelOrganization::MakeRGB(),
        PixelOrganization::MakeRGB(true), AlphaFirst(), PixelOrganization::MakeGray(),
        PixelOrganization::MakeGray(true) };
    return formats;
}

template <typename T> void ExpectWarpMatchesPlainForm()
{
    struct Case {
        IntRect bounds;
        // The edge step is floor(scale + 0.5): 7.0 gives 7, and 0.4 gives 0, where every
        // difference is zero. Then, as with amount 0, only the clamps at the right and bottom move
        // a position.
        double scale;
        float amount;
    };
    // Sizes around the vector widths and below the edge step; origins off zero and negative;
    // steps from 0 to 7; gains that push positions past every border.
    const Case cases[] = {
        { IntRect(0, 0, 2, 2), 4.0, 0.5f },
        { IntRect(-7, 3, 10, 8), 7.0, 2.0f },
        { IntRect(5, -4, 45, 29), 4.0, 0.5f },
        { IntRect(0, 0, 67, 13), 0.4, 1.0f },
        { IntRect(-20, -9, 13, 24), 1.25, 40.0f },
        { IntRect(1, 1, 34, 18), 2.0, 0.0f },
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (const PixelOrganization& format : Formats()) {
            SCOPED_TRACE(::testing::Message() << "bounds " << c.bounds.Width() << " x " << c.bounds.Height()
                                              << " scale " << c.scale << " amount " << c.amount << " channels "
                                              << format.channels << " alpha last " << format.alphaLast);
            // Noise blurred by a few hard steps, so edges of every strength occur.
            auto source = MakeNoiseImage<T>(c.bounds, format, ++seed);
            // Three columns in every nine become stripes in all channels, alpha included. Above
            // row 0 the remainder y % 5 is zero or negative, so there the stripes are full scale
            // throughout; from row 0 on they alternate between two full rows and three black ones.
            for (int y = c.bounds.top; y < c.bounds.bottom; ++y)
                for (int x = c.bounds.left; x < c.bounds.right; ++x)
                    if ((x - c.bounds.left) % 9 < 3)
                        for (int k = 0; k < source->Channels(); ++k)
                            source->At(x, y, k) = (y % 5 < 2) ? SampleTraits<T>::unit : T(0);
            Image<T> expected(c.bounds, source->format);
            PlainSharpenEnlargement(*source, expected, c.scale, c.amount);
            // The expected image is computed once, outside this loop. Library passes that the
            // plain form calls must therefore also give the same samples on each instruction set.
            ForEachInstructionSet([&] {
                // A new destination for each set keeps the output of the previous one from passing
                // for this one's.
                Image<T> destination(c.bounds, source->format);
                NeverAbort never;
                // The plain form receives only the first scale, so an exact match also requires
                // that the second one has no effect on the samples.
                SharpenEnlargement(*source, destination, c.scale, c.scale / 2, nullptr, never, c.amount);
                EXPECT_EQ(FirstDifference(expected, destination), -1);
            });
        }
    }
}

TEST(SharpeningKernels, WarpMatchesThePlainFormOnEveryInstructionSet)
{
    ExpectWarpMatchesPlainForm<uint8_t>();
    ExpectWarpMatchesPlainForm<uint16_t>();
}

// The warp into a view of a larger image, whose border pixels hold a mark: rows around the
// vector width, where the last stores of a row end at or just short of the row's end.
template <typename T> void ExpectWarpWritesOnlyItsOwnPixels()
{
    constexpr T kMark = 77;
    const PixelOrganization formats[] = { PixelOrganization::MakeRGB(), PixelOrganization::MakeRGB(true) };
    uint32_t seed = 300;
    for (const PixelOrganization& format : formats) {
        // A run of consecutive widths puts the end of a row at every offset within a vector of 8
        // or 16 samples, for three and for four channels.
        for (int width = 8; width <= 28; ++width) {
            SCOPED_TRACE(::testing::Message() << "width " << width << " channels " << format.channels);
            const IntRect bounds(2, -1, 2 + width, 6);
            // Three pixels on each side are 9 or 12 samples, so a store running past a row's end
            // lands on marks instead of leaving the allocation.
            const IntRect outer = bounds.Expanded(3);
            auto source = MakeNoiseImage<T>(bounds, format, ++seed);
            Image<T> expected(bounds, format);
            PlainSharpenEnlargement(*source, expected, 4.0, 2.0f);
            // Stray samples are counted and checked once, so a bad store gives one failure instead
            // of hundreds. Samples inside the bounds are skipped, since noise may equal the mark
            // by chance.
            auto expectMarkedBorder = [&](const Image<T>& image) {
                long unmarked = 0;
                for (int y = outer.top; y < outer.bottom; ++y)
                    for (int x = outer.left; x < outer.right; ++x)
                        for (int k = 0; k < image.Channels(); ++k)
                            unmarked += !bounds.Contains(x, y) && image.At(x, y, k) != kMark;
                EXPECT_EQ(unmarked, 0);
            };
            ForEachInstructionSet([&] {
                NeverAbort never;
                Image<T> into(outer, format);
                into.Fill(kMark);
                // The view shares the samples of the larger image, so whatever is written through
                // it beyond its bounds shows up in that image's border.
                Image<T> view = into.SubImage(bounds);
                SharpenEnlargement(*source, view, 4.0, 4.0, nullptr, never, 2.0f);
                EXPECT_EQ(FirstDifference(expected, view), -1);
                expectMarkedBorder(into);

                Image<T> inPlace(outer, format);
                inPlace.Fill(kMark);
                Image<T> inPlaceView = inPlace.SubImage(bounds);
                // Copying through the view fills the inside and leaves the marks around it. They
                // now border the source as well, so a tap read from outside the view would blend
                // in 77 and spoil the comparison.
                inPlaceView.CopyFrom(*source);
                SharpenEnlargementInPlace(inPlaceView, 4.0, 4.0, nullptr, never, 2.0f);
                EXPECT_EQ(FirstDifference(expected, inPlaceView), -1);
                expectMarkedBorder(inPlace);
            });
        }
    }
}

TEST(SharpeningKernels, WarpWritesOnlyItsOwnPixelsOnEveryInstructionSet)
{
    ExpectWarpWritesOnlyItsOwnPixels<uint8_t>();
    ExpectWarpWritesOnlyItsOwnPixels<uint16_t>();
}

// Warp rows against WarpPixel, for positions that fall exactly between taps (halves the
// rounding must take up) and for position bounds wider than the source, whose clamped taps
// give weights outside [0, 1].
template <typename T> void ExpectWarpRowsMatchWarpPixel()
{
    struct Case {
        float gain;
        float widenX, widenY; // how far the position bounds reach beyond the source
    };
    // Edge steps of one across and two down: 0.5 moves positions half a pixel, 0.25 and 0.75
    // a quarter across and a half down.
    const Case cases[] = { { 0.5f, 0, 0 }, { 0.25f, 0, 0 }, { 0.75f, 0, 0 }, { 0.5f, 2.5f, 0 }, { 0.25f, 0, 1.5f },
        { -3.0f, 0, 0 } };
    // 37 is odd, so rows do not divide into whole vectors and the remainder is exercised. The
    // origin is off zero to separate image coordinates from array offsets.
    const int width = 37, height = 5, left = 3, top = -2;
    for (int channels : { 3, 4 }) {
        // Odd neighbouring sums, so that the halfway positions are ties; at 16 bits, samples
        // above full scale too, which the warp holds to it.
        std::vector<T> source(static_cast<size_t>(width) * height * channels);
        // At 16 bits the largest sample is 250 x 261 + 1 = 65251, which still fits the type but is
        // nearly twice full scale. At 8 bits the largest is 251.
        const size_t factor = sizeof(T) == 1 ? 1 : 261;
        for (size_t n = 0; n < source.size(); ++n)
            source[n] = static_cast<T>((n * 37 + n / 5) % 251 * factor + n % 2);
        // Edges one pixel beyond the row on either side: steps of one across, two down.
        std::vector<T> edges(static_cast<size_t>(width + 2) * (height + 2));
        // x / 2 is an integer division, so entries two columns apart differ by exactly 1 (3 / 2 =
        // 1, 5 / 2 = 2), and entries two rows apart differ by 2. Every pixel thus moves by the
        // same amount until a clamp takes hold.
        for (int y = 0; y < height + 2; ++y)
            for (int x = 0; x < width + 2; ++x)
                edges[static_cast<size_t>(y) * (width + 2) + x] = static_cast<T>(x / 2 + y + 10);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "channels " << channels << " gain " << c.gain << " widen "
                                              << c.widenX << ", " << c.widenY);
            // Everything set here holds for all rows of a case. The fields that depend on y are
            // filled in by atRow, which must run before each row is warped.
            sharpening_kernels::WarpRow<T> row;
            row.source = source.data();
            // Row and pixel steps count samples, not bytes: the next row starts width x channels
            // elements further on.
            row.sourceRowStep = static_cast<ptrdiff_t>(width) * channels;
            row.sourcePixelStep = channels;
            row.outPixelStep = channels;
            row.channels = channels;
            row.left = left;
            row.right = left + width;
            row.top = top;
            row.bottom = top + height;
            row.gain = c.gain;
            // Widening lets a position leave the source while its taps stay clamped inside. With
            // gain 0.5, column 3 moves to 2.5; the left tap stays at 3, the fraction becomes -0.5
            // and the weights 1.5 and -0.5.
            row.lowX = static_cast<float>(row.left) - c.widenX;
            row.highX = static_cast<float>(row.right) - 1.1f + c.widenX;
            row.lowY = static_cast<float>(row.top) - c.widenY;
            row.highY = static_cast<float>(row.bottom) - 1.1f + c.widenY;
            std::vector<T> expected(source.size()), result(source.size());
            auto atRow = [&](int y, std::vector<T>& out) {
                // The edge array has an extra row on top and an extra column on the left, hence
                // the two + 1. For y = top the pointer is at element 39 + 1 = 40, and reading one
                // element before the row or one past it stays inside the array.
                const T* edgeRow = edges.data() + static_cast<size_t>(y - top + 1) * (width + 2) + 1;
                row.y = y;
                row.edgeRow = edgeRow;
                row.edgeAbove = edgeRow - (width + 2);
                row.edgeBelow = edgeRow + (width + 2);
                row.out = out.data() + static_cast<size_t>(y - top) * width * channels;
            };
            for (int y = top; y < top + height; ++y) {
                atRow(y, expected);
                // WarpPixel takes x in image coordinates, starting at left and not at 0, while the
                // vector form below takes a number of pixels.
                for (int x = left; x < left + width; ++x)
                    sharpening_kernels::WarpPixel(row, x);
            }
            ForEachInstructionSet([&] {
                // Clearing the result makes pixels that this instruction set fails to write differ
                // from the expected ones, instead of showing the previous set's output.
                std::fill(result.begin(), result.end(), T(0));
                for (int y = top; y < top + height; ++y) {
                    atRow(y, result);
                    sharpening_kernels::WarpRowPixels(row, width);
                }
                EXPECT_EQ(result, expected);
            });
        }
    }
}

TEST(SharpeningKernels, WarpRowsRoundHalvesUpAndClampWideBoundsAsWarpPixelDoes)
{
    ExpectWarpRowsMatchWarpPixel<uint8_t>();
    ExpectWarpRowsMatchWarpPixel<uint16_t>();
}

// Edge strength rows against EdgeStrength, over the type's whole range (16-bit samples above
// full scale included) and widths around the vector widths, whose last vector overlaps.
template <typename T> void ExpectEdgeStrengthRowsMatchEdgeStrength()
{
    const int step = 3;
    for (int width : { 1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100 }) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        // The centre row has step extra samples at both ends, so pixel x sits at centre[x + step]
        // and its neighbours at centre[x] and centre[x + 2 * step]. Pixel 0 reads elements 0 and
        // 6.
        std::vector<T> centre(static_cast<size_t>(width) + 2 * step), above(width), below(width);
        uint32_t state = 7u + static_cast<uint32_t>(width);
        auto next = [&] {
            // A linear congruential generator modulo 2^32. Its low bits repeat after short
            // periods, so they are shifted out before the value is used. The state starts from the
            // width, which makes each width reproducible by itself.
            state = state * 1664525u + 1013904223u;
            // Extremes as well as values between.
            const uint32_t v = state >> 8;
            // One value in five is the type's maximum, and of the others one in seven is 0, so
            // differences of the whole range turn up often. The rest are cut to the low bits of v.
            return v % 5 == 0 ? std::numeric_limits<T>::max() : v % 7 == 0 ? T(0) : static_cast<T>(v);
        };
        for (T& v : centre)
            v = next();
        for (int x = 0; x < width; ++x) {
            above[x] = next();
            below[x] = next();
        }
        std::vector<T> expected(width);
        for (int x = 0; x < width; ++x)
            expected[x] = sharpening_kernels::EdgeStrength(centre[x + 2 * step], centre[x], below[x], above[x]);
        ForEachInstructionSet([&] {
            std::vector<T> result(width, T(1));
            // The pointer is advanced by step, so that both horizontal reads, step before and step
            // after, stay inside the vector for each of the width pixels.
            sharpening_kernels::EdgeStrengthRow(centre.data() + step, above.data(), below.data(), step,
                result.data(), width);
            EXPECT_EQ(result, expected);
        });
    }
}

TEST(SharpeningKernels, EdgeStrengthRowsMatchEdgeStrengthOnEveryInstructionSet)
{
    ExpectEdgeStrengthRowsMatchEdgeStrength<uint8_t>();
    ExpectEdgeStrengthRowsMatchEdgeStrength<uint16_t>();
}

template <typename T> void ExpectLuminanceSharpeningMatchesPlainForm()
{
    // Amounts that darken, brighten, overflow to infinity (ratios of 0 x infinity) and none.
    const float amounts[] = { 0.5f, 2.75f, -3.0f, 3.0e38f, 0.0f };
    const int widths[] = { 1, 5, 37, 64 };
    uint32_t seed = 100;
    for (const PixelOrganization& format : Formats()) {
        for (int width : widths) {
            for (float amount : amounts) {
                SCOPED_TRACE(::testing::Message() << "width " << width << " amount " << amount << " channels "
                                                  << format.channels << " alpha last " << format.alphaLast);
                // Seven rows starting at column -3: coordinates are negative on the left, so an
                // index taken from x without subtracting the left bound would go wrong here.
                const IntRect bounds(-3, 2, width - 3, 9);
                auto image = MakeNoiseImage<T>(bounds, format, ++seed);
                auto luminance = MakeNoisePlane<T>(bounds, ++seed);
                auto blurred = MakeNoisePlane<T>(bounds, ++seed);
                // Zero luminance, and samples at the top of the type (above full scale at 16 bits).
                for (int y = bounds.top; y < bounds.bottom; ++y) {
                    for (int x = bounds.left; x < bounds.right; ++x) {
                        if ((x + y) % 7 == 0)
                            luminance->At(x, y) = 0;
                        if ((x * 3 + y) % 11 == 0)
                            for (int k = 0; k < image->Channels(); ++k)
                                image->At(x, y, k) = std::numeric_limits<T>::max();
                        // This comes after the maxima are set, so a pixel chosen by both keeps a 0
                        // in channel 0. With amount 3.0e38 the ratio can be infinite, and 0 x
                        // infinity is NaN, which both forms must turn into the same sample.
                        if ((x + 2 * y) % 13 == 0)
                            image->At(x, y, 0) = 0;
                    }
                }
                auto expected = image->Clone();
                const int offset = format.ColorOffset();
                for (int y = bounds.top; y < bounds.bottom; ++y) {
                    for (int x = bounds.left; x < bounds.right; ++x) {
                        const float t = static_cast<float>(luminance->At(x, y));
                        // A luminance of zero leaves the ratio at 1: there is nothing to divide
                        // by, and the pixel keeps its colour.
                        float ratio = 1.0f;
                        // Subtracting t and adding it back cancels on paper but not in float, so
                        // the steps must stay for an exact match. With t = 100, blurred 60 and
                        // amount 0.5 the ratio is 120 / 100 = 1.2.
                        if (t != 0)
                            ratio = (((t + amount * (t - static_cast<float>(blurred->At(x, y)))) - t) + t) / t;
                        for (int j = 0; j < format.colorChannels; ++j) {
                            T& sample = expected->At(x, y, offset + j);
                            // The product is rounded to float first and only then widened.
                            // Multiplying in double could fall on the other side of a half and
                            // give a different sample.
                            sample = SampleTraits<T>::RoundToSample(
                                static_cast<double>(static_cast<float>(sample) * ratio));
                        }
                    }
                }
                ForEachInstructionSet([&] {
                    auto result = image->Clone();
                    ApplyLuminanceSharpening(*result, *luminance, *blurred, bounds, amount);
                    // All channels are compared, alpha too. The loop above changes colour only, so
                    // alpha has to come back exactly as it was.
                    EXPECT_EQ(FirstDifference(*expected, *result), -1);
                });
            }
        }
    }
}

TEST(SharpeningKernels, LuminanceSharpeningMatchesThePlainFormOnEveryInstructionSet)
{
    ExpectLuminanceSharpeningMatchesPlainForm<uint8_t>();
    ExpectLuminanceSharpeningMatchesPlainForm<uint16_t>();
}

} // namespace
