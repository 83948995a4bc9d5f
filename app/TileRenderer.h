// The preview's two passes: a quick one at a third of the display resolution, then one at the
// display resolution, restarted when superseded, and the pixmap the scene should draw meanwhile.
#pragma once

#include "app/PreviewErrorException.h"
#include "app/PreviewTile.h"
#include "base/Stopwatch.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QTimer>

// In progressive mode (the preference "Use Progressive Preview", default on, and zooms below 2)
// Step1 runs the low-resolution pass and, once it is done, the full-resolution pass; otherwise only
// the full-resolution pass, and the old result stays on screen until the new one is complete. A
// pass never starts while either tile is busy: the renderer cancels and tries again (the
// low-resolution pass on the next turn of the event loop, the full-resolution pass every 5 ms).
//
// Step1 lets failures of the source and mask reads escape to its caller (the scene); when the
// passes are started from the event loop (the re-tries), failures arrive as renderingError.
// GUI thread only.
class TileRenderer : public QObject {
    Q_OBJECT

public:
    // Both tiles work with context; its filter's short name picks the progressive preference.
    explicit TileRenderer(const FilterContext& context);
    ~TileRenderer() override;

    // Configures both tiles for the view: zoom, the exposed part of the scene (output pixels), the
    // scene rectangle and the viewport's size. Cancels the running passes. Returns where the
    // image's top-left corner lies in the viewport.
    QPoint SetView(double zoom, const QRectF& exposedRect, const QRectF& sceneRect, int viewportWidth,
        int viewportHeight);
    // Cancels both passes and any pass waiting to start.
    void Abort();
    // Abort, then processes events (not user input) until neither tile is busy.
    void AbortAndWait();
    bool IsBusy() const;
    // The full-resolution pass's progress while it runs, else 0.
    double Progress() const;
    // Both tiles read their source again at their next refresh.
    void InvalidateSources();

    // What the scene draws: the freshest finished result, else the unprocessed original
    // (ResultPixmap); the original half of a split view (SplitOriginalPixmap); the whole original
    // view (OriginalPixmap). Null when there is nothing to draw. May throw what the source reads
    // throw.
    QPixmap* ResultPixmap(const QPoint& displayPoint);
    QPixmap* SplitOriginalPixmap(const QPoint& displayPoint);
    QPixmap* OriginalPixmap(const QPoint& displayPoint);
    // Elapsed milliseconds of each pass's last run; 0 for a pass that runs.
    void LastPassTimes(int& low, int& full) const;

    bool IsProgressive() const { return progressive; }
    PreviewTile& LowResolutionTile() { return lowResolutionTile; }
    PreviewTile& FullResolutionTile() { return fullResolutionTile; }

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException error);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    // Starts the passes for the current parameters (see the class comment).
    void Step1();
    // The second redraw step: nothing to do.
    void Step2() { }
    void processError(PreviewErrorException error);
    void forwardRerunRequest();
    // Start the pending low-resolution pass, or the full-resolution pass, from the event loop:
    // failures are reported through renderingError (-108 out of memory, else -1), the first of
    // each Step1 only.
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private:
    // The two passes' starts; failures of the reads throw.
    void RunLowResPass();
    void RunFullResPass();
    template <class Work> void ReportFailures(Work&& work);
    // renderingError, once for the passes of one Step1.
    void ReportFailure(const PreviewErrorException& error);

    bool progressive = false;
    bool lowResPending = false;
    bool failureReported = false;
    FilterContext filterContext;
    PreviewTile lowResolutionTile;
    PreviewTile fullResolutionTile;
    Stopwatch lowResolutionWatch;
    Stopwatch fullResolutionWatch;
    QTimer retryTimer; // ProcessFullRes every 5 ms while a tile is busy
    QTimer lowResRetry; // ProcessLowRes on the next turn of the event loop
    QTimer fullResSoon; // ProcessFullRes on the next turn after a low-resolution pass
};
