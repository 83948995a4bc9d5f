// The preview scene: draws the visible part of the filtered image (or the original), its matte,
// shadow, split view, document name and progress, and drives the preview's tile renderer.
#pragma once

#include "app/MonotonicClock.h"
#include "app/PreviewErrorException.h"
#include "app/TileRenderer.h"
#include "base/FilterParameters.h"
#include "base/Vector2.h"

#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>

class IHostAdapter;
class QGraphicsView;

// What the split view shows of the original over the image.
enum SPLITMODE : int32_t {
    kSplitNone = 0,
    kSplitTopOriginal = 1, // the top half, divided by a horizontal line
    kSplitLeftOriginal = 2, // the left half, divided by a vertical line
    kSplitBottomOriginal = 3,
    kSplitRightOriginal = 4,
};

// The scene's coordinates are output pixels of the current image: its rectangle is (0, 0, output
// width, output height). It draws in viewport pixels of its first view, everything in
// drawBackground (graphics items such as in-preview controls are drawn by Qt over it) and the
// progress bar in drawForeground. The filter window's redraw steps start its passes; the view sets
// the zoom. It reads the filter, the current map and the host of the context it was given.
//
// Without an image (no image, no current image, or an output below 1 pixel either way) it draws a
// white view and starts no pass. A failed redraw step, or running out of memory while drawing,
// leaves it empty until the parameters or the geometry change. Failures are shown in one critical
// message box at a time. GUI thread only.
class Preview : public QGraphicsScene {
    Q_OBJECT

public:
    // context: what the scene and its passes read (see FilterContext).
    Preview(QObject* parentWindow, const FilterContext& context);
    ~Preview() override;

    // Prepares the scene for the current image: its size, name and sources.
    void ResetForCurrentImage();
    // Display pixels per output pixel, held to [0.01, 1] and raised so that the image covers at
    // least 3 display pixels either way (not without an image). False, with nothing emitted, when
    // the zoom stays as it was (or the request is not a number).
    bool SetZoom(double zoom);
    // Cancels the passes and waits until their tasks have stopped.
    bool AbortAndWait();
    void LastPassTimes(int& low, int& full) const;

    double Zoom() const { return zoom; }
    // The height of the document name line (0 without a name).
    int NameHeight() const { return nameSize.height(); }
    bool IsShowingOriginal() const { return showOriginal; }
    SPLITMODE SplitMode() const { return splitMode; }
    bool InErrorState() const { return errorState; }
    bool IsReady() const { return ready; }
    // Where the image's top-left corner lies in the viewport.
    QPoint ImageOrigin() const { return imageOrigin; }
    // The host has a current image with an output of at least 1 pixel either way.
    bool HasImage() const;
    TileRenderer& Renderer() { return tileRenderer; }
    // What the scene was given; its owned objects (the crop rectangle's owner, the view) read it.
    const FilterContext& Context() const { return filterContext; }
    // The output size of the current image, output pixels.
    Vector2<int> OutputSize() const;

signals:
    // The visible part of the image, in layer pixels.
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();
    void PreviewProcessingDone();

public slots:
    void GeometryHasChanged();
    // The filter window's two redraw steps.
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(SPLITMODE newMode);
    void showError(PreviewErrorException error);
    void setShowOriginal(bool Original);
    void allDone();
    void forwardRerunRequest();
    void updateProgress();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    QGraphicsView* FirstView() const;
    template <class Work> void RunStep(Work&& work);
    void DrawImage(QPainter& painter, const QRectF& visible, int viewportWidth, int viewportHeight);
    void DrawShadow(QPainter& painter, int x, int y, int w, int h);
    void DrawSplit(QPainter& painter, const QPixmap& original);
    // The brush under images with transparency, from the preferences; false without one.
    bool BackgroundBrush(QBrush& brush) const;

    const FilterContext filterContext;
    double zoom = 0;
    bool geometryChanged = true;
    bool showOriginal = false;
    ElapsedClock stepClock;
    TileRenderer tileRenderer;
    QPoint imageOrigin;
    bool ready = false;
    SPLITMODE splitMode = kSplitNone;
    bool errorGuard = false;
    bool errorState = false;
    FilterParameters lastDrawnParameters;
    double progress = 0;
    QFont nameFont;
    QSize nameSize;
    QString documentName;
    bool drawing = false;
    QImage cornerTopLeft;
    QImage cornerTopRight;
    QImage cornerBottomLeft;
    QImage cornerBottomRight;
    QTimer progressTimer;
    std::int64_t nextProgressRepaint = 0;
};

Q_DECLARE_METATYPE(SPLITMODE)
