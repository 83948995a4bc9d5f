// Tiles, parallel run and result combination of buffer scaling.
#include "imaging/ImageResize.h"
#include "imaging/ResampleImage.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <cstring>

using testimages::ImagesNear;
using testimages::MakeNoiseImage;

TEST(ReduceScaleResults, OutOfMemoryIsNeverHiddenByALaterFailure)
{
    struct Case {
        std::vector<int32_t> tiles;
        int32_t total;
    };
    // Code -108 outranks every other failure, whichever comes first: it replaces an earlier -1,
    // and neither a later 0 nor a later -1 replaces it. Any other non-zero code ends up as -1.
    const Case cases[] = {
        { { 0, 0, 0 }, 0 },
        { { 0, -108, 0, -1 }, -108 },
        { { -1, -108 }, -108 },
        { { -108, -1, 0 }, -108 },
        { { 0, 1, 0 }, -1 }, // an abort counts as a failure
        { { -1, 0 }, -1 },
    };
    for (const Case& c : cases) {
        // The default value must act as success, since it is the starting point of the fold and
        // three zeros have to give 0.
        QVResult total;
        for (int32_t tile : c.tiles)
            ImageResize::ReduceScaleResults(total, QVResult(tile));
        EXPECT_EQ(total.Code(), c.total);
    }
}

TEST(MakeScaleTiles, OneItemPerNonEmptyCellAtMostN)
{
    const PixelOrganization rgb = PixelOrganization::MakeRGB();
    std::shared_ptr<const Image<uint8_t>> source = Image<uint8_t>::Create(IntRect(0, 0, 10, 10), rgb);
    struct Case {
        IntRect bounds;
        int n;
        size_t items;
    };
    const Case cases[] = {
        { IntRect(0, 0, 1000, 1000), 4, 4 }, { IntRect(0, 0, 1000, 600), 7, 7 },
        { IntRect(0, 0, 3, 1), 8, 1 }, // smaller than the grid: cells would overlap, so one tile
        { IntRect(0, 0, 3, 2), 6, 6 }, // one pixel each
        { IntRect(0, 0, 0, 0), 4, 0 }, { IntRect(5, 5, 50, 40), 0, 1 }, // a count below 1 counts as 1
    };
    for (const Case& c : cases) {
        auto destination = Image<uint8_t>::Create(c.bounds, rgb);
        const auto items
            = ImageResize::MakeScaleTiles<uint8_t>(destination, source, source->Bounds(), c.bounds, 1, c.n);
        ASSERT_EQ(items.size(), c.items) << c.n;
        // Three checks together prove an exact cover: no two tiles overlap, each lies inside the
        // bounds, and the areas add up to the whole. Every destination pixel therefore belongs to
        // exactly one tile.
        int64_t area = 0;
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(
                    items[i]->destinationTile->Bounds().Overlaps(items[j]->destinationTile->Bounds()));
        for (const auto& item : items) {
            EXPECT_TRUE(item->destinationTile->Bounds().EnclosedBy(c.bounds));
            // A tile is a window onto the destination's memory. It owns nothing and its first
            // pixel has the destination's address, so writing a tile needs no copy back and
            // disjoint tiles can be filled in parallel.
            EXPECT_FALSE(item->destinationTile->OwnsData());
            EXPECT_EQ(item->destinationTile->PixelAddress(
                          item->destinationTile->Bounds().left, item->destinationTile->Bounds().top),
                destination->PixelAddress(
                    item->destinationTile->Bounds().left, item->destinationTile->Bounds().top));
            area += item->destinationTile->Bounds().Area();
        }
        EXPECT_EQ(area, c.bounds.Area());
    }
}

namespace {

// An owning buffer holding a copy of image's samples.
template <typename T> QVImageBuffer BufferCopy(const Image<T>& image)
{
    // The buffer records bounds, channel count and sample size but not the channel order, which is
    // why ScaleBuffer is given the pixel format separately.
    QVImageBuffer buffer(image.Bounds(), image.Channels(), int(sizeof(T)));
    buffer.CopyFrom(image.Bounds(), image.buffer);
    return buffer;
}

template <typename T> void ExpectScaleBufferMatchesDirectResample()
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    const auto source = MakeNoiseImage<T>(IntRect(-4, 3, 203, 151), rgba, 11);
    // The source rectangle is smaller than the image on every side, so real samples lie just
    // outside it and a wrong offset changes the result.
    const IntRect sourceRect(0, 5, 200, 150);
    struct Case {
        IntRect destinationBounds;
        IntRect destinationRect;
        int n;
    };
    // The first two cases shrink 200 by 145 to 97 by 73, once as a single tile and once as four.
    // The third enlarges to 328 by 230 and leaves destination pixels outside the rectangle, which
    // must also match.
    const Case cases[] = {
        { IntRect(0, 0, 97, 73), IntRect(0, 0, 97, 73), 1 },
        { IntRect(0, 0, 97, 73), IntRect(0, 0, 97, 73), 4 },
        { IntRect(10, 20, 340, 260), IntRect(12, 20, 340, 250), 7 }, // beyond its rectangle
    };
    for (const Case& c : cases) {
        Image<T> direct(c.destinationBounds, rgba);
        // ScaleBuffer takes no filter argument, so this reference has to name the one it applies;
        // another filter here would break the exact comparison.
        ResampleImage(direct, *source, sourceRect, c.destinationRect, kResampleTriangle);

        const QVImageBuffer input = BufferCopy(*source);
        QVImageBuffer output(c.destinationBounds, rgba.channels, int(sizeof(T)));
        const QVResult result = ImageResize::ScaleBuffer(
            output, input, int(sizeof(T)), rgba, sourceRect, c.destinationRect, c.n);
        EXPECT_EQ(result.Code(), QVResult::kSuccess);
        const Image<T> tiled = Image<T>::View(output, rgba);
        // The tolerance is 0, so tile borders may leave no seam. Each tile has to derive its
        // sample positions from the whole destination rectangle and not from its own cell.
        EXPECT_TRUE(ImagesNear(direct, tiled, 0)) << "n = " << c.n;
    }
}

} // namespace

