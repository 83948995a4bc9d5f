// The application's preferences with the product's page: crop placement and duplicate first.
#pragma once

#include "ui/PreferencesDialog.h"

class QCheckBox;
class QComboBox;

// Adds the product's group ("Duplicate" and "Crop Mode" in the group "FilterDialog") and hides
// the generic options that do not apply: the progressive preview, output on a new layer and the
// transparency settings. The product's preview is never progressive, so the hidden progressive
// box is unchecked whenever the settings are loaded and OK stores it as off.
//
// The constructor loads the settings once more after the generic dialog's own load, which could
// not reach this class's keys.
class TolvanPreferencesDialog : public PreferencesDialog {
    Q_OBJECT

public:
    // As PreferencesDialog's.
    TolvanPreferencesDialog(
        IHostAdapter* host, std::shared_ptr<const Filter> filter, QWidget* parent = nullptr);
    ~TolvanPreferencesDialog() override;

    void SaveExtraSettings(QSettings& settings) override;
    void LoadExtraSettings(QSettings& settings) override;

    // For tests.
    QCheckBox* DuplicateBox() const { return duplicateBox; }
    QComboBox* CropModeMenu() const { return cropModeMenu; }

private:
    QCheckBox* duplicateBox = nullptr;
    QComboBox* cropModeMenu = nullptr;
};
