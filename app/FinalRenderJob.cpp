// The final-render executor: set-up, the tile and stage loops, and the polling wait.
#include "app/FinalRenderJob.h"

#include "app/IHostAdapter.h"
#include "app/ProgressAbortDelegate.h"
#include "app/SourceRows.h"
#include "filter/Filter.h"
#include "filter/FilterRenderPlan.h"
#include "base/Image.h"
#include "imaging/ResampleImage.h"
#include "imaging/SourceDepth.h"
#include "base/AbortTester.h"
#include "base/PoolWork.h"
#include "render/FinalRenderingAbort.h"
#include "render/FinalRenderingProgress.h"
#include "render/ProcessTask.h"
#include "base/ProgressRange.h"
#include "render/RenderLimits.h"
#include "render/RenderPlan.h"
#include "render/RenderPipeline.h"
#include "render/RenderStageTaskProgress.h"
#include "render/SourceRowSupply.h"
#include "render/TileRenderStageTask.h"
#include "render/ResizeInputRect.h"
#include "render/ResizeRenderStage.h"
#include "render/TolvanRenderPipeline.h"
#include "base/TolvanParameterKeys.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

// The abort state of one render: its own flag, which the polling thread and a failing task set,
// or the process-wide final-render abort, which outside code sets to stop every running final
// render. A render never clears the process-wide flag, so a nested render's end cannot undo
// an abort meant for the render around it, and its own abort does not trip the outer render.
class RenderAbortFlag : public AbortTester {
public:
    bool IsAborted() override
    {
        return flag.load(std::memory_order_relaxed) || gFinalRenderAbortFlag.load(std::memory_order_relaxed);
    }
    void Set() { flag.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> flag { false };
};

namespace {

// Bands as wide as region, each of at most the largest tile's area, in place of the tiles; the
// tiles themselves when there are fewer than two or a band of that area would be thinner than
// kMinimumBandRows.
IntRectList FullWidthBands(const IntRect& region, const IntRectList& tiles)
{
    constexpr int kMinimumBandRows = 64;
    if (region.IsEmpty() || tiles.size() < 2)
        return tiles;
    int64_t area = 0;
    for (const IntRect& tile : tiles)
        area = std::max(area, static_cast<int64_t>(tile.Width()) * tile.Height());
    const int64_t rows = area / region.Width();
    if (rows < kMinimumBandRows)
        return tiles;
    IntRectList bands;
    for (int top = region.top; top < region.bottom;) {
        const int bottom = static_cast<int>(std::min<int64_t>(region.bottom, top + rows));
        bands.push_back(IntRect(region.left, top, region.right, bottom));
        top = bottom;
    }
    return bands;
}

// floor(v × scale + 0.5) as int; nothing when it does not fit.
std::optional<int32_t> ScaleEdge(int32_t v, double scale)
{
    const double scaled = std::floor(v * scale + 0.5);
    if (!(scaled >= std::numeric_limits<int32_t>::min() && scaled <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(scaled);
}

std::optional<IntRect> ScaleRect(const IntRect& r, double scale)
{
    const auto left = ScaleEdge(r.left, scale);
    const auto top = ScaleEdge(r.top, scale);
    const auto right = ScaleEdge(r.right, scale);
    const auto bottom = ScaleEdge(r.bottom, scale);
    if (!left || !top || !right || !bottom)
        return std::nullopt;
    return IntRect(*left, *top, *right, *bottom);
}

bool IsAcceptableOutputSize(const Vector2<int>& size)
{
    return size.x >= 0 && size.y >= 0 && size.x <= kMaxRenderSide && size.y <= kMaxRenderSide;
}

PixelOrganization MaskFormat()
{
    return PixelOrganization::MakeSingleChannel();
}

// The local source (at the destination's depth) into destination, whose bounds lie in full, the
// scaled source's space: copied when the source has that size, else resampled.
template <typename T>
void CopyOrResampleSource(
    const QVImageBuffer& source, QVImageBuffer& destination, const PixelOrganization& format, const IntRect& full)
{
    Image<T> target = Image<T>::View(destination, format);
    const Image<T> from = Image<T>::View(source, format);
    if (from.Bounds() == full)
        target.CopyFrom(from, target.Bounds());
    else
        ResampleImage(target, from, from.Bounds(), full, kResampleTriangle);
}

// A stage's map function: passes the gate with the top of the part of the output tile the
// task writes, runs the task, then reports that part when the task succeeded and its stage
// finishes the tile in place.
template <typename T> class ReportingProcessTask {
public:
    using result_type = QVResult;

    // onDelivered: hands a finished part's samples on before onWritten hears of it, or none;
    // onFailed: called when it throws, to stop the task's siblings.
    ReportingProcessTask(ProcessTask<T> taskRunner, std::function<void(const IntRect&)> onWritten,
        std::function<void(const IntRect&)> onStarting = {}, std::function<void(const IntRect&)> onDelivered = {},
        std::function<void()> onFailed = {})
        : process(std::move(taskRunner))
        , written(std::move(onWritten))
        , starting(std::move(onStarting))
        , delivered(std::move(onDelivered))
        , failed(std::move(onFailed))
    {
    }

    QVResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        const auto* tileTask = dynamic_cast<const TileRenderStageTask<T>*>(task.get());
        const bool writesRegion = tileTask && tileTask->image && !tileTask->image->Bounds().IsEmpty();
        if (starting && writesRegion) {
            // A gate that fails only lets the task start.
            try {
                starting(tileTask->image->Bounds());
            } catch (...) {
            }
        }
        QVResult result = process(task);
        if (delivered && result.Succeeded() && writesRegion) {
            // A part its taker could not take fails the task, as a failure inside it would.
            try {
                delivered(tileTask->image->Bounds());
            } catch (...) {
                result = QVResult::FromCurrentException();
                if (failed)
                    failed();
                return result;
            }
        }
        if (written && result.Succeeded() && writesRegion)
            written(tileTask->image->Bounds());
        return result;
    }

private:
    ProcessTask<T> process;
    std::function<void(const IntRect&)> written;
    std::function<void(const IntRect&)> starting;
    std::function<void(const IntRect&)> delivered;
    std::function<void()> failed;
};

// One stage's tasks on the pool, one helper per thread, each result kept in the task's place.
// Whoever leaves the scope, by return or by exception, first trips the abort and waits, so no
// task outlives the context, tile and map it reads.
template <typename T> class StageRun {
public:
    StageRun(const RenderStageTaskList<T>& stageTasks, ReportingProcessTask<T> runner, int threadCount,
        RenderAbortFlag& renderAbort)
        : tasks(stageTasks)
        , process(std::move(runner))
        , results(tasks.size())
        , work([this](int i) { results[size_t(i)] = process(tasks[size_t(i)]); })
        , abort(renderAbort)
        , run(int(tasks.size()), std::max(1, threadCount), work)
    {
    }
    ~StageRun()
    {
        if (!run.Finished())
            abort.Set();
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    bool Finished() const { return run.Finished(); }
    // Waits up to one poll interval, returning as soon as every task has ended.
    void SleepUntilNextPoll() const { run.WaitFinished(kPollInterval); }
    // The stage's result once every task has ended (ReduceRenderResults).
    QVResult Result() const
    {
        QVResult total;
        for (const QVResult& result : results)
            ReduceRenderResults(total, result);
        return total;
    }

private:
    static constexpr std::chrono::milliseconds kPollInterval { 33 };

    const RenderStageTaskList<T>& tasks;
    const ReportingProcessTask<T> process;
    std::vector<QVResult> results;
    const std::function<void(int)> work;
    RenderAbortFlag& abort;
    // Last, so that it is the first to go: its destructor waits for the tasks that run.
    PoolWorkRun run;
};

} // namespace

// The last stage's work for a later tile (RenderStage::PrepareTile), queued on the pool behind
// the current tile's tasks as one helper: it starts as soon as a thread runs out of those tasks,
// so the threads that would wait for the tile's last strips make the next tile's inputs
// instead. Destroying it takes a preparation that never started back off the queue and waits
// for one that runs, so it must go before the context it copied pointers from.
template <class T> class FinalRenderJob::TilePreparation {
public:
    TilePreparation(RenderStage<T>& stage, const RenderContext<T>& renderContext, std::shared_ptr<Image<T>> tileInput,
        const IntRect& tileRect, int threadCount)
        : context(WithoutTile(renderContext))
        , input(std::move(tileInput))
        , tile(tileRect)
        , work([this, &stage, threadCount](int) {
            try {
                prepared = stage.PrepareTile(threadCount, context, *input, tile);
            } catch (...) {
                // The tile makes its inputs itself, and meets the failure again if it lasts.
                prepared.reset();
            }
        })
        , run(1, 1, work)
    {
    }
    TilePreparation(const TilePreparation&) = delete;
    TilePreparation& operator=(const TilePreparation&) = delete;

    const IntRect& Tile() const { return tile; }
    // What was prepared, once it is done: run here if no thread has taken it yet.
    PreparedTile Take()
    {
        run.Join();
        return PreparedTile { tile, input->Bounds(), std::move(prepared) };
    }

private:
    // The render's context without the current tile's input, image and preparation.
    static RenderContext<T> WithoutTile(const RenderContext<T>& renderContext)
    {
        RenderContext<T> copy = renderContext;
        copy.inputImage.reset();
        copy.outputTile.reset();
        copy.prepared = PreparedTile();
        copy.finishedParts = nullptr;
        return copy;
    }

    const RenderContext<T> context;
    const std::shared_ptr<Image<T>> input;
    const IntRect tile;
    std::shared_ptr<const void> prepared;
    const std::function<void(int)> work;
    // Last, so that it is the first to go.
    PoolWorkRun run;
};

FinalRenderJob::FinalRenderJob(IHostAdapter* hostAdapter_, ProgressAbortDelegate* progressDelegate_,
    std::shared_ptr<Filter> filter_, double scale_, bool multiThreaded_, const FilterParameters& parameters_,
    bool standaloneHost_, bool maskFromTransparency_, const PixelOrganization& pixelFormat_,
    const IntRect& layerRect_, const IntRect& selectionRect_, const IntRect& documentRect_,
    int32_t imageSeed_, int32_t renderMode_, std::shared_ptr<QVImageBuffer> source_,
    std::shared_ptr<QVImageBuffer> destination_, std::shared_ptr<QVImageBuffer> outputMask_,
    std::shared_ptr<QVImageBuffer> sourceMask_)
    : hostAdapter(hostAdapter_)
    , progressDelegate(progressDelegate_)
    , filter(std::move(filter_))
    , scale(scale_)
    , multiThreaded(multiThreaded_)
    , standaloneHost(standaloneHost_)
    , maskFromTransparency(maskFromTransparency_)
    , parameters(parameters_)
    , pixelFormat(pixelFormat_)
    , layerRect(layerRect_)
    , selectionRect(selectionRect_)
    , documentRect(documentRect_)
    , imageSeed(imageSeed_)
    , renderMode(renderMode_)
    , source(std::move(source_))
    , destination(std::move(destination_))
    , outputMask(std::move(outputMask_))
    , sourceMask(std::move(sourceMask_))
{
    pixelFormat.UpdateChannels();
}

namespace {

// Wait loops of renders on this thread that are turning events at the moment.
thread_local int tRenderEventLoops = 0;

} // namespace

bool FinalRenderJob::TurningEventsInRender()
{
    return tRenderEventLoops > 0;
}

void FinalRenderJob::SetEventProcessor(std::function<void()> processEvents)
{
    eventProcessor = std::move(processEvents);
}

void FinalRenderJob::SetRendersIntoDestination(bool inPlace)
{
    rendersIntoDestination = inPlace;
}

void FinalRenderJob::SetRegionFinishedCallback(RegionFinishedCallback callback)
{
    regionFinished = std::move(callback);
}

void FinalRenderJob::SetRegionStartGate(RegionStartGate gate)
{
    regionStartGate = std::move(gate);
}

void FinalRenderJob::SetRegionPixelsCallback(RegionPixelsCallback callback)
{
    regionPixels = std::move(callback);
}

bool FinalRenderJob::TasksRenderApart() const
{
    return regionPixels && !hostAdapter && destination;
}

void FinalRenderJob::ReportRegionFinished(const IntRect& region) const
{
    if (!regionFinished || hostAdapter || !destination)
        return;
    try {
        regionFinished(region);
    } catch (...) {
        // A callback that breaks its contract does not take a task or the render down with it.
    }
}

void FinalRenderJob::SetSourceRows(std::shared_ptr<SourceRows> rows)
{
    sourceRows = std::move(rows);
}

void FinalRenderJob::SetThreadCount(int count)
{
    requestedThreadCount = std::max(0, count);
}

QVResult FinalRenderJob::Render()
{
    if (!filter)
        return QVResult::kFailed;
    // Exceptions never leave: callers run this from the GUI thread's event handlers.
    const QVResult result = [this]() -> QVResult {
        try {
            const int depth = GetSourceDepth();
            if (depth == 2)
                return RenderWithFilterPipeline<unsigned short>();
            if (depth == 1)
                return RenderWithFilterPipeline<unsigned char>();
            return QVResult::kFailed;
        } catch (...) {
            return QVResult::FromCurrentException();
        }
    }();
    // A render stopped because its output could no longer be taken has failed, not been cancelled.
    if (result.code == QVResult::kAborted && WriteHasFailed())
        return QVResult::kFailed;
    return result;
}

void FinalRenderJob::SetWriteFailedTest(WriteFailedTest test)
{
    writeFailed = std::move(test);
}

bool FinalRenderJob::WriteHasFailed() const
{
    return writeFailed && writeFailed();
}

template <class T> QVResult FinalRenderJob::RenderWithFilterPipeline()
{
    const std::shared_ptr<RenderPipeline<T>> pipeline = filter->Pipeline<T>();
    if (!pipeline)
        return QVResult::kFailed;
    return RenderTiles(*pipeline);
}

template <class T> QVResult FinalRenderJob::RenderTiles(RenderPipeline<T>& pipeline)
{
    try {
        // A pipeline keeps per-render state (the whole-image analysis), so a render that
        // starts while another holds it (from an event handler of that render's wait, say)
        // renders on a fresh pipeline of the same kind.
        RenderPipelineLease<T> lease(pipeline);
        if (lease.Acquired())
            return RenderTilesUnguarded(pipeline);
        const std::shared_ptr<RenderPipeline<T>> fresh = pipeline.CreateFresh();
        if (!fresh) {
            qWarning("Render refused: its pipeline is in use by another render.");
            return QVResult::kFailed;
        }
        RenderPipelineLease<T> freshLease(*fresh);
        return RenderTilesUnguarded(*fresh);
    } catch (...) {
        return QVResult::FromCurrentException();
    }
}

template <class T> QVResult FinalRenderJob::RenderTilesUnguarded(RenderPipeline<T>& pipeline)
{
    // --- Set-up
    usedCrop.reset();
    if (!std::isfinite(scale) || scale <= 0) {
        qWarning("Render refused: the render scale %g is not a positive finite number.", scale);
        return QVResult::kFailed;
    }
    const auto scaledLayer = ScaleRect(layerRect, scale);
    const auto scaledSelection = ScaleRect(selectionRect, scale);
    if (!scaledLayer || !scaledSelection) {
        qWarning("Render refused: the scaled layer or selection rectangle is out of range.");
        return QVResult::kFailed;
    }

    // Everything the render depends on is decided here, once, on this thread.
    const RenderPlan plan = MakeFilterRenderPlan(parameters, filter.get());

    Vector2<int> outputSize;
    if (destination)
        outputSize = destination->bounds.Size();
    else
        filter->OutputSize(renderMode, plan.parameters, scaledLayer->Size(), outputSize);
    if (!IsAcceptableOutputSize(outputSize)) {
        qWarning("Render refused: the output size %d x %d is beyond %d pixels a side.", outputSize.x,
            outputSize.y, kMaxRenderSide);
        return QVResult::kFailed;
    }
    const IntRect outputRect(0, 0, outputSize.x, outputSize.y);
    // Local buffers are copied byte for byte, so their layout must be the render's.
    const int pixelBytes = pixelFormat.channels * static_cast<int>(sizeof(T));
    if (!hostAdapter && destination && destination->pixelBytes != pixelBytes) {
        qWarning("Render refused: the destination's pixel layout differs from the render's.");
        return QVResult::kFailed;
    }

    IntRect region;
    filter->InputRectForOutputRect(*scaledSelection, plan.parameters, region);
    region.Intersect(outputRect);

    IntRectList tiles = pipeline.GetTiles(region, plan);
    // A caller that writes the image out while it renders needs it from the top down, and a row
    // is only final once every tile across it is: such a render goes in full-width bands of at
    // most a tile's area. Tiles are independent, so neither their shape nor their order changes
    // a sample. A host takes its tiles in the list's order.
    if (regionFinished && !hostAdapter) {
        tiles = FullWidthBands(region, tiles);
        std::stable_sort(tiles.begin(), tiles.end(),
            [](const IntRect& a, const IntRect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    }
    FinalRenderingProgress progress(tiles);
    RenderAbortFlag abort;

    // --- Masks
    RenderMasks<T> masks;
    const int maskResult = FetchMasks(*scaledSelection, masks);
    if (maskResult != 0)
        return maskResult;

    // --- Context
    RenderContext<T> context = MakeContext(*scaledLayer, *scaledSelection, outputRect, masks, plan, abort);
    context.tileCount = static_cast<int32_t>(tiles.size());

    pipeline.Reset(true);
    pipeline.Prepare(plan.parameters);

    const int threadCount = multiThreaded ? RenderThreadCount(requestedThreadCount) : 1;

    // --- Tiles
    // After the context, so that a preparation still queued or running ends before it.
    std::unique_ptr<TilePreparation<T>> preparation;
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (WriteHasFailed())
            abort.Set();
        if (abort.IsAborted())
            return QVResult::kAborted;
        context.tileIndex = static_cast<int32_t>(i);
        const IntRect* nextTile = i + 1 < tiles.size() ? &tiles[i + 1] : nullptr;
        const QVResult tileResult
            = RenderTile(pipeline, context, tiles[i], progress, abort, threadCount, nextTile, preparation);
        if (!tileResult.Succeeded())
            return tileResult;
        ReportRegionFinished(tiles[i]);
        progress.CompleteTile(static_cast<int>(i));
    }

    // --- Completion
    RecordUsedCrop(pipeline, context);
    filter->SetParameters(parameters);
    if (!tiles.empty())
        ReportProgress(1.0);
    return QVResult::kSuccess;
}

template <class T> int FinalRenderJob::FetchMasks(const IntRect& scaledSelection, RenderMasks<T>& masks)
{
    if (!HasMask())
        return 0;
    masks.source = Image<T>::Create(selectionRect, MaskFormat());
    const int readResult = FetchMaskRegion(masks.source->buffer);
    if (readResult != 0)
        return readResult;
    if (outputMask) {
        if (outputMask->pixelBytes != static_cast<int>(sizeof(T)))
            return QVResult::kFailed;
        masks.output = Image<T>::Create(scaledSelection, MaskFormat());
        masks.output->buffer.CopyFrom(scaledSelection, *outputMask);
    } else {
        masks.output = std::make_shared<Image<T>>(Image<T>::View(masks.source->buffer, MaskFormat()));
    }
    return 0;
}

template <class T>
RenderContext<T> FinalRenderJob::MakeContext(const IntRect& scaledLayer, const IntRect& scaledSelection,
    const IntRect& outputRect, const RenderMasks<T>& masks, const RenderPlan& plan, RenderAbortFlag& abort) const
{
    RenderContext<T> context;
    context.layerRect = layerRect;
    context.selectionRect = selectionRect;
    context.documentRect = documentRect;
    context.scaledLayerRect = scaledLayer;
    context.outputRect = outputRect;
    context.scaledSelectionRect = scaledSelection;
    context.outputMask = masks.output.get();
    context.sourceMask = masks.source.get();
    context.parameters = &plan.parameters;
    context.plan = &plan;
    context.abortTester = &abort;
    context.outputPixelsPerRenderedPixel = 1.0 / scale;
    context.maskFromTransparency = maskFromTransparency;
    context.previewRender = false;
    context.renderMode = renderMode;
    context.imageSeed = imageSeed;
    context.sourceRows = sourceRows && !hostAdapter ? sourceRows.get() : nullptr;
    return context;
}

template <class T> std::shared_ptr<Image<T>> FinalRenderJob::MakeTileImage(const IntRect& tileRect)
{
    if (rendersIntoDestination && !hostAdapter && destination && tileRect.EnclosedBy(destination->bounds)
        && destination->bytesPerSample == static_cast<int>(sizeof(T))
        && destination->channels == pixelFormat.channels)
        return std::make_shared<Image<T>>(Image<T>::View(destination->SubView(tileRect), pixelFormat));
    return Image<T>::Create(tileRect, pixelFormat);
}

template <class T>
QVResult FinalRenderJob::RenderTile(RenderPipeline<T>& pipeline, RenderContext<T>& context, const IntRect& tileRect,
    FinalRenderingProgress& progress, RenderAbortFlag& abort, int threadCount, const IntRect* nextTile,
    std::unique_ptr<TilePreparation<T>>& preparation)
{
    const std::shared_ptr<Image<T>> tile = MakeTileImage<T>(tileRect);
    // The context never keeps a tile, an input or a preparation past the tile, whichever way it ends.
    struct ContextScope {
        RenderContext<T>& context;
        ~ContextScope()
        {
            context.inputImage.reset();
            context.outputTile.reset();
            context.prepared = PreparedTile();
            context.finishedParts = nullptr;
        }
    } scope { context };

    double totalWeight = 0;
    for (const auto& stage : pipeline.Stages())
        totalWeight += stage->GetProgressWeight(context);
    double rangeStart = 0;
    const auto& stages = pipeline.Stages();
    for (const auto& stage : stages) {
        const double weight = stage->GetProgressWeight(context);
        // A tile whose stages all weigh nothing moves no progress.
        const double share = totalWeight > 0 ? weight / totalWeight : 0.0;
        ProgressRange stageRange(&progress, rangeStart, rangeStart + share);

        // A stage that does not hold the source rows it reads has its input's held while it runs.
        HeldSourceRows heldInput;
        const int fetchResult = FetchStageInputs(*stage, context, *tile, heldInput);
        if (fetchResult != 0)
            return fetchResult;
        context.outputTile = tile;
        const bool last = &stage == &stages.back();
        if (last) {
            if (preparation && preparation->Tile() == tileRect)
                context.prepared = preparation->Take();
            preparation.reset();
        }
        // The next tile's preparation queues behind this tile's tasks. One thread alone would
        // only take it up after them, so it is left to the tile itself then.
        std::function<void()> prepareNext;
        if (last && nextTile && threadCount > 1 && (!context.sourceRows || stage->HoldsSourceRows())) {
            prepareNext = [&] {
                Vector2<int> inputSize;
                const IntRect inputRect = StageInputRect(*stage, context, *nextTile, inputSize);
                if (std::shared_ptr<Image<T>> input = SourceView<T>(inputRect, inputSize))
                    preparation = std::make_unique<TilePreparation<T>>(
                        *stage, context, std::move(input), *nextTile, threadCount);
            };
        }
        // What the last stage writes into a tile rendered in place is final there; with a
        // pixels callback, a stage that hands its parts over sends them to it instead.
        const bool reportsTasks = !tile->OwnsData() && last;
        // A part the callback cannot take fails the task that finished it, and with it the render.
        const bool partsOut = reportsTasks && TasksRenderApart();
        context.finishedParts = partsOut && stage->HandsOverParts() ? &regionPixels : nullptr;
        // A stage that writes into the tile has each finished part handed on from there.
        std::function<void(const IntRect&)> fromTile;
        if (partsOut && !context.finishedParts)
            fromTile = [this, &tile](const IntRect& region) {
                const Image<T> part = tile->SubImage(region);
                regionPixels(region, part.buffer);
            };
        const QVResult stageResult = RunStageTasks(
            *stage, context, stageRange, progress, abort, threadCount, reportsTasks, prepareNext, fromTile);
        context.finishedParts = nullptr;
        if (!stageResult.Succeeded())
            return stageResult;
        context.inputImage.reset();
        rangeStart += share;
    }

    // A tile rendered in place is already in the destination.
    if (tile->OwnsData()) {
        const int writeResult = WriteDestinationRegion(tile->buffer);
        if (writeResult != 0)
            return writeResult;
        if (TasksRenderApart())
            regionPixels(tileRect, tile->buffer);
    }
    return QVResult::kSuccess;
}

template <class T>
IntRect FinalRenderJob::StageInputRect(
    RenderStage<T>& stage, const RenderContext<T>& context, const IntRect& tile, Vector2<int>& inputSize) const
{
    inputSize = context.scaledLayerRect.Size();
    IntRect inputRect;
    stage.GetInputRect(tile, context.scaledSelectionRect, context, inputSize, inputRect);
    inputRect.Intersect(IntRect(0, 0, inputSize.x, inputSize.y));
    return inputRect;
}

template <class T>
std::shared_ptr<Image<T>> FinalRenderJob::SourceView(const IntRect& inputRect, const Vector2<int>& inputSize) const
{
    const IntRect full(0, 0, inputSize.x, inputSize.y);
    if (inputRect.IsEmpty() || hostAdapter || !source || source->bounds != full
        || source->bytesPerSample != static_cast<int>(sizeof(T)) || source->channels != pixelFormat.channels)
        return nullptr;
    // A local source at the size asked for is read in place: a copy would be the same samples.
    return std::make_shared<Image<T>>(Image<T>::View(source->SubView(inputRect), pixelFormat));
}

template <class T>
int FinalRenderJob::FetchStageInputs(
    RenderStage<T>& stage, RenderContext<T>& context, Image<T>& tile, HeldSourceRows& held)
{
    Vector2<int> inputSize;
    const IntRect inputRect = StageInputRect(stage, context, tile.Bounds(), inputSize);
    if (!inputRect.IsEmpty()) {
        std::shared_ptr<Image<T>> input = SourceView<T>(inputRect, inputSize);
        // A view of a source read as the render comes to it: its rows are there only as long as
        // they are held.
        HeldSourceRows copied;
        if (input && context.sourceRows) {
            if (!stage.HoldsSourceRows())
                held = HeldSourceRows(context.sourceRows, inputRect);
            else if (stage.CopiesInputIntoTile(context))
                copied = HeldSourceRows(context.sourceRows, inputRect);
        }
        if (!input) {
            input = Image<T>::Create(inputRect, pixelFormat);
            const int fetchResult = FetchSourceRegion(input->buffer, inputSize);
            if (fetchResult != 0)
                return fetchResult;
        }
        context.inputImage = input;
        if (stage.CopiesInputIntoTile(context))
            tile.CopyFrom(*input);
    }
    if (auto auxiliary = stage.CreateAuxiliaryInput(pixelFormat, context)) {
        const int fetchResult = FetchSourceRegion(*auxiliary, auxiliary->bounds.Size());
        if (fetchResult != 0)
            return fetchResult;
    }
    return QVResult::kSuccess;
}

template <class T>
QVResult FinalRenderJob::RunStageTasks(RenderStage<T>& stage, RenderContext<T>& context, ProgressRange& stageRange,
    FinalRenderingProgress& progress, RenderAbortFlag& abort, int threadCount, bool reportsTasks,
    const std::function<void()>& started, const std::function<void(const IntRect&)>& delivered)
{
    RenderStageTaskList<T> tasks = stage.CreateTasks(threadCount, context);
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
    sinks.reserve(tasks.size());
    for (const auto& task : tasks) {
        sinks.push_back(std::make_shared<RenderStageTaskProgress>());
        task->SetProgressSink(sinks.back());
    }

    // A failing task stops its siblings; the stage then reports that one failure.
    std::function<void(const IntRect&)> taskWritten;
    std::function<void(const IntRect&)> taskStarting;
    if (reportsTasks && regionFinished) {
        taskWritten = [this](const IntRect& region) { ReportRegionFinished(region); };
        // The same renders as ReportRegionFinished reports; every way the render ends trips abort.
        if (regionStartGate && !hostAdapter && destination)
            taskStarting = [this, &abort](const IntRect& region) {
                regionStartGate(region, [&abort] { return abort.IsAborted(); });
            };
    }
    // A task that fails, or whose part cannot be handed on, stops its siblings.
    const auto stopSiblings = [&abort] { abort.Set(); };
    StageRun<T> run(tasks,
        ReportingProcessTask<T>(
            ProcessTask<T>(stopSiblings), std::move(taskWritten), std::move(taskStarting), delivered, stopSiblings),
        threadCount, abort);
    if (started) {
        // A failure here only means the next tile goes unprepared.
        try {
            started();
        } catch (...) {
        }
    }
    while (!run.Finished()) {
        {
            struct Turning {
                Turning() { ++tRenderEventLoops; }
                ~Turning() { --tRenderEventLoops; }
            } turning;
            if (eventProcessor)
                eventProcessor();
            else
                QCoreApplication::processEvents();
        }
        run.SleepUntilNextPoll();
        if (run.Finished() || abort.IsAborted())
            continue;
        // A failing delegate or sink stops the render rather than ending it here.
        try {
            if (IsAborted() || WriteHasFailed())
                abort.Set();
            // Strips queue on the pool when there are more than threads, so the stage has done
            // the mean of its tasks' fractions.
            double done = 0;
            for (const auto& sink : sinks)
                done += sink->Fraction();
            stageRange.UpdateProgress(sinks.empty() ? 1.0 : done / double(sinks.size()));
            ReportProgress(progress.Fraction());
        } catch (...) {
            abort.Set();
        }
    }
    return run.Result();
}

template <class T>
void FinalRenderJob::RecordUsedCrop(RenderPipeline<T>& pipeline, const RenderContext<T>& context)
{
    const auto* product = dynamic_cast<const TolvanRenderPipeline<T>*>(&pipeline);
    if (!product || renderMode == 1 || renderMode == 2 || !context.parameters
        || GetIntParameter(*context.parameters, TolvanParameterKeys::kRetargetMethod)
            != TolvanParameterKeys::kCropAndResize)
        return;
    const IntRect crop = RenderCropRect(*context.parameters, context, product->analysisResult);
    const double width = context.scaledLayerRect.Width();
    const double height = context.scaledLayerRect.Height();
    if (width <= 0 || height <= 0)
        return;
    usedCrop = QRectF(crop.left / width, crop.top / height, crop.Width() / width, crop.Height() / height);
}

void FinalRenderJob::ReportProgress(double fraction)
{
    if (progressDelegate)
        progressDelegate->SetProgress(fraction);
}

bool FinalRenderJob::IsAborted()
{
    return progressDelegate && progressDelegate->ShouldAbort();
}

int FinalRenderJob::GetSourceDepth() const
{
    if (hostAdapter)
        return hostAdapter->GetBytesPerChannel();
    return source ? source->bytesPerSample : 0;
}

bool FinalRenderJob::HasMask()
{
    return hostAdapter ? hostAdapter->HasMask() : outputMask != nullptr;
}

int FinalRenderJob::WriteDestinationRegion(const QVImageBuffer& tile)
{
    if (hostAdapter)
        return hostAdapter->WriteOutputPixels(tile);
    if (!destination) {
        qWarning("Render failed: there is no destination for the rendered tiles.");
        return QVResult::kFailed;
    }
    // Copied byte for byte, so the layouts must agree.
    if (destination->pixelBytes != tile.pixelBytes)
        return QVResult::kFailed;
    destination->CopyFrom(tile.bounds, tile);
    return QVResult::kSuccess;
}

int FinalRenderJob::FetchMaskRegion(QVImageBuffer& mask)
{
    if (hostAdapter)
        return hostAdapter->ReadMaskPixels(mask.bounds, mask);
    if (!sourceMask || sourceMask->pixelBytes != mask.pixelBytes)
        return QVResult::kFailed;
    mask.CopyFrom(mask.bounds, *sourceMask);
    return QVResult::kSuccess;
}

int FinalRenderJob::FetchSourceRegion(QVImageBuffer& dst, const Vector2<int>& size)
{
    if (hostAdapter)
        return hostAdapter->ReadScaledInputPixels(dst, size);
    if (!source)
        return QVResult::kFailed;
    // Resampled or converted from the whole source, held while it is read.
    const HeldSourceRows held(sourceRows && !hostAdapter ? sourceRows.get() : nullptr, source->bounds);
    const IntRect full(0, 0, size.x, size.y);
    // The samples are read through the render's format, so the layouts must agree.
    if (source->channels != pixelFormat.channels || dst.channels != pixelFormat.channels)
        return QVResult::kFailed;
    // A 16-bit source for an 8-bit render is converted whole on every fetch.
    const std::shared_ptr<QVImageBuffer> from = SourceAtDepth(source, dst.bytesPerSample);
    if (!from)
        return QVResult::kFailed;
    if (dst.bytesPerSample == 2)
        CopyOrResampleSource<unsigned short>(*from, dst, pixelFormat, full);
    else
        CopyOrResampleSource<unsigned char>(*from, dst, pixelFormat, full);
    return QVResult::kSuccess;
}

template QVResult FinalRenderJob::RenderTiles(RenderPipeline<unsigned char>&);
template QVResult FinalRenderJob::RenderTiles(RenderPipeline<unsigned short>&);
