// The filter window's controls pane: the filter's pages of parameter controls, on tabs or stacked.
#pragma once

#include <QWidget>

class QTabWidget;
class QVBoxLayout;

// Mode 1 stands every page one under the other in a single frame (no tab bar, page titles unused,
// the current index always 0); any other mode puts each page on a tab of its own.
class ControlLayoutWidget : public QWidget {
    Q_OBJECT

public:
    explicit ControlLayoutWidget(int mode);
    ~ControlLayoutWidget() override;

    // Appends a page; answers its tab index (0 in stacked mode).
    int AddPage(QWidget* page, const QString& title);
    int CurrentIndex() const;
    // Nothing in stacked mode.
    void SetCurrentIndex(int index);

    int Mode() const { return mode; }
    // The tabs; null in stacked mode.
    QTabWidget* Tabs() const { return tabWidget; }
    // The stacked page's column; null in tabbed mode.
    QVBoxLayout* PageLayout() const { return pageLayout; }

signals:
    void currentChanged(int index);

public slots:
    void currentTabChanged(int index);

private:
    int mode;
    QTabWidget* tabWidget = nullptr;
    QVBoxLayout* pageLayout = nullptr;
};
