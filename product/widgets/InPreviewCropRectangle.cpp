// Painting, hit testing and dragging of the in-preview crop rectangle.
#include "product/widgets/InPreviewCropRectangle.h"

#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "render/TolvanGeometry.h"
#include "product/widgets/CropRectangleOwner.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Positions in pens. The constructor fills each one and paint picks by name, so a new entry needs
// a pen in the constructor too.
enum PenIndex {
    kOuterFramePen = 0,
    kInnerFramePen = 1,
    kInnerFrameHoveredPen = 2,
    kGridUpperPen = 3,
    kGridLowerPen = 4,
    kHandlePen = 5,
    kHandleHoveredPen = 6,
};

// A cosmetic pen keeps its width in screen pixels at any zoom. The item paints in scene units, so
// an ordinary pen would grow and shrink with the preview.
QPen CosmeticPen(const QColor& colour, int width)
{
    QPen pen(colour, width);
    pen.setCosmetic(true);
    return pen;
}

// A cursor made from a pixmap alone has its hot spot in the middle, which suits the resize and
// move shapes. The arrow points with its tip, hence the explicit 0, 0.
struct CropCursors {
    QCursor horizontal { QPixmap(QStringLiteral(":/cursors/HorizToolCursor")) };
    QCursor vertical { QPixmap(QStringLiteral(":/cursors/VertToolCursor")) };
    QCursor leftDiagonal { QPixmap(QStringLiteral(":/cursors/L-DiagToolCursor")) };
    QCursor rightDiagonal { QPixmap(QStringLiteral(":/cursors/R-DiagToolCursor")) };
    QCursor move { QPixmap(QStringLiteral(":/cursors/MoveToolCursor")) };
    QCursor arrow { QPixmap(QStringLiteral(":/cursors/arrow_16_cursor.png")), 0, 0 };
};

// Built on first use, because pixmaps need a running GUI application and a global object would be
// made too early. The one set then serves every rectangle.
const CropCursors& Cursors()
{
    static const CropCursors cursors;
    return cursors;
}

// The settings group of the grid mode.
QString GridGroup(const QString& shortName)
{
    // The constructor reads the grid mode from this group and a double click writes it there, so
    // both have to build the name here.
    return QString::fromLatin1(PreferenceKeys::kFilterDialogGroup) + QLatin1Char('/') + shortName;
}

// Turns a stored edge into a fraction from 0 to 1: 1.7 becomes 1, and a value that is no number
// becomes 0. NaN needs its own check because std::clamp would pass it through.
double ClampedEdge(const QVariant& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || std::isnan(v))
        return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

// The owner is only pointed to and has to outlive the item. It is already asked for the filter's
// name in here, so it must be able to answer before this constructor runs.
InPreviewCropRectangle::InPreviewCropRectangle(CropRectangleOwner* ownerWindow, QWidget* parent)
    : InPreviewParameterControl(parent)
    , owner(ownerWindow)
    , keys { ParameterKeys::kCropLeft, ParameterKeys::kCropTop, ParameterKeys::kCropRight,
        ParameterKeys::kCropBottom }
{
    const QColor grey(150, 150, 150);
    pens[kOuterFramePen] = CosmeticPen(Qt::black, 2);
    pens[kInnerFramePen] = CosmeticPen(grey, 1);
    pens[kInnerFrameHoveredPen] = CosmeticPen(Qt::white, 1);
    pens[kGridUpperPen] = CosmeticPen(QColor(255, 255, 255, 48), 1);
    pens[kGridLowerPen] = CosmeticPen(QColor(0, 0, 0, 48), 3);
    pens[kHandlePen] = CosmeticPen(grey, 3);
    pens[kHandleHoveredPen] = CosmeticPen(Qt::white, 3);

    QSettings settings;
    settings.beginGroup(GridGroup(owner->FilterShortName()));
    // The grid is shown unless the settings say otherwise, and a stored number outside 0 to 1 is
    // held to that range.
    gridMode
        = ReadClampedIntPreference(settings, QString::fromLatin1(PreferenceKeys::kShowGridMode), 1, 0, 1);

    // Without this Qt sends no hover events, and the cursor would not follow the zones. The focus
    // flag below is what lets mousePressEvent take the focus.
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
}

