// Scan iterators: visiting order, row starts, progress values and writes through the walk.
#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "base/ProgressUpdateSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Walks images with the scan iterators and compares what the walk reports with lists worked out by
// hand. Walk starts an iterator on a rectangle with a Recorder as progress sink, steps it until
// Iterating() is false and returns a Visit holding the pixels, the row starts and the progress
// values. The tests on order, progress and empty rectangles go through Walk; those that write
// pixels drive the iterator themselves. Rectangles exclude their right and bottom edges
// throughout.
class Recorder : public ProgressUpdateSink {
public:
    void UpdateProgress(double value) override { values.push_back(value); }
    std::vector<double> values;
};

// What one walk produced, in the order it happened. For the column-major iterator the row starts
// are the tops of columns.
struct Visit {
    std::vector<std::pair<int, int>> pixels;
    std::vector<int> rowStarts; // 1-based pixel numbers where AtRowStart() held
    std::vector<double> progress;
};

// Iterator is named by the caller and ImageT is deduced from the argument, which is why callers
// cast the image to const when they want a const iterator.
template <typename Iterator, typename ImageT>
Visit Walk(ImageT& image, const IntRect& rect, double from = 0, double to = 1)
{
    Visit visit;
    Recorder sink;
    Iterator it(image);
    it.Start(rect, &sink, from, to);
    while (it.Iterating()) {
        visit.pixels.emplace_back(it.X(), it.Y());
        // The current pixel is already in the list, so the size of the list is its 1-based number.
        if (it.AtRowStart())
            visit.rowStarts.push_back(static_cast<int>(visit.pixels.size()));
        it++;
    }
    // Copied out because the sink is a local that the iterator only points to.
    visit.progress = sink.values;
    return visit;
}

using Pixels = std::vector<std::pair<int, int>>;

TEST(ImageIterators, RowMajorWalkOfThreeByTwo)
{
    Image<uint8_t> image(IntRect(0, 0, 5, 5), PixelOrganization::MakeRGB(false));
    const IntRect rect(1, 2, 4, 4);
    // Columns 1 to 3 of rows 2 and 3. The second row begins with the fourth pixel, and two rows
    // give the progress values 1/2 and 2/2.
    const Pixels order { { 1, 2 }, { 2, 2 }, { 3, 2 }, { 1, 3 }, { 2, 3 }, { 3, 3 } };
    for (const Visit& v : { Walk<Image<uint8_t>::LeftToRightTopToBottomIterator>(image, rect),
             Walk<Image<uint8_t>::LeftToRightTopToBottomConstIterator>(
                 static_cast<const Image<uint8_t>&>(image), rect) }) {
        EXPECT_EQ(v.pixels, order);
        EXPECT_EQ(v.rowStarts, (std::vector<int> { 1, 4 }));
        EXPECT_EQ(v.progress, (std::vector<double> { 0.5, 1.0 }));
    }
}

