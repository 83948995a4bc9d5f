// Loading and saving JPEG and TIFF files: pixel layouts, 16-bit scaling, quality and failures.
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/JpegCodec.h"
#include "app/SourceRows.h"
#include "app/TagDirectory.h"
#include "base/RegionCopy.h"
#include "testing/FileSizeCap.h"
#include "testing/GlobalPoolThreads.h"
#include "testing/ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace ImageFileFixtures;

namespace {

class ImageIOFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    // The message of the ImageIOException that work throws; fails the test when none is thrown.
    static ImageIOException Failure(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const ImageIOException& e) {
            return e;
        }
        ADD_FAILURE() << "no ImageIOException";
        return ImageIOException(QStringLiteral("none"));
    }

    QTemporaryDir folder;
};

// ---- TIFF layouts: every one loads to the same pixels and saves back losslessly.

struct TiffCase {
    std::string name;
    int bits;
    bool planar;
    bool alpha;
    int compression;
    bool tiled = false;
    bool bigEndian = false;
    bool bigTiff = false;
};

void PrintTo(const TiffCase& c, std::ostream* out)
{
    *out << c.name;
}

class TiffLayouts : public ImageIOFiles, public ::testing::WithParamInterface<TiffCase> { };

TEST_P(TiffLayouts, LoadsExactPixelsAndSavesThemBack)
{
    const TiffCase& c = GetParam();
    TiffSpec spec;
    spec.width = 37; // not a multiple of the tile size, odd row bytes
    spec.height = 21;
    spec.bitsPerSample = c.bits;
    spec.samplesPerPixel = c.alpha ? 4 : 3;
    spec.planar = c.planar;
    spec.compression = c.compression;
    // The horizontal predictor where the compression takes one.
    spec.predictor = c.compression == COMPRESSION_NONE || c.compression == COMPRESSION_PACKBITS ? 1 : 2;
    spec.tiled = c.tiled;
    spec.bigEndian = c.bigEndian;
    spec.bigTiff = c.bigTiff;
    spec.sample = c.bits == 16 ? Pattern16 : Pattern8;
    ASSERT_TRUE(WriteTiff(Path("in.tif"), spec));

    ImageIO io;
    io.Load(Path("in.tif"));
    const QVImageBuffer& input = *io.Input();
    ASSERT_EQ(input.bounds, IntRect(0, 0, 37, 21));
    ASSERT_EQ(input.channels, 3);
    ASSERT_EQ(input.bytesPerSample, c.bits / 8);
    EXPECT_EQ(input.rowBytes % 4, 0);
    EXPECT_EQ(io.FileName(), QStringLiteral("in.tif"));
    auto expected = [&](int x, int y, int s) -> uint32_t {
        const uint32_t v = spec.sample(x, y, s);
        return c.bits == 16 ? (v * 32768u + 32768u) / 65535u : v;
    };
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(SampleAt(input, x, y, s), expected(x, y, s)) << x << "," << y << " sample " << s;

    // Read as a render comes to it: strips leave their pixels unread until rows are held, in
    // any order and again; tiles are decoded whole.
    {
        ImageIO rendered;
        rendered.Load(Path("in.tif"), ImageIO::SourceRead::AsRendered);
        ASSERT_EQ(rendered.InputRows() == nullptr, c.tiled);
        if (const std::shared_ptr<SourceRows> rows = rendered.InputRows()) {
            EXPECT_EQ(rows->Pixels(), rendered.Input());
            EXPECT_EQ(SampleAt(*rendered.Input(), 0, 20, 0), 0u) << "rows were read before they were held";
            for (const auto& [top, bottom] : std::vector<std::pair<int, int>> { { 13, 17 }, { 0, 3 }, { 16, 21 }, { 3, 13 }, { 5, 6 } }) {
                rows->Hold(top, bottom);
                rows->Let(top, bottom);
            }
            EXPECT_EQ(rows->RowsRead(), 21);
        }
        const QVImageBuffer& pixels = *rendered.Input();
        for (int y = 0; y < 21; ++y)
            ASSERT_EQ(std::memcmp(pixels.PixelAddress(0, y), input.PixelAddress(0, y), size_t(37) * input.pixelBytes), 0)
                << "row " << y;
    }

    std::shared_ptr<QVImageBuffer> result = io.Input();
    io.Save(Path("out.tif"), FilterParameters(), result, 0.9f);
    EXPECT_FALSE(result) << "the reference is dropped after saving";
    const TiffInfo written = ReadTiff(Path("out.tif"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.samplesPerPixel, 3);
    EXPECT_EQ(written.bitsPerSample, c.bits);
    EXPECT_EQ(written.compression,
        c.compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : c.compression);
    ASSERT_EQ(written.samples.size(), size_t(37 * 21 * 3));
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            for (int s = 0; s < 3; ++s) {
                const uint32_t v = expected(x, y, s);
                const uint32_t file = c.bits == 16 ? (v * 65535u + 16384u) >> 15 : v;
                ASSERT_EQ(written.samples[(size_t(y) * 37 + x) * 3 + s], file) << x << "," << y;
            }
}

std::vector<TiffCase> AllTiffCases()
{
    std::vector<TiffCase> cases;
    for (int bits : { 8, 16 })
        for (bool planar : { false, true })
            for (bool alpha : { false, true })
                for (int compression : { COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE }) {
                    const std::string name = std::to_string(bits) + (planar ? "Planar" : "Contiguous")
                        + (alpha ? "Alpha" : "")
                        + (compression == COMPRESSION_NONE       ? "Raw"
                                : compression == COMPRESSION_LZW ? "Lzw"
                                                                 : "Deflate");
                    cases.push_back({ name, bits, planar, alpha, compression });
                }
    cases.push_back({ "8TiledContiguous", 8, false, false, COMPRESSION_LZW, true });
    cases.push_back({ "16TiledPlanarAlpha", 16, true, true, COMPRESSION_NONE, true });
    cases.push_back({ "16BigEndian", 16, false, false, COMPRESSION_NONE, false, true });
    cases.push_back({ "8OldDeflateCode", 8, false, false, COMPRESSION_DEFLATE });
    cases.push_back({ "16PackBits", 16, false, false, COMPRESSION_PACKBITS });
    // The 64-bit layout, as saves past 4 GB are written, in both byte orders.
    cases.push_back({ "8BigTiff", 8, false, false, COMPRESSION_LZW, false, false, true });
    cases.push_back({ "16BigTiffBigEndian", 16, false, false, COMPRESSION_NONE, false, true, true });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, TiffLayouts, ::testing::ValuesIn(AllTiffCases()),
    [](const ::testing::TestParamInfo<TiffCase>& info) { return info.param.name; });

// Uncompressed strips of a large image are copied by the pool's threads, in chunks of rows that
// strips of an odd number of rows straddle; 16-bit rows of a big-endian file are swapped, and
// with three 8-bit samples a pixel every other row starts at an odd place in the file.
TEST_F(ImageIOFiles, LargeUncompressedTiffsLoadExactly)
{
    const struct {
        const char* name;
        int bits;
        bool planar;
        bool alpha;
        bool bigEndian;
        int rowsPerStrip;
    } cases[] = {
        { "8-bit contiguous", 8, false, false, false, 7 },
        { "16-bit contiguous, big-endian", 16, false, false, true, 5 },
        { "16-bit planar with alpha", 16, true, true, false, 33 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 1601; // odd row bytes
        spec.height = c.bits == 16 ? 1003 : 1999;
        spec.bitsPerSample = c.bits;
        spec.samplesPerPixel = c.alpha ? 4 : 3;
        spec.planar = c.planar;
        spec.bigEndian = c.bigEndian;
        spec.rowsPerStrip = c.rowsPerStrip;
        spec.sample = c.bits == 16 ? Pattern16 : Pattern8;
        ASSERT_TRUE(WriteTiff(Path("large.tif"), spec));

        ImageIO io;
        io.Load(Path("large.tif"));
        const QVImageBuffer& input = *io.Input();
        ASSERT_EQ(input.bounds, IntRect(0, 0, spec.width, spec.height));
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                for (int s = 0; s < 3; ++s) {
                    const uint32_t v = spec.sample(x, y, s);
                    ASSERT_EQ(SampleAt(input, x, y, s), c.bits == 16 ? (v * 32768u + 32768u) / 65535u : v)
                        << x << "," << y << " sample " << s;
                }
    }
}

// ---- 16-bit scaling at the file boundary.

TEST_F(ImageIOFiles, SixteenBitFileValuesMapOntoTheSystemScale)
{
    const uint32_t file[] = { 0, 1, 2, 255, 32767, 32768, 65534, 65535 };
    const uint32_t internal[] = { 0, 1, 1, 128, 16384, 16384, 32768, 32768 };
    TiffSpec spec;
    spec.width = 8;
    spec.height = 1;
    spec.bitsPerSample = 16;
    spec.sample = [&](int x, int, int) { return file[x]; };
    ASSERT_TRUE(WriteTiff(Path("values.tif"), spec));
    ImageIO io;
    io.Load(Path("values.tif"));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(SampleAt(*io.Input(), x, 0, 0), internal[x]) << "file value " << file[x];
}

TEST_F(ImageIOFiles, SixteenBitSavesScaleToTheFileRangeWithoutTouchingTheImage)
{
    const uint32_t internal[] = { 0, 1, 16384, 32767, 32768, 40000 };
    const uint32_t file[] = { 0, 2, 32768, 65533, 65535, 65535 };
    auto image = MakeRgbBuffer(6, 2, 2, [&](int x, int, int) { return internal[x]; });
    std::shared_ptr<QVImageBuffer> keep = image;
    ImageIO io;
    io.Save(Path("scaled.TIFF"), FilterParameters(), image, 0.9f);
    const TiffInfo written = ReadTiff(Path("scaled.TIFF"));
    ASSERT_TRUE(written.ok);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(written.samples[size_t(x) * 3], file[x]) << "system value " << internal[x];
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(SampleAt(*keep, x, 1, 2), internal[x]) << "the caller's pixels are unchanged";
}

TEST_F(ImageIOFiles, SixteenBitImageSavedAsJpegIsConvertedToEightBits)
{
    // Flat halves: full scale and half scale, 255 and 128 after (v × 255 + 16384) >> 15.
    auto image = MakeRgbBuffer(16, 16, 2, [](int x, int, int) { return x < 8 ? 32768u : 16384u; });
    ImageIO io;
    io.Save(Path("deep.Jpeg"), FilterParameters(), image, 0.9f);
    const JpegInfo written = ReadJpeg(Path("deep.Jpeg"));
    ASSERT_TRUE(written.ok);
    EXPECT_NEAR(written.samples[(4 * 16 + 2) * 3], 255, 1);
    EXPECT_NEAR(written.samples[(4 * 16 + 13) * 3 + 1], 128, 1);
}

// ---- JPEG

TEST_F(ImageIOFiles, JpegLoadsTheDecodedPixelsAndSavesAtTheMappedQuality)
{
    JpegSpec spec;
    spec.width = 40;
    spec.height = 24;
    spec.progressive = true;
    ASSERT_TRUE(WriteFile(Path("photo.JPG"), MakeJpeg(spec)));
    const JpegInfo reference = ReadJpeg(Path("photo.JPG"));

    ImageIO io;
    io.Load(Path("photo.JPG"));
    ASSERT_EQ(io.Input()->bounds, IntRect(0, 0, 40, 24));
    ASSERT_EQ(io.Input()->bytesPerSample, 1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(SampleAt(*io.Input(), x, y, s), reference.samples[(size_t(y) * 40 + x) * 3 + s]);

    std::shared_ptr<QVImageBuffer> result = io.Input();
    io.Save(Path("photo-out.jpg"), FilterParameters(), result, 0.9f);
    const JpegInfo written = ReadJpeg(Path("photo-out.jpg"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 40);
    EXPECT_EQ(written.height, 24);
    // libjpeg quality 90 scales the first luminance divisor 16 to 3 (quality 54 would give 15).
    EXPECT_EQ(written.lumaQuant0, 3);
}

// The save picks its Huffman tables from the image's top rows; rows below that use codes the
// top never needed must still decode to exactly what the standard tables give (the tables
// change only how the same coefficients are coded), at both depths, and must not cost much more
// than with those tables.
TEST_F(ImageIOFiles, JpegRowsUnlikeTheTopDecodeAsWithTheStandardTables)
{
    const auto sample = [](int x, int y, int c) -> uint32_t {
        if (y < 320)
            return 120 + c; // flat: the top needs hardly any codes
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return (h >> 15) & 255u; // noise: large coefficients, long runs and every size
    };
    JpegSpec spec;
    spec.width = 72;
    spec.height = 400;
    spec.quality = 90;
    spec.sample = sample;
    ASSERT_TRUE(WriteFile(Path("reference.jpg"), MakeJpeg(spec)));
    const JpegInfo reference = ReadJpeg(Path("reference.jpg"));
    ASSERT_TRUE(reference.ok);

    for (const int bytes : { 1, 2 }) {
        SCOPED_TRACE(bytes);
        auto image = MakeRgbBuffer(spec.width, spec.height, bytes, [&](int x, int y, int c) {
            const uint32_t v = sample(x, y, c);
            // Onto the 16-bit scale, which the save turns back into v exactly.
            return bytes == 1 ? v : uint32_t(QVImageUtils::ByteToSixteenBit(uint8_t(v)));
        });
        ImageIO io;
        io.Save(Path("saved.jpg"), FilterParameters(), image, 0.9f);
        const JpegInfo written = ReadJpeg(Path("saved.jpg"));
        ASSERT_TRUE(written.ok);
        EXPECT_EQ(written.lumaQuant0, reference.lumaQuant0);
        ASSERT_EQ(written.samples.size(), reference.samples.size());
        EXPECT_TRUE(written.samples == reference.samples);
    }

    // The coded rows take at most a fifth more than with the standard tables (the sample's tables
    // alone took two thirds more). The save's metadata is what a flat image adds to its pixels.
    JpegSpec flat = spec;
    flat.sample = [](int, int, int c) -> uint32_t { return 120 + c; };
    ASSERT_TRUE(WriteFile(Path("flat-reference.jpg"), MakeJpeg(flat)));
    ImageIO io;
    auto flatImage = MakeRgbBuffer(spec.width, spec.height, 1, flat.sample);
    io.Save(Path("flat.jpg"), FilterParameters(), flatImage, 0.9f);
    const qint64 metadata = ReadFile(Path("flat.jpg")).size() - ReadFile(Path("flat-reference.jpg")).size();
    const qint64 coded = ReadFile(Path("saved.jpg")).size() - metadata;
    EXPECT_LE(coded, ReadFile(Path("reference.jpg")).size() * 6 / 5);
}

// Large images have their buffer's pages faulted in by the thread pool as the decode reaches them, with
// the loading thread taking part: a load on a pool thread, with every other pool thread busy,
// still finishes, with the decoder's pixels.
TEST_F(ImageIOFiles, LargeImagesLoadTheirPixelsFromAnyThread)
{
    JpegSpec spec;
    spec.width = 2400; // 8.6 MB of pixels
    spec.height = 1200;
    ASSERT_TRUE(WriteFile(Path("large.jpg"), MakeJpeg(spec)));
    const JpegInfo reference = ReadJpeg(Path("large.jpg"));
    ASSERT_TRUE(reference.ok);
    TiffSpec tiffSpec;
    tiffSpec.width = 1600; // 11.5 MB of pixels
    tiffSpec.height = 1200;
    tiffSpec.bitsPerSample = 16;
    tiffSpec.sample = Pattern16;
    ASSERT_TRUE(WriteTiff(Path("large.tif"), tiffSpec));

    const ScopedGlobalPoolThreads oneThread(1);
    for (const QString& name : { QStringLiteral("large.jpg"), QStringLiteral("large.tif") }) {
        SCOPED_TRACE(name.toStdString());
        std::shared_ptr<QVImageBuffer> loaded;
        QFuture<void> load = QtConcurrent::run(QThreadPool::globalInstance(), [&] {
            ImageIO io;
            io.Load(Path(name));
            loaded = io.Input();
        });
        load.waitForFinished();
        ASSERT_TRUE(loaded);
        const bool jpeg = name.endsWith(".jpg");
        ASSERT_EQ(loaded->bounds, jpeg ? IntRect(0, 0, 2400, 1200) : IntRect(0, 0, 1600, 1200));
        for (int y = 0; y < loaded->bounds.bottom; ++y)
            for (int x = 0; x < loaded->bounds.right; ++x)
                for (int s = 0; s < 3; ++s) {
                    const uint32_t expected = jpeg ? reference.samples[(size_t(y) * 2400 + x) * 3 + s]
                                                   : (Pattern16(x, y, s) * 32768u + 32768u) / 65535u;
                    ASSERT_EQ(SampleAt(*loaded, x, y, s), expected) << x << "," << y << " sample " << s;
                }
    }
}

// A source read as its render comes to it stays mapped while the render runs: a file another
// program shortens meanwhile fails the next read as damaged, never a fault on a page past its end.
TEST_F(ImageIOFiles, ASourceShortenedWhileItsRowsAreReadFailsAsDamaged)
{
    TiffSpec spec;
    spec.width = 300;
    spec.height = 200;
    spec.rowsPerStrip = 8;
    ASSERT_TRUE(WriteTiff(Path("in.tif"), spec));
    ImageIO io;
    io.Load(Path("in.tif"), ImageIO::SourceRead::AsRendered);
    const std::shared_ptr<SourceRows> rows = io.InputRows();
    ASSERT_TRUE(rows);
    rows->Hold(0, 8);
    rows->Let(0, 8);
    QFile file(Path("in.tif"));
    ASSERT_TRUE(file.resize(4096));
    try {
        rows->Hold(100, 200);
        FAIL() << "rows of a shortened file were read";
    } catch (const ImageIOException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("shortened"))) << e.message().toStdString();
    }
}

TEST(ImageIOQuality, MapsSaveQualityOntoLibjpegQuality)
{
    const struct {
        float quality;
        int libjpeg;
    } cases[] = { { 0.9f, 90 }, { 1.0f, 100 }, { 0.5f, 50 }, { 0.0f, 1 }, { -1.0f, 1 }, { 7.0f, 100 },
        { 0.854f, 85 } };
    for (const auto& c : cases)
        EXPECT_EQ(ImageIO::JpegQuality(c.quality), c.libjpeg) << c.quality;
}

// ---- Failures

TEST_F(ImageIOFiles, LoadFailuresGiveTheirTexts)
{
    const QString unsupported = QStringLiteral("Unsupported image format.");
    const QString checkName = QStringLiteral(" Please check the filename and permissions.");
    const QString damaged = QStringLiteral("The file is damaged or incomplete (%1).");

    JpegSpec jpeg;
    jpeg.width = 64;
    jpeg.height = 64;
    const QByteArray goodJpeg = MakeJpeg(jpeg);
    JpegSpec grey = jpeg;
    grey.components = 1;
    JpegSpec cmyk = jpeg;
    cmyk.components = 4;
    QByteArray corruptJpeg = goodJpeg;
    for (int i = corruptJpeg.size() / 2; i < corruptJpeg.size() - 2; i += 7)
        corruptJpeg[i] = static_cast<char>(0xFF); // markers where entropy data should be
    const QByteArray directoryFirst = MakeDirectoryFirstTiff(32, 32);
    QDir(folder.path()).mkdir(QStringLiteral("folder.jpg"));

    auto tiff = [&](const QString& name, std::function<void(TiffSpec&)> change) {
        TiffSpec spec;
        change(spec);
        EXPECT_TRUE(WriteTiff(Path(name), spec)) << name.toStdString();
    };
    tiff("grey.tif", [](TiffSpec& s) {
        s.samplesPerPixel = 1;
        s.photometric = PHOTOMETRIC_MINISBLACK;
    });
    tiff("palette.tif", [](TiffSpec& s) {
        s.samplesPerPixel = 1;
        s.photometric = PHOTOMETRIC_PALETTE;
    });
    tiff("cmyk.tif", [](TiffSpec& s) {
        s.samplesPerPixel = 4;
        s.photometric = PHOTOMETRIC_SEPARATED;
    });
    tiff("float.tif", [](TiffSpec& s) {
        s.bitsPerSample = 32;
        s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    });
    tiff("int32.tif", [](TiffSpec& s) { s.bitsPerSample = 32; });
    tiff("nibbles.tif", [](TiffSpec& s) { s.bitsPerSample = 4; });
    tiff("half.tif", [](TiffSpec& s) {
        s.bitsPerSample = 16;
        s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    });
    WriteFile(Path("grey.jpg"), MakeJpeg(grey));
    WriteFile(Path("cmyk.jpeg"), MakeJpeg(cmyk));
    WriteFile(Path("empty.jpg"), QByteArray());
    WriteFile(Path("text.tif"), "this is not an image");
    WriteFile(Path("header.jpg"), goodJpeg.left(100));
    WriteFile(Path("truncated.jpg"), goodJpeg.left(goodJpeg.size() * 2 / 3));
    WriteFile(Path("corrupt.jpg"), corruptJpeg);
    WriteFile(Path("truncated.tif"), directoryFirst.left(directoryFirst.size() - 1000));
    WriteFile(Path("jpeg-named.tif"), goodJpeg); // the content decides, as long as the suffix is ours
    WriteFile(Path("image.png"), goodJpeg);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVAN_TEST_DATA_DIR "/twelve-bit.jpg"), Path("twelve.jpg")));

    const struct {
        const char* file;
        QString message;
    } cases[] = {
        { "image.png", unsupported },
        { "no-suffix", unsupported },
        { "missing.jpg", "No such file or directory." + checkName },
        { "folder.jpg", "Is a directory." + checkName },
        { "empty.jpg", QStringLiteral("The file is empty.") },
        { "text.tif", QStringLiteral("'text.tif' is not a JPEG or TIFF image.") },
        { "header.jpg", damaged.arg("premature end of JPEG file") },
        // The colour models a user meets are named, with what is accepted.
        { "grey.jpg", QStringLiteral("The image is a grayscale JPEG; only RGB photographs can be enlarged.") },
        { "cmyk.jpeg", QStringLiteral("The image is a CMYK JPEG; only RGB photographs can be enlarged.") },
        // So is a sample depth the JPEG library does not decode.
        { "twelve.jpg",
            QStringLiteral("The image is a 12-bit JPEG; only 8-bit JPEG photographs can be read.") },
        { "grey.tif", QStringLiteral("The image is a grayscale TIFF; only RGB photographs can be enlarged.") },
        { "palette.tif", unsupported },
        { "cmyk.tif", QStringLiteral("The image is a CMYK TIFF; only RGB photographs can be enlarged.") },
        { "nibbles.tif", unsupported },
        { "half.tif", unsupported },
        { "float.tif", QStringLiteral("Unsupported bit depth: 32 bits per pixel") },
        { "int32.tif", QStringLiteral("Unsupported bit depth: 32 bits per pixel") },
        { "truncated.jpg", damaged.arg("premature end of JPEG file") },
        { "corrupt.jpg", damaged.arg("corrupt JPEG data: premature end of data segment") },
        { "truncated.tif",
            damaged.arg("TIFFFillStrip: Read error on strip 0; got 2072 bytes, expected 3072") },
    };
    for (const auto& c : cases) {
        ImageIO io;
        const ImageIOException e = Failure([&] { io.Load(Path(c.file)); });
        EXPECT_EQ(e.message(), c.message) << c.file << " (" << e.detail().toStdString() << ")";
        EXPECT_FALSE(io.Input()) << c.file;
    }
    for (const char* file : { "image.png", "grey.jpg", "cmyk.tif", "twelve.jpg" })
        EXPECT_EQ(Failure([&] { ImageIO().Load(Path(file)); }).code(), ImageIOException::kUnsupportedFormat) << file;

    ImageIO io;
    EXPECT_NO_THROW(io.Load(Path("jpeg-named.tif")));
    WriteFile(Path("whole.tif"), directoryFirst);
    EXPECT_NO_THROW(io.Load(Path("whole.tif")));
}

