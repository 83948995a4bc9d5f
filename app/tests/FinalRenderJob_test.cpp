// The final render executor driven through fake pipelines, stages and tasks: call order, tiles,
// progress, results, masks, abort, failures during the wait, and nested renders.
#include "app/FinalRenderJob.h"

#include "app/ProgressAbortDelegate.h"
#include "app/RowReleaseTracker.h"
#include "filter/Filter.h"
#include "base/Image.h"
#include "base/AbortTester.h"
#include "render/FinalRenderingAbort.h"
#include "render/RenderLimits.h"
#include "render/RenderPipeline.h"
#include "render/TileRenderStageTask.h"
#include "testing/FakeHostAdapter.h"
#include "testing/GlobalPoolThreads.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Waits in tasks are bounded so that a broken executor fails a test instead of hanging it.
constexpr std::chrono::seconds kPatience(20);

// Polls until condition holds or patience runs out; true when it held.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + kPatience;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Spins a task until its render is aborted; false when it never was.
bool WaitForAbort(AbortTester* abort)
{
    return WaitFor([abort] { return abort->IsAborted(); });
}

template <class T> class FakeTask;

template <class T> using TaskBody = std::function<void(FakeTask<T>&)>;

// Runs a body given by its stage; index is its place in the stage's task list.
template <class T> class FakeTask : public TileRenderStageTask<T> {
public:
    FakeTask(RenderStage<T>* stage, RenderContext<T>* context, std::shared_ptr<Image<T>> strip, int taskIndex,
        TaskBody<T> taskBody)
        : TileRenderStageTask<T>(stage, context, std::move(strip))
        , index(taskIndex)
        , body(std::move(taskBody))
    {
    }
    void Run() override
    {
        if (body)
            body(*this);
    }
    void Report(double fraction) { this->GetProgressSink()->UpdateProgress(fraction); }

    int index;
    TaskBody<T> body;
};

// What the executor showed a stage when it asked for its tasks.
template <class T> struct StageVisit {
    IntRect tile;
    int threadCount = 0;
    int tileIndex = 0;
    int tileCount = 0;
    bool hasInput = false;
    IntRect inputBounds;
    RenderContext<T>* context = nullptr;
    // What the executor prepared for the tile (RenderStage::PrepareTile).
    PreparedTile prepared;
};

// A stage whose weight, wanted input and task bodies a test chooses. Its tasks write strips of
// the tile, one per thread, like the product's resize stage.
template <class T> class FakeStage : public RenderStage<T> {
public:
    double weight = 1.0;
    // Sets the wanted input for a tile; empty leaves the presets (no input).
    std::function<void(const IntRect& tile, Vector2<int>& size, IntRect& rect)> wantInput;
    TaskBody<T> body;
    // Tasks per tile; 0: one per thread.
    int fixedTaskCount = 0;
    // Whether the executor copies the input into the tile.
    bool copiesInput = true;
    // What PrepareTile makes; empty makes nothing.
    std::function<std::shared_ptr<const void>(const RenderContext<T>&, const Image<T>& input, const IntRect& tile)>
        prepare;

    std::vector<StageVisit<T>> visits;
    std::vector<std::string>* log = nullptr;

    RenderStageTaskList<T> CreateTasks(int threadCount, RenderContext<T>& context) override
    {
        StageVisit<T> visit;
        visit.tile = context.outputTile->Bounds();
        visit.threadCount = threadCount;
        visit.tileIndex = context.tileIndex;
        visit.tileCount = context.tileCount;
        visit.hasInput = context.inputImage != nullptr;
        if (context.inputImage)
            visit.inputBounds = context.inputImage->Bounds();
        visit.context = &context;
        visit.prepared = context.prepared;
        visits.push_back(visit);
        if (log)
            log->push_back("tasks");

        const int count = fixedTaskCount > 0 ? fixedTaskCount : threadCount;
        const IntRectList strips = context.outputTile->Bounds().DivideIntoHorizontalStrips(count);
        RenderStageTaskList<T> tasks;
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<Image<T>> strip;
            if (!strips[i].IsEmpty())
                strip = context.outputTile->SharedSubImage(strips[i]);
            tasks.push_back(std::make_shared<FakeTask<T>>(this, &context, strip, i, body));
        }
        return tasks;
    }

    void GetInputRect(const IntRect& tile, const IntRect&, const RenderContext<T>&, Vector2<int>& size,
        IntRect& rect) override
    {
        if (wantInput)
            wantInput(tile, size, rect);
    }

    double GetProgressWeight(const RenderContext<T>&) override { return weight; }
    bool CopiesInputIntoTile(const RenderContext<T>&) const override { return copiesInput; }
    std::shared_ptr<const void> PrepareTile(
        int, const RenderContext<T>& context, const Image<T>& input, const IntRect& tile) override
    {
        return prepare ? prepare(context, input, tile) : nullptr;
    }
};

template <class T> class FakePipeline : public RenderPipeline<T> {
public:
    explicit FakePipeline(int side = 4)
        : tileSide(side)
    {
    }

    std::shared_ptr<FakeStage<T>> AddStage(double weight = 1.0)
    {
        auto stage = std::make_shared<FakeStage<T>>();
        stage->weight = weight;
        stage->log = &log;
        this->AppendStage(stage);
        return stage;
    }

    void Prepare(const FilterParameters&) override { log.push_back("prepare"); }
    void Reset(bool full) override { log.push_back(full ? "reset" : "reset(false)"); }
    IntRectList GetTiles(const IntRect& outputRect) override
    {
        tiles = outputRect.DivideIntoBlocks(tileSide);
        return tiles;
    }
    std::shared_ptr<RenderPipeline<T>> CreateFresh() const override
    {
        return makeFresh ? makeFresh() : nullptr;
    }

    int tileSide;
    IntRectList tiles;
    std::vector<std::string> log;
    std::function<std::shared_ptr<RenderPipeline<T>>()> makeFresh;
};

class FakeFilter : public Filter {
public:
    std::shared_ptr<FakePipeline<unsigned char>> pipeline8 = std::make_shared<FakePipeline<unsigned char>>();
    std::shared_ptr<FakePipeline<unsigned short>> pipeline16
        = std::make_shared<FakePipeline<unsigned short>>();
    // Output size for an input size; empty keeps the input size.
    std::function<Vector2<int>(const Vector2<int>&)> outputSize;

    void OutputSize(
        int, const FilterParameters&, const Vector2<int>& input, Vector2<int>& output) const override
    {
        output = outputSize ? outputSize(input) : input;
    }
    const char* FullName() const override { return "FakeFilter"; }
    void DefineParameters() override { }
    QString ShortName() const override { return QStringLiteral("Fake"); }
    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override { return pipeline8; }
    std::shared_ptr<RenderPipeline<unsigned short>> Pipeline16() override { return pipeline16; }
    QString LegacySettingsFolder(const QString&) const override { return QString(); }
};

class FakeDelegate : public ProgressAbortDelegate {
public:
    std::function<bool()> abortWhen;
    std::vector<double> progress;
    std::atomic<double> latestProgress { 0.0 };
    int abortQueries = 0;

    bool ShouldAbort() override
    {
        ++abortQueries;
        return abortWhen && abortWhen();
    }
    void SetProgress(double fraction) override
    {
        progress.push_back(fraction);
        latestProgress.store(fraction);
    }
    void SetOverallProgress(double) override { }
};

