// Converting the user settings of the previous major version into settings of this one.
#pragma once

#include <QString>

class Filter;

// The preference "FilterDialog" / "User Settings Imported" (default false): set after every run of
// the upgrade, whatever it found; while it is false the filter window starts one automatic run.
bool UserSettingsImported();
void SetUserSettingsImported(bool imported);

// Converts the previous settings of one name of filter's LegacyFilterNames and
// appends that folder's part of the HTML report. Each "*.f1s" file of the filter's
// LegacySettingsFolder (files only, no hidden ones, by name) is imported over the filter's
// defaults overlaid with its "Factory Default" setting, and written to the user settings folder
// under the name and category it has in the system locale. A target that exists is skipped and
// reported nowhere; a source that cannot be read or is over 1 MiB, a document the import rejects
// and a target that cannot be written put the file on the failed list, with the reason on the
// diagnostic log. The report's wording follows UserSettingsImported (automatic run while false).
// Without a user settings folder nothing is read or written. True when a setting was written.
// The roots are FactorySettingsRoot and UserSettingsRoot. False without a filter. GUI thread.
bool UpgradeSettingsFolder(const Filter* filter, const QString& folderName, QString& report);

// UpgradeSettingsFolder for every name of filter's LegacyFilterNames, in order, then
// SetUserSettingsImported(true). True when a setting was written. Without a filter it does
// nothing and answers false.
bool UpgradeSettingsFolders(const Filter* filter, QString& report);
