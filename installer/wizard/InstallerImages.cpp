// Drawing of the installer's images.
#include "installer/wizard/InstallerImages.h"

#include <QPainter>
#include <QPainterPath>

// Paints a named image onto a transparent square pixmap, with the shapes given as fractions of the
// size so they scale. Each known name has its own branch that returns when drawn; an unknown name
// falls through to a null pixmap.
QPixmap InstallerImage(const QString& name, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps a one pixel outline inside the pixmap: at size 96 the bounds run
    // from 0.5 to 95.5.
    const QRectF bounds(0.5, 0.5, size - 1.0, size - 1.0);
    if (name == QLatin1String("DotBlue") || name == QLatin1String("DotGray")) {
        const bool blue = name == QLatin1String("DotBlue");
        painter.setPen(QPen(blue ? QColor(0x1d, 0x5f, 0xbf) : QColor(0x9a, 0x9a, 0x9a), 1.0));
        painter.setBrush(blue ? QColor(0x3b, 0x82, 0xe6) : QColor(0xc8, 0xc8, 0xc8));
        // Takes 15% off each side: at size 20 that is 3 pixels, leaving a dot 13 wide.
        painter.drawEllipse(bounds.adjusted(size * 0.15, size * 0.15, -size * 0.15, -size * 0.15));
        return pixmap;
    }
    if (name == QLatin1String("checkmark")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x9e, 0x4f));
        painter.drawEllipse(bounds);
        QPainterPath tick;
        tick.moveTo(size * 0.27, size * 0.52);
        tick.lineTo(size * 0.44, size * 0.69);
        tick.lineTo(size * 0.74, size * 0.34);
        painter.setPen(QPen(Qt::white, size * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
        return pixmap;
    }
    if (name == QLatin1String("Installer_Error")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc6, 0x28, 0x28));
        painter.drawEllipse(bounds);
        painter.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(size * 0.5, size * 0.24), QPointF(size * 0.5, size * 0.58));
        // The round cap turns a single point into a disc as wide as the pen, 9.6 pixels at size
        // 96.
        painter.drawPoint(QPointF(size * 0.5, size * 0.76));
        return pixmap;
    }
    return QPixmap();
}
