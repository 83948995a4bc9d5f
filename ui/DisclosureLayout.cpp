// The folding layout of a preset group box.
#include "ui/DisclosureLayout.h"

#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSettings>
#include <QToolButton>

namespace {

const char* const kClosedIcon = ":/icons/disclosure_closed.png";
const char* const kOpenedIcon = ":/icons/disclosure_opened.png";

} // namespace

DisclosureLayout::DisclosureLayout(int key)
    : disclosureKey(key)
{
    controlsLayout = new QVBoxLayout;
    controlsLayout->setContentsMargins(20, controlsTopMargin, 3, 0);
    controlsLayout->setSpacing(3);

    disclosureButton = new QToolButton;
    disclosureButton->setObjectName(QStringLiteral("DisclosureButton"));
    disclosureButton->setContentsMargins(0, 0, 0, 0);
    disclosureButton->setIconSize(QSize(12, 12));
    disclosureButton->setAutoRaise(true);
    disclosureButton->setIcon(QIcon(QLatin1String(kClosedIcon)));
    disclosureButton->setStyleSheet(QStringLiteral("QToolButton{ border:none }"));
    connect(disclosureButton, &QToolButton::clicked, this, &DisclosureLayout::OpenControlsButtonClicked);

    QSettings preferences;
    preferences.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    // No control has been added yet, so this sets the flag and the picture; it also writes the
    // state just read back to the preferences.
    SetOpen(ReadBoolPreference(preferences, PreferenceKey(disclosureKey), false));
}

void DisclosureLayout::HideDisclosureButton()
{
    disclosureButton->hide();
    QMargins margins = controlsLayout->contentsMargins();
    // The left margin falls from 20 to the right one's 3.
    margins.setLeft(margins.right());
    controlsLayout->setContentsMargins(margins);
}

DisclosureLayout::~DisclosureLayout()
{
    // Until the header row is installed, the button and the controls layout belong to nobody else.
    if (!headerRow) {
        delete disclosureButton;
        delete controlsLayout;
    }
}

QString DisclosureLayout::PreferenceKey(int key)
{
    return QString::fromLatin1(PreferenceKeys::kDisclosureControl).arg(key);
}

void DisclosureLayout::AddHeaderLayout(QLayout* row)
{
    // A non-null headerRow also tells the destructor that the button and the controls layout have
    // been handed over.
    headerRow = new QHBoxLayout;
    headerRow->addLayout(row);
    headerRow->addWidget(disclosureButton);
    addLayout(headerRow);
    addLayout(controlsLayout);
}

void DisclosureLayout::AddControl(QWidget* widget, bool visibleWhenClosed)
{
    controlsLayout->addWidget(widget);
    // The two lists grow together: index i must mean the same control in both, as SetOpen() relies
    // on it.
    widgets.append(widget);
    alwaysVisible.append(visibleWhenClosed);
    // With the disclosure open, the widget's own visibility is left as it is.
    if (!open && !visibleWhenClosed)
        widget->hide();
}

void DisclosureLayout::SetOpen(bool opened)
{
    // Set first, because the picture, the loop and the stored value below all read the member.
    open = opened;
    disclosureButton->setIcon(QIcon(QLatin1String(open ? kOpenedIcon : kClosedIcon)));
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget* const widget = widgets.at(i);
        // The pointer turns null when a control is deleted elsewhere. Its entry stays in the list,
        // which keeps the later indexes in step with alwaysVisible.
        if (!widget)
            continue;
        // Opening shows each living control, including one that other code had hidden.
        if (open)
            widget->show();
        else if (!alwaysVisible.at(i))
            widget->hide();
    }
    // Runs on every call, even when the state was the same before. The group and key must match
    // those the constructor reads.
    WritePreferences([this](QSettings& preferences) {
        preferences.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
        preferences.setValue(PreferenceKey(disclosureKey), open);
    });
}

void DisclosureLayout::OpenControlsButtonClicked()
{
    // The signal follows the folding and the storing, so a receiver finds both done. SetOpen()
    // itself does not emit it, which keeps changes made by code apart from the user's clicks.
    SetOpen(!open);
    emit disclosureClicked(open);
}
