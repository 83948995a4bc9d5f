// The preset group box.
#include "ui/PresetGroupbox.h"

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "settings/PresetFiles.h"
#include "settings/SaveableParameters.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFolders.h"
#include "settings/SettingsLibraryFiles.h"
#include "ui/DisclosureLayout.h"
#include "ui/EditSettingsDlg.h"
#include "ui/ParameterControl.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetGroupboxOwner.h"
#include "ui/SettingFileQuestions.h"
#include "ui/SettingsMessageBox.h"
#include "ui/toolButtonStyle.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace ParameterKeys;

namespace {

// A name as a menu entry's text: an ampersand is shown, not taken as a shortcut mark.
QString MenuText(QString name)
{
    // Works on the by-value copy, so the caller's name stays unescaped: "Black & White" becomes
    // "Black && White" here, and Qt draws a single ampersand.
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Builds in dependency order: the folders first, then both menus, then the header widgets, and the
// menu contents last, because RebuildPresetMenu reads the folders and writes into the menus and
// the combo.
PresetGroupbox::PresetGroupbox(int key, int disclosureKey, PresetGroupboxOwner* ownerWindow,
    const FilterParameters* current, const QString& title, const QString& tooltip, const QString& presetGroup,
    bool addDisclosureLayout, bool autoRotate)
    : QGroupBox(title)
    , presetKey(key)
    , group(presetGroup)
    , owner(ownerWindow)
    , autoRotateOffered(autoRotate)
    , comboTooltip(tooltip)
{
    currentParameters = current;
    selection.group = group;

    factoryFolder = FactorySettingsRoot();
    userFolder = UserSettingsRoot();
    // Without a user folder there is nowhere to make one.
    if (!userFolder.isEmpty())
        QDir().mkpath(userFolder + QLatin1Char('/') + group);

    presetMenu = new QMenu(this);
    presetMenu->setObjectName(QStringLiteral("presetMenu"));
    manageMenu = std::make_unique<QMenu>();
    manageMenu->setObjectName(QStringLiteral("manageMenu"));
    connect(presetMenu, &QMenu::hovered, this, &PresetGroupbox::menu_hover);

    boxLayout = new QVBoxLayout;
    boxLayout->setContentsMargins(margin, margin, 2, margin);
    setLayout(boxLayout);

    disclosureLayout = new DisclosureLayout(disclosureKey);
    connect(disclosureLayout, &DisclosureLayout::disclosureClicked, this,
        &PresetGroupbox::OpenControlsButtonClicked);

    presetLabel = new QLabel(tr("Preset: "));
    presetLabel->setToolTip(tr("Preset for the controls below"));

    manageButton = new QToolButton;
    manageButton->setObjectName(QStringLiteral("managePresetsButton"));
    // QWidget::setStyle and QToolButton::setMenu take no ownership, so the box keeps both the
    // style and the menu alive for as long as the button exists.
    manageButtonStyle = std::make_unique<toolButtonStyle>();
    manageButton->setStyle(manageButtonStyle.get());
    manageButton->setPopupMode(QToolButton::InstantPopup);
    manageButton->setIcon(QIcon(QStringLiteral(":/icons/manage_preset.png")));
    manageButton->setMenu(manageMenu.get());
    manageButton->setToolTip(tr("Manage Presets"));
    manageButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    manageButton->setAutoRaise(true);

    presetCombo = new PresetComboBox;
    presetCombo->setFocusPolicy(Qt::NoFocus);
    presetCombo->setToolTip(comboTooltip);
    presetCombo->setFrame(true);
    // The selection's name changes with every choice; the combo grows with it where there is room.
    presetCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    presetCombo->SetPopupMenu(presetMenu);
    presetCombo->hidePopup();
    presetCombo->setCurrentIndex(0);
    // The first item put into an empty combo becomes the current one; from here on the rebuild
    // rewrites this item's text instead of adding others.
    presetCombo->insertItem(0, PresetState::CustomName());

    RebuildPresetMenu();

    auto* const header = new QHBoxLayout;
    header->addWidget(presetLabel);
    header->addWidget(presetCombo, 2);
    header->addWidget(manageButton);
    header->addStretch();
    disclosureLayout->AddHeaderLayout(header);

    if (addDisclosureLayout) {
        boxLayout->addLayout(disclosureLayout);
        disclosureLayoutInstalled = true;
    }
}

PresetGroupbox::PresetGroupbox(const QString& title)
    : QGroupBox(title)
{
}

PresetGroupbox::~PresetGroupbox()
{
    // The button goes while its style still lives.
    delete manageButton;
    // Widgets get a parent when their layout is installed on one, so an uninstalled header row
    // would not be reached by the box's cleanup of its children. On a bare box the layout is null
    // and there is nothing to delete.
    if (disclosureLayout && !disclosureLayoutInstalled) {
        // Nothing adopted the header row's widgets.
        delete presetLabel;
        delete presetCombo;
        delete disclosureLayout;
    }
}

void PresetGroupbox::SetPresetLabel(const QString& text, const QString& tooltip)
{
    if (!presetLabel)
        return;
    presetLabel->setText(text);
    presetLabel->setToolTip(tooltip);
}

void PresetGroupbox::AddParameterControl(ParameterControl* control, bool alwaysVisible)
{
    if (disclosureLayout)
        disclosureLayout->AddControl(control, alwaysVisible);
    RegisterParameterControl(control);
}

void PresetGroupbox::RegisterParameterControl(ParameterControl* control)
{
    // With both directions wired, a value sent by the box can come back as a control's change.
    // ApplyPreset counts on that and sets the selection again after sending.
    connect(control, &ParameterControl::ValueChanged, this, &PresetGroupbox::ParameterControlChanged);
    connect(this, &PresetGroupbox::ValueChanged, control, &ParameterControl::SetValueWithKey);
    // Kept as a QPointer, so a control destroyed elsewhere turns null here and GroupParameterKeys
    // passes over it.
    controls.append(control);
}

QString PresetGroupbox::CurrentReference() const
{
    return selection.ToReference();
}

QList<int> PresetGroupbox::GroupParameterKeys() const
{
    QList<int> keys;
    for (const QPointer<ParameterControl>& control : controls) {
        if (control)
            keys += control->ParameterKeys();
    }
    return keys;
}

QString PresetGroupbox::SelectedUserPresetPath()
{
    return SettingFilePath(QString(), selection.FilledDisplayName(), userFolder, group);
}

bool PresetGroupbox::SelectedUserPresetExists()
{
    // A factory or custom selection fails on its kind before the disk is touched. The disk check
    // catches a preset whose file was removed while it stayed selected.
    return selection.kind == PresetState::User && QFileInfo(SelectedUserPresetPath()).isFile();
}

void PresetGroupbox::ShowMessage(const QString& text)
{
    SettingsMessageBoxRequest request;
    request.parent = this;
    request.title = GetProductName();
    request.icon = QMessageBox::Critical;
    request.text = text;
    request.buttons = QMessageBox::Ok;
    AskSettingsMessageBox(request);
}

void PresetGroupbox::ClearMenu(QMenu* menu)
{
    // The entry being chosen may be the one that asked for the rebuild: entries and submenus go
    // once control is back in the event loop.
    for (QAction* const action : menu->actions()) {
        // actions() returned a copy of the list, so removing entries does not disturb the loop,
        // and the menu is empty for refilling as soon as it ends.
        menu->removeAction(action);
        // A submenu's entry has the submenu as its parent, not this menu; it goes with the
        // submenu, which RebuildPresetMenu deletes itself.
        if (action->parent() == menu)
            action->deleteLater();
    }
}

void PresetGroupbox::RebuildPresetMenu()
{
    if (!presetMenu)
        return;
    presetCombo->hidePopup();
    ClearMenu(presetMenu);
    for (QMenu* const submenu : qAsConst(categoryMenus))
        submenu->deleteLater();
    categoryMenus.clear();

    if (selection.IsCustom()) {
        QAction* const modified = presetMenu->addAction(MenuText(selection.DisplayText()));
        modified->setCheckable(true);
        modified->setChecked(true);
        presetMenu->addSeparator();
    }

    const std::vector<PresetEntry> factoryPresets = ListPresets(factoryFolder, group, PresetState::Factory);
    for (const PresetEntry& preset : factoryPresets) {
        QMenu* menu = presetMenu;
        if (!preset.category.isEmpty()) {
            // value() gives null for a category not met yet, and its submenu is made at that
            // point. Presets in the categories "Soft", none and "Soft" give one submenu with two
            // entries and one entry directly in the preset menu.
            menu = categoryMenus.value(preset.category);
            if (!menu) {
                menu = presetMenu->addMenu(MenuText(preset.category));
                categoryMenus.insert(preset.category, menu);
            }
        }
        QAction* const action
            = menu->addAction(MenuText(preset.name), this, &PresetGroupbox::FactoryPresetSelected);
        if (!preset.description.isEmpty())
            action->setToolTip(preset.description);
        action->setCheckable(true);
        // The slots apply this reference and not the entry's text, whose ampersands are doubled.
        action->setData(preset.reference);
        action->setChecked(selection.kind == PresetState::Factory && selection.displayName == preset.name);
    }
    if (!factoryPresets.empty())
        presetMenu->addSection(tr("User Settings"));

    if (!userFolder.isEmpty())
        QDir().mkpath(userFolder + QLatin1Char('/') + group);
    for (const PresetEntry& preset : ListPresets(userFolder, group, PresetState::User)) {
        QAction* const action
            = presetMenu->addAction(MenuText(preset.name), this, &PresetGroupbox::UserPresetSelected);
        if (!preset.description.isEmpty())
            action->setToolTip(preset.description);
        action->setCheckable(true);
        action->setData(preset.reference);
        action->setChecked(selection.kind == PresetState::User && selection.displayName == preset.name);
    }

    ClearMenu(manageMenu.get());
    const QString displayName = selection.FilledDisplayName();
    QAction* const save
        = manageMenu->addAction(tr("Save As Preset"), this, &PresetGroupbox::SavePresetSelected);
    QAction* const remove = manageMenu->addAction(tr("Delete"), this, &PresetGroupbox::DeletePresetSelected);
    QAction* const rename = manageMenu->addAction(tr("Rename"), this, &PresetGroupbox::RenamePresetSelected);
    const bool userPreset = SelectedUserPresetExists();
    for (QAction* const action : { save, remove, rename })
        action->setData(displayName);
    remove->setEnabled(userPreset);
    rename->setEnabled(userPreset);

    presetCombo->setItemText(0, selection.ShortDisplayText());
}

void PresetGroupbox::ApplyPreset(bool userSetting, const QString& reference)
{
    // A reference that comes out custom has no values to load: the selection keeps it and no
    // signal is sent.
    selection.FromReference(group, reference);
    if (selection.IsCustom())
        return;

    PresetValues values;
    ReadPresetValues(GetPresetFilePath(selection), GroupParameterKeys(), values);
    // Suppose a preset brings three values and the first makes its control report a change:
    // ParameterControlChanged marks the selection modified and sends that reference, and the other
    // two find it custom and return early.
    for (const auto& value : values)
        emit ValueChanged(value.first, value.second);

    // The values just sent may have turned the selection custom through the controls.
    selection.FromReference(group, reference);
    // Sent after the values, so that the preset's own reference replaces a modified one sent
    // during the loop. The undo step is asked for once both are out.
    emit ValueChanged(presetKey, selection.ToReference());
    emit AddUndoStep();
    emit PresetFinishedLoading(presetKey, userSetting);
}

bool PresetGroupbox::CurrentValuesMatchPreset()
{
    const FilterParameters current
        = currentParameters ? SaveableParameters(*currentParameters) : FilterParameters();
    return PresetMatchesParameters(selection, GroupParameterKeys(), current);
}

void PresetGroupbox::VerifyPreset()
{
    if ((owner && owner->IsUndoRedoInProgress()) || CurrentValuesMatchPreset() || !isVisible())
        return;
    selection.MakeCustom();
    RebuildPresetMenu();
}

void PresetGroupbox::menu_hover(QAction* action)
{
    // QMenu does not show its entries' tooltips by default, so the hover signal does it. An entry
    // without a description shows its own text, which is what QAction returns when no tooltip was
    // set.
    if (!action)
        return;
    // A category's entry carries its submenu.
    QToolTip::showText(QCursor::pos(), action->toolTip(), action->menu());
}

void PresetGroupbox::OpenControlsButtonClicked(bool open_state)
{
    emit disclosureClicked(open_state);
}

void PresetGroupbox::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != presetKey)
        return;
    selection.FromReference(group, val.toString());
    RebuildPresetMenu();
}

