// Files whose header claims far more pixels than they hold: refused before their memory is taken
// when this computer cannot hold them, and otherwise failing having taken only what they decoded.
#include "app/CodecSupport.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/JpegCodec.h"
#include "app/TiffCodec.h"
#include "render/TileSize.h"
#include "testing/ImageFileFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include <sys/resource.h>

using namespace ImageFileFixtures;

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;

// A real JPEG's header with the frame's size changed, cut off a few bytes into its first scan.
QByteArray HeaderOnlyJpeg(uint16_t width, uint16_t height)
{
    JpegSpec spec;
    QByteArray bytes = MakeJpeg(spec);
    const int frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    const int scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
    if (frame < 0 || scan < 0)
        return QByteArray();
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    const int scanLength = (uint8_t(bytes[scan + 2]) << 8) | uint8_t(bytes[scan + 3]);
    return bytes.left(scan + 2 + scanLength + 8);
}

void Put(QByteArray& bytes, int at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A directory entry whose value fits its four bytes (or is an offset to it).
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian classic TIFF header pointing at directory, and the directory's entries there.
void PutHeaderAndDirectory(QByteArray& bytes, int directory, const Entry* table, int entries)
{
    bytes[0] = 'I';
    bytes[1] = 'I';
    Put(bytes, 2, 42, 2);
    Put(bytes, 4, uint32_t(directory), 4);
    Put(bytes, directory, uint32_t(entries), 2);
    for (int i = 0; i < entries; ++i) {
        const int at = directory + 2 + i * 12;
        Put(bytes, at, table[i].tag, 2);
        Put(bytes, at + 2, table[i].type, 2);
        Put(bytes, at + 4, table[i].count, 4);
        Put(bytes, at + 8, table[i].value, table[i].type == 3 && table[i].count == 1 ? 2 : 4);
    }
}

// An uncompressed RGB TIFF directory of the given size and bits per sample (8 or 16) whose strips
// lie past its end.
QByteArray HeaderOnlyTiff(uint32_t width, uint32_t height, uint16_t bits = 8)
{
    const uint32_t pixelBytes = 3u * bits / 8u;
    const uint32_t rowsPerStrip
        = std::max<uint32_t>(1, uint32_t((uint64_t(1) << 31) / (uint64_t(width) * pixelBytes)));
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const int entries = 10;
    const int directory = 8;
    const int after = directory + 2 + entries * 12 + 4;
    const int bitsAt = after;
    const int offsetsAt = bitsAt + 6;
    const int countsAt = offsetsAt + int(strips) * 4;
    const Entry table[entries] = {
        { 256, 4, 1, width },
        { 257, 4, 1, height },
        { 258, 3, 3, uint32_t(bitsAt) },
        { 259, 3, 1, 1 },
        { 262, 3, 1, 2 },
        { 273, 4, strips, strips == 1 ? 4096u : uint32_t(offsetsAt) },
        { 277, 3, 1, 3 },
        { 278, 4, 1, rowsPerStrip },
        { 279, 4, strips, strips == 1 ? rowsPerStrip * width * pixelBytes : uint32_t(countsAt) },
        { 284, 3, 1, 1 },
    };
    QByteArray bytes(countsAt + int(strips) * 4, '\0');
    PutHeaderAndDirectory(bytes, directory, table, entries);
    for (int s = 0; s < 3; ++s)
        Put(bytes, bitsAt + 2 * s, bits, 2);
    for (uint32_t s = 0; s < strips; ++s) {
        Put(bytes, offsetsAt + int(s) * 4, 4096u + s, 4);
        const uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
        Put(bytes, countsAt + int(s) * 4, rows * width * pixelBytes, 4);
    }
    return bytes;
}

// An uncompressed 8-bit RGB TIFF of one tile of the given sides, lying past the file's end.
QByteArray HeaderOnlyTiledTiff(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength)
{
    const int entries = 11;
    const int directory = 8;
    const int bitsAt = directory + 2 + entries * 12 + 4;
    const Entry table[entries] = {
        { 256, 4, 1, width },
        { 257, 4, 1, height },
        { 258, 3, 3, uint32_t(bitsAt) },
        { 259, 3, 1, 1 },
        { 262, 3, 1, 2 },
        { 277, 3, 1, 3 },
        { 284, 3, 1, 1 },
        { 322, 4, 1, tileWidth },
        { 323, 4, 1, tileLength },
        { 324, 4, 1, 4096 },
        { 325, 4, 1, tileWidth * tileLength * 3 },
    };
    QByteArray bytes(bitsAt + 6, '\0');
    PutHeaderAndDirectory(bytes, directory, table, entries);
    for (int s = 0; s < 3; ++s)
        Put(bytes, bitsAt + 2 * s, 8, 2);
    return bytes;
}

using Decoder = std::function<DecodedImage(const QByteArray&, const DecodeLimits&)>;

DecodedImage DecodeJpegBytes(const QByteArray& bytes, const DecodeLimits& limits)
{
    return DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), limits);
}

