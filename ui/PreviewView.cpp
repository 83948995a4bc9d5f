// The preview view: zoom steps, fit, zoom rectangle, wheel zoom, tools, cursors and drops.
#include "ui/PreviewView.h"

#include "app/PreviewZoom.h"
#include "app/ProductIdentity.h"
#include "filter/Filter.h"
#include "ui/Preview.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Zoom factor of one wheel step outwards; inwards is its inverse.
constexpr double kWheelZoomOut = 0.9;
constexpr double kWheelZoomIn = 1.1111111111111112;
// Wheel events closer together than this belong to one gesture and keep its anchor.
constexpr std::int64_t kWheelGestureMilliseconds = 200;
// A zoom-tool drag no larger than this either way is a click.
constexpr int kClickSlop = 5;

// Without a hot spot both coordinates stay at -1, and Qt then uses the centre of the pixmap. The
// arrow cursor below relies on that.
QCursor ResourceCursor(const char* path, int hotX = -1, int hotY = -1)
{
    return QCursor(QPixmap(QString::fromLatin1(path)), hotX, hotY);
}

// The scrolling a view does for itself while it changes its transformation or size.
class Adjusting {
public:
    // A counter is kept instead of a flag because the scopes nest: in fit mode resizeEvent opens
    // one and ZoomFit opens another through ApplyZoomTransform, so the count goes 1, 2, 1, 0. With
    // a flag, the inner scope would end the protection while the resize is still running.
    explicit Adjusting(int& counter)
        : count(counter)
    {
        ++count;
    }
    ~Adjusting() { --count; }
    // A copy would decrement on destruction without having incremented, so the count could go
    // below zero and never match its scopes again.
    Adjusting(const Adjusting&) = delete;
    Adjusting& operator=(const Adjusting&) = delete;

private:
    int& count;
};

} // namespace

PreviewView::PreviewView(IHostAdapter* host, Preview* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
    , hostAdapter(host)
{
    RegisterProductResources();
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setAcceptDrops(true);
    // Already due, so the first rubber band painted advances its dashes at once.
    nextDashStep = MonotonicClock::NowMilliseconds() - 100;
    ResetForCurrentImage();
    setFocusPolicy(Qt::NoFocus);
    // The scene is the connection's context object, so the connection ends with the scene and the
    // lambda cannot run on a destroyed one.
    connect(&animationTimer, &QTimer::timeout, scene, [scene] { scene->update(); });
}

PreviewView::~PreviewView()
{
    // Balances the registration made in the constructor.
    UnregisterProductResources();
}

// Once ~Preview has finished, the object is just a QGraphicsScene and the cast fails, while the
// view may still receive events. Callers therefore test the result before using it.
Preview* PreviewView::PreviewScene() const
{
    // Null while the scene is being destroyed under the view.
    return qobject_cast<Preview*>(scene());
}

void PreviewView::ResetForCurrentImage()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    preview->ResetForCurrentImage();
    const std::shared_ptr<Filter>& filter = preview->Context().filter;
    if (filter && filter->InitialZoomMode() == 3) {
        // Set now, not when the timer fires, so that a resize arriving in between already fits the
        // image.
        fitMode = true;
        // The fit runs from the event loop because the constructor also comes through here, before
        // a layout has given the view its size. With the view as context, the call is dropped if
        // the view is destroyed first.
        QTimer::singleShot(1, this, &PreviewView::ZoomFit);
    }
}

// Reads the zoom back from the scene instead of taking it as an argument, so the transformation
// follows the value SetZoom settled on. Scene units are output pixels: at zoom 0.25 an image 4000
// wide covers 1000 viewport pixels.
void PreviewView::ApplyZoomTransform()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    // setTransform can move the scroll bars and so call scrollContentsBy, which would otherwise
    // end fit mode.
    Adjusting adjustingScope(adjusting);
    const double zoom = preview->Zoom();
    setTransform(QTransform::fromScale(zoom, zoom));
}

void PreviewView::ApplyZoom()
{
    ApplyZoomTransform();
    // Has to be cleared by hand, since scrolling inside ApplyZoomTransform leaves it alone.
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

// At zoom 1 the next step is held to 1, SetZoom returns false, and nothing changes: no signal is
// sent and fit mode stays as it was.
void PreviewView::ZoomIn()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    if (preview->SetZoom(NextZoomInStep(preview->Zoom())))
        ApplyZoom();
}

void PreviewView::ZoomOut()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    if (preview->SetZoom(NextZoomOutStep(preview->Zoom())))
        ApplyZoom();
}

