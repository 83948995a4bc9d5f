// Preset files: listings, values and new documents.
#include "settings/PresetFiles.h"

#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SystemLocale.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFolders.h"
#include "settings/SettingsLibraryFiles.h"
#include "settings/TripletText.h"

#include <QFileInfo>

using namespace ParameterKeys;

namespace {

// Turns preset files into menu entries and control values, and builds or renames the documents to
// be saved. Listing takes shown names from the file headers but references from the file names.
// Reading goes through one path: the file is loaded into a default map, then filtered by the
// group's keys and decoded, and the comparison with the current parameters uses that same result.
const QLatin1String kExtension(".f1s");

// A fresh map with a single locale, so inserting it under a key drops what other locales had
// there.
QVariantMap OneEntry(const QString& text)
{
    return QVariantMap { { GetSystemLocaleName(), text } };
}

} // namespace

QString PresetBaseName(const QString& fileName)
{
    // "Soft.f1s" gives "Soft", "Soft.F1S" stays whole, and "a.f1s.f1s" loses only its last ending.
    return fileName.endsWith(kExtension, Qt::CaseSensitive) ? fileName.chopped(kExtension.size()) : fileName;
}

std::vector<PresetEntry> ListPresets(const QString& root, const QString& group, PresetState::Kind kind)
{
    std::vector<PresetEntry> presets;
    // Without this test an empty root would turn into "/" plus the group, a folder at the top of
    // the file system.
    if (root.isEmpty())
        return presets;
    std::vector<ListedSetting> listed;
    ListSettingFiles(root + QLatin1Char('/') + group, group, listed);
    for (const ListedSetting& setting : listed) {
        // A temporary state, built only to compose the reference: a factory file "Soft.f1s" gives
        // "Factory: Soft", whatever name its header shows.
        const PresetState state(kind, group, PresetBaseName(QFileInfo(setting.path).fileName()));
        presets.push_back({ setting.name, setting.category, setting.description, state.ToReference() });
    }
    return presets;
}

PresetValues PresetValuesOf(const FilterParameters& document, const QList<int>& groupKeys)
{
    PresetValues values;
    for (auto entry = document.constBegin(); entry != document.constEnd(); ++entry) {
        // The document sets the order and groupKeys the repeats: with keys 7, 9, 7 and a document
        // holding 7 and 9, the result is 7, 7, 9.
        const int occurrences = static_cast<int>(groupKeys.count(entry.key()));
        if (occurrences == 0)
            continue;
        QVariant value = entry.value();
        if (value.userType() == QMetaType::QString
            && ParameterRegistry::TypeOf(entry.key()) == QMetaType::QVariantMap)
            value = DecodeTripletText(value.toString());
        for (int i = 0; i < occurrences; ++i)
            values.emplace_back(entry.key(), value);
    }
    return values;
}

bool ReadPresetValues(const QString& path, const QList<int>& groupKeys, PresetValues& values)
{
    // Cleared before anything can fail, so a false answer never leaves values from an earlier
    // call.
    values.clear();
    FilterParameters document = MakeDefaultImageParameters();
    if (path.isEmpty() || !SettingsFile::Read(path, document))
        return false;
    values = PresetValuesOf(document, groupKeys);
    return true;
}

bool PresetMatchesParameters(PresetState& state, const QList<int>& groupKeys, const FilterParameters& current)
{
    // Answered before any file is read. IsCustom may fill the state's display name, which is why
    // state is not const.
    if (state.IsCustom())
        return true;
    PresetValues values;
    if (!ReadPresetValues(GetPresetFilePath(state), groupKeys, values))
        return false;
    for (const auto& value : values) {
        // Stored text has been decoded by now, so maps are compared with maps. A preset with no
        // value for the group passes the loop and matches.
        if (value.second != current.value(value.first))
            return false;
    }
    return true;
}

FilterParameters MakePresetDocument(const QString& name, const QString& description,
    const QList<int>& groupKeys, const FilterParameters& parameters)
{
    FilterParameters document = MakeDefaultImageParameters();
    document.insert(kLocalizedSettingNames, OneEntry(name));
    document.insert(kLocalizedCategoryNames, OneEntry(QString()));
    document.insert(kLocalizedDescriptions, OneEntry(description));
    // A key absent from parameters is still inserted, with an invalid value, so the document has
    // an entry for every group key.
    for (const int key : groupKeys)
        document.insert(key, parameters.value(key));
    return document;
}

void RenamePresetDocument(FilterParameters& document, const QString& name, const QString& description)
{
    // Replaces the whole map under the key; the category map and the group's values are not
    // touched.
    document.insert(kLocalizedSettingNames, OneEntry(name));
    document.insert(kLocalizedDescriptions, OneEntry(description));
    // The description the reader chose from the old maps.
    document.insert(kSettingDescription, description);
}
