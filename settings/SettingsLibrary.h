// The file work of the user's settings library, apart from the trees that show it: where a
// setting's file goes, and saving, editing, bringing in (copy or move to a category) and
// exporting a setting, each answering what happened on disk.
#pragma once

#include "base/FilterParameters.h"
#include "settings/SettingsLibraryFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// 'SEna', 'SEca' and 'SEde', and the entries of the system locale (GetSystemLocaleName) in the
// three name maps; other locales' entries stay.
void ApplySettingIdentity(
    FilterParameters& parameters, const QString& name, const QString& category, const QString& description);

// One category of the factory settings list.
struct SettingsListCategory {
    QString name;
    // Names the thumbnail "../images/icons/thumbnail<n>.png".
    int thumbnailIndex = 0;
    QStringList settings;
};

// Writes the list of the factory settings by category ("<list><category name thumbnailImage>
// <setting name/>...") to path, replacing a file there only once the new one is complete.
// False when nothing was written, with the system's reason in *reason when given.
bool WriteSettingsList(
    const QString& path, const QList<SettingsListCategory>& categories, QString* reason = nullptr);

// The settings of one filter under one settings root. Asks nobody: the caller asks about a file
// in the way before it writes, and decides through removeOld whether a replaced file may go.
class SettingsLibrary {
public:
    using RemoveFile = std::function<bool(const QString& path)>;

    // What a write did, and where the setting is now.
    struct Result {
        SettingWriteResult write = SettingWriteResult::NotWritten;
        QString path;
        // The system locale's description of the setting as written.
        QString description;
        // Why nothing was written (the system's reason, when it has one); empty when written.
        QString failure;
        bool Written() const { return write != SettingWriteResult::NotWritten; }
    };

    SettingsLibrary(const QString& root, const QString& filterName);

    // The file of the setting name in category (SettingFilePath).
    QString PathFor(const QString& category, const QString& name) const;

    // Writes parameters as the setting name in category; a file already there is replaced only by
    // a complete one.
    Result Save(FilterParameters& parameters, const QString& name, const QString& category,
        const QString& description) const;
    // Writes the edited setting and then removes its old file (unless it is the same file).
    Result Edit(const QString& oldPath, FilterParameters& parameters, const QString& name,
        const QString& category, const QString& description, const RemoveFile& removeOld) const;
    // A setting read from another file placed in targetCategory: in a new category it keeps only
    // the system locale's texts (the description shown is kept when that locale has none). With
    // a movedFrom path, that file is removed after the write.
    Result Place(FilterParameters& parameters, const QString& targetCategory, const QString& movedFrom,
        const RemoveFile& removeOld) const;

    // The file an export of source into folder writes.
    static QString ExportPath(const QString& source, const QString& folder);
    // Copies the setting file whole to ExportPath (an earlier export there is replaced only by a
    // complete copy). False when nothing was written, with the reason in *reason when given.
    static bool Export(const QString& source, const QString& folder, QString* reason = nullptr);

private:
    QString root;
    QString filterName;
};
