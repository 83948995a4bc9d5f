// The about box: the product logo, the version, the toolkit's version, the credits, the maker's
// logo and notice. A left click anywhere on it closes it.
#pragma once

#include <QDialog>

class AboutBoxLabel;

// The credits are "AppData:AboutBox/Credits.txt", else the compiled-in ":/credits.txt", else an
// empty line; the text is read as Latin-1 up to its first zero byte and shown as rich text when it
// looks like markup. The files are read each time a box is built.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent = nullptr);
    ~AboutBox() override;

    // "Product Version: <b>" version " x64" " Release" "</b>": the build's version, its processor
    // and its kind.
    static QString VersionLine();
    // The credits text as the box shows it.
    static QString CreditsText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* makerLogo = nullptr;
    bool pressed = false;
};
