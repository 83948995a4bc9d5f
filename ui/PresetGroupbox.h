// A group box whose controls have a small library of presets of their own.
#pragma once

#include "base/FilterParameters.h"
#include "settings/PresetState.h"
#include "ui/ParameterControl.h"

#include <QGroupBox>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class DisclosureLayout;
class PresetComboBox;
class PresetGroupboxOwner;
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class toolButtonStyle;

// A preset is a settings file in <root>/<group>/ holding the name maps and the values of the
// group's keys: factory presets under the product's folder, user presets under the user's, which
// the user saves, renames and deletes through the manage button's menu. The combo shows the
// selection and drops the preset menu (factory presets, by category in submenus, then the user's).
// The selection travels as a reference text (PresetState) under the group's preset key: a control
// change turns it custom, choosing a preset sends the preset's values and then the reference.
// GUI thread only. Message boxes go through the settings message-box seam.
class PresetGroupbox : public QGroupBox {
    Q_OBJECT

public:
    // The full box: menus, header row and the disclosure layout over the controls. owner may be
    // null (no undo or redo is ever in progress). currentParameters: the map the group's controls
    // edit, which a new preset saves and the selection is checked against; it outlives the box
    // (null: an empty map). The user's folder for the group is created.
    PresetGroupbox(int presetKey, int disclosureKey, PresetGroupboxOwner* owner,
        const FilterParameters* currentParameters, const QString& title, const QString& comboTooltip,
        const QString& group, bool addDisclosureLayout, bool autoRotateOffered);
    // A bare box with a title and a default selection, without menus or widgets; the operations
    // below do nothing on it beyond changing the selection.
    explicit PresetGroupbox(const QString& title);
    ~PresetGroupbox() override;

    void SetPresetLabel(const QString& text, const QString& tooltip);
    // Adds the control to the disclosure layout, then registers it.
    void AddParameterControl(ParameterControl* control, bool alwaysVisible);
    // Wires the control both ways (its changes to ParameterControlChanged, the box's values to its
    // SetValueWithKey) and appends it. Controls are not owned.
    void RegisterParameterControl(ParameterControl* control);
    QString CurrentReference() const;
    DisclosureLayout* GetDisclosureLayout() const { return disclosureLayout; }
    // The keys of every registered control, in registration order, duplicates kept.
    QList<int> GroupParameterKeys() const;
    // The current selection; the product editor reads and fills its display name.
    PresetState& CurrentPresetState() { return selection; }

    // Rebuilds both menus and the combo's text from the folders.
    void RebuildPresetMenu();
    // Selects the referenced preset and, unless it is custom, sends its values, then the reference,
    // AddUndoStep and PresetFinishedLoading.
    void ApplyPreset(bool userSetting, const QString& reference);
    // Whether the current parameters still hold the selected preset's values.
    bool CurrentValuesMatchPreset();

    QMenu* PresetMenu() const { return presetMenu; }
    QMenu* ManageMenu() const { return manageMenu.get(); }
    QToolButton* ManageButton() const { return manageButton; }
    PresetComboBox* PresetCombo() const { return presetCombo; }
    QLabel* PresetLabel() const { return presetLabel; }

signals:
    // A value of a group key, or the new reference under the preset key.
    void ValueChanged(int key, QVariant value);
    void disclosureClicked(bool open);
    // A preset was applied.
    void AddUndoStep();
    // A preset's values have all been sent.
    void PresetFinishedLoading(int key, bool user_setting);

public slots:
    // After a setting was loaded: a visible box whose preset no longer matches turns custom.
    void VerifyPreset();
    void menu_hover(QAction* action);
    void OpenControlsButtonClicked(bool open_state);
    // Only the preset key: shows the referenced preset; sends nothing.
    virtual void SetValueWithKey(int in_key, QVariant val);
    // A control of the group changed: the selection turns custom and the reference is sent.
    virtual void ParameterControlChanged(int in_key, QVariant val);
    void MakeModeCustom();
    void MakeModeCustomWithName(QString name);
    void MakeModeNotCustom();
    void MakeModeNotCustomWithName(QString name);
    void FactoryPresetSelected();
    void UserPresetSelected();
    void SavePresetSelected();
    void DeletePresetSelected();
    void RenamePresetSelected();

private:
    // A user preset's file, found by its display name.
    QString SelectedUserPresetPath();
    bool SelectedUserPresetExists();
    void ShowMessage(const QString& text);
    void ClearMenu(QMenu* menu);

    int presetKey = 0;
    DisclosureLayout* disclosureLayout = nullptr;
    PresetState selection;
    QToolButton* manageButton = nullptr;
    PresetComboBox* presetCombo = nullptr;
    QLabel* presetLabel = nullptr;
    const FilterParameters* currentParameters = nullptr;
    QString factoryFolder;
    QString userFolder;
    QString group;
    QMenu* presetMenu = nullptr;
    std::unique_ptr<QMenu> manageMenu;
    PresetGroupboxOwner* owner = nullptr;
    QMap<QString, QMenu*> categoryMenus;
    bool autoRotateOffered = false;
    QList<QPointer<ParameterControl>> controls;
    const int margin = 5;
    QVBoxLayout* boxLayout = nullptr;
    QString comboTooltip;
    std::unique_ptr<toolButtonStyle> manageButtonStyle;
    bool disclosureLayoutInstalled = false;
};