InPreviewCropRectangle::~InPreviewCropRectangle() = default;

QList<int> InPreviewCropRectangle::ParameterKeys() const
{
    return keys;
}

// Moves one edge and keeps the opposite one: from 0.2 to 0.8, left = 0.5 leaves a width of 0.3. An
// edge moved past its opposite gives a width of 0. Set left before right and top before bottom:
// from 0.5 to 0.8, right = 0.3 and then left = 0.1 ends at 0.1 to 0.5, while the other order gives
// 0.1 to 0.3. No signal is emitted.
void InPreviewCropRectangle::SetValueWithKey(int in_key, QVariant val)
{
    const double v = ClampedEdge(val);
    const double right = rectangle.x() + rectangle.width();
    const double bottom = rectangle.y() + rectangle.height();
    if (in_key == ParameterKeys::kCropLeft) {
        rectangle.setX(v);
        // setX alone keeps the right edge and would leave a negative width once the left edge
        // passes it.
        rectangle.setWidth(std::max(0.0, right - v));
    } else if (in_key == ParameterKeys::kCropTop) {
        rectangle.setY(v);
        rectangle.setHeight(std::max(0.0, bottom - v));
    } else if (in_key == ParameterKeys::kCropRight) {
        rectangle.setWidth(std::max(0.0, v - rectangle.x()));
    } else if (in_key == ParameterKeys::kCropBottom) {
        rectangle.setHeight(std::max(0.0, v - rectangle.y()));
    }
}

// boundingRect depends on the owner's output size and zoom, so the scene has to be told when these
// change, or it would go on using the old area for painting and hit testing.
void InPreviewCropRectangle::SceneGeometryChanged()
{
    prepareGeometryChange();
    QGraphicsItem::update();
}

// Replaces the crop with one of the target's aspect and reports its edges. A target side below 1
// is ignored, as it has no aspect. Unlike the end of a drag, this emits neither AddUndoStep nor
// CropRectangleSizeChanged.
void InPreviewCropRectangle::FitToAspect(int targetWidth, int targetHeight, const QPointF& centre)
{
    if (targetWidth < 1 || targetHeight < 1)
        return;
    rectangle = CropRectForAspect(owner->DocumentSize(), QSize(targetWidth, targetHeight), centre);
    QGraphicsItem::update();
    EmitEdges({ ParameterKeys::kCropLeft, ParameterKeys::kCropTop, ParameterKeys::kCropRight,
        ParameterKeys::kCropBottom });
}

// The rectangle is held as position and size, but the parameters are edges: x = 0.2 with a width
// of 0.5 is reported as right = 0.7. A key that is not left, top or right is taken as the bottom,
// so pass only crop keys.
void InPreviewCropRectangle::EmitEdges(std::initializer_list<int> edgeKeys)
{
    for (const int key : edgeKeys) {
        double value = 0;
        if (key == ParameterKeys::kCropLeft)
            value = rectangle.x();
        else if (key == ParameterKeys::kCropTop)
            value = rectangle.y();
        else if (key == ParameterKeys::kCropRight)
            value = rectangle.x() + rectangle.width();
        else
            value = rectangle.y() + rectangle.height();
        emit ValueChanged(key, value);
    }
}

double InPreviewCropRectangle::Zoom() const
{
    return owner->PreviewZoom();
}

// The crop is held in fractions of the image, so it survives a change of output size: a left edge
// of 0.25 lies at 200 in a scene 800 wide.
QRectF InPreviewCropRectangle::CropInScene(double width, double height) const
{
    const double left = rectangle.x() * width;
    const double top = rectangle.y() * height;
    return QRectF(left, top, rectangle.width() * width, rectangle.height() * height);
}