DecodedImage DecodeTiffBytes(const QByteArray& bytes, const DecodeLimits& limits)
{
    return DecodeTiff(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), limits);
}

// The message of the load's failure; empty when it loaded.
std::string FailureOf(const Decoder& decode, const QByteArray& bytes, const DecodeLimits& limits)
{
    try {
        decode(bytes, limits);
    } catch (const ImageIOException& error) {
        return error.what();
    }
    return std::string();
}

// The message of ImageIO::Load's failure on a file of these bytes, as every caller loads: with the
// decoder's default limits. Empty when it loaded.
std::string LoadFailureOf(const QByteArray& bytes, const char* name)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!WriteFile(path, bytes))
        return "the file could not be written";
    try {
        ImageIO io;
        io.Load(path);
    } catch (const ImageIOException& error) {
        return error.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    return std::string();
}

int64_t PeakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

TEST(ClaimedImageSize, TooLargeForThisComputerIsRefusedWithTheSizesBeforeAnyMemoryIsTaken)
{
    const QByteArray jpeg = HeaderOnlyJpeg(60000, 60000);
    const QByteArray tiff = HeaderOnlyTiff(60000, 60000);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_LT(jpeg.size(), 1000);
    EXPECT_LT(tiff.size(), 1000);
    DecodeLimits desktop;
    desktop.memoryBytes = int64_t(7.6 * double(kGiB));
    const std::string expected = "The image is too large for this computer: 60000 x 60000 pixels need 10.1 "
                                 "GB; this computer has 7.6 GB.";
    EXPECT_EQ(FailureOf(DecodeJpegBytes, jpeg, desktop), expected);
    EXPECT_EQ(FailureOf(DecodeTiffBytes, tiff, desktop), expected);
}

// The loader asks this computer for its memory: 2^34 16-bit pixels, the most a file may claim,
// need 96 GB, more than the machines this runs on have.
TEST(ClaimedImageSize, ByDefaultALoadLargerThanThisComputersMemoryIsRefusedWithBothFigures)
{
    const int64_t memory = GetPhysicalMemoryBytes();
    ASSERT_GT(memory, 0);
    if (memory >= 96 * kGiB)
        GTEST_SKIP() << "this computer has room for the largest image a file may claim";
    char expected[200];
    std::snprintf(expected, sizeof expected,
        "The image is too large for this computer: 65536 x 262144 pixels need 96.0 GB; this computer has "
        "%.1f GB.",
        double(memory) / double(kGiB));
    const QByteArray tiff = HeaderOnlyTiff(65536, 262144, 16);
    EXPECT_LT(tiff.size(), 1000);
    EXPECT_EQ(LoadFailureOf(tiff, "claim.tif"), expected);
}

// The pixel count a file may claim, whatever the memory: 2^34 (above), not one row more.
TEST(ClaimedImageSize, ByDefaultALoadOfMoreThan2To34PixelsIsRefusedAsTooLarge)
{
    EXPECT_EQ(LoadFailureOf(HeaderOnlyTiff(65536, 262145), "claim.tiff"),
        "The image is too large to load (65536 x 262145 pixels).");
    EXPECT_EQ(LoadFailureOf(HeaderOnlyTiff(262145, 65536), "claim.TIF"),
        "The image is too large to load (262145 x 65536 pixels).");
}

