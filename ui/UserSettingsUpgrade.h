// The upgrade of the previous version's settings as the preferences run it.
#pragma once

class Filter;
class QWidget;

// Converts the previous version's user settings (UpgradeSettingsFolders) under the wait cursor,
// which is restored on every way out, then shows the report, when there is one, modally in a
// SettingsUpgradeReportDialog over reportParent. True when a setting was written: the caller then
// announces new user settings. Passes on only what the conversion throws (memory exhausted).
// GUI thread of a QApplication; converts nothing without a filter.
bool UpgradeUserSettings(QWidget* reportParent, const Filter* filter);