// The margin is 50 screen pixels, which at a zoom of 0.5 is 100 scene units, so that handles
// outside the frame are still painted and hit. The floor under the zoom prevents a division by
// zero, and a refused output size counts as 0.
QRectF InPreviewCropRectangle::boundingRect() const
{
    const Vector2<int> size = owner->OutputSize();
    const int grow = static_cast<int>(50 / std::max(0.0001, Zoom()));
    return QRectF(QRect(0, 0, std::max(0, size.x), std::max(0, size.y)).adjusted(-grow, -grow, grow, grow));
}

// Hover, press and double click all ask here, so the cursor shown matches what a click will do.
int InPreviewCropRectangle::HitTest(const QPointF& p) const
{
    const QRectF scene = owner->PreviewSceneRect();
    return CropZoneAt(CropInScene(scene.width(), scene.height()), p, Zoom());
}

void InPreviewCropRectangle::UpdateCursorForZone(int zone)
{
    const CropCursors& cursors = Cursors();
    const QString resize = tr("Click to adjust the size of the crop area");
    switch (zone) {
    case kCropInside:
        QGraphicsItem::setCursor(cursors.move);
        QGraphicsItem::setToolTip(tr("Click to move the crop area. Double-click to toggle grid display."));
        break;
    case kCropTopLeft:
    case kCropBottomRight:
        QGraphicsItem::setCursor(cursors.leftDiagonal);
        QGraphicsItem::setToolTip(resize);
        break;
    case kCropTopRight:
    case kCropBottomLeft:
        QGraphicsItem::setCursor(cursors.rightDiagonal);
        QGraphicsItem::setToolTip(resize);
        break;
    case kCropLeftEdge:
    case kCropRightEdge:
        QGraphicsItem::setCursor(cursors.horizontal);
        QGraphicsItem::setToolTip(resize);
        break;
    case kCropTopEdge:
    case kCropBottomEdge:
        QGraphicsItem::setCursor(cursors.vertical);
        QGraphicsItem::setToolTip(resize);
        break;
    // Outside the crop the tooltip has to be emptied too, or the last zone's text would stay.
    default:
        QGraphicsItem::setCursor(cursors.arrow);
        QGraphicsItem::setToolTip(QString());
        break;
    }
}

// Works only when the zone changes, which spares a repaint for each pixel of movement. While the
// space bar is held hoverZone is left alone, so the hand tool keeps its cursor and the first move
// after release can catch up.
void InPreviewCropRectangle::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const int zone = HitTest(event->pos());
    if (zone == hoverZone || owner->SpaceHeld())
        return;
    hoverZone = zone;
    UpdateCursorForZone(zone);
    QGraphicsItem::update();
}

// Starts a drag for the left button inside the crop or on its border. Any other press gives up the
// focus and is ignored, so that Qt can pass it on to whatever lies below.
void InPreviewCropRectangle::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    dragZone = HitTest(event->pos());
    // Without an area there is nothing to drag in, and the movement could not be normalised.
    const Vector2<int> size = owner->OutputSize();
    const bool sceneHasArea = size.x >= 1 && size.y >= 1;
    if (dragZone != kCropOutside && event->button() == Qt::LeftButton && !owner->SpaceHeld()
        && sceneHasArea) {
        dragging = true;
        pressPosition = event->pos();
        // The whole drag is measured from this rectangle and the press point, so rounding does not
        // add up from one move to the next.
        startRectangle = rectangle;
        keepAspect = true;
        QGraphicsItem::setFocus(Qt::MouseFocusReason);
        // Accepting makes the item the mouse grabber, which is what brings it the moves and the
        // release.
        event->accept();
        return;
    }
    QGraphicsItem::clearFocus();
    event->ignore();
    dragging = false;
}

