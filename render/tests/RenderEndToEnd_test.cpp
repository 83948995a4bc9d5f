// Whole renders through the product filter on synthetic images, at 8 and 16 bits: the output
// does not depend on tiles, strips or depth, alpha is handled soundly, flat areas stay flat,
// grain follows the seed, and abort and out of memory come back as their own results.
#include "app/ProgressAbortDelegate.h"
#include "base/SampleTraits.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RenderHarness.h"

#include <QRunnable>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::SampleFromFraction;
using testrender::MakeScene;
using testrender::RenderImage;
using testrender::RenderSpec;

namespace {

template <typename T> class RenderEndToEnd : public ::testing::Test {
};
using Depths = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(RenderEndToEnd, Depths);

// One sample level of T in 8-bit levels.
template <typename T> constexpr double kLevel = SampleTraits<T>::unitDouble / 255.0;

RenderSpec Scaled(const IntRect& source, double scale)
{
    RenderSpec spec;
    spec.outputWidth = int(std::lround(source.Width() * scale));
    spec.outputHeight = int(std::lround(source.Height() * scale));
    return spec;
}

std::string Describe(const RenderSpec& spec)
{
    return std::to_string(spec.outputWidth) + "x" + std::to_string(spec.outputHeight) + " tile "
        + std::to_string(spec.tileSide) + " threads " + std::to_string(spec.threadCount) + " texture "
        + std::to_string(spec.textureAmount) + " grain " + std::to_string(spec.grainAmount) + " method "
        + std::to_string(spec.outputSharpeningMethod);
}

} // namespace

TYPED_TEST(RenderEndToEnd, OneTileEqualsManyTilesAndStrips)
{
    using T = TypeParam;
    const auto scene = MakeScene<T>(120, 90, false);
    for (double scale : {0.5, 1.3, 3.0}) {
        RenderSpec reference = Scaled(scene->Bounds(), scale);
        reference.grainAmount = 15;
        reference.sharpenAmount = 60;
        reference.outputSharpeningAmount = 2;
        reference.tileSide = 1000;
        reference.threadCount = 1;
        const auto whole = RenderImage(*scene, reference);
        ASSERT_EQ(whole.result, QVResult::kSuccess);
        for (int side : {1000, 64, 37}) {
            for (int threads : {1, 3, 8}) {
                RenderSpec spec = reference;
                spec.tileSide = side;
                spec.threadCount = threads;
                const auto parts = RenderImage(*scene, spec);
                ASSERT_EQ(parts.result, QVResult::kSuccess) << Describe(spec);
                EXPECT_TRUE(ImagesNear(*whole.image, *parts.image, 0)) << Describe(spec);
            }
        }
    }
}

// With several threads, each tile's shared inputs (luminance and texture mask) are made while
// the tile before runs; on one thread each tile makes its own. The renders are the same.
TYPED_TEST(RenderEndToEnd, TilesPreparedAheadRenderAsTilesThatMakeTheirOwnInputs)
{
    using T = TypeParam;
    const auto scene = MakeScene<T>(120, 90, false);
    RenderSpec spec = Scaled(scene->Bounds(), 3.0);
    spec.textureAmount = 60;
    spec.tileSide = 64;
    std::shared_ptr<Image<T>> own;
    for (const int threads : { 1, 3 }) {
        spec.threadCount = threads;
        const auto render = RenderImage(*scene, spec);
        ASSERT_EQ(render.result, QVResult::kSuccess) << Describe(spec);
        if (!own)
            own = render.image;
        else
            EXPECT_TRUE(ImagesNear(*own, *render.image, 0)) << Describe(spec);
    }
}

// The 16-bit render, brought to 8 bits, lies within 2 levels of the 8-bit render of the same
// picture, with every pass on.
void ExpectDepthsAgree(std::initializer_list<double> scales)
{
    const auto scene8 = MakeScene<uint8_t>(120, 90, false);
    const auto scene16 = MakeScene<uint16_t>(120, 90, false);
    for (double scale : scales) {
        for (int texture : {0, 50}) {
            RenderSpec spec = Scaled(scene8->Bounds(), scale);
            spec.textureAmount = texture;
            spec.outputSharpeningAmount = 0; // strong sharpening amplifies 8-bit quantisation past 2 levels
            const auto out8 = RenderImage(*scene8, spec);
            const auto out16 = RenderImage(*scene16, spec);
            ASSERT_EQ(out8.result, QVResult::kSuccess);
            ASSERT_EQ(out16.result, QVResult::kSuccess);
            Image<uint8_t> scaled(out16.image->Bounds(), out16.image->format);
            const IntRect bounds = scaled.Bounds();
            for (int y = bounds.top; y < bounds.bottom; ++y)
                for (int x = bounds.left; x < bounds.right; ++x)
                    for (int k = 0; k < scaled.format.channels; ++k)
                        scaled.At(x, y, k) = SampleFromFraction<uint8_t>(out16.image->At(x, y, k) / 32768.0);
            EXPECT_TRUE(ImagesNear(*out8.image, scaled, 2)) << Describe(spec);
        }
    }
}

