// Saving an image while it is rendered: the file is the one a save after the render writes, and
// a render that does not finish leaves no file.
#include "app/RenderedImageWriter.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ImageFileFixtures;

namespace {

// The pages wholly inside an image's samples that are resident.
size_t ResidentPagesInside(const QVImageBuffer& image)
{
    const auto pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(image.data);
    const uintptr_t begin = (start + pageBytes - 1) / pageBytes * pageBytes;
    const uintptr_t end = (start + size_t(image.rowBytes) * size_t(image.bounds.Height())) / pageBytes * pageBytes;
    if (end <= begin)
        return 0;
    std::vector<unsigned char> resident((end - begin) / pageBytes);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return page & 1; }));
}

class RenderedImageWriterTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }
    QStringList FilesInFolder() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Finishing the save fails as a write failure, and neither the output nor a temporary is
    // left: only the files that were there before.
    void ExpectFinishFailsLeavingNoFile(RenderedImageWriter& writer, const QStringList& before = {}) const
    {
        try {
            writer.Finish(true);
            ADD_FAILURE() << "no ImageIOException";
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
        }
        EXPECT_EQ(FilesInFolder(), before);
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
        EXPECT_EQ(FilesInFolder(),
            QStringList({ QStringLiteral("plain.") + c.suffix, QStringLiteral("rendered.") + c.suffix }));
        QFile::remove(plainPath);
        QFile::remove(renderedPath);
    }
}

// Where the file holds its pixels uncompressed, the render's parts go straight to their place
// in it, each once, from several threads and in no order, and the image's own rows are never
// written (nor is their memory kept): the file is byte for byte the one a save after the render
// writes, EXIF directories and the 16-bit samples' widening included. A compressed TIFF or a JPEG
// takes no parts.
TEST_F(RenderedImageWriterTest, AnUncompressedTiffTakesEachPartStraightIntoTheFile)
{
    const SaveCase cases[] = {
        { "8-bit TIFF", false, "tif", 1 },
        { "16-bit TIFF", false, "tiff", 2 },
        { "8-bit TIFF with LZW and the predictor", true, "tif", 1 },
        { "8-bit JPEG", false, "jpg", 1 },
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageIO io;
        LoadSource(io, c.tiffSource);
        const std::shared_ptr<QVImageBuffer> finalImage
            = MakeRgbBuffer(301, 57, c.bytesPerSample, c.bytesPerSample == 2 ? Pattern16 : Pattern8);
        FilterParameters parameters;
        SetParameter(parameters, FourCharCode("SSrr"), 150.0);
        const QString plainPath = Path("plain." + c.suffix);
        const QString renderedPath = Path("rendered." + c.suffix);
        std::shared_ptr<QVImageBuffer> plainImage = finalImage;
        io.Save(plainPath, parameters, plainImage, 0.8f);

        auto destination = MakeRgbBuffer(301, 57, c.bytesPerSample, [](int, int, int) { return 0u; });
        RenderedImageWriter writer(
            io, renderedPath, parameters, destination, 0.8f, WrittenRows::Discarded, FinishedParts::StraightToFile);
        const bool inFile = c.suffix != "jpg" && !c.tiffSource;
        // The save answers as soon as it has laid the file out.
        std::future<bool> answer = std::async(std::launch::async, [&writer] { return writer.WritesRegions(); });
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            writer.Finish(false);
            FAIL() << "waited 5 s for the save to say whether the file takes the parts";
        }
        ASSERT_EQ(answer.get(), inFile);
        if (inFile) {
            // The image only stands for the file's layout: it keeps no memory (the test wrote it
            // whole, so all of it was resident).
            EXPECT_EQ(ResidentPagesInside(*destination), 0u);
            // Parts that do not line up with rows or pages, last first, two threads at once.
            IntRectList parts = finalImage->bounds.DivideIntoBlocks(13);
            std::reverse(parts.begin(), parts.end());
            std::atomic<size_t> next { 0 };
            const auto renderParts = [&] {
                for (size_t i = next++; i < parts.size(); i = next++) {
                    auto part = std::make_shared<QVImageBuffer>(parts[i], finalImage->channels, finalImage->bytesPerSample);
                    Render(*finalImage, *part, parts[i]);
                    writer.WriteRegion(parts[i], *part);
                }
            };
            std::thread other(renderParts);
            renderParts();
            other.join();
        } else {
            for (const IntRect& tile : destination->bounds.DivideIntoBlocks(8)) {
                Render(*finalImage, *destination, tile);
                writer.RegionFinished(tile);
            }
        }
        writer.Finish(true);

        const QByteArray plain = ReadFile(plainPath);
        ASSERT_FALSE(plain.isEmpty());
        EXPECT_TRUE(ReadFile(renderedPath) == plain) << "the files differ";
        if (inFile) {
            bool untouched = true;
            for (int y = 0; y < destination->bounds.Height() && untouched; ++y)
                for (int x = 0; x < int(destination->rowBytes) && untouched; ++x)
                    untouched = destination->data[size_t(y) * size_t(destination->rowBytes) + size_t(x)] == 0;
            EXPECT_TRUE(untouched) << "a row of the image was written";
        }
        QFile::remove(plainPath);
        QFile::remove(renderedPath);
    }
}