// ---- Strip layouts the decoder sorts: strips in any order are read where their offsets say; a
// strip whose byte count cannot hold its rows, or that runs past the file's end, is not copied
// from the file's bytes but left to libtiff, which refuses it.

// An uncompressed 8-bit RGB TIFF laid out by hand: the directory, then strips of rowsPerStrip rows
// in the order fileOrder gives; place may then change a strip's offset and byte count as stored.
QByteArray MakeStripTiff(int width, int height, int rowsPerStrip, const std::vector<int>& fileOrder,
    const std::function<void(int strip, uint32_t& offset, uint32_t& byteCount)>& place = nullptr)
{
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const auto longs = [](uint16_t tag, const std::vector<uint32_t>& values) {
        TagEntry entry = TagEntry::Long(tag, 0);
        entry.count = static_cast<uint32_t>(values.size());
        entry.value = QByteArray(
            reinterpret_cast<const char*>(values.data()), static_cast<int>(values.size() * sizeof(uint32_t)));
        return entry;
    };
    const auto directory = [&](const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts) {
        TagDirectory d;
        d.Set(TagEntry::Long(256, static_cast<uint32_t>(width)));
        d.Set(TagEntry::Long(257, static_cast<uint32_t>(height)));
        TagEntry bits = TagEntry::Short(258, 8);
        bits.count = 3;
        const uint16_t eight[3] = { 8, 8, 8 };
        bits.value = QByteArray(reinterpret_cast<const char*>(eight), sizeof eight);
        d.Set(bits);
        d.Set(TagEntry::Short(259, COMPRESSION_NONE));
        d.Set(TagEntry::Short(262, PHOTOMETRIC_RGB));
        d.Set(longs(273, offsets));
        d.Set(TagEntry::Short(277, 3));
        d.Set(TagEntry::Long(278, static_cast<uint32_t>(rowsPerStrip)));
        d.Set(longs(279, counts));
        return d.Layout(8, false, false);
    };
    std::vector<uint32_t> offsets(strips), counts(strips);
    const uint32_t firstStrip = static_cast<uint32_t>(8 + directory(offsets, counts).size());
    QByteArray pixels;
    for (const int strip : fileOrder) {
        offsets[strip] = firstStrip + static_cast<uint32_t>(pixels.size());
        const int end = std::min(height, (strip + 1) * rowsPerStrip);
        for (int y = strip * rowsPerStrip; y < end; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < 3; ++s)
                    pixels.append(static_cast<char>(Pattern8(x, y, s)));
        counts[strip] = firstStrip + static_cast<uint32_t>(pixels.size()) - offsets[strip];
    }
    if (place)
        for (int strip = 0; strip < strips; ++strip)
            place(strip, offsets[strip], counts[strip]);
    QByteArray file("II*\0\x08\0\0\0", 8);
    file.append(directory(offsets, counts));
    EXPECT_EQ(static_cast<uint32_t>(file.size()), firstStrip);
    return file + pixels;
}

