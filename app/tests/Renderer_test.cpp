// The batch loops over real JPEG and TIFF files and the stand-alone adapter, and over the fake host
// adapter: the delegate's calls and their order, the error log, cancel, failures of load, render
// and save, reduction to a maximum dimension, output paths and files listed twice.
#include "app/Renderer.h"

#include "app/ErrorLogPresenter.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/RemoteRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/StandaloneHostAdapter.h"
#include "base/AbortTester.h"
#include "base/Image.h"
#include "base/RenderException.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "base/ParameterKeys.h"
#include "render/CropModePreference.h"
#include "render/RenderContext.h"
#include "render/RenderLimits.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace ImageFileFixtures;

// This initializer runs before main and so before any test body, whichever test comes first.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so both live
// at namespace scope. The program name is a writable array because argv holds plain char pointers.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// --- Delegates that record what the loops ask of them

class RecordingProgress : public ProgressAbortDelegate {
public:
    // Left empty, nothing is ever aborted; a test sets it to decide from its own state when the
    // cancel comes.
    std::function<bool()> abortWhen;
    int abortQuestions = 0;
    // Fractions reported within a render, in order of arrival. The fixture's object is shared by
    // all batches of a test, so a test that compares batches clears this list between them.
    std::vector<double> progress;
    // Fractions of the whole batch, kept apart from those of the single render.
    std::vector<double> overall;

    bool ShouldAbort() override
    {
        ++abortQuestions;
        // Calling an empty std::function throws std::bad_function_call, so it is tested first.
        return abortWhen && abortWhen();
    }
    void SetProgress(double fraction) override { progress.push_back(fraction); }
    void SetOverallProgress(double fraction) override { overall.push_back(fraction); }
};

// The stand-alone delegate with every batch step recorded, as "Step argument".
class RecordingDiskDelegate : public RenderAndSaveToDiskDelegate {
public:
    using RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate;

    // Steps in the order they were asked for. Tests either compare the whole list, which fixes the
    // order, or filter it by a substring to look at one kind of step.
    QStringList calls;
    // The answer given to the loop's question; 0 means that no image is reduced.
    int maximumDimension = 0;
    std::vector<IntRect> savedBounds; // bounds of each result handed to SaveImage (empty: none)
    // Every log handed to ShowErrors, empty ones included, whereas the presenter's list holds what
    // the base class passed on to be shown.
    QStringList shownLogs;

    bool BeginBatch(const QList<QString>& paths) override
    {
        // Recorded before the base call, so the step is in the list whatever the base answers.
        calls << QStringLiteral("BeginBatch %1").arg(paths.size());
        return RenderAndSaveToDiskDelegate::BeginBatch(paths);
    }
    void BeginImage(int index, const QString& path, const FilterParameters& parameters) override
    {
        calls << QStringLiteral("BeginImage %1 %2").arg(index).arg(QFileInfo(path).fileName());
        RenderAndSaveToDiskDelegate::BeginImage(index, path, parameters);
    }
    std::shared_ptr<QVImageBuffer> LoadImage(QString& errorLog, PixelOrganization& format, IntRect& layerRect,
        IntRect& documentRect, IntRect& selectionRect) override
    {
        // The base loads first here, because the recorded text depends on whether it returned a
        // buffer. The rectangles and the format are filled in by it through the references.
        auto buffer = RenderAndSaveToDiskDelegate::LoadImage(
            errorLog, format, layerRect, documentRect, selectionRect);
        calls << (buffer ? QStringLiteral("LoadImage") : QStringLiteral("LoadImage failed"));
        return buffer;
    }
    int GetMaximumDimension() override
    {
        calls << QStringLiteral("GetMaximumDimension");
        return maximumDimension;
    }
    void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) override
    {
        calls << QStringLiteral("SaveImage %1").arg(resultCode);
        // The bounds are copied rather than the pointer, so the list keeps no image in memory. A
        // render that failed or was cancelled may hand over no buffer, which is recorded as an
        // empty rectangle.
        savedBounds.push_back(result ? result->bounds : IntRect());
        RenderAndSaveToDiskDelegate::SaveImage(result, resultCode, errorLog);
    }
    void ShowErrors(QString& errorLog) override
    {
        calls << QStringLiteral("ShowErrors");
        // The log is a mutable reference, so its text is copied before the base gets hold of it.
        shownLogs << errorLog;
        RenderAndSaveToDiskDelegate::ShowErrors(errorLog);
    }
    void SkipImage(int index, const QString& path) override
    {
        calls << QStringLiteral("SkipImage %1 %2").arg(index).arg(QFileInfo(path).fileName());
        RenderAndSaveToDiskDelegate::SkipImage(index, path);
    }
};

// The disk delegate that also records the regions the render reports to the save it began
// beside the render; with wholeSave it begins none, and the output is saved after the render.
class StreamingDiskDelegate : public RecordingDiskDelegate {
public:
    using RecordingDiskDelegate::RecordingDiskDelegate;
    bool wholeSave = false;
    // Guards the list of regions, since reports may come from several render threads at once.
    std::mutex mutex;
    std::vector<IntRect> reported;

    RegionFinished BeginSave(const std::shared_ptr<QVImageBuffer>& output) override
    {
        // An empty function tells the loop that no save runs beside the render, which leaves the
        // writing to SaveImage afterwards.
        if (wholeSave)
            return {};
        // The base may decline as well. Its empty function must be passed on as it is: wrapped in
        // the lambda below it would look like a running save, and the first report would call an
        // empty function.
        RegionFinished save = RecordingDiskDelegate::BeginSave(output);
        if (!save)
            return save;
        // The lambda keeps its own copy of the base's callback but only a pointer to this
        // delegate, so the delegate must outlive the render that calls it.
        return [this, save](const IntRect& region) {
            {
                // The inner block ends the lock before the region is passed on, so one thread
                // writing to the file does not hold up others that only want to record theirs.
                std::lock_guard<std::mutex> lock(mutex);
                reported.push_back(region);
            }
            save(region);
        };
    }
};

// Notes what the host loop brings to its save step. The tiles have gone to the host by then, so
// the tests expect the step to come with a result code but without a buffer.
class RecordingRemoteDelegate : public RemoteRenderDelegate {
public:
    using RemoteRenderDelegate::RemoteRenderDelegate;
    std::vector<bool> savedWithBuffer;
    std::vector<int> savedCodes;
    void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) override
    {
        savedWithBuffer.push_back(result != nullptr);
        savedCodes.push_back(resultCode);
        RemoteRenderDelegate::SaveImage(result, resultCode, errorLog);
    }
};

// Takes the place of whatever would show the log to a user, so that a test can read the exact text
// and count how often something was shown.
class RecordingErrorLogPresenter : public ErrorLogPresenter {
public:
    void ShowErrorLog(const QString& log) override { shown << log; }
    QStringList shown;
};

// --- A batch filter whose renders a test scripts

enum class RenderScript { Real, WaitForAbort, OutOfMemory };

// Its one task waits (boundedly) until the render is aborted, so a cancel is always seen.
class WaitForAbortTask : public RenderStageTask<uint8_t> {
public:
    using RenderStageTask<uint8_t>::RenderStageTask;
    void Run() override
    {
        // Without a limit, a cancel that never arrives would hang the whole test run. After three
        // seconds the task returns as if it had finished, and the test then fails on the result
        // code. The steady clock does not jump when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!context->abortTester->IsAborted()) {
            if (std::chrono::steady_clock::now() > deadline)
                return;
            // The short sleep keeps the wait from using up a processor core while the cancel is on
            // its way.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // An aborted task ends by this exception, which the batch turns into result 1 instead of a
        // failure.
        throw RenderAbortException();
    }
};