// A part that the file refuses (a file-size limit) fails there with the system's reason, as does
// every part after it, without writing; the save fails with that reason and leaves no file.
TEST_F(RenderedImageWriterTest, APartTheFileRefusesFailsTheSaveWithTheSystemsReason)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(400, 300, 1, Pattern8);
    auto destination = MakeRgbBuffer(400, 300, 1, [](int, int, int) { return 0u; });
    FileSizeCap cap(64 << 10);
    RenderedImageWriter writer(io, Path("capped.tif"), FilterParameters(), destination, 0.8f, WrittenRows::Kept,
        FinishedParts::StraightToFile);
    ASSERT_TRUE(writer.WritesRegions());
    std::vector<QString> failures;
    for (const IntRect& part : finalImage->bounds.DivideIntoHorizontalStrips(6)) {
        QVImageBuffer samples(part, 3, 1);
        Render(*finalImage, samples, part);
        try {
            writer.WriteRegion(part, samples);
            EXPECT_TRUE(failures.empty()) << "a part after the failed one was taken";
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
            failures.push_back(e.message());
        }
    }
    ASSERT_EQ(failures.size(), 5u) << "the 64 KiB cap falls in the second of six 60 KB parts";
    for (const QString& failure : failures)
        EXPECT_TRUE(failure.contains(QStringLiteral("File too large"))) << failure.toStdString();
    EXPECT_TRUE(writer.Failed());
    try {
        writer.AbandonFailedSave();
    } catch (const ImageIOException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("File too large"))) << e.what();
    }
    EXPECT_EQ(FilesInFolder(), QStringList());
}

// Whatever keeps a part from its place fails the save, so that no hole is ever committed: a part
// of another layout, and a part for a save whose file does not take parts. A region outside the
// image has nothing to write and fails nothing.
TEST_F(RenderedImageWriterTest, APartThatCannotReachItsPlaceFailsTheSave)
{
    ImageIO io;
    LoadSource(io, false);
    struct Case {
        const char* name;
        QString suffix;
        IntRect region;
        int bytesPerSample;
        bool fails;
    };
    const Case cases[] = {
        { "a 16-bit part of an 8-bit image", "tif", IntRect(0, 0, 40, 10), 2, true },
        { "a part for a JPEG, which takes none", "jpg", IntRect(0, 0, 40, 10), 1, true },
        { "a region below the image", "tif", IntRect(0, 30, 40, 40), 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = MakeRgbBuffer(40, 30, 1, [](int, int, int) { return 0u; });
        RenderedImageWriter writer(io, Path("out." + c.suffix), FilterParameters(), destination, 0.8f,
            WrittenRows::Kept, FinishedParts::StraightToFile);
        writer.WritesRegions();
        QVImageBuffer samples(c.region, 3, c.bytesPerSample);
        bool threw = false;
        try {
            writer.WriteRegion(c.region, samples);
        } catch (const ImageIOException& e) {
            threw = true;
            EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
        }
        EXPECT_EQ(threw, c.fails);
        EXPECT_EQ(writer.Failed(), c.fails);
        writer.Finish(false);
        EXPECT_EQ(FilesInFolder(), QStringList());
    }
}

// A save whose file took only some of its rows refuses to commit it, even when told the render
// succeeded: the missing rows would be zeros in a file reported as written. The old file stays.
TEST_F(RenderedImageWriterTest, ASaveMissingRowsCommitsNothing)
{
    ImageIO io;
    LoadSource(io, false);
    ASSERT_TRUE(WriteFile(Path("out.tif"), "the old file"));
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(64, 48, 1, Pattern8);
    auto destination = MakeRgbBuffer(64, 48, 1, [](int, int, int) { return 0u; });
    RenderedImageWriter writer(io, Path("out.tif"), FilterParameters(), destination, 0.8f, WrittenRows::Kept,
        FinishedParts::StraightToFile);
    ASSERT_TRUE(writer.WritesRegions());
    const IntRectList parts = finalImage->bounds.DivideIntoBlocks(16);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == 5)
            continue;
        QVImageBuffer samples(parts[i], 3, 1);
        Render(*finalImage, samples, parts[i]);
        writer.WriteRegion(parts[i], samples);
        // What the render says of its own regions does not stand in for the rows' writing.
        writer.RegionFinished(parts[i]);
    }
    writer.RegionFinished(parts[5]);
    // A Finish that took the render's word for it would wait for the missing rows for ever.
    std::future<QString> finished = std::async(std::launch::async, [&writer] {
        try {
            writer.Finish(true);
            return QStringLiteral("committed");
        } catch (const ImageIOException& e) {
            return e.code() == ImageIOException::kWriteFailed ? QString() : e.message();
        }
    });
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "Finish(true) still waited 5 s after it was called with a part missing";
        // The part the save waits for lets it end.
        QVImageBuffer samples(parts[5], 3, 1);
        writer.WriteRegion(parts[5], samples);
    }
    EXPECT_EQ(finished.get(), QString()) << "a part missing must fail the save as a write failure";
    EXPECT_EQ(FilesInFolder(), QStringList { "out.tif" });
    EXPECT_EQ(ReadFile(Path("out.tif")), QByteArray("the old file"));
}

