// Orientation at load, and the metadata a saved file carries: XMP, EXIF, ICC and resolution.
#include "app/ImageIO.h"
#include "app/TagDirectory.h"
#include "app/XmpMetadata.h"
#include "testing/ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <utility>

#include <tiffio.h>

using namespace ImageFileFixtures;

namespace {

// Tests set this key to ask Save for a resolution in pixels per inch. When the key is absent, no
// resolution is asked for.
const ParameterKey kResizedResolution = FourCharCode("SSrr");

// GoogleTest builds a new fixture object for each test, so each test gets its own temporary folder
// and file names may repeat between tests. The folder is removed with the fixture, after the test
// body has ended.
class ImageMetadata : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    // Loads source and saves its pixels to target with params.
    void RoundTrip(
        const QString& source, const QString& target, const FilterParameters& params = FilterParameters())
    {
        // One ImageIO does both steps because the metadata read by Load has to reach Save. Save
        // receives only the pixels and parameters from here, and the target's suffix tells the two
        // formats apart.
        ImageIO io;
        io.Load(Path(source));
        std::shared_ptr<QVImageBuffer> pixels = io.Input();
        io.Save(Path(target), params, pixels, 0.9f);
    }

    static XmpMetadata Xmp(const QString& path)
    {
        // This helper returns a value, so it can't use ASSERT_TRUE, which returns from a void
        // function. After a failed read the test goes on with whatever xmp holds, and the checks
        // that follow may fail as well.
        XmpMetadata xmp;
        EXPECT_TRUE(XmpMetadata::ReadFile(path, xmp));
        return xmp;
    }

    static TagDirectory Exif(const QByteArray& block)
    {
        // As in Xmp(), a failed parse is recorded and the test continues. The block must start at
        // the TIFF header, with its byte order mark, and not at a JPEG marker.
        TagDirectory exif;
        EXPECT_TRUE(TagDirectory::Parse(
            reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()), exif));
        return exif;
    }

    // The link from the first directory of an EXIF block to the next (the thumbnail).
    static uint32_t NextDirectoryLink(const QByteArray& block)
    {
        // A TIFF header starts with "MM" for big-endian numbers. Anything else is read here as
        // little-endian, without checking for "II".
        const bool big = block.startsWith("MM");
        auto read = [&](uint32_t at, int width) {
            uint32_t v = 0;
            for (int i = 0; i < width; ++i) {
                // Bytes past the end count as zero, so a truncated or empty block yields a link of
                // 0 and no out-of-range access. A result of 0 therefore can't tell "no next
                // directory" from "block cut short".
                const uint32_t byte = at + i < uint32_t(block.size()) ? uint8_t(block.at(int(at + i))) : 0;
                // The bytes 01 02 read with width 2 give 0x0102 in a big-endian block, where the
                // first byte is shifted by 8, and 0x0201 in a little-endian one, where the second
                // is.
                v |= byte << (8 * (big ? width - 1 - i : i));
            }
            return v;
        };
        // The header holds the offset of the first directory at byte 4. A directory is a 2-byte
        // entry count, then 12 bytes per entry, then the 4-byte link. With the directory at 8 and
        // 3 entries, the link is at 8 + 2 + 36 = 46.
        const uint32_t first = read(4, 4);
        return read(first + 2 + read(first, 2) * 12, 4);
    }

    QTemporaryDir folder;
};

// ---- Orientation

