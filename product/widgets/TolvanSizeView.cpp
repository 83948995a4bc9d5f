// The document size control.
#include "product/widgets/TolvanSizeView.h"

#include "app/IHostAdapter.h"
#include "base/FilterParameters.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeFieldTexts.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/TolvanDoubleValidator.h"
#include "product/widgets/TolvanResizeReportView.h"
#include "render/RenderLimits.h"
#include "ui/ComboBox.h"

#include <QFontMetrics>

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

using namespace TolvanParameterKeys;
using ValueUpdateTrigger::kReloadedFromParameters;
using ValueUpdateTrigger::kUserEdit;
using ValueUpdateTrigger::kViewRefresh;

namespace {

constexpr int kMaximumPixelField = 300000;
// The resolutions the resolution field takes, in the unit it shows.
constexpr double kMinimumTypedResolution = 1;
constexpr double kMaximumTypedResolution = 4800;
// The least side of a document the size model takes (a smaller one is refused), which percent
// refers to, and the least resolution it holds.
constexpr double kLeastOriginalSide = 4;
constexpr double kLeastResolution = 1;
constexpr int kSideButtonSize = 45;
constexpr int kChainArea = 48;
constexpr int kChainGap = 30;

// A picture the size of the chain that shows nothing, so the row keeps its layout when the sides
// are independent.
QPixmap BlankLike(const QPixmap& picture)
{
    QPixmap blank(picture.size().isEmpty() ? QSize(1, 1) : picture.size());
    blank.fill(Qt::transparent);
    return blank;
}

// The widest text a length field shows in any unit: the largest side the model allows
// (kMaxRenderSide pixels) at the least resolution, in percent of the least original.
QString WidestLengthText(const QFontMetrics& metrics)
{
    QString widest;
    for (int unit = 0; unit <= DimensionUnits::kLast; ++unit) {
        ImageSize side(unit, ResolutionUnits::kPixelsPerInch, kLeastOriginalSide, 0.0, kLeastResolution);
        side.SetPixels(kMaxRenderSide);
        const QString text = LengthText(side.ValueInUnit(unit), unit);
        if (widest.isEmpty() || metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    return widest;
}

// The widest text the resolution field shows: the largest resolution it takes, typed in either
// unit and shown in either.
QString WidestResolutionText(const QFontMetrics& metrics)
{
    const double perCentimetre = 1 / 2.54;
    QString widest;
    for (const double value : { kMaximumTypedResolution, kMaximumTypedResolution / perCentimetre,
             kMaximumTypedResolution * perCentimetre }) {
        const QString text = ResolutionText(value);
        if (widest.isEmpty() || metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    return widest;
}

QVBoxLayout* Column()
{
    auto* const column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

TolvanSizeView::TolvanSizeView(IHostAdapter* hostAdapter, const FilterParameters* parameters, QWidget* parent)
    : ParameterControl(parent)
    , host(hostAdapter)
    , currentParameters(parameters)
    , model(hostAdapter, parameters)
    , heightLabel(new QLabel(tr("Height")))
    , widthLabel(new QLabel(tr("Width")))
    , resolutionLabel(new QLabel(tr("Resolution")))
    , heightField(new SizeLineEdit)
    , widthField(new SizeLineEdit)
    , resolutionField(new SizeLineEdit)
    , unitMenu(new ComboBox)
    , resolutionUnitMenu(new ComboBox)
    , resolutionMenu(new TolvanComboNoWheel)
    , swapButton(new QPushButton)
    , resetButton(new QPushButton)
    , chainLabel(new QLabel)
    , chainIcon(QStringLiteral(":/icons/chain"))
    , report(new TolvanResizeReportView(parameters))
    , inchPresets({ QStringLiteral("72"), QStringLiteral("100"), QStringLiteral("240"), QStringLiteral("250"),
          QStringLiteral("300"), QStringLiteral("360") })
    , centimetrePresets({ QStringLiteral("28"), QStringLiteral("38"), QStringLiteral("59"),
          QStringLiteral("100"), QStringLiteral("118") })
{
    qRegisterMetaType<ImageResizeModes::mode_type>("ImageResizeModes::mode_type");
    RegisterImageSizeMetaTypes();
    BuildControls();
    // Before the connections, so that what the controls first show writes nothing.
    ShowFirstState();
    ConnectControls();
}

void TolvanSizeView::BuildControls()
{
    setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum));
    setToolTip(tr("Controls for setting the image size"));

    const QString widthTip
        = tr("Width of the output image. In Resize mode, adjusting the width will also change the height.");
    const QString heightTip
        = tr("Height of the output image. In Resize mode, adjusting the height will also change the width.");
    const QString resolutionTip = tr("Resolution of the output image, from %1 to %2 in the unit shown")
                                      .arg(kMinimumTypedResolution)
                                      .arg(kMaximumTypedResolution);
    widthLabel->setToolTip(widthTip);
    widthField->setToolTip(widthTip);
    heightLabel->setToolTip(heightTip);
    heightField->setToolTip(heightTip);
    resolutionLabel->setToolTip(resolutionTip);
    resolutionField->setToolTip(resolutionTip);

    // Every field shows the whole of its largest value in every unit.
    const QString widestLength = WidestLengthText(widthField->fontMetrics());
    for (SizeLineEdit* const field : { widthField, heightField }) {
        field->setMaxLength(widestLength.size());
        field->SetWidestText(widestLength);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    const QString widestResolution = WidestResolutionText(resolutionField->fontMetrics());
    resolutionField->setMaxLength(widestResolution.size());
    resolutionField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entryTimer.setInterval(10);

    unitMenu->addItems(
        { tr("pixels"), tr("percent"), tr("inches"), tr("cm"), tr("mm"), tr("points"), tr("picas") });
    unitMenu->setToolTip(tr("The unit used to measure the image dimensions"));
    resolutionUnitMenu->addItems({ tr("pixels/in"), tr("pixels/cm") });
    resolutionUnitMenu->setToolTip(tr("The unit used to measure the image resolution"));

    resolutionMenu->setEditable(true);
    resolutionMenu->setLineEdit(resolutionField);
    resolutionMenu->setMinimumContentsLength(widestResolution.size());
    resolutionMenu->SetWidestText(widestResolution);
    resolutionMenu->addItems(inchPresets);
    resolutionMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    resolutionMenu->setInsertPolicy(QComboBox::NoInsert);
    // The field takes the number typed: a menu's completion would make "1" a 100 and "30" a 300.
    resolutionMenu->setCompleter(nullptr);
    auto* const resolutionValidator = new QDoubleValidator(kMinimumTypedResolution, kMaximumTypedResolution, 2, resolutionMenu);
    resolutionValidator->setNotation(QDoubleValidator::StandardNotation);
    resolutionValidator->setLocale(SizeFieldLocale());
    resolutionMenu->setValidator(resolutionValidator);
    resolutionMenu->setToolTip(tr("Type a resolution from %1 to %2 or choose one from the menu")
                                   .arg(kMinimumTypedResolution)
                                   .arg(kMaximumTypedResolution));

    chainPicture = chainIcon.pixmap(chainIcon.actualSize(QSize(kChainArea, kChainArea)));
    chainLabel->setPixmap(chainPicture);

    const QPixmap swapPicture(QStringLiteral(":/icons/Flip-Button"));
    swapButton->setIcon(swapPicture);
    swapButton->setIconSize(swapPicture.size());
    swapButton->setFixedSize(kSideButtonSize, kSideButtonSize);
    swapButton->setToolTip(tr("Exchange the image width and height (disabled in Resize mode)"));
    const QPixmap resetPicture(QStringLiteral(":/icons/Reset-Button"));
    resetButton->setIcon(resetPicture);
    resetButton->setIconSize(resetPicture.size());
    resetButton->setFixedSize(kSideButtonSize, kSideButtonSize);
    resetButton->setToolTip(tr("Reset the image width and height to their original values"));

    auto* const buttonColumn = Column();
    buttonColumn->addWidget(swapButton);
    buttonColumn->addSpacing(16);
    buttonColumn->addWidget(resetButton);
    auto* const labelColumn = Column();
    labelColumn->addWidget(widthLabel, 0, Qt::AlignRight);
    labelColumn->addWidget(heightLabel, 0, Qt::AlignRight);
    labelColumn->addWidget(resolutionLabel, 0, Qt::AlignRight);
    auto* const fieldColumn = Column();
    fieldColumn->addWidget(widthField, 0, Qt::AlignLeft);
    fieldColumn->addWidget(heightField, 0, Qt::AlignLeft);
    fieldColumn->addWidget(resolutionMenu, 0, Qt::AlignLeft);
    auto* const menuColumn = Column();
    menuColumn->addSpacing(15);
    menuColumn->addWidget(unitMenu);
    menuColumn->addSpacing(15);
    menuColumn->addWidget(resolutionUnitMenu);

    auto* const row = new QHBoxLayout;
    row->setSpacing(0);
    row->addLayout(buttonColumn);
    row->addSpacing(8);
    row->addLayout(labelColumn);
    row->addSpacing(8);
    row->addLayout(fieldColumn);
    row->addWidget(chainLabel, 0, Qt::AlignRight);
    // The gap after the chain is the one room that gives way when the controls pane is narrower
    // than the row, so that no label or menu text is cut with wider system fonts.
    row->addSpacerItem(new QSpacerItem(kChainGap, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    row->addSpacing(8);
    row->addLayout(menuColumn, 1);

    auto* const line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* const outer = new QVBoxLayout(this);
    outer->setSpacing(3);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(row);
    outer->addSpacing(10);
    outer->addWidget(line);
    outer->addWidget(report);
}

void TolvanSizeView::ShowFirstState()
{
    widthField->setText(LengthText(model.WidthValueInUnit(), model.DimensionUnit()));
    heightField->setText(LengthText(model.HeightValueInUnit(), model.DimensionUnit()));
    unitMenu->setCurrentIndex(model.DimensionUnit());
    resolutionUnitMenu->setCurrentIndex(ResolutionUnits::kPixelsPerInch);
    // After the presets, which put the first one into the field.
    resolutionField->setText(ResolutionText(model.DisplayedResolution()));
    ShowMode(model.Mode());
}

void TolvanSizeView::ConnectControls()
{
    // The fields' entries, applied once finished or left unchanged long enough.
    for (SizeLineEdit* const field : { widthField, heightField, resolutionField }) {
        connect(field, &QLineEdit::textEdited, this, [this, field] { FieldEdited(field); });
        connect(field, &SizeLineEdit::EntryFinished, this, [this, field] { FieldFinished(field); });
    }
    connect(&entryTimer, &QTimer::timeout, this, &TolvanSizeView::CheckPendingEntry);

    // The menus and buttons.
    connect(unitMenu, &ComboBox::sanitizedCurrentIndexChanged, this, &TolvanSizeView::SetUnitsFromUI);
    connect(resolutionUnitMenu, &ComboBox::sanitizedCurrentIndexChanged, this,
        &TolvanSizeView::SetResolutionUnitsFromUI);
    connect(resolutionMenu, &ComboBox::sanitizedCurrentIndexChanged, this,
        &TolvanSizeView::ResolutionPresetChosen);
    // The entry that is already current changes no index, yet the field may show a typed
    // resolution by then: choosing it must apply it too. A choice that also changed the index
    // arrives twice, and the second time the model reports no change.
    connect(resolutionMenu, QOverload<int>::of(&QComboBox::activated), this,
        &TolvanSizeView::ResolutionPresetChosen);
    connect(swapButton, &QPushButton::clicked, this, &TolvanSizeView::Swap);
    connect(resetButton, &QPushButton::clicked, this, &TolvanSizeView::Reset);

    // The model's sides reach the fields and the report; the view's own announcements the report.
    connect(&model, &TolvanSizeModel::HeightChanged, this, &TolvanSizeView::UpdateHeightFromModel);
    connect(&model, &TolvanSizeModel::WidthChanged, this, &TolvanSizeView::UpdateWidthFromModel);
    connect(&model, &TolvanSizeModel::HeightChanged, report, &TolvanResizeReportView::UpdateHeightFromModel);
    connect(&model, &TolvanSizeModel::WidthChanged, report, &TolvanResizeReportView::UpdateWidthFromModel);
    connect(this, &TolvanSizeView::PixelWidthChangedInUI, report, &TolvanResizeReportView::UpdateWidthFromUI);
    connect(
        this, &TolvanSizeView::PixelHeightChangedInUI, report, &TolvanResizeReportView::UpdateHeightFromUI);

    // What the report judges the result by. Only a stand-alone render makes its result in this
    // computer's memory (a host keeps its own), and its OK writes the result over its photograph,
    // in the photograph's format.
    IHostAdapter* const hostAdapter = host;
    report->SetResultPixelBytes([hostAdapter]() {
        if (!hostAdapter || !hostAdapter->IsStandaloneHost())
            return 0;
        const int sampleBytes = hostAdapter->GetBytesPerChannel();
        return sampleBytes > 0 ? hostAdapter->GetPixelFormat(nullptr).channels * sampleBytes : 0;
    });
    report->SetResultPath([hostAdapter]() {
        if (!hostAdapter || !hostAdapter->IsStandaloneHost())
            return QString();
        return hostAdapter->GetImagePath(hostAdapter->GetCurrentImageID());
    });
}

TolvanSizeView::~TolvanSizeView()
{
    // The fields outlive the members: a focus change while they are deleted must not reach here.
    for (SizeLineEdit* const field : { widthField, heightField, resolutionField })
        disconnect(field, nullptr, this, nullptr);
}

void TolvanSizeView::FinishEntry()
{
    ApplyPendingEntry();
}

QList<int> TolvanSizeView::ParameterKeys() const
{
    return { kWidth, kHeight, kResizedResolution, kResizeUnit, kWidthLastTouched, kAutoRotate,
        kHeightPercentage, kWidthPercentage };
}

void TolvanSizeView::SetValueWithKey(int, QVariant) { }

bool TolvanSizeView::PhysicalUnitShown() const
{
    const int unit = model.DimensionUnit();
    return unit != DimensionUnits::kPixels && unit != DimensionUnits::kPercent;
}

void TolvanSizeView::EmitPixelSizes(ValueUpdateTrigger::source_type source)
{
    emit PixelWidthChangedInUI(model.Width(), source);
    emit PixelHeightChangedInUI(model.Height(), source);
}

void TolvanSizeView::ShowMode(ImageResizeModes::mode_type mode)
{
    const bool linked = mode == kResize;
    chainLabel->setPixmap(linked ? chainPicture : BlankLike(chainPicture));
    swapButton->setEnabled(!linked);
}

void TolvanSizeView::ReplaceFieldValidators()
{
    const int unit = model.DimensionUnit();
    // The bound comes from the width; both sides share their unit.
    const double maximum = model.MaximumWidthInUnit();
    for (SizeLineEdit* const field : { widthField, heightField }) {
        QValidator* validator = nullptr;
        if (unit == DimensionUnits::kPixels) {
            auto* const integer = new QIntValidator(0, kMaximumPixelField, field);
            integer->setLocale(SizeFieldLocale());
            validator = integer;
        } else {
            validator = new TolvanDoubleValidator(0, maximum, LengthDecimals(unit), field);
        }
        const QValidator* const previous = field->validator();
        field->setValidator(validator);
        delete previous;
    }
}

void TolvanSizeView::UpdateHeightFromModel(const ImageSize& height, ValueUpdateTrigger::source_type reason)
{
    heightField->setText(LengthText(height.ValueInCurrentUnit(), height.Unit()));
    emit ValueChanged(kHeight, height.Pixels());
    emit ValueChanged(kHeightPercentage, height.ValueInUnit(DimensionUnits::kPercent));
    emit PixelHeightChangedInUI(height, reason);
}

void TolvanSizeView::UpdateWidthFromModel(const ImageSize& width, ValueUpdateTrigger::source_type reason)
{
    widthField->setText(LengthText(width.ValueInCurrentUnit(), width.Unit()));
    emit ValueChanged(kWidth, width.Pixels());
    emit ValueChanged(kWidthPercentage, width.ValueInUnit(DimensionUnits::kPercent));
    emit PixelWidthChangedInUI(width, reason);
}

void TolvanSizeView::SetWidthFromUI(const QString& text)
{
    if (text.isEmpty())
        return;
    // In Resize mode the height follows inside this call (UpdateHeightFromModel). The typed text
    // stays as it is, even when the model clamped the value, until the entry is finished.
    if (!model.SetWidthInUnits(false, FieldNumber(text)))
        return;
    model.SetEditedByHand();
    const ImageSize width = model.Width();
    emit ValueChanged(kWidth, width.Pixels());
    emit ValueChanged(kWidthPercentage, width.ValueInUnit(DimensionUnits::kPercent));
    emit ValueChanged(kWidthLastTouched, true);
    emit ValueChanged(kAutoRotate, false);
    emit PixelWidthChangedInUI(width, kUserEdit);
    emit AddUndoStep();
}

void TolvanSizeView::SetHeightFromUI(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!model.SetHeightInUnits(false, FieldNumber(text)))
        return;
    model.SetEditedByHand();
    const ImageSize height = model.Height();
    emit ValueChanged(kHeight, height.Pixels());
    emit ValueChanged(kHeightPercentage, height.ValueInUnit(DimensionUnits::kPercent));
    emit ValueChanged(kWidthLastTouched, false);
    emit ValueChanged(kAutoRotate, false);
    emit PixelHeightChangedInUI(height, kUserEdit);
    emit AddUndoStep();
}

void TolvanSizeView::SetResolutionFromUI(const QString& text)
{
    // Read as 0, an empty field would become 1 pixel per inch and shrink every physical size to
    // its minimum while the user retypes the resolution.
    if (IsUnfinishedNumber(text))
        return;
    // The field takes what it was sized for: a resolution beyond its range, in the unit shown, is
    // held to the range (and shown so once the entry is finished).
    const double resolution = std::clamp(FieldNumber(text), kMinimumTypedResolution, kMaximumTypedResolution);
    // Sides in physical units follow inside this call (reason kResolutionFollowed).
    if (!model.SetResolution(true, resolution))
        return;
    // The largest side in a physical unit follows the resolution.
    ReplaceFieldValidators();
    emit ValueChanged(kResizedResolution, model.ResolutionPerInch());
    emit AddUndoStep();
    if (PhysicalUnitShown())
        model.SetEditedByHand();
}

void TolvanSizeView::ResolutionPresetChosen(int index)
{
    if (pendingField == resolutionField)
        pendingField = nullptr;
    emit AboutToEdit();
    SetResolutionFromUI(resolutionMenu->itemText(index));
}

QString TolvanSizeView::FormattedText(const SizeLineEdit* field) const
{
    if (field == widthField)
        return LengthText(model.WidthValueInUnit(), model.DimensionUnit());
    if (field == heightField)
        return LengthText(model.HeightValueInUnit(), model.DimensionUnit());
    return ResolutionText(model.DisplayedResolution());
}

void TolvanSizeView::FieldEdited(SizeLineEdit* field)
{
    if (pendingField && pendingField != field)
        ApplyPendingEntry();
    pendingField = field;
    pendingSince.Restart();
    if (!entryTimer.isActive())
        entryTimer.start();
}

void TolvanSizeView::ApplyPendingEntry()
{
    SizeLineEdit* const field = pendingField;
    pendingField = nullptr;
    entryTimer.stop();
    if (field)
        emit AboutToEdit();
    if (field == widthField)
        SetWidthFromUI(field->text());
    else if (field == heightField)
        SetHeightFromUI(field->text());
    else if (field == resolutionField)
        SetResolutionFromUI(field->text());
}

void TolvanSizeView::CheckPendingEntry()
{
    if (!pendingField) {
        entryTimer.stop();
        return;
    }
    if (pendingSince.Elapsed() >= kEntryIdleMilliseconds)
        ApplyPendingEntry();
}

void TolvanSizeView::FieldFinished(SizeLineEdit* field)
{
    if (pendingField == field)
        ApplyPendingEntry();
    // One format per unit in every field, whatever was typed; a clamped value shows as held.
    const QString text = FormattedText(field);
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

void TolvanSizeView::SetUnitsFromUI(int index)
{
    ApplyPendingEntry();
    emit AboutToEdit();
    model.SetUnit(index);
    heightField->setText(LengthText(model.HeightValueInUnit(), model.DimensionUnit()));
    widthField->setText(LengthText(model.WidthValueInUnit(), model.DimensionUnit()));
    ReplaceFieldValidators();
    emit ValueChanged(kResizeUnit, model.DimensionUnit());
    emit AddUndoStep();
}

void TolvanSizeView::SetResolutionUnitsFromUI(int index)
{
    // A resolution being typed is read in the unit it was typed in.
    ApplyPendingEntry();
    {
        const QSignalBlocker blocker(resolutionMenu);
        resolutionMenu->clear();
        if (index == ResolutionUnits::kPixelsPerCentimetre)
            resolutionMenu->addItems(centimetrePresets);
        else if (index == ResolutionUnits::kPixelsPerInch)
            resolutionMenu->addItems(inchPresets);
    }
    model.SetResolutionUnit(index);
    resolutionField->setText(ResolutionText(model.DisplayedResolution()));
}

void TolvanSizeView::Swap()
{
    emit AboutToEdit();
    model.SetEditedByHand();
    model.Swap();
    emit ValueChanged(kAutoRotate, false);
    EmitPixelSizes(kUserEdit);
}

void TolvanSizeView::Reset()
{
    emit AboutToEdit();
    model.ForgetTargetSize();
    model.ResetToOriginal();
    EmitPixelSizes(kUserEdit);
}

void TolvanSizeView::UpdateMode(ImageResizeModes::mode_type newMode)
{
    ShowMode(newMode);
    // A side fitted to the aspect ratio arrives through the update slots (kAspectRatioKept).
    model.SetMode(newMode, false);
}

void TolvanSizeView::RefreshFields()
{
    // The fields show the model again; what was being typed is dropped.
    pendingField = nullptr;
    const int unit = model.DimensionUnit();
    widthField->setText(LengthText(model.WidthValueInUnit(), unit));
    heightField->setText(LengthText(model.HeightValueInUnit(), unit));
    {
        const QSignalBlocker blocker(resolutionField);
        resolutionField->setEnabled(true);
        resolutionField->setText(ResolutionText(model.DisplayedResolution()));
    }
    {
        const QSignalBlocker blocker(unitMenu);
        unitMenu->setCurrentIndex(unit);
    }
    {
        const QSignalBlocker blocker(resolutionUnitMenu);
        resolutionUnitMenu->setEnabled(true);
        resolutionUnitMenu->setCurrentIndex(model.ResolutionUnit());
    }
    ReplaceFieldValidators();
    EmitPixelSizes(kViewRefresh);
}

void TolvanSizeView::StoreOriginalsInCurrentImage()
{
    if (!host)
        return;
    const int id = host->GetCurrentImageID();
    if (id < 0)
        return;
    FilterParameters parameters = host->GetImageParameters(id);
    SetParameter(parameters, kOriginalHeight, model.OriginalHeight());
    SetParameter(parameters, kOriginalWidth, model.OriginalWidth());
    host->SetImageParameters(id, parameters);
}

void TolvanSizeView::UpdateFromParameters(bool modeFromMap, bool keepCurrentResolution)
{
    bool tooSmall = false;
    const bool loadChanged = model.LoadFromParameters(modeFromMap, keepCurrentResolution, tooSmall);
    if (tooSmall)
        return;
    ShowMode(model.Mode());
    RefreshFields();

    bool wrote = false;
    if (loadChanged) {
        emit ValueChanged(kHeight, model.HeightPixels());
        emit ValueChanged(kWidth, model.WidthPixels());
        emit ValueChanged(kHeightPercentage, model.Height().ValueInUnit(DimensionUnits::kPercent));
        emit ValueChanged(kWidthPercentage, model.Width().ValueInUnit(DimensionUnits::kPercent));
        emit ValueChanged(kOriginalHeight, model.OriginalHeight());
        emit ValueChanged(kOriginalWidth, model.OriginalWidth());
        StoreOriginalsInCurrentImage();
        EmitPixelSizes(kReloadedFromParameters);
        wrote = true;
    }
    const double storedResolution
        = currentParameters ? GetDoubleParameter(*currentParameters, kResizedResolution) : 0.0;
    if (keepCurrentResolution && model.ResolutionPerInch() != storedResolution) {
        emit ValueChanged(kResizedResolution, model.ResolutionPerInch());
        wrote = true;
    }
    if (wrote)
        emit AddUndoStep();
    if (model.Mode() != kResize)
        emit ValueChangedWasInconsequential();
}

void TolvanSizeView::UpdateFromNewFactorySetting()
{
    model.RememberTargetSize();
    UpdateFromParameters(true, true);
}

void TolvanSizeView::UpdateFromNewUserSetting()
{
    model.RememberTargetSize();
    UpdateFromParameters(true, false);
}

void TolvanSizeView::PresetDidLoad(int, bool userSetting)
{
    model.RememberTargetSize();
    UpdateFromParameters(false, !userSetting);
    emit AddUndoStep();
}

void TolvanSizeView::UpdateForNewImageSelected()
{
    model.ForgetTargetSize();
    UpdateFromParameters(true, false);
}

void TolvanSizeView::UpdateForNewImageLoaded()
{
    UpdateFromParameters(true, false);
}

void TolvanSizeView::InitialImageLoaded()
{
    UpdateFromParameters(true, false);
}

void TolvanSizeView::UpdateForUndo()
{
    UpdateFromParameters(true, false);
    emit ValueChanged(::ParameterKeys::kSettingModified, true);
}

void TolvanSizeView::UpdateForRedo()
{
    UpdateFromParameters(true, false);
}
