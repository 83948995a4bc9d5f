// The editable field of the toolbar's zoom combo box.
#pragma once

#include <QLineEdit>
#include <QSet>

// Takes a percentage ("50", "50%", "0.5"), held to 1 %..100 %, and emits the zoom (1.0 = 100 %)
// when it is committed (textModified: the combo's activation or leaving the field); a text that
// does not read re-emits the zoom last shown, and an unchanged text emits nothing. Only digits and
// the editing keys can be typed: letters, signs, commas, blanks and "%" are swallowed. Ctrl+Z and
// Ctrl+Y go to the combo's parent and up the widget chain from there.
class ZoomLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ZoomLineEdit(QWidget* parent = nullptr);
    ~ZoomLineEdit() override;

    double Zoom() const { return zoom; }

    // The text for a zoom: below 1 with two decimals ("33.33%"), from 1 on the whole percent
    // ("200%").
    static QString ZoomText(double zoom);

signals:
    void NewZoomLevel(double zoom);

public slots:
    void textModified();
    // Shows a zoom the preview reports; emits nothing.
    void newZoomValue(double newZoom);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double zoom = 1.0;
    QSet<quint16> allowedKeys;
    QString lastText;
};
