// One preview pass: a render of the visible part of the current image through the filter's 8-bit
// pipeline at one resolution, driven stage by stage from the GUI thread.
#pragma once

#include "app/FilterContext.h"
#include "app/PreviewErrorException.h"
#include "app/PreviewRenderAbortTester.h"
#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVResult.h"
#include "base/Vector2.h"
#include "render/RenderContext.h"
#include "render/RenderPipeline.h"
#include "render/RenderPlan.h"
#include "render/ProcessTask.h"
#include "render/RenderStage.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

class IHostAdapter;
class RenderStageTaskProgress;

// The tile reads the filter, the current parameter map and the host adapter of the context it was
// given; without a host, a filter or a map it does nothing.
//
// A pass (Start) copies the current map, claims the filter's 8-bit pipeline (or, while another
// render holds it, a fresh copy of it that the tile keeps), and runs the pipeline's stages one
// after the other: each stage's tasks run on the global thread pool while the GUI thread waits in
// its event loop; a watcher brings the end of each stage back to advanceStage. Only the visible
// region (grown by one pixel) is rendered, at the view size divided by the tile's divisor.
//
// Every change of the view geometry and every re-read of the source raises the generation; a pass
// publishes its result (processDone) only when the generation is still the one it started with,
// and a pass that finds it changed between two stages stops with forcePipelineRerun. Cancelling
// is cooperative: the abort tester is polled by the stages and the tasks end with result 1.
//
// GUI thread only, except the tasks. The destructor waits until the running tasks have stopped.
class PreviewTile : public QObject {
    Q_OBJECT

public:
    // id 1: the low-resolution tile (scale 3, triangle resampling to the display); id 2: the
    // full-resolution tile (scale 1, bicubic).
    PreviewTile(FilterContext context, int id, double scale);
    ~PreviewTile() override;

    // The view's geometry: the whole image in view pixels, the zoom, and the visible part in output
    // and in view pixels. Cancels a running stage, marks the result stale and the source for
    // refresh.
    void SetView(const Vector2<int>& viewSize, double zoom, const QRectF& visibleOutputRect,
        const QRectF& visibleViewRect);
    // Brings the source image (the whole source at tile resolution) up to date and works out the
    // needed region. Skipped while another preview read is in progress. A failed read or
    // allocation throws PreviewErrorException saying what failed (RenderAbortException when the
    // host stopped the read).
    void RefreshSource();
    // Starts a pass over the current map; while a stage still runs, cancels it instead. Failed mask
    // reads throw as RefreshSource does; a pipeline that cannot be claimed throws RenderException.
    void Start();
    // Cancels the running stage (false) or answers true when none runs.
    bool Cancel();
    // A pass is in progress, its tasks have not all stopped, or the end of its last stage has not
    // reached the GUI thread yet.
    bool IsBusy() const;
    // 0 to 1 over the stages' progress weights.
    double Progress() const;

    // The finished result scaled to the display, built on demand; null while the result is stale.
    // displayPoint goes to the host's display colour correction. May throw std::bad_alloc.
    QPixmap* ResultPixmap(const QPoint& displayPoint);
    // The unprocessed source scaled to the display (after RefreshSource); null without a source.
    QPixmap* OriginalPixmap(const QPoint& displayPoint);
    // The source rectangle lies inside the visible view rectangle (rounded); an empty one counts.
    bool SourceInsideVisibleRect() const;
    // The next refresh reads the source pixels again.
    void InvalidateSource();
    // A fresher result elsewhere supersedes this one until the next pass completes.
    void MarkResultStale() { resultStale = true; }

