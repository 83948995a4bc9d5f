// The text field of a size or resolution: numbers only, with the window's shortcut keys passed on.
#pragma once

#include <QLineEdit>

// Keys reach the field in this order of rules:
// 1. Ctrl+Z and Ctrl+Y, and without Ctrl the keys A, H and Z (whatever other modifier is held),
//    are sent to the field's grandparent, so the window's undo, redo and tool shortcuts see them;
//    an auto-repeated press is not forwarded.
// 2. A key without text, or with any modifier held, is handled as by any line edit.
// 3. A key whose text starts with a number character goes to the field.
// 4. Otherwise only Backspace, Delete, the four arrows, Return, Enter, Escape and the period reach
//    the field; every other key is dropped.
//
// Return and Enter belong to the field: they finish the entry and never reach the window's
// shortcuts (the window's OK). EntryFinished is emitted for Return, Enter, the field losing the
// keyboard focus, and before an undo or redo key is passed on, so that the entry being typed is
// complete before the window steps through its history.
class SizeLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SizeLineEdit(QWidget* parent = nullptr);
    ~SizeLineEdit() override;

signals:
    void EntryFinished();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
