// Buffer layout, size refusal, views and byte copies.
#include "base/ImageSizeException.h"
#include "base/QVImageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Row bytes are width × channels × sampleBytes rounded up to a multiple of 4, while rowStep is the
// same distance counted in samples. For 5 pixels of 3 two-byte channels, 30 bytes become 32, which
// is 16 samples.
TEST(QVImageBuffer, RowBytesArePaddedToFour)
{
    const struct {
        int width, channels, sampleBytes;
        ptrdiff_t rowBytes, rowStep;
    } cases[] = {
        { 3, 3, 1, 12, 12 },
        { 5, 3, 1, 16, 16 },
        { 5, 3, 2, 32, 16 },
        { 1, 1, 1, 4, 4 },
        { 7, 4, 4, 112, 28 },
        { 3, 1, 8, 24, 3 },
    };
    for (const auto& c : cases) {
        QVImageBuffer buffer(IntRect(0, 0, c.width, 2), c.channels, c.sampleBytes);
        EXPECT_EQ(buffer.rowBytes, c.rowBytes) << c.width << "x" << c.channels << "x" << c.sampleBytes;
        EXPECT_EQ(buffer.rowStep, c.rowStep);
        EXPECT_EQ(buffer.pixelBytes, c.channels * c.sampleBytes);
        EXPECT_EQ(buffer.pixelStep, c.channels);
        // One pixel right and one row down, counted in samples: 3 + 16 = 19 for the 5 × 3 × 2
        // case.
        EXPECT_EQ(buffer.diagonalStep, c.channels + c.rowStep);
        EXPECT_TRUE(buffer.ownsData);
    }
}

TEST(QVImageBuffer, NewPixelsAreZero)
{
    QVImageBuffer buffer(IntRect(0, 0, 37, 11), 3, 2);
    // Fatal on null, since the next line does pointer arithmetic on data and reads through it.
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_TRUE(std::all_of(buffer.data, buffer.data + buffer.ByteCount(), [](uint8_t b) { return b == 0; }));
}

TEST(QVImageBuffer, RefusesSizesThatCannotBeAddressed)
{
    // 2^31 - 1 pixels of 4096 × 8 bytes per row, 2^31 - 1 rows: far beyond any address space.
    EXPECT_THROW(QVImageBuffer(IntRect(0, 0, INT32_MAX, INT32_MAX), 4096, 8), ImageSizeException);
    // Written out instead of EXPECT_THROW because the message is checked too; an exception of
    // another type escapes the catch and fails the test.
    try {
        QVImageBuffer(IntRect(0, 0, INT32_MAX, INT32_MAX), 4, 8);
        FAIL();
    } catch (const ImageSizeException& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    // Edges so far apart that the width does not fit 32 bits.
    EXPECT_THROW(QVImageBuffer(IntRect(INT32_MIN, 0, INT32_MAX, 1), 1, 1), ImageSizeException);
    EXPECT_THROW(QVImageBuffer(IntRect(0, INT32_MIN, 1, INT32_MAX), 1, 1), ImageSizeException);
    // Bad layouts are told apart from bad sizes: no channels, or a 3-byte sample, gives
    // invalid_argument.
    EXPECT_THROW(QVImageBuffer(IntRect(0, 0, 4, 4), 0, 1), std::invalid_argument);
    EXPECT_THROW(QVImageBuffer(IntRect(0, 0, 4, 4), 3, 3), std::invalid_argument);
}

TEST(QVImageBuffer, EmptyRectangleAllocatesNothing)
{
    // Left equals right, so the width is 0 although the height is 4.
    QVImageBuffer buffer(IntRect(5, 5, 5, 9), 3, 1);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.ByteCount(), 0u);
}

TEST(QVImageBuffer, MoveTransfersOwnership)
{
    QVImageBuffer a(IntRect(0, 0, 4, 4), 1, 1);
    uint8_t* data = a.data;
    QVImageBuffer b(std::move(a));
    EXPECT_EQ(b.data, data);
    EXPECT_TRUE(b.ownsData);
    // The source gives up both pointer and flag, so the two buffers never both claim the same
    // memory.
    EXPECT_FALSE(a.ownsData);
    EXPECT_EQ(a.data, nullptr);
}

TEST(QVImageBuffer, CopyFromCopiesTheCommonPixelsOfTheRectangle)
{
    QVImageBuffer source(IntRect(0, 0, 4, 4), 3, 1);
    // Each pixel gets its own value from 1 to 34, never 0, so a copied pixel can't be mistaken for
    // an untouched one in the zeroed target.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::fill(source.PixelAddress(x, y), source.PixelAddress(x, y) + 3, uint8_t(10 * y + x + 1));
    QVImageBuffer target(IntRect(2, 1, 7, 3), 3, 1);
    // The rectangle may reach past both buffers: clipped to source and target, only x = 2 with y =
    // 1 and 2 is left, giving 13 and 23.
    target.CopyFrom(IntRect(0, 0, 3, 10), source);
    for (int y = 1; y < 3; ++y) {
        for (int x = 2; x < 7; ++x) {
            const uint8_t expected = x < 3 ? uint8_t(10 * y + x + 1) : 0;
            EXPECT_EQ(target.PixelAddress(x, y)[2], expected) << x << "," << y;
        }
    }
    QVImageBuffer other(IntRect(0, 0, 4, 4), 4, 1);
    EXPECT_THROW(other.CopyFrom(IntRect(0, 0, 4, 4), source), std::invalid_argument);
    // Disjoint: nothing to do, and no layout check needed.
    EXPECT_NO_THROW(other.CopyFrom(IntRect(10, 10, 12, 12), source));
}

TEST(QVImageBuffer, SubViewAddressesItsOwnCorner)
{
    QVImageBuffer parent(IntRect(10, 20, 20, 30), 1, 2);
    // A view keeps the parent's coordinates and points into its memory, so the parent must outlive
    // it.
    QVImageBuffer view = parent.SubView(IntRect(12, 22, 15, 25));
    EXPECT_FALSE(view.ownsData);
    EXPECT_EQ(view.PixelAddress(12, 22), parent.PixelAddress(12, 22));
    // Holds only if the view steps by the parent's rows of 20 bytes; its own 3 pixels would pad to
    // 8.
    EXPECT_EQ(view.PixelAddress(14, 24), parent.PixelAddress(14, 24));
    EXPECT_THROW(parent.SubView(IntRect(5, 22, 15, 25)), std::invalid_argument);
}

} // namespace
