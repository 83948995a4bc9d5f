// Fetched source pixels read at the reader's depth: copies, 16-to-8-bit conversion and refusals.
#include "imaging/SourceDepth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A buffer whose sample k of pixel (x, y) is value(x, y, k).
template <typename T, typename Value>
std::shared_ptr<QVImageBuffer> MakeBuffer(const IntRect& bounds, int channels, Value value)
{
    auto buffer = std::make_shared<QVImageBuffer>(bounds, channels, int(sizeof(T)));
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int k = 0; k < channels; ++k) {
                const T sample = static_cast<T>(value(x, y, k));
                // Samples go in through memcpy because the buffer is addressed in bytes, which
                // avoids a typed access through a byte pointer.
                std::memcpy(buffer->PixelAddress(x, y) + k * sizeof(T), &sample, sizeof(T));
            }
    return buffer;
}

template <typename T> T SampleAt(const QVImageBuffer& buffer, int x, int y, int k)
{
    T sample;
    std::memcpy(&sample, buffer.PixelAddress(x, y) + k * sizeof(T), sizeof(T));
    return sample;
}

} // namespace

TEST(SourceDepth, SixteenBitSourcesAreRoundedToEightBitsAlphaIncluded)
{
    struct Case {
        uint16_t wide;
        uint8_t narrow;
    };
    // The conversion is wide * 255 / 32768 rounded to nearest, with halves going up: 64 gives
    // 0.498 and so 0, 65 gives 0.506 and so 1, and 16384 gives 127.5 and so 128. Full scale is
    // 32768, not 65535.
    const Case cases[] = { { 0, 0 }, { 64, 0 }, { 65, 1 }, { 16384, 128 }, { 32767, 255 }, { 32768, 255 } };
    const IntRect bounds(0, 0, 6, 1);
    // All four channels of pixel x hold the same case, so alpha must come out rounded exactly like
    // the colours.
    const auto source = MakeBuffer<uint16_t>(bounds, 4, [&](int x, int, int) { return cases[x].wide; });
    QVImageBuffer destination(bounds, 4, 1);
    ASSERT_TRUE(CopySourceAtDepth(*source, destination, bounds));
    for (int x = 0; x < 6; ++x)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(SampleAt<uint8_t>(destination, x, 0, k), cases[x].narrow) << cases[x].wide << " " << k;

    // SourceAtDepth makes the same copy; at the source's own depth it is the source itself.
    const std::shared_ptr<QVImageBuffer> narrow = SourceAtDepth(source, 1);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->bytesPerSample, 1);
    EXPECT_EQ(narrow->bounds, bounds);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(SampleAt<uint8_t>(*narrow, x, 0, 3), cases[x].narrow);
    // The pointers themselves are compared: when no conversion is needed the caller shares the
    // source's pixels and gets no copy of its own.
    EXPECT_EQ(SourceAtDepth(source, 2), source);
    EXPECT_EQ(SourceAtDepth(narrow, 1), narrow);
}

// Only the pixels of the rectangle inside both buffers change, at either depth.
TEST(SourceDepth, OnlyTheOverlapOfTheRectangleIsCopied)
{
    // The largest value is 7 * 4000 + 7 * 300 + 2 * 7 = 30114, within the 16-bit range of 0 to
    // 32768.
    const auto wide = MakeBuffer<uint16_t>(
        IntRect(0, 0, 8, 8), 3, [](int x, int y, int k) { return (x * 4000 + y * 300 + k * 7) % 32769; });
    const auto narrow = SourceAtDepth(wide, 1);
    ASSERT_TRUE(narrow);
    // The wide source goes through the conversion and the narrow one through the plain copy; both
    // must give the same bytes.
    for (const auto& source : { wide, narrow }) {
        const int depth = source->bytesPerSample;
        QVImageBuffer destination(IntRect(4, -2, 12, 6), 3, 1);
        std::memset(destination.data, 77, static_cast<size_t>(destination.rowBytes) * 8);
        // The rectangle sticks out of both buffers, which is clipped and not refused. Source,
        // destination and rectangle share only x 5 to 7 and y 0 to 4; every other pixel must keep
        // the fill value 77.
        ASSERT_TRUE(CopySourceAtDepth(*source, destination, IntRect(5, -10, 20, 5)));
        for (int y = -2; y < 6; ++y)
            for (int x = 4; x < 12; ++x) {
                const bool inside = x >= 5 && x < 8 && y >= 0 && y < 5;
                const int expected = inside ? SampleAt<uint8_t>(*narrow, x, y, 1) : 77;
                ASSERT_EQ(SampleAt<uint8_t>(destination, x, y, 1), expected) << depth << " " << x << "," << y;
            }
    }
}

TEST(SourceDepth, MismatchedLayoutsAndDeeperReadersAreRefusedUntouched)
{
    const IntRect bounds(0, 0, 3, 3);
    const auto narrow = MakeBuffer<uint8_t>(bounds, 3, [](int, int, int) { return 200; });
    const auto wide = MakeBuffer<uint16_t>(bounds, 3, [](int, int, int) { return 30000; });
    const auto real = std::make_shared<QVImageBuffer>(bounds, 3, 4);
    struct Case {
        const char* what;
        std::shared_ptr<QVImageBuffer> source;
        int channels;
        int depth;
    };
    // Depth can only stay the same or drop from 16 to 8 bits, the channel counts must match, and
    // float is taken on neither side.
    const Case cases[] = {
        { "8 bits read at 16", narrow, 3, 2 },
        { "other samples per pixel", wide, 4, 1 },
        { "float source", real, 3, 1 },
        { "float reader", wide, 3, 4 },
    };
    for (const Case& c : cases) {
        QVImageBuffer destination(bounds, c.channels, c.depth);
        std::memset(destination.data, 9, static_cast<size_t>(destination.rowBytes) * 3);
        EXPECT_FALSE(CopySourceAtDepth(*c.source, destination, bounds)) << c.what;
        EXPECT_EQ(destination.data[0], 9) << c.what;
        // SourceAtDepth takes no channel count, so the case with differing samples per pixel can't
        // be put to it; that source would convert normally.
        if (c.channels == c.source->channels)
            EXPECT_EQ(SourceAtDepth(c.source, c.depth), nullptr) << c.what;
    }
    // A null source is passed through as null.
    EXPECT_EQ(SourceAtDepth(nullptr, 1), nullptr);
}
