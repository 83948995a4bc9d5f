// The one rule that turns a setting's category and name into its file name and path.
#pragma once

#include <QString>

// category + "__" + name + ".f1s" (name + ".f1s" without a category), the name trimmed, then the
// characters a file name cannot hold escaped: \ : < > / | " * ? ' become "-1-" to "-10-" and each
// pair of blanks becomes "_". No "/" survives, so the result never leaves its folder.
QString SettingFileName(const QString& category, const QString& name);

// folder + "/" + subfolder + "/" + SettingFileName(category, name). An empty folder means there is
// no settings folder: the path is empty, and every reader and writer fails to open it.
QString SettingFilePath(
    const QString& category, const QString& name, const QString& folder, const QString& subfolder);
