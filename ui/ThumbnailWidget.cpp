// The navigator: building the reduced picture, the preview's outline and recentring.
#include "ui/ThumbnailWidget.h"

#include "app/IHostAdapter.h"
#include "app/PreviewReadDepth.h"
#include "app/ProductIdentity.h"
#include "base/Pixel.h"
#include "imaging/ChannelOperations.h"
#include "imaging/Compositing.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The surround of an image that does not fill the navigator.
constexpr unsigned char kSurroundGrey = 192;

bool FuzzyEqual(double a, double b)
{
    // The comparison is relative, so a value next to 0 equals it only when it is exactly 0; the
    // cost of a mismatch is one more repaint.
    return qFuzzyCompare(a, b);
}

// A free-standing pixel of format with every colour sample colour and alpha (when there is one) opaque.
Pixel<unsigned char> SolidPixel(const PixelOrganization& format, unsigned char colour)
{
    Pixel<unsigned char> pixel(format);
    const int alpha = format.AlphaOffset();
    for (int k = 0; k < format.channels; ++k)
        pixel[k] = k == alpha ? 255 : colour;
    return pixel;
}

} // namespace

ThumbnailWidget::ThumbnailWidget(IHostAdapter* adapter, QWidget* parent)
    : QFrame(parent)
    , hostAdapter(adapter)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // Equal minimum and maximum fix the height; the width is left to the layout.
    setMinimumHeight(200);
    setMaximumHeight(200);
}

ThumbnailWidget::~ThumbnailWidget() = default;

void ThumbnailWidget::RequestRepaint()
{
    // The zero timer delays update() until control is back in the event loop, so paintEvent can
    // ask for another paint from inside itself. With this as the context, the call is dropped if
    // the widget is destroyed first.
    QTimer::singleShot(0, this, qOverload<>(&QWidget::update));
}