TEST_F(ImageIOFiles, StripsLoadWhereTheirOffsetsSayAndAStripNotWhollyThereIsRefused)
{
    // 8 x 11 pixels in strips of 4, 4 and 3 rows, 24 bytes a row.
    constexpr int kWidth = 8, kHeight = 11, kRows = 4, kRowBytes = kWidth * 3;
    const QString damaged = QStringLiteral("The file is damaged or incomplete (%1).");
    const struct {
        const char* name;
        QByteArray file;
        // Empty: the pixels load exactly.
        QString message;
    } cases[] = {
        { "in order, the last strip ending with the file",
            MakeStripTiff(kWidth, kHeight, kRows, { 0, 1, 2 }), QString() },
        { "out of order", MakeStripTiff(kWidth, kHeight, kRows, { 2, 0, 1 }), QString() },
        { "backwards", MakeStripTiff(kWidth, kHeight, kRows, { 2, 1, 0 }), QString() },
        // The middle strip's count one byte short of its four rows; the rows after it are there.
        { "a strip one byte short of its rows",
            MakeStripTiff(kWidth, kHeight, kRows, { 0, 1, 2 },
                [](int strip, uint32_t&, uint32_t& count) {
                    if (strip == 1)
                        count = kRows * kRowBytes - 1;
                }),
            damaged.arg(
                QStringLiteral("dumpModeDecode: Not enough data for scanline 3, expected a request for "
                               "at most 0 bytes, got a request for 24 bytes")) },
        // The last strip's count one byte past the end of the file.
        { "the last strip one byte past the end",
            MakeStripTiff(kWidth, kHeight, kRows, { 0, 1, 2 },
                [](int strip, uint32_t&, uint32_t& count) {
                    if (strip == 2)
                        ++count;
                }),
            damaged.arg(QStringLiteral("TIFFFillStrip: Read error on strip 2; got 72 bytes, expected 73")) },
        // The last strip's offset past the end of the file: said in plain words, not with the
        // library's count of bytes read, which wraps round.
        { "the last strip beginning past the end",
            MakeStripTiff(kWidth, kHeight, kRows, { 0, 1, 2 },
                [](int strip, uint32_t& offset, uint32_t&) {
                    if (strip == 2)
                        offset += 1000;
                }),
            damaged.arg(QStringLiteral("strip 2 begins past the end of the file")) },
        // The first strip in the file is the last one of the image, and it was cut short.
        { "out of order, the file cut in the strip stored last",
            MakeStripTiff(kWidth, kHeight, kRows, { 2, 0, 1 }).chopped(1),
            damaged.arg(QStringLiteral("TIFFFillStrip: Read error on strip 1; got 95 bytes, expected 96")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Path("strips.tif"), c.file));
        ImageIO io;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(Failure([&] { io.Load(Path("strips.tif")); }).message().toStdString(),
                c.message.toStdString());
            EXPECT_FALSE(io.Input());
            continue;
        }
        ASSERT_NO_THROW(io.Load(Path("strips.tif")));
        const QVImageBuffer& input = *io.Input();
        ASSERT_EQ(input.bounds, IntRect(0, 0, kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int s = 0; s < 3; ++s)
                    ASSERT_EQ(SampleAt(input, x, y, s), Pattern8(x, y, s))
                        << x << "," << y << " sample " << s;
    }
}

