// The preset combo box.
#include "ui/PresetComboBox.h"

#include <QMenu>

// Replaces the combo's list with a menu run modally; the menu is held weakly, so a destroyed one
// simply means no popup.
PresetComboBox::PresetComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

void PresetComboBox::SetPopupMenu(QMenu* menu)
{
    popupMenu = menu;
}

void PresetComboBox::showPopup()
{
    if (!popupMenu)
        return;
    popupMenu->setActiveAction(nullptr);
    popupMenu->exec(mapToGlobal(QPoint(0, height())));
}

void PresetComboBox::hidePopup() { }
