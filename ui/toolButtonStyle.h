// The style of a preset group's manage button: one small picture and nothing else.
#pragma once

#include <QProxyStyle>

// Set on one tool button with QWidget::setStyle (which does not take ownership: the owner keeps
// the style alive as long as the button). A tool button is drawn as the picture
// ":/icons/manage_preset_mac.png" placed at the top-left corner of its menu sub-control; no
// bevel, arrow, label or icon of the button's own. Other complex controls are drawn as usual.
class toolButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    toolButtonStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
