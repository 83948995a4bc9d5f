// The parameter control of a colour: a label, a swatch that opens the colour picker and a menu of
// ready colours.
#pragma once

#include "imaging/QVColor.h"
#include "ui/ParameterControl.h"

#include <QRgb>

#include <array>
#include <memory>

class ColorControlSwatch;
class ColorHistory;
class IHostAdapter;
class QAction;
class QLabel;
class QMenu;
class QToolButton;

// Values travel as QVColor's text form ("RGB: 255 0 0 "). The menu offers the eyedropper (when
// asked for), the host's foreground and background colours (read once, at construction), black,
// white and the six entries of the process-wide colour history. Every choice shows the colour and
// emits ValueChanged, then AddUndoStep(); a pick through the swatch or the eyedropper also puts the
// colour first in the history. The history lives while any colour control lives and is saved
// when the last one goes. Host colours and the picker come from the host adapter it was given
// (grey and cancelled without one).
//
// The eyedropper (when offered) samples the screen under the pointer while it moves, showing the
// colour in the swatch, and picks it on the release; where the screen cannot be captured it
// changes nothing.
class ColorControl : public ParameterControl {
    Q_OBJECT

public:
    // host: not owned, may be null; it outlives the control.
    ColorControl(int key, QString label, QString toolTip, bool offerEyedropper, IHostAdapter* host,
        QWidget* parent = nullptr);
    ~ColorControl() override;

    // The key alone.
    QList<int> ParameterKeys() const override;
    // The colour the swatch shows.
    QVColor Color() const;

    ColorControlSwatch* Swatch() const { return swatch; }
    QToolButton* PickerButton() const { return pickerButton; }
    // The picker menu as last built.
    QMenu* PickerMenu() const { return menu.get(); }
    bool IsEyedropperActive() const { return eyedropperActive; }

    // The process-wide history; null while no colour control exists.
    static std::shared_ptr<ColorHistory> SharedHistory();

public slots:
    // Parses the text form over the default grey, held to its model's range, and shows it; emits
    // nothing.
    void SetValueWithKey(int in_key, QVariant val) override;
    void SwatchColorPicked(QVColor c);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb color);

signals:
    void colorSelected(QRgb color);
    void AddUndoStep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void Choose(const QVColor& colour);
    void RefreshHistoryIcons();
    void EndEyedropper();

    const int key;
    QLabel* label = nullptr;
    ColorControlSwatch* swatch = nullptr;
    QToolButton* pickerButton = nullptr;
    std::array<QAction*, 6> historyActions {};
    QVColor foregroundColor;
    QVColor backgroundColor;
    QVColor white;
    QVColor black;
    std::unique_ptr<QMenu> menu;
    bool eyedropperActive = false;
    QVColor colorBeforeEyedropper;
    const bool offerEyedropper;
    std::shared_ptr<ColorHistory> history;
};
