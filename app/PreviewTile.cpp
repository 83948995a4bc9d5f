// The preview pass: tile geometry, source refresh, the stage machine and the display pixmaps.
#include "app/PreviewTile.h"

#include "app/IHostAdapter.h"
#include "app/PreviewGeometry.h"
#include "app/PreviewReadDepth.h"
#include "base/RenderException.h"
#include "filter/Filter.h"
#include "filter/FilterRenderPlan.h"
#include "imaging/ResampleImage.h"
#include "render/ProcessTask.h"
#include "render/RenderStageTaskProgress.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A failed read of the host's pixels, told as what was read: an abort stays an abort.
void ThrowIfReadFailed(int result, const char* what, const Vector2<int>& size)
{
    if (result == QVResult::kSuccess)
        return;
    if (result == QVResult::kAborted)
        throw RenderAbortException();
    if (result == QVResult::kOutOfMemory)
        throw PreviewErrorException::OutOfMemory(
            QCoreApplication::translate("QObject", "reading the %1 at").arg(QCoreApplication::translate("QObject", what)),
            size.x, size.y);
    throw PreviewErrorException::Failure(QCoreApplication::translate("QObject", "the %1 could not be read at %2 x %3 pixels")
                                             .arg(QCoreApplication::translate("QObject", what))
                                             .arg(size.x)
                                             .arg(size.y));
}

// Runs an allocation of a pass; out of memory is told with the size being made.
template <class Work> void Preparing(const Vector2<int>& size, Work&& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw PreviewErrorException::OutOfMemory(
            QCoreApplication::translate("QObject", "preparing"), size.x, size.y);
    }
}

// A copy of a grey image as RGB (the grey value in all three colour channels, alpha kept last).
std::shared_ptr<Image<uint8_t>> GrayToRgb(const Image<uint8_t>& gray)
{
    const bool alpha = gray.format.hasAlpha;
    auto rgb = Image<uint8_t>::Create(gray.Bounds(), PixelOrganization::MakeRGB(alpha));
    const int colour = gray.format.ColorOffset();
    const int alphaOffset = gray.format.AlphaOffset();
    const IntRect& bounds = gray.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const uint8_t* from = gray.PixelAddress(x, y);
            uint8_t* to = rgb->PixelAddress(x, y);
            to[0] = to[1] = to[2] = from[colour];
            if (alpha)
                to[3] = from[alphaOffset];
        }
    }
    return rgb;
}

} // namespace

PreviewTile::PreviewTile(FilterContext context, int tileId, double tileScale)
    : filterContext(std::move(context))
    , scale(tileScale)
    , id(tileId)
{
    connect(&watcher, &QFutureWatcher<QVResult>::finished, this, &PreviewTile::advanceStage);
    connect(&watcher, &QFutureWatcher<QVResult>::canceled, this, &PreviewTile::OnFutureCanceled);
}

PreviewTile::~PreviewTile()
{
    disconnect(&watcher, nullptr, this, nullptr);
    abortTester.Set(true);
    future.cancel();
    // The tasks read the context, the images and the map of this tile.
    future.waitForFinished();
    tasks.clear();
    ReleasePipelineIfStopped();
}

void PreviewTile::SetView(const Vector2<int>& newViewSize, double newZoom, const QRectF& newVisibleOutputRect,
    const QRectF& newVisibleViewRect)
{
    ++generation;
    viewSize = newViewSize;
    zoom = newZoom;
    visibleOutputRect = newVisibleOutputRect;
    visibleViewRect = newVisibleViewRect;

    IHostAdapter* host = filterContext.host;
    const std::shared_ptr<Filter>& filter = filterContext.filter;
    const IntRect layer = host ? host->GetLayerRect() : IntRect();
    outputSize = filterContext.OutputSizeOfCurrentImage();
    const PreviewTileRects rects = ComputePreviewTileRects(
        scale, zoom, viewSize, outputSize, layer.Size(), filter && filter->ChangesImageSize());
    divisor = rects.divisor;
    viewRect = rects.viewRect;
    outputRect = rects.outputRect;
    sourceRect = rects.sourceRect;

    sourceRefreshNeeded = true;
    resultStale = true;
    if (watcher.isRunning()) {
        abortTester.Set(true);
        future.cancel();
    }
}

