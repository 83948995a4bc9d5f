// The resolution menu's type.
#include "product/widgets/ResolutionComboBox.h"

ResolutionComboBox::ResolutionComboBox(QWidget* parent)
    : ComboBox(parent)
{
}

ResolutionComboBox::~ResolutionComboBox() = default;