void PreviewView::ZoomFit()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    // Without an image there is nothing to fit.
    if (!preview->HasImage())
        return;
    const QRectF image = preview->sceneRect();
    // The result is ignored on purpose: even when the zoom stays the same, the view must enter fit
    // mode and announce its geometry.
    preview->SetZoom(FitPreviewZoom(width(), height(), preview->NameHeight(), static_cast<int>(image.width()),
        static_cast<int>(image.height())));
    ApplyZoomTransform();
    preview->update();
    fitMode = true;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

void PreviewView::ZoomOneToOne()
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    preview->SetZoom(1.0);
    ApplyZoomTransform();
    preview->update();
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

// Out-of-range values are held by SetZoom and a value that is not a number keeps the old zoom. The
// transformation and signal follow in either case.
void PreviewView::setZoomLevel(double zoom)
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    preview->SetZoom(zoom);
    ApplyZoomTransform();
    preview->update();
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

// Takes viewport points, with first above and to the left of second, as ZoomRectangle returns
// them; swapped points would give a negative zoom. The smaller ratio wins so that the whole area
// fits: 1600 x 600 output pixels in an 800 x 600 view give min(0.5, 1) = 0.5.
void PreviewView::ZoomInArea(QPoint first, QPoint second)
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    // Both corners must be mapped before SetZoom and the new transformation, which change what a
    // viewport point refers to.
    const QPointF s1 = mapToScene(first);
    const QPointF s2 = mapToScene(second);
    // A rectangle without extent asks for the largest zoom, which SetZoom holds to 1.
    const double zoom = std::min(width() / (s2.x() - s1.x()), height() / (s2.y() - s1.y()));
    preview->SetZoom(zoom);
    ApplyZoomTransform();
    centerOn(s1 + (s2 - s1) / 2);
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

// The arguments are fractions of the image size: 0.25 and 0.5 on a 4000 x 3000 image centre the
// view on (1000, 1500).
void PreviewView::recenterView(double relativeX, double relativeY)
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    const QRectF image = preview->sceneRect();
    centerOn(relativeX * image.width(), relativeY * image.height());
    // centerOn reaches scrollContentsBy just when a scroll bar moves, so the scene is told
    // directly for the case where nothing scrolls.
    preview->GeometryHasChanged();
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

// selectedTool is the lasting choice and effectiveTool is what the mouse does now. Space, Ctrl and
// Alt replace the effective tool alone, so releasing them can return to the selected one.
void PreviewView::useHandDrag()
{
    selectedTool = effectiveTool = kHandTool;
    setDragMode(QGraphicsView::ScrollHandDrag);
    UpdateToolCursor();
}

void PreviewView::useZoomTool()
{
    selectedTool = effectiveTool = kZoomInTool;
    UpdateToolCursor();
}

void PreviewView::useInPreviewTool()
{
    selectedTool = effectiveTool = kInPreviewTool;
    setDragMode(QGraphicsView::NoDrag);
    UpdateToolCursor();
}

void PreviewView::spacePressed()
{
    effectiveTool = kHandTool;
    UpdateToolCursor();
}

void PreviewView::spaceReleased()
{
    effectiveTool = selectedTool;
    UpdateToolCursor();
}

// The drag mode is set before the cursor because Qt changes the viewport's cursor itself when hand
// dragging is switched on or off, which would undo a cursor set earlier.
void PreviewView::UpdateToolCursor()
{
    switch (effectiveTool) {
    case kZoomInTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/magnifying_glass_zoom_in_16_cursor.png", 6, 5));
        break;
    case kZoomOutTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/magnifying_glass_zoom_out_16_cursor.png", 6, 5));
        break;
    case kHandTool:
        setDragMode(QGraphicsView::ScrollHandDrag);
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case kInPreviewTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/arrow_16_cursor.png"));
        break;
    default:
        break;
    }
}

