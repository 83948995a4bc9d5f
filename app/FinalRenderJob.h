// Renders one whole image through a filter's render pipeline, tile by tile, on the thread pool.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"
#include "base/QVResult.h"
#include "base/Vector2.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class FinalRenderingProgress;
class Filter;
class IHostAdapter;
class ProgressRange;
class RenderAbortFlag;
struct RenderPlan;
class ProgressAbortDelegate;
class HeldSourceRows;
class SourceRows;
template <class T> class Image;
template <class T> class RenderPipeline;
template <class T> class RenderStage;
template <class T> struct RenderContext;

// A short-lived value: construct, Render, destroy. The source, mask and destination go
// through the host adapter when there is one, else through the buffers handed over. A local
// source at the size a stage asks for is handed to the stage as a view, not a copy: stages
// only read their input image.
//
// Render runs on the calling thread (the GUI thread). While a stage's tasks run on the global
// thread pool, that thread processes its events, asks the delegate whether to abort and
// reports progress, about every 33 ms. Each render has its own abort state, so a render
// started from an event handler during the wait neither clears nor trips this one, and every
// exit path stops and waits for the running tasks before the render's state is released.
class FinalRenderJob {
public:
    // hostAdapter, progressDelegate: not owned, may be null. scale: document pixels to
    // rendered pixels for the layer and selection rectangles. multiThreaded false asks every
    // stage for tasks for one thread. The map and format are copied; the filter and buffers
    // are shared. source/destination are used when there is no host adapter; outputMask and
    // sourceMask are the local masks at output and source scale (may be null).
    FinalRenderJob(IHostAdapter* hostAdapter, ProgressAbortDelegate* progressDelegate,
        std::shared_ptr<Filter> filter, double scale, bool multiThreaded, const FilterParameters& parameters,
        bool standaloneHost, bool maskFromTransparency, const PixelOrganization& pixelFormat,
        const IntRect& layerRect, const IntRect& selectionRect, const IntRect& documentRect,
        int32_t imageSeed, int32_t renderMode, std::shared_ptr<QVImageBuffer> source,
        std::shared_ptr<QVImageBuffer> destination, std::shared_ptr<QVImageBuffer> outputMask,
        std::shared_ptr<QVImageBuffer> sourceMask);

    // The whole render: 0, 1 (aborted), -1 (failed), -108 (out of memory), or a non-zero code
    // the host adapter returned. On success the filter's own parameter map becomes this job's
    // map; on any other result it is left unchanged and no further progress is reported.
    // Output sizes beyond kMaxRenderSide a side are refused (-1) before anything is allocated.
    QVResult Render();

    // After a successful crop-and-resize render (not a preview) on a product pipeline: the part
    // of the layer it used, as the crop keys hold it (fractions of the scaled layer's width and
    // height, edges measured from 0), so that a later render with those keys uses the same
    // pixels. Empty after any other render.
    std::optional<QRectF> UsedCrop() const { return usedCrop; }

    // The executor over one pipeline (8- or 16-bit samples).
    template <class T> QVResult RenderTiles(RenderPipeline<T>& pipeline);

    // Fills dst with the source resampled to size, over dst's own bounds: 0, -1, or the host
    // adapter's code.
    int FetchSourceRegion(QVImageBuffer& dst, const Vector2<int>& size);

    // The steps of a render that talk to the delegate, the host or the local buffers:

    // Forwards a fraction of the render done (0..1) to the delegate, when there is one.
    void ReportProgress(double fraction);
    // Whether the delegate asks the render to stop; false without a delegate.
    bool IsAborted();
    // Bytes per sample of the source: the host's when there is a host adapter, else the local
    // source buffer's (0 without either).
    int GetSourceDepth() const;
    // Whether the render has a mask: the host's answer, or whether a local output-scale mask
    // was handed over.
    bool HasMask();
    // Writes a finished tile: to the host, or into the local destination over their overlap.
    // 0, the host's code, or -1 (no destination, or a destination of another pixel layout).
    int WriteDestinationRegion(const QVImageBuffer& tile);
    // Reads the source-scale mask over mask's own rectangle: from the host, or from the local
    // source-scale mask over their overlap. 0, the host's code, or -1 (no local source-scale
    // mask, or one of another sample size).
    int FetchMaskRegion(QVImageBuffer& mask);