// A stage that neither reads nor writes pixels. Its only purpose is to put the waiting task into
// an otherwise ordinary pipeline.
class WaitForAbortStage : public RenderStage<uint8_t> {
public:
    RenderStageTaskList<uint8_t> CreateTasks(int, RenderContext<uint8_t>& context) override
    {
        // The task keeps plain pointers to the stage and the context, so both have to stay alive
        // until its Run has returned.
        return { std::make_shared<WaitForAbortTask>(this, &context) };
    }
    // The rectangle arguments are left as they come, because the task looks at no input.
    void GetInputRect(
        const IntRect&, const IntRect&, const RenderContext<uint8_t>&, Vector2<int>&, IntRect&) override
    {
    }
    // With a single stage in the pipeline a constant is enough, as there is no other weight to
    // compare it with.
    double GetProgressWeight(const RenderContext<uint8_t>&) override { return 1.0; }
};

class WaitForAbortPipeline : public RenderPipeline<uint8_t> {
public:
    WaitForAbortPipeline() { AppendStage(std::make_shared<WaitForAbortStage>()); }
};

// Runs out of memory on purpose: the exception is thrown when the render asks for its tiles, so
// the failure comes at a fixed point and does not depend on how much memory the machine has.
class OutOfMemoryPipeline : public RenderPipeline<uint8_t> {
public:
    IntRectList GetTiles(const IntRect&) override { throw std::bad_alloc(); }
};

// The product filter, except that its n-th 8-bit render follows script[n].
class ScriptedFilter : public Tolvan {
public:
    // One entry for each 8-bit render in order. A list shorter than the batch is fine: with {
    // OutOfMemory } the first render fails and the second and later ones are real.
    std::vector<RenderScript> script;
    // Counts the calls of Pipeline8 and so the position in the script. A 16-bit image does not
    // come through here and uses up no entry.
    size_t renders = 0;

    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override
    {
        const RenderScript next = renders < script.size() ? script[renders] : RenderScript::Real;
        // Moved on before the choice, so each render uses up its entry even if it ends in an
        // exception.
        ++renders;
        if (next == RenderScript::WaitForAbort)
            return std::make_shared<WaitForAbortPipeline>();
        if (next == RenderScript::OutOfMemory)
            return std::make_shared<OutOfMemoryPipeline>();
        return Tolvan::Pipeline8();
    }
};

// Runs the real batch loops and replaces just the creation of their filter, which is how a script
// reaches renders that the loop starts by itself.
class ScriptedRenderer : public Renderer {
public:
    explicit ScriptedRenderer(IHostAdapter* host)
        : Renderer(host, 0)
    {
    }

    // Must be set before the batch starts, as it is copied into the filter when that is created; a
    // later change would not reach it.
    std::vector<RenderScript> script;
    // One entry for each filter created, which shows both the product asked for and whether a
    // batch gets along with a single filter.
    std::vector<int> productIndices;
    // Shared ownership keeps the filter alive after the batch, so that a test can still read the
    // parameters it ended with.
    std::shared_ptr<Filter> lastFilter;

protected:
    std::shared_ptr<Filter> CreateBatchFilter(int productIndex) override
    {
        productIndices.push_back(productIndex);
        auto filter = std::make_shared<ScriptedFilter>();
        filter->SetProductIndex(productIndex);
        filter->DefineParameters();
        filter->script = script;
        // Kept under the base type; the tests need only its parameters.
        lastFilter = filter;
        return filter;
    }
};

// --- Fixture: files in a temporary folder, the stand-alone adapter and the filter object

class DiskBatchTest : public testing::Test {
protected:
    // A failed ASSERT in here also keeps the test body from running, so the bodies can rely on the
    // folder and the filter object being there.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        presenter = std::make_shared<RecordingErrorLogPresenter>();
        // The presenter is shared by the whole process. It is set for each test and taken away in
        // TearDown, so no log ends up in the list of another test.
        SetErrorLogPresenter(presenter);
        // AddImages takes the product's defaults from gGeneralFilter, so the filter object must
        // exist before any image is added.
        generalFilter = CreateGeneralFilter(&adapter, 0);
        ASSERT_NE(generalFilter, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the adapter that the filter object was
    // created with still exists here.
    void TearDown() override
    {
        DestroyGeneralFilter(generalFilter);
        SetErrorLogPresenter(nullptr);
    }

    // The name may contain a subfolder, as in "sub/other.jpg", but that folder must have been made
    // before. EXPECT is used because ASSERT cannot be used in a function that returns a value.
    QString WriteJpeg(const QString& name, int width, int height)
    {
        JpegSpec spec;
        spec.width = width;
        spec.height = height;
        const QString path = folder.filePath(name);
        EXPECT_TRUE(WriteFile(path, MakeJpeg(spec)));
        return path;
    }
    // The 16-bit counterpart: such an image is loaded, rendered and saved with two bytes for each
    // sample, so it takes another path through the pipeline and the writer than a JPEG.
    QString WriteTiff16(const QString& name, int width, int height)
    {
        TiffSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitsPerSample = 16;
        spec.sample = Pattern16;
        const QString path = folder.filePath(name);
        EXPECT_TRUE(ImageFileFixtures::WriteTiff(path, spec));
        return path;
    }
    // The text begins with the signature of neither JPEG nor TIFF, so the load fails on the
    // content whatever the extension says.
    QString WriteBroken(const QString& name)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(WriteFile(path, QByteArray("not an image at all")));
        return path;
    }

    // Adds the files and gives each the product's defaults with the target size (0: the
    // input's own); returns their ids.
    QList<int> AddImages(const QStringList& paths, const std::vector<Vector2<int>>& targets = {})
    {
        adapter.AddImageFiles(paths);
        // New images go to the end of the adapter's list, so the last paths.size() ids are the
        // ones just added: with 2 images present and 3 added, mid(2) gives the three new ones.
        // This relies on each path yielding one id, also for broken files and repeated paths.
        const QList<int> ids = adapter.GetImageIDs().mid(adapter.GetImageIDs().size() - paths.size());
        for (int i = 0; i < ids.size(); ++i) {
            // Each image starts from a fresh copy of the defaults, so nothing set for one carries
            // over to the next.
            FilterParameters parameters = gGeneralFilter->CurrentParameters();
            // The list of targets may be shorter than that of the paths; images past its end get 0
            // x 0 and keep their own size.
            const Vector2<int> target
                = i < static_cast<int>(targets.size()) ? targets[i] : Vector2<int>(0, 0);
            // The target size is set as a double wherever these tests set it, hence the conversion
            // from whole pixels.
            SetParameter(parameters, TolvanParameterKeys::kWidth, double(target.x));
            SetParameter(parameters, TolvanParameterKeys::kHeight, double(target.y));
            adapter.SetImageParameters(ids[i], parameters);
        }
        return ids;
    }

    // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
    // Sorting by name makes the result comparable with a fixed list. Subfolders do not appear.
    QStringList FolderEntries() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared first, so it is built before the other members and destroyed after them. Every test
    // has its own fixture object and with it its own application, of which Qt allows one at a
    // time.
    QCoreApplication application { argc, argv };
    // Removes itself with all its content when the fixture goes.
    QTemporaryDir folder;
    StandaloneHostAdapter adapter;
    IGeneralFilter* generalFilter = nullptr;
    std::shared_ptr<RecordingErrorLogPresenter> presenter;
    // Outlives the delegates, which are local to the test bodies and hold a pointer to it.
    RecordingProgress progress;
};

