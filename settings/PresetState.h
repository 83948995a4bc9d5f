// Which preset of a preset group is selected, its reference text, and where its file lies and
// what it is called.
#pragma once

#include <QString>

// A plain value, copied freely. The reference text is the value of a preset group's parameter key:
// the kind's prefix ("Factory: ", "User: ", "Custom_Factory: ", "Custom: ") followed by the
// preset's file base name. A custom kind means the controls hold values no preset file holds; the
// preset name then says which preset they started from.
//
// The display name is looked up from the preset's file on first use (GetPresetDisplayName): every
// operation but ToReference fills an empty one first. Texts are translated in the context QObject.
class PresetState {
public:
    enum Kind {
        Factory = 0,
        User = 1,
        Custom_Factory = 2,
        Custom = 3,
    };

    // Custom, previous kind Custom, preset name "Custom", no group.
    PresetState();
    // The kind (also as previous kind), the group and the preset name; empty display names.
    PresetState(int kind, const QString& group, const QString& presetName);

    // The kind's prefix followed directly by the preset name.
    QString ToReference() const;
    // Reads a reference of the group. The first word (after leading whitespace, up to the next)
    // must be one of the four prefixes exactly; the words after it, joined by one blank, name the
    // preset, and whitespace after the last word leaves one trailing blank. Any other first word
    // gives a Custom selection named "Custom" whose previous kind is Factory; an empty text a
    // Factory selection with an empty name. The previous kind and display name are kept otherwise.
    void FromReference(const QString& group, const QString& text);

    // A custom kind, or a display name that is the translated "Custom" (a preset without its file).
    bool IsCustom();
    // The preset menu's text: "%1 (*modified)" of the display name when custom.
    QString DisplayText();
    // The combo's text: the display name, with "*" when custom and named after a preset.
    QString ShortDisplayText();
    // The display name, looked up when empty.
    QString FilledDisplayName();

    // --- Transitions of the selection.

    // Custom with the translated "Custom" (or the given name) as display name; the current kind
    // and display name become the previous ones unless the kind is Custom already.
    void MakeCustom();
    void MakeCustomWithName(const QString& name);
    // Back to the previous kind (Custom becomes User), with the previous display name when there
    // is one, or with the given name.
    void MakeNotCustom();
    void MakeNotCustomWithName(const QString& name);
    // A control of the group changed: Custom, keeping the names, so that the selection still says
    // which preset it started from. The current kind and display name become the previous ones.
    void MarkModified();
    // The selected user preset was deleted: as MakeCustom, and the preset name becomes "Custom".
    void MarkDeleted();
    // The user preset just written: User, with its display name and file base name.
    void SelectUserPreset(const QString& name, const QString& fileBaseName);

    // The translated "Custom".
    static QString CustomName();

    int kind;
    int previousKind;
    QString displayName;
    QString previousDisplayName;
    QString presetName;
    QString group;
};

// The preset's settings file: SettingFilePath (no category, the preset name, root, the state's
// group) with the factory root for Factory and Custom_Factory and the user root for User and
// Custom, as the process-wide filter object names them. Empty for any other kind, without the
// filter object, and when the root is empty.
QString GetPresetFilePath(const PresetState& state);

// The name to show for a preset: the translated "Custom" when its file has no path or cannot be
// read; otherwise the name its header gives for the system locale, expecting group as the
// document's filter, which is empty for a file of another product or group. Changes nothing.
QString GetPresetDisplayName(const PresetState& state, const QString& group);
inline QString GetPresetDisplayName(const PresetState& state)
{
    return GetPresetDisplayName(state, state.group);
}