// A row counts as written once as many pixels as it is wide have gone into it, so a part that
// comes twice, or overlaps another, would let a row with a hole pass as whole. Such a part fails
// the save before it writes, and nothing is committed; parts that only meet are whole rows.
TEST_F(RenderedImageWriterTest, APartHandedOverTwiceOrOverlappingAnotherFailsTheSave)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(40, 30, 1, Pattern8);
    std::shared_ptr<QVImageBuffer> plainImage = finalImage;
    io.Save(Path("plain.tif"), FilterParameters(), plainImage, 0.8f);
    const QByteArray plain = ReadFile(Path("plain.tif"));
    QFile::remove(Path("plain.tif"));
    struct Case {
        const char* name;
        std::vector<IntRect> parts;
        // The part that fails, or -1 when every part is taken and the file committed.
        int failing;
    };
    const Case cases[] = {
        { "the left half twice, the right half never",
            { IntRect(0, 0, 20, 30), IntRect(0, 0, 20, 30) }, 1 },
        { "a part one column into its neighbour",
            { IntRect(0, 0, 20, 30), IntRect(19, 0, 40, 30) }, 1 },
        { "a part one row into the one above",
            { IntRect(0, 0, 40, 10), IntRect(0, 9, 40, 30) }, 1 },
        { "a part inside one handed over before",
            { IntRect(0, 0, 40, 30), IntRect(10, 10, 20, 20) }, 1 },
        { "a part across two that lie apart",
            { IntRect(0, 0, 10, 30), IntRect(30, 0, 40, 30), IntRect(5, 5, 35, 6) }, 2 },
        { "parts that only meet, in no order",
            { IntRect(20, 10, 40, 30), IntRect(0, 0, 20, 10), IntRect(0, 10, 20, 30), IntRect(20, 0, 30, 10),
                IntRect(30, 0, 40, 10) },
            -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Path("out.tif"), "the old file"));
        auto destination = MakeRgbBuffer(40, 30, 1, [](int, int, int) { return 0u; });
        RenderedImageWriter writer(io, Path("out.tif"), FilterParameters(), destination, 0.8f, WrittenRows::Kept,
            FinishedParts::StraightToFile);
        ASSERT_TRUE(writer.WritesRegions());
        int failed = -1;
        for (int i = 0; i < int(c.parts.size()) && failed < 0; ++i) {
            QVImageBuffer samples(c.parts[size_t(i)], 3, 1);
            Render(*finalImage, samples, c.parts[size_t(i)]);
            try {
                writer.WriteRegion(c.parts[size_t(i)], samples);
            } catch (const ImageIOException& e) {
                EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
                failed = i;
            }
        }
        EXPECT_EQ(failed, c.failing);
        EXPECT_EQ(writer.Failed(), c.failing >= 0);
        if (c.failing >= 0) {
            ExpectFinishFailsLeavingNoFile(writer, { "out.tif" });
            EXPECT_EQ(ReadFile(Path("out.tif")), QByteArray("the old file"));
        } else {
            writer.Finish(true);
            EXPECT_TRUE(ReadFile(Path("out.tif")) == plain) << "the files differ";
        }
        QFile::remove(Path("out.tif"));
    }
}