// An 8-bit RGB buffer over rect whose samples follow (7x + 13y + 50c) mod 256.
std::shared_ptr<QVImageBuffer> PatternBuffer(const IntRect& rect)
{
    auto buffer = std::make_shared<QVImageBuffer>(rect, 3, 1);
    auto view = Image<uint8_t>::View(*buffer, PixelOrganization::MakeRGB());
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < 3; ++c)
                view.At(x, y, c) = static_cast<uint8_t>((7 * x + 13 * y + 50 * c) % 256);
    return buffer;
}

std::shared_ptr<QVImageBuffer> FilledBuffer(const IntRect& rect, int channels, int sampleBytes, int value)
{
    auto buffer = std::make_shared<QVImageBuffer>(rect, channels, sampleBytes);
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* row = buffer->PixelAddress(rect.left, y);
        for (int i = 0; i < rect.Width() * channels; ++i) {
            if (sampleBytes == 2)
                reinterpret_cast<uint16_t*>(row)[i] = static_cast<uint16_t>(value);
            else
                row[i] = static_cast<uint8_t>(value);
        }
    }
    return buffer;
}

uint16_t Sample(const QVImageBuffer& buffer, int x, int y, int c)
{
    const uint8_t* pixel = buffer.PixelAddress(x, y);
    return buffer.bytesPerSample == 2 ? reinterpret_cast<const uint16_t*>(pixel)[c] : pixel[c];
}

// A stage body that turns every sample of its task's strip into 255 minus itself.
void InvertStrip(FakeTask<uint8_t>& task)
{
    if (!task.image)
        return;
    Image<uint8_t>& strip = *task.image;
    const IntRect b = strip.Bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (int c = 0; c < 3; ++c)
                strip.At(x, y, c) = static_cast<uint8_t>(255 - strip.At(x, y, c));
}

FilterParameters JobParameters()
{
    FilterParameters parameters;
    SetParameter(parameters, 1234, QStringLiteral("from the job"));
    return parameters;
}

// The arguments of a job, with defaults for a local 8-bit RGB render of 10 × 6 pixels.
struct JobArgs {
    IHostAdapter* host = nullptr;
    ProgressAbortDelegate* delegate = nullptr;
    std::shared_ptr<Filter> filter;
    double scale = 1.0;
    bool multiThreaded = true;
    FilterParameters parameters = JobParameters();
    PixelOrganization format = PixelOrganization::MakeRGB();
    IntRect layer = IntRect(0, 0, 10, 6);
    IntRect selection = IntRect(0, 0, 10, 6);
    int32_t mode = kRenderModeFinal;
    std::shared_ptr<QVImageBuffer> source = PatternBuffer(IntRect(0, 0, 10, 6));
    std::shared_ptr<QVImageBuffer> destination = FilledBuffer(IntRect(0, 0, 10, 6), 3, 1, 7);
    std::shared_ptr<QVImageBuffer> outputMask;
    std::shared_ptr<QVImageBuffer> sourceMask;

    FinalRenderJob Make() const
    {
        return FinalRenderJob(host, delegate, filter, scale, multiThreaded, parameters, false, false, format,
            layer, selection, layer, 17, mode, source, destination, outputMask, sourceMask);
    }
};

class FinalRenderJobTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeFilter> filter = std::make_shared<FakeFilter>();
    FakePipeline<unsigned char>& pipeline = *filter->pipeline8;
    JobArgs args;

    void SetUp() override
    {
        args.filter = filter;
        // The filter's own map differs from every job's, so its replacement shows.
        FilterParameters own;
        SetParameter(own, 1234, QStringLiteral("the filter's own"));
        filter->SetParameters(own);
    }

    bool FilterMapIsTheJobs() const { return filter->GetParameters() == args.parameters; }
};

// Two stages over 10 × 6 pixels in tiles of side 4: the first reads the whole source, the
// second its tile plus one pixel and writes 255 minus what the executor copied into the tile.
TEST_F(FinalRenderJobTest, StagesRunInOrderOverTheTilesBottomRowFirst)
{
    auto whole = pipeline.AddStage(0.1);
    whole->wantInput
        = [](const IntRect&, Vector2<int>& size, IntRect& rect) { rect = IntRect(0, 0, size.x, size.y); };
    auto invert = pipeline.AddStage(1.0);
    invert->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile.Expanded(1); };
    invert->body = InvertStrip;

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));

    const IntRectList expectedTiles = {
        IntRect(0, 2, 4, 6),
        IntRect(4, 2, 8, 6),
        IntRect(8, 2, 10, 6),
        IntRect(0, 0, 4, 2),
        IntRect(4, 0, 8, 2),
        IntRect(8, 0, 10, 2),
    };
    ASSERT_EQ(pipeline.tiles, expectedTiles);
    ASSERT_EQ(whole->visits.size(), expectedTiles.size());
    ASSERT_EQ(invert->visits.size(), expectedTiles.size());
    for (size_t i = 0; i < expectedTiles.size(); ++i) {
        EXPECT_EQ(whole->visits[i].tile, expectedTiles[i]);
        EXPECT_EQ(whole->visits[i].tileIndex, static_cast<int>(i));
        EXPECT_EQ(whole->visits[i].tileCount, 6);
        EXPECT_EQ(whole->visits[i].inputBounds, IntRect(0, 0, 10, 6));
        EXPECT_EQ(invert->visits[i].tile, expectedTiles[i]);
        EXPECT_EQ(
            invert->visits[i].inputBounds, expectedTiles[i].Expanded(1).Intersection(IntRect(0, 0, 10, 6)));
    }
    // Reset and prepare once, before the first stage of the first tile.
    ASSERT_GE(pipeline.log.size(), 3u);
    EXPECT_EQ(pipeline.log[0], "reset");
    EXPECT_EQ(pipeline.log[1], "prepare");
    EXPECT_EQ(std::count(pipeline.log.begin(), pipeline.log.end(), "reset"), 1);

    const auto sourceView = Image<uint8_t>::View(*args.source, args.format);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(*args.destination, x, y, c), 255 - sourceView.At(x, y, c)) << x << "," << y;
    EXPECT_TRUE(FilterMapIsTheJobs());
}

// A destination the caller made for this render alone takes the tiles in place: the tasks write
// its own samples, and the result is the one the tile buffers give. A host's destination does
// not, nor a local one the job was not told is its own.
TEST_F(FinalRenderJobTest, RenderingIntoTheDestinationWritesItsOwnSamples)
{
    auto invert = pipeline.AddStage(1.0);
    invert->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    std::atomic<int> inPlaceTasks { 0 };
    std::atomic<int> tasks { 0 };
    const QVImageBuffer* target = nullptr;
    invert->body = [&](FakeTask<uint8_t>& task) {
        if (!task.image)
            return;
        Image<uint8_t>& strip = *task.image;
        const IntRect b = strip.Bounds();
        ++tasks;
        if (reinterpret_cast<const uint8_t*>(strip.PixelAddress(b.left, b.top)) == target->PixelAddress(b.left, b.top))
            ++inPlaceTasks;
        InvertStrip(task);
    };

    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "in place" : "tile buffers");
        JobArgs caseArgs = args;
        caseArgs.destination = FilledBuffer(args.layer, 3, 1, 0);
        target = caseArgs.destination.get();
        tasks = 0;
        inPlaceTasks = 0;
        FinalRenderJob job = caseArgs.Make();
        job.SetRendersIntoDestination(inPlace);
        EXPECT_EQ(job.Render(), QVResult(QVResult::kSuccess));
        EXPECT_GT(tasks.load(), 0);
        EXPECT_EQ(inPlaceTasks.load(), inPlace ? tasks.load() : 0);
        const auto sourceView = Image<uint8_t>::View(*args.source, args.format);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(Sample(*caseArgs.destination, x, y, c), 255 - sourceView.At(x, y, c)) << x << "," << y;
    }
}

