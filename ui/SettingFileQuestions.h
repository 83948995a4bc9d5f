// The two questions every writer of setting files asks: before removing a file and before
// replacing one.
#pragma once

#include <QString>

class QWidget;

// Removes the file at path. False only when a file (or anything else) is there and cannot be
// removed, after telling the user so in a box over parent; a missing file is fine.
bool RemoveSettingFile(QWidget* parent, const QString& path);

// True when nothing is at path, or when the user agrees to replace the setting settingName
// stored there (an explicit Yes); false when the user declines or the box is closed without an
// answer. Nothing is changed on disk.
bool ConfirmReplaceSettingFile(QWidget* parent, const QString& path, const QString& settingName);

// What a box says when a setting file was not written: the file (when there is one) and why.
QString SettingFileNotWrittenText(const QString& path, const QString& reason);