// The file's Huffman tables are learnt from the image's top rows: the bytes written are pinned
// for sizes around what the learning reads (the sample's 256 rows, MCUs of 16 pixels cut at the
// edges, a single pixel), each whole at once and row by row as a render hands them over, and a
// 16-bit image as its 8-bit counterpart. (The pins are what libjpeg's own optimised coding of
// the sample gave.)
TEST(JpegTables, TheBytesWrittenStayPinnedForEverySizeTheSampleMeets)
{
    const auto detail = [](int x, int y, int c) -> uint32_t {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        // A gradient with texture of every strength, and flat patches.
        const uint32_t noise = (h >> 15) & 63u;
        if ((x / 24 + y / 24) % 5 == 0)
            return 90 + c * 20;
        return (uint32_t(x * 3 + y * 2 + c * 40) + noise * uint32_t(1 + (x / 16) % 4)) & 255u;
    };
    const struct {
        int width;
        int height;
        int quality;
        const char* sha1;
    } cases[] = {
        { 1, 1, 90, "b465a5aa2c883927822142fe9586de1c0944d5c7" },
        { 17, 9, 90, "441e5bdf784f770dcf54edd823337b1cccf9f78d" },
        { 40, 300, 90, "04e5adef430fd0c8fbb5e24e7b043e3c1b89a04c" },
        { 333, 257, 90, "ad1ac72d2ffee39f304d217461dcca90965f1d57" },
        { 96, 256, 50, "c8115b56a612e388c8f1e04e7d5882dbaf900809" },
        { 250, 40, 100, "4da7409280e27c32ea637c60d25f7d080c38eadb" },
    };
    for (const auto& c : cases) {
        for (const int bytes : { 1, 2 }) {
            for (const bool rowByRow : { false, true }) {
                SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " quality " << c.quality << ", "
                                                << bytes << " byte(s), " << (rowByRow ? "row by row" : "whole"));
                const auto image = MakeRgbBuffer(c.width, c.height, bytes, [&](int x, int y, int s) {
                    const uint32_t v = detail(x, y, s);
                    return bytes == 1 ? v : uint32_t(QVImageUtils::ByteToSixteenBit(uint8_t(v)));
                });
                QBuffer file;
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                int asked = 0;
                const RowWait wait = [&](int rows) {
                    EXPECT_GE(rows, asked);
                    asked = rows;
                    return rows;
                };
                EncodeJpeg(*image, ImageProperties(), c.quality, file, rowByRow ? wait : RowWait());
                EXPECT_EQ(QCryptographicHash::hash(file.data(), QCryptographicHash::Sha1).toHex().toStdString(),
                    c.sha1);
            }
        }
    }
}