// Every reported region is final when it is reported: its samples then are those the render
// ends with. Rendered in place, the last stage's strips report from the pool threads as they
// finish; with tile buffers only whole tiles report, from the render's thread; through a host
// nothing does. Together the regions cover the image.
TEST_F(FinalRenderJobTest, ReportedRegionsAreFinalWhenReported)
{
    auto first = pipeline.AddStage(1.0);
    first->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    first->body = [](FakeTask<uint8_t>& task) {
        if (task.image)
            task.image->Fill(99);
    };
    auto last = pipeline.AddStage(1.0);
    last->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    last->fixedTaskCount = 3;
    last->body = InvertStrip;

    struct Report {
        IntRect region;
        bool onRenderThread;
        std::vector<uint16_t> samples;
    };
    const auto samplesOf = [](const QVImageBuffer& image, const IntRect& region) {
        std::vector<uint16_t> samples;
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x)
                for (int c = 0; c < 3; ++c)
                    samples.push_back(Sample(image, x, y, c));
        return samples;
    };
    for (const int mode : { 0, 1, 2 }) {
        const bool inPlace = mode == 1;
        const bool throughHost = mode == 2;
        SCOPED_TRACE(throughHost ? "host" : inPlace ? "in place" : "tile buffers");
        JobArgs caseArgs = args;
        caseArgs.destination = FilledBuffer(args.layer, 3, 1, 0);
        FakeHostAdapter host;
        host.layerRect = args.layer;
        host.image = args.source;
        if (throughHost)
            caseArgs.host = &host;
        std::mutex mutex;
        std::vector<Report> reports;
        const std::thread::id renderThread = std::this_thread::get_id();
        FinalRenderJob job = caseArgs.Make();
        job.SetRendersIntoDestination(inPlace);
        job.SetRegionFinishedCallback([&](const IntRect& region) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(
                { region, std::this_thread::get_id() == renderThread, samplesOf(*caseArgs.destination, region) });
        });
        ASSERT_EQ(job.Render(), QVResult(QVResult::kSuccess));

        if (throughHost) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        RowReleaseTracker covered(args.layer);
        IntRectList tilesReported;
        int strips = 0;
        for (const Report& report : reports) {
            EXPECT_EQ(report.samples, samplesOf(*caseArgs.destination, report.region))
                << "reported before it was final: " << report.region.left << "," << report.region.top;
            covered.Add(report.region);
            if (report.onRenderThread)
                tilesReported.push_back(report.region);
            else
                ++strips;
        }
        EXPECT_EQ(covered.ReadyRows(), args.layer.Height());
        EXPECT_EQ(strips > 0, inPlace);
        // A writer follows the image from the top: the tiles run top row first.
        IntRectList topFirst = pipeline.tiles;
        std::stable_sort(topFirst.begin(), topFirst.end(),
            [](const IntRect& a, const IntRect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
        ASSERT_GT(topFirst.size(), 1u);
        EXPECT_NE(topFirst, pipeline.tiles) << "the pipeline's own order starts at the bottom";
        EXPECT_EQ(tilesReported, topFirst) << "each tile once, top row first, from the render's thread";
        // The last stage inverts what the executor copied into its tile: the source.
        const auto sourceView = Image<uint8_t>::View(*args.source, args.format);
        EXPECT_EQ(Sample(*caseArgs.destination, 9, 5, 1), 255 - sourceView.At(9, 5, 1));
    }
}

// A render written out while it runs passes the region start gate with the top of every strip
// its last stage writes, before the strip runs, and changes no sample for it; a gate that holds
// its tasks until the render stops does not keep an aborted render from ending.
TEST_F(FinalRenderJobTest, StripsPassTheStartGateAndAStoppingRenderLeavesIt)
{
    auto stage = pipeline.AddStage(1.0);
    stage->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    stage->fixedTaskCount = 3;
    stage->body = InvertStrip;
    std::vector<std::shared_ptr<QVImageBuffer>> results;
    const std::thread::id renderThread = std::this_thread::get_id();
    for (const bool gated : { false, true }) {
        SCOPED_TRACE(gated);
        JobArgs caseArgs = args;
        caseArgs.destination = FilledBuffer(args.layer, 3, 1, 0);
        FinalRenderJob job = caseArgs.Make();
        job.SetRendersIntoDestination(true);
        std::mutex mutex;
        std::multiset<int> strips;
        std::multiset<int> passed;
        job.SetRegionFinishedCallback([&](const IntRect& region) {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::this_thread::get_id() != renderThread)
                strips.insert(region.top);
        });
        if (gated)
            job.SetRegionStartGate([&](const IntRect& region, const std::function<bool()>&) {
                std::lock_guard<std::mutex> lock(mutex);
                passed.insert(region.top);
            });
        ASSERT_EQ(job.Render(), QVResult(QVResult::kSuccess));
        EXPECT_FALSE(strips.empty());
        if (gated) {
            EXPECT_EQ(passed, strips);
        }
        results.push_back(caseArgs.destination);
    }
    EXPECT_TRUE(std::memcmp(results[0]->data, results[1]->data, size_t(results[0]->rowBytes) * args.layer.Height())
        == 0);

    FakeDelegate delegate;
    std::atomic<int> waiting { 0 };
    delegate.abortWhen = [&waiting] { return waiting.load() > 0; };
    JobArgs abortArgs = args;
    abortArgs.delegate = &delegate;
    abortArgs.destination = FilledBuffer(args.layer, 3, 1, 0);
    FinalRenderJob job = abortArgs.Make();
    job.SetRendersIntoDestination(true);
    job.SetRegionFinishedCallback([](const IntRect&) {});
    job.SetRegionStartGate([&waiting](const IntRect&, const std::function<bool()>& stopping) {
        ++waiting;
        while (!stopping())
            std::this_thread::yield();
    });
    EXPECT_EQ(job.Render(), QVResult(QVResult::kAborted));
    EXPECT_GT(waiting.load(), 0);
}

// A row is final only when every tile across it is, so a render that is written out while it
// runs goes in full-width bands of at most a tile's area, top first; the samples are the ones
// the pipeline's own tiles give.
TEST_F(FinalRenderJobTest, AWrittenRenderGoesInFullWidthBandsOfATilesArea)
{
    const IntRect layer(0, 0, 150, 400);
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage(1.0);
    stage->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    stage->body = InvertStrip;
    std::vector<std::shared_ptr<QVImageBuffer>> results;
    IntRectList bands;
    for (const bool written : { false, true }) {
        JobArgs caseArgs = args;
        caseArgs.layer = caseArgs.selection = layer;
        caseArgs.source = PatternBuffer(layer);
        caseArgs.destination = FilledBuffer(layer, 3, 1, 0);
        FinalRenderJob job = caseArgs.Make();
        const std::thread::id renderThread = std::this_thread::get_id();
        if (written)
            job.SetRegionFinishedCallback([&](const IntRect& region) {
                if (std::this_thread::get_id() == renderThread)
                    bands.push_back(region);
            });
        ASSERT_EQ(job.Render(), QVResult(QVResult::kSuccess));
        results.push_back(caseArgs.destination);
    }
    // 100 x 100 tiles hold 10000 pixels: bands of 66 rows of 150.
    IntRectList expected;
    for (int top = 0; top < 400; top += 66)
        expected.push_back(IntRect(0, top, 150, std::min(400, top + 66)));
    EXPECT_EQ(bands, expected);
    for (int y = 0; y < layer.Height(); ++y)
        for (int x = 0; x < layer.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(*results[0], x, y, c), Sample(*results[1], x, y, c)) << x << "," << y;
}