TEST(RenderEndToEndDepths, EightAndSixteenBitReductionsAgree)
{
    ExpectDepthsAgree({0.5, 1.0});
}

// Enlargements triangulate from luminance that each depth quantises differently, so at hard
// edges the mesh may take the other diagonal and single pixels differ by much more than
// rounding. Away from such ties the depths agree: on average within a level, and almost every
// sample within 2 levels.
TEST(RenderEndToEndDepths, EightAndSixteenBitEnlargementsAgreeAwayFromDiagonalTies)
{
    const auto scene8 = MakeScene<uint8_t>(120, 90, false);
    const auto scene16 = MakeScene<uint16_t>(120, 90, false);
    for (double scale : {1.3, 3.0}) {
        RenderSpec spec = Scaled(scene8->Bounds(), scale);
        spec.outputSharpeningAmount = 0;
        const auto out8 = RenderImage(*scene8, spec);
        const auto out16 = RenderImage(*scene16, spec);
        ASSERT_EQ(out8.result, QVResult::kSuccess);
        ASSERT_EQ(out16.result, QVResult::kSuccess);
        const IntRect bounds = out8.image->Bounds();
        double sum = 0;
        int64_t samples = 0, beyondTwo = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const int scaled = SampleFromFraction<uint8_t>(out16.image->At(x, y, k) / 32768.0);
                    const int difference = std::abs(scaled - int(out8.image->At(x, y, k)));
                    sum += difference;
                    beyondTwo += difference > 2;
                    ++samples;
                }
            }
        }
        EXPECT_LE(sum / double(samples), 1.0) << Describe(spec);
        EXPECT_LE(double(beyondTwo) / double(samples), 0.03) << Describe(spec);
    }
}

TYPED_TEST(RenderEndToEnd, OpaqueRgbaRendersLikeItsRgbTwin)
{
    using T = TypeParam;
    const auto rgb = MakeScene<T>(96, 72, false);
    const auto rgba = MakeScene<T>(96, 72, true);
    // Texture is left off: its blend composites differently with and without alpha (see the
    // golden checksums for its outputs).
    for (double scale : {0.5, 1.0, 1.3, 3.0}) {
        RenderSpec spec = Scaled(rgb->Bounds(), scale);
        spec.grainAmount = 15;
        spec.outputSharpeningAmount = 2;
        const auto fromRgb = RenderImage(*rgb, spec);
        const auto fromRgba = RenderImage(*rgba, spec);
        ASSERT_EQ(fromRgb.result, QVResult::kSuccess);
        ASSERT_EQ(fromRgba.result, QVResult::kSuccess);
        // The colour samples of the RGBA output, as an RGB image.
        Image<T> colour(fromRgba.image->Bounds(), PixelOrganization::MakeRGB());
        colour.CopyFrom(*fromRgba.image);
        EXPECT_TRUE(ImagesNear(*fromRgb.image, colour, 0)) << Describe(spec);
        const IntRect bounds = colour.Bounds();
        int translucent = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                translucent += fromRgba.image->At(x, y, 3) != SampleTraits<T>::unit;
        EXPECT_EQ(translucent, 0) << Describe(spec);
    }
}

