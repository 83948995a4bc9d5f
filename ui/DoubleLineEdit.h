// The text field of DoubleSpinBox.
#pragma once

#include <QLineEdit>

// Ctrl+Z and Ctrl+Y are not the field's own undo and redo of typing: they go to the spin box's
// parent and up the widget chain from there, like any key a widget does not take.
class DoubleLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DoubleLineEdit(QWidget* parent = nullptr);
    ~DoubleLineEdit() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