// A stage that wants no input gets none, its tile keeps what it had, and its tasks still run.
TEST_F(FinalRenderJobTest, StageWithoutInputFetchesNothingButStillRuns)
{
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage();
    std::atomic<int> runs { 0 };
    stage->body = [&runs](FakeTask<uint8_t>&) { ++runs; };
    stage->fixedTaskCount = 3;
    // Wanted beyond the source: clipped to nothing.
    auto outside = pipeline.AddStage();
    outside->wantInput = [](const IntRect&, Vector2<int>&, IntRect& rect) { rect = IntRect(50, 50, 60, 60); };

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    ASSERT_EQ(stage->visits.size(), 1u);
    EXPECT_FALSE(stage->visits[0].hasInput);
    EXPECT_FALSE(outside->visits[0].hasInput);
    EXPECT_EQ(runs.load(), 3);
    // The tile was allocated cleared and nothing was copied into it.
    EXPECT_EQ(Sample(*args.destination, 0, 0, 0), 0);
    EXPECT_EQ(Sample(*args.destination, 9, 5, 2), 0);
}

// A stage that writes its whole tile itself gets its input, but the executor copies nothing
// into the tile: the tile keeps what it held (the destination's samples when rendered in place,
// zeros in a tile buffer) until a task writes it.
TEST_F(FinalRenderJobTest, StageThatWritesItsWholeTileGetsItsInputWithoutACopy)
{
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage();
    stage->copiesInput = false;
    stage->fixedTaskCount = 2;
    stage->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    for (const bool inPlace : { true, false }) {
        SCOPED_TRACE(inPlace ? "in place" : "tile buffer");
        const int held = inPlace ? 7 : 0;
        std::atomic<int> heldSamples { 0 };
        std::atomic<int> sourceSamples { 0 };
        stage->body = [&](FakeTask<uint8_t>& task) {
            const Image<uint8_t>& input = *task.context->inputImage;
            const Image<uint8_t>& strip = *task.image;
            for (int y = strip.Bounds().top; y < strip.Bounds().bottom; ++y)
                for (int x = strip.Bounds().left; x < strip.Bounds().right; ++x) {
                    heldSamples += strip.At(x, y, 0) == held ? 1 : 0;
                    sourceSamples += input.At(x, y, 0) == (7 * x + 13 * y) % 256 ? 1 : 0;
                }
        };
        args.destination = FilledBuffer(IntRect(0, 0, 10, 6), 3, 1, 7);
        FinalRenderJob job = args.Make();
        job.SetRendersIntoDestination(inPlace);
        EXPECT_EQ(job.Render(), QVResult(QVResult::kSuccess));
        EXPECT_EQ(heldSamples.load(), 60);
        EXPECT_EQ(sourceSamples.load(), 60);
        EXPECT_EQ(Sample(*args.destination, 9, 5, 0), held);
    }
}

// Two equal tiles, stages weighing 1 and 3. Each task reports a fraction and waits until the
// delegate has seen the progress that fraction stands for, so every expected value is seen.
TEST_F(FinalRenderJobTest, ProgressFollowsTileAndStageWeightsAndEndsAtCompletion)
{
    FakeDelegate delegate;
    args.delegate = &delegate;
    args.layer = args.selection = IntRect(0, 0, 5, 10);
    args.source = PatternBuffer(args.layer);
    args.destination = FilledBuffer(args.layer, 3, 1, 0);
    pipeline.tileSide = 5;

    auto reportAndWait = [&delegate](double fraction, std::vector<double> expected) {
        return [&delegate, fraction, expected](FakeTask<uint8_t>& task) {
            task.Report(fraction);
            const double want = expected[task.context->tileIndex];
            WaitFor([&] { return delegate.latestProgress.load() >= want - 1e-9; });
        };
    };
    auto light = pipeline.AddStage(1.0);
    light->fixedTaskCount = 1;
    light->body = reportAndWait(1.0, { 0.125, 0.625 });
    auto heavy = pipeline.AddStage(3.0);
    heavy->fixedTaskCount = 1;
    heavy->body = reportAndWait(0.5, { 0.313, 0.813 });

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));

    for (double value : { 0.125, 0.313, 0.625, 0.813 })
        EXPECT_NE(
            std::find(delegate.progress.begin(), delegate.progress.end(), value), delegate.progress.end())
            << value;
    for (size_t i = 1; i < delegate.progress.size(); ++i)
        EXPECT_LE(delegate.progress[i - 1], delegate.progress[i]);
    ASSERT_FALSE(delegate.progress.empty());
    EXPECT_EQ(delegate.progress.back(), 1.0);
    EXPECT_GE(delegate.progress.front(), 0.0);
}

enum class Outcome { Return, Abort, Fail, OutOfMemory, Foreign };

struct PrecedenceCase {
    std::vector<Outcome> outcomes;
    int expected;
};

TEST_F(FinalRenderJobTest, StageResultTakesOutOfMemoryOverFailureOverAbort)
{
    const PrecedenceCase cases[] = {
        { { Outcome::Return, Outcome::Abort, Outcome::Fail }, QVResult::kFailed },
        { { Outcome::Fail, Outcome::Abort, Outcome::Return }, QVResult::kFailed },
        { { Outcome::Return, Outcome::Abort }, QVResult::kAborted },
        { { Outcome::Abort, Outcome::OutOfMemory, Outcome::Fail }, QVResult::kOutOfMemory },
        { { Outcome::Foreign }, QVResult::kFailed },
        { { Outcome::Return, Outcome::Return }, QVResult::kSuccess },
    };
    for (const PrecedenceCase& c : cases) {
        auto caseFilter = std::make_shared<FakeFilter>();
        caseFilter->pipeline8->tileSide = 100;
        auto stage = caseFilter->pipeline8->AddStage();
        stage->fixedTaskCount = static_cast<int>(c.outcomes.size());
        stage->body = [outcomes = c.outcomes](FakeTask<uint8_t>& task) {
            switch (outcomes[task.index]) {
            case Outcome::Return:
                return;
            case Outcome::Abort:
                throw RenderAbortException();
            case Outcome::Fail:
                throw RenderException();
            case Outcome::OutOfMemory:
                throw std::bad_alloc();
            case Outcome::Foreign:
                throw std::runtime_error("not a render failure");
            }
        };
        JobArgs caseArgs = args;
        caseArgs.filter = caseFilter;
        caseArgs.destination = FilledBuffer(args.layer, 3, 1, 7);
        EXPECT_EQ(caseArgs.Make().Render().Code(), c.expected);
        const bool succeeded = c.expected == QVResult::kSuccess;
        // A failed tile is not written and the filter keeps its map.
        EXPECT_EQ(Sample(*caseArgs.destination, 0, 0, 0), succeeded ? 0 : 7);
        EXPECT_EQ(caseFilter->GetParameters() == caseArgs.parameters, succeeded);
    }
}