// One marker segment holds at most 65533 bytes: an EXIF block that fills it with its header is
// written as given, one byte more is left out rather than cut.
TEST(JpegExif, ABlockThatFillsOneMarkerIsWrittenAndOneByteMoreIsLeftOut)
{
    QVImageBuffer image(IntRect(0, 0, 16, 16), 3, 1);
    TagDirectory tags;
    tags.Set(TagEntry::Ascii(271, "Maker"));
    const QByteArray structure = tags.ToTiffStructure();
    for (const int size : { 65533 - 6, 65533 - 6 + 1 }) {
        SCOPED_TRACE(size);
        ImageProperties properties;
        properties.exif = structure + QByteArray(size - structure.size(), 'e');
        QBuffer file;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EncodeJpeg(image, properties, 90, file);
        const QByteArray bytes = file.data();
        const DecodedImage decoded
            = DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        EXPECT_EQ(decoded.properties.exif.size(), size == 65527 ? size : 0);
        EXPECT_EQ(decoded.properties.exif == properties.exif, size == 65527);
    }
}

// What only the EXIF block holds (a maker note, which the XMP does not carry) goes from a JPEG
// source into the file saved from it.
TEST_F(ImageIOFiles, AJpegSourcesExifBlockGoesIntoItsSave)
{
    TagDirectory tags;
    tags.Set(TagEntry::Ascii(271, "Maker"));
    TagEntry makerNote;
    makerNote.tag = 37500;
    makerNote.type = 7;
    makerNote.count = 300;
    makerNote.value = QByteArray(300, 'n');
    tags.children[TagDirectory::kExifPointer].Set(makerNote);
    JpegSpec spec;
    spec.exif = tags.ToTiffStructure();
    ASSERT_TRUE(WriteFile(Path("camera.jpg"), MakeJpeg(spec)));

    ImageIO io;
    io.Load(Path("camera.jpg"));
    std::shared_ptr<QVImageBuffer> pixels = io.Input();
    io.Save(Path("saved.jpg"), FilterParameters(), pixels, 0.9f);
    const QByteArray written = ReadJpeg(Path("saved.jpg")).exif;
    TagDirectory saved;
    ASSERT_TRUE(
        TagDirectory::Parse(reinterpret_cast<const uint8_t*>(written.constData()), written.size(), saved));
    ASSERT_TRUE(saved.children.count(TagDirectory::kExifPointer));
    const TagEntry* const note = saved.children.at(TagDirectory::kExifPointer).Find(37500);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->value, makerNote.value);
}