// Orders the two drag points and holds them to the image as it lies in the viewport: a drag from
// (300, 200) to (100, 50) gives corners (100, 50) and (300, 200) if both are on the image.
QRect PreviewView::ZoomRectangle() const
{
    QPoint first(
        std::min(rubberBandStart.x(), rubberBandEnd.x()), std::min(rubberBandStart.y(), rubberBandEnd.y()));
    QPoint second(
        std::max(rubberBandStart.x(), rubberBandEnd.x()), std::max(rubberBandStart.y(), rubberBandEnd.y()));
    const QRect image = mapFromScene(scene()->sceneRect()).boundingRect();
    // An empty QRect has right() one less than left(). The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    const auto hold = [&image](QPoint p) {
        return QPoint(std::clamp(p.x(), image.left(), std::max(image.left(), image.right())),
            std::clamp(p.y(), image.top(), std::max(image.top(), image.bottom())));
    };
    first = hold(first);
    second = hold(second);
    return QRect(first, second);
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    if (event->button() == Qt::LeftButton && effectiveTool != kZoomInTool && effectiveTool != kZoomOutTool) {
        // Tests the selected tool, so this branch also runs while space lends the hand. The base
        // class has then had the press already, hence the return before the second call below.
        if (selectedTool == kInPreviewTool) {
            // An in-preview control may take the press.
            QGraphicsView::mousePressEvent(event);
            if (event->isAccepted())
                return;
            preview->setShowOriginal(true);
            return;
        }
        preview->setShowOriginal(true);
    }
    if (effectiveTool == kZoomOutTool)
        return; // acts on release
    if (effectiveTool == kZoomInTool) {
        event->accept();
        if (event->button() == Qt::LeftButton) {
            rubberBandActive = true;
            // Rounds to the nearest pixel, halves upwards: 10.5 becomes 11.
            rubberBandStart = QPoint(static_cast<int>(std::floor(event->localPos().x() + 0.5)),
                static_cast<int>(std::floor(event->localPos().y() + 0.5)));
            rubberBandEnd = rubberBandStart;
            // Repaints every 100 ms, so the dashes keep moving while the mouse rests.
            animationTimer.start(100);
        }
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (effectiveTool == kZoomOutTool)
        return;
    if (effectiveTool != kZoomInTool) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    // The move just asks for a repaint; paintEvent reads the cursor position itself and updates
    // the rubber band's end.
    event->accept();
    if (rubberBandActive
        && (std::abs(event->pos().x() - rubberBandStart.x()) > kClickSlop
            || std::abs(event->pos().y() - rubberBandStart.y()) > kClickSlop))
        scene()->update();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    // On a release, buttons() no longer includes the released button. A set left bit therefore
    // means that another button went up during a left drag, which must not finish the drag.
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    if (!leftHeld) {
        if (!TemporaryHandActive())
            preview->setShowOriginal(false);
        preview->update();
    }

    if (effectiveTool == kZoomOutTool) {
        if (leftHeld) {
            QGraphicsView::mouseReleaseEvent(event);
        } else {
            // Mapped before ZoomOut changes the transformation, so the clicked image point becomes
            // the centre.
            const QPointF target = mapToScene(event->pos());
            ZoomOut();
            centerOn(target);
            emit geometryChanged(kRedrawViewGeometryChanged);
        }
    } else if (effectiveTool == kZoomInTool && rubberBandActive && !leftHeld) {
        event->accept();
        rubberBandActive = false;
        animationTimer.stop();
        rubberBandEnd = event->pos();
        const QRect area = ZoomRectangle();
        // Measured after holding to the image: 5 x 5 is a click, while 6 x 0 is an area. Its zero
        // height gives an infinite ratio, so the width decides the zoom.
        if (area.right() - area.left() > kClickSlop || area.bottom() - area.top() > kClickSlop) {
            ZoomInArea(area.topLeft(), area.bottomRight());
        } else {
            const QPointF target = mapToScene(area.topLeft());
            ZoomIn();
            centerOn(target);
            emit geometryChanged(kRedrawViewGeometryChanged);
        }
        preview->update();
    } else {
        QGraphicsView::mouseReleaseEvent(event);
    }
    // The base class may have set its own cursor while ending a hand drag.
    UpdateToolCursor();
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the zoom-in
// tool starts no second rubber band.
void PreviewView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (effectiveTool == kZoomInTool || effectiveTool == kZoomOutTool)
        return;
    QGraphicsView::mouseDoubleClickEvent(event);
}

// Keeps the image point under the cursor in place. Going from zoom 1 to 0.9 with the centre at x =
// 1000 and the cursor 90 pixels to its right, the anchor is 1090. After scaling, 1100 lies under
// the cursor, so the centre moves by -10 to 990, and 990 + 100 is 1090 again, as far as the scroll
// range allows.
void PreviewView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    Preview* preview = PreviewScene();
    if (!preview)
        return;
    const QPoint cursor = event->position().toPoint();
    if (!wheelClock.IsValid() || wheelClock.Elapsed() > kWheelGestureMilliseconds)
        wheelAnchor = mapToScene(cursor);
    // Restarted by each event, so a gesture lasts as long as its pauses stay within the limit.
    // Reusing the anchor keeps rounding in the scroll position from adding up over many steps.
    wheelClock.Restart();
    const QPointF middle = mapToScene(viewport()->rect().center());
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const double zoom = preview->Zoom() * (delta < 0 ? kWheelZoomOut : kWheelZoomIn);
    if (!preview->SetZoom(zoom))
        return;
    ApplyZoomTransform();
    const QPointF underCursor = mapToScene(cursor);
    centerOn(middle - (underCursor - wheelAnchor));
    fitMode = false;
    emit geometryChanged(kRedrawViewGeometryChanged);
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is skipped because the first press has already switched the tool.
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Control)
            effectiveTool = kZoomInTool;
        else if (event->key() == Qt::Key_Alt)
            effectiveTool = kZoomOutTool;
    }
    QGraphicsView::keyPressEvent(event);
    UpdateToolCursor();
}

