// The properties dialog of a setting: name, category, description and the auto-rotate option.
#pragma once

#include "base/FilterParameters.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

// A modal dialog that lives for one run. The category part offers "None", one of the given
// categories ("Existing") or a typed one ("New"); it can be hidden (presets have no category).
// The "Auto-rotate size" box exists only when asked for. The dialog closes as accepted only with
// a name that is not empty after trimming; the name itself is handed back untrimmed.
class EditSettingsDlg : public QDialog {
    Q_OBJECT

public:
    EditSettingsDlg(QWidget* parent, const QString& name, const QString& category,
        const QStringList& categories, const QString& description, bool showCategory, bool autoRotateOption);

    // The name field's text, as typed.
    QString Name() const;
    // Empty with "None" (or no choice), the listed category with "Existing", the typed one with "New".
    QString Category() const;
    // The description field as plain text, as typed.
    QString Description() const;
    bool HasAutoRotate() const { return autoRotate != nullptr; }
    bool AutoRotate() const;

    // With the auto-rotate box: 'SSa8' = its state. Without it nothing changes.
    void StoreAutoRotate(FilterParameters& parameters) const;
    // With the auto-rotate box: checked for a new setting, else set from 'SSa8' (false when absent).
    void SetAutoRotateFromParameters(const FilterParameters& parameters, bool newSetting);

public slots:
    void accept() override;
    // Makes the dialog the active window with the focus in the name field.
    void grabFocus();

private:
    void UpdateCategoryControls();

    QRadioButton* noCategory = nullptr;
    QRadioButton* existingCategory = nullptr;
    QRadioButton* newCategory = nullptr;
    QComboBox* categoryList = nullptr;
    QLineEdit* newCategoryName = nullptr;
    QLineEdit* name = nullptr;
    QTextEdit* description = nullptr;
    QCheckBox* autoRotate = nullptr;
    QGroupBox* categoryBox = nullptr;
};
