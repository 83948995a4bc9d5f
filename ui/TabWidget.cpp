// The controls pane's page.
#include "ui/TabWidget.h"

#include <QWheelEvent>

TabWidget::TabWidget(QWidget* parent)
    : QScrollArea(parent)
{
}

TabWidget::~TabWidget() = default;

void TabWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