void ThumbnailWidget::NewImage()
{
    // Returning before hasImage is set lets the next paint try again.
    if (!hostAdapter || hostAdapter->GetImageCount() == 0 || hostAdapter->GetCurrentImageID() == -1)
        return;
    const QRect contents = contentsRect();
    const int displayWidth = contents.width();
    const int displayHeight = contents.height();
    const IntRect layer = hostAdapter->GetLayerRect();
    const int layerWidth = layer.Width();
    const int layerHeight = layer.Height();
    // Nothing to fit into, or nothing to fit: a later paint tries again once there is.
    if (displayWidth < 1 || displayHeight < 1 || layerWidth < 1 || layerHeight < 1)
        return;
    // Set before the work starts, so that a failed build is not started again by each paint that
    // follows; another attempt then takes a new call of NewImage.
    hasImage = true;

    try {
        const PixelOrganization format = hostAdapter->GetPixelFormat(nullptr);
        const IntRect displayBounds(0, 0, displayWidth, displayHeight);
        auto display = std::make_shared<Image<unsigned char>>(displayBounds, format);
        QVImageUtils::FillColors(*display, SolidPixel(format, kSurroundGrey));

        // The source is read in the scaled space, whose origin is the layer's top-left corner.
        IntRect sourceBounds(0, 0, layerWidth, layerHeight);
        // A layer that fits keeps its own size and is not enlarged. Otherwise the larger of the
        // two ratios is used, so both sides fit: 4000 x 3000 in 200 x 198 gives ratios 20 and
        // 15.2, hence 200 x 150. A very flat layer, 4000 x 10, would come to a height of 0 and is
        // held at 2.
        if (layerWidth > displayWidth || layerHeight > displayHeight) {
            const double reduction = std::max(static_cast<double>(layerWidth) / displayWidth,
                static_cast<double>(layerHeight) / displayHeight);
            const int width = std::max(2, std::min(displayWidth, static_cast<int>(layerWidth / reduction)));
            const int height
                = std::max(2, std::min(displayHeight, static_cast<int>(layerHeight / reduction)));
            sourceBounds = IntRect(0, 0, width, height);
        }
        auto source = std::make_shared<Image<unsigned char>>(sourceBounds, format);
        hostAdapter->ReadPreviewInputPixels(
            *source, Vector2<int>(sourceBounds.Width(), sourceBounds.Height()), true);

        // Centred in the display image.
        const Vector2<int> shift(
            (displayWidth - sourceBounds.Width()) / 2, (displayHeight - sourceBounds.Height()) / 2);
        // For 200 x 150 in 200 x 198 the shift is (0, 24).
        const IntRect placed = sourceBounds.OffsetEx(shift);
        // Changing the bounds moves the picture to its centred place without copying pixels;
        // CopyFrom and the compositing below work in these coordinates.
        source->buffer.bounds = placed;
        // QRect counts both corner points as inside, so edges 0 and 200 give a width of 201. The
        // scaling in setCurrentRectangle and Recentre uses this width.
        const QRect newPlacement(QPoint(placed.left, placed.top), QPoint(placed.right, placed.bottom));

        if (format.hasAlpha) {
            // Transparent parts show over white.
            const PixelOrganization opaque(format.colorSpace, format.colorChannels, false);
            auto flattened = std::make_shared<Image<unsigned char>>(placed, opaque);
            Image<unsigned char> white(displayBounds, opaque);
            QVImageUtils::FillColors(white, SolidPixel(opaque, 255));
            QVImageUtils::CompositeFramebuffer(placed, *source, white, *flattened);
            source = flattened;
        }
        display->CopyFrom(*source);

        // Four bytes per pixel whatever the layer's format, to match the ARGB32 image below. The
        // casts make the product size_t before it can overflow an int.
        auto buffer = std::make_shared<std::vector<unsigned char>>(
            static_cast<size_t>(displayWidth) * static_cast<size_t>(displayHeight) * 4);
        hostAdapter->ColorCorrect(*display, Vector2<int>(0, 0), buffer->data());
        // This QImage constructor does not copy the bytes, so the buffer has to stay alive as long
        // as the picture; both are kept as members for that reason.
        auto picture = std::make_shared<QImage>(
            buffer->data(), displayWidth, displayHeight, displayWidth * 4, QImage::Format_ARGB32);

        // Everything is in hand: the new picture replaces the old one as a whole.
        layerRectangle = layer;
        displayImage = display;
        screenBuffer = buffer;
        screenImage = picture;
        placement = newPlacement;
        // The outline starts around the whole picture and stays so until the preview reports its
        // area through setCurrentRectangle.
        visibleRectangle = QRectF(placement.left(), placement.top(), placement.width(), placement.height());
        outOfMemory = false;
        update();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        QMessageBox::critical(QApplication::focusWidget(), GetProductName(),
            tr("The filter ran out of available memory while rendering the preview image."), QMessageBox::Ok);
        update();
    } catch (...) {
        // Other failures are silent: the members still hold the previous picture, or none if this
        // was the first.
        update();
    }
}

void ThumbnailWidget::setCurrentRectangle(QRectF Footprint)
{
    // No picture yet (or an empty layer): there is nothing to outline.
    if (placement.isNull() || layerRectangle.Width() < 1 || layerRectangle.Height() < 1)
        return;
    // Layer pixels become widget pixels by scale and offset. With a 4000 pixel wide layer and a
    // placement 201 wide at 0, a footprint starting at 1000 lands at 1000 * 201 / 4000 = 50.25,
    // plus the left edge of the contents.
    const double scaleX = static_cast<double>(placement.width()) / layerRectangle.Width();
    const double scaleY = static_cast<double>(placement.height()) / layerRectangle.Height();
    double width = scaleX * Footprint.width();
    double height = scaleY * Footprint.height();
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes;
    // the outline then shrinks to a point.
    if (!(width > 0) || !(height > 0)) {
        width = 0;
        height = 0;
    }
    const QRect contents = contentsRect();
    const double x = scaleX * Footprint.x() + placement.left() + contents.left();
    const double y = scaleY * Footprint.y() + placement.top() + contents.top();
    // A position that is infinite or not a number leaves the previous outline in place.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return;
    // A report of the same area costs no repaint.
    if (FuzzyEqual(x, visibleRectangle.x()) && FuzzyEqual(y, visibleRectangle.y())
        && FuzzyEqual(width, visibleRectangle.width()) && FuzzyEqual(height, visibleRectangle.height()))
        return;
    visibleRectangle = QRectF(x, y, width, height);
    RequestRepaint();
}

