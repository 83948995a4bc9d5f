// A tool button that reports double-clicks.
#pragma once

#include <QToolButton>

// A double-click emits doubleClicked(), then counts as a press like any second click.
class CustomButton : public QToolButton {
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);
    ~CustomButton() override;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
