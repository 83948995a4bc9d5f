// File work of the settings library: listing a folder of settings, checking where a file lies,
// replacing a setting file without losing it, and copying one out.
#pragma once

#include "base/FilterParameters.h"

#include <QString>

#include <functional>
#include <vector>

// One setting as its file's header names it.
struct ListedSetting {
    QString name;
    QString category;
    QString description;
    QString path; // absolute
};

// The settings of a folder: every "*.f1s" file in it (hidden ones included; links to files
// followed; folders, pipes and devices left out) in code-unit order of the file names, whose
// header names this product and filterName in a language (SettingsFile::ReadHeader). Other files
// are left out silently. False, with nothing listed, when folder is empty or is no folder.
bool ListSettingFiles(const QString& folder, const QString& filterName, std::vector<ListedSetting>& settings);

// True when path names an existing file that lies directly in folder, with every link of both
// resolved: "..", links out of the folder and files of its subfolders all answer false.
bool IsFileInFolder(const QString& path, const QString& folder);

enum class SettingWriteResult {
    Written, // the new file is in place; no old file is left
    WrittenOldKept, // the new file is in place, but the old one could not be removed
    NotWritten, // nothing on disk has changed
};

// Writes a setting first and removes the file it replaces only afterwards. The new file goes to
// newPath atomically (a file already there stays whole until the new one is complete). Then,
// when oldPath is not empty and is another file than the one now at newPath, removeOld(oldPath)
// is called: it answers whether the old file is gone. NotWritten never calls it; it puts the
// reason (the system's, when it has one) into *reason when given.
SettingWriteResult WriteSettingThenRemoveOld(const QString& newPath, const FilterParameters& parameters,
    const QString& filterName, const QString& oldPath, const std::function<bool(const QString&)>& removeOld,
    QString* reason = nullptr);

// Copies the regular file source (at most maxBytes) to target through a temporary file in
// target's folder that is renamed over target, so a file already at target stays whole when the
// copy fails. False, with *reason (when given) saying why, when source cannot be read, is too
// large, or target cannot be written.
bool CopyFileAtomically(
    const QString& source, const QString& target, qint64 maxBytes, QString* reason = nullptr);
