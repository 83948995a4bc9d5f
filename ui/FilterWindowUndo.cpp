// The filter window's history of whole parameter states: the session records and loads them; the
// window shows the outcome.
#include "ui/FilterWindow.h"

#include <QApplication>

void FilterWindow::AddStepToUndoStack()
{
    session->RecordState();
}

void FilterWindow::Undo()
{
    if (!session->Undo()) {
        QApplication::beep();
        return;
    }
    LoadUndoState();
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    if (!session->Redo()) {
        QApplication::beep();
        return;
    }
    LoadUndoState();
    emit RedoOccured();
}

void FilterWindow::LoadUndoState()
{
    // The title followed the state as it loaded (historyStateLoaded).
    // A tree that reloads the setting asks for an undo step; it is recorded only when the reloaded
    // map differs from the state shown.
    ReselectCurrentSetting();
}