void PreviewTile::RefreshSource()
{
    if (!sourceRefreshNeeded || gPreviewReadDepth > 0)
        return;
    IHostAdapter* host = filterContext.host;
    if (!host)
        return;
    PreviewReadScope readScope;

    pixmapRegion = visibleViewRect;
    // At one tile pixel per output pixel (zoom 1 and above for the full-resolution tile) the
    // visible part is taken in output pixels.
    if (viewRect.Width() >= static_cast<int64_t>(divisor) * outputSize.x
        || viewRect.Height() >= static_cast<int64_t>(divisor) * outputSize.y)
        visibleViewRect = visibleOutputRect;
    neededRegion = PreviewNeededRegion(visibleViewRect, divisor, outputRect);

    PixelOrganization format = host->GetPixelFormat(nullptr);
    format.UpdateChannels();
    const bool reshaped
        = !sourceImage || sourceImage->Bounds() != sourceRect || sourceImage->format != format;
    Preparing(sourceRect.Size(), [&] { EnsureImage(sourceImage, format, sourceRect); });
    ++generation;
    if (reshaped || sourceInvalidated) {
        // Stays invalid until a read succeeds, so a failed read is tried again next time.
        sourceInvalidated = true;
        if (sourceImage)
            ThrowIfReadFailed(host->ReadPreviewInputPixels(*sourceImage, sourceRect.Size(), true),
                QT_TRANSLATE_NOOP("QObject", "photograph"), sourceRect.Size());
        sourceInvalidated = false;
    }
    originalPixmap = QPixmap();
    sourceRefreshNeeded = false;
}

void PreviewTile::InvalidateSource()
{
    sourceInvalidated = true;
}

void PreviewTile::ReadMasks(IHostAdapter& host, const IntRect& selection, double sx, double sy)
{
    if (!host.HasMask()) {
        sourceMask.reset();
        tileMask.reset();
        return;
    }
    const PixelOrganization maskFormat = PixelOrganization::MakeSingleChannel();
    if (!sourceMask || sourceMask->Bounds() != selection) {
        std::shared_ptr<Image<uint8_t>> mask;
        Preparing(selection.Size(), [&] { mask = Image<uint8_t>::Create(selection, maskFormat); });
        ThrowIfReadFailed(host.ReadMaskPixels(selection, mask->buffer), QT_TRANSLATE_NOOP("QObject", "selection"),
            selection.Size());
        sourceMask = std::move(mask);
    }

    IntRect maskRect = selectionAtTileScale;
    if (maskRect.IsEmpty()) {
        const int stepX = static_cast<int>(std::max(1.0, sx));
        const int stepY = static_cast<int>(std::max(1.0, sy));
        const int left = selection.left / stepX;
        const int top = selection.top / stepY;
        maskRect = IntRect(left, top, left + 1, top + 1).Intersection(sourceRect);
        if (maskRect.IsEmpty())
            maskRect = sourceRect;
    }
    // The mask is read for the scaled space of the source rectangle, so a new source size needs a
    // new read even where the rectangle stays the same.
    if (!tileMask || tileMask->Bounds() != maskRect || tileMaskSourceSize != sourceRect.Size()) {
        std::shared_ptr<Image<uint8_t>> mask;
        Preparing(maskRect.Size(), [&] { mask = Image<uint8_t>::Create(maskRect, maskFormat); });
        ThrowIfReadFailed(host.ReadPreviewMaskPixels(*mask, sourceRect.Size()),
            QT_TRANSLATE_NOOP("QObject", "selection"), maskRect.Size());
        tileMask = std::move(mask);
        tileMaskSourceSize = sourceRect.Size();
    }
}

