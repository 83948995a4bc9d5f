// Where a preset's file lies, what it is called, and the presets of a group's folder.
#pragma once

#include "base/FilterParameters.h"
#include "settings/PresetState.h"

#include <QList>
#include <QString>

#include <utility>
#include <vector>

// The preset's settings file: SettingFilePath (no category, the preset name, root, the state's
// group) with the factory root for Factory and Custom_Factory and the user root for User and
// Custom (FactorySettingsRoot, UserSettingsRoot). Empty for any other kind and when the root is
// empty.
QString GetPresetFilePath(const PresetState& state);

// The name to show for a preset: the translated "Custom" when its file has no path or cannot be
// read; otherwise the name its header gives for the system locale, expecting group as the
// document's filter, which is empty for a file of another product or group. Changes nothing.
QString GetPresetDisplayName(const PresetState& state, const QString& group);
inline QString GetPresetDisplayName(const PresetState& state)
{
    return GetPresetDisplayName(state, state.group);
}

// One preset of a group's folder, as its header names it.
struct PresetEntry {
    QString name;
    QString category;
    QString description;
    QString reference; // the reference text that selects it
};

// The presets in root/group of the given kind (Factory or User): every "*.f1s" file (any letter
// case, hidden ones too) whose header names this product and the group, in code-unit order of the
// file names. Nothing for an empty root or a missing folder.
std::vector<PresetEntry> ListPresets(const QString& root, const QString& group, PresetState::Kind kind);

// The values a preset sends to the controls of its group, in the order they are sent: the file's
// entries in ascending key order, each once for every occurrence of its key in groupKeys, with a
// text under a map-typed key decoded from its triplets. Keys outside the group are left out.
using PresetValues = std::vector<std::pair<int, QVariant>>;
// False when the file cannot be read; values is then empty.
bool ReadPresetValues(const QString& path, const QList<int>& groupKeys, PresetValues& values);

// Whether the current parameters hold every value of the selected preset that concerns the
// group: true for a custom selection; false when the preset's file has no path or cannot be read
// or one of its values differs (a key missing from current compares as an invalid value). Keys of
// the group that the file lacks are not compared.
bool PresetMatchesParameters(
    PresetState& state, const QList<int>& groupKeys, const FilterParameters& current);

// The document of a new preset: the name and description (and an empty category) for the system
// locale, and for each group key its value in parameters (an invalid value when absent).
FilterParameters MakePresetDocument(const QString& name, const QString& description,
    const QList<int>& groupKeys, const FilterParameters& parameters);

// A preset read from its file, renamed: the system locale's name and description replace the
// name and description maps (other locales' entries are dropped); category and values stay.
void RenamePresetDocument(FilterParameters& document, const QString& name, const QString& description);

// The reference's base name of a preset file name: the name without a final ".f1s" in exactly
// that letter case.
QString PresetBaseName(const QString& fileName);

// The values of a document read from a preset file, as ReadPresetValues sends them.
PresetValues PresetValuesOf(const FilterParameters& document, const QList<int>& groupKeys);
