// The key and step rules that IntSpinBox and DoubleSpinBox share.
#pragma once

class QEvent;
class QKeyEvent;

// +10 for Shift+Up, -10 for Shift+Down, 0 for any other key.
int ShiftedStepOfKey(const QKeyEvent* event);
// True when releasing the key commits the field: Up, Down, Page Up or Page Down, not auto-repeated.
bool IsCommittingKeyRelease(const QKeyEvent* event);
// A single step (+1 or -1) while Shift is held becomes ten steps.
int StepWithShift(int steps);
// True for the shortcut check of Space: a number field has no use for Space, so it leaves the key
// to travel on to its window (which shows the original while Space is held) instead of letting its
// text field claim it as a character.
bool IsSpaceLeftToTheWindow(const QEvent* event);
