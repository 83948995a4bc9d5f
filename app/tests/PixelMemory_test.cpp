// The one judgement of a pixel size against the computer's memory, as a render's result meets it.
#include "app/PixelMemory.h"

#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "render/ResizeRenderStage.h"
#include "render/TileSize.h"
#include "testing/ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t kGiB = std::int64_t(1) << 30;

TEST(PixelMemory, AResultThisComputerCannotHoldIsNamedWithBothFigures)
{
    const std::int64_t desktop = std::int64_t(23.5 * double(kGiB));
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 180000, 101250, 3, desktop),
        "The result is too large for this computer: 180000 x 101250 pixels need 50.9 GB; this computer has 23.5 GB.");
    // 16-bit samples need twice the bytes: what fits at 8 bits may not at 16.
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 80000, 60000, 3, desktop), "");
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 80000, 60000, 6, desktop),
        "The result is too large for this computer: 80000 x 60000 pixels need 26.8 GB; this computer has 23.5 GB.");
    // No bound at all.
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 300000, 300000, 6, 0), "");
}

TEST(PixelMemory, ANeedThatEqualsTheMemoryFitsAndOneByteMoreDoesNot)
{
    for (const PixelMemorySubject subject : { PixelMemorySubject::Image, PixelMemorySubject::Result }) {
        const std::uint64_t need = PixelMemoryNeed(80000, 60000, 3);
        ASSERT_EQ(need, 14400000000u);
        EXPECT_EQ(PixelMemoryShortfall(subject, 80000, 60000, 3, std::int64_t(need)).toStdString(), "");
        EXPECT_NE(PixelMemoryShortfall(subject, 80000, 60000, 3, std::int64_t(need) - 1).toStdString(), "");
    }
}

TEST(PixelMemory, TheNeedCountsPaddedRowsAndNeverWraps)
{
    // Rows are padded to whole 4 bytes: 3 pixels of 3 bytes take 12.
    EXPECT_EQ(PixelMemoryNeed(3, 10, 3), 120u);
    EXPECT_EQ(PixelMemoryNeed(0, 10, 3), 0u);
    EXPECT_EQ(PixelMemoryNeed(std::uint64_t(1) << 40, 2, 3), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(PixelMemoryNeed(2000000000, std::uint64_t(1) << 40, 8), std::numeric_limits<std::uint64_t>::max());
}

TEST(PixelMemory, ByDefaultThisComputersMemoryIsTheBound)
{
    const std::int64_t memory = GetPhysicalMemoryBytes();
    ASSERT_GT(memory, 0);
    // The largest result a render may have, at 16 bits: about 503 GB.
    const std::uint64_t need = PixelMemoryNeed(300000, 300000, 6);
    if (need <= static_cast<std::uint64_t>(memory))
        GTEST_SKIP() << "this computer holds " << memory << " bytes";
    const QString reason = PixelMemoryShortfall(PixelMemorySubject::Result, 300000, 300000, 6);
    EXPECT_TRUE(reason.startsWith("The result is too large for this computer: 300000 x 300000 pixels need 502.9 GB"))
        << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(QStringLiteral("this computer has %1 GB.")
                                    .arg(double(memory) / double(kGiB), 0, 'f', 1)))
        << reason.toStdString();
}

// A render holds its decoded source and its strips' working memory besides its result: a result
// that fits alone is refused when those do not fit beside it. A 50000 x 50000 result of a
// 4000 x 3000 photograph needs 7.0 GB alone.
TEST(PixelMemory, ARenderIsJudgedWithItsSourceAndItsStripsBesidesItsResult)
{
    RenderMemoryImage image;
    image.sourceSize = Vector2<int>(4000, 3000);
    image.resultSize = Vector2<int>(50000, 50000);
    const std::uint64_t result = PixelMemoryNeed(50000, 50000, 3);
    const std::uint64_t source = PixelMemoryNeed(4000, 3000, 3);
    const std::uint64_t need = RenderMemoryNeed(image);
    const auto working = std::uint64_t(ResizeWorkingMemoryBytes(image.parameters, image.sourceSize, image.resultSize, 3, 1));
    EXPECT_EQ(need, result + source + working);
    // The strips hold tens of megabytes, never a share of the result.
    EXPECT_GT(working, std::uint64_t(16) << 20);
    EXPECT_LT(working, std::uint64_t(1) << 30);
    const auto resultOnly = static_cast<std::int64_t>(result + source / 2);
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 50000, 50000, 3, resultOnly), "");
    const QStringList shortfalls = RenderMemoryShortfalls({ image }, resultOnly);
    ASSERT_EQ(shortfalls.size(), 1);
    EXPECT_TRUE(shortfalls[0].startsWith("The result is too large for this computer: 50000 x 50000 pixels need 7."))
        << shortfalls[0].toStdString();
    EXPECT_EQ(RenderMemoryShortfalls({ image }, static_cast<std::int64_t>(need)), QStringList { QString() });

    // At 16 bits every part takes twice the bytes.
    RenderMemoryImage deep = image;
    deep.bytesPerSample = 2;
    EXPECT_GT(RenderMemoryNeed(deep), 2 * need - 2 * working);

    // Enlarged far (300x), a strip reaches so far that its working images cover much of the
    // result: that is counted too.
    RenderMemoryImage far;
    far.sourceSize = Vector2<int>(20, 15);
    far.resultSize = Vector2<int>(6000, 4500);
    const std::uint64_t farResult = PixelMemoryNeed(6000, 4500, 3);
    EXPECT_GT(RenderMemoryNeed(far), 2 * farResult);
    EXPECT_LT(RenderMemoryNeed(far), 20 * farResult);

    // Each image of a batch is judged alone, in order.
    RenderMemoryImage small;
    small.sourceSize = Vector2<int>(100, 100);
    small.resultSize = Vector2<int>(400, 400);
    const QStringList batch = RenderMemoryShortfalls({ small, image, small }, resultOnly);
    ASSERT_EQ(batch.size(), 3);
    EXPECT_TRUE(batch[0].isEmpty());
    EXPECT_EQ(batch[1], shortfalls[0]);
    EXPECT_TRUE(batch[2].isEmpty());
}