void PresetGroupbox::ParameterControlChanged(int, QVariant)
{
    // Once custom, further changes stop here. A slider drag of 50 steps therefore lists the preset
    // folders and rebuilds the menus once, at the first step, not 50 times.
    if (selection.IsCustom())
        return;
    if (!owner || !owner->IsUndoRedoInProgress()) {
        selection.MarkModified();
        RebuildPresetMenu();
    }
    emit ValueChanged(presetKey, selection.ToReference());
}

void PresetGroupbox::MakeModeCustom()
{
    // This method and the three after it change the selection and the menus without sending the
    // reference; a caller that needs the reference in the parameters has to pass it on through
    // CurrentReference.
    selection.MakeCustom();
    RebuildPresetMenu();
}

void PresetGroupbox::MakeModeCustomWithName(QString name)
{
    selection.MakeCustomWithName(name);
    RebuildPresetMenu();
}

void PresetGroupbox::MakeModeNotCustom()
{
    selection.MakeNotCustom();
    RebuildPresetMenu();
}

void PresetGroupbox::MakeModeNotCustomWithName(QString name)
{
    selection.MakeNotCustomWithName(name);
    RebuildPresetMenu();
}

void PresetGroupbox::FactoryPresetSelected()
{
    // sender() is set while a signal runs the slot; a direct call yields null and does nothing.
    auto* const action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    ApplyPreset(false, action->data().toString());
    // Needed after ApplyPreset, which may have rebuilt the menus midway while the selection was
    // custom; this drops that entry and ticks the chosen preset.
    RebuildPresetMenu();
}

