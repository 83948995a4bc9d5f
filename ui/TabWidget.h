// The scrolling page of the controls pane, which leaves the mouse wheel to its parent.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The page's inner widget holds a row (margins 2, 0, 2, 0) with the column of controls (spacing 4)
// and 10 pixels after it; both boxes keep the inner widget exactly as large as its controls. The
// page has no frame and no horizontal scroll bar, and its viewport lets what lies behind it show.
// The wheel over the page's contents does not scroll it (the controls leave the wheel alone too);
// its scroll bar, a widget of its own, still takes the wheel.
class TabWidget : public QScrollArea {
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    // The column that controls and group boxes are appended to (the first item of the inner
    // widget's layout); null once another inner widget has been set.
    QVBoxLayout* Column() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
