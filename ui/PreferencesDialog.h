// The application's preferences: speed against memory, the progressive preview, output on a new
// layer, the network permission, how the preview draws transparency, and the import of the
// previous version's user settings.
#pragma once

#include <QDialog>
#include <QVariant>

#include <memory>

class ColorControl;
class Filter;
class IHostAdapter;
class IntSpinBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSettings;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

// Built from the stored values (held to each key's type and range); OK writes every key at once,
// Cancel writes nothing. "Use Progressive Preview" is kept per filter short name (that of the
// filter it was given); the other keys are shared. A subclass adds its own groups to
// GetOptionsLayout() and its keys through LoadExtraSettings and SaveExtraSettings, both called
// inside the group "FilterDialog"; whoever builds a subclass calls LoadSettings once more after
// construction, because the base constructor cannot reach the subclass's hook.
class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // The local keys of the three colour controls.
    enum ColorKey { kCheckerboardColor1Key = 1, kCheckerboardColor2Key = 2, kMatteColorKey = 3 };

    // host: not owned, may be null; it outlives the dialog. filter: its short name keeps the
    // per-filter keys, and "Import" converts its previous settings; may be null.
    PreferencesDialog(IHostAdapter* host, std::shared_ptr<const Filter> filter, QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    void LoadSettings();
    void SaveSettings();
    QVBoxLayout* GetOptionsLayout() const { return optionsColumn; }

    // For tests and subclasses.
    QCheckBox* ProgressivePreviewBox() const { return progressivePreviewBox; }
    QCheckBox* OutputOnNewLayerBox() const { return outputOnNewLayerBox; }
    QCheckBox* NetworkBox() const { return networkBox; }
    QSlider* SpeedSlider() const { return speedSlider; }
    IntSpinBox* CheckerboardSizeField() const { return checkerboardSize; }
    ColorControl* CheckerboardColor1() const { return checkerboardColor1; }
    ColorControl* CheckerboardColor2() const { return checkerboardColor2; }
    ColorControl* MatteColor() const { return matteColor; }
    QComboBox* StyleCombo() const { return styleCombo; }
    QLabel* ImportNote() const { return importNote; }
    QGroupBox* CheckerboardGroup() const { return checkerboardGroup; }
    QGroupBox* MatteGroup() const { return matteGroup; }
    QGroupBox* TransparencyGroup() const { return transparencyGroup; }
    QPushButton* ImportButton() const { return importButton; }
    QPushButton* ResetButton() const { return resetButton; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }

    virtual void SaveExtraSettings(QSettings& settings);
    virtual void LoadExtraSettings(QSettings& settings);

signals:
    // The import wrote new user settings.
    void newUserSettingsAdded();
    void setBackgroundColor(int key, QVariant value);

public slots:
    // Imports the previous version's user settings (its report box over this dialog).
    void doUpdate();
    void OnOk();
    void FillBackgroundStyleImages();
    void UpdateUI();
    // Both checkerboard colours and the square size back to their defaults; style and matte stay.
    void ResetCheckerboardToDefaults();

private:
    // The constructor's steps before the settings are loaded: the widgets made and laid out (host
    // decides whether a new layer can be chosen), then their signals wired.
    void BuildWidgets(IHostAdapter* host);
    void ConnectWidgets();
    QString FilterShortName() const;

    std::shared_ptr<const Filter> filter;

    QCheckBox* progressivePreviewBox = nullptr;
    QCheckBox* outputOnNewLayerBox = nullptr;
    QCheckBox* networkBox = nullptr;
    QSlider* speedSlider = nullptr;
    IntSpinBox* checkerboardSize = nullptr;
    ColorControl* checkerboardColor1 = nullptr;
    ColorControl* checkerboardColor2 = nullptr;
    ColorControl* matteColor = nullptr;
    QComboBox* styleCombo = nullptr;
    QLabel* importNote = nullptr;
    QGroupBox* checkerboardGroup = nullptr;
    QGroupBox* matteGroup = nullptr;
    QGroupBox* transparencyGroup = nullptr;
    QVBoxLayout* optionsColumn = nullptr;
    QStackedWidget* stylePages = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