void PreviewTile::Start()
{
    if (watcher.isRunning()) {
        abortTester.Set(true);
        future.cancel();
        return;
    }
    if (stageInFlight) {
        // The last stage of a superseded pass has stopped but its end has not been taken yet: it
        // is dropped with the pass.
        QCoreApplication::removePostedEvents(&watcher, QEvent::FutureCallOut);
        stageInFlight = false;
        running = false;
    }
    IHostAdapter* host = filterContext.host;
    const std::shared_ptr<Filter>& filter = filterContext.filter;
    if (!host || !filter || !filterContext.parameters || outputRect.IsEmpty())
        return;
    ReleasePipelineIfStopped();

    const IntRect layer = host->GetLayerRect();
    const double sx = static_cast<double>(layer.Width()) / outputRect.Width();
    const double sy = static_cast<double>(layer.Height()) / outputRect.Height();
    plan = MakeFilterRenderPlan(*filterContext.parameters, filter.get());
    abortTester.Set(false);

    const IntRect selection = host->GetSelectionRect();
    selectionAtTileScale = PreviewSelectionAtTileScale(selection, id == 1, viewRect, outputSize, sourceRect);
    ReadMasks(*host, selection, sx, sy);

    context.layerRect = layer;
    context.selectionRect = selection;
    context.documentRect = host->GetDocumentRect();
    context.scaledLayerRect = sourceRect;
    context.outputRect = outputRect;
    context.scaledSelectionRect = selectionAtTileScale;
    context.outputMask = tileMask.get();
    context.sourceMask = sourceMask.get();
    context.parameters = &plan.parameters;
    context.plan = &plan;
    context.abortTester = &abortTester;
    // Strengths and radii are set for the full-size output: a tile drawn smaller than the output
    // divides them by how much smaller. For a filter that keeps the size that is the layer over
    // the tile; for one that changes it, the layer's size says nothing of the output's.
    const double outputX = std::max(1, outputSize.x);
    const double outputY = std::max(1, outputSize.y);
    context.outputPixelsPerRenderedPixel = filter->ChangesImageSize()
        ? std::max({ 1.0, outputX / outputRect.Width(), outputY / outputRect.Height() })
        : std::max(std::max(1.0, sx), std::max(1.0, sy));
    // The tile is smaller than the output but its source is the layer reduced only by the tile's
    // divisor: the tile enlarges less than the output by the one over the other, on each axis.
    context.outputScaleOverRenderScale = filter->ChangesImageSize()
        ? Vector2<double>(outputX / outputRect.Width() * sourceRect.Width() / std::max(1, layer.Width()),
            outputY / outputRect.Height() * sourceRect.Height() / std::max(1, layer.Height()))
        : Vector2<double>(1.0, 1.0);
    context.maskFromTransparency = host->IsMaskFromTransparency();
    context.previewRender = true;
    context.renderMode
        = static_cast<int>(scale) < 2 ? kRenderModeFullResolutionPreview : kRenderModeLowResolutionPreview;
    context.imageSeed = host->GetImageSeed(host->GetCurrentImageID());
    context.tileIndex = 0;
    context.tileCount = 1;
    context.inputImage.reset();

    // A pipeline keeps per-render state (the whole-image analysis): a pass holds it until its
    // tasks have stopped, and runs on a fresh copy while another render holds the filter's own.
    const std::shared_ptr<RenderPipeline<uint8_t>> pipeline = filter->Pipeline8();
    if (!pipeline)
        throw RenderException();
    if (pipeline->TryAcquire()) {
        claimedPipeline = pipeline;
    } else {
        if (!freshPipeline)
            freshPipeline = pipeline->CreateFresh();
        if (!freshPipeline || !freshPipeline->TryAcquire())
            throw RenderException();
        claimedPipeline = freshPipeline;
    }
    try {
        claimedPipeline->Reset(true);
        claimedPipeline->Prepare(parameters);
        stages = claimedPipeline->Stages();
        totalWeight = 0;
        for (const auto& stage : stages)
            totalWeight += stage->GetProgressWeight(context);
    } catch (...) {
        claimedPipeline->Release();
        claimedPipeline.reset();
        throw;
    }
    finishedWeight = 0;
    currentWeight = 0;
    tasks.clear();
    progressSinks.clear();
    currentStage = 0;
    running = true;
    errorReported = false;
    generationAtStart = generation;
    advanceStage();
}