TEST_F(DiskBatchTest, RendersEachImageInTurnAndLogsTheOneThatCannotBeLoaded)
{
    const QString first = WriteJpeg(QStringLiteral("first.jpg"), 40, 30);
    const QString broken = WriteBroken(QStringLiteral("broken.jpg"));
    const QString third = WriteTiff16(QStringLiteral("third.tif"), 20, 10);
    // The third image keeps its size, so comparing the bytes is the way to see that it was written
    // again.
    const QByteArray thirdBefore = ReadFile(third);
    const QList<int> ids = AddImages({ first, broken, third }, { { 80, 60 }, { 0, 0 }, { 0, 0 } });

    // With an empty folder and an empty suffix the output path is the source path, so each result
    // replaces the file it came from.
    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    const int result = Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids);

    // The broken image stops after its load: it is asked for no maximum dimension and gets no
    // SaveImage. The errors are shown once, after the last image, and not as they happen.
    EXPECT_EQ(delegate.calls,
        QStringList({ "BeginBatch 3", "BeginImage 0 first.jpg", "LoadImage", "GetMaximumDimension",
            "SaveImage 0", "BeginImage 1 broken.jpg", "LoadImage failed", "BeginImage 2 third.tif",
            "LoadImage", "GetMaximumDimension", "SaveImage 0", "ShowErrors" }));
    // Start of 1, its save, start of 2, start of 3 (still 1/3: 2 was not finished), its save.
    EXPECT_EQ(progress.overall, (std::vector<double> { 0.0, 1.0 / 3, 1.0 / 3, 1.0 / 3, 2.0 / 3 }));
    // How often the render asks or reports is left open; it matters only that it used the delegate
    // at all.
    EXPECT_GT(progress.abortQuestions + static_cast<int>(progress.progress.size()), 0);

    ASSERT_EQ(presenter->shown.size(), 1);
    const QString log = presenter->shown.front();
    // Only the start is compared, because the reason after the colon is the loader's own wording.
    EXPECT_TRUE(log.startsWith(QStringLiteral("Unable to load '%1': ").arg(broken))) << qPrintable(log);
    EXPECT_TRUE(log.endsWith(QLatin1Char('\n')));
    // One line break means one entry, so the two good images have added nothing to the log.
    EXPECT_EQ(log.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(delegate.shownLogs, QStringList { log });
    EXPECT_EQ(result, -1); // the failed load

    // The results replaced their sources: the JPEG enlarged, the 16-bit TIFF rewritten at its size.
    const JpegInfo firstAfter = ReadJpeg(first);
    ASSERT_TRUE(firstAfter.ok);
    EXPECT_EQ(firstAfter.width, 80);
    EXPECT_EQ(firstAfter.height, 60);
    // Saved at quality 90, which scales the first luminance divisor 16 to 3 (85 would give 5).
    EXPECT_EQ(firstAfter.lumaQuant0, 3);
    const TiffInfo thirdAfter = ReadTiff(third);
    ASSERT_TRUE(thirdAfter.ok);
    EXPECT_EQ(thirdAfter.bitsPerSample, 16);
    EXPECT_EQ(thirdAfter.width, 20);
    EXPECT_NE(ReadFile(third), thirdBefore);
    EXPECT_EQ(ReadFile(broken), QByteArray("not an image at all"));
    // The files are the three from the start, so the replacing left no temporary file beside them.
    EXPECT_EQ(FolderEntries(), QStringList({ "broken.jpg", "first.jpg", "third.tif" }));
}

TEST_F(DiskBatchTest, TheFileIsWrittenAsTheRenderFinishesItsRowsAndHoldsWhatAWholeSaveWould)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("streamed")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("whole")));
    // Both outputs are 480 x 360, four times the source in each direction. One is 16-bit and one
    // 8-bit, so both formats are written while the render runs.
    const QList<int> ids = AddImages(
        { WriteTiff16(QStringLiteral("deep.tif"), 120, 90), WriteJpeg(QStringLiteral("photo.jpg"), 120, 90) },
        { { 480, 360 }, { 480, 360 } });

    // The same images with the same seeds: once saved beside the render, once after it.
    StreamingDiskDelegate streamed(&progress, folder.filePath(QStringLiteral("streamed")), QString());
    ASSERT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&streamed, ids), 0);
    StreamingDiskDelegate whole(&progress, folder.filePath(QStringLiteral("whole")), QString());
    whole.wholeSave = true;
    ASSERT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&whole, ids), 0);
    EXPECT_TRUE(presenter->shown.isEmpty());

    // The render reported its output in several parts, which together cover it.
    EXPECT_GT(streamed.reported.size(), 2u);
    // One flag for each output pixel, stored row by row: pixel (10, 2) is at 2 * 480 + 10 = 970.
    std::vector<bool> covered(480 * 360, false);
    // A region is clipped to the output first, as anything beyond it would index past the flags.
    // Regions may overlap, and those of both images go into the same flags because the two outputs
    // have the same size.
    for (const IntRect& region : streamed.reported)
        for (int y = std::max(0, region.top); y < std::min(360, region.bottom); ++y)
            for (int x = std::max(0, region.left); x < std::min(480, region.right); ++x)
                covered[size_t(y) * 480 + size_t(x)] = true;
    EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);

    // Builds the path of one output in the folder of one of the two runs.
    const auto path = [this](const char* side, const char* name) {
        return folder.filePath(QStringLiteral("%1/%2").arg(QLatin1String(side), QLatin1String(name)));
    };
    const TiffInfo streamedTiff = ReadTiff(path("streamed", "deep.tif"));
    const TiffInfo wholeTiff = ReadTiff(path("whole", "deep.tif"));
    ASSERT_TRUE(streamedTiff.ok && wholeTiff.ok);
    EXPECT_EQ(streamedTiff.width, 480);
    EXPECT_EQ(streamedTiff.bitsPerSample, 16);
    // The decoded samples are compared and not the bytes of the files, so the two ways of saving
    // may lay out the file differently as long as the picture is the same.
    EXPECT_TRUE(streamedTiff.samples == wholeTiff.samples);
    const JpegInfo streamedJpeg = ReadJpeg(path("streamed", "photo.jpg"));
    const JpegInfo wholeJpeg = ReadJpeg(path("whole", "photo.jpg"));
    ASSERT_TRUE(streamedJpeg.ok && wholeJpeg.ok);
    EXPECT_EQ(streamedJpeg.width, 480);
    EXPECT_TRUE(streamedJpeg.samples == wholeJpeg.samples);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("streamed")))
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({ "deep.tif", "photo.jpg" }));
}

TEST_F(DiskBatchTest, CancelDuringTheSecondImageKeepsItsFileAndStartsNoFurtherImage)
{
    const QString first = WriteJpeg(QStringLiteral("a.jpg"), 24, 16);
    const QString second = WriteJpeg(QStringLiteral("b.jpg"), 24, 16);
    const QString third = WriteJpeg(QStringLiteral("c.jpg"), 24, 16);
    const QByteArray firstBefore = ReadFile(first);
    const QByteArray secondBefore = ReadFile(second);
    const QByteArray thirdBefore = ReadFile(third);
    const QList<int> ids = AddImages({ first, second, third });

    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    // True from the moment the second image is the current one, so the first is rendered
    // undisturbed. The lambda refers to the local delegate and may be called only while that
    // exists.
    progress.abortWhen = [&delegate, second] { return delegate.CurrentSourcePath() == second; };
    ScriptedRenderer renderer(&adapter);
    // A real render of 24 x 16 pixels could be over before it notices the cancel. The waiting
    // pipeline makes sure that the cancel falls into the second render.
    renderer.script = { RenderScript::Real, RenderScript::WaitForAbort };
    const int result = renderer.RenderFilesToDisk(&delegate, ids);

    // A cancelled batch returns 1, which sets it apart from success (0) and from the failures,
    // which are negative.
    EXPECT_EQ(result, 1);
    // The cancelled image still goes through SaveImage, with code 1 and nothing written. After it
    // no further image begins, yet the errors are shown as at any other end.
    EXPECT_EQ(delegate.calls,
        QStringList({ "BeginBatch 3", "BeginImage 0 a.jpg", "LoadImage", "GetMaximumDimension", "SaveImage 0",
            "BeginImage 1 b.jpg", "LoadImage", "GetMaximumDimension", "SaveImage 1", "ShowErrors" }));
    // A cancel is no error: ShowErrors is called once with an empty log, and the presenter gets
    // nothing.
    EXPECT_EQ(delegate.shownLogs, QStringList { QString() });
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_NE(ReadFile(first), firstBefore);
    EXPECT_EQ(ReadFile(second), secondBefore);
    EXPECT_EQ(ReadFile(third), thirdBefore);
    EXPECT_EQ(FolderEntries(), QStringList({ "a.jpg", "b.jpg", "c.jpg" }));
    // One filter was created for the whole batch, not one for each image.
    EXPECT_EQ(renderer.productIndices, std::vector<int> { 0 });
}