TEST_F(FinalRenderJobTest, EmptyRegionResetsPreparesAndSucceedsWithoutProgress)
{
    FakeDelegate delegate;
    args.delegate = &delegate;
    args.selection = IntRect();
    auto stage = pipeline.AddStage();

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    EXPECT_EQ(pipeline.log, (std::vector<std::string> { "reset", "prepare" }));
    EXPECT_TRUE(stage->visits.empty());
    EXPECT_TRUE(delegate.progress.empty());
    EXPECT_EQ(delegate.abortQueries, 0);
    EXPECT_TRUE(FilterMapIsTheJobs());
}

TEST_F(FinalRenderJobTest, RectanglesAreScaledWithRoundingAndOutputSizeFollowsTheFilter)
{
    args.scale = 0.5;
    args.layer = IntRect(3, 3, 5, 9);
    args.selection = IntRect(5, 3, 9, 5);
    args.destination = nullptr;
    FakeHostAdapter host; // the output size comes from the filter when there is no destination
    host.layerRect = args.layer;
    host.image = PatternBuffer(IntRect(0, 0, 1, 3));
    args.host = &host;
    filter->outputSize = [](const Vector2<int>& input) { return Vector2<int>(input.x * 10, input.y * 10); };
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage();
    RenderContext<uint8_t> seen;
    stage->body = [&seen](FakeTask<uint8_t>& task) {
        if (task.index == 0) {
            seen.scaledLayerRect = task.context->scaledLayerRect;
            seen.scaledSelectionRect = task.context->scaledSelectionRect;
            seen.outputRect = task.context->outputRect;
            seen.outputPixelsPerRenderedPixel = task.context->outputPixelsPerRenderedPixel;
            seen.imageSeed = task.context->imageSeed;
        }
    };

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    // floor(3 × 0.5 + 0.5) = 2, floor(5 × 0.5 + 0.5) = 3, floor(9 × 0.5 + 0.5) = 5.
    EXPECT_EQ(seen.scaledLayerRect, IntRect(2, 2, 3, 5));
    EXPECT_EQ(seen.scaledSelectionRect, IntRect(3, 2, 5, 3));
    EXPECT_EQ(seen.outputRect, IntRect(0, 0, 10, 30));
    EXPECT_EQ(seen.outputPixelsPerRenderedPixel, 2.0);
    EXPECT_EQ(seen.imageSeed, 17);
    // The region is the scaled selection, clipped to the output.
    EXPECT_EQ(host.writtenTiles, IntRectList { IntRect(3, 2, 5, 3) });
}

TEST_F(FinalRenderJobTest, ThreadCountIsOneWhenMultithreadingIsOff)
{
    for (bool multiThreaded : { false, true }) {
        auto caseFilter = std::make_shared<FakeFilter>();
        auto stage = caseFilter->pipeline8->AddStage();
        JobArgs caseArgs = args;
        caseArgs.filter = caseFilter;
        caseArgs.multiThreaded = multiThreaded;
        EXPECT_EQ(caseArgs.Make().Render(), QVResult(QVResult::kSuccess));
        ASSERT_FALSE(stage->visits.empty());
        for (const auto& visit : stage->visits)
            EXPECT_EQ(visit.threadCount, multiThreaded ? std::max(1, QThread::idealThreadCount()) : 1);
    }
}

TEST_F(FinalRenderJobTest, HostMaskIsReadOnceOverTheSelectionAndFailuresStopBeforeTheTiles)
{
    FakeHostAdapter host;
    host.layerRect = args.layer;
    host.selectionRect = args.selection = IntRect(1, 1, 9, 5);
    host.image = args.source;
    host.hasMask = true;
    host.maskValue = 200;
    args.host = &host;
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage();
    std::vector<int> maskSamples;
    IntRect sourceMaskBounds, outputMaskBounds;
    bool outputMaskSharesSamples = false;
    stage->body = [&](FakeTask<uint8_t>& task) {
        if (task.index != 0)
            return;
        const RenderContext<uint8_t>& context = *task.context;
        sourceMaskBounds = context.sourceMask->Bounds();
        outputMaskBounds = context.outputMask->Bounds();
        outputMaskSharesSamples = context.outputMask->Data() == context.sourceMask->Data();
        maskSamples = { context.sourceMask->At(1, 1, 0), context.sourceMask->At(8, 4, 0) };
    };

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    EXPECT_EQ(host.maskReads, IntRectList { IntRect(1, 1, 9, 5) });
    EXPECT_EQ(sourceMaskBounds, IntRect(1, 1, 9, 5));
    EXPECT_EQ(outputMaskBounds, IntRect(1, 1, 9, 5));
    EXPECT_TRUE(outputMaskSharesSamples);
    EXPECT_EQ(maskSamples, (std::vector<int> { 200, 200 }));

    pipeline.log.clear();
    host.maskReadResult = -1;
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    EXPECT_TRUE(pipeline.log.empty()); // no reset, no prepare, no tile
}

TEST_F(FinalRenderJobTest, LocalMasksAreCopiedAndAnOutputMaskNeedsASourceMask)
{
    args.scale = 0.5;
    args.layer = IntRect(0, 0, 20, 12);
    args.selection = IntRect(2, 2, 18, 10);
    args.source = PatternBuffer(IntRect(0, 0, 10, 6));
    pipeline.tileSide = 100;
    auto stage = pipeline.AddStage();
    IntRect sourceMaskBounds, outputMaskBounds;
    std::vector<int> samples;
    stage->body = [&](FakeTask<uint8_t>& task) {
        if (task.index != 0)
            return;
        sourceMaskBounds = task.context->sourceMask->Bounds();
        outputMaskBounds = task.context->outputMask->Bounds();
        samples = { task.context->sourceMask->At(2, 2, 0), task.context->outputMask->At(1, 1, 0) };
    };

    args.outputMask = FilledBuffer(IntRect(0, 0, 10, 6), 1, 1, 90);
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    EXPECT_TRUE(pipeline.log.empty());
    EXPECT_TRUE(stage->visits.empty());

    args.sourceMask = FilledBuffer(IntRect(0, 0, 20, 12), 1, 1, 40);
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    EXPECT_EQ(sourceMaskBounds, IntRect(2, 2, 18, 10));
    EXPECT_EQ(outputMaskBounds, IntRect(1, 1, 9, 5));
    EXPECT_EQ(samples, (std::vector<int> { 40, 90 }));

    // A mask of another depth than the render's would be read out of bounds: refused.
    args.sourceMask = FilledBuffer(IntRect(0, 0, 20, 12), 1, 2, 40);
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
}

TEST_F(FinalRenderJobTest, MissingDestinationFailsAfterTheFirstTile)
{
    args.destination = nullptr;
    auto stage = pipeline.AddStage();
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    EXPECT_EQ(stage->visits.size(), 1u);
    EXPECT_FALSE(FilterMapIsTheJobs());
}

