// The stand-alone host adapter over real JPEG and TIFF files: the image list, ids and seeds,
// selecting and loading with their failures, the display image and its pyramid, pixel reads and
// writes, colours, and the dialog's OK and Cancel.
#include "app/StandaloneHostAdapter.h"

#include "app/ColorPicker.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "base/AlertPresenter.h"
#include "imaging/ColorConversions.h"
#include "imaging/RandomGenerator.h"
#include "settings/GeneralFilter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

using namespace ImageFileFixtures;

// Initialised with the other namespace-scope objects, so Install has run before main starts a test
// and before a QCoreApplication or an adapter exists.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QCoreApplication takes argc by reference and goes on using argv, so both must outlive the
// application object; at namespace scope they outlive the fixture's member and the local one in
// the last test.
int argc = 1;
// A writable array, because argv holds char* and a string literal does not convert to that.
char programName[] = "test";
char* argv[] = { programName, nullptr };

// Stands in for the alert dialog: it returns at once, so a failing load cannot block a test, and
// it keeps the requests in order so that a test can check both their number and their text.
class RecordingAlertPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        requests.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> requests;
};

// Answers a pick from a value set by the test. The colour passed in is both the starting colour
// and the result, so it is copied to offered before it can be overwritten.
class ScriptedColorPicker : public ColorPicker {
public:
    bool PickColor(QColor& colour) override
    {
        offered = colour;
        // A default-constructed QColor is invalid, so a picker whose answer was not set acts as a
        // user who cancels and leaves the colour as it came.
        if (!answer.isValid())
            return false;
        colour = answer;
        return true;
    }
    QColor offered;
    QColor answer;
};

// File scale 65535 / 0 / 32768 in the three channels: 32768 / 0 / 16384 in memory.
uint32_t SixteenBitSamples(int, int, int s)
{
    // The position is ignored, so the picture is constant and a scaled read of it can be checked
    // for exact values.
    return s == 0 ? 65535u : s == 1 ? 0u : 32768u;
}

// Builds a fresh folder of files and a fresh adapter for each test, since gtest makes a new
// fixture object every time. Tests drive the adapter through its public calls and then look at
// three records: the alerts presented, the id lists that came with its signals, and the number of
// finished pyramids. No file is in the adapter's list until a test adds it.
class StandaloneHostAdapterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with one of its
        // files missing.
        ASSERT_TRUE(folder.isValid());
        jpegPath = folder.filePath(QStringLiteral("first.jpg"));
        JpegSpec jpeg;
        jpeg.width = 40;
        jpeg.height = 30;
        ASSERT_TRUE(WriteFile(jpegPath, MakeJpeg(jpeg)));

        tiffPath = folder.filePath(QStringLiteral("second.TIF"));
        TiffSpec tiff;
        tiff.width = 20;
        tiff.height = 10;
        ASSERT_TRUE(WriteTiff(tiffPath, tiff));

        wideTiffPath = folder.filePath(QStringLiteral("wide.tiff"));
        TiffSpec wide;
        wide.width = 12;
        wide.height = 8;
        wide.bitsPerSample = 16;
        wide.sample = SixteenBitSamples;
        ASSERT_TRUE(WriteTiff(wideTiffPath, wide));

        brokenPath = folder.filePath(QStringLiteral("broken.jpg"));
        // The file exists and has a picture's suffix, so it can be added to the list like the
        // others; it fails when it is selected or loaded.
        ASSERT_TRUE(WriteFile(brokenPath, QByteArray("not a picture at all")));

        // The presenter is shared beyond this fixture, so the one in place is saved before the
        // recording one replaces it.
        previousPresenter = CurrentAlertPresenter();
        SetAlertPresenter(alerts);
        // Connected without a context object, the lambdas run directly in the emitting thread and
        // stay connected until the adapter is destroyed. A signal emitted inside an adapter call
        // has therefore been recorded by the time the call returns, which is why tests read
        // added.back() straight away.
        QObject::connect(
            &adapter, &IHostAdapter::FilesAdded, [this](QList<int> ids) { added.push_back(ids); });
        QObject::connect(
            &adapter, &IHostAdapter::FilesRemoved, [this](QList<int> ids) { removed.push_back(ids); });
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [this] { ++pyramidsDone; });
    }

    // Without this a later test in the same process would still present its alerts to this
    // fixture's recorder.
    void TearDown() override { SetAlertPresenter(previousPresenter); }

    // Adds the files and selects the first of them, loaded.
    int AddAndSelect(const QString& path)
    {
        adapter.AddImageFiles({ path });
        // New ids go to the end of the list, so the last one belongs to the file just added even
        // when the test added others before it.
        const int id = adapter.GetImageIDs().last();
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns an int.
        EXPECT_TRUE(adapter.SetCurrentImage(id, true));
        return id;
    }

    // Members are built in this order and destroyed in reverse. The application must come before
    // the adapter, so that it exists for the adapter's whole life, and the folder too, so that its
    // files are deleted after the adapter has gone.
    QCoreApplication application { argc, argv };
    QTemporaryDir folder;
    QString jpegPath;
    QString tiffPath;
    QString wideTiffPath;
    QString brokenPath;
    // Owned by the fixture as well as handed to SetAlertPresenter, so the requests can still be
    // read here after the adapter has caused them.
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<AlertPresenter> previousPresenter;
    StandaloneHostAdapter adapter;
    std::vector<QList<int>> added;
    std::vector<QList<int>> removed;
    int pyramidsDone = 0;
};