TEST_F(DiskBatchTest, FailedRendersAreLoggedAndTheBatchGoesOnToTheWorstResult)
{
    const QString refused = WriteJpeg(QStringLiteral("refused.jpg"), 24, 16);
    const QString outOfMemory = WriteJpeg(QStringLiteral("memory.jpg"), 24, 16);
    const QString good = WriteJpeg(QStringLiteral("good.jpg"), 24, 16);
    const QByteArray refusedBefore = ReadFile(refused);
    const QByteArray outOfMemoryBefore = ReadFile(outOfMemory);
    const QList<int> ids = AddImages({ refused, outOfMemory, good }, { { 0, 0 }, { 48, 32 }, { 48, 32 } });
    // A target size that is not a number: the filter refuses the output size.
    FilterParameters parameters = adapter.GetImageParameters(ids[0]);
    SetParameter(parameters, TolvanParameterKeys::kWidth, std::numeric_limits<double>::quiet_NaN());
    adapter.SetImageParameters(ids[0], parameters);

    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    ScriptedRenderer renderer(&adapter);
    // The refused image never reaches a render, so the first render is the second image's.
    renderer.script = { RenderScript::OutOfMemory };
    const int result = renderer.RenderFilesToDisk(&delegate, ids);

    // The batch returns the lowest code it met: of -1, -108 and 0 that is -108. The success at the
    // end does not cover up the earlier failures.
    EXPECT_EQ(result, -108);
    // Unlike an image that could not be loaded, one that failed to render does reach SaveImage,
    // with its failure code.
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("SaveImage")),
        QStringList({ "SaveImage -1", "SaveImage -108", "SaveImage 0" }));
    ASSERT_EQ(presenter->shown.size(), 1);
    // The refused image is logged without a reason, the other one with the text for code -108. The
    // entries come in batch order.
    EXPECT_EQ(presenter->shown.front(),
        QStringLiteral("Unable to render '%1'.\nUnable to render '%2': Ran out of memory.\n")
            .arg(refused, outOfMemory));
    EXPECT_EQ(ReadFile(refused), refusedBefore);
    EXPECT_EQ(ReadFile(outOfMemory), outOfMemoryBefore);
    EXPECT_EQ(ReadJpeg(good).width, 48);
    EXPECT_EQ(FolderEntries(), QStringList({ "good.jpg", "memory.jpg", "refused.jpg" }));
    // A failed render counts as a finished image, so the batch still reaches 1.0.
    EXPECT_EQ(progress.overall.back(), 1.0);
}

// An output of the largest side goes on to the memory judgement; one pixel more is refused before
// it, and logged as a render that failed.
TEST_F(DiskBatchTest, AnOutputOfTheLargestSideIsJudgedAndOnePixelMoreIsRefusedBeforeThat)
{
    // Stands in at the point where the memory judgement is made, which makes it visible which
    // sizes get that far.
    class SizeDelegate : public RecordingDiskDelegate {
    public:
        using RecordingDiskDelegate::RecordingDiskDelegate;
        std::vector<Vector2<int>> judged;
        // Refuses every output once it has seen its size, so that nothing that large is rendered.
        bool AcceptOutputSize(const Vector2<int>& size, const QVImageBuffer&, const FilterParameters&, QString&) override
        {
            judged.push_back(size);
            return false;
        }
    };
    // Two outputs exactly at the limit, one in each direction, followed by two that are one pixel
    // beyond it.
    const std::vector<Vector2<int>> targets = { { kMaxRenderSide, 1 }, { 1, kMaxRenderSide },
        { kMaxRenderSide + 1, 1 }, { 1, kMaxRenderSide + 1 } };
    QStringList paths;
    for (size_t i = 0; i < targets.size(); ++i)
        paths << WriteJpeg(QStringLiteral("%1.jpg").arg(i), 24, 16);
    const QList<int> ids = AddImages(paths, targets);

    SizeDelegate delegate(&progress, QString(), QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), QVResult::kFailed);
    // Only the first two sizes were asked about, in batch order; the larger ones were turned down
    // earlier.
    EXPECT_EQ(delegate.judged, std::vector<Vector2<int>>(targets.begin(), targets.begin() + 2));
    EXPECT_EQ(
        delegate.calls.filter(QStringLiteral("SaveImage")), QStringList({ "SaveImage -1", "SaveImage -1" }));
}

TEST_F(DiskBatchTest, EmptyListBeginsAnEmptyBatchShowsNothingAndFails)
{
    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    // An empty batch is reported as a failure, not as a success with nothing to do.
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, {}), -1);
    EXPECT_EQ(delegate.calls, QStringList({ "BeginBatch 0", "ShowErrors" }));
    // ShowErrors was called with an empty log, which the disk delegate does not pass on to the
    // presenter.
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(DiskBatchTest, RefusedBatchTouchesNothing)
{
    class RefusingDelegate : public RecordingDiskDelegate {
    public:
        using RecordingDiskDelegate::RecordingDiskDelegate;
        bool BeginBatch(const QList<QString>& paths) override
        {
            // Called for its record only; its answer is dropped and the batch refused below.
            RecordingDiskDelegate::BeginBatch(paths);
            return false;
        }
    };
    const QList<int> ids = AddImages({ WriteJpeg(QStringLiteral("a.jpg"), 8, 8) });
    RefusingDelegate delegate(&progress, QString(), QString());
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), -1);
    // Not even ShowErrors follows a refused batch, whereas an empty one still ends with it.
    EXPECT_EQ(delegate.calls, QStringList { "BeginBatch 1" });
}

TEST_F(DiskBatchTest, ImagesBeyondTheMaximumDimensionAreReducedBeforeTheirRender)
{
    const QList<int> ids = AddImages({ WriteJpeg(QStringLiteral("wide.jpg"), 40, 30) });
    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    // The longer side of 40 is brought down to 20 and the other in proportion, so 40 x 30 becomes
    // 20 x 15.
    delegate.maximumDimension = 20;
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), 0);
    // The defaults render at the source's size, so the output shows the reduced source.
    EXPECT_EQ(delegate.savedBounds, std::vector<IntRect> { IntRect(0, 0, 20, 15) });
    EXPECT_EQ(ReadJpeg(folder.filePath(QStringLiteral("wide.jpg"))).width, 20);
}