// What cannot be held is named by what it is: a result its output's format cannot hold (a JPEG
// side past the codec's limit, however much memory there is; a TIFF or an output not yet known
// holds it), a source too large to load itself, and a result too large for this computer.
TEST(PixelMemory, ARenderIsRefusedForWhatCannotHoldIt)
{
    constexpr std::int64_t kPlenty = std::int64_t(1) << 50;
    constexpr std::int64_t kFourGiB = std::int64_t(4) << 30;
    struct Case {
        const char* name;
        Vector2<int> source;
        Vector2<int> result;
        QString outputPath;
        std::int64_t memory;
        QString startsWith;
    };
    const QString tooLargeForJpeg = QStringLiteral("The result is too large for JPEG: ");
    const Case cases[] = {
        { "a JPEG one pixel wider than it holds", { 500, 281 }, { 65501, 5000 }, "out.jpg", kPlenty,
            tooLargeForJpeg + "65501 x 5000 pixels, and a JPEG file holds at most 65500 pixels a side." },
        { "a JPEG one pixel taller than it holds, however named", { 500, 281 }, { 5000, 65501 }, "OUT.JPEG", kPlenty,
            tooLargeForJpeg + "5000 x 65501 pixels" },
        { "a JPEG of the longest side", { 500, 281 }, { 65500, 5000 }, "out.jpg", kPlenty, "" },
        { "a TIFF past the JPEG's limit", { 500, 281 }, { 66000, 5000 }, "out.tif", kPlenty, "" },
        { "an output not yet known", { 500, 281 }, { 66000, 5000 }, "", kPlenty, "" },
        { "the format before the memory", { 500, 281 }, { 66000, 66000 }, "out.jpg", kFourGiB, tooLargeForJpeg },
        { "a source that cannot be held itself", { 60000, 60000 }, { 8000, 4500 }, "out.jpg", kFourGiB,
            "The image is too large for this computer: 60000 x 60000 pixels need 10.1 GB; this computer has 4.0 GB." },
        { "a result that cannot be held", { 4000, 3000 }, { 50000, 30000 }, "out.jpg", kFourGiB,
            "The result is too large for this computer: 50000 x 30000 pixels need " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderMemoryImage image;
        image.sourceSize = c.source;
        image.resultSize = c.result;
        image.outputPath = c.outputPath;
        const QString shortfall = RenderMemoryShortfalls({ image }, c.memory).value(0);
        if (c.startsWith.isEmpty())
            EXPECT_EQ(shortfall.toStdString(), "");
        else
            EXPECT_TRUE(shortfall.startsWith(c.startsWith)) << shortfall.toStdString();
    }
}

// The claimed size comes from a file's header alone: a JPEG's frame after its other segments, a
// TIFF's or BigTIFF's first directory in either byte order; anything else is no size.
TEST(PixelMemory, AFilesClaimedSizeIsReadFromItsHeader)
{
    using namespace ImageFileFixtures;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Vector2<int> size;
    int bytesPerSample = 0;

    JpegSpec jpeg;
    jpeg.width = 37;
    jpeg.height = 21;
    jpeg.exif = MakeExif(6, "Camera");
    jpeg.xmpPacket = MakeXmpPacket({ { QStringLiteral("dc:title"), QStringLiteral("x") } });
    const QString jpegPath = folder.filePath("a.jpg");
    ASSERT_TRUE(WriteFile(jpegPath, MakeJpeg(jpeg)));
    ASSERT_TRUE(ReadClaimedImageSize(jpegPath, size, bytesPerSample));
    EXPECT_EQ(size, Vector2<int>(37, 21));
    EXPECT_EQ(bytesPerSample, 1);
    // A JPEG of 12 bits a sample (an extended frame), whose pixels take two bytes a sample.
    ASSERT_TRUE(ReadClaimedImageSize(QStringLiteral(TOLVAN_TEST_DATA_DIR "/twelve-bit.jpg"), size, bytesPerSample));
    EXPECT_EQ(size, Vector2<int>(37, 21));
    EXPECT_EQ(bytesPerSample, 2);

    struct TiffCase {
        int bits;
        bool bigEndian;
        bool bigTiff;
    };
    for (const TiffCase& c : { TiffCase { 8, false, false }, TiffCase { 16, true, false }, TiffCase { 16, false, true },
             TiffCase { 8, true, true } }) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, big-endian " << c.bigEndian << ", BigTIFF " << c.bigTiff);
        TiffSpec tiff;
        tiff.width = 300;
        tiff.height = 7;
        tiff.bitsPerSample = c.bits;
        tiff.bigEndian = c.bigEndian;
        tiff.bigTiff = c.bigTiff;
        tiff.sample = c.bits == 8 ? Pattern8 : Pattern16;
        const QString path = folder.filePath("a.tif");
        ASSERT_TRUE(WriteTiff(path, tiff));
        bytesPerSample = 0;
        ASSERT_TRUE(ReadClaimedImageSize(path, size, bytesPerSample));
        EXPECT_EQ(size, Vector2<int>(300, 7));
        EXPECT_EQ(bytesPerSample, c.bits / 8);
    }

    const QString other = folder.filePath("b.jpg");
    for (const QByteArray& bytes : { QByteArray("not an image at all"), MakeJpeg(jpeg).left(40), QByteArray("II*") }) {
        ASSERT_TRUE(WriteFile(other, bytes));
        EXPECT_FALSE(ReadClaimedImageSize(other, size, bytesPerSample));
    }
    EXPECT_FALSE(ReadClaimedImageSize(folder.filePath("missing.jpg"), size, bytesPerSample));
}