// Many parts on several threads while one of them meets a file-size limit: the save fails and
// closes its file while the others are still in their rows. No row may then land in a file
// opened meanwhile (the decoys take the descriptor numbers the save gives back), and every
// writer comes back with the failure.
TEST_F(RenderedImageWriterTest, PartsStillBeingWrittenWhenTheSaveFailsWriteNowhereElse)
{
    ImageIO io;
    LoadSource(io, false);
    constexpr int kWidth = 3000;
    constexpr int kHeight = 1600;
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(kWidth, kHeight, 2, Pattern16);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto destination = MakeRgbBuffer(kWidth, kHeight, 2, [](int, int, int) { return 0u; });
        // The cap falls half way down: the parts below it fail, those above it are written.
        const FileSizeCap cap(rlim_t(kWidth) * 6 * kHeight / 2);
        RenderedImageWriter writer(io, Path("out.tif"), FilterParameters(), destination, 0.8f, WrittenRows::Kept,
            FinishedParts::StraightToFile);
        ASSERT_TRUE(writer.WritesRegions());
        const IntRectList parts = finalImage->bounds.DivideIntoHorizontalStrips(16);
        std::vector<std::shared_ptr<QVImageBuffer>> samples;
        for (const IntRect& part : parts) {
            samples.push_back(std::make_shared<QVImageBuffer>(part, 3, 2));
            Render(*finalImage, *samples.back(), part);
        }
        std::atomic<size_t> next { 0 };
        std::atomic<int> failures { 0 };
        std::atomic<bool> writing { true };
        const auto write = [&] {
            for (size_t i = next++; i < parts.size(); i = next++) {
                // Bottom and top parts in turn, so that parts above the cap are under way when
                // one below it fails.
                const size_t at = i % 2 ? parts.size() - 1 - i / 2 : i / 2;
                try {
                    writer.WriteRegion(parts[at], *samples[at]);
                } catch (const ImageIOException&) {
                    ++failures;
                }
            }
        };
        std::vector<QString> decoys;
        std::vector<int> decoyDescriptors;
        std::thread decoyMaker([&] {
            while (writing.load() && decoys.size() < 2000) {
                const QString path = Path("decoy-" + QString::number(decoys.size()));
                const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
                if (fd < 0)
                    break;
                decoys.push_back(path);
                decoyDescriptors.push_back(fd);
                if (decoyDescriptors.size() > 16) {
                    ::close(decoyDescriptors.front());
                    decoyDescriptors.erase(decoyDescriptors.begin());
                }
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back(write);
        for (std::thread& t : writers)
            t.join();
        writing = false;
        decoyMaker.join();
        for (int fd : decoyDescriptors)
            ::close(fd);
        EXPECT_GT(failures.load(), 0);
        EXPECT_TRUE(writer.Failed());
        writer.Finish(false);
        for (const QString& decoy : decoys) {
            EXPECT_EQ(QFileInfo(decoy).size(), 0) << decoy.toStdString() << " took rows of the image";
            QFile::remove(decoy);
        }
        EXPECT_EQ(FilesInFolder(), QStringList());
    }
}

// A part held at a known row while the save fails beside it: the three guards against a write
// after the save has ended are each tried alone here. The part is held once its row has passed
// the failure check and before the row is written (RenderedImageWriter::SetRowWriteHook).
class HeldPart {
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    HeldPart(ImageIO& io, const QString& path)
        : finalImage(MakeRgbBuffer(kWidth, kHeight, 1, Pattern8))
        , destination(MakeRgbBuffer(kWidth, kHeight, 1, [](int, int, int) { return 0u; }))
        , writer(io, path, FilterParameters(), destination, 0.8f, WrittenRows::Kept, FinishedParts::StraightToFile)
        , held(0, 12, kWidth, 24)
        , heldRow(14)
    {
        writer.SetRowWriteHook([this](const IntRect& part, int row) {
            if (part != held)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            rowsWritten.push_back(row);
            if (row != heldRow)
                return;
            reached = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
        });
    }
    ~HeldPart()
    {
        Release();
        if (thread.joinable())
            thread.join();
    }

    // The part above the held one is written whole; the held one starts on a thread of its own
    // and stops before its row heldRow. False when it never got there.
    bool Start()
    {
        if (!writer.WritesRegions())
            return false;
        Write(IntRect(0, 0, kWidth, 12));
        thread = std::thread([this] {
            try {
                Write(held);
            } catch (const ImageIOException& e) {
                std::lock_guard<std::mutex> lock(mutex);
                failure = e.message();
            }
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        });
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return reached; });
    }
    // Another part fails the save (it has another pixel layout), which then ends and closes its
    // descriptor.
    void FailTheSave()
    {
        QVImageBuffer wrong(IntRect(0, 36, kWidth, 48), 3, 2);
        EXPECT_THROW(writer.WriteRegion(wrong.bounds, wrong), ImageIOException);
        EXPECT_TRUE(writer.Failed());
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Waits for the held part's call to end; false when it did not within 5 s.
    bool Join()
    {
        QElapsedTimer waited;
        waited.start();
        while (!Ended() && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Ended())
            return false;
        thread.join();
        return true;
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    // What the held part's call threw (empty: it returned), and the rows it went on to write.
    QString Failure()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failure;
    }
    std::vector<int> RowsWritten()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return rowsWritten;
    }

    std::shared_ptr<QVImageBuffer> finalImage;
    std::shared_ptr<QVImageBuffer> destination;
    RenderedImageWriter writer;
    const IntRect held;
    const int heldRow;

private:
    void Write(const IntRect& part)
    {
        QVImageBuffer samples(part, 3, 1);
        Render(*finalImage, samples, part);
        writer.WriteRegion(part, samples);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    bool ended = false;
    QString failure;
    std::vector<int> rowsWritten;
    std::thread thread;
};

// Files opened in the folder, which take the lowest descriptor numbers free: a number the save
// or the writer has given back among them. Each must stay empty.
class Decoys {
public:
    explicit Decoys(const QString& folder)
    {
        for (int i = 0; i < 8; ++i) {
            paths.push_back(folder + "/decoy-" + QString::number(i));
            descriptors.push_back(::open(QFile::encodeName(paths.back()).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
        }
    }
    ~Decoys()
    {
        for (int fd : descriptors)
            if (fd >= 0)
                ::close(fd);
        for (const QString& path : paths)
            QFile::remove(path);
    }
    void ExpectEmpty() const
    {
        for (const QString& path : paths)
            EXPECT_EQ(QFileInfo(path).size(), 0) << path.toStdString() << " took rows of the image";
    }

private:
    std::vector<QString> paths;
    std::vector<int> descriptors;
};

// Waits until the folder holds no file (files() lists it): the save has closed its temporary
// file, then removed it. False when it still held one after 5 s.
bool WaitForTheSaveToClose(const std::function<QStringList()>& files)
{
    QElapsedTimer waited;
    waited.start();
    while (!files().isEmpty() && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return files().isEmpty();
}

// The save closes its own descriptor as it ends, with a part still on its way: that part writes
// through the writer's duplicate, so its row lands in the file removed with the failed save, not
// in one opened meanwhile under the save's old number. The next row then stops the part.
TEST_F(RenderedImageWriterTest, APartInFlightWritesThroughTheWritersOwnDescriptor)
{
    ImageIO io;
    LoadSource(io, false);
    HeldPart part(io, Path("out.tif"));
    ASSERT_TRUE(part.Start()) << "the part was not held at its row within 5 s";
    part.FailTheSave();
    ASSERT_TRUE(WaitForTheSaveToClose([this] { return FilesInFolder(); }))
        << "the failed save still had its temporary file 5 s on";
    const Decoys decoys(folder.path());
    part.Release();
    ASSERT_TRUE(part.Join()) << "the held part was still being written 5 s after it was let go";
    decoys.ExpectEmpty();
    EXPECT_TRUE(part.Failure().contains(QStringLiteral("another pixel layout"))) << part.Failure().toStdString();
    part.writer.Finish(false);
}

// Finish does not close the writer's descriptor while a part is still being written: it returns
// only after the part has, so the part's row never lands in a file opened under that number.
TEST_F(RenderedImageWriterTest, FinishWaitsForAPartInFlightBeforeItClosesTheDescriptor)
{
    ImageIO io;
    LoadSource(io, false);
    HeldPart part(io, Path("out.tif"));
    ASSERT_TRUE(part.Start()) << "the part was not held at its row within 5 s";
    part.FailTheSave();
    ASSERT_TRUE(WaitForTheSaveToClose([this] { return FilesInFolder(); }))
        << "the failed save still had its temporary file 5 s on";
    std::atomic<bool> finished { false };
    std::thread finishing([&] {
        part.writer.Finish(false);
        finished = true;
    });
    // A Finish that does not wait returns at once; one that waits is still waiting a second on.
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(finished) << "Finish returned while a part was still being written";
    {
        const Decoys decoys(folder.path());
        part.Release();
        const bool joined = part.Join();
        finishing.join();
        ASSERT_TRUE(joined) << "the held part was still being written 5 s after it was let go";
        decoys.ExpectEmpty();
    }
    EXPECT_EQ(FilesInFolder(), QStringList());
}

// Every row checks for a failure first: a part under way when another part fails the save writes
// the row it was at and no more, and fails with the save's failure.
TEST_F(RenderedImageWriterTest, APartInFlightStopsAtItsNextRowOnceTheSaveHasFailed)
{
    ImageIO io;
    LoadSource(io, false);
    HeldPart part(io, Path("out.tif"));
    ASSERT_TRUE(part.Start()) << "the part was not held at its row within 5 s";
    part.FailTheSave();
    part.Release();
    ASSERT_TRUE(part.Join()) << "the held part was still being written 5 s after it was let go";
    EXPECT_EQ(part.RowsWritten(), std::vector<int>({ 12, 13, 14 }));
    EXPECT_TRUE(part.Failure().contains(QStringLiteral("another pixel layout"))) << part.Failure().toStdString();
    part.writer.Finish(false);
    EXPECT_EQ(FilesInFolder(), QStringList());
}

// A render about to write rows further below the rows saved than the lead waits until the save
// has caught up (the save can only follow the rows the render finishes), and a render that stops
// waits no longer; the file is the same.
TEST_F(RenderedImageWriterTest, ARenderWaitsForASaveThatFallsBehind)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(37, 60, 1, Pattern8);
    std::shared_ptr<QVImageBuffer> plainImage = finalImage;
    io.Save(Path("plain.tif"), FilterParameters(), plainImage, 0.8f);

    auto destination = MakeRgbBuffer(37, 60, 1, [](int, int, int) { return 0u; });
    RenderedImageWriter writer(io, Path("rendered.tif"), FilterParameters(), destination, 0.8f);
    writer.SetLeadBytes(10 * destination->rowBytes);
    const auto never = [] { return false; };
    const auto renderRows = [&](int top, int bottom) {
        const IntRect rows(0, top, 37, bottom);
        Render(*finalImage, *destination, rows);
        writer.RegionFinished(rows);
    };

    // Within the lead: no wait.
    writer.WaitToRender(IntRect(0, 8, 37, 20), never);
    std::atomic<bool> started { false };
    std::thread ahead([&] {
        writer.WaitToRender(IntRect(0, 40, 37, 60), never);
        started = true;
    });
    renderRows(0, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(started) << "20 rows saved, 40 is further than the lead";
    renderRows(20, 36);
    ahead.join();
    EXPECT_TRUE(started);

    std::atomic<bool> stopping { false };
    std::thread stopped(
        [&] { writer.WaitToRender(IntRect(0, 59, 37, 60), [&] { return stopping.load(); }); });
    stopping = true;
    stopped.join();

    renderRows(36, 60);
    writer.Finish(true);
    EXPECT_TRUE(ReadFile(Path("rendered.tif")) == ReadFile(Path("plain.tif")));
}

// As shipped, a render may start rows up to 64 MiB of rows below those the save is done with: with
// 12288-byte rows and nothing saved yet, a region 5461 rows down starts at once, one a row further
// waits (it asks whether to stop, and is told to).
TEST_F(RenderedImageWriterTest, ByDefaultTheRenderRunsUpTo64MiBOfRowsAheadOfTheSave)
{
    ImageIO io;
    LoadSource(io, false);
    // Never written to, so its pages are never taken.
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, 4096, 5600), 3, 1);
    ASSERT_EQ(destination->rowBytes, 12288);
    RenderedImageWriter writer(io, Path("rendered.tif"), FilterParameters(), destination, 0.8f);
    int stopQuestions = 0;
    const auto stopAtOnce = [&stopQuestions] {
        ++stopQuestions;
        return true;
    };
    writer.WaitToRender(IntRect(0, 5461, 4096, 5470), stopAtOnce);
    EXPECT_EQ(stopQuestions, 0) << "5461 rows are within the lead";
    writer.WaitToRender(IntRect(0, 5462, 4096, 5470), stopAtOnce);
    EXPECT_EQ(stopQuestions, 1) << "5462 rows are past it";
    writer.Finish(false);
    EXPECT_TRUE(FilesInFolder().isEmpty());
}

// A save that ended before the render (its file could not even be made) no longer holds the
// strips at the gate: one far below the lead, arriving once the save has ended, starts without
// waiting, and Finish reports why the save failed.
TEST_F(RenderedImageWriterTest, AStripArrivingAfterTheSaveHasFailedPassesTheGate)
{
    ImageIO io;
    LoadSource(io, false);
    auto destination = MakeRgbBuffer(256, 400, 1, [](int, int, int) { return 0u; });
    RenderedImageWriter writer(io, Path("missing/rendered.tif"), FilterParameters(), destination, 0.8f);
    writer.SetLeadBytes(10 * destination->rowBytes);
    // Each try gives up at the first question; the save's thread ends soon after it starts.
    int questions = 1;
    QElapsedTimer waited;
    waited.start();
    while (questions > 0 && waited.elapsed() < 3000) {
        questions = 0;
        writer.WaitToRender(IntRect(0, 300, 256, 310), [&questions] {
            ++questions;
            return true;
        });
    }
    EXPECT_EQ(questions, 0) << "3 s after its save had failed the strip still waited at the gate";
    ExpectFinishFailsLeavingNoFile(writer);
}

// The other order: a strip already waiting at the gate when the save fails (the disk is full)
// starts then, long before the save's progress would have let it, and no file is left.
TEST_F(RenderedImageWriterTest, AStripWaitingAtTheGateStartsWhenTheSaveFails)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(256, 400, 1, Pattern8);
    auto destination = MakeRgbBuffer(256, 400, 1, [](int, int, int) { return 0u; });
    RenderedImageWriter writer(io, Path("rendered.tif"), FilterParameters(), destination, 0.8f);
    writer.SetLeadBytes(10 * destination->rowBytes);
    std::atomic<int> questions { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> started { false };
    std::thread strip([&] {
        writer.WaitToRender(IntRect(0, 390, 256, 400), [&] {
            ++questions;
            return stopping.load();
        });
        started = true;
    });
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    const bool waiting = waitFor([&] { return questions.load() > 0; });
    bool let = false;
    if (waiting) {
        // 300 KB of rows against a cap of 16 KB: the save fails some twenty rows down.
        const FileSizeCap full(16 * 1024);
        Render(*finalImage, *destination, IntRect(0, 0, 256, 390));
        writer.RegionFinished(IntRect(0, 0, 256, 390));
        let = waitFor([&] { return started.load(); });
    }
    stopping = true;
    strip.join();
    ASSERT_TRUE(waiting) << "the strip never waited at the gate";
    EXPECT_TRUE(let) << "the strip still waited at the gate 3 s after the save had failed";
    ExpectFinishFailsLeavingNoFile(writer);
}

// Rows given back read as zeros in whole 2 MiB pieces of address space, none split; the rows
// around them keep their pixels, and the next call goes on from the row the last piece ended in.
TEST(DiscardRowMemory, GivesBackWholePiecesInsideTheRows)
{
    constexpr int kSide = 1600;
    const size_t rowBytes = size_t(kSide) * 3;
    const std::shared_ptr<QVImageBuffer> original = MakeRgbBuffer(kSide, kSide, 1, Pattern8);
    auto image = MakeRgbBuffer(kSide, kSide, 1, Pattern8);
    const std::vector<uint8_t> zeros(rowBytes, 0);
    const auto rowIs = [&](int y, const uint8_t* expected) {
        return std::memcmp(image->PixelAddress(0, y), expected, rowBytes) == 0;
    };

    // Ten rows hold no whole piece.
    EXPECT_EQ(DiscardRowMemory(*image, 0, 10), 0);
    EXPECT_EQ(DiscardRowMemory(*image, 5, 5), 5);

    const uintptr_t piece = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(image->data);
    int from = 0;
    // A first call over more than two pieces' bytes holds a whole piece wherever the image
    // starts, and so does the rest after it.
    for (const int to : { 1000, kSide }) {
        SCOPED_TRACE(to);
        const int next = DiscardRowMemory(*image, from, to);
        const uintptr_t begin = (start + from * rowBytes + piece - 1) / piece * piece;
        const uintptr_t end = (start + to * rowBytes) / piece * piece;
        ASSERT_GT(end, begin);
        EXPECT_EQ(next, int((end - start) / rowBytes));
        for (int y = from; y < to + 1 && y < kSide; ++y) {
            const uintptr_t rowStart = start + y * rowBytes;
            if (rowStart >= begin && rowStart + rowBytes <= end) {
                EXPECT_TRUE(rowIs(y, zeros.data())) << "row " << y << " was not given back";
            } else if (rowStart + rowBytes <= begin || rowStart >= end) {
                EXPECT_TRUE(rowIs(y, original->PixelAddress(0, y))) << "row " << y << " lost its pixels";
            }
        }
        from = next;
    }
}

// Rows made present keep every sample: those already written and those still zero alike; the
// pages asked for are then resident, and the end is held to the image.
TEST(PopulateRowMemory, MakesTheRowsPresentAndKeepsTheirSamples)
{
    constexpr int kSide = 1600;
    const size_t rowBytes = size_t(kSide) * 3;
    const std::shared_ptr<QVImageBuffer> original = MakeRgbBuffer(kSide, kSide, 1, Pattern8);
    auto image = MakeRgbBuffer(kSide, kSide, 1, Pattern8);
    // The lower half is given back first (and not read again before the pages are made
    // present), so that it has pages to take again; its whole pieces then read as zeros.
    ASSERT_LT(DiscardRowMemory(*image, kSide / 2, kSide), kSide);
    const uintptr_t piece = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(image->data);
    const size_t zeroFrom = (start + kSide / 2 * rowBytes + piece - 1) / piece * piece - start;
    const size_t zeroTo = (start + kSide * rowBytes) / piece * piece - start;
    std::vector<uint8_t> expected(original->data, original->data + rowBytes * kSide);
    std::fill(expected.begin() + ptrdiff_t(zeroFrom), expected.begin() + ptrdiff_t(zeroTo), uint8_t(0));

    EXPECT_EQ(PopulateRowMemory(*image, 10, 10), 10);
    EXPECT_EQ(PopulateRowMemory(*image, 20, 10), 20);
    EXPECT_EQ(PopulateRowMemory(*image, 0, kSide + 100), kSide);

    const auto pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = start / pageBytes * pageBytes;
    const size_t bytes = start + expected.size() - first;
    std::vector<unsigned char> resident((bytes + pageBytes - 1) / pageBytes);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), bytes, resident.data()), 0);
    for (size_t page = 0; page < resident.size(); ++page)
        ASSERT_TRUE(resident[page] & 1) << "page " << page << " of " << resident.size();
    EXPECT_TRUE(std::memcmp(image->data, expected.data(), expected.size()) == 0);
}

