// The resolution menu's type.
#include "product/widgets/ResolutionComboBox.h"

#include <QAbstractItemView>
#include <QLineEdit>

ResolutionComboBox::ResolutionComboBox(QWidget* parent)
    : ComboBox(parent)
{
}

ResolutionComboBox::~ResolutionComboBox() = default;

void ResolutionComboBox::showPopup()
{
    ComboBox::showPopup();
    if (!lineEdit())
        return;
    bool shownIsNumber = false;
    const double shown = lineEdit()->text().toDouble(&shownIsNumber);
    if (!shownIsNumber)
        return;
    for (int row = 0; row < count(); ++row) {
        bool entryIsNumber = false;
        const double entry = itemText(row).toDouble(&entryIsNumber);
        if (entryIsNumber && entry == shown) {
            view()->setCurrentIndex(model()->index(row, modelColumn(), rootModelIndex()));
            return;
        }
    }
}