TEST_F(StandaloneHostAdapterTest, IdsCountUpAndAreNeverReused)
{
    // One call gives one signal with all its ids, and the repeated path gets an id of its own: 0,
    // 1 and 2 for three entries over two files.
    adapter.AddImageFiles({ jpegPath, tiffPath, jpegPath }); // no de-duplication
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], (QList<int> { 0, 1, 2 }));
    EXPECT_EQ(adapter.GetImageCount(), 3);
    EXPECT_TRUE(adapter.HasMultipleImages());
    EXPECT_EQ(adapter.GetImagePath(1), tiffPath);
    EXPECT_TRUE(adapter.GetImageParameters(1).isEmpty()); // empty until the window sets one
    EXPECT_EQ(adapter.GetCurrentImageID(), -1);

    // Id 7 does not exist and the second 1 is a repeat, so the signal names just 1 and 2.
    adapter.RemoveImages({ 1, 2, 7, 1 });
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], (QList<int> { 1, 2 }));
    adapter.RemoveImages({ 5 }); // none of them exists: nothing emitted
    EXPECT_EQ(removed.size(), 1u);

    // With 1 and 2 removed the next id is still 3, so an id kept by a caller cannot come to mean
    // another file.
    adapter.AddImageFiles({ tiffPath });
    EXPECT_EQ(added.back(), QList<int> { 3 });
    EXPECT_EQ(adapter.GetImageIDs(), (QList<int> { 0, 3 }));
    adapter.AddImageFiles({});
    // The previous signal carried { 3 }, so an empty list here shows that adding nothing still
    // emits, unlike a removal that finds nothing.
    EXPECT_EQ(added.back(), QList<int> {});

    // A removed id reads as an empty path and a seed of 0 rather than as an error, so callers
    // cannot tell a missing image from the seed alone.
    EXPECT_TRUE(adapter.GetImagePath(1).isEmpty());
    EXPECT_EQ(adapter.GetImageSeed(1), 0);

    FilterParameters parameters;
    parameters.insert(0x53456E61, QStringLiteral("a setting"));
    adapter.SetImageParameters(3, parameters);
    adapter.SetImageParameters(42, parameters); // not in the list: ignored
    EXPECT_EQ(adapter.GetImageParameters(3), parameters);
}

