// The preferences dialog.
#include "ui/PreferencesDialog.h"

#include "app/ColorPreference.h"
#include "app/IHostAdapter.h"
#include "app/ProductIdentity.h"
#include "base/PlatformHelpers.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "filter/Filter.h"
#include "ui/ColorControl.h"
#include "ui/IntSpinBox.h"
#include "ui/UserSettingsUpgrade.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <new>

using namespace PreferenceKeys;

namespace {

// Besides setting names, this also converts the default colours, which are kept as Latin-1 text
// constants and handed on as colour values.
QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

// The style combo's 16 x 16 icon: black, a white ring, and the inside (inset 2) for the style.
QImage StyleIconBase()
{
    // RGB32 has no transparency, so the icon is opaque.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Insets shrink the 0..15 square: white covers 1..14, then black covers 2..13, which leaves a
    // ring one pixel wide around a 12 x 12 inside.
    painter.fillRect(image.rect().adjusted(1, 1, -1, -1), Qt::white);
    painter.fillRect(image.rect().adjusted(2, 2, -2, -2), Qt::black);
    return image;
}

QIcon FilledStyleIcon(const QColor& inside)
{
    QImage image = StyleIconBase();
    QPainter painter(&image);
    painter.fillRect(image.rect().adjusted(2, 2, -2, -2), inside);
    // Painting has to finish before the image is turned into a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

// Builds, connects, then loads, and the order matters: ConnectWidgets needs the widgets' pointers,
// and LoadSettings passes the colours on through setBackgroundColor, which would reach no control
// before it is connected. The dialog shares ownership of the filter, which may be null; the host
// is used just while building.
PreferencesDialog::PreferencesDialog(
    IHostAdapter* host, std::shared_ptr<const Filter> dialogFilter, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , filter(std::move(dialogFilter))
{
    BuildWidgets(host);
    ConnectWidgets();
    // The settings shown once the style's page follows its list.
    LoadSettings();
}

void PreferencesDialog::BuildWidgets(IHostAdapter* host)
{
    // 1. Check boxes.
    progressivePreviewBox = new QCheckBox(tr("Use progressive preview"));
    progressivePreviewBox->setToolTip(
        tr("Uncheck this box if you want to disable the progressive refinement in the preview"));
    networkBox = new QCheckBox(tr("Allow network connection"));
    networkBox->setToolTip(
        tr("This program can use an internet connection to check\n for product updates and special offers"));
    outputOnNewLayerBox = new QCheckBox(tr("Output in New Layer"));
    outputOnNewLayerBox->setToolTip(tr("Draw the output on a new layer above the original"));
    // Without a host, or with one that cannot do it, the box is greyed out. Its value is still
    // loaded and saved, so the stored choice survives a visit to the dialog.
    outputOnNewLayerBox->setEnabled(host && host->IsOutputOnNewLayerAvailable());

    // 2. Speed.
    speedSlider = new QSlider(Qt::Horizontal);
    // The same limits are passed when LoadSettings reads the stored value; change both together.
    speedSlider->setRange(kMinimumFavorSpeedFactor, kMaximumFavorSpeedFactor);
    speedSlider->setTickInterval(25);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    speedSlider->setToolTip(tr("Favor Memory or Speed"));

    // 3. Checkerboard size.
    checkerboardSize = new IntSpinBox;
    checkerboardSize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    checkerboardSize->setRange(kMinimumCheckerboardSize, kMaximumCheckerboardSize);
    checkerboardSize->setToolTip(tr("Size of squares in checkerboard pattern"));

    // 4. Colours, without the eyedropper.
    checkerboardColor1 = new ColorControl(kCheckerboardColor1Key, tr("Color 1"), tr("Color 1"), false, host);
    checkerboardColor2 = new ColorControl(kCheckerboardColor2Key, tr("Color 2"), tr("Color 2"), false, host);
    matteColor = new ColorControl(kMatteColorKey, tr("Color"), tr("Custom Matte Color"), false, host);
    for (ColorControl* const control : { checkerboardColor1, checkerboardColor2, matteColor })
        control->layout()->setContentsMargins(3, 1, 3, 1);

    // 5. Style.
    styleCombo = new QComboBox;
    // The order is part of the stored settings: the item's index is what SaveSettings writes, and
    // it is compared with the style constants and used as the page number. "None" is the
    // checkerboard style, at index 0. New styles need a constant, a page and an icon at the same
    // position.
    styleCombo->addItems(
        { tr("None"), tr("Black Matte"), tr("Gray Matte"), tr("White Matte"), tr("Custom Matte") });
    styleCombo->setToolTip(tr("Changes the way the background is drawn on images with transparency"));

    // 6. Layout.
    auto* const performanceGroup = new QGroupBox(tr("Performance"));
    auto* const performance = new QVBoxLayout(performanceGroup);
    auto* const speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(tr("Memory")));
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(new QLabel(tr("Speed")));
    performance->addLayout(speedRow);
    performance->addWidget(progressivePreviewBox);

    checkerboardGroup = new QGroupBox(tr("Checkerboard"));
    auto* const checkerboard = new QGridLayout(checkerboardGroup);
    checkerboard->addWidget(checkerboardColor1, 0, 0);
    checkerboard->addWidget(checkerboardColor2, 1, 0);
    auto* const sizeRow = new QHBoxLayout;
    auto* const sizeLabel = new QLabel(tr("Grid Size (pixels)"));
    sizeLabel->setToolTip(tr("Size of squares in checkerboard pattern"));
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(checkerboardSize);
    sizeRow->addStretch();
    checkerboard->addLayout(sizeRow, 0, 2);
    resetButton = new QPushButton(tr("Reset to Default"));
    resetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resetButton->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    checkerboard->addWidget(resetButton, 1, 2);
    // Column 1 holds no widget; its minimum width is the gap between the colours on the left and
    // the size and reset button on the right.
    checkerboard->setColumnMinimumWidth(1, 30);

    matteGroup = new QGroupBox(tr("Matte Color"));
    auto* const matte = new QHBoxLayout(matteGroup);
    matte->addWidget(matteColor);
    matte->addStretch();

    transparencyGroup = new QGroupBox(tr("Transparency Settings"));
    auto* const transparency = new QVBoxLayout(transparencyGroup);
    auto* const styleRow = new QHBoxLayout;
    auto* const styleLabel = new QLabel(tr("Style: "));
    // Copies the combo's text, so the combo's tool tip must be set before this.
    styleLabel->setToolTip(styleCombo->toolTip());
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(styleCombo);
    styleRow->addStretch();
    transparency->addLayout(styleRow);
    stylePages = new QStackedWidget;
    stylePages->addWidget(checkerboardGroup);
    // The plain mattes have no options, but they need empty pages so that page numbers match the
    // list. Custom Matte is item 4, so its page must come after the checkerboard page and three
    // empty ones.
    for (int page = kBlackMatte; page < kCustomMatte; ++page)
        stylePages->addWidget(new QWidget);
    stylePages->addWidget(matteGroup);
    transparency->addWidget(stylePages);

    auto* const miscellaneousGroup = new QGroupBox(tr("Miscellaneous"));
    auto* const miscellaneous = new QVBoxLayout(miscellaneousGroup);
    miscellaneous->addWidget(outputOnNewLayerBox);
    miscellaneous->addWidget(networkBox);
    auto* const importRow = new QHBoxLayout;
    importButton = new QPushButton(tr("Import"));
    importButton->setToolTip(tr("Import user settings from the previous version"));
    importNote = new QLabel;
    importRow->addWidget(importButton);
    importRow->addWidget(importNote);
    miscellaneous->addLayout(importRow);

    optionsColumn = new QVBoxLayout;
    optionsColumn->addWidget(performanceGroup);
    optionsColumn->addWidget(transparencyGroup);
    optionsColumn->addWidget(miscellaneousGroup);

    auto* const buttonColumn = new QVBoxLayout;
    okButton = new QPushButton(tr("OK"));
    okButton->setDefault(true);
    okButton->setToolTip(tr("Close the dialog and apply changes"));
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setToolTip(tr("Close the dialog and discard changes"));
    buttonColumn->addWidget(okButton);
    buttonColumn->addWidget(cancelButton);
    buttonColumn->addStretch();

    // Installing the layout on the dialog gives the widgets created without a parent their place
    // in its widget tree, and with it their owner: they are deleted with the dialog.
    auto* const dialogLayout = new QHBoxLayout(this);
    dialogLayout->addLayout(optionsColumn);
    dialogLayout->addLayout(buttonColumn);
    // The dialog takes the size its layout asks for, follows it when the contents change, and
    // cannot be resized by the user.
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(tr("Preferences"));
}

void PreferencesDialog::ConnectWidgets()
{
    // The style's page first, then the groups' states.
    connect(styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), stylePages,
        &QStackedWidget::setCurrentIndex);
    // Qt calls slots in the order they were connected, so UpdateUI sets the groups' visibility
    // after the stack has switched pages and has the last word.
    connect(
        styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PreferencesDialog::UpdateUI);
    for (ColorControl* const control : { checkerboardColor1, checkerboardColor2, matteColor }) {
        connect(this, &PreferencesDialog::setBackgroundColor, control, &ColorControl::SetValueWithKey);
        // By the contract of parameter controls ValueChanged reports the user's edits and not
        // values pushed in, so code that emits setBackgroundColor has to call UpdateUI itself.
        connect(control, &ColorControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }
    connect(resetButton, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    connect(importButton, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    connect(okButton, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    // Cancelling needs no undo of the widgets' values, since they are written to the settings in
    // OnOk and not before. An import is separate: it runs as soon as its button is clicked.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

PreferencesDialog::~PreferencesDialog() = default;

QString PreferencesDialog::FilterShortName() const
{
    // An empty name stands for "no filter"; loading and saving then skip the filter's own settings
    // group.
    return filter ? filter->ShortName() : QString();
}

// Reads the groups in the same nesting as SaveSettings writes them; a key moved in one must be
// moved in the other. Each beginGroup needs its endGroup, or the keys read later would be looked
// up under the wrong prefix.
void PreferencesDialog::LoadSettings()
{
    QSettings settings;
    // Read before a group is opened: the speed factor lies at the top level and is not tied to a
    // filter.
    speedSlider->setValue(ReadClampedIntPreference(settings, Key(kFavorSpeedFactor), kDefaultFavorSpeedFactor,
        kMinimumFavorSpeedFactor, kMaximumFavorSpeedFactor));

    settings.beginGroup(Key(kRssFeedGroup));
    networkBox->setChecked(ReadBoolPreference(settings, Key(kAllowNetworkConnection), true));
    settings.endGroup();

    settings.beginGroup(Key(kFilterDialogGroup));
    const QString shortName = FilterShortName();
    // Progressive preview is kept per filter, in a group named after it inside the filter dialog
    // group. With no name the box is shown ticked, and SaveSettings does not store it.
    if (!shortName.isEmpty()) {
        settings.beginGroup(shortName);
        progressivePreviewBox->setChecked(ReadBoolPreference(settings, Key(kUseProgressivePreview), true));
        settings.endGroup();
    } else {
        progressivePreviewBox->setChecked(true);
    }
    importNote->setText(tr("Import user settings from the previous version."));

    // The last argument is the default colour's text, not a settings key. The colours have to
    // arrive before the closing UpdateUI, which paints the style icons from what the controls
    // hold.
    emit setBackgroundColor(
        kMatteColorKey, ReadColorPreference(settings, Key(kCustomMatteColor), Key(kDefaultCustomMatteColor)));
    emit setBackgroundColor(kCheckerboardColor1Key,
        ReadColorPreference(settings, Key(kPreviewCheckerboardColor1), Key(kDefaultCheckerboardColor1)));
    emit setBackgroundColor(kCheckerboardColor2Key,
        ReadColorPreference(settings, Key(kPreviewCheckerboardColor2), Key(kDefaultCheckerboardColor2)));
    // The combo signals a change just when the index differs from the present one. If the stored
    // style is already shown, no slot runs, which is one reason for the explicit UpdateUI at the
    // end.
    styleCombo->setCurrentIndex(ReadChoicePreference(
        settings, Key(kPreviewMatte), kCheckerboardMatte, kCheckerboardMatte, kCustomMatte));
    checkerboardSize->setValue(ReadClampedIntPreference(settings, Key(kPreviewCheckerboardSize),
        kDefaultCheckerboardSize, kMinimumCheckerboardSize, kMaximumCheckerboardSize));
    outputOnNewLayerBox->setChecked(ReadBoolPreference(settings, Key(kOutputOnNewLayer), true));

    // Called with the filter dialog group still open, so keys read there are relative to it.
    LoadExtraSettings(settings);
    settings.endGroup();

    UpdateUI();
}

void PreferencesDialog::SaveSettings()
{
    // The widgets are read when WritePreferences runs this callback, through the captured dialog.
    // It works on the settings object it is given, so the groups it opens must be closed again
    // before it ends.
    WritePreferences([this](QSettings& settings) {
        settings.setValue(Key(kFavorSpeedFactor), speedSlider->value());

        settings.beginGroup(Key(kRssFeedGroup));
        settings.setValue(Key(kAllowNetworkConnection), networkBox->isChecked());
        settings.endGroup();

        settings.beginGroup(Key(kFilterDialogGroup));
        const QString shortName = FilterShortName();
        // Without a filter name there is no group to store the choice in, so the box's state is
        // dropped.
        if (!shortName.isEmpty()) {
            settings.beginGroup(shortName);
            settings.setValue(Key(kUseProgressivePreview), progressivePreviewBox->isChecked());
            settings.endGroup();
        }
        // Colours are stored as text, the form in which setBackgroundColor also carries the
        // defaults.
        settings.setValue(Key(kCustomMatteColor), matteColor->Color().ToString());
        settings.setValue(Key(kPreviewCheckerboardColor1), checkerboardColor1->Color().ToString());
        settings.setValue(Key(kPreviewCheckerboardColor2), checkerboardColor2->Color().ToString());
        settings.setValue(Key(kPreviewMatte), styleCombo->currentIndex());
        settings.setValue(Key(kPreviewCheckerboardSize), checkerboardSize->value());
        settings.setValue(Key(kOutputOnNewLayer), outputOnNewLayerBox->isChecked());
        // Runs before the filter dialog group is closed, at the same level as LoadExtraSettings,
        // so both see the same keys.
        SaveExtraSettings(settings);
        settings.endGroup();
    });
}

// Stores nothing here. An implementation must close the groups it opens, because the caller's next
// endGroup is meant for the filter dialog group.
void PreferencesDialog::SaveExtraSettings(QSettings&) { }

// Loads nothing here. While the constructor runs, its LoadSettings call reaches this version, even
// when the object being built is of a derived class.
void PreferencesDialog::LoadExtraSettings(QSettings&) { }

void PreferencesDialog::doUpdate()
{
    bool added = false;
    try {
        // The filter pointer is null when the dialog was opened without one. The result decides
        // whether newUserSettingsAdded is emitted below.
        added = UpgradeUserSettings(this, filter.get());
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through the event loop that delivered the click.
        DisplayAlert(GetProductName().toStdString(),
            tr("There is not enough memory to import the settings of the previous version.").toStdString());
        return;
    }
    if (added)
        emit newUserSettingsAdded();
}

void PreferencesDialog::OnOk()
{
    // Saving comes before accept, so whoever reacts to the dialog's closing finds the new values
    // already handed to WritePreferences.
    SaveSettings();
    accept();
}

// Redraws the icons from the colours the controls hold now, which is why UpdateUI calls it after a
// colour edit, a load or a reset.
void PreferencesDialog::FillBackgroundStyleImages()
{
    styleCombo->setIconSize(QSize(16, 16));
    // The base icon is black inside already and needs no further fill.
    styleCombo->setItemIcon(kBlackMatte, QIcon(QPixmap::fromImage(StyleIconBase())));
    styleCombo->setItemIcon(kGrayMatte, FilledStyleIcon(QColor(160, 160, 164)));
    styleCombo->setItemIcon(kWhiteMatte, FilledStyleIcon(Qt::white));
    styleCombo->setItemIcon(kCustomMatte, FilledStyleIcon(matteColor->Color().ToQColor()));

    QImage checkerboard = StyleIconBase();
    QPainter painter(&checkerboard);
    // The first colour fills the whole 12 x 12 inside; the second then covers two opposite
    // quarters. These rectangles include both corner points, so 2..7 and 8..13 are 6 pixels each,
    // and the four squares meet without a gap.
    painter.fillRect(checkerboard.rect().adjusted(2, 2, -2, -2), checkerboardColor1->Color().ToQColor());
    const QColor second = checkerboardColor2->Color().ToQColor();
    painter.fillRect(QRect(QPoint(2, 2), QPoint(7, 7)), second);
    painter.fillRect(QRect(QPoint(8, 8), QPoint(13, 13)), second);
    painter.end();
    styleCombo->setItemIcon(kCheckerboardMatte, QIcon(QPixmap::fromImage(checkerboard)));
}

// Brings icons and groups in line with the chosen style and the colours; it can be called
// repeatedly, as it derives everything from the widgets. For the black, gray and white mattes both
// groups end up disabled and hidden.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    const int style = styleCombo->currentIndex();
    checkerboardGroup->setEnabled(style == kCheckerboardMatte);
    checkerboardGroup->setVisible(style == kCheckerboardMatte);
    matteGroup->setEnabled(style == kCustomMatte);
    matteGroup->setVisible(style == kCustomMatte);
}

// Changes the widgets alone: the defaults reach the settings with OK, and Cancel drops them. The
// matte colour and the style stay as they are.
void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(kCheckerboardColor1Key, Key(kDefaultCheckerboardColor1));
    emit setBackgroundColor(kCheckerboardColor2Key, Key(kDefaultCheckerboardColor2));
    checkerboardSize->setValue(kDefaultCheckerboardSize);
    // The pushed colours raise no ValueChanged, so the checkerboard icon has to be refreshed here.
    UpdateUI();
}