    // Replaces what the wait loop runs to keep the caller's events turning (by default
    // QCoreApplication::processEvents). For tests and for callers without an event loop.
    void SetEventProcessor(std::function<void()> processEvents);
    // True while a render on this thread is turning the caller's events in its wait loop: an
    // object whose method started that render is then still on the stack below, and must not
    // be destroyed from an event handler until the render has returned.
    static bool TurningEventsInRender();

    // Renders each tile straight into the local destination instead of a tile buffer that is
    // then copied there. For a destination the caller made for this render alone: it must start
    // cleared (as a new buffer does), since a tile starts cleared; after a failed or aborted
    // render its samples are undefined and the caller discards it. Off by default; a render
    // through a host adapter always uses tile buffers.
    void SetRendersIntoDestination(bool inPlace);

    // Called with each output region once its samples are final in the local destination, so
    // that a caller can write the image out while the rest still renders. Every tile is
    // reported once all its stages are done and it is in the destination, on the thread that
    // runs Render; a tile rendered in place (SetRendersIntoDestination) also reports each task
    // of its last stage that writes a part of it, on the pool thread that finished that task.
    // Regions come in no set order, may overlap and repeat, and may come from several threads
    // at once: the callback must be thread-safe, quick, and must not throw. Nothing is reported
    // for a render through a host adapter, and nothing once Render has returned; a render that
    // fails or is aborted may have reported some regions before it ended.
    using RegionFinishedCallback = std::function<void(const IntRect&)>;
    void SetRegionFinishedCallback(RegionFinishedCallback callback);

    // Called on the pool thread about to run a task of a last stage whose regions are reported
    // (SetRegionFinishedCallback), with the region of the output it writes and a test of
    // whether the render is stopping: may block until a writer that follows the render is close
    // enough to its top row, so that the finished rows waiting for it stay few. It must return
    // once stopping() is true. Tasks start in order, top first, and a task's rows above its
    // top are all written by tasks started before it, so such a wait never holds up the rows
    // it waits for. The order and shape of the tasks, and so every sample, stay as they are.
    using RegionStartGate = std::function<void(const IntRect& region, const std::function<bool()>& stopping)>;
    void SetRegionStartGate(RegionStartGate gate);

    // Called with each part of the output that a task of the last stage finishes and its
    // samples, on the pool thread that finished it, before the region callback hears of it: a
    // writer that puts each part straight into its file. Where the last stage hands its parts
    // over (RenderStage::HandsOverParts), they come in place of being written into the
    // destination, whose samples are then never written, and no finished part is kept once the
    // callback returns; from any other stage they come from the tile they were written into.
    // Every sample of the output comes in exactly one part, in no set order, from several
    // threads at once: the callback must be thread-safe. A callback that cannot take a part
    // throws, and the render then fails (-1, or -108 for std::bad_alloc). Only for a render
    // with a local destination and no host; nothing comes once Render has returned, and a
    // failed render may have sent some parts.
    using RegionPixelsCallback = std::function<void(const IntRect& region, const QVImageBuffer& pixels)>;
    void SetRegionPixelsCallback(RegionPixelsCallback callback);

    // Polled on the thread that runs Render while the render's tasks run, and before each tile:
    // true once whoever takes the render's output can no longer take it (a save beside the
    // render that has failed). The render then stops at once and fails (-1), never ending as
    // cancelled. Must be thread-safe and quick, and must not throw.
    using WriteFailedTest = std::function<bool()>;
    void SetWriteFailedTest(WriteFailedTest test);

    // The local source's rows are read through rows as the render's stages and tasks come to them
    // (rows->Pixels() must be the source handed over), each held while it is read, and given back
    // once none is (RenderContext::sourceRows): the source is never held whole. A stage that
    // asks for the source at another size holds it whole while it is resampled. A read that
    // fails fails the render (-1) and stays in rows->Failure(). Without it the source is whole.
    void SetSourceRows(std::shared_ptr<SourceRows> rows);

