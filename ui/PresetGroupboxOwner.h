// What a preset group box asks of the window it belongs to.
#pragma once

// The filter window implements it. While the window re-applies a stored parameter state (an undo
// or a redo), the changes that reach a preset group box are not the user's edits.
class PresetGroupboxOwner {
public:
    virtual ~PresetGroupboxOwner() = default;

    virtual bool IsUndoRedoInProgress() const = 0;
};