TEST_F(StandaloneHostAdapterTest, TheSeedsOfOneCallComeFromOneGenerator)
{
    // The generator is seeded from the clock in seconds, which may tick during the call. Reading
    // the time on both sides gives the range of seconds that the seed can have come from.
    const int before = static_cast<int>(std::time(nullptr));
    adapter.AddImageFiles({ jpegPath, tiffPath, wideTiffPath });
    const int after = static_cast<int>(std::time(nullptr));

    const std::vector<int> seeds { adapter.GetImageSeed(0), adapter.GetImageSeed(1),
        adapter.GetImageSeed(2) };
    bool matched = false;
    // For each candidate second the three draws must match in order. Seeding a new generator for
    // each file would repeat the first draw and fail here.
    for (int clock = before; clock <= after && !matched; ++clock) {
        RandomGenerator generator(clock);
        std::vector<int> expected;
        for (int i = 0; i < 3; ++i)
            expected.push_back(generator.NextInt(2147483647));
        matched = expected == seeds;
    }
    EXPECT_TRUE(matched);
    for (int seed : seeds) {
        // NextInt stays below its argument, so 2147483647 gives seeds from 0 to 2147483646.
        EXPECT_GE(seed, 0);
        EXPECT_LE(seed, 2147483646);
    }
}

