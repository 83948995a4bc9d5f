// Saving an image while it is rendered: the file is the one a save after the render writes, and
// a render that does not finish leaves no file.
#include "app/RenderedImageWriter.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "testing/ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <thread>

using namespace ImageFileFixtures;

namespace {

class RenderedImageWriterTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }
    QStringList FilesInFolder() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Loads a source file that carries EXIF, an ICC profile and a resolution, so the saves
    // write metadata too. tiffSource: an LZW TIFF with the horizontal predictor, else a JPEG.
    void LoadSource(ImageIO& io, bool tiffSource)
    {
        if (tiffSource) {
            TiffSpec spec;
            spec.width = 12;
            spec.height = 9;
            spec.compression = 5; // LZW
            spec.predictor = 2;
            spec.resolution = 300;
            spec.icc = FakeIccProfile();
            spec.make = "TestCam";
            ASSERT_TRUE(WriteTiff(Path("source.tif"), spec));
            io.Load(Path("source.tif"));
        } else {
            JpegSpec spec;
            spec.exif = MakeExif(1);
            spec.icc = FakeIccProfile();
            spec.resolution = 240;
            ASSERT_TRUE(WriteFile(Path("source.jpg"), MakeJpeg(spec)));
            io.Load(Path("source.jpg"));
        }
        QFile::remove(Path("source.tif"));
        QFile::remove(Path("source.jpg"));
    }

    QTemporaryDir folder;
};

// Copies region of from into to, as a render finishing that region would.
void Render(const QVImageBuffer& from, QVImageBuffer& to, const IntRect& region)
{
    for (int y = region.top; y < region.bottom; ++y)
        std::memcpy(to.PixelAddress(region.left, y), from.PixelAddress(region.left, y),
            static_cast<size_t>(region.Width()) * from.pixelBytes);
}

struct SaveCase {
    std::string name;
    bool tiffSource;
    QString suffix;
    int bytesPerSample;
};

// The destination starts cleared and each tile is filled just before it is reported, bottom
// row of tiles first as the render goes: a row written before its tiles were done would show
// as zeros in the file.
TEST_F(RenderedImageWriterTest, WritesTheFileASaveAfterTheRenderWrites)
{
    const SaveCase cases[] = {
        { "8-bit TIFF", false, "tif", 1 },
        { "16-bit TIFF", false, "tiff", 2 },
        { "8-bit TIFF with LZW and the predictor", true, "tif", 1 },
        { "8-bit JPEG", false, "jpg", 1 },
        { "16-bit image as JPEG", false, "jpeg", 2 },
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageIO io;
        LoadSource(io, c.tiffSource);
        const std::shared_ptr<QVImageBuffer> finalImage
            = MakeRgbBuffer(37, 29, c.bytesPerSample, c.bytesPerSample == 2 ? Pattern16 : Pattern8);
        FilterParameters parameters;
        SetParameter(parameters, FourCharCode("SSrr"), 150.0);
        const QString plainPath = Path("plain." + c.suffix);
        const QString renderedPath = Path("rendered." + c.suffix);
        std::shared_ptr<QVImageBuffer> plainImage = finalImage;
        io.Save(plainPath, parameters, plainImage, 0.8f);

        auto destination = MakeRgbBuffer(37, 29, c.bytesPerSample, [](int, int, int) { return 0u; });
        RenderedImageWriter writer(io, renderedPath, parameters, destination, 0.8f);
        std::thread render([&] {
            for (const IntRect& tile : destination->bounds.DivideIntoBlocks(8)) {
                Render(*finalImage, *destination, tile);
                writer.RegionFinished(tile);
            }
        });
        render.join();
        writer.Finish(true);

        const QByteArray plain = ReadFile(plainPath);
        ASSERT_FALSE(plain.isEmpty());
        EXPECT_TRUE(ReadFile(renderedPath) == plain) << "the files differ";
        EXPECT_EQ(FilesInFolder(), QStringList({ QStringLiteral("plain.") + c.suffix,
                                       QStringLiteral("rendered.") + c.suffix }));
        QFile::remove(plainPath);
        QFile::remove(renderedPath);
    }
}

// A render that fails, at any point, leaves neither the file nor a temporary behind, even when
// every region was reported before it failed; a save that fails on its own reports why.
TEST_F(RenderedImageWriterTest, UnfinishedRenderLeavesNoFile)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(20, 30, 1, Pattern8);
    for (const int reportedTiles : { 0, 2, 6 }) {
        for (const bool viaDestructor : { false, true }) {
            SCOPED_TRACE(std::to_string(reportedTiles) + (viaDestructor ? " tiles, destructor" : " tiles, Finish"));
            {
                auto destination = MakeRgbBuffer(20, 30, 1, [](int, int, int) { return 0u; });
                RenderedImageWriter writer(io, Path("out.tif"), FilterParameters(), destination, 0.9f);
                const IntRectList tiles = destination->bounds.DivideIntoBlocks(10);
                ASSERT_EQ(tiles.size(), 6u);
                for (int i = 0; i < reportedTiles; ++i) {
                    Render(*finalImage, *destination, tiles[i]);
                    writer.RegionFinished(tiles[i]);
                }
                if (!viaDestructor)
                    writer.Finish(false);
            }
            EXPECT_EQ(FilesInFolder(), QStringList());
        }
    }

    QDir(folder.path()).mkdir(QStringLiteral("taken.tif"));
    RenderedImageWriter writer(io, Path("taken.tif"), FilterParameters(), finalImage, 0.9f);
    try {
        writer.Finish(true);
        ADD_FAILURE() << "no ImageIOException";
    } catch (const ImageIOException& e) {
        EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
    }
    EXPECT_EQ(FilesInFolder(), QStringList());
}

} // namespace
