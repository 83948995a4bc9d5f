// The labelled slider.
#include "ui/CustomSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kCentreCatch = 4;

} // namespace

CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

CustomSlider::~CustomSlider() = default;

void CustomSlider::SetLabelText(const QString& text)
{
    labelText = text;
    updateGeometry();
    update();
}

QSize CustomSlider::sizeHint() const
{
    QSize size = QSlider::sizeHint();
    // Room for the label line above the groove.
    size.rheight() += fontMetrics().height() + 9;
    return size;
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove
            = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle
            = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        int value = 0;
        // The handle's centre can travel from half a handle inside one end of the groove to half a
        // handle inside the other. With a groove from 0 to 99 and a handle 10 wide, that is 5 to
        // 94: a click at 5 or before gives the minimum, one at 94 or beyond the maximum.
        if (orientation() == Qt::Horizontal) {
            const int half = handle.width() / 2;
            const int x = static_cast<int>(std::lround(event->localPos().x()));
            value = QStyle::sliderValueFromPosition(minimum(), maximum(), x - (groove.left() + half),
                groove.right() - half - (groove.left() + half), option.upsideDown);
        } else {
            const int half = handle.height() / 2;
            const int y = static_cast<int>(std::lround(event->localPos().y()));
            // upsideDown carries the direction: a vertical slider has its maximum at the top
            // unless its appearance is inverted, so a small y then gives a high value.
            value = QStyle::sliderValueFromPosition(minimum(), maximum(), y - (groove.top() + half),
                groove.bottom() - half - (groove.top() + half), option.upsideDown);
        }
        // Must come before the base handler, which then finds the handle under the pointer and
        // starts a drag instead of a page step.
        setValue(value);
        event->accept();
    }
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Emitted while the slider still counts as down. The release that ends a double-click comes
    // through here too, so the jump to 0 gets its undo step.
    if (event->button() == Qt::LeftButton)
        emit AddUndoStep();
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler is left out, so no drag begins. On a range of 10 to 20 the value becomes
    // 10.
    setValue(0);
    event->accept();
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event)
{
    // The groove's centre stands for 0 only when the range is symmetric, so other ranges have no
    // catch.
    if (IsSymmetric() && (event->buttons() & Qt::LeftButton)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove
            = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        const int position
            = static_cast<int>(std::lround(horizontal ? event->localPos().x() : event->localPos().y()));
        const int centre
            = horizontal ? (groove.left() + groove.right()) / 2 : (groove.top() + groove.bottom()) / 2;
        // With a groove from 0 to 99 the centre is 49, and positions 45 to 53 give 0. The return
        // keeps the base handler from moving the value off 0 again.
        if (std::abs(position - centre) <= kCentreCatch) {
            setValue(0);
            event->accept();
            return;
        }
    }
    QSlider::mouseMoveEvent(event);
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent, so scrolling with the pointer over the slider
    // leaves its value alone.
    event->ignore();
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, labelText);

    QStyleOptionSlider option;
    initStyleOption(&option);
    // Groove and handle are drawn in separate passes so that the centre mark lies over the one and
    // under the other. Tick marks are in neither pass.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (IsSymmetric()) {
        painter.setPen(Qt::black);
        const int x = width() / 2;
        // At a height of 50 the mark runs from y = 12 to 40 / 4 + 9 = 19.
        painter.drawLine(x, 12, x, (height() - 10) / 4 + 9);
    }

    option.subControls = QStyle::SC_SliderHandle;
    // Lets the style draw the handle as pressed during a drag.
    if (isSliderDown())
        option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
