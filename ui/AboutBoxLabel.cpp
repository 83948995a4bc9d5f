// The about box's clickable label.
#include "ui/AboutBoxLabel.h"

#include <QMouseEvent>

// Turns a left press followed by a left release into one clicked() signal, with pressed
// remembering the first half until the second arrives.
AboutBoxLabel::AboutBoxLabel(QWidget* parent)
    : QLabel(parent)
{
}

AboutBoxLabel::~AboutBoxLabel() = default;

void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        emit clicked();
    }
}