TEST_F(DiskBatchTest, AMapThatDoesNotKnowTheOriginalSizeRendersWithTheLoadedOne)
{
    using namespace TolvanParameterKeys;
    const QList<int> ids = AddImages(
        { WriteJpeg(QStringLiteral("unknown.jpg"), 40, 30), WriteJpeg(QStringLiteral("known.jpg"), 40, 30) });
    // The map claims 400 x 300 for a file of 40 x 30. The two sizes differ, so the result shows
    // whether the batch used the map's or the file's.
    FilterParameters known = adapter.GetImageParameters(ids[1]);
    SetParameter(known, kOriginalWidth, 400);
    SetParameter(known, kOriginalHeight, 300);
    adapter.SetImageParameters(ids[1], known);

    // The batch filter keeps the map of its last successful render.
    for (const auto& [id, width, height] : { std::tuple { ids[0], 40, 30 }, std::tuple { ids[1], 400, 300 } }) {
        // A renderer for each image, so that lastFilter holds the parameters of this one alone.
        ScriptedRenderer renderer(&adapter);
        RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
        ASSERT_EQ(renderer.RenderFilesToDisk(&delegate, { id }), 0);
        EXPECT_EQ(GetIntParameter(renderer.lastFilter->GetParameters(), kOriginalWidth), width);
        EXPECT_EQ(GetIntParameter(renderer.lastFilter->GetParameters(), kOriginalHeight), height);
    }
    // The stored map still says -1, which marks an unknown size. The loaded size went into the
    // render's own parameters and not back into the adapter.
    EXPECT_EQ(GetIntParameter(adapter.GetImageParameters(ids[0]), kOriginalWidth), -1);
}

TEST_F(DiskBatchTest, AFileIsRenderedOnceHoweverOftenItIsListed)
{
    const QString path = WriteJpeg(QStringLiteral("twice.jpg"), 20, 10);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QString other = WriteJpeg(QStringLiteral("sub/other.jpg"), 20, 10);
    // The same file by another spelling, as a folder scan and a file argument may give it.
    const QString sameAgain = folder.filePath(QStringLiteral("sub/../twice.jpg"));
    const QString otherAgain
        = QDir(folder.filePath(QStringLiteral("sub"))).absoluteFilePath(QStringLiteral("other.jpg"));
    // Five entries for two files. The adapter keeps the repeated ones as images of their own, so
    // it is left to the batch to notice them.
    const QList<int> ids = AddImages({ path, other, path, sameAgain, otherAgain },
        { { 40, 20 }, { 40, 20 }, { 40, 20 }, { 40, 20 }, { 40, 20 } });

    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), 0);

    // The blank after "Image" in the filter selects the steps that carry an argument. A plain
    // "LoadImage" has none and is left out.
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("Image ")),
        QStringList({ "BeginImage 0 twice.jpg", "SaveImage 0", "BeginImage 1 other.jpg", "SaveImage 0",
            "SkipImage 2 twice.jpg", "SkipImage 3 twice.jpg", "SkipImage 4 other.jpg" }));
    // Enlarged once each: a second render would have doubled them again.
    EXPECT_EQ(ReadJpeg(path).width, 40);
    EXPECT_EQ(ReadJpeg(other).width, 40);
    // Skipped images count as done, so the progress does not stop short of the end.
    EXPECT_EQ(progress.overall.back(), 1.0);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(DiskBatchTest, AnOutputAlreadyWrittenByThisBatchIsNotWrittenAgain)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("x")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("y")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("out")));
    // Two different sources with the same file name. With one output folder and one suffix, both
    // would be written to out/a_big.jpg.
    const QList<int> ids = AddImages(
        { WriteJpeg(QStringLiteral("x/a.jpg"), 20, 10), WriteJpeg(QStringLiteral("y/a.jpg"), 30, 10) });
    RecordingDiskDelegate delegate(
        &progress, folder.filePath(QStringLiteral("out")), QStringLiteral("_big"), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), 0);
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("Image ")),
        QStringList({ "BeginImage 0 a.jpg", "SaveImage 0", "SkipImage 1 a.jpg" }));
    // The first source is 20 wide and the second 30, so the width tells which of them was written.
    EXPECT_EQ(ReadJpeg(folder.filePath(QStringLiteral("out/a_big.jpg"))).width, 20);
}

TEST_F(DiskBatchTest, AFailedSaveIsLoggedAndLeavesTheSourceAsItWas)
{
    JpegSpec spec;
    spec.width = 64;
    spec.height = 48;
    const QString path = folder.filePath(QStringLiteral("limited.jpg"));
    const QByteArray before = MakeJpeg(spec);
    ASSERT_TRUE(WriteFile(path, before));
    const QList<int> ids = AddImages({ path }, { { 256, 192 } });
    // Checks the setup: the small source is already above the limit of 1024 bytes set below, so
    // its enlarged result is expected to run into it.
    ASSERT_GT(before.size(), 1024);

    // A file-size limit holds even for root; the write past it fails with EFBIG.
    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process. While it is ignored, the write past the limit returns
    // EFBIG instead, which the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    // Only the soft limit is lowered. A process may raise that again up to the hard limit, whereas
    // a lowered hard limit could not be raised again without privileges.
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    const int result = Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids);
    // The limit holds for the whole process, so it is lifted before the checks, which may
    // themselves write to files.
    setrlimit(RLIMIT_FSIZE, &original);
    // The old handler comes back after the limit is lifted; the other way round, a write in
    // between could still end the process.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, -1);
    // The code is 0 because the render itself had succeeded. The failure came while the result was
    // written, and the batch's result shows it all the same.
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("SaveImage")), QStringList { "SaveImage 0" });
    ASSERT_EQ(presenter->shown.size(), 1);
    // With the system's reason.
    EXPECT_EQ(presenter->shown.front().toStdString(),
        QStringLiteral("Unable to save '%1': %2.\n").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))).toStdString());
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderEntries(), QStringList { "limited.jpg" });
}

// A compressed TIFF's strips are read as its render comes to them: a damaged one far down the
// picture fails that image with the message its load gives, and its file stays as it was.
TEST_F(DiskBatchTest, ADamagedStripFailsItsImageAsItsLoadWouldAndKeepsTheFile)
{
    const QString path = folder.filePath(QStringLiteral("damaged.tif"));
    TiffSpec spec;
    spec.width = 64;
    spec.height = 400;
    spec.compression = COMPRESSION_LZW;
    // At 8 rows to a strip, the 400 rows make 50 strips, numbered 0 to 49.
    spec.rowsPerStrip = 8;
    ASSERT_TRUE(ImageFileFixtures::WriteTiff(path, spec));
    // The strip of rows 320 to 327 turned into codes beyond any LZW table.
    {
        // libtiff is used only to look up where the strip lies. It is closed again before the
        // bytes are changed through QFile.
        TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
        ASSERT_TRUE(tif);
        // Strip 40 starts at row 40 * 8 = 320, four fifths of the way down, so the load has long
        // returned when the render reaches it.
        const uint64_t offset = TIFFGetStrileOffset(tif, 40);
        const uint64_t byteCount = TIFFGetStrileByteCount(tif, 40);
        TIFFClose(tif);
        QFile file(path);
        // ReadWrite keeps the existing content, while WriteOnly on its own would empty the file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(qint64(offset)));
        // Exactly as many bytes as the strip had, so the offsets in the file still hold and only
        // this strip is damaged. Bits that are all ones read as 9-bit codes of 511, while a fresh
        // TIFF table ends at 257.
        ASSERT_EQ(file.write(QByteArray(int(byteCount), char(0xFF))), qint64(byteCount));
    }
    // Taken after the damage, as this is the state the failed batch has to leave behind.
    const QByteArray before = ReadFile(path);
    QString message;
    try {
        // A direct load gives the expected text, so the test does not depend on the exact words of
        // the message.
        ImageIO().Load(path);
        FAIL() << "the damaged strip loads";
    } catch (const ImageIOException& error) {
        message = error.message();
    }
    const QList<int> ids = AddImages({ path }, { { 128, 800 } });

    RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), -1);
    // The load itself went through: the strip failed the render.
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("SaveImage")), QStringList { "SaveImage -1" });
    ASSERT_EQ(presenter->shown.size(), 1);
    // The entry says "load" although the render was already running, because the cause lies in the
    // file that was read.
    EXPECT_EQ(presenter->shown.front().toStdString(),
        QStringLiteral("Unable to load '%1': %2\n").arg(path, message).toStdString());
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderEntries(), QStringList { "damaged.tif" });
}

