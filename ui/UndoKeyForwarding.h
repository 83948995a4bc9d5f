// Undo and redo keys typed into a text field that the window, not the field, answers.
#pragma once

class QKeyEvent;
class QWidget;

// True when the event is a first (not auto-repeated) Ctrl+Z or Ctrl+Y.
bool IsUndoOrRedoKey(const QKeyEvent* event);
// Sends the event to target, from where it travels up the widget chain like a key no widget took,
// then marks it accepted. A null target only accepts it.
void ForwardKeyUpTheChain(QWidget* target, QKeyEvent* event);