    int Id() const { return id; }
    double Scale() const { return scale; }
    bool IsResultStale() const { return resultStale; }
    bool NeedsSourceRefresh() const { return sourceRefreshNeeded; }
    // A stage's tasks are in flight.
    bool IsStageRunning() const { return watcher.isRunning(); }
    int Divisor() const { return divisor; }
    const IntRect& ViewRect() const { return viewRect; }
    const IntRect& OutputRect() const { return outputRect; }
    const IntRect& SourceRect() const { return sourceRect; }
    const IntRect& NeededRegion() const { return neededRegion; }
    const QRectF& VisibleViewRect() const { return visibleViewRect; }
    const QRectF& VisibleOutputRect() const { return visibleOutputRect; }
    std::shared_ptr<const Image<uint8_t>> ResultImage() const { return resultImage; }
    std::shared_ptr<const Image<uint8_t>> SourceImage() const { return sourceImage; }

signals:
    // A pass finished and its result is current.
    void processDone();
    // A pass failed (-108 out of memory, -1 anything else), with what failed in its message.
    void renderingError(PreviewErrorException error);
    // The pass was overtaken by a geometry change or a source re-read and must run again.
    void forcePipelineRerun();

public slots:
    // Starts the next stage or finishes the pass; run by Start and whenever a stage ends.
    void advanceStage();
    void OnFutureCanceled();

private:
    void SetUpStage(IHostAdapter& host);
    // What the box says of a stage whose tasks failed with code.
    PreviewErrorException StageFailure(int code) const;
    void Publish();
    void EndPass();
    // Gives the claimed pipeline back once no task of this tile runs.
    void ReleasePipelineIfStopped();
    void ReadMasks(IHostAdapter& host, const IntRect& selection, double sx, double sy);
    void BuildPixmap(const Image<uint8_t>& image, const IntRect& sourceRectangle, QPixmap& target,
        const QPoint& displayPoint);

    const FilterContext filterContext;

    std::shared_ptr<Image<uint8_t>> resultImage;
    QPixmap resultPixmap;
    QPixmap originalPixmap;
    double scale;
    int id;
    int divisor = 1;
    IntRect outputRect;
    IntRect viewRect;
    IntRect sourceRect;
    std::shared_ptr<Image<uint8_t>> displayImage;
    PreviewRenderAbortTester abortTester;
    QFuture<QVResult> future;
    QFutureWatcher<QVResult> watcher;
    RenderStageTaskList<uint8_t> tasks;
    // What the running stage's first failing task said, and the tile it rendered.
    std::shared_ptr<TaskFailureNote> failureNote = std::make_shared<TaskFailureNote>();
    Vector2<int> stageTileSize;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> progressSinks;
    size_t currentStage = 0;
    std::vector<std::shared_ptr<RenderStage<uint8_t>>> stages;
    RenderContext<uint8_t> context;
    // The pass's decisions, made when it starts; `parameters` is its held map.
    RenderPlan plan;
    FilterParameters& parameters = plan.parameters;
    std::shared_ptr<Image<uint8_t>> inputImage;
    std::shared_ptr<Image<uint8_t>> sourceMask;
    std::shared_ptr<Image<uint8_t>> tileMask;
    Vector2<int> tileMaskSourceSize;
    double totalWeight = 0;
    double finishedWeight = 0;
    double currentWeight = 0;
    QRectF pixmapRegion;
    QRectF visibleOutputRect;
    QRectF visibleViewRect;
    Vector2<int> viewSize;
    Vector2<int> outputSize; // of the current image, output pixels
    double zoom = 0;
    bool sourceRefreshNeeded = false;
    bool resultStale = true;
    bool running = false;
    bool errorReported = false;
    bool sourceInvalidated = false;
    bool stageInFlight = false;
    std::shared_ptr<Image<uint8_t>> sourceImage;
    IntRect neededRegion;
    IntRect selectionAtTileScale;
    uint32_t generation = 1;
    uint32_t generationAtStart = 0;

    // The pipeline this pass claimed, and the fresh copy kept for passes that find the filter's
    // own pipeline held by another render.
    std::shared_ptr<RenderPipeline<uint8_t>> claimedPipeline;
    std::shared_ptr<RenderPipeline<uint8_t>> freshPipeline;
};
