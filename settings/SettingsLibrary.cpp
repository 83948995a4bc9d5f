// Saving, editing, placing and exporting settings of the user's library.
#include "settings/SettingsLibrary.h"

#include "base/ParameterKeys.h"
#include "base/WholeFileWrite.h"
#include "filter/SystemLocale.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariantMap>
#include <QXmlStreamWriter>

#include <utility>

using namespace ParameterKeys;

// Stores the texts twice: in the plain keys for use at once, and in the name maps under the system
// locale. The maps are what lasts, since SettingsFile::Write leaves 'SEna' and 'SEca' out and a
// later read chooses them from the maps again. Entries of other locales are kept, so a setting
// renamed under "de_DE" still shows its old name under "fr_FR".
void ApplySettingIdentity(
    FilterParameters& parameters, const QString& name, const QString& category, const QString& description)
{
    SetParameter(parameters, kSettingName, name);
    SetParameter(parameters, kSettingCategory, category);
    SetParameter(parameters, kSettingDescription, description);
    const QString locale = GetSystemLocaleName();
    const std::pair<int, QString> entries[] = {
        { kLocalizedSettingNames, name },
        { kLocalizedCategoryNames, category },
        { kLocalizedDescriptions, description },
    };
    for (const auto& entry : entries) {
        QVariantMap names = parameters.value(entry.first).toMap();
        names.insert(locale, entry.second);
        SetParameter(parameters, entry.first, names);
    }
}

SettingsLibrary::SettingsLibrary(const QString& root_, const QString& filterName_)
    : root(root_)
    , filterName(filterName_)
{
}

QString SettingsLibrary::PathFor(const QString& category, const QString& name) const
{
    // The filter's name is the subfolder: root "/r", filter "Blur", category "Soft" and name "Low"
    // give "/r/Blur/Soft__Low.f1s". An empty root gives an empty path, which SettingsFile::Write
    // answers with "no file name".
    return SettingFilePath(category, name, root, filterName);
}

SettingsLibrary::Result SettingsLibrary::Save(FilterParameters& parameters, const QString& name,
    const QString& category, const QString& description) const
{
    Result result;
    result.path = PathFor(category, name);
    result.description = description;
    // Changes the caller's map before the file is written, so the map carries the new name and
    // category even when the write fails.
    ApplySettingIdentity(parameters, name, category, description);
    if (SettingsFile::Write(result.path, parameters, filterName, &result.failure))
        result.write = SettingWriteResult::Written;
    return result;
}

SettingsLibrary::Result SettingsLibrary::Edit(const QString& oldPath, FilterParameters& parameters,
    const QString& name, const QString& category, const QString& description,
    const RemoveFile& removeOld) const
{
    Result result;
    // The path follows from the new name and category and can differ from oldPath. Both are handed
    // on below together with removeOld, so that one call deals with the new file and the old one.
    result.path = PathFor(category, name);
    result.description = description;
    ApplySettingIdentity(parameters, name, category, description);
    result.write
        = WriteSettingThenRemoveOld(result.path, parameters, filterName, oldPath, removeOld, &result.failure);
    return result;
}

SettingsLibrary::Result SettingsLibrary::Place(FilterParameters& parameters, const QString& targetCategory,
    const QString& movedFrom, const RemoveFile& removeOld) const
{
    Result result;
    result.path = PathFor(targetCategory, GetStringParameter(parameters, kSettingName));
    const QString locale = GetSystemLocaleName();
    // With the category unchanged the map is left alone and keeps the names of all its locales.
    if (GetStringParameter(parameters, kSettingCategory) != targetCategory) {
        const QVariantMap descriptions = parameters.value(kLocalizedDescriptions).toMap();
        // Without an entry of that locale, the description shown (the fallback language's) is
        // kept rather than lost.
        const QString description = descriptions.contains(locale)
            ? descriptions.value(locale).toString()
            : GetStringParameter(parameters, kSettingDescription);
        // The three maps are replaced, not extended. Entries of other locales would still name the
        // old category, and the setting would seem to lie there under another language. With a
        // single locale left, ChooseLocalizedNames finds the same texts on every system.
        SetParameter(parameters, kLocalizedSettingNames,
            QVariantMap { { locale, GetStringParameter(parameters, kSettingName) } });
        SetParameter(parameters, kLocalizedCategoryNames, QVariantMap { { locale, targetCategory } });
        SetParameter(parameters, kSettingCategory, targetCategory);
        SetParameter(parameters, kLocalizedDescriptions, QVariantMap { { locale, description } });
    }
    result.write = WriteSettingThenRemoveOld(
        result.path, parameters, filterName, movedFrom, removeOld, &result.failure);
    // Read from the map after the change above, so it is the description that was handed to the
    // writer. It is empty when the category stayed the same and the system locale has no entry.
    result.description = parameters.value(kLocalizedDescriptions).toMap().value(locale).toString();
    return result;
}

QString SettingsLibrary::ExportPath(const QString& source, const QString& folder)
{
    // Only the file name is taken from the source, with its category prefix and escapes, so
    // "/r/Blur/Soft__Low.f1s" exported to "/tmp" becomes "/tmp/Soft__Low.f1s".
    return folder + QLatin1Char('/') + QFileInfo(source).fileName();
}

bool SettingsLibrary::Export(const QString& source, const QString& folder, QString* reason)
{
    // The limit passed on is the one the readers of SettingsFile apply to a file.
    return CopyFileAtomically(source, ExportPath(source, folder), SettingsFile::kMaxFileSize, reason);
}

bool WriteSettingsList(const QString& path, const QList<SettingsListCategory>& categories, QString* reason)
{
    // Built in memory and written whole, so a full disk keeps the old list.
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("list"));
    // Categories and their settings are written in the order of the lists given. A category
    // without settings still gets its element.
    for (const SettingsListCategory& category : categories) {
        writer.writeStartElement(QStringLiteral("category"));
        writer.writeAttribute(QStringLiteral("name"), category.name);
        // The index is put in place of %1, so 3 gives "../images/icons/thumbnail3.png", a path
        // relative to the list.
        writer.writeAttribute(QStringLiteral("thumbnailImage"),
            QStringLiteral("../images/icons/thumbnail%1.png").arg(category.thumbnailIndex));
        for (const QString& setting : category.settings) {
            writer.writeStartElement(QStringLiteral("setting"));
            writer.writeAttribute(QStringLiteral("name"), setting);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // Tested once after the last write, as the writer keeps its error state. Returning here means
    // WriteWholeFile is never called with a faulty list.
    if (writer.hasError()) {
        if (reason)
            *reason
                = QCoreApplication::translate("SettingsLibrary", "the list holds text that XML cannot hold");
        return false;
    }
    return WriteWholeFile(path, bytes, reason);
}
