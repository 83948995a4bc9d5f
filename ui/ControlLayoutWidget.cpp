// The filter window's controls pane.
#include "ui/ControlLayoutWidget.h"

#include <QFrame>
#include <QTabWidget>
#include <QVBoxLayout>

ControlLayoutWidget::ControlLayoutWidget(int mode)
    : mode(mode)
{
    auto* const box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (mode == 1) {
        // Created without a parent; adding it to the box hands it to this widget.
        auto* const frame = new QFrame;
        frame->setContentsMargins(0, 0, 0, 0);
        pageLayout = new QVBoxLayout(frame);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        box->addWidget(frame);
    } else {
        tabWidget = new QTabWidget;
        // Without scroll buttons the tab bar asks for room for its tabs instead of scrolling them.
        tabWidget->setUsesScrollButtons(false);
        box->addWidget(tabWidget);
        // Connected before any page exists, so the first AddPage(), which makes its tab current,
        // is already passed on as currentChanged(0).
        connect(tabWidget, SIGNAL(currentChanged(int)), this, SLOT(currentTabChanged(int)));
    }
}

ControlLayoutWidget::~ControlLayoutWidget() = default;

int ControlLayoutWidget::AddPage(QWidget* page, const QString& title)
{
    if (mode == 1) {
        pageLayout->addWidget(page);
        return 0;
    }
    return tabWidget->addTab(page, title);
}

int ControlLayoutWidget::CurrentIndex() const
{
    return mode == 1 ? 0 : tabWidget->currentIndex();
}

void ControlLayoutWidget::SetCurrentIndex(int index)
{
    // Tests the pointer rather than the mode: it is null exactly when the pages are stacked.
    if (tabWidget)
        tabWidget->setCurrentIndex(index);
}

void ControlLayoutWidget::currentTabChanged(int index)
{
    emit currentChanged(index);
}