// A progressive JPEG may take up to 1000 scans; beyond them it is refused rather than decoded scan
// after scan without end (a file of a few kilobytes can hold many thousands).
TEST_F(ImageIOFiles, AJpegOfMoreThanAThousandScansIsRefused)
{
    for (const int scans : { 1000, 1001 }) {
        SCOPED_TRACE(scans);
        JpegSpec spec;
        spec.progressiveScans = scans;
        const QString path = Path(QStringLiteral("scans-%1.jpg").arg(scans));
        ASSERT_TRUE(WriteFile(path, MakeJpeg(spec)));
        ImageIO io;
        if (scans == 1000) {
            EXPECT_NO_THROW(io.Load(path));
            ASSERT_TRUE(io.Input());
            EXPECT_EQ(io.Input()->bounds, IntRect(0, 0, 16, 16));
        } else {
            const ImageIOException e = Failure([&] { io.Load(path); });
            // Told as a file that cannot be decoded.
            EXPECT_EQ(e.message(), ImageIOException::CannotDecode(e.detail()).message());
            EXPECT_FALSE(e.detail().isEmpty());
            EXPECT_FALSE(io.Input());
        }
    }
}

TEST_F(ImageIOFiles, FailedLoadKeepsWhatWasLoadedBefore)
{
    TiffSpec spec;
    ASSERT_TRUE(WriteTiff(Path("good.tif"), spec));
    ImageIO io;
    io.Load(Path("good.tif"));
    const std::shared_ptr<QVImageBuffer> before = io.Input();
    EXPECT_THROW(io.Load(Path("missing.tif")), ImageIOException);
    EXPECT_EQ(io.Input(), before);
    EXPECT_EQ(io.FileName(), QStringLiteral("good.tif"));
}

