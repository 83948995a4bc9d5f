// The manage button's style.
#include "ui/toolButtonStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>

toolButtonStyle::toolButtonStyle() = default;

void toolButtonStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    // The cast yields null unless the option really describes a tool button, so other controls
    // fall through to the base style.
    if (qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
        const QRect menuArea = subControlRect(control, option, QStyle::SC_ToolButtonMenu, widget);
        painter->save();
        // Drawn at the pixmap's own size, not scaled to the menu area.
        painter->drawPixmap(menuArea.topLeft(), QPixmap(QStringLiteral(":/icons/manage_preset_mac.png")));
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