// Returns to the selected tool: with the hand selected, Ctrl down gives zoom-in and Ctrl up gives
// the hand again.
void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)) {
        switch (selectedTool) {
        case kInPreviewTool:
            setDragMode(QGraphicsView::NoDrag);
            selectedTool = effectiveTool = kInPreviewTool;
            break;
        case kZoomInTool:
            effectiveTool = kZoomInTool;
            break;
        case kHandTool:
            setDragMode(QGraphicsView::ScrollHandDrag);
            selectedTool = effectiveTool = kHandTool;
            break;
        default:
            break;
        }
    }
    QGraphicsView::keyReleaseEvent(event);
    UpdateToolCursor();
}

void PreviewView::enterEvent(QEvent* event)
{
    // The event belongs to Qt and lives just for this call, so receivers must be connected
    // directly and must not keep the pointer.
    emit previewEntered(event);
    QGraphicsView::enterEvent(event);
}

void PreviewView::leaveEvent(QEvent* event)
{
    emit previewLeft(event);
    QGraphicsView::leaveEvent(event);
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (!rubberBandActive)
        return;
    rubberBandEnd = viewport()->mapFromGlobal(QCursor::pos());
    const QRect area = ZoomRectangle();
    const std::int64_t now = MonotonicClock::NowMilliseconds();
    // The phase advances by time, not by paint, so extra repaints within 100 ms do not speed up
    // the dashes. It runs from 0 to 7, one full period of the 4 + 4 pattern.
    if (now >= nextDashStep) {
        dashPhase = (dashPhase + 1) % 8;
        nextDashStep = now + 100;
    }
    // Opened after the base class has finished painting, which puts the rubber band over the
    // scene.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint corners[4] = { area.topLeft(), QPoint(area.right(), area.top()), area.bottomRight(),
        QPoint(area.left(), area.bottom()) };
    // The offsets differ by 4, half the period, so white dashes fill the gaps between black ones:
    // phase 3 gives 4 and 8.
    const struct {
        Qt::GlobalColor colour;
        int offset;
    } passes[2] = { { Qt::black, 7 - dashPhase }, { Qt::white, 11 - dashPhase } };
    for (const auto& pass : passes) {
        QPen pen(pass.colour, 0);
        pen.setCosmetic(true);
        pen.setDashPattern({ 4, 4 });
        pen.setDashOffset(pass.offset);
        painter.setPen(pen);
        for (int i = 0; i < 4; ++i)
            painter.drawLine(corners[i], corners[(i + 1) % 4]);
    }
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    // Covers the scrolling done by ZoomFit and by the base class, so a resize does not end fit
    // mode.
    Adjusting adjustingScope(adjusting);
    if (fitMode)
        ZoomFit();
    emit geometryChanged(kRedrawViewGeometryChanged);
    if (Preview* preview = PreviewScene())
        preview->GeometryHasChanged();
    QGraphicsView::resizeEvent(event);
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu)
        contextMenu->exec(event->globalPos());
}

void PreviewView::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no move or drop events for a drag that was not accepted on entry.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PreviewView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PreviewView::dropEvent(QDropEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        emit droppedData(event->mimeData()->urls());
    }
}

// Hand drags, centerOn and transformation changes all arrive here when they move a scroll bar,
// which makes this the common place to tell the scene that another part of the image is visible.
void PreviewView::scrollContentsBy(int dx, int dy)
{
    if (Preview* preview = PreviewScene())
        preview->GeometryHasChanged();
    QGraphicsView::scrollContentsBy(dx, dy);
    // Scrolling the view does for itself while it zooms or resizes does not end fit mode.
    if (adjusting == 0)
        fitMode = false;
    // Sent for the view's own scrolling too, since the visible part changes either way.
    emit geometryChanged(kRedrawViewGeometryChanged);
}
