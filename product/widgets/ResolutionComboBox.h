// The menu of common resolutions beside the resolution field.
#pragma once

#include "ui/ComboBox.h"

// A ComboBox of its own type, so that style sheets and tests can tell the resolution menu apart.
// Opened, its list highlights the resolution its field shows (the field is typed into and set
// apart from the list's current entry), so that Down picks the next one. Given its field's widest
// text, the menu keeps its width at what lets the field show that text whole, again whenever its
// font or style changes.
class ResolutionComboBox : public ComboBox {
    Q_OBJECT

public:
    explicit ResolutionComboBox(QWidget* parent = nullptr);
    ~ResolutionComboBox() override;

    void showPopup() override;

    // The text the menu's field must show whole; empty leaves the width as it is.
    void SetWidestText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void FitToWidestText();

    QString widestText;
};