// An image that exists only to be saved gives back the rows the save is done with while the
// render still runs; the file is the same, and whatever changed in the image reads as zeros.
TEST_F(RenderedImageWriterTest, DiscardingWrittenRowsKeepsTheFile)
{
    ImageIO io;
    LoadSource(io, false);
    constexpr int kSide = 1600;
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(kSide, kSide, 1, Pattern8);
    std::shared_ptr<QVImageBuffer> plainImage = finalImage;
    io.Save(Path("plain.tif"), FilterParameters(), plainImage, 0.9f);
    const QByteArray plain = ReadFile(Path("plain.tif"));
    ASSERT_FALSE(plain.isEmpty());

    auto destination = MakeRgbBuffer(kSide, kSide, 1, [](int, int, int) { return 0u; });
    {
        RenderedImageWriter writer(
            io, Path("rendered.tif"), FilterParameters(), destination, 0.9f, WrittenRows::Discarded);
        std::thread render([&] {
            for (const IntRect& tile : destination->bounds.DivideIntoBlocks(200)) {
                Render(*finalImage, *destination, tile);
                writer.RegionFinished(tile);
                std::this_thread::yield();
            }
        });
        render.join();
        writer.Finish(true);
    }
    EXPECT_TRUE(ReadFile(Path("rendered.tif")) == plain) << "the files differ";

    const size_t rowBytes = size_t(kSide) * 3;
    for (int y = 0; y < kSide; ++y) {
        const uint8_t* row = destination->PixelAddress(0, y);
        if (std::memcmp(row, finalImage->PixelAddress(0, y), rowBytes) == 0)
            continue;
        for (size_t i = 0; i < rowBytes; ++i)
            if (row[i] != 0 && row[i] != finalImage->PixelAddress(0, y)[i]) {
                ADD_FAILURE() << "row " << y << " holds neither its pixels nor zeros";
                break;
            }
    }
}