TEST_F(ImageMetadata, TurnsPixelsUprightByTheFilesOrientation)
{
    // The sides differ so that a quarter turn shows in the bounds. They are also odd, so a tightly
    // packed row of one-byte RGB would be 15 or 9 bytes long, and the check that rowBytes is a
    // multiple of 4 needs real padding.
    const int w = 5;
    const int h = 3;
    // Only pure rotations (3, 6, 8) are undone and then reported as 1. The mirrored 2 and 5 keep
    // both their stored pixels and their number, so 5 also keeps its unswapped size. For
    // orientation 6 the loaded image is 3 by 5: its (0, 0) shows source pixel (0, 2), the
    // bottom-left corner, and its (2, 4) shows (4, 0), the top-right one.
    const struct {
        int orientation;
        int width;
        int height;
        int loadedOrientation;
        // The source pixel shown at (x, y) of the loaded image.
        std::function<std::pair<int, int>(int, int)> source;
    } cases[] = {
        { 1, w, h, 1, [](int x, int y) { return std::make_pair(x, y); } },
        { 2, w, h, 2, [](int x, int y) { return std::make_pair(x, y); } }, // mirrored: left alone
        { 5, w, h, 5, [](int x, int y) { return std::make_pair(x, y); } },
        { 3, w, h, 1, [&](int x, int y) { return std::make_pair(w - 1 - x, h - 1 - y); } },
        { 6, h, w, 1, [&](int x, int y) { return std::make_pair(y, h - 1 - x); } },
        { 8, h, w, 1, [&](int x, int y) { return std::make_pair(w - 1 - y, x); } },
    };
    for (const auto& c : cases) {
        // Both depths are run because a turn moves samples of a different size in each, and 16-bit
        // samples are rescaled at load as well.
        for (int bits : { 8, 16 }) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", " << bits << " bits");
            TiffSpec spec;
            spec.width = w;
            spec.height = h;
            spec.bitsPerSample = bits;
            spec.sample = bits == 16 ? Pattern16 : Pattern8;
            spec.orientation = c.orientation;
            // The name holds both loop values, for example "o6-16.tif", so no case overwrites the
            // file of another.
            const QString name = QStringLiteral("o%1-%2.tif").arg(c.orientation).arg(bits);
            ASSERT_TRUE(WriteTiff(Path(name), spec));

            ImageIO io;
            io.Load(Path(name));
            EXPECT_EQ(io.Orientation(), c.loadedOrientation);
            // This must stop the test on a mismatch, because the loops below index the buffer by
            // the expected size.
            ASSERT_EQ(io.Input()->bounds, IntRect(0, 0, c.width, c.height));
            EXPECT_EQ(io.Input()->rowBytes % 4, 0);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    // The expected value is computed from the same pattern function that wrote the
                    // file, at the mapped source position. Only sample 1 is compared.
                    const auto from = c.source(x, y);
                    const uint32_t v = spec.sample(from.first, from.second, 1);
                    // A loaded 16-bit sample runs from 0 to 32768, not to 65535, and is rounded to
                    // nearest: 1 becomes 65536 / 65535 = 1, and 65535 becomes 32768. The largest
                    // intermediate value is 2^31, which still fits in uint32_t.
                    ASSERT_EQ(SampleAt(*io.Input(), x, y, 1), bits == 16 ? (v * 32768u + 32768u) / 65535u : v)
                        << x << "," << y;
                }

            // The saved file says what its pixels are, so nothing turns them twice.
            std::shared_ptr<QVImageBuffer> pixels = io.Input();
            io.Save(Path("saved-" + name), FilterParameters(), pixels, 0.9f);
            // The native tag and the XMP property must agree, since a reader may use either one. A
            // file loaded with 6 is saved with 1, and one loaded with 2 is saved with 2.
            EXPECT_EQ(ReadTiff(Path("saved-" + name)).orientation, c.loadedOrientation);
            EXPECT_EQ(Xmp(Path("saved-" + name)).Int(XmpMetadata::kTiffNamespace, "Orientation"),
                c.loadedOrientation);
            // A fresh object reads the saved file, so nothing is left over from the first load.
            // Had 6 been written beside pixels already turned to 3 by 5, this load would turn them
            // again and give 5 by 3.
            ImageIO again;
            again.Load(Path("saved-" + name));
            EXPECT_EQ(again.Input()->bounds, IntRect(0, 0, c.width, c.height));
        }
    }
}

// Quadrant colours survive JPEG coding well enough to tell which corner went where.
uint32_t Quadrants(int x, int y, int s)
{
    // The right half adds 1 and the lower half adds 2: (20, 5) is quadrant 1, (5, 20) is 2 and
    // (20, 20) is 3.
    const int quadrant = (x < 16 ? 0 : 1) + (y < 16 ? 0 : 2);
    // Channels are either 10 or 250, so the threshold of 200 used by the test leaves a wide margin
    // for JPEG loss. Red, green and blue each stand out in one channel; the fourth colour is high
    // in two.
    static const uint32_t colours[4][3]
        = { { 250, 10, 10 }, { 10, 250, 10 }, { 10, 10, 250 }, { 250, 250, 10 } };
    return colours[quadrant][s];
}

