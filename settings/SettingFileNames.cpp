// File names and paths of setting files.
#include "settings/SettingFileNames.h"

QString SettingFileName(const QString& category, const QString& name)
{
    QString fileName = category.isEmpty() ? name.trimmed() : category + QStringLiteral("__") + name.trimmed();
    fileName += QStringLiteral(".f1s");

    // In this order: the escapes are made of characters no later step replaces.
    static const char* const kEscapes[][2] = {
        { "\\", "-1-" },
        { ":", "-2-" },
        { "<", "-3-" },
        { ">", "-4-" },
        { "/", "-5-" },
        { "|", "-6-" },
        { "\"", "-7-" },
        { "*", "-8-" },
        { "?", "-9-" },
        { "'", "-10-" },
        { "  ", "_" },
    };
    for (const auto& escape : kEscapes)
        fileName.replace(QLatin1String(escape[0]), QLatin1String(escape[1]));
    return fileName;
}

QString SettingFilePath(
    const QString& category, const QString& name, const QString& folder, const QString& subfolder)
{
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + subfolder + QLatin1Char('/') + SettingFileName(category, name);
}