void ThumbnailWidget::paintEvent(QPaintEvent*)
{
    // A preview tile may be fetching pixels (and processing events while it waits): paint later.
    const bool guarded = gPreviewReadDepth > 0;
    // The depth is read before this scope opens, so the paint's own scope is not mistaken for a
    // read already in progress.
    const PreviewReadScope scope;
    if (guarded) {
        RequestRepaint();
        return;
    }

    // The first paint that finds an image builds the picture and asks for a second paint to draw
    // it. If there was nothing to build yet, hasImage stays false and a later paint tries again.
    if (!hasImage) {
        if (!outOfMemory) {
            NewImage();
            if (hasImage)
                RequestRepaint();
        }
        return;
    }
    // Reached when the first build failed: there is no earlier picture to fall back on.
    if (!screenImage)
        return;

    QPainter painter(this);
    const QRect contents = contentsRect();
    // The picture is stretched if the widget has been resized since it was built.
    painter.drawImage(contents, *screenImage);

    // One pixel in from the edge leaves room for half of the 2 pixel pen.
    const QRectF clip
        = QRectF(contents.adjusted(1, 1, -1, -1))
              .intersected(QRectF(QRect(contents.topLeft(), screenImage->size()).adjusted(1, 1, -1, -1)));
    // Edges are clamped one by one instead of intersecting rectangles, so an area beyond the
    // picture still leaves a mark at the border: with a clip of 1 to 199, edges 250 and 300 both
    // become 199.
    const auto clampEdge = [](double edge, double nearEdge, double farEdge) {
        return std::min(std::max(edge, nearEdge), farEdge);
    };
    const QRectF outline(QPointF(clampEdge(visibleRectangle.left(), clip.left(), clip.right()),
                             clampEdge(visibleRectangle.top(), clip.top(), clip.bottom())),
        QPointF(clampEdge(visibleRectangle.right(), clip.left(), clip.right()),
            clampEdge(visibleRectangle.bottom(), clip.top(), clip.bottom())));
    // toAlignedRect rounds outward, so a fractional outline is tested with the full pixels it
    // touches.
    if (!contents.contains(outline.toAlignedRect()))
        return;
    QPen pen(QColor(255, 74, 74, 255));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.drawLine(outline.topLeft(), outline.topRight());
    painter.drawLine(outline.topRight(), outline.bottomRight());
    painter.drawLine(outline.bottomRight(), outline.bottomLeft());
    painter.drawLine(outline.bottomLeft(), outline.topLeft());
    // This override replaces QFrame's own painting, so the frame has to be drawn here, on top of
    // the picture.
    drawFrame(&painter);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event)
{
    Recentre(event);
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event)
{
    Recentre(event);
}

void ThumbnailWidget::Recentre(QMouseEvent* event)
{
    // buttons() holds the buttons being held down, which also works for moves, where button()
    // reports none. Other buttons are passed on to the parent.
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    // Before the first picture there is no image to point into.
    if (placement.width() < 1 || placement.height() < 1)
        return;
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    const int centreX = (placement.left() + placement.right()) / 2;
    const int centreY = (placement.top() + placement.bottom()) / 2;
    // The offset from the centre becomes a fraction: with a placement from 0 to 200, width 201, a
    // click at 150 gives 50 / 201 + 0.5, about 0.75. Dragging outside the picture stays at 0 or 1.
    const double relativeX = std::clamp(static_cast<double>(x - centreX) / placement.width() + 0.5, 0.0, 1.0);
    const double relativeY
        = std::clamp(static_cast<double>(y - centreY) / placement.height() + 0.5, 0.0, 1.0);
    emit viewRecentered(relativeX, relativeY);
}
