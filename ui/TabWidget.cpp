// The controls pane's page.
#include "ui/TabWidget.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWheelEvent>

TabWidget::TabWidget(QWidget* parent)
    : QScrollArea(parent)
{
    auto* const inner = new QWidget;
    auto* const row = new QHBoxLayout(inner);
    row->setContentsMargins(2, 0, 2, 0);
    // The inner widget follows its layout's size hint, so it grows and shrinks as controls are
    // added, shown or hidden.
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* const column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->setSizeConstraint(QLayout::SetFixedSize);
    row->addLayout(column);
    row->addSpacing(10);
    // The layout is in place before setWidget, as QScrollArea requires; the scroll area then owns
    // the inner widget.
    setWidget(inner);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QPalette palette = viewport()->palette();
    palette.setBrush(QPalette::Window, QBrush(Qt::NoBrush));
    viewport()->setPalette(palette);
    // This has to follow setWidget, which turns the inner widget's background filling on.
    inner->setAutoFillBackground(false);
}

TabWidget::~TabWidget() = default;

QVBoxLayout* TabWidget::Column() const
{
    QWidget* const inner = widget();
    QLayout* const row = inner ? inner->layout() : nullptr;
    // An empty or missing layout gives null here instead of a bad access.
    QLayoutItem* const first = row && row->count() > 0 ? row->itemAt(0) : nullptr;
    return first ? qobject_cast<QVBoxLayout*>(first->layout()) : nullptr;
}

void TabWidget::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event travels on to the parent widget.
    event->ignore();
}
