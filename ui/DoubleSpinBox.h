// The real-number field of the slider controls.
#pragma once

#include <QDoubleSpinBox>

class QLineEdit;

// A QDoubleSpinBox with a DoubleLineEdit as its text field and strong focus (tab and click, never
// the wheel). It commits (editingFinished) on the release of the left button and of Up, Down,
// Page Up and Page Down; Shift makes a single step ten (Shift+Up, Shift+Down, a Shift-click on an
// arrow). Leaving it deselects its text. The wheel is left to the parent.
class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);
    ~DoubleSpinBox() override;

    // The text field (a DoubleLineEdit).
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