TEST(ScaleBuffer, TilesEqualOneDirectResample)
{
    ExpectScaleBufferMatchesDirectResample<uint8_t>();
    ExpectScaleBufferMatchesDirectResample<uint16_t>();
}

TEST(ScaleBuffer, UnsupportedSampleSizeIsAFailureAndWritesNothing)
{
    const PixelOrganization gray = PixelOrganization::MakeGray();
    // Size 4 is refused even though both buffers really hold 4-byte samples; it is the sample size
    // itself that is not supported.
    for (int bytes : { 0, 4, 3 }) {
        QVImageBuffer source(IntRect(0, 0, 8, 8), 1, 4);
        QVImageBuffer destination(IntRect(0, 0, 4, 4), 1, 4);
        // A known byte pattern makes a stray write visible in the loop below.
        std::memset(destination.data, 0x5A, destination.ByteCount());
        const QVResult result = ImageResize::ScaleBuffer(
            destination, source, bytes, gray, source.bounds, destination.bounds, 4);
        EXPECT_EQ(result.Code(), QVResult::kFailed) << bytes;
        for (size_t i = 0; i < destination.ByteCount(); ++i)
            ASSERT_EQ(destination.data[i], 0x5A);
    }
}

TEST(ScaleBuffer, EmptyDestinationSucceedsWithoutWork)
{
    const PixelOrganization gray = PixelOrganization::MakeGray();
    QVImageBuffer source(IntRect(0, 0, 8, 8), 1, 1);
    QVImageBuffer destination;
    // These fields make the default buffer agree with the one-byte grey source, so that its lack
    // of pixels is the only thing special about it.
    destination.channels = 1;
    destination.bytesPerSample = 1;
    destination.pixelBytes = 1;
    // The destination rectangle is 4 by 4 and not empty; the buffer alone decides that there is
    // nothing to do.
    EXPECT_EQ(
        ImageResize::ScaleBuffer(destination, source, 1, gray, source.bounds, IntRect(0, 0, 4, 4), 4).Code(),
        QVResult::kSuccess);
}

TEST(ScaleTile, AFailingTileLeavesItsPixelsAndSparesTheOthers)
{
    const PixelOrganization rgb = PixelOrganization::MakeRGB();
    std::shared_ptr<const Image<uint8_t>> source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 40, 40), rgb, 12);
    auto destination = Image<uint8_t>::Create(IntRect(0, 0, 20, 20), rgb);
    // The fill value marks pixels that no tile has written.
    destination->Fill(7);
    auto items = ImageResize::MakeScaleTiles<uint8_t>(
        destination, source, source->Bounds(), destination->Bounds(), kResampleTriangle, 4);
    // ASSERT is needed because items[1] is accessed next.
    ASSERT_EQ(items.size(), 4u);
    // Tile 1 gets a source of another layout, which the resampler refuses.
    items[1]->source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 40, 40), PixelOrganization::MakeRGB(true), 12);

    const ImageResize::ScaleTile<uint8_t> scale;
    QVResult total;
    // The tiles run one after another here. A failing tile reports through its return value, so
    // the loop goes on to tiles 2 and 3, and their success must not clear the failure already in
    // the total.
    for (const auto& item : items)
        ImageResize::ReduceScaleResults(total, scale(item));
    EXPECT_EQ(total.Code(), QVResult::kFailed);

    Image<uint8_t> expected(destination->Bounds(), rgb);
    ResampleImage(expected, *source, source->Bounds(), destination->Bounds(), kResampleTriangle);
    for (size_t i = 0; i < items.size(); ++i) {
        const IntRect cell = items[i]->destinationTile->Bounds();
        // Tile 1 must keep the fill value in all its pixels, with no partial output, while the
        // others must equal the direct resample within their own cells.
        if (i == 1)
            EXPECT_TRUE(testimages::ImageIsConstant(*items[i]->destinationTile, { 7 }, 0));
        else
            EXPECT_TRUE(ImagesNear(expected, *destination, cell, 0)) << i;
    }
}