// Transparent pixels carry a loud colour that must not bleed into the opaque ones; the middle
// of the hole stays fully transparent.
template <typename T> void ExpectHoleKeptApart(std::initializer_list<int> textures)
{
    const IntRect bounds(0, 0, 96, 72);
    const IntRect hole(32, 24, 64, 48);
    const std::vector<double> opaqueColour {0.8, 0.3, 0.2};
    auto source = testimages::MakeConstantImage<T>(bounds, PixelOrganization::MakeRGB(true), opaqueColour);
    for (int y = hole.top; y < hole.bottom; ++y) {
        for (int x = hole.left; x < hole.right; ++x) {
            source->At(x, y, 0) = 0;
            source->At(x, y, 1) = SampleTraits<T>::unit;
            source->At(x, y, 2) = 0;
            source->At(x, y, 3) = 0;
        }
    }
    for (double scale : {0.5, 1.3, 3.0}) {
        for (int texture : textures) {
            RenderSpec spec = Scaled(bounds, scale);
            spec.textureAmount = texture;
            spec.outputSharpeningAmount = 0;
            const auto out = RenderImage(*source, spec);
            ASSERT_EQ(out.result, QVResult::kSuccess);
            const Image<T>& image = *out.image;
            // Where a pixel is at least a quarter opaque its hue is the opaque colour's: the green
            // under the hole would pull the green share up. (Brightness may move at the alpha
            // edge, where sharpening works on premultiplied colour and the hole's luminance is 0:
            // opaque pixels beside it brighten by up to 6 levels; the hue there moves by up to
            // 2 % with texture on, while a leak of the hidden green would move it far more.)
            const double colourSum = opaqueColour[0] + opaqueColour[1] + opaqueColour[2];
            double worstShare = 0;
            double worstOpaque = 0;
            for (int y = 0; y < spec.outputHeight; ++y) {
                for (int x = 0; x < spec.outputWidth; ++x) {
                    const T alpha = image.At(x, y, 3);
                    if (alpha < SampleTraits<T>::unit / 4)
                        continue;
                    const double sum = double(image.At(x, y, 0)) + image.At(x, y, 1) + image.At(x, y, 2);
                    for (int k = 0; k < 3; ++k) {
                        worstShare = std::max(worstShare, std::abs(image.At(x, y, k) / sum - opaqueColour[k] / colourSum));
                        if (alpha == SampleTraits<T>::unit)
                            worstOpaque = std::max(worstOpaque,
                                std::abs(double(image.At(x, y, k)) - opaqueColour[k] * SampleTraits<T>::unitDouble));
                    }
                }
            }
            EXPECT_LE(worstShare, 0.025) << Describe(spec);
            EXPECT_LE(worstOpaque, 6 * kLevel<T>) << Describe(spec);
            const int cx = int(std::lround((hole.left + hole.right) / 2.0 * scale));
            const int cy = int(std::lround((hole.top + hole.bottom) / 2.0 * scale));
            EXPECT_EQ(image.At(cx, cy, 3), 0) << Describe(spec);
            EXPECT_EQ(image.At(0, 0, 3), SampleTraits<T>::unit) << Describe(spec);
        }
    }
}

TYPED_TEST(RenderEndToEnd, TransparentHoleTintsNoNeighbourAndStaysTransparent)
{
    ExpectHoleKeptApart<TypeParam>({0, 50});
}

// Grain off: a flat image stays flat through reduction, the unscaled path, enlargement with
// texture and every output sharpening method.
TYPED_TEST(RenderEndToEnd, ConstantImageStaysConstant)
{
    using T = TypeParam;
    const IntRect bounds(0, 0, 64, 48);
    const std::vector<double> colour {0.31, 0.57, 0.83};
    std::vector<double> expected;
    for (double c : colour)
        expected.push_back(SampleFromFraction<T>(c));
    for (bool withAlpha : {false, true}) {
        const auto source = testimages::MakeConstantImage<T>(bounds, PixelOrganization::MakeRGB(withAlpha), colour);
        if (withAlpha)
            expected.push_back(SampleTraits<T>::unitDouble);
        for (double scale : {0.25, 0.5, 1.0, 1.3, 3.0}) {
            for (int method = 0; method <= 5; ++method) {
                RenderSpec spec = Scaled(bounds, scale);
                spec.textureAmount = 50;
                spec.sharpenAmount = 100;
                spec.outputSharpeningMethod = method;
                spec.outputSharpeningAmount = 2;
                const auto out = RenderImage(*source, spec);
                ASSERT_EQ(out.result, QVResult::kSuccess) << Describe(spec);
                EXPECT_TRUE(ImageIsConstant(*out.image, expected, kLevel<T>)) << Describe(spec);
            }
        }
    }
}