// A save that fails while the render runs (a file-size limit far below the result) stops the
// render there: it never gets to its end, and the image is logged as the save's failure with the
// system's reason, not as cancelled. The source stays as it was, with nothing beside it. Both ways
// of saving beside the render: a JPEG's rows through its encoder, a TIFF's parts straight into it.
TEST_F(DiskBatchTest, ASaveThatFailsStopsItsRenderAndIsReportedAsTheSavesFailure)
{
    struct Case {
        const char* name;
        bool tiff;
    };
    // A case for each way of saving; the file name and its extension decide which one the batch
    // takes.
    for (const Case& c : { Case { "JPEG", false }, Case { "16-bit TIFF", true } }) {
        SCOPED_TRACE(c.name);
        const QString path = c.tiff ? WriteTiff16(QStringLiteral("deep.tif"), 100, 75)
                                    : WriteJpeg(QStringLiteral("photo.jpg"), 100, 75);
        const QByteArray before = ReadFile(path);
        // Each side is enlarged 50 times. At 5000 x 3750 pixels, even a single 16-bit sample for
        // each would come to 37,500,000 bytes before compression.
        const QList<int> ids = AddImages({ path }, { { 5000, 3750 } });
        // The fixture's progress object serves both cases; reports left over from the first would
        // otherwise be counted in the second.
        progress.progress.clear();
        RecordingDiskDelegate delegate(&progress, QString(), QString(), &adapter);
        // Declared outside the block, because the cap ends with the block while the result is
        // checked after it.
        int result = 0;
        {
            // 256 << 10 is 262,144 bytes. The cap covers the batch alone, so the checks below run
            // without it.
            const FileSizeCap cap(256 << 10);
            result = Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids);
        }
        EXPECT_EQ(result, -1);
        // The failure is already known when the render ends, hence -1; a save that fails only
        // after a finished render is recorded with 0.
        EXPECT_EQ(delegate.calls.filter(QStringLiteral("SaveImage")), QStringList { "SaveImage -1" });
        ASSERT_FALSE(presenter->shown.isEmpty());
        EXPECT_EQ(presenter->shown.back().toStdString(),
            QStringLiteral("Unable to save '%1': %2.\n").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))).toStdString());
        // A TIFF's render may stop before its first report.
        EXPECT_TRUE(std::none_of(progress.progress.begin(), progress.progress.end(), [](double done) { return done >= 1.0; }))
            << "the render ran to its end after its save had failed";
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_EQ(FolderEntries(), QStringList { QFileInfo(path).fileName() });
        // Takes the file away so that the next case again finds a single entry in the folder.
        QFile::remove(path);
        presenter->shown.clear();
    }
}

// A part of the result that its save cannot take (here the second one handed over) fails the
// image instead of leaving a hole in a file reported as written: the source it was to replace
// stays as it was.
TEST_F(DiskBatchTest, APartItsSaveCannotTakeFailsTheImageAndKeepsTheOldFile)
{
    class LosingDelegate : public RecordingDiskDelegate {
    public:
        using RecordingDiskDelegate::RecordingDiskDelegate;
        // Atomic because parts may be handed over by several render threads at once.
        std::atomic<int> parts { 0 };
        RegionPixels SavePixels() override
        {
            RegionPixels save = RecordingDiskDelegate::SavePixels();
            // If the base takes no pixels directly, its empty function is passed on unwrapped, so
            // the loop still sees that there is nothing to call.
            if (!save)
                return save;
            return [this, save](const IntRect& region, const QVImageBuffer& pixels) {
                // Every increment returns a different number, so exactly one call throws, even
                // when several threads arrive together. The first part has already been passed on
                // by then or is on its way.
                if (++parts == 2)
                    throw std::runtime_error("lost on the way");
                save(region, pixels);
            };
        }
    };
    const QString path = WriteTiff16(QStringLiteral("deep.tif"), 120, 90);
    const QByteArray before = ReadFile(path);
    // Eight times the source in each direction, so that the result is handed over in more than one
    // part.
    const QList<int> ids = AddImages({ path }, { { 960, 720 } });
    LosingDelegate delegate(&progress, QString(), QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), -1);
    // Confirms that a second part came at all; without it nothing would have been thrown and the
    // other checks would say little.
    EXPECT_GE(delegate.parts.load(), 2);
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("SaveImage")), QStringList { "SaveImage -1" });
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderEntries(), QStringList { "deep.tif" });
}

// An output that turns into something the save may not replace once the batch has begun (a FIFO
// put in its place) is named in the words and form of the check before the batch.
TEST_F(DiskBatchTest, AnOutputTheSaveMayNotReplaceIsNamedAsTheCheckBeforeTheBatchNamesIt)
{
    const QString path = WriteJpeg(QStringLiteral("photo.jpg"), 32, 24);
    const QList<int> ids = AddImages({ path });
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // A FIFO has a name like a file but is not a regular one, so it stands for an output that must
    // not be replaced. The name is encoded as Qt does for its own file access.
    ASSERT_EQ(::mkfifo(QFile::encodeName(out + QStringLiteral("/photo.jpg")).constData(), 0600), 0);
    RecordingDiskDelegate delegate(&progress, out, QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), -1);
    ASSERT_EQ(presenter->shown.size(), 1);
    // The reason is asked of ImageIO directly, so the test holds the two messages together without
    // fixing their words.
    EXPECT_EQ(presenter->shown.front().toStdString(),
        QStringLiteral("Cannot write '%1/photo.jpg': %2.\n").arg(out, ImageIO::SaveRefusal(out + "/photo.jpg")).toStdString());
}

// A save elsewhere that fails names the file it was writing, not the source.
TEST_F(DiskBatchTest, AFailedSaveNamesTheOutputFile)
{
    JpegSpec spec;
    spec.width = 32;
    spec.height = 24;
    const QString path = folder.filePath(QStringLiteral("source.jpg"));
    ASSERT_TRUE(WriteFile(path, MakeJpeg(spec)));
    const QList<int> ids = AddImages({ path });
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/source.jpg"))); // a folder where the output would go
    RecordingDiskDelegate delegate(&progress, out, QString(), &adapter);
    EXPECT_EQ(Renderer(&adapter, 0).RenderFilesToDisk(&delegate, ids), -1);
    ASSERT_EQ(presenter->shown.size(), 1u);
    // Only the start is compared; the reason behind it is left open.
    EXPECT_TRUE(presenter->shown.front().startsWith(QStringLiteral("Unable to save '%1/source.jpg': ").arg(out)))
        << qPrintable(presenter->shown.front());
    // The output's path ends in "/out/source.jpg" and therefore does not contain the source's
    // path, so this check can tell the two apart.
    EXPECT_FALSE(presenter->shown.front().contains(path)) << qPrintable(presenter->shown.front());
}

