// The progressive preview's sequence of passes and the choice of what the scene draws.
#include "app/TileRenderer.h"

#include "app/PreviewGeometry.h"
#include "base/PreferenceKeys.h"
#include "base/RenderException.h"
#include "filter/Filter.h"
#include "render/ProcessTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QThread>

#include <new>

namespace {

// Looks the setting up in a group of the filter's own, the dialog group followed by a slash and
// its ShortName, or in the bare dialog group when filter is null. A setting that was never stored
// counts as true.
bool ReadUseProgressivePreview(const Filter* filter)
{
    QString group = QLatin1String(PreferenceKeys::kFilterDialogGroup);
    if (filter)
        group += QLatin1Char('/') + filter->ShortName();
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(QStringLiteral("Use Progressive Preview"), true).toBool();
}

// Leaves the watch stopped and reset whether or not a pass was being timed, so a cancelled pass
// leaves no partial time behind.
void StopAndReset(Stopwatch& watch)
{
    if (watch.running)
        watch.Stop();
    watch.Reset();
}

} // namespace

TileRenderer::TileRenderer(const FilterContext& context)
    : filterContext(context)
    , lowResolutionTile(context, 1, 3.0)
    , fullResolutionTile(context, 2, 1.0)
{
    connect(&lowResolutionTile, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&fullResolutionTile, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&lowResolutionTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&fullResolutionTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&lowResolutionTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResolutionTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&retryTimer, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
    // Single-shot with interval 0: the slot runs once, on the next turn of the event loop.
    // retryTimer is not made single-shot here, so RunFullResPass has to stop it.
    lowResRetry.setSingleShot(true);
    lowResRetry.setInterval(0);
    connect(&lowResRetry, &QTimer::timeout, this, &TileRenderer::ProcessLowRes);
    fullResSoon.setSingleShot(true);
    fullResSoon.setInterval(0);
    connect(&fullResSoon, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
}

TileRenderer::~TileRenderer()
{
    retryTimer.stop();
    lowResRetry.stop();
    fullResSoon.stop();
}

QPoint TileRenderer::SetView(
    double zoom, const QRectF& exposedRect, const QRectF& sceneRect, int viewportWidth, int viewportHeight)
{
    // Two passes are used only below zoom 2: with the setting on, 1.5 starts with the
    // low-resolution pass, while 2.0 goes straight to full resolution.
    progressive = ReadUseProgressivePreview(filterContext.filter.get()) && zoom < 2;
    const Vector2<int> outputSize = filterContext.OutputSizeOfCurrentImage();
    const PreviewViewPlacement placement
        = PlacePreviewView(zoom, exposedRect, sceneRect, viewportWidth, viewportHeight, outputSize);

    // Passes still running were started for the old view, so they are cancelled before the tiles
    // get the new placement.
    lowResolutionTile.Cancel();
    fullResolutionTile.Cancel();
    StopAndReset(lowResolutionWatch);
    StopAndReset(fullResolutionWatch);

    lowResolutionTile.SetView(
        placement.viewSize, zoom, placement.visibleOutputRect, placement.visibleViewRect);
    fullResolutionTile.SetView(
        placement.viewSize, zoom, placement.visibleOutputRect, placement.visibleViewRect);
    return placement.origin;
}

void TileRenderer::Abort()
{
    lowResolutionTile.Cancel();
    fullResolutionTile.Cancel();
    StopAndReset(lowResolutionWatch);
    StopAndReset(fullResolutionWatch);
    // A pass waiting to start belongs to what was aborted.
    lowResPending = false;
    retryTimer.stop();
    lowResRetry.stop();
    fullResSoon.stop();
}

// Blocks until both tiles are idle while still delivering events. User input is held back, so no
// click or key press is handled in the middle of the wait.
void TileRenderer::AbortAndWait()
{
    Abort();
    while (IsBusy()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Asked again because the events just handled may have ended the wait; the sleep keeps the
        // loop from spinning.
        if (IsBusy())
            QThread::msleep(1);
    }
}

bool TileRenderer::IsBusy() const
{
    return lowResolutionTile.IsBusy() || fullResolutionTile.IsBusy();
}

// Follows the full-resolution pass alone: while only the low-resolution one runs, this stays 0.
double TileRenderer::Progress() const
{
    return fullResolutionTile.IsBusy() ? fullResolutionTile.Progress() : 0.0;
}

void TileRenderer::InvalidateSources()
{
    lowResolutionTile.InvalidateSource();
    fullResolutionTile.InvalidateSource();
}

// Falls back from the full-resolution result to the low-resolution one (progressive only), and
// then to an unprocessed original.
QPixmap* TileRenderer::ResultPixmap(const QPoint& displayPoint)
{
    if (QPixmap* full = fullResolutionTile.ResultPixmap(displayPoint))
        return full;
    if (progressive) {
        if (QPixmap* low = lowResolutionTile.ResultPixmap(displayPoint))
            return low;
        return lowResolutionTile.OriginalPixmap(displayPoint);
    }
    if (lowResolutionTile.SourceInsideVisibleRect())
        return fullResolutionTile.OriginalPixmap(displayPoint);
    return lowResolutionTile.OriginalPixmap(displayPoint);
}

QPixmap* TileRenderer::SplitOriginalPixmap(const QPoint& displayPoint)
{
    if (fullResolutionTile.NeedsSourceRefresh())
        return lowResolutionTile.OriginalPixmap(displayPoint);
    return fullResolutionTile.OriginalPixmap(displayPoint);
}

QPixmap* TileRenderer::OriginalPixmap(const QPoint& displayPoint)
{
    return fullResolutionTile.OriginalPixmap(displayPoint);
}

// A pass still being timed reports 0 instead of a partial time.
void TileRenderer::LastPassTimes(int& low, int& full) const
{
    low = lowResolutionWatch.running ? 0 : static_cast<int>(lowResolutionWatch.ElapsedMilliseconds());
    full = fullResolutionWatch.running ? 0 : static_cast<int>(fullResolutionWatch.ElapsedMilliseconds());
}

// Starts a request and lets it report one failure again. In progressive mode the low-resolution
// pass goes first, and its completion arms fullResSoon, which starts the full one. The first pass
// is called without ReportFailures, so what it throws reaches the caller.
void TileRenderer::Step1()
{
    failureReported = false;
    if (progressive) {
        // Must be set before the call, since RunLowResPass returns at once without it.
        lowResPending = true;
        RunLowResPass();
    } else {
        RunFullResPass();
    }
}

void TileRenderer::processError(PreviewErrorException error)
{
    ReportFailure(error);
}

void TileRenderer::ReportFailure(const PreviewErrorException& error)
{
    // One request, one report: the other tile and the passes that follow fail alike.
    if (failureReported)
        return;
    failureReported = true;
    emit renderingError(error);
}

void TileRenderer::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

template <class Work> void TileRenderer::ReportFailures(Work&& work)
{
    // Run from the event loop: nothing may unwind through it.
    try {
        work();
    } catch (const PreviewErrorException& error) {
        ReportFailure(error);
    } catch (const RenderAbortException&) {
        // The host stopped a read; the next request tries again.
    } catch (const std::bad_alloc&) {
        ReportFailure(PreviewErrorException(-108));
    } catch (...) {
        // An exception without any text is reported as code -1.
        const std::string cause = CurrentExceptionText();
        ReportFailure(cause.empty() ? PreviewErrorException(-1)
                                    : PreviewErrorException::Failure(QString::fromStdString(cause)));
    }
}

void TileRenderer::ProcessLowRes()
{
    ReportFailures([this] { RunLowResPass(); });
}

void TileRenderer::ProcessFullRes()
{
    ReportFailures([this] { RunFullResPass(); });
}

void TileRenderer::RunLowResPass()
{
    // A timeout that arrives after the pass was started or aborted finds nothing pending and does
    // nothing.
    if (!lowResPending)
        return;
    // The full-resolution pass gives way, whether waiting or running; LowResProcessingDone
    // schedules it again.
    retryTimer.stop();
    fullResSoon.stop();
    fullResolutionTile.Cancel();
    if (IsBusy()) {
        // A cancelled tile can still be busy, so the pass stays pending and is tried again from
        // the event loop.
        lowResRetry.start();
        return;
    }
    // Cleared before the work starts: LowResProcessingDone goes on to the full pass only when no
    // low-resolution pass is pending.
    lowResPending = false;
    lowResolutionTile.RefreshSource();
    lowResolutionWatch.Reset();
    lowResolutionWatch.Start();
    lowResolutionTile.Start();
    emit newPixmapAvailable();
}

void TileRenderer::RunFullResPass()
{
    if (IsBusy()) {
        // Only the full-resolution tile is cancelled. A low-resolution pass is left to finish, and
        // this one tries again every 5 ms until both tiles are idle.
        fullResolutionTile.Cancel();
        retryTimer.start(5);
        return;
    }
    // Left running, the timer would come back in 5 ms, find the new pass busy and cancel it.
    retryTimer.stop();
    fullResolutionWatch.Reset();
    fullResolutionTile.RefreshSource();
    fullResolutionWatch.Start();
    fullResolutionTile.Start();
}

void TileRenderer::LowResProcessingDone()
{
    // ResultPixmap prefers the full-resolution result, so an older one must not hide the
    // low-resolution result that has just arrived.
    if (progressive)
        fullResolutionTile.MarkResultStale();
    if (lowResolutionWatch.running)
        lowResolutionWatch.Stop();
    emit newPixmapAvailable();
    // If another low-resolution pass is pending, its own completion starts the full one. Going
    // through the timer also runs that pass under ReportFailures.
    if (!lowResPending)
        fullResSoon.start();
}

void TileRenderer::FullResProcessingDone()
{
    // Stopped before the signals go out, so a slot that asks LastPassTimes gets this pass's time
    // and not 0.
    if (fullResolutionWatch.running)
        fullResolutionWatch.Stop();
    emit FullResCompleted();
    emit newPixmapAvailable();
}