void PresetGroupbox::UserPresetSelected()
{
    auto* const action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    ApplyPreset(true, action->data().toString());
    RebuildPresetMenu();
}

void PresetGroupbox::SavePresetSelected()
{
    if (!presetMenu)
        return;
    FilterParameters parameters;
    // A copy, because StoreAutoRotate writes the dialog's choice into it; the live map that the
    // controls edit stays as it was.
    if (currentParameters)
        parameters = *currentParameters;
    QString name = selection.FilledDisplayName();
    if (name == PresetState::CustomName())
        name = tr("New Setting");

    EditSettingsDlg dialog(this, name, QString(), QStringList(), QString(), false, autoRotateOffered);
    if (dialog.exec() != QDialog::Accepted)
        return;
    name = dialog.Name();
    const QString description = dialog.Description().trimmed();
    dialog.StoreAutoRotate(parameters);

    const QString path = SettingFilePath(QString(), name, userFolder, group);
    // A preset in the way is replaced by the write itself, once the new file is complete.
    if (!ConfirmReplaceSettingFile(this, path, name))
        return;
    QString reason;
    if (!SettingsFile::Write(
            path, MakePresetDocument(name, description, GroupParameterKeys(), parameters), group, &reason)) {
        // Without a user folder the path can be empty; the text then names the missing folder in
        // place of the write's own reason. The selection stays as it was.
        ShowMessage(SettingFileNotWrittenText(
            path, path.isEmpty() ? tr("there is no folder for user presets") : reason));
        return;
    }
    // The values just written are the current ones, so the preset is selected without loading it
    // and the reference is the one thing sent.
    selection.SelectUserPreset(name, PresetBaseName(QFileInfo(path).fileName()));
    RebuildPresetMenu();
    emit ValueChanged(presetKey, selection.ToReference());
}

