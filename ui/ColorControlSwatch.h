// The colour patch of a ColorControl, which opens the host's colour picker when clicked.
#pragma once

#include "imaging/QVColor.h"

#include <QMetaType>
#include <QWidget>

Q_DECLARE_METATYPE(QVColor)

class IHostAdapter;

// 32 x 24 pixels: a black outline with the colour inside; a disabled swatch draws only a light
// grey outline. A left click runs the picker of the host adapter it was given (none: nothing), starting
// from the shown colour; a chosen colour is shown and emitted as ColorPicked, a cancel changes
// nothing.
class ColorControlSwatch : public QWidget {
    Q_OBJECT

public:
    // host: not owned, may be null; it outlives the swatch.
    explicit ColorControlSwatch(IHostAdapter* host, QWidget* parent = nullptr);
    ~ColorControlSwatch() override;

    QVColor Color() const { return color; }
    // Shows colour; emits nothing.
    void SetColor(const QVColor& colour);

signals:
    void ColorPicked(QVColor c);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    IHostAdapter* host;
    bool pressed = false;
    QVColor color;
    bool picking = false;
};