TEST_F(ImageMetadata, JpegWithExifOrientationSixLoadsUprightAndSavesAsOrientationOne)
{
    // With orientation 6, the loaded pixel (x, y) comes from file pixel (y, 47 - x). Loaded (2, 2)
    // is thus file pixel (2, 45) in the blue part, and loaded (45, 29) is (29, 2) in the green
    // one.
    JpegSpec spec;
    spec.width = 32;
    spec.height = 32 + 16; // taller than wide in the file; rows 32..47 repeat the bottom colours
    spec.sample = [](int x, int y, int s) { return Quadrants(x, std::min(y, 31), s); };
    spec.exif = MakeExif(6, "TestCam", 32, 48);
    ASSERT_TRUE(WriteFile(Path("turned.jpg"), MakeJpeg(spec)));

    ImageIO io;
    io.Load(Path("turned.jpg"));
    ASSERT_EQ(io.Input()->bounds, IntRect(0, 0, 48, 32));
    EXPECT_EQ(io.Orientation(), 1);
    // The file's left column, read bottom up, is the top row: bottom-left (blue) comes first.
    EXPECT_GT(SampleAt(*io.Input(), 2, 2, 2), 200u);
    // File pixel (2, 2) lands here. A turn in the other direction would put the wrong colours at
    // the corners even though the bounds would still be 48 by 32.
    EXPECT_GT(SampleAt(*io.Input(), 45, 2, 0), 200u); // top-left (red) ends the top row
    EXPECT_GT(SampleAt(*io.Input(), 45, 29, 1), 200u); // top-right (green) at the bottom right

    std::shared_ptr<QVImageBuffer> pixels = io.Input();
    io.Save(Path("upright.jpg"), FilterParameters(), pixels, 0.9f);
    const JpegInfo written = ReadJpeg(Path("upright.jpg"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 48);
    const TagDirectory exif = Exif(written.exif);
    // The source EXIF said 6, so copying it unchanged would fail here. Load has already turned the
    // pixels, and both EXIF and XMP have to say 1.
    EXPECT_EQ(exif.Integer(TagDirectory::kOrientation), 1u);
    EXPECT_EQ(Xmp(Path("upright.jpg")).Int(XmpMetadata::kTiffNamespace, "Orientation"), 1);

    ImageIO again;
    again.Load(Path("upright.jpg"));
    EXPECT_EQ(again.Input()->bounds, IntRect(0, 0, 48, 32)) << "loaded once more, it is not turned again";
}

// ---- XMP written at save

TEST_F(ImageMetadata, SavedXmpCarriesCreatorToolResolutionAndTheSourcesProperties)
{
    JpegSpec spec;
    spec.xmpPacket = MakeXmpPacket({ { "xmp:Rating", "3" } });
    ASSERT_TRUE(WriteFile(Path("rated.jpg"), MakeJpeg(spec)));
    ImageIO io;
    io.Load(Path("rated.jpg"));
    // At load the name has no version number. The saved files below must end in " 3", which shows
    // that Save writes its own value and does not pass on the one it loaded.
    EXPECT_EQ(
        io.Metadata().Text(XmpMetadata::kXmpNamespace, "CreatorTool"), QStringLiteral("Quorvane Tolvan"));

    // The XMP text is a fraction over 10000, so 72.5 is written as 725000/10000 with nothing lost.
    // The fractional value goes to TIFF, whose resolution is a rational; JFIF density fields hold
    // whole numbers only.
    const struct {
        const char* file;
        double ppi;
        const char* text;
        int nativePpi;
    } cases[] = { { "at300.jpg", 300, "3000000/10000", 300 }, { "at72.5.tif", 72.5, "725000/10000", 0 } };
    for (const auto& c : cases) {
        FilterParameters params;
        SetParameter(params, kResizedResolution, c.ppi);
        RoundTrip("rated.jpg", c.file, params);
        const XmpMetadata xmp = Xmp(Path(c.file));
        EXPECT_EQ(xmp.Text(XmpMetadata::kXmpNamespace, "CreatorTool"), QStringLiteral("Quorvane Tolvan 3"))
            << c.file;
        EXPECT_EQ(xmp.Text(XmpMetadata::kXmpNamespace, "Rating"), QStringLiteral("3")) << c.file;
        EXPECT_EQ(xmp.Text(XmpMetadata::kTiffNamespace, "XResolution"), QString::fromLatin1(c.text))
            << c.file;
        EXPECT_EQ(xmp.Text(XmpMetadata::kTiffNamespace, "YResolution"), QString::fromLatin1(c.text))
            << c.file;
        // In TIFF, and in the XMP properties that mirror it, unit 2 means inches.
        EXPECT_EQ(xmp.Int(XmpMetadata::kTiffNamespace, "ResolutionUnit"), 2) << c.file;
    }
    // The native tags say the same.
    const JpegInfo jpeg = ReadJpeg(Path("at300.jpg"));
    // JFIF numbers its units differently from TIFF: 1 is dots per inch here, where TIFF uses 2.
    EXPECT_EQ(jpeg.densityUnit, 1);
    EXPECT_EQ(jpeg.xDensity, 300);
    const TiffInfo tiff = ReadTiff(Path("at72.5.tif"));
    EXPECT_FLOAT_EQ(tiff.xResolution, 72.5f);
    EXPECT_EQ(tiff.resolutionUnit, RESUNIT_INCH);
}

// Paths as a command line gives them: relative to the working folder, where a folder or the file
// itself may have a one-letter name.
TEST_F(ImageMetadata, RelativePathsWithOneLetterNamesReadAndWriteTheirXmp)
{
    // The current folder belongs to the whole process, so it must be put back even when an ASSERT
    // returns early. The destructor does that before the fixture deletes the temporary folder. The
    // object has to exist before setCurrent, because it reads the old folder when it is built.
    struct WorkingFolder {
        const QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // This creates "d" and "d/e" inside the temporary folder, so it has to come after setCurrent.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("d/e")));
    JpegSpec spec;
    spec.xmpPacket = MakeXmpPacket({ { "xmp:Rating", "3" } });
    const QByteArray rated = MakeJpeg(spec);

    // The first case has one one-letter folder at the start of the path, the second has two in a
    // row. All paths stay relative and do not go through Path().
    const struct {
        const char* source;
        const char* target;
    } cases[] = { { "d/rated.jpg", "d/out.jpg" }, { "d/e/rated.jpg", "d/e/out.jpg" } };
    for (const auto& c : cases) {
        const QString source = QString::fromLatin1(c.source);
        const QString target = QString::fromLatin1(c.target);
        ASSERT_TRUE(WriteFile(source, rated)) << c.source;
        ImageIO io;
        io.Load(source);
        EXPECT_EQ(io.Metadata().Text(XmpMetadata::kXmpNamespace, "Rating"), QStringLiteral("3")) << c.source;
        std::shared_ptr<QVImageBuffer> pixels = io.Input();
        io.Save(target, FilterParameters(), pixels, 0.9f);
        const XmpMetadata written = Xmp(target);
        EXPECT_EQ(written.Text(XmpMetadata::kXmpNamespace, "Rating"), QStringLiteral("3")) << c.target;
        EXPECT_EQ(
            written.Text(XmpMetadata::kXmpNamespace, "CreatorTool"), QStringLiteral("Quorvane Tolvan 3"))
            << c.target;
    }

    // A bare one-letter name, which no image suffix protects.
    ASSERT_TRUE(WriteFile(QStringLiteral("x"), rated));
    // The file "x" holds JPEG bytes but has no suffix to show it, for reading or for updating.
    XmpMetadata bare;
    ASSERT_TRUE(XmpMetadata::ReadFile(QStringLiteral("x"), bare));
    EXPECT_EQ(bare.Text(XmpMetadata::kXmpNamespace, "Rating"), QStringLiteral("3"));
    bare.SetText(XmpMetadata::kXmpNamespace, "Label", QStringLiteral("kept"));
    // The update gets the packet that was just read plus one new property. The result is then read
    // back from disk, since a true return alone would not show that the label was stored.
    EXPECT_TRUE(XmpMetadata::UpdateFile(QStringLiteral("x"), bare));
    EXPECT_EQ(Xmp(QStringLiteral("x")).Text(XmpMetadata::kXmpNamespace, "Label"), QStringLiteral("kept"));
}

// Orientation and creator tool are written even when no parameters are given, but resolution is
// not. In JFIF, density unit 0 means that the density fields state only an aspect ratio.
TEST_F(ImageMetadata, WithoutResizedResolutionNoResolutionIsWritten)
{
    ASSERT_TRUE(WriteFile(Path("plain.jpg"), MakeJpeg(JpegSpec())));
    RoundTrip("plain.jpg", "plain-out.jpg");
    const XmpMetadata xmp = Xmp(Path("plain-out.jpg"));
    EXPECT_EQ(xmp.Text(XmpMetadata::kXmpNamespace, "CreatorTool"), QStringLiteral("Quorvane Tolvan 3"));
    EXPECT_EQ(xmp.Int(XmpMetadata::kTiffNamespace, "Orientation"), 1);
    EXPECT_FALSE(xmp.Has(XmpMetadata::kTiffNamespace, "XResolution"));
    EXPECT_EQ(ReadJpeg(Path("plain-out.jpg")).densityUnit, 0);
}

// ---- ICC profile and EXIF from source to result

TEST_F(ImageMetadata, IccProfileAndExifSurviveEveryFormatPair)
{
    // A JPEG segment's length field is 16 bits wide, so 70000 bytes need at least two segments.
    // The comparison below thus also covers splitting the profile and joining it again in order.
    const QByteArray icc = FakeIccProfile(70000); // more than one marker's worth in JPEG
    JpegSpec jpeg;
    jpeg.icc = icc;
    // This EXIF carries the same original date that the TIFF source is given below, so one
    // expected date serves all four pairs. The camera names differ, which shows which source a
    // result came from.
    jpeg.exif = MakeExif(1, "JpegCam");
    ASSERT_TRUE(WriteFile(Path("source.jpg"), MakeJpeg(jpeg)));
    TiffSpec tiff;
    tiff.icc = icc;
    tiff.make = "TiffCam";
    tiff.exifDateTimeOriginal = "2020:01:02 03:04:05";
    tiff.resolution = 240;
    ASSERT_TRUE(WriteTiff(Path("source.tif"), tiff));
    TiffSpec plain;
    plain.make = "PlainCam"; // descriptive tags without an EXIF directory
    ASSERT_TRUE(WriteTiff(Path("plain.tif"), plain));
    // Descriptive tags have to survive without an EXIF directory too, so that Save can't depend on
    // one being present.
    RoundTrip("plain.tif", "plain-out.tif");
    EXPECT_EQ(ReadTiff(Path("plain-out.tif")).make, QByteArray("PlainCam"));

    const struct {
        const char* source;
        const char* target;
        const char* make;
    } cases[] = {
        { "source.jpg", "jj.jpg", "JpegCam" },
        { "source.jpg", "jt.tif", "JpegCam" },
        { "source.tif", "tt.tif", "TiffCam" },
        { "source.tif", "tj.jpg", "TiffCam" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RoundTrip(c.source, c.target);
        if (QString::fromLatin1(c.target).endsWith(".jpg")) {
            const JpegInfo written = ReadJpeg(Path(c.target));
            EXPECT_EQ(written.icc, icc);
            const TagDirectory exif = Exif(written.exif);
            ASSERT_TRUE(exif.Find(271));
            // EXIF text is stored with its terminating NUL, which TagDirectory keeps in the value.
            // ReadTiff's strings, compared in the other branch, come without it. Tag 271 is the
            // camera make.
            EXPECT_EQ(exif.Find(271)->value, QByteArray(c.make) + '\0');
            // at() throws when the key is missing, so its presence is asserted first.
            ASSERT_TRUE(exif.children.count(TagDirectory::kExifPointer));
            const TagDirectory& sub = exif.children.at(TagDirectory::kExifPointer);
            ASSERT_TRUE(sub.Find(36867));
            // Tag 36867 is the original date. The explicit length of 20 takes the 19 characters
            // and the NUL; without it the QByteArray would stop before the NUL.
            EXPECT_EQ(sub.Find(36867)->value, QByteArray("2020:01:02 03:04:05\0", 20));
        } else {
            const TiffInfo written = ReadTiff(Path(c.target));
            EXPECT_EQ(written.icc, icc);
            EXPECT_EQ(written.make, QByteArray(c.make));
            EXPECT_TRUE(written.hasExifDirectory);
            EXPECT_EQ(written.exifDateTimeOriginal, QByteArray("2020:01:02 03:04:05"));
        }
    }
    // No resolution parameter was passed for this file, so 240 can only have come from the source.
    // An explicit parameter is covered by the test that saves at 300 and 72.5.
    EXPECT_FLOAT_EQ(ReadTiff(Path("tt.tif")).xResolution, 240.0f) << "the source's resolution is kept";
}

// Every descriptive tag of a TIFF's first directory is read, in either layout, and kept in a TIFF
// save's first directory and in a JPEG save's EXIF (but Software, which names the program that
// wrote the file).
TEST_F(ImageMetadata, EveryDescriptiveTagOfATiffIsReadAndKeptInBothFormats)
{
    const std::pair<uint16_t, QByteArray> tags[] = {
        { TIFFTAG_DOCUMENTNAME, "Harbour study" },
        { TIFFTAG_IMAGEDESCRIPTION, "Boats at dawn" },
        { TIFFTAG_MAKE, "TiffCam" },
        { TIFFTAG_MODEL, "Model 7" },
        { TIFFTAG_SOFTWARE, "Scanner 2.1" },
        { TIFFTAG_DATETIME, "2020:01:02 03:04:05" },
        { TIFFTAG_ARTIST, "A. Painter" },
        { TIFFTAG_HOSTCOMPUTER, "darkroom" },
        { TIFFTAG_COPYRIGHT, "(c) A. Painter" },
    };
    // withSoftware is true for the properties just loaded, where the source's own Software text is
    // expected, and false for saved files, where that tag is not compared at all.
    const auto expectTags = [&tags](const TagDirectory& directory, bool withSoftware) {
        for (const auto& [tag, text] : tags) {
            if (tag == TIFFTAG_SOFTWARE && !withSoftware)
                continue;
            // Every tag is checked, so a failure names all that were lost.
            const TagEntry* entry = directory.Find(tag);
            // A missing tag is compared as "(missing)", so it fails with a readable message and
            // does not dereference a null entry.
            EXPECT_EQ(entry ? entry->value : QByteArray("(missing)"), text + '\0') << "tag " << tag;
        }
    };
    // The pairs are classic little-endian, BigTIFF little-endian and BigTIFF big-endian. BigTIFF
    // has wider counts and offsets than classic TIFF, so its directory needs its own reading path.
    const std::pair<bool, bool> layouts[] = { { false, false }, { true, false }, { true, true } };
    for (const auto& [bigTiff, bigEndian] : layouts) {
        SCOPED_TRACE(testing::Message()
            << (bigTiff ? "BigTIFF" : "classic TIFF") << (bigEndian ? ", big-endian" : ""));
        TiffSpec spec;
        spec.bigTiff = bigTiff;
        spec.bigEndian = bigEndian;
        spec.textTags.assign(std::begin(tags), std::end(tags));
        ASSERT_TRUE(WriteTiff(Path("described.tif"), spec));
        ImageIO io;
        io.Load(Path("described.tif"));
        // This checks loading on its own: the tags of the TIFF are presented as an EXIF block. If
        // it passes and a check below fails, the loss happened in Save.
        expectTags(Exif(io.Properties().exif), true);

        for (const char* target : { "described-out.tif", "described-out.jpg" }) {
            SCOPED_TRACE(target);
            RoundTrip("described.tif", target);
            TagDirectory written;
            if (QString::fromLatin1(target).endsWith(".jpg")) {
                written = Exif(ReadJpeg(Path(target)).exif);
            } else {
                // An EXIF block has the structure of a small TIFF file, so the same parser can
                // take a whole TIFF and read its first directory. For a JPEG, the block must first
                // be taken out of its marker.
                const QByteArray file = ReadFile(Path(target));
                ASSERT_TRUE(TagDirectory::Parse(
                    reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), written));
            }
            expectTags(written, false);
        }
    }
}

TEST_F(ImageMetadata, SavedExifDescribesTheNewPixelsAndDropsTheOldThumbnail)
{
    // Three sizes are kept apart: the file is 16 by 8, its EXIF claims 4000 by 3000, and the saved
    // buffer is 40 by 20. The size tags must follow the buffer passed to Save, neither the loaded
    // image nor the old EXIF.
    JpegSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.exif = MakeExif(3, "TestCam", 4000, 3000);
    ASSERT_TRUE(WriteFile(Path("camera.jpg"), MakeJpeg(spec)));
    ImageIO io;
    io.Load(Path("camera.jpg"));
    std::shared_ptr<QVImageBuffer> bigger = MakeRgbBuffer(40, 20, 1, Pattern8);
    io.Save(Path("bigger.jpg"), FilterParameters(), bigger, 0.9f);

    const QByteArray block = ReadJpeg(Path("bigger.jpg")).exif;
    const TagDirectory exif = Exif(block);
    EXPECT_EQ(exif.Integer(TagDirectory::kOrientation), 1u);
    // A link of 0 ends the chain of directories, so no thumbnail directory follows the first one.
    EXPECT_EQ(NextDirectoryLink(block), 0u);
    const TagDirectory& sub = exif.children.at(TagDirectory::kExifPointer);
    EXPECT_EQ(sub.Integer(TagDirectory::kPixelXDimension), 40u);
    EXPECT_EQ(sub.Integer(TagDirectory::kPixelYDimension), 20u);
    ASSERT_TRUE(sub.Find(33434));
    // Tag 33434 is a rational of two 32-bit numbers, here little-endian: 1, then 0x7d = 125. The
    // explicit length is needed because of the zero bytes inside.
    EXPECT_EQ(sub.Find(33434)->value, QByteArray("\x01\0\0\0\x7d\0\0\0", 8)) << "exposure time 1/125 kept";
    const XmpMetadata xmp = Xmp(Path("bigger.jpg"));
    EXPECT_EQ(xmp.Int(XmpMetadata::kExifNamespace, "PixelXDimension"), 40);

    TiffSpec tiff;
    tiff.exifDateTimeOriginal = "2020:01:02 03:04:05";
    ASSERT_TRUE(WriteTiff(Path("camera.tif"), tiff));
    // The same ImageIO is reused, so the second load also has to replace the metadata kept from
    // the JPEG.
    io.Load(Path("camera.tif"));
    bigger = MakeRgbBuffer(40, 20, 1, Pattern8);
    io.Save(Path("bigger.tif"), FilterParameters(), bigger, 0.9f);
    const TiffInfo written = ReadTiff(Path("bigger.tif"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 40);
    EXPECT_EQ(written.height, 20);
    // This is the last sample of the last pixel, at index (19 * 40 + 39) * 3 + 2 = 2399 of 2400. A
    // wrong row stride or missing rows would show here.
    EXPECT_EQ(written.samples[(19 * 40 + 39) * 3 + 2], Pattern8(39, 19, 2));
    EXPECT_TRUE(written.hasExifDirectory);
}

} // namespace

namespace {

// The shape of packet text, measured without parsing: what is markup and what only looks like it.
TEST(XmpPacketShape, CountsElementsAndAttributesAndTheDeepestNesting)
{
    // Properties are elements plus attributes: the third case has a, b and c plus x and y, which
    // makes 5. A self-closing element adds a property but no depth, so a lone <a/> has depth 0.
    // Closing tags without an opening one don't push the depth below zero, as "</a></b><c>" shows
    // with depth 1.
    const struct {
        const char* text;
        int depth;
        qint64 properties;
    } cases[] = {
        { "", 0, 0 },
        { "plain text > with = signs", 0, 0 },
        { "<a><b/><c x=\"1\" y='2'>text</c></a>", 2, 5 },
        { "<a><b><c></c></b><d><e></e></d></a>", 3, 5 },
        // Markup inside comments, CDATA sections, processing instructions and quotes is text.
        { "<a><!-- <b><c> --></a>", 1, 1 },
        { "<a><![CDATA[<b><c x=\"1\">]]></a>", 1, 1 },
        { "<?xpacket begin=\"<x>\"?><a/><?xpacket end=\"w\"?>", 0, 1 },
        { "<a t=\"x>y=z\" u='>'/>", 0, 3 },
        { "<a\n  x = \"1\"\n  />", 0, 2 },
        // Broken text gives a shape too.
        { "<a<b", 1, 1 },
        { "</a></b><c>", 1, 1 },
        { "<!--", 0, 0 },
    };
    for (const auto& c : cases) {
        const XmpMetadata::PacketShape shape = XmpMetadata::MeasurePacket(c.text, std::strlen(c.text));
        EXPECT_EQ(shape.bytes, qint64(std::strlen(c.text))) << c.text;
        EXPECT_EQ(shape.depth, c.depth) << c.text;
        EXPECT_EQ(shape.properties, c.properties) << c.text;
    }
    // x:xmpmeta, rdf:RDF, rdf:Description, dc:subject, three levels of rdf:Bag and rdf:li, the
    // innermost bag and its items.
    const QByteArray packet = MakeXmpPacketAround(MakeSubjectBag(5, 4));
    // The wrapper gives 4 levels and each nested bag gives 2, one for the bag and one for its
    // item: 4 + 2 * 4 = 12. By the same count, the 60 bags used further down give 124.
    const XmpMetadata::PacketShape shape = XmpMetadata::MeasurePacket(packet.constData(), size_t(packet.size()));
    EXPECT_EQ(shape.depth, 12);
}

TEST(XmpPacketShape, EachBoundHoldsUpToItsValue)
{
    using Shape = XmpMetadata::PacketShape;
    // The first shape sits exactly on all three bounds and is accepted, which an empty text stands
    // for. The others exceed one bound each, so the message must name the right one. One byte too
    // many still prints as 8.0 MB, because the size is shown to one decimal.
    const struct {
        Shape shape;
        const char* beyond;
    } cases[] = {
        { Shape { XmpMetadata::kMaxPacketBytes, XmpMetadata::kMaxPacketDepth, XmpMetadata::kMaxPacketProperties }, "" },
        { Shape { XmpMetadata::kMaxPacketBytes + 1, 1, 1 }, "is 8.0 MB (at most 8 MB are read)" },
        { Shape { 100, XmpMetadata::kMaxPacketDepth + 1, 1 }, "is nested 101 levels deep (at most 100 are read)" },
        { Shape { 100, 1, XmpMetadata::kMaxPacketProperties + 1 }, "holds 20001 properties (at most 20000 are read)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmpMetadata::BeyondBounds(c.shape).toStdString(), c.beyond);
}

// A source whose packet is beyond the bounds, in a TIFF's tag or in a JPEG's standard or extended
// part, loads without it and says so; its result is saved with the program's own metadata only.
// Packets as large as real editors write, within the bounds, are kept.
TEST_F(ImageMetadata, ASourcePacketBeyondTheBoundsIsLeftOutAndSaid)
{
    JpegSpec plainJpeg;
    const QByteArray jpeg = MakeJpeg(plainJpeg);
    // Both helpers put the packet in the file's ordinary XMP place. Extended parts are made with
    // WithExtendedXmp from the plain JPEG above.
    const auto tiffWith = [](const QByteArray& packet) {
        TiffSpec spec;
        spec.xmpPacket = packet;
        return spec;
    };
    const auto jpegWith = [](const QByteArray& packet) {
        JpegSpec spec;
        spec.xmpPacket = packet;
        return MakeJpeg(spec);
    };
    // An empty notice marks a packet that must be kept. The "within" ones are large but allowed:
    // 20 nested bags give a depth of 4 + 40 = 44, and 5000 items stay far below 20000 properties.
    const struct {
        const char* name;
        std::function<bool(const QString&)> write;
        const char* notice;
    } cases[] = {
        { "deep.tif", [&](const QString& path) { return WriteTiff(path, tiffWith(MakeXmpPacketAround(MakeSubjectBag(1, 60)))); },
            "the XMP metadata is nested 124 levels deep (at most 100 are read); the result is saved without it" },
        { "many.tif", [&](const QString& path) { return WriteTiff(path, tiffWith(MakeXmpPacketAround(MakeSubjectBag(20000, 1)))); },
            "the XMP metadata holds 20011 properties (at most 20000 are read); the result is saved without it" },
        { "deep.jpg", [&](const QString& path) { return WriteFile(path, jpegWith(MakeXmpPacketAround(MakeSubjectBag(1, 60)))); },
            "the XMP metadata is nested 124 levels deep (at most 100 are read); the result is saved without it" },
        { "extended.jpg", [&](const QString& path) { return WriteFile(path, WithExtendedXmp(jpeg, MakeSubjectBag(20000, 1))); },
            "the XMP metadata holds 20017 properties (at most 20000 are read); the result is saved without it" },
        { "within.tif", [&](const QString& path) { return WriteTiff(path, tiffWith(MakeXmpPacketAround(MakeSubjectBag(5000, 20)))); },
            "" },
        // Packets the metadata library takes for empty ones without a word.
        { "doctype.tif",
            [&](const QString& path) {
                // The packet behind the DOCTYPE is small and well-formed, so the DOCTYPE alone
                // causes the refusal. The JPEG case below shows that one without an entity
                // declaration is refused too.
                return WriteTiff(path, tiffWith("<!DOCTYPE x [<!ENTITY e \"boom\">]>" + MakeXmpPacketAround(MakeSubjectBag(3, 1))));
            },
            "the XMP metadata has a DOCTYPE, which is not read; the result is saved without it" },
        { "doctype.jpg",
            [&](const QString& path) {
                return WriteFile(path, jpegWith("<!DOCTYPE x>" + MakeXmpPacketAround(MakeSubjectBag(3, 1))));
            },
            "the XMP metadata has a DOCTYPE, which is not read; the result is saved without it" },
        { "unclosed.jpg",
            [&](const QString& path) {
                QByteArray packet = MakeXmpPacketAround(MakeSubjectBag(3, 1));
                // Only the closing tag's name is altered. The packet stays far within the size
                // bounds, so the mismatch has to be found by checking the XML itself.
                packet.replace("</rdf:Bag>", "</rdf:Bga>");
                return WriteFile(path, jpegWith(packet));
            },
            "the XMP metadata is not well-formed XML (opening and ending tag mismatch, line 1); the result is saved "
            "without it" },
        { "within.jpg", [&](const QString& path) { return WriteFile(path, WithExtendedXmp(jpeg, MakeSubjectBag(5000, 20))); },
            "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Path(c.name);
        ASSERT_TRUE(c.write(source));
        ImageIO io;
        io.Load(source);
        EXPECT_EQ(io.MetadataNotice().toStdString(), c.notice);
        // The notice and the metadata have to agree: the subject is present exactly when nothing
        // was reported, both after loading and in the saved file.
        const bool kept = *c.notice == '\0';
        EXPECT_EQ(io.Metadata().Has(XmpMetadata::kDublinCoreNamespace, "subject"), kept);
        std::shared_ptr<QVImageBuffer> pixels = io.Input();
        const QString target = Path(QStringLiteral("saved-") + c.name);
        io.Save(target, FilterParameters(), pixels, 0.9f);
        const XmpMetadata saved = Xmp(target);
        EXPECT_EQ(saved.Has(XmpMetadata::kDublinCoreNamespace, "subject"), kept);
        // Leaving out the source's packet must not stop Save from writing the program's own
        // properties.
        EXPECT_EQ(saved.Text(XmpMetadata::kXmpNamespace, "CreatorTool"), QStringLiteral("Quorvane Tolvan 3"));
    }
}

// A JPEG's packet names its extended part by xmpNote:HasExtendedXMP. An output carries that note
// only with an extended part of its own: never a TIFF, which holds the whole packet, and a JPEG
// only when its packet is too large for one segment; the properties of the part travel either way.
TEST_F(ImageMetadata, AnOutputNamesAnExtendedPartOnlyWhenItHasOne)
{
    JpegSpec plain;
    const QByteArray jpeg = MakeJpeg(plain);
    // A note of a part the file does not hold, which the toolkit leaves in the packet it reads.
    JpegSpec noted;
    noted.xmpPacket = MakeXmpPacketAround("<dc:format>image/jpeg</dc:format>");
    // The note goes in front of the existing xmp namespace declaration. If the fixture's packet no
    // longer held that text, replace() would change nothing and the two orphan cases would stop
    // testing anything.
    noted.xmpPacket.replace("xmlns:xmp=", "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                                          "xmpNote:HasExtendedXMP=\"0123456789ABCDEF0123456789ABCDEF\" xmlns:xmp=");
    const QByteArray orphan = MakeJpeg(noted);
    struct Case {
        const char* name;
        QByteArray source;
        const char* target;
        bool extended;
    };
    // Only a large part saved into a JPEG needs an extended part. Even empty, 5000
    // <rdf:li></rdf:li> elements of 17 bytes take 85000 bytes, more than one segment can hold,
    // while 20 items fit easily.
    const Case cases[] = {
        { "a small part into a JPEG", WithExtendedXmp(jpeg, MakeSubjectBag(20, 1)), "small.jpg", false },
        { "a small part into a TIFF", WithExtendedXmp(jpeg, MakeSubjectBag(20, 1)), "small.tif", false },
        { "a large part into a JPEG", WithExtendedXmp(jpeg, MakeSubjectBag(5000, 1)), "large.jpg", true },
        { "a large part into a TIFF", WithExtendedXmp(jpeg, MakeSubjectBag(5000, 1)), "large.tif", false },
        { "a part not there into a JPEG", orphan, "orphan.jpg", false },
        { "a part not there into a TIFF", orphan, "orphan.tif", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Path("extended.jpg"), c.source));
        ImageIO io;
        io.Load(Path("extended.jpg"));
        // A refused packet would also produce a file without the note, so the cases are meaningful
        // only if the source was accepted.
        ASSERT_TRUE(io.MetadataNotice().isEmpty()) << io.MetadataNotice().toStdString();
        std::shared_ptr<QVImageBuffer> pixels = io.Input();
        io.Save(Path(c.target), FilterParameters(), pixels, 0.9f);
        const XmpMetadata saved = Xmp(Path(c.target));
        // The four cases with a real part carry dc:subject and the two orphans carry dc:format.
        // One of them being there shows that the source's properties were saved.
        EXPECT_TRUE(saved.Has(XmpMetadata::kDublinCoreNamespace, "subject") || saved.Has(XmpMetadata::kDublinCoreNamespace, "format"));
        // The note as the file holds it: the toolkit's reading takes it away with the part it names.
        const QByteArray bytes = ReadFile(Path(c.target));
        EXPECT_EQ(bytes.contains("HasExtendedXMP"), c.extended);
        // This namespace address marks the extended segments of a JPEG, so the note and the part
        // it names must be both there or both missing.
        EXPECT_EQ(bytes.contains("http://ns.adobe.com/xmp/extension/"), c.extended);
    }
}

// An extended part counts by what it holds, whatever length its pieces state: reading stops
// soon after the bound.
TEST_F(ImageMetadata, AnExtendedPartCountsByItsBytesNotByTheLengthItStates)
{
    JpegSpec plain;
    const QByteArray text(9 << 20, 'x');
    // The part holds a little over 9 MB but states a length of 100 bytes. Going by the stated
    // length, it would be well within the 8 MB bound.
    ASSERT_TRUE(WriteFile(Path("long.jpg"), WithExtendedXmp(MakeJpeg(plain), "<dc:title>" + text + "</dc:title>", 100)));
    ImageIO io;
    io.Load(Path("long.jpg"));
    // The size in the notice begins with 8, not 9, which shows that reading ended soon after the
    // bound and did not take in the whole part.
    EXPECT_TRUE(io.MetadataNotice().startsWith("the XMP metadata is 8.")) << io.MetadataNotice().toStdString();
    EXPECT_FALSE(io.Metadata().Has(XmpMetadata::kDublinCoreNamespace, "title"));
}

} // namespace
