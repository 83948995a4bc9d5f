// The filter window around settings: loading the last used and the neutral setting, saving,
// reselecting the setting in its tree, and the one-time import of earlier user settings.
#include "ui/FilterWindow.h"

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsTreeWidget.h"

#include <QSettings>

#include <memory>

void FilterWindow::ReselectCurrentSetting()
{
    if (!session->HasFilter())
        return;
    const FilterParameters& current = CurrentParameters();
    const bool modified = GetBoolParameter(current, ParameterKeys::kSettingModified);
    SettingsTreeWidget* const tree = GetBoolParameter(current, ParameterKeys::kIsUserSetting) ? userTree : factoryTree;
    if (!tree)
        return;
    const QString category = GetStringParameter(current, ParameterKeys::kSettingCategory);
    const QString name = GetStringParameter(current, ParameterKeys::kSettingName);
    tree->SelectSetting(category, name, !modified, modified, false);
}

void FilterWindow::onSaveCurrentSettings()
{
    // The mark goes only once the user tree has written the file: a cancelled or failed save keeps
    // the edits marked as unsaved, so they are not later mistaken for the stored setting.
    bool written = false;
    QMetaObject::Connection watch;
    if (userTree)
        watch = connect(userTree, &SettingsTreeWidget::SettingSaved, this, [&written](const QString&) { written = true; });
    emit SaveCurrentSettings();
    if (watch)
        disconnect(watch);
    if (written && session->HasFilter()) {
        session->SetModified(false);
        UpdateWindowTitle();
    }
}

void FilterWindow::Save()
{
    onSaveCurrentSettings();
}

void FilterWindow::LoadNeutralSettings()
{
    const QString category = GetFactoryDefaultCategory();
    const QString name = GetFactoryDefaultSettingName();
    if (factoryTree && factoryTree->ContainsSetting(category, name)) {
        session->BeginNeutralLoad();
        factoryTree->SelectSetting(category, name, true, false, false);
        session->EndNeutralLoad();
    } else {
        CopyCurrentParametersToControls();
    }
}

void FilterWindow::LoadLastSettings(QString name_of_last_used)
{
    if (!session->HasFilter())
        return;
    if (!session->LoadLastSettings(name_of_last_used)) {
        LoadNeutralSettings();
    } else {
        ReselectCurrentSetting();
        if (session->IsModified())
            AddStepToUndoStack();
    }
    UpdateWindowTitle();
}

void FilterWindow::ReloadSettingTrees()
{
    if (!session->HasFilter())
        return;
    const QString shortName = session->FilterShortName();
    if (userTree)
        userTree->SetFilterFolder(shortName);
    if (factoryTree)
        factoryTree->SetFilterFolder(shortName);
    ReselectCurrentSetting();
}

void FilterWindow::runUserSettingsImport()
{
    {
        // Another window of this run may have imported them already.
        QSettings settings;
        settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
        if (ReadBoolPreference(settings, QLatin1String(PreferenceKeys::kUserSettingsImported), false))
            return;
    }
    const std::unique_ptr<PreferencesDialog> dialog(
        new PreferencesDialog(Host(), session->GetFilter(), nullptr));
    if (userTree)
        connect(dialog.get(), SIGNAL(newUserSettingsAdded()), userTree, SLOT(PopulateList()));
    dialog->doUpdate();
}
