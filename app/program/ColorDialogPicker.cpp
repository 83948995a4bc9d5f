// The standard colour dialog as the adapters' colour picker.
#include "app/program/ColorDialogPicker.h"

#include <QApplication>
#include <QColorDialog>

// Opens the modal colour dialog seeded with the caller's colour and overwrites it, without alpha,
// only on acceptance; a false return leaves it untouched.
bool ColorDialogPicker::PickColor(QColor& colour)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QColor chosen = QColorDialog::getColor(colour, QApplication::activeWindow(), QString());
    if (!chosen.isValid())
        return false;
    colour = QColor(chosen.red(), chosen.green(), chosen.blue());
    return true;
}
