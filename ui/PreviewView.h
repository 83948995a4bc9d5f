// The preview view: shows the preview scene scaled by its zoom and owns the zoom interaction and
// the preview's tools.
#pragma once

#include "app/MonotonicClock.h"
#include "ui/RedrawReason.h"

#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>

class IHostAdapter;
class Preview;
class QMenu;

// The view's transformation is always a uniform scale by the scene's zoom; the scene's coordinates
// are output pixels. Every change of the visible geometry (zoom, scroll, resize, recentre) is
// reported through geometryChanged(kRedrawViewGeometryChanged), so that the window renders the
// newly visible part.
//
// Tools: 1 hand, 2 zoom in, 3 zoom out, 4 the in-preview tool (0 none chosen yet). Holding Ctrl
// gives zoom in and Alt zoom out until the key is released; the window's key filter gives the
// hand while the space bar is held. Holding the left button (except with the zoom tools) shows the
// unprocessed original. Fit mode, on while the zoom follows the window size, starts with the
// filter's initial zoom mode 3 and ends at any other zoom, scroll or recentre. GUI thread only.
class PreviewView : public QGraphicsView {
    Q_OBJECT

public:
    enum Tool : int32_t { kNoTool = 0, kHandTool = 1, kZoomInTool = 2, kZoomOutTool = 3, kInPreviewTool = 4 };

    PreviewView(IHostAdapter* hostAdapter, Preview* scene, QWidget* parent = nullptr);
    ~PreviewView() override;

    // Prepares the scene for the current image and, for filters that start fitted, fits the image
    // 1 ms later.
    void ResetForCurrentImage();

    // The window's zoom actions, shown on a right click (not owned; may be null).
    void SetContextMenu(QMenu* menu) { contextMenu = menu; }
    // How the view learns that the space bar holds the temporary hand (the application's flag); a
    // release of the mouse then keeps the original visible. Without one it never does.
    void SetTemporaryHandQuery(std::function<bool()> query) { temporaryHandActive = std::move(query); }

    int SelectedTool() const { return selectedTool; }
    int EffectiveTool() const { return effectiveTool; }
    bool InFitMode() const { return fitMode; }
    bool RubberBandActive() const { return rubberBandActive; }
    // The zoom rectangle of the rubber band: both corners ordered and held inside the image as the
    // view shows it.
    QRect ZoomRectangle() const;

signals:
    void geometryChanged(RedrawReason reason);
    void droppedData(QList<QUrl> urls);
    void previewEntered(QEvent* event);
    void previewLeft(QEvent* event);

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    // Zooms so that the rectangle between two view points fills the view, centred on it.
    void ZoomInArea(QPoint first, QPoint second);
    // Centres the view on the point at these fractions of the image's width and height.
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    Preview* PreviewScene() const;
    // The scene's zoom as the view's transformation.
    void ApplyZoomTransform();
    // The transformation, fit mode off and geometryChanged: the end of most zoom operations.
    void ApplyZoom();
    void UpdateToolCursor();
    bool TemporaryHandActive() const { return temporaryHandActive && temporaryHandActive(); }

    IHostAdapter* hostAdapter;
    ElapsedClock wheelClock;
    QPointF wheelAnchor;
    QPoint rubberBandStart;
    QPoint rubberBandEnd;
    bool rubberBandActive = false;
    int selectedTool = kNoTool;
    int effectiveTool = kNoTool;
    QMenu* contextMenu = nullptr;
    QTimer animationTimer;
    int dashPhase = 0;
    std::int64_t nextDashStep = 0;
    bool fitMode = false;
    // Set while the view changes its own transformation or size, so that the scrolling this
    // causes does not count as the user's.
    int adjusting = 0;
    std::function<bool()> temporaryHandActive;
};
