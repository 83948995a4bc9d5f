// A combo box whose popup is a preset menu.
#pragma once

#include <QComboBox>
#include <QMenu>
#include <QPointer>

// Holds one item, the text of the selection, and opens the popup menu below its left edge in
// place of a list; choosing an entry runs that entry's own slot. The menu is not owned.
class PresetComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PresetComboBox(QWidget* parent = nullptr);

    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return popupMenu; }

    // Runs the menu modally at (0, height) of the combo, with no entry preselected.
    void showPopup() override;
    // The combo never opens a list of its own, and the menu closes itself.
    void hidePopup() override;

private:
    QPointer<QMenu> popupMenu;
};
