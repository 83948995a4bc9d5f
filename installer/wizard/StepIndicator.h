// One entry of the step column: a dot and the step's label, marked while its step is current.
#pragma once

#include <QWidget>

class QLabel;

class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(QWidget* parent = nullptr);

    // Puts the indicator into parent at origin, as wide as parent and one indicator high.
    void placeInParentView(QWidget* parent, const QPoint& origin);
    // Ignored for a null text.
    void setText(const QString& text);
    // Current: the blue dot and a bold black label; else the grey dot and a regular grey label.
    void setCurrentStep(bool current);
    bool isCurrentStep() const { return current; }
    QString text() const;
    // The width that shows the whole label while the step is current (in bold).
    int widthForLabel() const;
    // True when the label shows its whole text at the current weight.
    bool labelFits() const;
    static int indicatorHeight();

private:
    QLabel* indicator;
    QLabel* label;
    bool current = false;
};
