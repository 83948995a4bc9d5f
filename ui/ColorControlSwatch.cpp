// The colour swatch.
#include "ui/ColorControlSwatch.h"

#include "app/IHostAdapter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ColorControlSwatch::ColorControlSwatch(IHostAdapter* hostAdapter, QWidget* parent)
    : QWidget(parent)
    , host(hostAdapter)
{
    // Registering the type lets ColorPicked carry a QVColor through a queued connection as well as
    // a direct one.
    qRegisterMetaType<QVColor>();
    setFixedSize(32, 24);
}

ColorControlSwatch::~ColorControlSwatch() = default;

void ColorControlSwatch::SetColor(const QVColor& colour)
{
    color = colour;
    update();
}

void ColorControlSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(192, 192, 192));
    painter.setBrush(Qt::NoBrush);
    // At 32 x 24 the one-pixel pen covers columns 0 to 30 and rows 0 to 22, and the fill below
    // covers columns 2 to 29 and rows 2 to 21.
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width() - 2, height() - 2)).adjusted(0, 0, -1, -1));
    if (isEnabled())
        painter.fillRect(QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)), color.ToQColor());
}

void ColorControlSwatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void ColorControlSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed;
    // The press is used up before any later return, so a release counts once, and only after a
    // left press on this swatch.
    pressed = false;
    if (!wasPressed || picking)
        return;
    if (!host)
        return;
    // The picker starts from, and answers with, red, green and blue.
    uint8_t rgb[3];
    color.GetRGB(rgb);
    unsigned short components[4] = { rgb[0], rgb[1], rgb[2], 0 };
    int status = 0;
    // Held for as long as PickColor runs: a click delivered to the swatch while the picker is open
    // must not start a second one.
    picking = true;
    const int result = host->PickColor(&status, components);
    picking = false;
    if (result != 0)
        return;
    // The picker answers in 16-bit components; a value such as 300 is held to 255.
    color.SetRGB(std::min<int>(components[0], 255), std::min<int>(components[1], 255),
        std::min<int>(components[2], 255));
    emit ColorPicked(color);
    update();
}