TYPED_TEST(RenderEndToEnd, OnePixelCheckerboardReducedFourTimesIsGrey)
{
    using T = TypeParam;
    const IntRect bounds(0, 0, 160, 120);
    auto board = Image<T>::Create(bounds, PixelOrganization::MakeRGB());
    for (int y = 0; y < bounds.Height(); ++y)
        for (int x = 0; x < bounds.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                board->At(x, y, k) = (x + y) % 2 ? SampleTraits<T>::unit : T(0);
    for (int method : {0, 1, 4}) {
        RenderSpec spec = Scaled(bounds, 0.25);
        spec.outputSharpeningMethod = method;
        const auto out = RenderImage(*board, spec);
        ASSERT_EQ(out.result, QVResult::kSuccess);
        EXPECT_TRUE(ImageIsConstant(*out.image, {SampleTraits<T>::unitDouble / 2}, 4 * kLevel<T>))
            << Describe(spec);
    }
}

// Grain is drawn from the image seed: the same seed gives the same output, another seed
// another, and the seed's arithmetic wraps at the top of its range.
TYPED_TEST(RenderEndToEnd, GrainFollowsTheImageSeed)
{
    using T = TypeParam;
    const auto scene = MakeScene<T>(64, 48, false);
    RenderSpec spec = Scaled(scene->Bounds(), 3.0);
    spec.grainAmount = 60;
    spec.threadCount = 3;
    auto render = [&](int32_t seed) {
        RenderSpec seeded = spec;
        seeded.imageSeed = seed;
        auto out = RenderImage(*scene, seeded);
        EXPECT_EQ(out.result, QVResult::kSuccess) << "seed " << seed;
        return out.image;
    };
    const auto first = render(1234);
    EXPECT_TRUE(ImagesNear(*first, *render(1234), 0));
    EXPECT_GT(testimages::MaxAbsDifference(*first, *render(1235)), 0);
    const auto top = render(std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(ImagesNear(*top, *render(std::numeric_limits<int32_t>::max()), 0));
    EXPECT_GT(testimages::MaxAbsDifference(*top, *render(std::numeric_limits<int32_t>::min())), 0);

    // Without enlargement there is no grain, whatever the seed.
    RenderSpec reduce = Scaled(scene->Bounds(), 0.5);
    reduce.grainAmount = 60;
    reduce.imageSeed = 1;
    const auto a = RenderImage(*scene, reduce);
    reduce.imageSeed = 2;
    EXPECT_TRUE(ImagesNear(*a.image, *RenderImage(*scene, reduce).image, 0));
}

namespace {

// Holds the pool's only thread until released, so a render's tasks are still queued when its
// delegate is first asked whether to abort.
class PoolBlocker : public QRunnable {
public:
    explicit PoolBlocker(std::atomic<bool>& releaseFlag)
        : release(releaseFlag)
    {
    }
    void run() override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool>& release;
};

class AbortAtFirstPoll : public ProgressAbortDelegate {
public:
    explicit AbortAtFirstPoll(std::atomic<bool>& releaseFlag)
        : release(releaseFlag)
    {
    }
    bool ShouldAbort() override
    {
        ++polls;
        release.store(true);
        return true;
    }
    void SetProgress(double) override { }
    void SetOverallProgress(double) override { }
    int polls = 0;

private:
    std::atomic<bool>& release;
};

} // namespace

TYPED_TEST(RenderEndToEnd, AbortReturnsOne)
{
    using T = TypeParam;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    std::atomic<bool> release {false};
    pool->start(new PoolBlocker(release));
    AbortAtFirstPoll delegate(release);

    const auto scene = MakeScene<T>(64, 48, false);
    RenderSpec spec = Scaled(scene->Bounds(), 2.0);
    spec.delegate = &delegate;
    const auto out = RenderImage(*scene, spec);
    release.store(true);
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(out.result, QVResult::kAborted);
    EXPECT_GE(delegate.polls, 1);
}

// A tile far beyond the address space cannot be allocated: the render says out of memory, not
// failure. The sanitizers end the process on such a request instead of throwing, so this runs
// in the plain build only.
TYPED_TEST(RenderEndToEnd, ImpossibleAllocationReturnsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on an impossible allocation";
#else
    using T = TypeParam;
    const auto scene = MakeScene<T>(64, 48, false);
    RenderSpec spec = Scaled(scene->Bounds(), 2.0);
    // 2^30 x 2^21 RGB pixels: petabytes, addressable in 64 bits but never available.
    const IntRect tile(0, 0, 1 << 30, 1 << 21);
    EXPECT_EQ(testrender::RenderWithSingleTile(*scene, spec, tile), QVResult::kOutOfMemory);
#endif
}
