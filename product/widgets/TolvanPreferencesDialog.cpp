// The preferences dialog with the product's page.
#include "product/widgets/TolvanPreferencesDialog.h"

#include "app/ProductIdentity.h"
#include "base/PreferenceKeys.h"
#include "render/CropModePreference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

using namespace PreferenceKeys;

// Adds two product settings to the generic preferences dialog and takes away the options that do
// not apply. The constructor creates the widgets, places them in the options layout if there is
// one, hides the generic boxes and loads last. LoadExtraSettings and SaveExtraSettings then carry
// the two values between the settings and the widgets, which are the only place they are held
// while the dialog is open.
TolvanPreferencesDialog::TolvanPreferencesDialog(
    IHostAdapter* host, std::shared_ptr<const Filter> filter, QWidget* parent)
    : PreferencesDialog(host, std::move(filter), parent)
{
    duplicateBox = new QCheckBox(tr("Duplicate Before Resizing (Photoshop only)"));
    duplicateBox->setToolTip(tr("When resizing, save the new file out to a different name to avoid overwriting"));
    cropModeMenu = new QComboBox;
    // The order of the entries is part of the stored format: the index is saved as the mode and a
    // loaded mode is used as the index, so reordering them would change the meaning of saved
    // settings.
    cropModeMenu->addItems({ tr("Smart Crop"), tr("Center Crop") });

    if (QVBoxLayout* const options = GetOptionsLayout()) {
        auto* const page = new QGroupBox(GetProductName());
        auto* const column = new QVBoxLayout(page);
        column->addWidget(duplicateBox);
        auto* const row = new QHBoxLayout;
        auto* const label = new QLabel(tr("Crop Mode: "));
        const QString cropModeTip = tr("Smart crop will position the crop area over an interesting part of the "
                                       "image. Center crop will always position the crop area in the middle of "
                                       "the image.");
        label->setToolTip(cropModeTip);
        cropModeMenu->setToolTip(cropModeTip);
        row->addWidget(label);
        row->addWidget(cropModeMenu);
        row->addStretch();
        column->addLayout(row);
        options->addWidget(page);
    } else {
        // Without a page the two widgets belong to the dialog, which deletes them.
        duplicateBox->setParent(this);
        cropModeMenu->setParent(this);
        // A child widget outside any layout would otherwise appear in the dialog's top left
        // corner, over its content.
        duplicateBox->hide();
        cropModeMenu->hide();
    }

    ProgressivePreviewBox()->hide();
    OutputOnNewLayerBox()->hide();
    TransparencyGroup()->hide();

    // Has to stay after the creation of both widgets, since LoadExtraSettings dereferences them.
    LoadSettings();
}

TolvanPreferencesDialog::~TolvanPreferencesDialog() = default;

void TolvanPreferencesDialog::LoadExtraSettings(QSettings& settings)
{
    duplicateBox->setChecked(ReadBoolPreference(settings, QString::fromLatin1(kDuplicate), false));
    // The same checked read as the crop placement's, so the page and the render agree on any
    // stored value.
    cropModeMenu->setCurrentIndex(ReadChoicePreference(
        settings, QString::fromLatin1(kCropMode), kSmartCropMode, kSmartCropMode, kCentreCropMode));
    ProgressivePreviewBox()->setChecked(false);
    ProgressivePreviewBox()->setEnabled(false);
}

void TolvanPreferencesDialog::SaveExtraSettings(QSettings& settings)
{
    settings.setValue(QString::fromLatin1(kDuplicate), duplicateBox->isChecked());
    settings.setValue(QString::fromLatin1(kCropMode), cropModeMenu->currentIndex());
}
