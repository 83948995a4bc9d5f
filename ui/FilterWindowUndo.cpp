// The filter window's history of whole parameter states: recording, undo and redo.
#include "ui/FilterWindow.h"

#include "base/ParameterKeys.h"
#include "settings/GeneralFilter.h"

#include <QApplication>

namespace {

// Two maps are the same state when they share their data or hold equal keys with equal values.
bool SameState(const FilterParameters& a, const FilterParameters& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (auto left = a.constBegin(), right = b.constBegin(); left != a.constEnd(); ++left, ++right) {
        if (left.key() != right.key() || left.value() != right.value())
            return false;
    }
    return true;
}

} // namespace

void FilterWindow::AddStepToUndoStack()
{
    if (undoing || copyingToControls || !gGeneralFilter)
        return;
    const FilterParameters& current = CurrentParameters();
    const int count = undoStates.size();
    if (undoIndex >= 0 && undoIndex < count && SameState(undoStates.at(count - 1 - undoIndex), current))
        return;
    // States newer than the one shown are dropped: the new state branches off here.
    while (undoIndex > 0 && undoStates.size() > 1) {
        undoStates.removeLast();
        --undoIndex;
    }
    undoIndex = 0;
    undoStates.append(current);
}

void FilterWindow::Undo()
{
    if (undoStates.size() <= undoIndex + 1 || !gGeneralFilter) {
        QApplication::beep();
        return;
    }
    ++undoIndex;
    LoadUndoState();
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    if (undoIndex <= 0 || !gGeneralFilter) {
        QApplication::beep();
        return;
    }
    --undoIndex;
    LoadUndoState();
    emit RedoOccured();
}

void FilterWindow::LoadUndoState()
{
    undoing = true;
    const FilterParameters state = undoStates.at(undoStates.size() - 1 - undoIndex);
    const bool modified = GetBoolParameter(state, ParameterKeys::kSettingModified);
    gGeneralFilter->LoadSettingAndNotify(state);
    SetParameter(CurrentParameters(), ParameterKeys::kSettingModified, modified);
    UpdateWindowTitle();
    undoing = false;
    // A tree that reloads the setting asks for an undo step; it is recorded only when the reloaded
    // map differs from the state shown.
    ReselectCurrentSetting();
}
