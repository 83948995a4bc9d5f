// The selected preset, its reference text, its file and its name.
#include "settings/PresetState.h"

#include "base/FilterParameters.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFolders.h"

#include <QObject>

namespace {

// Keeps a preset selection as a kind, a file base name and a display name, and converts it to and
// from one line of reference text. One prefix table serves both directions. The display name is
// filled from the preset's file when first needed, and the file's folder depends on the kind, so
// transitions must look the name up before they change the kind. Going custom saves the former
// kind and name, which the way back restores.
struct Prefix {
    int kind;
    const char* word; // as read: the prefix without its blank
};

// ToReference writes these words and FromReference compares against them, so changing one makes
// existing reference text with the old word read as custom.
const Prefix kPrefixes[] = {
    { PresetState::Factory, "Factory:" },
    { PresetState::User, "User:" },
    { PresetState::Custom_Factory, "Custom_Factory:" },
    { PresetState::Custom, "Custom:" },
};

// The word that starts at from after any whitespace, and the position after it.
QString NextWord(const QString& text, int& position)
{
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    const int start = position;
    // Stops on the whitespace after the word and leaves it for the next call. In "User: Soft" the
    // first call ends at 5 and the second at 10; with nothing left the result is empty.
    while (position < text.size() && !text.at(position).isSpace())
        ++position;
    return text.mid(start, position - start);
}

} // namespace

PresetState::PresetState()
    : PresetState(Custom, QString(), QStringLiteral("Custom"))
{
}

PresetState::PresetState(int kind, const QString& group, const QString& presetName)
    : kind(kind)
    , previousKind(kind)
    , presetName(presetName)
    , group(group)
{
}

QString PresetState::CustomName()
{
    // Translated at each call, unlike the literal "Custom" stored as preset name, which keeps the
    // reference text independent of the language.
    return QObject::tr("Custom");
}

QString PresetState::ToReference() const
{
    for (const Prefix& prefix : kPrefixes) {
        if (prefix.kind == kind)
            return QLatin1String(prefix.word) + QLatin1Char(' ') + presetName;
    }
    // Not a kind: written as custom, which reads back as a custom selection.
    return QStringLiteral("Custom: ") + presetName;
}

void PresetState::FromReference(const QString& newGroup, const QString& text)
{
    // Set before the early return, so that empty text ends as a Factory selection with empty
    // names.
    kind = Factory;
    displayName.clear();
    presetName.clear();
    group = newGroup;
    if (text.isEmpty())
        return;

    int position = 0;
    const QString first = NextWord(text, position);
    const Prefix* match = nullptr;
    for (const Prefix& prefix : kPrefixes) {
        // The whole word must match, colon included: "User:Soft" without a blank is one word,
        // matches nothing and becomes custom.
        if (first == QLatin1String(prefix.word))
            match = &prefix;
    }
    if (!match) {
        // With Factory recorded here, MakeNotCustom goes to Factory and keeps the display name,
        // since the previous one is empty.
        previousKind = Factory;
        previousDisplayName.clear();
        kind = Custom;
        displayName = CustomName();
        presetName = QStringLiteral("Custom");
        return;
    }

    kind = match->kind;
    // For "User: Soft  Glow " this takes "Soft", and the loop then adds " Glow" and a last lone
    // blank, giving "Soft Glow " with the inner blanks reduced to one.
    presetName = NextWord(text, position);
    // Each further word after one blank; whitespace at the end leaves one blank behind.
    while (position < text.size())
        presetName += QLatin1Char(' ') + NextWord(text, position);
    // Comes last because the lookup needs the kind, group and preset name set above.
    displayName = GetPresetDisplayName(*this);
}

QString PresetState::FilledDisplayName()
{
    // Empty means not looked up yet, so a lookup that itself gives an empty name is repeated on
    // the next call.
    if (displayName.isEmpty())
        displayName = GetPresetDisplayName(*this);
    return displayName;
}

bool PresetState::IsCustom()
{
    // Filling the name first also serves DisplayText and ShortDisplayText, which read displayName
    // directly after calling this.
    const QString name = FilledDisplayName();
    return kind == Custom_Factory || kind == Custom || name == CustomName();
}

QString PresetState::DisplayText()
{
    if (IsCustom())
        return QObject::tr("%1 (*modified)").arg(displayName);
    return displayName;
}

QString PresetState::ShortDisplayText()
{
    if (IsCustom() && displayName != CustomName())
        return displayName + QLatin1Char('*');
    return displayName;
}

void PresetState::MakeCustom()
{
    MakeCustomWithName(CustomName());
}

void PresetState::MakeCustomWithName(const QString& name)
{
    // A second call in a row changes only the name, so the preset that was left first stays the
    // one to return to.
    if (kind != Custom) {
        previousKind = kind;
        previousDisplayName = FilledDisplayName();
    }
    kind = Custom;
    displayName = name;
}

void PresetState::MakeNotCustom()
{
    // Factory goes back to Factory; a selection that was custom from the start has no real kind to
    // return to and becomes User.
    kind = previousKind == Custom ? User : previousKind;
    if (!previousDisplayName.isEmpty())
        displayName = previousDisplayName;
}

void PresetState::MakeNotCustomWithName(const QString& name)
{
    kind = previousKind == Custom ? User : previousKind;
    displayName = name;
}

void PresetState::MarkModified()
{
    previousKind = kind;
    // Must run before the kind changes: an empty name would otherwise be looked up in the user
    // folder even for a factory preset.
    previousDisplayName = FilledDisplayName();
    kind = Custom;
}

void PresetState::MarkDeleted()
{
    MakeCustom();
    // The deleted file's base name must not remain in the reference, which now reads "Custom:
    // Custom".
    presetName = QStringLiteral("Custom");
}

void PresetState::SelectUserPreset(const QString& name, const QString& fileBaseName)
{
    kind = User;
    displayName = name;
    presetName = fileBaseName;
}

QString GetPresetFilePath(const PresetState& state)
{
    QString root;
    switch (state.kind) {
    case PresetState::Factory:
    case PresetState::Custom_Factory:
        root = FactorySettingsRoot();
        break;
    case PresetState::User:
    case PresetState::Custom:
        root = UserSettingsRoot();
        break;
    // kind is a plain int, so values outside the enum can arrive here.
    default:
        return QString();
    }
    return SettingFilePath(QString(), state.presetName, root, state.group);
}

QString GetPresetDisplayName(const PresetState& state, const QString& group)
{
    const QString path = GetPresetFilePath(state);
    FilterParameters scratch = MakeDefaultImageParameters();
    // The scratch map is thrown away; this read only establishes that the file is readable, so
    // that an unreadable file shows as "Custom" while a foreign header gives an empty name.
    if (path.isEmpty() || !SettingsFile::Read(path, scratch))
        return PresetState::CustomName();
    QString name;
    QString category;
    QString description;
    SettingsFile::ReadHeader(path, group, name, category, description);
    return name;
}