TEST_F(StandaloneHostAdapterTest, AnEightBitFileSharesItsPixelsWithTheDisplayImage)
{
    const int id = AddAndSelect(jpegPath);
    EXPECT_EQ(adapter.GetCurrentImageID(), id);
    EXPECT_EQ(adapter.GetBytesPerChannel(), 1);
    EXPECT_EQ(adapter.GetDocumentRect(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(adapter.GetLayerRect(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(adapter.GetSelectionRect(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(adapter.GetDocumentName(), "first.jpg");

    const auto display = adapter.DisplayImage();
    ASSERT_NE(display, nullptr);
    // Equal addresses show that the display image is a view of the loaded pixels and not a copy,
    // so a write to one would show in the other.
    EXPECT_EQ(display->Data(), adapter.Input()->data);
    EXPECT_EQ(display->Bounds(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(display->format, PixelOrganization::MakeRGB());
    // A source this small has one level: its pyramid is complete at once.
    EXPECT_EQ(pyramidsDone, 1);
    EXPECT_EQ(adapter.Pyramid().LevelCounter(), 1);
}

TEST_F(StandaloneHostAdapterTest, ASixteenBitFileGetsAConvertedDisplayImage)
{
    AddAndSelect(wideTiffPath);
    EXPECT_EQ(adapter.GetBytesPerChannel(), 2);
    const auto display = adapter.DisplayImage();
    ASSERT_NE(display, nullptr);
    // The display image has 8-bit samples, so a 16-bit source needs a buffer of its own.
    EXPECT_NE(display->Data(), adapter.Input()->data);
    EXPECT_EQ(display->At(0, 0, 0), 255); // 32768
    EXPECT_EQ(display->At(0, 0, 1), 0);
    // In memory 32768 is full scale, so 16384 * 255 / 32768 = 127.5, which is rounded up to 128.
    // (11, 7) is the last pixel of the 12 by 8 picture.
    EXPECT_EQ(display->At(11, 7, 2), 128); // 16384
}

TEST_F(StandaloneHostAdapterTest, RemovingTheCurrentImageKeepsItCurrentAndReadable)
{
    const int id = AddAndSelect(tiffPath);
    // Removal takes the entry out of the list but leaves the loaded pixels and the current id, so
    // the reads below must still succeed with an image count of 0.
    adapter.RemoveImages({ id });
    EXPECT_EQ(adapter.GetImageCount(), 0);
    EXPECT_EQ(adapter.GetCurrentImageID(), id);
    QVImageBuffer pixels(IntRect(0, 0, 20, 10), 3, 1);
    EXPECT_EQ(adapter.ReadInputPixels(pixels), 0);
    EXPECT_EQ(SampleAt(pixels, 5, 5, 1), SampleAt(*adapter.Input(), 5, 5, 1));
    // It is no longer in the list, so it cannot be selected again.
    EXPECT_FALSE(adapter.SetCurrentImage(id, true));
    EXPECT_EQ(adapter.GetCurrentImageID(), id);
}

TEST_F(StandaloneHostAdapterTest, AFileThatFailsIsDroppedAndThePreviousImageStays)
{
    const int good = AddAndSelect(jpegPath);
    const auto goodInput = adapter.Input();
    // The same path twice gives two entries. A failed selection drops its entry, so each of the
    // two ways of selecting needs one of its own.
    adapter.AddImageFiles({ brokenPath, brokenPath });
    const QList<int> broken = added.back();

    // Selected for display: the user is told once, in a warning titled with the product name.
    EXPECT_FALSE(adapter.SetCurrentImage(broken[0], true));
    EXPECT_EQ(adapter.GetCurrentImageID(), good);
    // The input is replaced only after a load succeeds; here it must be the very object that was
    // there before.
    EXPECT_EQ(adapter.Input(), goodInput);
    EXPECT_FALSE(adapter.GetImageIDs().contains(broken[0]));
    EXPECT_EQ(removed.back(), QList<int> { broken[0] });
    ASSERT_EQ(alerts->requests.size(), 1u);
    const AlertRequest& alert = alerts->requests[0];
    EXPECT_EQ(alert.windowTitle, "Tolvan");
    EXPECT_TRUE(alert.warning);
    // The reader is run directly on the same file to get its message, so the test does not depend
    // on how that message is worded.
    ImageIO reader;
    QString readerMessage;
    try {
        reader.Load(brokenPath);
    } catch (const ImageIOException& error) {
        readerMessage = error.message();
    }
    // Guards the comparison below: had the load not thrown, the message would be empty and the
    // expected text meaningless.
    ASSERT_FALSE(readerMessage.isEmpty());
    // The arg overload with two strings fills both places in one pass, so a percent sign in the
    // path cannot be taken for a placeholder.
    EXPECT_EQ(alert.messageText, QStringLiteral("Unable to load '%1': %2").arg(brokenPath, readerMessage));

    // Selected without loading: dropped as well, silently.
    EXPECT_FALSE(adapter.SetCurrentImage(broken[1], false));
    EXPECT_FALSE(adapter.GetImageIDs().contains(broken[1]));
    EXPECT_EQ(alerts->requests.size(), 1u);

    // An id that is not in the list changes nothing.
    EXPECT_FALSE(adapter.SetCurrentImage(99, true));
    EXPECT_EQ(adapter.GetCurrentImageID(), good);
    EXPECT_EQ(alerts->requests.size(), 1u);
}

TEST_F(StandaloneHostAdapterTest, LoadImageReadsAWholeFileBesideTheCurrentOne)
{
    const int current = AddAndSelect(jpegPath);
    adapter.AddImageFiles({ tiffPath, brokenPath });
    const QList<int> ids = added.back();

    PixelOrganization format;
    // Set to a value that differs from RGB, so the comparison after the call shows that LoadImage
    // filled the format in.
    format.colorChannels = 0;
    const auto pixels = adapter.LoadImage(ids[0], format);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->bounds, IntRect(0, 0, 20, 10));
    EXPECT_EQ(format, PixelOrganization::MakeRGB());
    EXPECT_EQ(adapter.GetCurrentImageID(), current);
    EXPECT_EQ(adapter.GetDocumentName(), "first.jpg");

    // A failed load here has the same effects as a failed selection for display: the entry is
    // dropped and one alert is presented. The unknown id 42 below also gives null.
    EXPECT_EQ(adapter.LoadImage(ids[1], format), nullptr);
    EXPECT_FALSE(adapter.GetImageIDs().contains(ids[1]));
    ASSERT_EQ(alerts->requests.size(), 1u);
    EXPECT_TRUE(
        alerts->requests[0].messageText.startsWith(QStringLiteral("Unable to load '%1': ").arg(brokenPath)));
    EXPECT_EQ(adapter.LoadImage(42, format), nullptr);
}

TEST_F(StandaloneHostAdapterTest, AnUnknownIdReadsTheFilterObjectsCurrentMap)
{
    // No filter object exists yet, so an unknown id falls back to the defaults.
    EXPECT_EQ(adapter.GetImageParameters(5), MakeDefaultImageParameters());
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
    ASSERT_NE(generalFilter, nullptr);
    // The map is changed after the filter object was created, so the match below shows that the
    // adapter reads the live map and not a copy taken at creation.
    SetParameter(gGeneralFilter->CurrentParameters(), 0x53456E61, QStringLiteral("current"));
    EXPECT_EQ(adapter.GetImageParameters(5), gGeneralFilter->CurrentParameters());
    DestroyGeneralFilter(generalFilter);
}

TEST_F(StandaloneHostAdapterTest, AnUnknownIdReadsTheDefaultsOnceTheFilterObjectIsGone)
{
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
    ASSERT_NE(generalFilter, nullptr);
    // Makes the current map differ from the defaults, so a read that still went to the destroyed
    // object's map could not pass for the right answer.
    SetParameter(gGeneralFilter->CurrentParameters(), 0x53456E61, QStringLiteral("current"));
    DestroyGeneralFilter(generalFilter);
    // The adapter outlives the object that handed it its map.
    EXPECT_EQ(adapter.GetImageParameters(5), MakeDefaultImageParameters());
}

TEST_F(StandaloneHostAdapterTest, ReadsCopyConvertOrRefuseByDepth)
{
    AddAndSelect(wideTiffPath);

    // 16-bit into 8-bit converts.
    QVImageBuffer narrow(IntRect(0, 0, 12, 8), 3, 1);
    EXPECT_EQ(adapter.ReadInputPixels(narrow), 0);
    EXPECT_EQ(SampleAt(narrow, 3, 3, 0), 255u);
    EXPECT_EQ(SampleAt(narrow, 3, 3, 2), 128u);

    // 16-bit into 16-bit copies; a part of the image lands at its place.
    QVImageBuffer wide(IntRect(10, 6, 14, 9), 3, 2);
    // The buffer's bounds are in layer coordinates and run past the 12 by 8 layer on the right and
    // at the bottom. The sample checked, (11, 7), is the layer's last pixel.
    EXPECT_EQ(adapter.ReadInputPixels(wide), 0);
    EXPECT_EQ(SampleAt(wide, 11, 7, 0), 32768u);

    // The scaled read at the layer's own size is the plain read.
    QVImageBuffer scaled(IntRect(0, 0, 12, 8), 3, 1);
    EXPECT_EQ(adapter.ReadScaledInputPixels(scaled, Vector2<int>(12, 8)), 0);
    EXPECT_EQ(std::memcmp(scaled.data, narrow.data, narrow.ByteCount()), 0);

    // Half size from 16 bits into 8: a constant image stays constant.
    QVImageBuffer half(IntRect(0, 0, 6, 4), 3, 1);
    EXPECT_EQ(adapter.ReadScaledInputPixels(half, Vector2<int>(6, 4)), 0);
    EXPECT_EQ(SampleAt(half, 5, 3, 0), 255u);
    EXPECT_EQ(SampleAt(half, 0, 0, 2), 128u);
    // A target size with a zero side is refused with -1 instead of being scaled to.
    EXPECT_EQ(adapter.ReadScaledInputPixels(half, Vector2<int>(0, 4)), -1);

    // 8-bit into 16-bit is refused and leaves the buffer alone.
    AddAndSelect(tiffPath);
    QVImageBuffer refused(IntRect(0, 0, 20, 10), 3, 2);
    // A known pattern in every byte makes a partial write visible: an untouched 16-bit sample
    // reads back as 0x5A5A. The three refused calls cover the plain read, the scaled read at the
    // layer's own size and a real reduction.
    std::memset(refused.data, 0x5A, refused.ByteCount());
    EXPECT_EQ(adapter.ReadInputPixels(refused), -1);
    EXPECT_EQ(adapter.ReadScaledInputPixels(refused, Vector2<int>(20, 10)), -1);
    EXPECT_EQ(adapter.ReadScaledInputPixels(refused, Vector2<int>(10, 5)), -1);
    EXPECT_EQ(SampleAt(refused, 7, 7, 1), 0x5A5Au);
}

TEST_F(StandaloneHostAdapterTest, PreviewReadsComeFromThePyramidOnceItIsReady)
{
    const QString path = folder.filePath(QStringLiteral("grey.tif"));
    TiffSpec spec;
    spec.width = 256;
    spec.height = 192;
    // Constant channels of 60, 100 and 140, so the expected preview values do not depend on the
    // level read or on the scaling.
    spec.sample = [](int, int, int s) { return 60u + 40u * static_cast<uint32_t>(s); };
    ASSERT_TRUE(WriteTiff(path, spec));
    AddAndSelect(path);
    // The remaining levels arrive through the event loop, so events must be processed for the
    // counter to reach the level count. Waiting for more events sleeps between them instead of
    // spinning.
    while (adapter.Pyramid().LevelCounter() < adapter.Pyramid().LevelCount())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The signal comes once for the finished pyramid, not once for each of its three levels.
    EXPECT_EQ(pyramidsDone, 1);
    EXPECT_EQ(adapter.Pyramid().LevelCount(), 3);

    auto preview = Image<uint8_t>::Create(IntRect(0, 0, 40, 30), PixelOrganization::MakeRGB());
    for (const bool usePyramid : { true, false }) {
        // Cleared before each pass, so the second cannot succeed on pixels left by the first.
        preview->Fill(0);
        EXPECT_EQ(adapter.ReadPreviewInputPixels(*preview, Vector2<int>(40, 30), usePyramid), 0);
        EXPECT_EQ(preview->At(20, 15, 0), 60);
        EXPECT_EQ(preview->At(39, 29, 2), 140);
    }
    Image<uint8_t> empty;
    // An image without pixels is a success with nothing to do, not a failure.
    EXPECT_EQ(adapter.ReadPreviewInputPixels(empty, Vector2<int>(40, 30), true), 0);
    EXPECT_EQ(adapter.ReadPreviewMaskPixels(*preview, Vector2<int>(40, 30)), 0);
}

TEST_F(StandaloneHostAdapterTest, MaskReadsAreAlwaysFull)
{
    QVImageBuffer narrow(IntRect(3, 4, 9, 8), 1, 1);
    // No image is selected, and the rectangle passed does not even touch the buffer, yet the whole
    // buffer is filled: its own bounds decide what is written. Right and bottom are exclusive, so
    // (8, 7) is its last pixel.
    EXPECT_EQ(adapter.ReadMaskPixels(IntRect(0, 0, 1, 1), narrow), 0);
    EXPECT_EQ(SampleAt(narrow, 3, 4, 0), 255u);
    EXPECT_EQ(SampleAt(narrow, 8, 7, 0), 255u);
    QVImageBuffer wide(IntRect(0, 0, 5, 5), 1, 2);
    EXPECT_EQ(adapter.ReadMaskPixels(IntRect(), wide), 0);
    // Full coverage is 255 in 8-bit samples and 32768 in 16-bit ones; the 4-byte samples below are
    // refused.
    EXPECT_EQ(SampleAt(wide, 4, 4, 0), 32768u);
    QVImageBuffer floats(IntRect(0, 0, 5, 5), 1, 4);
    EXPECT_EQ(adapter.ReadMaskPixels(IntRect(), floats), -1);
    EXPECT_FALSE(adapter.HasMask());
    EXPECT_FALSE(adapter.HasSelection());
}

TEST_F(StandaloneHostAdapterTest, WrittenTilesLandInTheOutputImage)
{
    QVImageBuffer tile(IntRect(10, 5, 30, 15), 3, 1);
    std::memset(tile.data, 77, tile.ByteCount());
    EXPECT_EQ(adapter.WriteOutputPixels(tile), -1); // no image

    AddAndSelect(jpegPath);
    EXPECT_EQ(adapter.WriteOutputPixels(tile), 0);
    // The first write made the output itself, at the size of the 40 by 30 source, with no earlier
    // call to PrepareOutputBuffer.
    const auto output = adapter.CurrentIO()->Output();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->bounds, IntRect(0, 0, 40, 30));
    EXPECT_EQ(SampleAt(*output, 10, 5, 0), 77u);
    // The tile covers x from 10 to 29 and y from 5 to 14, so this is its last pixel, while (9, 5)
    // just to its left must still be 0.
    EXPECT_EQ(SampleAt(*output, 29, 14, 2), 77u);
    EXPECT_EQ(SampleAt(*output, 9, 5, 0), 0u);

    // A tile of another sample size is a failure, not a lack of memory.
    QVImageBuffer wideTile(IntRect(0, 0, 4, 4), 3, 2);
    EXPECT_EQ(adapter.WriteOutputPixels(wideTile), -1);

    // An explicit size replaces the output; tiles outside it are clipped.
    adapter.PrepareOutputBuffer(Vector2<int>(80, 60));
    EXPECT_EQ(adapter.CurrentIO()->Output()->bounds, IntRect(0, 0, 80, 60));
    // Only the 10 by 10 corner from (70, 50) to (79, 59) lies inside the 80 by 60 output. The
    // write still reports success, and (79, 59) is the last pixel that can land.
    QVImageBuffer straddling(IntRect(70, 50, 90, 70), 3, 1);
    std::memset(straddling.data, 9, straddling.ByteCount());
    EXPECT_EQ(adapter.WriteOutputPixels(straddling), 0);
    EXPECT_EQ(SampleAt(*adapter.CurrentIO()->Output(), 79, 59, 1), 9u);
    // (0, 0) keeps an existing output.
    adapter.PrepareOutputBuffer(Vector2<int>(0, 0));
    EXPECT_EQ(adapter.CurrentIO()->Output()->bounds, IntRect(0, 0, 80, 60));
}

TEST_F(StandaloneHostAdapterTest, ColourConversionsWithoutAHost)
{
    const struct {
        ColorSpace from;
        unsigned short in[4];
        ColorSpace to;
        unsigned short out[4];
    } cases[] = {
        { ColorSpace::RGB, { 10, 20, 31, 0 }, ColorSpace::Gray, { 20, 20, 20, 20 } },
        { ColorSpace::RGB, { 255, 255, 255, 9 }, ColorSpace::Gray, { 255, 255, 255, 255 } },
        { ColorSpace::CMYK, { 255, 255, 255, 255 }, ColorSpace::RGB, { 255, 255, 255, 255 } }, // no ink
        { ColorSpace::CMYK, { 0, 255, 255, 255 }, ColorSpace::RGB, { 0, 255, 255, 255 } }, // full cyan
        { ColorSpace::CMYK, { 0, 0, 0, 0 }, ColorSpace::RGB, { 0, 0, 0, 255 } },
        { ColorSpace::Lab, { 50, 60, 70, 80 }, ColorSpace::RGB, { 1, 2, 3, 4 } }, // unknown: untouched
        { ColorSpace::HSB, { 50, 60, 70, 80 }, ColorSpace::HSB, { 50, 60, 70, 80 } }, // equal: copied
    };
    for (const auto& test : cases) {
        // Filled with values that no converting row expects, so the Lab row can show that an
        // unsupported pair leaves the output alone.
        unsigned short out[4] = { 1, 2, 3, 4 };
        adapter.ConvertColor(static_cast<int>(test.from), test.in, static_cast<int>(test.to), out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], test.out[i])
                << static_cast<int>(test.from) << " -> " << static_cast<int>(test.to) << " component " << i;
    }

    // A mixed colour follows CMYKToRGB, truncated.
    const unsigned short cmyk[4] = { 100, 150, 200, 230 };
    double ink[4];
    // Turns the inverted components into ink fractions: 100 becomes (255 - 100) / 255, about 0.61,
    // and 230 about 0.10.
    for (int i = 0; i < 4; ++i)
        ink[i] = (255.0 - cmyk[i]) / 255.0;
    double rgb[3];
    CMYKToRGB(ink, rgb);
    unsigned short out[4] = {};
    adapter.ConvertColor(static_cast<int>(ColorSpace::CMYK), cmyk, static_cast<int>(ColorSpace::RGB), out);
    // The cast drops the fraction, so an implementation that rounds to nearest could differ by
    // one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], static_cast<unsigned short>(rgb[i] * 255.0));
}

TEST_F(StandaloneHostAdapterTest, PickedAndFixedColours)
{
    // A value that a pick does not produce here, so the checks can tell a cancelled pick, which
    // returns 1 and leaves the status alone, from a successful one, which returns 0 and sets it to
    // 0.
    int status = 7;
    unsigned short colour[4] = { 10, 20, 30, 40 };
    // Without a dialog every pick is cancelled.
    EXPECT_EQ(adapter.PickColor(&status, colour), 1);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(colour[0], 10);
    EXPECT_EQ(colour[2], 30);

    auto picker = std::make_shared<ScriptedColorPicker>();
    SetColorPicker(picker);
    EXPECT_EQ(adapter.PickColor(&status, colour), 1); // the user cancels
    EXPECT_EQ(picker->offered, QColor(10, 20, 30));
    EXPECT_EQ(colour[1], 20);
    picker->answer = QColor(200, 100, 50);
    EXPECT_EQ(adapter.PickColor(&status, colour), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(colour[0], 200);
    EXPECT_EQ(colour[1], 100);
    EXPECT_EQ(colour[2], 50);
    // A pick replaces the first three components; the fourth keeps the caller's value.
    EXPECT_EQ(colour[3], 40);
    // The picker is set through a free function and outlives the adapter, so it is taken out again
    // for the tests that follow.
    SetColorPicker(nullptr);

    unsigned short background[4] = { 0, 0, 0, 9 };
    adapter.GetBackgroundColor(&status, background);
    EXPECT_EQ(background[0], 170);
    EXPECT_EQ(background[2], 170);
    // The fixed colours, like a pick, fill in three components and leave the fourth as the caller
    // set it.
    EXPECT_EQ(background[3], 9);
    unsigned short foreground[4] = { 0, 0, 0, 9 };
    adapter.GetForegroundColor(&status, foreground);
    EXPECT_EQ(foreground[1], 85);
    EXPECT_EQ(foreground[3], 9);
}

TEST_F(StandaloneHostAdapterTest, PixelFormatAndHostFacts)
{
    // Without a buffer the format is plain RGB; a buffer with four channels gives the form made
    // with true.
    EXPECT_EQ(adapter.GetPixelFormat(nullptr), PixelOrganization::MakeRGB());
    EXPECT_EQ(adapter.GetPixelFormat(std::make_shared<QVImageBuffer>(IntRect(0, 0, 1, 1), 4, 1)),
        PixelOrganization::MakeRGB(true));
    EXPECT_TRUE(adapter.IsStandaloneHost());
    EXPECT_FALSE(adapter.IsOutputOnNewLayerAvailable());
    EXPECT_FALSE(adapter.IsMaskFromTransparency());
    EXPECT_FALSE(adapter.HasScriptedParameters());
    // No image has been selected, so the document has an empty rectangle and an empty name.
    EXPECT_EQ(adapter.GetDocumentRect(), IntRect());
    EXPECT_TRUE(adapter.GetDocumentName().isEmpty());
}

TEST_F(StandaloneHostAdapterTest, OkRendersEveryImageAndCancelQuits)
{
    adapter.AddImageFiles({ jpegPath, tiffPath, wideTiffPath });
    // Leaves a gap in the ids, so the render request must carry the ids still listed, 0 and 2, and
    // not a count or positions.
    adapter.RemoveImages({ 1 });
    std::vector<QList<int>> renders;
    int exits = 0;
    QObject::connect(
        &adapter, &IHostAdapter::RenderFiles, [&renders](QList<int> ids) { renders.push_back(ids); });
    QObject::connect(&adapter, &IHostAdapter::exitApplication, [&exits] { ++exits; });
    // The application connects its dialog signals by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(&adapter, "onOK"));
    // The adapter lives in this thread, so invokeMethod calls the slot directly and the signal has
    // arrived by now. It returns false when no invokable method has the given name, so renaming
    // the slot fails the test.
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0], (QList<int> { 0, 2 }));
    EXPECT_TRUE(QMetaObject::invokeMethod(&adapter, "onCancel"));
    EXPECT_EQ(exits, 1);
}

// Outside the fixture because the adapter must be destroyed in the middle of the test. The
// application is a local here, since two QCoreApplication objects must not exist at once.
TEST(StandaloneHostAdapterLifetime, DestroyingTheAdapterDuringAPyramidBuildIsClean)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("large.tif"));
    TiffSpec spec;
    // Large enough for several pyramid levels, so there is work left to do when the selection
    // returns.
    spec.width = 2048;
    spec.height = 1536;
    spec.rowsPerStrip = 64;
    ASSERT_TRUE(WriteTiff(path, spec));

    auto adapter = std::make_unique<StandaloneHostAdapter>();
    adapter->AddImageFiles({ path });
    ASSERT_TRUE(adapter->SetCurrentImage(0, true));
    // The first level is there as soon as the image is selected. How many more are done depends on
    // timing, so only the lower bound is checked.
    EXPECT_GE(adapter->Pyramid().LevelCounter(), 1);
    adapter.reset();
    // Lets tasks still on the global pool finish while the application and the folder exist, so a
    // task that reached for the destroyed adapter would do so within this test.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
