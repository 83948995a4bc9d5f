// The colour control.
#include "ui/ColorControl.h"

#include "app/IHostAdapter.h"
#include "ui/ColorControlSwatch.h"
#include "ui/ColorHistory.h"
#include "ui/ScreenSampling.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

const char* const kPickerIcon = ":/icons/color_picker_menu_16_normal.png";
const char* const kEyedropperIcon = ":/icons/eyedropper_16_normal.png";

// The history while colour controls exist, and their number.
std::shared_ptr<ColorHistory> gHistory;
int gColorControlCount = 0;

// A host colour: the host names the model in the status and fills the components. What the host
// leaves untouched stays the default grey.
using HostColorRead = void (IHostAdapter::*)(int*, unsigned short*);
// The read member function is a parameter, so foreground and background share the same checks.
// Without a host the result is the default colour.
QVColor ReadHostColor(IHostAdapter* host, HostColorRead read)
{
    QVColor colour;
    if (!host)
        return colour;
    int status = 0;
    // Seeded from the default colour, so components the host does not write have a defined value.
    unsigned short components[4];
    for (int k = 0; k < 4; ++k)
        components[k] = static_cast<unsigned short>(colour.components[k]);
    (host->*read)(&status, components);
    switch (static_cast<ColorSpace>(status)) {
    case ColorSpace::RGB:
    case ColorSpace::HSB:
    case ColorSpace::CMYK:
    case ColorSpace::Lab:
    case ColorSpace::Gray:
        colour.space = static_cast<ColorSpace>(status);
        break;
    // An unknown model makes the components meaningless, so they are dropped along with it.
    default:
        return QVColor();
    }
    // The host's components are unsigned 16-bit and ours signed: 40000 is cut to 32767 here, where
    // a bare cast would turn it negative. Clamp() then narrows it to the model's range, which is
    // why the model is set first.
    for (int k = 0; k < 4; ++k)
        colour.components[k] = static_cast<int16_t>(std::min<unsigned>(components[k], 32767));
    colour.Clamp();
    return colour;
}

// 16 x 16: black, a white ring inside it and a 12 x 12 patch of the colour.
QIcon SwatchIcon(const QVColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect().adjusted(1, 1, -1, -1), Qt::white);
    painter.fillRect(pixmap.rect().adjusted(2, 2, -2, -2), colour.ToQColor());
    // Painting has to end before the icon takes the pixmap, as a pixmap should not be copied while
    // a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// The order matters: the shared history and the four fixed colours must be in place before
// BuildMenu, which paints its icons from them, and pickerButton must exist to receive the menu.
ColorControl::ColorControl(
    int key, QString label, QString toolTip, bool offerEyedropper, IHostAdapter* host, QWidget* parent)
    : ParameterControl(parent)
    , key(key)
    , offerEyedropper(offerEyedropper)
{
    // Paired with the decrement in the destructor; the first control creates the history and later
    // ones share it.
    ++gColorControlCount;
    if (!gHistory)
        gHistory = std::make_shared<ColorHistory>();
    history = gHistory;

    white.SetRGB(255, 255, 255);
    black.SetRGB(0, 0, 0);
    foregroundColor = ReadHostColor(host, &IHostAdapter::GetForegroundColor);
    backgroundColor = ReadHostColor(host, &IHostAdapter::GetBackgroundColor);

    setToolTip(toolTip);
    this->label = new QLabel(label, this);
    swatch = new ColorControlSwatch(host, this);
    connect(swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    pickerButton = new QToolButton(this);
    pickerButton->setObjectName(QStringLiteral("colorControlButton"));
    pickerButton->setIcon(QIcon(QLatin1String(kPickerIcon)));
    BuildMenu();
    pickerButton->setPopupMode(QToolButton::InstantPopup);
    pickerButton->setStyleSheet(QStringLiteral("QToolButton#colorControlButton {padding-left:9px;"
                                               "padding-right:11px;padding-top:3px;padding-bottom:3px;}"));
    // Lets eventFilter see the press that opens the menu, separately from the application-wide
    // filter of the eyedropper.
    pickerButton->installEventFilter(this);

    auto* const layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft);
    layout->addWidget(this->label);
    layout->addWidget(swatch);
    layout->addWidget(pickerButton);

    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // A control destroyed in the middle of a pick would otherwise leave the whole application with
    // the eyedropper cursor.
    if (eyedropperActive) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    history.reset();
    // The last control gives up the global reference, so the next first control starts with a new
    // history. A caller still holding the pointer from SharedHistory keeps the old one alive.
    if (--gColorControlCount == 0)
        gHistory.reset();
}

QList<int> ColorControl::ParameterKeys() const
{
    return { key };
}

// The swatch holds the current colour, so during an eyedropper pick this returns the previewed
// colour, not yet reported through ValueChanged.
QVColor ColorControl::Color() const
{
    return swatch->Color();
}

// Null while no colour control exists.
std::shared_ptr<ColorHistory> ColorControl::SharedHistory()
{
    return gHistory;
}

