// The scrolling page of the controls pane, which leaves the mouse wheel to its parent.
#pragma once

#include <QScrollArea>

// The wheel over the page's contents does not scroll it (the controls leave the wheel alone too);
// its scroll bar, a widget of its own, still takes the wheel.
class TabWidget : public QScrollArea {
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
