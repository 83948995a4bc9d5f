// The integer number field of the slider controls and the preferences.
#pragma once

#include <QSpinBox>

class QLineEdit;

// A QSpinBox with an IntLineEdit as its text field and strong focus (tab and click, never the
// wheel). It commits (editingFinished) on the release of the left button and of Up, Down, Page Up
// and Page Down; Shift makes a single step ten (Shift+Up, Shift+Down, a Shift-click on an arrow).
// Leaving it reads its text as a decimal integer, 0 when it does not read, held to the range.
// The wheel is left to the parent.
class IntSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit IntSpinBox(QWidget* parent = nullptr);
    ~IntSpinBox() override;

    // The text field (an IntLineEdit).
    QLineEdit* TextField() const;

    void stepBy(int steps) override;

protected:
    // Leaves Space to the window (IsSpaceLeftToTheWindow).
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
