// The resize mode switch.
#include "product/widgets/TolvanModeSwitchView.h"

#include "base/TolvanParameterKeys.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

using namespace TolvanParameterKeys;

// Builds an exclusive group of three buttons and keeps the parameter map, the undo history and the
// icons in step with it. A click goes from the group's idClicked to ChangeModeFromUI, which
// updates the icons and then reports outwards. A pushed value enters through SetValueWithKey and
// ends in the same ShowChosen, but emits nothing. The checked button is the only record of the
// current mode.
TolvanModeSwitchView::TolvanModeSwitchView(QWidget* parent)
    : ParameterControl(parent)
    , buttons(new QButtonGroup(this))
    , row(new QHBoxLayout(this))
    , greenDot(QStringLiteral(":/icons/green_dot"))
    , greyDot(QStringLiteral(":/icons/grey_dot"))
{
    // Registers the type under the name the signals use, so that queued connections can copy the
    // argument.
    qRegisterMetaType<ImageResizeModes::mode_type>("ImageResizeModes::mode_type");
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);

    struct Entry {
        ImageResizeModes::mode_type mode;
        QString text;
        QString toolTip;
    };
    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    const Entry entries[] = {
        { kCropAndResize, tr("Crop && Resize"),
            tr("Resize the image inside the crop rectangle to the output dimensions") },
        { kResize, tr("Resize"), tr("Resize the image proportionally to fit inside the document size") },
        { kStretch, tr("Stretch"), tr("Stretch the image to fit the output dimensions") },
    };
    for (const Entry& entry : entries) {
        auto* const button = new QPushButton(greyDot, entry.text);
        button->setCheckable(true);
        button->setToolTip(entry.toolTip);
        buttons->addButton(button, entry.mode);
        row->addWidget(button);
    }
    buttons->setExclusive(true);
    cropAndResizeButton = Button(kCropAndResize);
    ShowChosen(Button(kResize));

    connect(buttons, &QButtonGroup::idClicked, this, &TolvanModeSwitchView::ChangeModeFromUI);
}

TolvanModeSwitchView::~TolvanModeSwitchView() = default;

QList<int> TolvanModeSwitchView::ParameterKeys() const
{
    return { kRetargetMethod };
}

QSize TolvanModeSwitchView::sizeHint() const
{
    const QMargins margins = row->contentsMargins();
    // The hint is wider than the row needs. With a Crop & Resize hint of 90, a row hint of 250,
    // spacing 2 and no margins, it is 30 + 250 + 8 = 288.
    const int width = cropAndResizeButton->sizeHint().width() / 3 + row->sizeHint().width()
        + 4 * row->spacing() + margins.left() + margins.right();
    return QSize(width, row->sizeHint().height());
}

QPushButton* TolvanModeSwitchView::Button(ImageResizeModes::mode_type mode) const
{
    return qobject_cast<QPushButton*>(buttons->button(mode));
}

ImageResizeModes::mode_type TolvanModeSwitchView::CheckedMode() const
{
    return buttons->checkedId();
}

void TolvanModeSwitchView::ShowChosen(QPushButton* chosen)
{
    // All icons go grey first because the group moves only the checked state, not the icons.
    for (QAbstractButton* const button : buttons->buttons())
        button->setIcon(greyDot);
    chosen->setIcon(greenDot);
    chosen->setChecked(true);
}

void TolvanModeSwitchView::ChangeModeFromUI(int id)
{
    if (QPushButton* const clicked = Button(id))
        ShowChosen(clicked);
    emit ModeChanged(id);
    emit ValueChanged(kRetargetMethod, id);
    emit AddUndoStep();
}

void TolvanModeSwitchView::ModeRequested()
{
    emit ModeReport(CheckedMode());
}

void TolvanModeSwitchView::SetValueWithKey(int key, QVariant value)
{
    if (key != kRetargetMethod)
        return;
    bool ok = false;
    const int mode = value.toInt(&ok);
    // Text that is no number and an unknown code both end as null here, which ShowChosen must not
    // receive since it dereferences its argument.
    QPushButton* const chosen = ok ? Button(mode) : nullptr;
    if (!chosen)
        return;
    // Silences the group's own signals, such as idToggled, while the checked state still moves.
    const QSignalBlocker blocker(buttons);
    ShowChosen(chosen);
}