void PresetGroupbox::RenamePresetSelected()
{
    if (!presetMenu || !SelectedUserPresetExists())
        return;
    const QString oldName = selection.FilledDisplayName();
    const QString oldPath = SelectedUserPresetPath();
    // Without its values the preset would be written back empty.
    FilterParameters document = MakeDefaultImageParameters();
    if (!SettingsFile::Read(oldPath, document)) {
        ShowMessage(tr("The preset file could not be read."));
        return;
    }

    EditSettingsDlg dialog(this, oldName, QString(), QStringList(),
        GetStringParameter(document, kSettingDescription), false, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString newName = dialog.Name();
    const QString description = dialog.Description().trimmed();
    const QString newPath = SettingFilePath(QString(), newName, userFolder, group);
    // An unchanged path is the preset's own file, as when just the description is edited; asking
    // whether to replace it would be pointless.
    if (newPath != oldPath && !ConfirmReplaceSettingFile(this, newPath, newName))
        return;

    RenamePresetDocument(document, newName, description);
    QString reason;
    // The new document is written before the old one is removed, so a failed write leaves the old
    // preset on disk and the selection on it.
    const SettingWriteResult result = WriteSettingThenRemoveOld(
        newPath, document, group, oldPath,
        [this](const QString& path) { return RemoveSettingFile(this, path); }, &reason);
    if (result == SettingWriteResult::NotWritten) {
        ShowMessage(SettingFileNotWrittenText(newPath, reason));
        return;
    }
    selection.SelectUserPreset(newName, PresetBaseName(QFileInfo(newPath).fileName()));
    RebuildPresetMenu();
}

void PresetGroupbox::DeletePresetSelected()
{
    if (!presetMenu || !SelectedUserPresetExists())
        return;
    SettingsMessageBoxRequest request;
    request.parent = this;
    request.title = GetProductName();
    request.icon = QMessageBox::Question;
    request.text = tr("Are you sure you want to delete '") + selection.FilledDisplayName()
        + tr("'? This operation cannot be undone");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    if (AskSettingsMessageBox(request) != QMessageBox::Yes)
        return;
    // The path is worked out while the preset is still selected. If the removal fails, the
    // selection stays on the preset; if it succeeds, the parameters keep their values and just the
    // selection changes.
    if (!RemoveSettingFile(this, SelectedUserPresetPath()))
        return;
    selection.MarkDeleted();
    RebuildPresetMenu();
}