TEST(ImageIterators, ColumnMajorWalkOfThreeByTwo)
{
    Image<uint16_t> image(IntRect(0, 0, 5, 5), PixelOrganization::MakeRGB(true));
    const Visit v = Walk<Image<uint16_t>::TopToBottomLeftToRightIterator>(image, IntRect(1, 2, 4, 4));
    EXPECT_EQ(v.pixels, (Pixels { { 1, 2 }, { 1, 3 }, { 2, 2 }, { 2, 3 }, { 3, 2 }, { 3, 3 } }));
    // Three columns of two pixels each start at pixels 1, 3 and 5, and progress is reported per
    // column, hence three values rather than two.
    EXPECT_EQ(v.rowStarts, (std::vector<int> { 1, 3, 5 }));
    ASSERT_EQ(v.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(v.progress[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(v.progress[1], 2.0 / 3);
    // The steps in between may be off by rounding, but the last value has to equal the upper end
    // exactly.
    EXPECT_EQ(v.progress[2], 1.0);
}

TEST(ImageIterators, ProgressNestsAndEndsExactlyOnTo)
{
    SingleChannelImage<float> plane(IntRect(0, 0, 7, 3));
    const Visit v
        = Walk<SingleChannelImage<float>::LeftToRightTopToBottomIterator>(plane, plane.Bounds(), 0.25, 0.75);
    ASSERT_EQ(v.progress.size(), 3u);
    // The range from 0.25 to 0.75 is 0.5 wide and the plane has three rows, so the first row ends
    // at 0.25 + 0.5 / 3, about 0.417.
    EXPECT_DOUBLE_EQ(v.progress[0], 0.25 + 0.5 / 3);
    EXPECT_EQ(v.progress.back(), 0.75);
}

TEST(ImageIterators, LastReportIsExactlyTheUpperEndOfTheRange)
{
    Image<uint8_t> image(IntRect(0, 0, 3, 7), PixelOrganization::MakeRGB(false));
    // These ends have no exact binary form, so a last value computed as from + (to - from) may
    // miss the end by a rounding error, which EXPECT_EQ does not forgive. The image is 3 by 7,
    // giving seven reports by rows and three by columns.
    for (const auto& range : { std::pair<double, double>(0.1, 0.7), { 1.0 / 3, 2.0 / 3 }, { 0.3, 0.9 } }) {
        const Visit rows = Walk<Image<uint8_t>::LeftToRightTopToBottomIterator>(
            image, image.Bounds(), range.first, range.second);
        const Visit columns = Walk<Image<uint8_t>::TopToBottomLeftToRightIterator>(
            image, image.Bounds(), range.first, range.second);
        EXPECT_EQ(rows.progress.back(), range.second);
        EXPECT_EQ(columns.progress.back(), range.second);
        EXPECT_TRUE(std::is_sorted(rows.progress.begin(), rows.progress.end()));
    }
}

TEST(ImageIterators, EmptyRectanglesYieldNoPixelAndNoProgress)
{
    Image<float> image(IntRect(0, 0, 4, 4), PixelOrganization::MakeRGB(false));
    SingleChannelImage<double> plane(IntRect(0, 0, 4, 4));
    // Zero width, zero height, and both sides inverted. In the last one width and height are both
    // -2, whose product is positive, so a test on the area alone would take it for a rectangle
    // with pixels.
    for (const IntRect& rect : { IntRect(1, 1, 1, 3), IntRect(1, 1, 3, 1), IntRect(3, 3, 1, 1) }) {
        for (const Visit& v : { Walk<Image<float>::LeftToRightTopToBottomIterator>(image, rect),
                 Walk<Image<float>::LeftToRightTopToBottomConstIterator>(
                     static_cast<const Image<float>&>(image), rect),
                 Walk<Image<float>::TopToBottomLeftToRightIterator>(image, rect),
                 Walk<SingleChannelImage<double>::LeftToRightTopToBottomConstIterator>(
                     static_cast<const SingleChannelImage<double>&>(plane), rect) }) {
            EXPECT_TRUE(v.pixels.empty());
            EXPECT_TRUE(v.progress.empty());
        }
    }
}

TEST(ImageIterators, WritesThroughASubRectangleTouchOnlyIt)
{
    // The bounds start at -3, so coordinates have to be taken relative to the corner of the image
    // and not used as offsets.
    Image<uint16_t> image(IntRect(-3, -3, 3, 3), PixelOrganization::MakeRGB(true));
    Image<uint16_t>::LeftToRightTopToBottomIterator it(image);
    it.Start(IntRect(-1, 0, 2, 2));
    while (it.Iterating()) {
        // Both forms write into the image itself: Alpha() reaches sample 3 and it[0] sample 0 of
        // the current pixel.
        it.GetPixel().Alpha() = 32768;
        it[0] = static_cast<uint16_t>(it.X() + 10);
        it++;
    }
    for (int y = -3; y < 3; ++y)
        for (int x = -3; x < 3; ++x) {
            // The whole image is checked, not just the rectangle, so a write that strays into a
            // neighbouring pixel is caught. Inside, sample 0 holds 9, 10 or 11 for x from -1 to 1,
            // never the 0 of an untouched pixel.
            const bool inside = x >= -1 && x < 2 && y >= 0 && y < 2;
            EXPECT_EQ(image.At(x, y, 3), inside ? 32768 : 0);
            EXPECT_EQ(image.At(x, y, 0), inside ? x + 10 : 0);
            EXPECT_EQ(image.At(x, y, 1), 0);
        }
}

TEST(ImageIterators, StartWithoutRectangleWalksTheBoundsWithoutASink)
{
    SingleChannelImage<uint8_t> plane(IntRect(2, 2, 5, 4));
    SingleChannelImage<uint8_t>::LeftToRightTopToBottomIterator it(plane);
    it.Start();
    int count = 0;
    while (it.Iterating()) {
        it.Value() = static_cast<uint8_t>(++count);
        it++;
    }
    EXPECT_EQ(count, 6);
    // Three columns by two rows make six pixels, numbered from 1 in visiting order, so the bottom
    // right one holds 6.
    EXPECT_EQ(plane.At(4, 3), 6);
    // Restarting reuses the iterator.
    SingleChannelImage<uint8_t>::LeftToRightTopToBottomConstIterator reader(plane);
    reader.Start(IntRect(3, 3, 5, 4), nullptr, 0, 1);
    std::vector<int> values;
    for (; reader.Iterating(); reader++)
        values.push_back(reader.Value());
    // The lower row holds 4, 5, 6 from x = 2 on; the rectangle starts at x = 3 and leaves out the
    // 4.
    EXPECT_EQ(values, (std::vector<int> { 5, 6 }));
}

} // namespace