TEST(ClaimedImageSize, ABufferThisComputerCanHoldIsGivenAndOneItCannotIsNot)
{
    DecodeLimits desktop;
    desktop.memoryBytes = int64_t(7.6 * double(kGiB));
    // 20000 x 20000 x 3 bytes: 1.1 GB, untouched here, so it takes no memory.
    const auto photograph = CodecSupport::AllocateRgb(20000, 20000, 1, desktop);
    ASSERT_TRUE(photograph);
    EXPECT_EQ(photograph->bounds, IntRect(0, 0, 20000, 20000));
    // 16-bit samples need twice as much.
    desktop.memoryBytes = int64_t(2 * kGiB);
    EXPECT_NO_THROW(CodecSupport::AllocateRgb(20000, 20000, 1, desktop));
    EXPECT_THROW(CodecSupport::AllocateRgb(20000, 20000, 2, desktop), ImageIOException);
    // No bound at all, for callers that check themselves.
    desktop.memoryBytes = 0;
    EXPECT_NO_THROW(CodecSupport::AllocateRgb(20000, 20000, 2, desktop));
}

// A small image in tiles that claim 2^27 pixels each is refused before a tile's buffer is taken:
// tiles are read whole, so their size is held to 2^26 pixels.
TEST(ClaimedImageSize, TilesOfMoreThan2To26PixelsAreRefusedBeforeTheirBufferIsTaken)
{
    const QByteArray tiff = HeaderOnlyTiledTiff(16, 16, 16384, 8192);
    EXPECT_LT(tiff.size(), 1000);
    const int64_t before = PeakResidentBytes();
    EXPECT_EQ(LoadFailureOf(tiff, "tiles.tif"), "The file is damaged or incomplete (bad tile size).");
    EXPECT_LT(PeakResidentBytes() - before, int64_t(256) << 20);

    // One row past 2^26 pixels is refused alike; a tile of 2^26 itself is taken and read (and,
    // without its data here, fails for that).
    EXPECT_EQ(LoadFailureOf(HeaderOnlyTiledTiff(16, 16, 8192, 8193), "tiles.tif"),
        "The file is damaged or incomplete (bad tile size).");
    EXPECT_NE(LoadFailureOf(HeaderOnlyTiledTiff(16, 16, 8192, 8192), "tiles.tif"),
        "The file is damaged or incomplete (bad tile size).");
}

// A JPEG of 12 bits a sample claims two bytes a sample (ReadClaimedImageSize, as the batch's
// memory judgement reads it); the reader, whose library decodes 8-bit JPEGs only, refuses it as
// unsupported from its header, naming the depth.
TEST(ClaimedImageSize, AJpegOfTwelveBitsASampleIsRefusedAsUnsupported)
{
    QFile file(QStringLiteral(TOLVAN_TEST_DATA_DIR "/twelve-bit.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::string refusal = "The image is a 12-bit JPEG; only 8-bit JPEG photographs can be read.";
    EXPECT_EQ(FailureOf(DecodeJpegBytes, bytes, DecodeLimits()), refusal);
    EXPECT_EQ(LoadFailureOf(bytes, "twelve.jpg"), refusal);
}

TEST(ClaimedImageSize, AFileThatEndsEarlyFailsHavingTakenOnlyWhatItDecoded)
{
    // A machine with room for the claim: the buffer is given, and its pages are taken only as
    // rows decode, so the early end comes long before the claimed 1.1 GB are resident.
    DecodeLimits roomy;
    roomy.memoryBytes = 0;
    const struct {
        const char* name;
        Decoder decode;
        QByteArray bytes;
    } files[] = {
        { "jpeg", DecodeJpegBytes, HeaderOnlyJpeg(20000, 20000) },
        { "tiff", DecodeTiffBytes, HeaderOnlyTiff(20000, 20000) },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const int64_t before = PeakResidentBytes();
        EXPECT_FALSE(FailureOf(file.decode, file.bytes, roomy).empty());
        EXPECT_LT(PeakResidentBytes() - before, int64_t(256) << 20);
    }
}

} // namespace