// Builds a complete new menu each time. The foreground and background entries show the colours
// read from the host in the constructor; the history entries show the shared history at this
// moment.
void ColorControl::BuildMenu()
{
    auto fresh = std::make_unique<QMenu>();
    if (offerEyedropper) {
        fresh->addAction(
            QIcon(QLatin1String(kEyedropperIcon)), tr("Eyedropper"), this, &ColorControl::EyedropperSelected);
    }
    fresh->addSeparator();
    fresh->addAction(
        SwatchIcon(foregroundColor), tr("Foreground Color"), this, &ColorControl::ForegroundSelected);
    fresh->addAction(
        SwatchIcon(backgroundColor), tr("Background Color"), this, &ColorControl::BackgroundSelected);
    fresh->addSeparator();
    fresh->addAction(SwatchIcon(black), tr("Black"), this, &ColorControl::BlackSelected);
    fresh->addAction(SwatchIcon(white), tr("White"), this, &ColorControl::WhiteSelected);
    fresh->addSeparator();
    for (int i = 0; i < ColorHistory::kEntryCount; ++i) {
        QAction* const action = fresh->addAction(SwatchIcon(history->Entry(i)), tr("History %1").arg(i), this,
            &ColorControl::ColorHistorySelected);
        // The entry number travels with the action, because all history actions share one slot.
        action->setData(i);
        historyActions[static_cast<size_t>(i)] = action;
    }
    // The button gets the new menu before the assignment below destroys the old one. The old
    // actions die with it, which is why historyActions was refilled in the loop above.
    pickerButton->setMenu(fresh.get());
    menu = std::move(fresh);
}

// Repaints the icons of the existing menu in place. It reaches this control only; others catch up
// when their button is pressed and BuildMenu runs.
void ColorControl::RefreshHistoryIcons()
{
    for (int i = 0; i < ColorHistory::kEntryCount; ++i) {
        if (QAction* const action = historyActions[static_cast<size_t>(i)])
            action->setIcon(SwatchIcon(history->Entry(i)));
    }
}

// The common path of the menu choices and the eyedropper. The swatch is set first, so a listener
// that asks for Color() during the signals finds it already updated. The history is left alone:
// the eyedropper adds its colour itself, and menu choices add none.
void ColorControl::Choose(const QVColor& colour)
{
    swatch->SetColor(colour);
    emit ValueChanged(key, colour.ToString());
    emit AddUndoStep();
}

// Emits neither ValueChanged nor AddUndoStep, so a value set from outside is not reported back as
// a user's edit. Values for other keys are ignored.
void ColorControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    QVColor colour;
    colour.FromString(val.toString());
    colour.Clamp(); // a stored text may hold components beyond its model's range
    swatch->SetColor(colour);
}

// The colour comes from the swatch itself, so it is not set there again, which is why this does
// not go through Choose.
void ColorControl::SwatchColorPicked(QVColor c)
{
    emit ValueChanged(key, c.ToString());
    emit AddUndoStep();
    history->Add(c);
    RefreshHistoryIcons();
}

void ColorControl::ForegroundSelected()
{
    Choose(foregroundColor);
}

void ColorControl::BackgroundSelected()
{
    Choose(backgroundColor);
}

void ColorControl::WhiteSelected()
{
    Choose(white);
}

void ColorControl::BlackSelected()
{
    Choose(black);
}

void ColorControl::ColorHistorySelected()
{
    // sender() is only set while a signal is being delivered, so a direct call of this slot does
    // nothing.
    auto* const action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int entry = action->data().toInt();
    if (entry < 0 || entry >= ColorHistory::kEntryCount)
        return;
    Choose(history->Entry(entry));
}

// Connected to this control's own colorSelected signal, which eventFilter emits when a pick
// succeeds.
void ColorControl::EyeDropperColorSelected(QRgb color)
{
    QVColor colour;
    colour.SetRGB(qRed(color), qGreen(color), qBlue(color));
    Choose(colour);
}

void ColorControl::EyedropperSelected()
{
    // A second start would push another override cursor and replace the remembered colour with a
    // preview.
    if (eyedropperActive)
        return;
    eyedropperActive = true;
    colorBeforeEyedropper = swatch->Color();
    // Filtering the whole application lets the pick follow the pointer over its other windows and
    // widgets too.
    qApp->installEventFilter(this);
    // The hot spot is at x 0, y 15, the bottom left pixel of a 16 x 16 pixmap.
    QApplication::setOverrideCursor(QCursor(QPixmap(QLatin1String(kEyedropperIcon)), 0, 15));
}

// Undoes the filter and the cursor exactly once per start, since override cursors stack. The
// swatch is left to the caller.
void ColorControl::EndEyedropper()
{
    qApp->removeEventFilter(this);
    eyedropperActive = false;
    QApplication::restoreOverrideCursor();
}

// While the eyedropper is active this sees the application's events: moves preview, presses are
// swallowed, and the release decides. Otherwise it only watches the picker button.
bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    if (eyedropperActive) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            // Only the swatch follows the pointer; no signal is emitted, so moving across the
            // screen creates no undo steps. A failed sample leaves the last preview standing.
            if (const std::optional<QRgb> rgb
                = SampleThroughInstalledSampler(static_cast<QMouseEvent*>(event)->globalPos())) {
                QVColor shown;
                shown.SetRGB(qRed(*rgb), qGreen(*rgb), qBlue(*rgb));
                swatch->SetColor(shown);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Swallowed so that the click which picks a colour does not also operate the widget
            // under the pointer.
            return true;
        case QEvent::MouseButtonRelease: {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
            // The mode ends whether or not the sample below succeeds, and before listeners hear of
            // the colour. The release of any button ends it.
            EndEyedropper();
            if (const std::optional<QRgb> rgb = SampleThroughInstalledSampler(global)) {
                // The slot runs Choose, which reports the value and one undo step; the history is
                // updated afterwards.
                emit colorSelected(*rgb);
                QVColor picked;
                picked.SetRGB(qRed(*rgb), qGreen(*rgb), qBlue(*rgb));
                history->Add(picked);
                RefreshHistoryIcons();
            } else {
                swatch->SetColor(colorBeforeEyedropper); // nothing was picked
            }
            return true;
        }
        default:
            // Other events, such as painting and keys, continue as usual during a pick.
            return false;
        }
    }
    if (watched == pickerButton && event->type() == QEvent::MouseButtonPress)
        BuildMenu(); // the menu opens with the history as it is now
    return ParameterControl::eventFilter(watched, event);
}