void InPreviewCropRectangle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!dragging)
        return;
    const Vector2<int> size = owner->OutputSize();
    // Checked again for each move, since the output size is asked anew and is a divisor below.
    if (size.x < 1 || size.y < 1)
        return;
    const double scale = 1.0 / std::max(0.0001f, static_cast<float>(Zoom()));
    const QPointF moved = event->pos() - pressPosition;
    // Scene units become fractions: 80 units in an image 800 wide move the crop by 0.1.
    const QPointF delta(moved.x() / size.x, moved.y() / size.y);
    // The smallest crop side is a tenth of the image or 10 screen pixels, whichever is larger. At
    // a zoom of 0.1, 10 screen pixels are 100 units, which in an image 500 wide is 0.2.
    const QPointF minimum(std::max(0.1, 10 * scale / size.x), std::max(0.1, 10 * scale / size.y));
    rectangle = DragCropRectangle(dragZone, startRectangle, rectangle, delta, minimum, keepAspect);
    prepareGeometryChange();
    QGraphicsItem::update();
}

// Reports the result of a drag once, on release; the moves themselves emit nothing. A release
// without a drag, such as the one after a double click, returns at once.
void InPreviewCropRectangle::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    if (!dragging)
        return;
    dragging = false;
    const auto movedFar = [](const QPointF& a, const QPointF& b) {
        const float dx = static_cast<float>(a.x() - b.x());
        const float dy = static_cast<float>(a.y() - b.y());
        // The squared distance is compared, so a corner has to move by more than 0.001 of the
        // image: 0.002 counts, 0.0005 does not.
        return dx * dx + dy * dy > 1e-6f;
    };
    const bool changed = movedFar(rectangle.topLeft(), startRectangle.topLeft())
        || movedFar(rectangle.bottomRight(), startRectangle.bottomRight());
    if (changed) {
        using namespace ParameterKeys;
        // A corner drag reports the two edges that meet there; a move or a drag on an edge reports
        // all four.
        switch (dragZone) {
        case kCropInside:
            EmitEdges({ kCropLeft, kCropTop, kCropRight, kCropBottom });
            break;
        case kCropTopLeft:
            EmitEdges({ kCropLeft, kCropTop });
            break;
        case kCropTopRight:
            EmitEdges({ kCropRight, kCropTop });
            break;
        case kCropBottomLeft:
            EmitEdges({ kCropLeft, kCropBottom });
            break;
        case kCropBottomRight:
            EmitEdges({ kCropRight, kCropBottom });
            break;
        case kCropLeftEdge:
        case kCropTopEdge:
        case kCropRightEdge:
        case kCropBottomEdge:
            EmitEdges({ kCropLeft, kCropTop, kCropRight, kCropBottom });
            break;
        default:
            break;
        }
        if (IsCropResizeZone(dragZone))
            emit CropRectangleSizeChanged();
        // Comes after the edge values, so a listener already has the new ones when it records the
        // step, and one drag makes one step.
        emit AddUndoStep();
    }
    // Cleared last, because the choice of signals above depends on it.
    dragZone = kCropOutside;
}

// Switches the grid and stores the choice. The first click of the pair has already run as a drag
// without movement, which reports nothing.
void InPreviewCropRectangle::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (HitTest(event->pos()) == kCropOutside) {
        event->ignore();
        return;
    }
    gridMode = gridMode < 1 ? 1 : 0;
    WritePreferences([this](QSettings& settings) {
        settings.beginGroup(GridGroup(owner->FilterShortName()));
        settings.setValue(QString::fromLatin1(PreferenceKeys::kShowGridMode), gridMode);
    });
    // Shown at once, not only when the pointer next crosses a zone.
    QGraphicsItem::update();
}