void PreviewTile::SetUpStage(IHostAdapter& host)
{
    RenderStage<uint8_t>& stage = *stages[currentStage];
    const std::shared_ptr<Filter>& filter = filterContext.filter;
    if (!filter)
        throw RenderException();
    const PixelOrganization& format = sourceImage->format;

    IntRect outputTile;
    filter->InputRectForOutputRect(selectionAtTileScale, parameters, outputTile);
    outputTile = outputTile.Intersection(outputRect).Intersection(neededRegion);

    Vector2<int> size = sourceRect.Size();
    IntRect wanted;
    stage.GetInputRect(outputTile, selectionAtTileScale, context, size, wanted);
    wanted = wanted.Intersection(IntRect(0, 0, size.x, size.y));
    if (!wanted.IsEmpty()) {
        Preparing(wanted.Size(), [&] { EnsureImage(inputImage, format, wanted); });
        // The cached source serves only a stage that wants the source at the cached size.
        if (size == sourceImage->Bounds().Size() && wanted.EnclosedBy(sourceImage->Bounds())) {
            inputImage->CopyFrom(*sourceImage, wanted);
        } else if (gPreviewReadDepth == 0) {
            PreviewReadScope readScope;
            ThrowIfReadFailed(host.ReadPreviewInputPixels(*inputImage, size, size == outputRect.Size()),
                QT_TRANSLATE_NOOP("QObject", "photograph"), wanted.Size());
        }
        context.inputImage = inputImage;
    }
    std::shared_ptr<QVImageBuffer> auxiliary;
    Preparing(size, [&] { auxiliary = stage.CreateAuxiliaryInput(format, context); });
    if (auxiliary)
        ThrowIfReadFailed(host.ReadScaledInputPixels(*auxiliary, auxiliary->bounds.Size()),
            QT_TRANSLATE_NOOP("QObject", "photograph"), auxiliary->bounds.Size());

    Preparing(outputTile.Size(), [&] { EnsureImage(context.outputTile, format, outputTile); });

    // The tasks' own allocations come with the tile they render.
    Preparing(outputTile.Size(), [&] { tasks = stage.CreateTasks(QThread::idealThreadCount(), context); });
    progressSinks.clear();
    for (const auto& task : tasks) {
        auto sink = std::make_shared<RenderStageTaskProgress>();
        task->SetProgressSink(sink);
        progressSinks.push_back(std::move(sink));
    }
    finishedWeight += currentWeight;
    currentWeight = stage.GetProgressWeight(context);

    // Notifications still queued for the stage before belong to a future that has ended.
    QCoreApplication::removePostedEvents(&watcher, QEvent::FutureCallOut);
    failureNote->Clear();
    stageTileSize = outputTile.Size();
    future = QtConcurrent::mappedReduced<QVResult>(tasks, ProcessTask<uint8_t>(nullptr, failureNote), ReduceRenderResults,
        QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    watcher.setFuture(future);
    stageInFlight = true;
    ++currentStage;
}

void PreviewTile::advanceStage()
{
    QVResult stageResult;
    bool cancelled = false;
    if (stageInFlight) {
        if (watcher.isRunning())
            return; // not this stage's end
        stageInFlight = false;
        cancelled = future.isCanceled();
        if (!cancelled)
            stageResult = future.result();
    }
    const bool stageFailed
        = stageResult.code == QVResult::kFailed || stageResult.code == QVResult::kOutOfMemory;

    if (currentStage < stages.size() && !cancelled && !stageFailed) {
        IHostAdapter* host = filterContext.host;
        if (!sourceImage || !host || generation != generationAtStart) {
            future.cancel();
            EndPass();
            emit forcePipelineRerun();
            return;
        }
        try {
            SetUpStage(*host);
        } catch (const RenderAbortException&) {
            // A read the host stopped: the pass ends without a result, as a cancelled one does.
            future.cancel();
            EndPass();
        } catch (const PreviewErrorException& failure) {
            future.cancel();
            EndPass();
            emit renderingError(failure);
        } catch (const std::bad_alloc&) {
            future.cancel();
            EndPass();
            emit renderingError(PreviewErrorException::OutOfMemory(
                QCoreApplication::translate("QObject", "preparing"), outputRect.Width(), outputRect.Height()));
        } catch (...) {
            const std::string cause = CurrentExceptionText();
            future.cancel();
            EndPass();
            emit renderingError(PreviewErrorException::Failure(cause.empty()
                    ? QCoreApplication::translate("QObject", "a render step could not be set up")
                    : QString::fromStdString(cause)));
        }
        return;
    }

    // The pass has ended: after its last stage, or after a stage that failed.
    currentStage = stages.size();
    EndPass();
    if (cancelled)
        return;
    if (stageFailed) {
        if (errorReported)
            return;
        errorReported = true;
        emit renderingError(StageFailure(stageResult.code));
        return;
    }
    if (generation == generationAtStart)
        Publish();
}

PreviewErrorException PreviewTile::StageFailure(int code) const
{
    if (code == QVResult::kOutOfMemory)
        return PreviewErrorException::OutOfMemory(
            QCoreApplication::translate("QObject", "rendering"), stageTileSize.x, stageTileSize.y);
    const std::string cause = failureNote->Text();
    if (!cause.empty())
        return PreviewErrorException::Failure(QString::fromStdString(cause));
    return PreviewErrorException::Failure(QCoreApplication::translate("QObject", "a render step failed at %1 x %2 pixels")
                                              .arg(stageTileSize.x)
                                              .arg(stageTileSize.y));
}

void PreviewTile::Publish()
{
    std::shared_ptr<Image<uint8_t>>& outputTile = context.outputTile;
    if (outputTile && outputTile->Bounds() == neededRegion) {
        // The finished tile becomes the result; the next pass renders into a new one, so that the
        // result's pixels never change under a pixmap being built.
        resultImage = std::move(outputTile);
        outputTile.reset();
    } else {
        EnsureImage(resultImage, sourceImage->format, neededRegion);
        if (resultImage) {
            resultImage->CopyFrom(*sourceImage);
            if (outputTile)
                resultImage->CopyFrom(*outputTile);
        }
    }
    resultPixmap = QPixmap();
    resultStale = false;
    emit processDone();
}

void PreviewTile::EndPass()
{
    running = false;
    tasks.clear();
    ReleasePipelineIfStopped();
}

void PreviewTile::ReleasePipelineIfStopped()
{
    if (claimedPipeline && !watcher.isRunning()) {
        claimedPipeline->Release();
        claimedPipeline.reset();
    }
}

void PreviewTile::OnFutureCanceled()
{
    running = false;
    currentStage = stages.size();
    ReleasePipelineIfStopped();
}

bool PreviewTile::Cancel()
{
    if (!watcher.isRunning())
        return true;
    abortTester.Set(true);
    future.cancel();
    return false;
}

bool PreviewTile::IsBusy() const
{
    // Busy until the end of the last stage has been taken, so that a new pass never meets a
    // notification of the one before.
    return running || watcher.isRunning() || stageInFlight;
}

double PreviewTile::Progress() const
{
    double slowest = 1.0;
    for (const auto& sink : progressSinks)
        slowest = std::min(slowest, sink->Fraction());
    if (!(totalWeight > 0))
        return 0.0;
    return std::clamp((slowest * currentWeight + finishedWeight) / totalWeight, 0.0, 1.0);
}

bool PreviewTile::SourceInsideVisibleRect() const
{
    return RectInsideRoundedRect(sourceRect, visibleViewRect);
}

QPixmap* PreviewTile::ResultPixmap(const QPoint& displayPoint)
{
    if (resultStale || !resultImage)
        return nullptr;
    if (resultPixmap.isNull())
        BuildPixmap(*resultImage, outputRect, resultPixmap, displayPoint);
    return resultPixmap.isNull() ? nullptr : &resultPixmap;
}

QPixmap* PreviewTile::OriginalPixmap(const QPoint& displayPoint)
{
    RefreshSource();
    if (!sourceImage)
        return nullptr;
    if (originalPixmap.isNull())
        BuildPixmap(*sourceImage, sourceRect, originalPixmap, displayPoint);
    return originalPixmap.isNull() ? nullptr : &originalPixmap;
}

void PreviewTile::BuildPixmap(
    const Image<uint8_t>& image, const IntRect& sourceRectangle, QPixmap& target, const QPoint& displayPoint)
{
    IHostAdapter* host = filterContext.host;
    if (!host)
        return;
    const ColorSpace model = image.format.colorSpace;
    if (model != ColorSpace::RGB && model != ColorSpace::Gray && model != ColorSpace::CMYK)
        return;
    std::shared_ptr<Image<uint8_t>> converted;
    if (model == ColorSpace::Gray)
        converted = GrayToRgb(image);
    const Image<uint8_t>& shown = converted ? *converted : image;

    const IntRect displayRegion = IntRect(static_cast<int>(pixmapRegion.x()),
        static_cast<int>(pixmapRegion.y()), static_cast<int>(pixmapRegion.x() + pixmapRegion.width()),
        static_cast<int>(pixmapRegion.y() + pixmapRegion.height()))
                                      .Intersection(viewRect);
    EnsureImage(displayImage, shown.format, displayRegion);
    if (!displayImage)
        return;
    Image<uint8_t>& display = *displayImage;
    ResampleImage(display, shown, sourceRectangle, viewRect, id);

    const int width = display.Width();
    const int height = display.Height();
    const Vector2<int> position(displayPoint.x(), displayPoint.y());
    const bool withAlpha = host->GetPixelFormat(nullptr).hasAlpha || display.format.hasAlpha;
    if (withAlpha || model == ColorSpace::CMYK || display.Channels() != 3) {
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
        host->ColorCorrect(display, position, pixels.data());
        // The correction speaks for the colours; transparency is the image's own.
        const int alpha = display.format.AlphaOffset();
        if (alpha >= 0) {
            for (int y = 0; y < height; ++y) {
                const uint8_t* from = display.PixelAddress(display.Bounds().left, display.Bounds().top + y);
                unsigned char* to = pixels.data() + static_cast<size_t>(y) * width * 4;
                for (int x = 0; x < width; ++x)
                    to[4 * x + 3] = from[x * display.Channels() + alpha];
            }
        }
        const QImage picture(pixels.data(), width, height, 4 * width, QImage::Format_ARGB32);
        target = QPixmap::fromImage(picture.copy());
    } else {
        host->ColorCorrect(display, position, nullptr);
        const QImage picture(
            display.Data(), width, height, static_cast<int>(display.buffer.rowBytes), QImage::Format_RGB888);
        target = QPixmap::fromImage(picture.copy());
    }
}
