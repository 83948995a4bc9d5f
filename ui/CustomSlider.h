// The slider of the slider controls: a label above the groove, jumps to a click, 0 on double-click.
#pragma once

#include <QSlider>
#include <QString>

// Paints the label text at the top left, the groove, a centre mark on a symmetric range
// (maximum = -minimum) and the handle; tick marks are never painted. A left press moves the value
// to the pointer and goes on as a drag; a double-click sets 0 (held to the range); on a symmetric
// range a drag within 4 pixels of the groove's centre holds 0. Releasing the left button emits
// AddUndoStep(). The wheel is left to the parent.
class CustomSlider : public QSlider {
    Q_OBJECT

public:
    explicit CustomSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CustomSlider() override;

    QString LabelText() const { return labelText; }
    void SetLabelText(const QString& text);

    // QSlider's, taller by the font's height plus 9 pixels.
    QSize sizeHint() const override;

signals:
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool IsSymmetric() const { return maximum() == -minimum(); }

    QString labelText;
};
