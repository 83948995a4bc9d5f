// The toolbar's proxy style.
#include "ui/ToolBarStyle.h"

#include <algorithm>

ToolBarStyle::ToolBarStyle() = default;

ToolBarStyle::~ToolBarStyle() = default;

QSize ToolBarStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    // The base style's width is trimmed and its height kept: a combo box 80 pixels wide becomes
    // 65, and one of 10 stops at 0, not -5.
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ToolButton)
        result.setWidth(std::max(0, result.width() - 6));
    else if (type == CT_ComboBox)
        result.setWidth(std::max(0, result.width() - 15));
    return result;
}