TEST_F(FinalRenderJobTest, AbortDuringAStageKeepsWrittenTilesAndTheFiltersMap)
{
    FakeHostAdapter host;
    host.layerRect = host.selectionRect = args.layer;
    host.image = args.source;
    args.host = &host;
    FakeDelegate delegate;
    delegate.abortWhen = [&host] { return !host.writtenTiles.empty(); };
    args.delegate = &delegate;
    auto stage = pipeline.AddStage();
    std::atomic<bool> sawAbort { false };
    stage->body = [&sawAbort](FakeTask<uint8_t>& task) {
        if (task.context->tileIndex == 0)
            return;
        sawAbort = WaitForAbort(task.context->abortTester);
        task.context->abortTester->ThrowIfAborted();
    };

    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kAborted));
    EXPECT_TRUE(sawAbort.load());
    EXPECT_EQ(host.writtenTiles, IntRectList { pipeline.tiles[0] });
    EXPECT_EQ(stage->visits.size(), 2u); // no later tile
    EXPECT_FALSE(FilterMapIsTheJobs());
}

// While a tile's last stage runs, the executor has that stage prepare the next tile from its
// input (a view of the local source) and hands the result to the next tile's tasks; nothing is
// prepared for the first tile, for another stage, on one thread, or from a host that must be
// read. A preparation that fails leaves its tile to make its own.
TEST_F(FinalRenderJobTest, TheLastStagePreparesTheNextTileWhileTheTileBeforeRuns)
{
    struct PrepareCase {
        std::string name;
        int threads;
        bool host;
        bool failOnSecondTile;
    };
    for (const PrepareCase& c : { PrepareCase { "four threads", 4, false, false },
             PrepareCase { "one thread", 1, false, false }, PrepareCase { "host source", 4, true, false },
             PrepareCase { "a failing preparation", 4, false, true } }) {
        SCOPED_TRACE(c.name);
        auto caseFilter = std::make_shared<FakeFilter>();
        JobArgs job = args;
        job.filter = caseFilter;
        FakeHostAdapter host;
        if (c.host) {
            host.layerRect = host.selectionRect = job.layer;
            host.image = job.source;
            job.host = &host;
        }
        FakePipeline<uint8_t>& tiles = *caseFilter->pipeline8;
        auto first = tiles.AddStage();
        auto last = tiles.AddStage();
        for (auto* stage : { first.get(), last.get() }) {
            stage->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) {
                rect = tile.Expanded(1).Intersection(IntRect(0, 0, 10, 6));
            };
        }
        std::mutex mutex;
        std::vector<IntRect> preparedTiles;
        last->prepare = [&](const RenderContext<uint8_t>& context, const Image<uint8_t>& input,
                            const IntRect& tile) -> std::shared_ptr<const void> {
            EXPECT_FALSE(context.inputImage);
            EXPECT_FALSE(context.outputTile);
            EXPECT_EQ(input.Bounds(), tile.Expanded(1).Intersection(IntRect(0, 0, 10, 6)));
            {
                std::lock_guard<std::mutex> lock(mutex);
                preparedTiles.push_back(tile);
            }
            if (c.failOnSecondTile && tile == tiles.tiles[1])
                throw std::bad_alloc();
            return std::make_shared<const IntRect>(tile);
        };
        FinalRenderJob renderJob = job.Make();
        renderJob.SetThreadCount(c.threads);
        ASSERT_EQ(renderJob.Render(), QVResult(QVResult::kSuccess));

        ASSERT_EQ(tiles.tiles.size(), 6u);
        ASSERT_EQ(last->visits.size(), 6u);
        const bool prepares = c.threads > 1 && !c.host;
        EXPECT_EQ(preparedTiles.size(), prepares ? 5u : 0u);
        for (size_t i = 0; i < last->visits.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(first->visits[i].prepared.data);
            const PreparedTile& prepared = last->visits[i].prepared;
            if (!prepares || i == 0 || (c.failOnSecondTile && i == 1)) {
                EXPECT_FALSE(prepared.data);
                continue;
            }
            ASSERT_TRUE(prepared.data);
            EXPECT_EQ(*std::static_pointer_cast<const IntRect>(prepared.data), tiles.tiles[i]);
            EXPECT_EQ(prepared.tile, tiles.tiles[i]);
            EXPECT_EQ(prepared.input, last->visits[i].inputBounds);
        }
    }
}

// A render that ends while the next tile is being prepared waits for the preparation, which
// reads the render's context, before it returns; one that never started is dropped.
TEST_F(FinalRenderJobTest, AnAbortedRenderOutlivesTheNextTilesPreparation)
{
    FakeDelegate delegate;
    std::atomic<bool> preparing { false };
    delegate.abortWhen = [&preparing] { return preparing.load(); };
    args.delegate = &delegate;
    auto stage = pipeline.AddStage();
    stage->wantInput = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    std::atomic<int> running { 0 };
    stage->prepare = [&](const RenderContext<uint8_t>& context, const Image<uint8_t>&,
                         const IntRect&) -> std::shared_ptr<const void> {
        ++running;
        preparing = true;
        const bool aborted = WaitForAbort(context.abortTester);
        --running;
        if (aborted)
            context.abortTester->ThrowIfAborted();
        return nullptr;
    };
    // One task of the first tile holds the tile until the preparation has started and the
    // render is aborted; the others end at once, so their threads are free to take it up.
    stage->body = [&preparing](FakeTask<uint8_t>& task) {
        if (task.context->tileIndex == 0 && task.index == 0) {
            WaitFor([&preparing] { return preparing.load(); });
            WaitForAbort(task.context->abortTester);
        }
        task.context->abortTester->ThrowIfAborted();
    };
    const ScopedGlobalPoolThreads poolThreads(4);
    FinalRenderJob job = args.Make();
    job.SetThreadCount(4);
    EXPECT_EQ(job.Render(), QVResult(QVResult::kAborted));
    EXPECT_TRUE(preparing.load());
    EXPECT_EQ(running.load(), 0);
}

// An event handler that throws while tasks run: the render trips its abort, waits for every
// task (which read the render's context and tile) and only then returns.
TEST_F(FinalRenderJobTest, ThrowingEventHandlerStopsAndWaitsForTheTasks)
{
    struct ThrowCase {
        std::function<void()> raise;
        int expected;
    };
    const ThrowCase cases[] = {
        { [] { throw std::runtime_error("handler failed"); }, QVResult::kFailed },
        { [] { throw std::bad_alloc(); }, QVResult::kOutOfMemory },
    };
    for (const ThrowCase& c : cases) {
        auto caseFilter = std::make_shared<FakeFilter>();
        auto stage = caseFilter->pipeline8->AddStage();
        stage->fixedTaskCount = 4;
        std::atomic<int> started { 0 }, finished { 0 };
        stage->body = [&](FakeTask<uint8_t>& task) {
            ++started;
            WaitForAbort(task.context->abortTester);
            // Touch what the render owns after the abort, as a slow task would.
            if (task.image)
                task.image->Fill(1);
            const int seed = task.context->imageSeed;
            (void)seed;
            ++finished;
            task.context->abortTester->ThrowIfAborted();
        };
        JobArgs caseArgs = args;
        caseArgs.filter = caseFilter;
        FinalRenderJob job = caseArgs.Make();
        job.SetEventProcessor([&] {
            WaitFor([&] { return started.load() > 0; });
            c.raise();
        });
        EXPECT_EQ(job.Render().Code(), c.expected);
        EXPECT_EQ(finished.load(), started.load());
        EXPECT_FALSE(caseFilter->GetParameters() == caseArgs.parameters);
    }
}

