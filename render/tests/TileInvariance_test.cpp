// The output of a render does not depend on where tiles and strips are cut, nor on the thread
// count: every tile and strip reads the reach its passes need, and each pass's arithmetic at a
// pixel depends on nothing else. Texture is off, since its normalisation is per tile by design.
#include "base/SampleTraits.h"
#include "testing/ImageCompare.h"
#include "testing/RenderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

using testrender::MakeScene;
using testrender::RenderImage;
using testrender::RenderSpec;

namespace {

template <typename T> class TileInvariance : public ::testing::Test {
};
using Depths = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(TileInvariance, Depths);

} // namespace

TYPED_TEST(TileInvariance, TiledRenderEqualsWholeRender)
{
    using T = TypeParam;
    struct Case {
        double scale;
        int width;
        int height;
    };
    // The smaller scenes keep the large scales' outputs at a few tiles a side.
    const Case cases[] = { { 1.3, 480, 360 }, { 3.0, 240, 180 }, { 5.0, 240, 180 }, { 9.0, 240, 180 } };
    for (const Case& c : cases) {
        const auto scene = MakeScene<T>(c.width, c.height, false);
        for (const int sharpen : { 0, 60, 100 }) {
            SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", sharpening " << sharpen << ", "
                                              << 8 * sizeof(T) << " bits");
            RenderSpec whole;
            whole.outputWidth = int(std::lround(c.width * c.scale));
            whole.outputHeight = int(std::lround(c.height * c.scale));
            whole.sharpenAmount = sharpen;
            whole.outputSharpeningMethod = 1;
            whole.outputSharpeningAmount = 2;
            whole.tileSide = 1 << 20;
            whole.threadCount = 1;
            const auto reference = RenderImage(*scene, whole);
            ASSERT_EQ(reference.result, QVResult::kSuccess);

            // 512-pixel tiles, the smallest the product cuts, in strips of four threads; at 5x
            // also smaller tiles in three strips, so that the cuts fall elsewhere.
            std::vector<std::pair<int, int>> layouts { { 512, 4 } };
            if (c.scale == 5.0)
                layouts.emplace_back(256, 3);
            for (const auto& [tileSide, threads] : layouts) {
                RenderSpec tiled = whole;
                tiled.tileSide = tileSide;
                tiled.threadCount = threads;
                const auto result = RenderImage(*scene, tiled);
                ASSERT_EQ(result.result, QVResult::kSuccess);
                EXPECT_EQ(testimages::MaxAbsDifference(*reference.image, *result.image), 0)
                    << tileSide << "-pixel tiles, " << threads << " threads";
            }
        }
    }
}

// A tile past the resize stage's working budget is cut into columns and rows of strips that
// queue on the pool; the output is the one that tiles cut into plain strips give.
TYPED_TEST(TileInvariance, StripsQueuedInColumnsEqualPlainStrips)
{
    using T = TypeParam;
    const auto scene = MakeScene<T>(480, 360, false);
    RenderSpec oneTile;
    oneTile.outputWidth = 1920;
    oneTile.outputHeight = 1440;
    oneTile.sharpenAmount = 60;
    oneTile.outputSharpeningMethod = 1;
    oneTile.tileSide = 1 << 20;
    oneTile.threadCount = 2;
    const auto queued = RenderImage(*scene, oneTile);
    ASSERT_EQ(queued.result, QVResult::kSuccess);

    RenderSpec tiled = oneTile;
    tiled.tileSide = 512;
    tiled.threadCount = 3;
    const auto plain = RenderImage(*scene, tiled);
    ASSERT_EQ(plain.result, QVResult::kSuccess);
    EXPECT_EQ(testimages::MaxAbsDifference(*plain.image, *queued.image), 0);
}

// A render whose finished parts go to a callback (a writer that puts them straight into its file)
// hands over every sample once, the same samples the destination gets otherwise, from the
// strips' own working images: the destination itself is never written. Grain, texture and a
// repair run, over several tiles and strips.
TYPED_TEST(TileInvariance, PartsHandedOverEqualTheRenderedImage)
{
    using T = TypeParam;
    const auto scene = MakeScene<T>(240, 180, false);
    for (const double scale : { 2.0, 4.0 }) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", " << 8 * sizeof(T) << " bits");
        RenderSpec spec;
        spec.outputWidth = int(240 * scale);
        spec.outputHeight = int(180 * scale);
        spec.grainAmount = 40;
        spec.textureAmount = 60;
        spec.jpegRepairAmount = 30;
        spec.tileSide = 256;
        spec.threadCount = 3;
        spec.rendersIntoDestination = true;
        const auto reference = RenderImage(*scene, spec);
        ASSERT_EQ(reference.result, QVResult::kSuccess);

        std::mutex mutex;
        Image<T> assembled(reference.image->Bounds(), reference.image->format);
        Image<uint8_t> times(reference.image->Bounds(), PixelOrganization::MakeGray());
        spec.parts = [&](const IntRect& region, const QVImageBuffer& pixels) {
            std::lock_guard<std::mutex> lock(mutex);
            const Image<T> part = Image<T>::View(pixels, reference.image->format);
            assembled.CopyFrom(part, region);
            for (int y = region.top; y < region.bottom; ++y)
                for (int x = region.left; x < region.right; ++x)
                    ++times.At(x, y, 0);
        };
        const auto handedOver = RenderImage(*scene, spec);
        ASSERT_EQ(handedOver.result, QVResult::kSuccess);
        EXPECT_EQ(testimages::MaxAbsDifference(*reference.image, assembled), 0);
        int64_t notOnce = 0;
        int64_t written = 0;
        for (int y = 0; y < spec.outputHeight; ++y)
            for (int x = 0; x < spec.outputWidth; ++x) {
                notOnce += times.At(x, y, 0) != 1;
                for (int c = 0; c < handedOver.image->format.channels; ++c)
                    written += handedOver.image->At(x, y, c) != 0;
            }
        EXPECT_EQ(notOnce, 0) << "samples handed over other than once";
        EXPECT_EQ(written, 0) << "destination samples written";
    }
}