// Every photograph of a batch gets its own judgement from its own file and parameters before
// any render: the same target needs more of a smaller source, which is enlarged further; a file
// whose header cannot be read gets no pixels (its load fails it later).
TEST(PixelMemory, EveryImageOfABatchIsJudgedFromItsFileBeforeAnyRender)
{
    using namespace ImageFileFixtures;
    using namespace TolvanParameterKeys;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    JpegSpec large;
    large.width = 80;
    large.height = 40;
    JpegSpec small;
    small.width = 20;
    small.height = 10;
    const QString largePath = folder.filePath("large.jpg");
    const QString smallPath = folder.filePath("small.jpg");
    const QString brokenPath = folder.filePath("broken.jpg");
    ASSERT_TRUE(WriteFile(largePath, MakeJpeg(large)));
    ASSERT_TRUE(WriteFile(smallPath, MakeJpeg(small)));
    ASSERT_TRUE(WriteFile(brokenPath, QByteArray("no")));

    const std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters parameters;
    filter->GetDefaultParameters(parameters);
    SetParameter(parameters, kRetargetMethod, kStretch);
    SetParameter(parameters, kWidth, 16000.0);
    SetParameter(parameters, kHeight, 8000.0);
    const std::vector<RenderMemoryImage> images = BatchRenderMemoryImages(
        *filter, { largePath, brokenPath, smallPath }, std::vector<FilterParameters>(3, parameters));
    ASSERT_EQ(images.size(), 3u);
    // The file's own way round, whose result lies as the setting's size does, and turned (so
    // enlarged further) besides.
    EXPECT_EQ(images[0].sourceSize, Vector2<int>(80, 40));
    EXPECT_EQ(images[0].resultSize, Vector2<int>(16000, 8000));
    ASSERT_TRUE(images[0].turned);
    EXPECT_EQ(images[0].turned->sourceSize, Vector2<int>(40, 80));
    EXPECT_EQ(images[0].turned->resultSize, Vector2<int>(16000, 8000));
    EXPECT_EQ(RenderMemoryNeed(images[1]), 0u);
    // Enlarged 800 and 1600 times, the small photograph's strips may cover the whole result
    // either way round, and its need is the same within its mesh's few kilobytes.
    EXPECT_TRUE(images[2].sourceSize == Vector2<int>(10, 20) || images[2].sourceSize == Vector2<int>(20, 10));
    EXPECT_EQ(images[2].resultSize, Vector2<int>(16000, 8000));
    EXPECT_GT(RenderMemoryNeed(images[2]), RenderMemoryNeed(images[0]));
    const std::int64_t enough = static_cast<std::int64_t>(RenderMemoryNeed(*images[0].turned));
    const QStringList shortfalls = RenderMemoryShortfalls(images, enough);
    ASSERT_EQ(shortfalls.size(), 3);
    EXPECT_TRUE(shortfalls[0].isEmpty());
    EXPECT_TRUE(shortfalls[1].isEmpty());
    EXPECT_TRUE(shortfalls[2].startsWith("The result is too large for this computer: 16000 x 8000 pixels need "))
        << shortfalls[2].toStdString();
}

} // namespace