// A render started from an event handler while another waits: it renders on a fresh pipeline
// (the waiting render holds the filter's), and neither render's abort reaches the other.
TEST_F(FinalRenderJobTest, NestedRenderHasItsOwnPipelineAndAbort)
{
    struct NestedCase {
        bool outerAborts;
        bool innerAborts;
    };
    // Both renders' tasks must be able to run at once.
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    for (const NestedCase& c : { NestedCase { true, false }, NestedCase { false, true } }) {
        auto caseFilter = std::make_shared<FakeFilter>();
        std::atomic<bool> innerDone { false };

        // The inner render's tasks end at its abort when it aborts, else at once.
        TaskBody<uint8_t> innerBody = [&c](FakeTask<uint8_t>& task) {
            if (c.innerAborts)
                WaitForAbort(task.context->abortTester);
            task.context->abortTester->ThrowIfAborted();
        };
        std::vector<std::shared_ptr<FakePipeline<uint8_t>>> freshPipelines;
        caseFilter->pipeline8->makeFresh = [&]() -> std::shared_ptr<RenderPipeline<uint8_t>> {
            auto fresh = std::make_shared<FakePipeline<uint8_t>>(100);
            fresh->AddStage()->body = innerBody;
            freshPipelines.push_back(fresh);
            return fresh;
        };
        // The outer render's single task waits for its abort (when it aborts) or for the
        // inner render to be over.
        auto outerStage = caseFilter->pipeline8->AddStage();
        caseFilter->pipeline8->tileSide = 100;
        outerStage->fixedTaskCount = 1;
        outerStage->body = [&](FakeTask<uint8_t>& task) {
            WaitFor([&] {
                return innerDone.load() && (!c.outerAborts || task.context->abortTester->IsAborted());
            });
            task.context->abortTester->ThrowIfAborted();
        };

        FakeDelegate outerDelegate, innerDelegate;
        outerDelegate.abortWhen = [&c] { return c.outerAborts; };
        innerDelegate.abortWhen = [&c] { return c.innerAborts; };
        JobArgs outerArgs = args;
        outerArgs.filter = caseFilter;
        outerArgs.delegate = &outerDelegate;
        JobArgs innerArgs = outerArgs;
        innerArgs.delegate = &innerDelegate;
        innerArgs.multiThreaded = false;
        innerArgs.destination = FilledBuffer(args.layer, 3, 1, 7);

        QVResult innerResult(99);
        int eventRounds = 0;
        FinalRenderJob outer = outerArgs.Make();
        outer.SetEventProcessor([&] {
            // The second round comes after the outer render has polled its delegate once.
            if (++eventRounds != 2)
                return;
            FinalRenderJob inner = innerArgs.Make();
            innerResult = inner.Render();
            innerDone = true;
        });
        const QVResult outerResult = outer.Render();

        EXPECT_EQ(outerResult.Code(), c.outerAborts ? QVResult::kAborted : QVResult::kSuccess);
        EXPECT_EQ(innerResult.Code(), c.innerAborts ? QVResult::kAborted : QVResult::kSuccess);
        ASSERT_EQ(freshPipelines.size(), 1u);
        EXPECT_EQ(freshPipelines[0]->log.front(), "reset");
        EXPECT_EQ(
            std::count(caseFilter->pipeline8->log.begin(), caseFilter->pipeline8->log.end(), "reset"), 1);
        EXPECT_FALSE(caseFilter->pipeline8->IsInUse());
    }
}

TEST_F(FinalRenderJobTest, OversizedOrInvalidOutputIsRefusedBeforeAnything)
{
    const Vector2<int> refused[] = { { kMaxRenderSide + 1, 10 }, { 10, kMaxRenderSide + 1 }, { -1, -1 } };
    args.destination = nullptr;
    auto stage = pipeline.AddStage();
    for (const Vector2<int>& size : refused) {
        filter->outputSize = [size](const Vector2<int>&) { return size; };
        EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    }
    EXPECT_TRUE(pipeline.log.empty());
    EXPECT_TRUE(stage->visits.empty());

    // The largest side itself renders (into a destination of that size).
    for (const IntRect& output : { IntRect(0, 0, kMaxRenderSide, 1), IntRect(0, 0, 1, kMaxRenderSide) }) {
        args.destination = FilledBuffer(output, 3, 1, 7);
        EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess))
            << output.Width() << " x " << output.Height();
    }
    EXPECT_FALSE(stage->visits.empty());
    args.destination = nullptr;
    pipeline.log.clear();

    filter->outputSize = nullptr;
    for (double scale : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e300 }) {
        args.scale = scale;
        EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed)) << scale;
    }
    EXPECT_TRUE(pipeline.log.empty());
}

TEST_F(FinalRenderJobTest, DepthChoosesThePipelineAndUnknownDepthsFail)
{
    auto stage16 = filter->pipeline16->AddStage();
    args.format = PixelOrganization::MakeGray();
    args.source = FilledBuffer(args.layer, 1, 2, 32768);
    args.destination = FilledBuffer(args.layer, 1, 2, 0);
    filter->pipeline16->AddStage()->wantInput
        = [](const IntRect& tile, Vector2<int>&, IntRect& rect) { rect = tile; };
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kSuccess));
    EXPECT_FALSE(stage16->visits.empty());
    EXPECT_TRUE(pipeline.log.empty());
    EXPECT_EQ(Sample(*args.destination, 9, 5, 0), 32768);

    args.source = FilledBuffer(args.layer, 1, 4, 0);
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    args.source = nullptr;
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
}

TEST_F(FinalRenderJobTest, LocalSourceIsCopiedConvertedOrResampled)
{
    // 16-bit source read by an 8-bit fetch at the source's size: converted.
    args.source = FilledBuffer(IntRect(0, 0, 4, 4), 3, 2, 32768);
    FinalRenderJob job = args.Make();
    QVImageBuffer bytes(IntRect(1, 1, 3, 3), 3, 1);
    EXPECT_EQ(job.FetchSourceRegion(bytes, Vector2<int>(4, 4)), 0);
    EXPECT_EQ(Sample(bytes, 1, 1, 0), 255);
    EXPECT_EQ(Sample(bytes, 2, 2, 2), 255);

    // Resampled to another size: a constant stays constant, at both depths.
    for (int sampleBytes : { 1, 2 }) {
        args.source = FilledBuffer(IntRect(0, 0, 8, 8), 3, sampleBytes, 100);
        FinalRenderJob resampling = args.Make();
        QVImageBuffer part(IntRect(4, 4, 12, 12), 3, sampleBytes);
        EXPECT_EQ(resampling.FetchSourceRegion(part, Vector2<int>(16, 16)), 0);
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                ASSERT_EQ(Sample(part, x, y, 1), 100) << sampleBytes << " " << x << "," << y;
    }

    // Layouts that do not fit the render's format are refused instead of read out of bounds.
    args.source = FilledBuffer(IntRect(0, 0, 4, 4), 1, 1, 0);
    QVImageBuffer rgb(IntRect(0, 0, 4, 4), 3, 1);
    EXPECT_EQ(args.Make().FetchSourceRegion(rgb, Vector2<int>(4, 4)), -1);
    args.source = FilledBuffer(IntRect(0, 0, 4, 4), 3, 1, 0);
    QVImageBuffer wide(IntRect(0, 0, 4, 4), 3, 2);
    EXPECT_EQ(args.Make().FetchSourceRegion(wide, Vector2<int>(4, 4)), -1);
    args.source = nullptr;
    EXPECT_EQ(args.Make().FetchSourceRegion(rgb, Vector2<int>(4, 4)), -1);
}

} // namespace