TEST(OutputPath, IsTheFolderTheBaseNameTheSuffixAndTheCompleteSuffix)
{
    struct Case {
        const char* folder;
        const char* suffix;
        QString source;
        QString expected;
    };
    // A relative source without an output folder is resolved against the current directory, so the
    // expected path is built from that.
    const QString here = QDir::currentPath();
    // The base name ends at the first dot: "a.b.jpg" splits into "a" and "b.jpg", which gives
    // "a_big.b.jpg". For ".hidden.jpg" the base name is empty, so the suffix comes first and the
    // result is "-x.hidden.jpg". A name without a dot gets none added.
    const Case cases[] = {
        { "", "", "/photos/a.jpg", "/photos/a.jpg" },
        { "out", "_big", "/photos/a.b.jpg", "out/a_big.b.jpg" },
        { "/out", "_big", "/photos/a.b.jpg", "/out/a_big.b.jpg" },
        { "", "", "relative.tif", here + "/relative.tif" },
        { "", "-x", "/p/.hidden.jpg", "/p/-x.hidden.jpg" },
        { "", "-x", "/p/nodot", "/p/nodot-x" },
    };
    for (const Case& c : cases) {
        RenderAndSaveToDiskDelegate delegate(
            nullptr, QString::fromLatin1(c.folder), QString::fromLatin1(c.suffix));
        EXPECT_EQ(delegate.GetOutputPath(c.source), c.expected) << qPrintable(c.source);
    }
}

// --- Reduction to a maximum dimension

std::shared_ptr<QVImageBuffer> ConstantBuffer(int width, int height, int bytesPerSample, uint32_t value)
{
    // The callback ignores the position and the channel, so every sample has the same value.
    return MakeRgbBuffer(width, height, bytesPerSample, [value](int, int, int) { return value; });
}

TEST(ReduceToMaximumDimension, ReducesLargeImagesOnlyAndKeepsAConstantConstant)
{
    struct Case {
        int width, height, bytesPerSample, maximum;
        IntRect expected; // empty: the loaded buffer itself
    };
    // The longer side decides: 4000 x 3000 with a maximum of 1600 is scaled by 0.4 to 1600 x 1200.
    // For 4000 x 2 with 100 the height would be 0.05 and is raised to 1. A maximum of 0 or below
    // means no limit.
    const Case cases[] = {
        { 4000, 3000, 1, 1600, IntRect(0, 0, 1600, 1200) },
        { 3000, 4000, 2, 1600, IntRect(0, 0, 1200, 1600) }, { 1000, 800, 1, 1600, IntRect() },
        { 4000, 3000, 1, 0, IntRect() }, { 4000, 3000, 1, -1, IntRect() },
        { 1601, 1, 1, 1600, IntRect(0, 0, 1600, 1) },
        { 4000, 2, 1, 100, IntRect(0, 0, 100, 1) }, // a row is kept, not rounded away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " max " << c.maximum);
        // 20000 does not fit into 8 bits, and 20000 / 256 is not whole, so a reduction that went
        // through 8 bits would not give it back.
        const uint32_t value = c.bytesPerSample == 1 ? 77 : 20000;
        auto loaded = ConstantBuffer(c.width, c.height, c.bytesPerSample, value);
        // All three start as the full image and are passed by reference; they have to follow the
        // image when it is reduced.
        IntRect layer = loaded->bounds, document = loaded->bounds, selection = loaded->bounds;
        auto source = Renderer::ReduceToMaximumDimension(
            c.maximum, loaded, PixelOrganization::MakeRGB(), layer, document, selection);
        if (c.expected.IsEmpty()) {
            // An image within the limit comes back as the same object, not as a copy, and its
            // rectangles are left alone.
            EXPECT_EQ(source, loaded);
            EXPECT_EQ(layer, loaded->bounds);
            continue;
        }
        ASSERT_NE(source, loaded);
        EXPECT_EQ(source->bounds, c.expected);
        EXPECT_EQ(layer, c.expected);
        EXPECT_EQ(document, c.expected);
        EXPECT_EQ(selection, c.expected);
        EXPECT_EQ(source->bytesPerSample, c.bytesPerSample);
        // Each row must take up a multiple of four bytes, whatever the width and depth.
        EXPECT_EQ(source->rowBytes % 4, 0);
        // Wrong samples are counted and checked once. The largest case has 1600 * 1200 * 3 =
        // 5,760,000 of them, too many for a check each. Averaging equal values has to give exactly
        // that value, also at the edges.
        int off = 0;
        for (int y = 0; y < c.expected.Height(); ++y)
            for (int x = 0; x < c.expected.Width(); ++x)
                for (int s = 0; s < 3; ++s)
                    off += SampleAt(*source, x, y, s) != value;
        EXPECT_EQ(off, 0);
    }
}

TEST(DownsizeImage, RefusesDepthsOtherThanEightAndSixteenBits)
{
    // Three channels of four bytes each, a depth that the reduction does not handle and must
    // refuse instead of misreading.
    QVImageBuffer source(IntRect(0, 0, 4, 4), 3, 4);
    QVImageBuffer destination(IntRect(0, 0, 2, 2), 3, 4);
    const PixelOrganization rgb = PixelOrganization::MakeRGB();
    EXPECT_THROW(Renderer::DownsizeImage(destination, rgb, source, rgb, source.bounds, destination.bounds, 3),
        std::exception);
}

// --- The host loop

TEST(HostBatch, RendersIntoTheHostTileByTileAndWritesNoFile)
{
    // These tests have no fixture, so each creates the application for its own duration.
    QCoreApplication application(argc, argv);
    struct Case {
        int writeResult;
        int expected;
    };
    // The second case lets the host fail each write with -108, and that code has to come out of
    // the batch unchanged.
    for (const Case c : { Case { 0, 0 }, Case { -108, -108 } }) {
        FakeHostAdapter host;
        // Layer, document and selection are the same rectangle, so neither an offset nor a partial
        // selection plays a part.
        host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, 24, 16);
        host.image = MakeRgbBuffer(24, 16, 1, Pattern8);
        host.writeResult = c.writeResult;
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
        host.imageParameters = gGeneralFilter->CurrentParameters();
        SetParameter(host.imageParameters, TolvanParameterKeys::kWidth, 48.0);
        SetParameter(host.imageParameters, TolvanParameterKeys::kHeight, 32.0);

        // The delegate gets a real folder and a suffix, so a file written by mistake would turn up
        // here.
        QTemporaryDir outputFolder;
        RecordingProgress progress;
        RecordingRemoteDelegate delegate(&progress, outputFolder.path(), QStringLiteral("_x"));
        EXPECT_EQ(Renderer(&host, 0).RenderFilesToHost(&delegate, { 0 }), c.expected);

        ASSERT_FALSE(host.writtenTiles.empty());
        // After a failed write the render may stop early, so the coverage is checked for the
        // successful case alone.
        if (c.writeResult == 0) {
            // Grows to the smallest rectangle around all tiles, which must be the whole output of
            // 48 x 32.
            IntRect covered = host.writtenTiles.front();
            for (const IntRect& tile : host.writtenTiles)
                covered = IntRect(std::min(covered.left, tile.left), std::min(covered.top, tile.top),
                    std::max(covered.right, tile.right), std::max(covered.bottom, tile.bottom));
            EXPECT_EQ(covered, IntRect(0, 0, 48, 32));
        }
        // The save step is still called once, but without a buffer, as the pixels are already with
        // the host.
        EXPECT_EQ(delegate.savedWithBuffer, std::vector<bool> { false });
        EXPECT_EQ(delegate.savedCodes, std::vector<int> { c.expected });
        EXPECT_EQ(progress.overall, std::vector<double> { 1.0 });
        EXPECT_TRUE(QDir(outputFolder.path()).isEmpty());
        // Destroyed before the next round creates its own and while the host it was created with
        // still exists.
        DestroyGeneralFilter(generalFilter);
    }
}

// The rows of a written output, for exact comparison.
std::vector<uint8_t> OutputBytes(const QVImageBuffer& buffer)
{
    std::vector<uint8_t> bytes;
    // The length of the pixels alone. Bytes that pad a row say nothing about the picture and would
    // disturb an exact comparison.
    const size_t rowLength = static_cast<size_t>(buffer.bounds.Width()) * buffer.pixelBytes;
    for (int y = buffer.bounds.top; y < buffer.bounds.bottom; ++y) {
        // PixelAddress takes coordinates within the bounds, which need not start at 0, so each row
        // is looked up from bounds.left.
        const uint8_t* row = buffer.PixelAddress(buffer.bounds.left, y);
        bytes.insert(bytes.end(), row, row + rowLength);
    }
    return bytes;
}