TEST_F(ImageIOFiles, SaveFailuresWriteNothing)
{
    auto image = MakeRgbBuffer(4, 4, 1, Pattern8);
    ImageIO io;
    ImageIOException e = Failure([&] { io.Save(Path("out.bmp"), FilterParameters(), image, 0.9f); });
    EXPECT_EQ(e.code(), ImageIOException::kUnsupportedFormat);
    EXPECT_FALSE(QFile::exists(Path("out.bmp")));

    std::shared_ptr<QVImageBuffer> none;
    e = Failure([&] { io.Save(Path("out.jpg"), FilterParameters(), none, 0.9f); });
    EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
    EXPECT_EQ(e.message(), QStringLiteral("No image to save."));

    // The system's reason is the text.
    QDir(folder.path()).mkdir(QStringLiteral("taken.tif"));
    e = Failure([&] { io.Save(Path("taken.tif"), FilterParameters(), image, 0.9f); });
    EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
    EXPECT_FALSE(e.detail().isEmpty());
    EXPECT_TRUE(e.message().contains(e.detail())) << e.message().toStdString();
    e = Failure([&] { io.Save(Path("no-such-folder/out.tif"), FilterParameters(), image, 0.9f); });
    EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
    EXPECT_EQ(e.message(), QStringLiteral("No such file or directory.")) << e.detail().toStdString();
    EXPECT_EQ(ImageIOException(ImageIOException::kWriteFailed, QString::fromLocal8Bit(std::strerror(ENOSPC)))
                  .message(),
        QStringLiteral("No space left on device."));
    EXPECT_EQ(ImageIOException(ImageIOException::kWriteFailed, QString()).message(),
        QStringLiteral("Unable to write image."));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "no temporary file is left";
}