TEST_F(FinalRenderJobTest, DelegateHelpersForwardProgressAndAskWhetherToStop)
{
    FakeDelegate delegate;
    args.delegate = &delegate;
    FinalRenderJob job = args.Make();
    job.ReportProgress(0.25);
    job.ReportProgress(1.0);
    EXPECT_EQ(delegate.progress, (std::vector<double> { 0.25, 1.0 }));
    EXPECT_FALSE(job.IsAborted());
    delegate.abortWhen = [] { return true; };
    EXPECT_TRUE(job.IsAborted());
    EXPECT_EQ(delegate.abortQueries, 2);

    args.delegate = nullptr;
    FinalRenderJob alone = args.Make();
    alone.ReportProgress(0.5); // nobody to tell
    EXPECT_FALSE(alone.IsAborted());
}

TEST_F(FinalRenderJobTest, SourceDepthAndMaskComeFromTheHostOrTheLocalBuffers)
{
    EXPECT_EQ(args.Make().GetSourceDepth(), 1);
    args.source = FilledBuffer(IntRect(0, 0, 10, 6), 3, 2, 0);
    EXPECT_EQ(args.Make().GetSourceDepth(), 2);
    args.source = nullptr;
    EXPECT_EQ(args.Make().GetSourceDepth(), 0);
    EXPECT_FALSE(args.Make().HasMask());
    args.outputMask = FilledBuffer(IntRect(0, 0, 10, 6), 1, 1, 9);
    EXPECT_TRUE(args.Make().HasMask());

    // With a host adapter the host answers, whatever the local buffers say.
    FakeHostAdapter host;
    host.bytesPerChannel = 2;
    args.host = &host;
    EXPECT_EQ(args.Make().GetSourceDepth(), 2);
    EXPECT_FALSE(args.Make().HasMask());
    host.hasMask = true;
    EXPECT_TRUE(args.Make().HasMask());
}

TEST_F(FinalRenderJobTest, WriteDestinationRegionGoesToTheHostOrIntoTheDestination)
{
    // Local: the tile's overlap with the destination is copied, nothing else changes.
    const auto tile = FilledBuffer(IntRect(8, 4, 12, 8), 3, 1, 200);
    EXPECT_EQ(args.Make().WriteDestinationRegion(*tile), 0);
    EXPECT_EQ(Sample(*args.destination, 8, 4, 0), 200);
    EXPECT_EQ(Sample(*args.destination, 9, 5, 2), 200);
    EXPECT_EQ(Sample(*args.destination, 7, 5, 0), 7);
    EXPECT_EQ(Sample(*args.destination, 8, 3, 1), 7);
    EXPECT_EQ(args.Make().WriteDestinationRegion(*FilledBuffer(IntRect(0, 0, 2, 2), 4, 1, 1)), -1);
    args.destination = nullptr;
    EXPECT_EQ(args.Make().WriteDestinationRegion(*tile), -1);

    FakeHostAdapter host;
    args.host = &host;
    EXPECT_EQ(args.Make().WriteDestinationRegion(*tile), 0);
    host.writeResult = -43;
    EXPECT_EQ(args.Make().WriteDestinationRegion(*tile), -43);
    EXPECT_EQ(host.writtenTiles, (IntRectList { IntRect(8, 4, 12, 8), IntRect(8, 4, 12, 8) }));
}

TEST_F(FinalRenderJobTest, FetchMaskRegionReadsTheHostOrTheLocalSourceMask)
{
    QVImageBuffer mask(IntRect(2, 1, 6, 5), 1, 1);
    EXPECT_EQ(args.Make().FetchMaskRegion(mask), -1); // no local source-scale mask
    args.sourceMask = FilledBuffer(IntRect(0, 0, 4, 3), 1, 1, 60);
    EXPECT_EQ(args.Make().FetchMaskRegion(mask), 0);
    EXPECT_EQ(Sample(mask, 2, 1, 0), 60);
    EXPECT_EQ(Sample(mask, 3, 2, 0), 60);
    args.sourceMask = FilledBuffer(IntRect(0, 0, 4, 3), 1, 2, 60);
    EXPECT_EQ(args.Make().FetchMaskRegion(mask), -1); // another sample size

    FakeHostAdapter host;
    host.maskValue = 180;
    args.host = &host;
    EXPECT_EQ(args.Make().FetchMaskRegion(mask), 0);
    EXPECT_EQ(Sample(mask, 5, 4, 0), 180);
    host.maskReadResult = -5;
    EXPECT_EQ(args.Make().FetchMaskRegion(mask), -5);
    EXPECT_EQ(host.maskReads, (IntRectList { IntRect(2, 1, 6, 5), IntRect(2, 1, 6, 5) }));
}

// A task that fails stops its running siblings at once, and the render reports that failure.
TEST_F(FinalRenderJobTest, FailingTaskStopsItsSiblings)
{
    auto stage = pipeline.AddStage();
    stage->fixedTaskCount = 3;
    std::atomic<int> stopped { 0 };
    stage->body = [&stopped](FakeTask<uint8_t>& task) {
        if (task.index == 0)
            throw RenderException();
        if (WaitForAbort(task.context->abortTester))
            ++stopped;
        task.context->abortTester->ThrowIfAborted();
    };
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kFailed));
    EXPECT_EQ(stopped.load(), 2);
    EXPECT_EQ(stage->visits.size(), 1u);
}

// Outside code stops every running final render through the process-wide flag; no render
// clears it, so a render that starts and ends inside another (from its event handler) leaves
// the outer render's abort standing.
TEST_F(FinalRenderJobTest, ProcessWideAbortEndsTheRenderAndOutlivesANestedRender)
{
    struct FlagReset {
        ~FlagReset() { gFinalRenderAbortFlag = false; }
    } reset;
    auto stage = pipeline.AddStage();
    stage->body = [](FakeTask<uint8_t>& task) {
        if (task.index == 0)
            gFinalRenderAbortFlag = true;
        WaitForAbort(task.context->abortTester);
        task.context->abortTester->ThrowIfAborted();
    };
    EXPECT_EQ(args.Make().Render(), QVResult(QVResult::kAborted));
    EXPECT_TRUE(gFinalRenderAbortFlag.load());

    // A nested render, run from the outer render's event processing, ends (aborted too); the
    // outer render still ends aborted.
    auto nestedFilter = std::make_shared<FakeFilter>();
    nestedFilter->pipeline8->AddStage();
    JobArgs nestedArgs = args;
    nestedArgs.filter = nestedFilter;
    gFinalRenderAbortFlag = false;
    auto outerStage = std::make_shared<FakeFilter>();
    auto outer = outerStage->pipeline8->AddStage();
    std::atomic<bool> nestedRan { false };
    outer->body = [](FakeTask<uint8_t>& task) {
        WaitForAbort(task.context->abortTester);
        task.context->abortTester->ThrowIfAborted();
    };
    JobArgs outerArgs = args;
    outerArgs.filter = outerStage;
    FinalRenderJob outerJob = outerArgs.Make();
    outerJob.SetEventProcessor([&] {
        if (nestedRan.exchange(true))
            return;
        gFinalRenderAbortFlag = true;
        nestedArgs.Make().Render();
    });
    EXPECT_EQ(outerJob.Render(), QVResult(QVResult::kAborted));
    EXPECT_TRUE(nestedRan.load());
    EXPECT_TRUE(gFinalRenderAbortFlag.load());
}
