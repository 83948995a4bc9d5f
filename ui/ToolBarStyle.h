// The style of the filter window's toolbar: narrower tool buttons and combo boxes.
#pragma once

#include <QProxyStyle>

// The application's default style, with tool buttons 6 and combo boxes 15 pixels narrower.
class ToolBarStyle : public QProxyStyle {
    Q_OBJECT

public:
    ToolBarStyle();
    ~ToolBarStyle() override;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget) const override;
};