// The file written decides the format: a link named ".jpg" that leads to a TIFF photograph gets
// TIFF bytes (and stays a link), a link that leads to a name of neither format is refused before
// anything is written, as SaveRefusal says beforehand.
TEST_F(ImageIOFiles, ALinkedOutputIsWrittenInTheFormatOfTheFileItNames)
{
    auto image = MakeRgbBuffer(8, 6, 1, Pattern8);
    ImageIO io;
    io.Save(Path("photo.tif"), FilterParameters(), image, 0.9f);
    ASSERT_TRUE(QFile::link(Path("photo.tif"), Path("to-photo.jpg")));
    ASSERT_TRUE(QFile::link(Path("made.jpg"), Path("to-made.tif")));
    ASSERT_TRUE(QFile::link(Path("notes.txt"), Path("to-notes.jpg")));
    EXPECT_TRUE(ImageIO::SaveRefusal(Path("to-photo.jpg")).isEmpty());
    EXPECT_TRUE(ImageIO::SaveRefusal(Path("to-made.tif")).isEmpty());

    image = MakeRgbBuffer(16, 12, 1, Pattern8);
    io.Save(Path("to-photo.jpg"), FilterParameters(), image, 0.9f);
    const TiffInfo replaced = ReadTiff(Path("photo.tif"));
    EXPECT_TRUE(replaced.ok);
    EXPECT_EQ(replaced.width, 16);
    EXPECT_TRUE(QFileInfo(Path("to-photo.jpg")).isSymLink());
    image = MakeRgbBuffer(16, 12, 1, Pattern8);
    io.Save(Path("to-made.tif"), FilterParameters(), image, 0.9f);
    EXPECT_EQ(ReadJpeg(Path("made.jpg")).width, 16);

    EXPECT_EQ(ImageIO::SaveRefusal(Path("to-notes.jpg")),
        QStringLiteral("the output is a link to '%1', whose name does not end in .jpg, .jpeg, .tif or .tiff")
            .arg(Path("notes.txt")));
    image = MakeRgbBuffer(16, 12, 1, Pattern8);
    EXPECT_EQ(Failure([&] { io.Save(Path("to-notes.jpg"), FilterParameters(), image, 0.9f); }).code(),
        ImageIOException::kUnsupportedFormat);
    EXPECT_FALSE(QFileInfo::exists(Path("notes.txt")));

    EXPECT_EQ(ImageIO::SaveRefusal(Path("out.png")), QStringLiteral("the output must be a .jpg, .jpeg, .tif or .tiff file"));
    EXPECT_EQ(ImageIO::SaveRefusal(Path("missing/out.jpg")), QStringLiteral("the output's folder does not exist"));
}

// A disk that fills during a save, with room again before the save ends (here the file-size cap
// goes once 200 rows are written), never leaves a file that lacks rows: a TIFF, whose strips are
// placed by seeking, fails with the system's reason and leaves nothing; a JPEG, written straight
// on, keeps what it could not write and writes it once there is room, so its file is whole.
TEST_F(ImageIOFiles, ASaveThatMeetsAFullDiskNeverLeavesAFileWithRowsMissing)
{
    const struct {
        const char* name;
        int bytesPerSample;
        bool fails;
    } cases[] = { { "rows.tif", 1, true }, { "rows16.tif", 2, true }, { "rows.jpg", 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto makeImage = [&c] {
            return MakeRgbBuffer(256, 400, c.bytesPerSample, c.bytesPerSample == 2 ? Pattern16 : Pattern8);
        };
        ImageIO io;
        std::shared_ptr<QVImageBuffer> whole = makeImage();
        io.Save(Path(QStringLiteral("whole-") + c.name), FilterParameters(), whole, 0.9f);

        std::shared_ptr<QVImageBuffer> image = makeImage();
        std::optional<FileSizeCap> full;
        full.emplace(16 * 1024);
        // Rows come one at a time, as from a render.
        const RowWait oneRowAtATime = [&full](int rows) {
            if (rows > 200)
                full.reset();
            return rows;
        };
        std::optional<ImageIOException> failure;
        try {
            io.Save(Path(c.name), FilterParameters(), image, 0.9f, oneRowAtATime);
        } catch (const ImageIOException& e) {
            failure = e;
        }
        full.reset();
        if (c.fails) {
            ASSERT_TRUE(failure.has_value()) << "the save reported success";
            EXPECT_EQ(failure->code(), ImageIOException::kWriteFailed);
            // The system's reason first.
            EXPECT_TRUE(failure->message().startsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
                << failure->message().toStdString();
            EXPECT_FALSE(QFile::exists(Path(c.name)));
        } else {
            EXPECT_FALSE(failure.has_value()) << failure->message().toStdString();
            EXPECT_TRUE(ReadFile(Path(c.name)) == ReadFile(Path(QStringLiteral("whole-") + c.name)))
                << "the file differs from a save with room";
        }
        QFile::remove(Path(c.name));
        QFile::remove(Path(QStringLiteral("whole-") + c.name));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
            << "no temporary file is left";
    }
}

TEST_F(ImageIOFiles, SaveWithoutImageWritesTheOutputBuffer)
{
    ImageIO io;
    io.SetOutput(MakeRgbBuffer(5, 3, 1, Pattern8));
    std::shared_ptr<QVImageBuffer> none;
    io.Save(Path("output.tif"), FilterParameters(), none, 0.9f);
    const TiffInfo written = ReadTiff(Path("output.tif"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 5);
    EXPECT_EQ(written.samples[(2 * 5 + 4) * 3 + 1], Pattern8(4, 2, 1));
}

} // namespace

// A caught exception shows its message, not the type's name.
TEST(ImageIOExceptionTest, WhatIsTheMessage)
{
    const ImageIOException opened = ImageIOException::CannotOpen("no such file");
    EXPECT_EQ(QString::fromUtf8(opened.what()), opened.message());
    const ImageIOException coded(ImageIOException::kUnsupportedFormat, QString());
    const std::exception& general = coded;
    EXPECT_EQ(QString::fromUtf8(general.what()), coded.message());
    EXPECT_FALSE(coded.message().isEmpty());
}
