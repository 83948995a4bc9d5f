// A label of the about box that reports a complete left click.
#pragma once

#include <QLabel>

// clicked() after a left press and a left release on the label; other buttons do nothing and go
// no further.
class AboutBoxLabel : public QLabel {
    Q_OBJECT

public:
    explicit AboutBoxLabel(QWidget* parent = nullptr);
    ~AboutBoxLabel() override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};
