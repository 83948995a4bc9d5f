// The parameter control with a part in the preview scene.
#include "ui/InPreviewParameterControl.h"

InPreviewParameterControl::InPreviewParameterControl(QWidget* parent)
    : ParameterControl(parent)
{
}

InPreviewParameterControl::~InPreviewParameterControl() = default;
