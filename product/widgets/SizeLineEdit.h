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
//
// Given its widest text, a field keeps its width at what shows that text whole in its font and
// style, again whenever either changes.
class SizeLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SizeLineEdit(QWidget* parent = nullptr);
    ~SizeLineEdit() override;

    // The text the field must show whole (right-aligned, nothing cut at its left border); empty
    // leaves the width to the layout or the menu the field is in.
    void SetWidestText(const QString& text);
    // The width the field needs to show text whole: its advance and a blank's, the cursor, the
    // margins the line edit keeps inside its frame, and the frame as its style draws it.
    int WidthForText(const QString& text) const;

signals:
    void EntryFinished();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FitToWidestText();

    QString widestText;
};
