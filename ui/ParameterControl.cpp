// The abstract parameter control.
#include "ui/ParameterControl.h"

ParameterControl::ParameterControl(QWidget* parent)
    : QWidget(parent)
{
}

ParameterControl::~ParameterControl() = default;