// One crop-and-resize render of a 24 x 16 layer into a 32 x 32 output with map; the host's map
// afterwards and what was written.
struct HostRender {
    int result = 0;
    FilterParameters stored;
    std::vector<uint8_t> output;
};

HostRender RenderCropIntoHost(const std::function<void(FilterParameters&)>& edit, int writeResult = 0)
{
    FakeHostAdapter host;
    host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, 24, 16);
    // Detail on the right only, so that a smart crop has somewhere to go.
    host.image = MakeRgbBuffer(24, 16, 1, [](int x, int y, int s) -> uint32_t {
        // The left half is a flat 90. On the right neighbouring samples differ strongly: at x =
        // 12, y = 0 the first channel is 444 % 256 = 188.
        return x < 12 ? 90 : static_cast<uint32_t>((x * 37 + y * 91 + s * 53) % 256);
    });
    // The test supplies the buffer the host writes into, so that the pixels can be read back
    // afterwards.
    host.output = std::make_shared<QVImageBuffer>(IntRect(0, 0, 32, 32), 3, 1);
    host.writeResult = writeResult;
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&host, 0);
    HostRender render;
    if (!generalFilter) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // an empty result returned.
        ADD_FAILURE() << "no filter object";
        return render;
    }
    host.imageParameters = gGeneralFilter->CurrentParameters();
    SetParameter(host.imageParameters, TolvanParameterKeys::kRetargetMethod, TolvanParameterKeys::kCropAndResize);
    SetParameter(host.imageParameters, TolvanParameterKeys::kOriginalWidth, 24);
    SetParameter(host.imageParameters, TolvanParameterKeys::kOriginalHeight, 16);
    SetParameter(host.imageParameters, TolvanParameterKeys::kWidth, 32.0);
    SetParameter(host.imageParameters, TolvanParameterKeys::kHeight, 32.0);
    // Grain is switched off, so that two renders of the same crop can be compared byte by byte.
    SetParameter(host.imageParameters, TolvanParameterKeys::kGrainAmount, 0.0);
    // Called last, so that a test can override any of the settings above.
    edit(host.imageParameters);

    QTemporaryDir outputFolder;
    RecordingProgress progress;
    RecordingRemoteDelegate delegate(&progress, outputFolder.path(), QStringLiteral("_x"));
    render.result = Renderer(&host, 0).RenderFilesToHost(&delegate, { 0 });
    // The map and the pixels are copied out here because the host ends with this function.
    render.stored = host.imageParameters;
    render.output = OutputBytes(*host.output);
    DestroyGeneralFilter(generalFilter);
    return render;
}

TEST(HostBatch, AScriptedCropIsStoredInTheCropKeysAndRendersTheSamePixelsWhenReplayed)
{
    QCoreApplication application(argc, argv);
    // The reader is shared by the whole process; the one found here is kept and put back at the
    // end of the test.
    const CropModeReader previous = SetCropModeReader([] { return kSmartCropMode; });

    const HostRender scripted = RenderCropIntoHost(
        [](FilterParameters& map) { SetParameter(map, TolvanParameterKeys::kScripted, true); });
    ASSERT_EQ(scripted.result, 0);
    // The crop keys hold fractions of the layer. A crop 16 pixels wide at pixel 4 would be stored
    // as 4 / 24 and 20 / 24.
    const double left = GetDoubleParameter(scripted.stored, ParameterKeys::kCropLeft);
    const double right = GetDoubleParameter(scripted.stored, ParameterKeys::kCropRight);
    // A square of the 24 x 16 layer: 16 pixels wide, whole pixels, the full height.
    EXPECT_NEAR((right - left) * 24, 16.0, 1e-9);
    // Multiplied by the layer's width, the edge must be a whole pixel; the tolerance takes up the
    // rounding of the division.
    EXPECT_NEAR(left * 24, std::round(left * 24), 1e-9);
    EXPECT_GE(left, 0.0);
    EXPECT_LE(right, 1.0);
    EXPECT_EQ(GetDoubleParameter(scripted.stored, ParameterKeys::kCropTop), 0.0);
    EXPECT_EQ(GetDoubleParameter(scripted.stored, ParameterKeys::kCropBottom), 1.0);

    // The stored crop, replayed as an ordinary crop, cuts the same pixels.
    const HostRender replayed = RenderCropIntoHost([&scripted](FilterParameters& map) {
        // With scripting off, the render takes the crop from the map as given and does not choose
        // one.
        SetParameter(map, TolvanParameterKeys::kScripted, false);
        for (const ParameterKey key : { ParameterKeys::kCropLeft, ParameterKeys::kCropTop,
                 ParameterKeys::kCropRight, ParameterKeys::kCropBottom })
            SetParameter(map, key, GetDoubleParameter(scripted.stored, key));
    });
    ASSERT_EQ(replayed.result, 0);
    // Equal bytes show that the stored fractions lead back to exactly the pixels the scripted
    // render had cut out.
    EXPECT_EQ(replayed.output, scripted.output);
    EXPECT_EQ(GetDoubleParameter(replayed.stored, ParameterKeys::kCropLeft), left);

    SetCropModeReader(previous);
}

TEST(HostBatch, TheCropKeysStayWhenTheRenderFailsOrDoesNotCrop)
{
    QCoreApplication application(argc, argv);
    // Both values are exact in binary, so they can be compared without a tolerance. They span
    // 0.375 of the width, while the scripted square would span 16 / 24, so an overwritten key
    // would be noticed.
    const auto markCrop = [](FilterParameters& map) {
        SetParameter(map, TolvanParameterKeys::kScripted, true);
        SetParameter(map, ParameterKeys::kCropLeft, 0.125);
        SetParameter(map, ParameterKeys::kCropRight, 0.5);
    };
    // Scripting is on, so this render does choose a crop; as the host's write fails, that crop
    // must not reach the map.
    const HostRender failed = RenderCropIntoHost(markCrop, -108);
    EXPECT_EQ(failed.result, -108);
    EXPECT_EQ(GetDoubleParameter(failed.stored, ParameterKeys::kCropLeft), 0.125);
    EXPECT_EQ(GetDoubleParameter(failed.stored, ParameterKeys::kCropRight), 0.5);

    const HostRender resized = RenderCropIntoHost([&markCrop](FilterParameters& map) {
        markCrop(map);
        // Replaces the crop-and-resize set by RenderCropIntoHost, so scripting is still on but
        // there is nothing to crop.
        SetParameter(map, TolvanParameterKeys::kRetargetMethod, TolvanParameterKeys::kResize);
    });
    EXPECT_EQ(resized.result, 0);
    EXPECT_EQ(GetDoubleParameter(resized.stored, ParameterKeys::kCropLeft), 0.125);
    EXPECT_EQ(GetDoubleParameter(resized.stored, ParameterKeys::kCropRight), 0.5);
}

// The other tests destroy their filter object when they end, so none exists here and both loops
// must give up before they touch the null host.
TEST(HostBatch, WithoutAFilterObjectNothingRuns)
{
    RecordingProgress progress;
    RemoteRenderDelegate delegate(&progress, QString(), QString());
    EXPECT_EQ(Renderer(nullptr, 0).RenderFilesToHost(&delegate, { 0 }), -1);
    EXPECT_EQ(Renderer(nullptr, 0).RenderFilesToDisk(&delegate, { 0 }), -1);
    // Neither loop got as far as reporting the start or the end of an image.
    EXPECT_TRUE(progress.overall.empty());
}

} // namespace
