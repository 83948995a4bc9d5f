// Changing a preference file: the change is made on a scratch copy and the result replaces the
// file whole, so that a write that fails leaves the old file as it was and says why.
#pragma once

#include "base/AlertPresenter.h"

#include <QString>

#include <functional>

class QSettings;

// Sets, removes and reads values (groups and all) as on the preference file itself. It must not
// keep the object it is given, and may be run twice (when another program writes the file
// meanwhile).
using PreferenceChange = std::function<void(QSettings& preferences)>;

// Applies change to the INI preference file at path (the format QSettings reads and writes) and
// puts the result in place through WriteWholeFile. Writers of the same file, QSettings ones in
// other processes included, take turns through QSettings' own lock file ("<path>.lock"). Once the
// file is replaced, every QSettings of this process that reads it sees the new contents. A change
// that changes nothing writes nothing to the file's folder. The scratch copies go to the user's
// runtime folder (XDG_RUNTIME_DIR, in memory on most systems), else to the temporary folder.
//
// QSettings::sync does not notice a failed last write, so the copy it writes is checked before it
// is used: it must hold every key and end where the format ends a line.
//
// False, with the file exactly as it was and *reason (when given) holding the system's reason,
// when the folder cannot be made, the lock cannot be had within a second (another writer holds it
// that long: the caller, a window's thread often, does not wait longer), the old file cannot be
// read, or the copy or the new file cannot be written whole (a full disk, a file-size limit).
bool WritePreferenceFile(const QString& path, const PreferenceChange& change, QString* reason = nullptr);

// For tests that play a file system whose clock ticks coarsely: called with the file's path once
// the new file is in place, before its time is looked at. An empty hook: nothing is called.
void SetPreferenceFileReplacedHookForTests(std::function<void(const QString& path)> hook);

// The file a default QSettings of this application reads and writes first
// (<XDG config home>/<organisation>/<application>.conf).
QString ApplicationPreferenceFile();

// Changes the application's preferences (WritePreferenceFile on ApplicationPreferenceFile); a
// failure is reported through ReportPreferenceWriteFailure, once: the same failure (file and
// reason) met again before a write succeeds is not reported again. True when the change is in
// the file.
bool WritePreferences(const PreferenceChange& change);
// The same for a write that no user is waiting on (a destructor's): a failure is one line on
// stderr, never a box.
bool WritePreferencesReportingOnConsole(const PreferenceChange& change);

// Tells the user that the preferences could not be written to path, and why, through the alert
// presenter: a box once a widget layer installed its presenter (the editor), otherwise one line on
// stderr (a windowless run).
void ReportPreferenceWriteFailure(const QString& path, const QString& reason);
// That alert, for a presenter of one's own. As one line: "Cannot save the preferences to
// '<path>': <reason>. The earlier preferences are kept."
AlertRequest PreferenceWriteFailureAlert(const QString& path, const QString& reason);
