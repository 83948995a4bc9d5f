// The filter window around settings: loading the last used and the neutral setting, saving,
// reselecting the setting in its tree, and the one-time import of earlier user settings.
#include "ui/FilterWindow.h"

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "filter/Filter.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsFile.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsTreeWidget.h"

#include <QSettings>

#include <memory>

namespace {

const QString kLastUsed = QStringLiteral("last used");

} // namespace

void FilterWindow::ReselectCurrentSetting()
{
    if (!gGeneralFilter)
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
    if (written && gGeneralFilter) {
        SetParameter(CurrentParameters(), ParameterKeys::kSettingModified, false);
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
        loadingNeutral = true;
        factoryTree->SelectSetting(category, name, true, false, false);
        NeutralSettingsLoaded();
        loadingNeutral = false;
    } else {
        CopyCurrentParametersToControls();
    }
}

void FilterWindow::LoadLastSettings(QString name_of_last_used)
{
    if (!gGeneralFilter)
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    FilterParameters parameters;
    gGeneralFilter->GetFilter()->GetDefaultParameters(parameters);
    settings.beginGroup(name_of_last_used);
    const QString text = settings.value(kLastUsed).toString();
    settings.endGroup();
    settings.endGroup();

    if (text.isEmpty()) {
        LoadNeutralSettings();
    } else {
        // Keys the record lacks, or could not be read, keep their defaults.
        SettingsFile::ReadString(text, parameters);
        bool modified = false;
        if (parameters.contains(ParameterKeys::kSettingModified))
            modified = GetBoolParameter(parameters, ParameterKeys::kSettingModified);
        else
            SetParameter(parameters, ParameterKeys::kSettingModified, false);
        gGeneralFilter->LoadSettingAndNotify(parameters);
        SetParameter(CurrentParameters(), ParameterKeys::kSettingModified, modified);
        LastSettingsLoaded();
        ReselectCurrentSetting();
        if (GetBoolParameter(CurrentParameters(), ParameterKeys::kSettingModified))
            AddStepToUndoStack();
    }
    UpdateWindowTitle();
}

void FilterWindow::ReloadSettingTrees()
{
    if (!gGeneralFilter)
        return;
    const QString shortName = gGeneralFilter->GetFilter()->ShortName();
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
        new PreferencesDialog(Host(), gGeneralFilter ? gGeneralFilter->GetFilter() : nullptr, nullptr));
    if (userTree)
        connect(dialog.get(), SIGNAL(newUserSettingsAdded()), userTree, SLOT(PopulateList()));
    dialog->doUpdate();
}
