// The combo box that restores a cleared selection.
#include "ui/ComboBox.h"

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ComboBox::sanitize);
}

ComboBox::~ComboBox() = default;

void ComboBox::sanitize(int new_index)
{
    if (new_index == -1) {
        // Selecting it again runs this once more, which reports it.
        if (lastValidIndex != -1)
            setCurrentIndex(lastValidIndex);
        return;
    }
    lastValidIndex = new_index;
    emit sanitizedCurrentIndexChanged(new_index);
}