void InPreviewCropRectangle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const double zoom = Zoom();
    const QRectF scene = owner->PreviewSceneRect();
    if (zoom == 0 || scene.left() <= -1 || scene.top() <= -1)
        return;
    const double s = 1.0 / std::max(0.0001f, static_cast<float>(zoom));
    const QRectF crop = CropInScene(scene.width(), scene.height());
    // The frame lies one scene unit outside the crop but is cut at the scene's edge, so it stays
    // visible when the crop covers the whole image.
    const QRectF k = crop.adjusted(-1, -1, 1, 1).intersected(scene);

    // The surround, darkened in whole screen pixels.
    painter->save();
    // With the painter scaled by 1 / zoom, one unit is one screen pixel. The bands can then meet
    // on whole pixels; a gap would show as a bright seam and an overlap as a darker line, since
    // the shade is translucent.
    painter->scale(s, s);
    const auto onScreen = [zoom](const QRectF& r) {
        return QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom).toAlignedRect();
    };
    const QRect sceneOnScreen = onScreen(scene);
    const QRect kOnScreen = onScreen(k);
    const QColor shade(0, 0, 0, 128);
    // The top and bottom bands span the full width, and the side bands only the height of the
    // crop. QRect includes both of its corner points, hence the steps of 1: with the crop's top at
    // 100 the upper band ends at 99.
    const QRect bands[] = {
        QRect(QPoint(sceneOnScreen.left(), sceneOnScreen.top()),
            QPoint(sceneOnScreen.right() + 1, kOnScreen.top() - 1)),
        QRect(QPoint(sceneOnScreen.left(), kOnScreen.bottom() + 1),
            QPoint(sceneOnScreen.right() + 1, sceneOnScreen.bottom() + 1)),
        QRect(
            QPoint(sceneOnScreen.left(), kOnScreen.top()), QPoint(kOnScreen.left() - 1, kOnScreen.bottom())),
        QRect(QPoint(kOnScreen.right() + 1, kOnScreen.top()),
            QPoint(sceneOnScreen.right() + 1, kOnScreen.bottom())),
    };
    for (const QRect& band : bands) {
        // A band is invalid where the crop reaches the scene's edge and nothing is left to darken.
        if (band.isValid())
            painter->fillRect(band, shade);
    }
    // Back to scene units, in which the grid, frame and handles below are given.
    painter->restore();

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    if (gridMode != 0) {
        // Lines at one and two thirds: at 100 and 200 of a height of 300. The wide dark line goes
        // under the narrow light one, so the grid shows on bright and dark images alike.
        for (int i = 1; i <= 2; ++i) {
            const double y = k.top() + k.height() * i / 3;
            const double x = k.left() + k.width() * i / 3;
            const QLineF lines[] = { QLineF(k.left(), y, k.right(), y), QLineF(x, k.top(), x, k.bottom()) };
            for (const QLineF& line : lines) {
                painter->setPen(pens[kGridLowerPen]);
                painter->drawLine(line);
                painter->setPen(pens[kGridUpperPen]);
                painter->drawLine(line);
            }
        }
    }
    const bool hovered = Hovered();
    // The wide black frame goes first and the narrow one on top of it; the other way round the
    // black would cover the inner frame.
    painter->setPen(pens[kOuterFramePen]);
    painter->drawRect(k);
    painter->setPen(pens[hovered ? kInnerFrameHoveredPen : kInnerFramePen]);
    painter->drawRect(k);

    // Handles one screen pixel outside the frame: two arms at each corner, a bar on each edge.
    painter->setPen(pens[hovered ? kHandleHoveredPen : kHandlePen]);
    // 10 screen pixels, but at most half a side, so the arms of two corners do not run into each
    // other: a crop 12 units wide at zoom 1 gets arms of 6.
    const double arm = std::min({ 10 * s, k.width() / 2, k.height() / 2 });
    const double left = k.left() - s;
    const double top = k.top() - s;
    const double right = k.right() + s;
    const double bottom = k.bottom() + s;
    const double middleX = k.center().x();
    const double middleY = k.center().y();
    const QLineF handles[] = {
        QLineF(left, top, left + arm, top),
        QLineF(left, top, left, top + arm),
        QLineF(right, top, right - arm, top),
        QLineF(right, top, right, top + arm),
        QLineF(left, bottom, left + arm, bottom),
        QLineF(left, bottom, left, bottom - arm),
        QLineF(right, bottom, right - arm, bottom),
        QLineF(right, bottom, right, bottom - arm),
        QLineF(middleX - arm / 2, top, middleX + arm / 2, top),
        QLineF(middleX - arm / 2, bottom, middleX + arm / 2, bottom),
        QLineF(left, middleY - arm / 2, left, middleY + arm / 2),
        QLineF(right, middleY - arm / 2, right, middleY + arm / 2),
    };
    for (const QLineF& handle : handles)
        painter->drawLine(handle);
}
