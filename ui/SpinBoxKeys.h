// The key and step rules that IntSpinBox and DoubleSpinBox share.
#pragma once

class QKeyEvent;

// +10 for Shift+Up, -10 for Shift+Down, 0 for any other key.
int ShiftedStepOfKey(const QKeyEvent* event);
// True when releasing the key commits the field: Up, Down, Page Up or Page Down, not auto-repeated.
bool IsCommittingKeyRelease(const QKeyEvent* event);
// A single step (+1 or -1) while Shift is held becomes ten steps.
int StepWithShift(int steps);