    // The thread count every stage is asked to cut its work for (stages may make fewer
    // tasks). 0, the default, means the machine's ideal thread count; multiThreaded false
    // still means one. The pool itself is not changed.
    void SetThreadCount(int count);

private:
    template <class T> QVResult RenderWithFilterPipeline();
    template <class T> QVResult RenderTilesUnguarded(RenderPipeline<T>& pipeline);
    // The render's masks: the source's, read from the host, and the output's (the caller's
    // scaled mask, or a view of the source's). Both stay empty without a mask.
    template <class T> struct RenderMasks {
        std::shared_ptr<Image<T>> source;
        std::shared_ptr<Image<T>> output;
    };
    template <class T> int FetchMasks(const IntRect& scaledSelection, RenderMasks<T>& masks);
    template <class T>
    RenderContext<T> MakeContext(const IntRect& scaledLayer, const IntRect& scaledSelection,
        const IntRect& outputRect, const RenderMasks<T>& masks, const RenderPlan& plan,
        RenderAbortFlag& abort) const;
    // The last stage's work for the next tile, made on the pool while the current tile's last
    // tasks run (RenderStage::PrepareTile); defined with the executor.
    template <class T> class TilePreparation;
    // The steps of one tile: its image (a tile buffer, or the destination's part of it), then
    // for each stage its inputs and its tasks, then the write to the destination. When there is
    // a next tile, the last stage starts preparing it (preparation) once its own tasks are
    // queued, and takes what was prepared for this tile from preparation first.
    template <class T>
    QVResult RenderTile(RenderPipeline<T>& pipeline, RenderContext<T>& context, const IntRect& tileRect,
        FinalRenderingProgress& progress, RenderAbortFlag& abort, int threadCount, const IntRect* nextTile,
        std::unique_ptr<TilePreparation<T>>& preparation);
    template <class T> std::shared_ptr<Image<T>> MakeTileImage(const IntRect& tileRect);
    // The part of the source the stage asks for on tile (inputSize: the size it is resampled to).
    template <class T>
    IntRect StageInputRect(RenderStage<T>& stage, const RenderContext<T>& context, const IntRect& tile,
        Vector2<int>& inputSize) const;
    // A view of that part of a local source that is read in place, or null when it must be fetched.
    template <class T>
    std::shared_ptr<Image<T>> SourceView(const IntRect& inputRect, const Vector2<int>& inputSize) const;
    // held: the input's rows, held for a stage that does not hold what it reads itself while
    // the source is read as the render comes to it.
    template <class T>
    int FetchStageInputs(RenderStage<T>& stage, RenderContext<T>& context, Image<T>& tile, HeldSourceRows& held);
    // Runs the stage's tasks on the global pool while this thread polls for abort, processes
    // events and reports progress. started, when set, is called once the tasks are queued;
    // delivered, when set, with each part a task finished (before the region callback).
    template <class T>
    QVResult RunStageTasks(RenderStage<T>& stage, RenderContext<T>& context, ProgressRange& stageRange,
        FinalRenderingProgress& progress, RenderAbortFlag& abort, int threadCount, bool reportsTasks,
        const std::function<void()>& started = {}, const std::function<void(const IntRect&)>& delivered = {});
    // Whether the write-failed test is set and true.
    bool WriteHasFailed() const;
    // Hands a finished region to the region callback, when there is one.
    void ReportRegionFinished(const IntRect& region) const;
    // Whether the last stage's tasks hand their parts to the pixels callback.
    bool TasksRenderApart() const;
    template <class T> void RecordUsedCrop(RenderPipeline<T>& pipeline, const RenderContext<T>& context);

    IHostAdapter* hostAdapter;
    ProgressAbortDelegate* progressDelegate;
    std::shared_ptr<Filter> filter;
    double scale;
    bool multiThreaded;
    bool standaloneHost; // carried for callers; the render does not read it
    bool maskFromTransparency;
    FilterParameters parameters;
    PixelOrganization pixelFormat;
    IntRect layerRect;
    IntRect selectionRect;
    IntRect documentRect;
    int32_t imageSeed;
    int32_t renderMode;
    std::shared_ptr<QVImageBuffer> source;
    std::shared_ptr<QVImageBuffer> destination;
    std::shared_ptr<QVImageBuffer> outputMask;
    std::shared_ptr<QVImageBuffer> sourceMask;
    std::shared_ptr<SourceRows> sourceRows;
    std::function<void()> eventProcessor;
    int requestedThreadCount = 0;
    bool rendersIntoDestination = false;
    RegionFinishedCallback regionFinished;
    RegionPixelsCallback regionPixels;
    RegionStartGate regionStartGate;
    WriteFailedTest writeFailed;
    std::optional<QRectF> usedCrop;
};