// A JPEG reads its first rows twice (they choose its tables, then they are coded), while the
// save gives back the rows it has asked past. Rows the render finished before the save asked for
// them (here all of them, and wide enough that whole pieces of memory lie among the first rows)
// still reach the file as they are.
TEST_F(RenderedImageWriterTest, AJpegsFirstRowsReachTheFileWhenTheRenderIsAheadOfTheSave)
{
    ImageIO io;
    LoadSource(io, false);
    const std::shared_ptr<QVImageBuffer> finalImage = MakeRgbBuffer(8000, 600, 1, Pattern8);
    std::shared_ptr<QVImageBuffer> plainImage = finalImage;
    io.Save(Path("plain.jpg"), FilterParameters(), plainImage, 0.9f);
    auto destination = MakeRgbBuffer(8000, 600, 1, [](int, int, int) { return 0u; });
    Render(*finalImage, *destination, destination->bounds);
    {
        RenderedImageWriter writer(io, Path("rendered.jpg"), FilterParameters(), destination, 0.9f, WrittenRows::Discarded);
        for (const IntRect& band : destination->bounds.DivideIntoHorizontalStrips(30))
            writer.RegionFinished(band);
        writer.Finish(true);
    }
    EXPECT_TRUE(ReadFile(Path("rendered.jpg")) == ReadFile(Path("plain.jpg"))) << "the files differ";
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
            SCOPED_TRACE(
                std::to_string(reportedTiles) + (viaDestructor ? " tiles, destructor" : " tiles, Finish"));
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
    ExpectFinishFailsLeavingNoFile(writer);
}

} // namespace
