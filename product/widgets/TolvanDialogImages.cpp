// The product editor's image bookkeeping: each batch image's original size, target size and crop
// kept consistent when images are switched or loaded, settings or size presets are loaded, and
// settings are applied to or pasted onto the selected images.
#include "product/widgets/TolvanDialog.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/TolvanGeometry.h"
#include "product/ImageSize.h"
#include "product/TolvanSizeModel.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "ui/FetchImageAsEightBit.h"
#include "ui/PresetGroupbox.h"

#include <cmath>
#include <memory>

namespace {

using namespace TolvanParameterKeys;

// A target side differs from the image's when they are more than this many pixels apart.
constexpr double kSizeTolerance = 0.1;

bool HasAllCropKeys(const FilterParameters& map)
{
    return map.contains(ParameterKeys::kCropLeft) && map.contains(ParameterKeys::kCropTop)
        && map.contains(ParameterKeys::kCropRight) && map.contains(ParameterKeys::kCropBottom);
}

// A target side given but not a finite number counts as unset: the image's own size.
void NonFiniteSideAsUnset(FilterParameters& map, int key)
{
    const auto it = map.constFind(key);
    if (it != map.constEnd() && !std::isfinite(it.value().toDouble()))
        SetParameter(map, key, -1.0);
}

} // namespace

void TolvanDialog::ClearSizeParameters(FilterParameters& map)
{
    SetParameter(map, kOriginalWidth, -1);
    SetParameter(map, kOriginalHeight, -1);
    SetParameter(map, kWidth, -1.0);
    SetParameter(map, kHeight, -1.0);
}

void TolvanDialog::ResetToOriginalSize()
{
    if (!gGeneralFilter)
        return;
    FilterParameters& current = CurrentParameters();
    SetParameter(current, kHeight, -1.0);
    SetParameter(current, kWidth, -1.0);
    SetParameter(current, kOriginalHeight, -1);
    SetParameter(current, kOriginalWidth, -1);
    SetParameter(current, ParameterKeys::kCropLeft, 0.0);
    SetParameter(current, ParameterKeys::kCropTop, 0.0);
    SetParameter(current, ParameterKeys::kCropRight, 1.0);
    SetParameter(current, ParameterKeys::kCropBottom, 1.0);
    SetParameter(current, ParameterKeys::kSettingModified, true);
    SetParameter(current, ParameterKeys::kSettingName, tr("Original Size"));
}

QString TolvanDialog::SizePresetsDisplayName()
{
    return sizePresets ? sizePresets->CurrentPresetState().FilledDisplayName() : QString();
}

void TolvanDialog::GetParametersForNewImage(FilterParameters& out)
{
    FilterWindow::GetParametersForNewImage(out);
    ClearSizeParameters(out);
}

void TolvanDialog::UpdateForNewImageLoaded(int old_index, int new_index)
{
    IHostAdapter* const host = Host();
    if (host && host->IsStandaloneHost() && host->GetImageIDs().contains(new_index)) {
        FilterParameters parameters = host->GetImageParameters(new_index);
        ClearSizeParameters(parameters);
        host->SetImageParameters(new_index, parameters);
    }
    FilterWindow::UpdateForNewImageLoaded(old_index, new_index);
}

bool TolvanDialog::UpdateForNewImageSelected(int old_index, int new_index)
{
    if (!FilterWindow::UpdateForNewImageSelected(old_index, new_index))
        return false;
    IHostAdapter* const host = Host();
    if (!host)
        return true;

    FilterParameters map = host->GetImageParameters(new_index);
    QString name = map.contains(ParameterKeys::kSettingModified)
        ? GetStringParameter(map, ParameterKeys::kSettingName)
        : QString();
    if (old_index != new_index && host->IsStandaloneHost()) {
        if (name.isEmpty() || name == tr("Factory Default")) {
            name = tr("Original Size");
            SetParameter(map, ParameterKeys::kSettingName, name);
            SetParameter(map, ParameterKeys::kSettingModified, false);
        }
        host->SetImageParameters(new_index, map);
        if (sizePresets) {
            if (GetBoolParameter(map, ParameterKeys::kSettingModified))
                sizePresets->MakeModeCustomWithName(name);
            else
                sizePresets->MakeModeNotCustomWithName(name);
        }
    } else {
        // The same image again, or the host's own image: shown at its own size. The map is stored
        // before the size view hears of it, so that what the view writes into the image (its
        // original size) is not overwritten by this older copy.
        name = tr("Original Size");
        if (map.contains(ParameterKeys::kSettingName))
            SetParameter(map, ParameterKeys::kSettingName, name);
        host->SetImageParameters(new_index, map);
        emit initialImageLoad();
        if (sizePresets)
            sizePresets->MakeModeNotCustomWithName(name);
    }
    emit currentImageChanged();
    return true;
}

void TolvanDialog::SetImageState(int imageId, const BatchImageState& state)
{
    IHostAdapter* const host = Host();
    // A state that never had its image loaded knows no size.
    if (host && !state.layerRect.IsEmpty() && host->GetImageIDs().contains(imageId)) {
        FilterParameters parameters = host->GetImageParameters(imageId);
        SetParameter(parameters, kOriginalHeight, state.layerRect.Height());
        SetParameter(parameters, kOriginalWidth, state.layerRect.Width());
        host->SetImageParameters(imageId, parameters);
    }
    FilterWindow::SetImageState(imageId, state);
}

void TolvanDialog::BatchPasteOperation(FilterParameters p_PasteParameters)
{
    FilterWindow::BatchPasteOperation(p_PasteParameters);
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
}

void TolvanDialog::LastSettingsLoaded()
{
    if (gGeneralFilter) {
        FilterParameters& current = CurrentParameters();
        // The resolution the setting was made for becomes the original's; a missing or unusable
        // one leaves the original resolution as it was.
        const double resolution = GetDoubleParameter(current, kResizedResolution);
        if (resolution > 0)
            SetParameter(current, kOriginalResolution, resolution);
    }
    ResetToOriginalSize();
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::NeutralSettingsLoaded()
{
    ResetToOriginalSize();
    if (sizeView)
        sizeView->UpdateFromNewFactorySetting();
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::ParametersFromHostLoaded()
{
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::UserSettingLoaded()
{
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
    if (gGeneralFilter)
        FixUpCropRectangle(CurrentParameters());
}

void TolvanDialog::ResetModifiedFlags()
{
    // After an undo or a redo the state brought back says itself whether it was modified.
    if (sizeViewFollowingHistory)
        return;
    // Only a custom mark is taken back: a selection that is not custom keeps its name, which may
    // be newer than the one the mark would restore ("Original Size" after a switch).
    if (sizePresets && sizePresets->CurrentPresetState().IsCustom())
        sizePresets->MakeModeNotCustom();
    IHostAdapter* const host = Host();
    if (!host)
        return;
    const int id = host->GetCurrentImageID();
    FilterParameters parameters = host->GetImageParameters(id);
    SetParameter(parameters, ParameterKeys::kSettingModified, false);
    host->SetImageParameters(id, parameters);
}

void TolvanDialog::WidthUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    const int height = sizeView ? static_cast<int>(sizeView->Model().HeightPixels()) : 0;
    SizeChangedInUI(static_cast<int>(p_Size.Pixels()), height, reason);
}

void TolvanDialog::HeightUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    const int width = sizeView ? static_cast<int>(sizeView->Model().WidthPixels()) : 0;
    SizeChangedInUI(width, static_cast<int>(p_Size.Pixels()), reason);
}

void TolvanDialog::SizeChangedInUI(int width, int height, ValueUpdateTrigger::source_type reason)
{
    IHostAdapter* const host = Host();
    if (ShouldCropReset(reason) && cropRectangle && host && gGeneralFilter) {
        const QPointF centre = ComputeSmartCropCenter(host->GetCurrentImageID(), CurrentParameters());
        cropRectangle->FitToAspect(width, height, centre);
    }
    FitSceneToOutputSize();
    if (!sizePresets)
        return;
    if (reason == ValueUpdateTrigger::kUserEdit)
        sizePresets->MakeModeCustom();
    else if (reason == ValueUpdateTrigger::kResolutionFollowed)
        sizePresets->MakeModeCustomWithName(SizePresetsDisplayName());
}

void TolvanDialog::PresetGroupboxFinishedLoading(int key, bool)
{
    if (key != kDocumentSizePreset)
        return;
    IHostAdapter* const host = Host();
    if (!host || !gGeneralFilter)
        return;
    const int current = host->GetCurrentImageID();
    if (cropRectangle && sizeView) {
        const QPointF centre = ComputeSmartCropCenter(current, CurrentParameters());
        cropRectangle->FitToAspect(static_cast<int>(sizeView->Model().WidthPixels()),
            static_cast<int>(sizeView->Model().HeightPixels()), centre);
    }
    FitSceneToOutputSize();
    FilterParameters parameters = host->GetImageParameters(current);
    SetParameter(parameters, ParameterKeys::kSettingName, SizePresetsDisplayName());
    SetParameter(parameters, ParameterKeys::kSettingModified, false);
    host->SetImageParameters(current, parameters);
}

// Steps, for source S, image map I and index n:
//  1. R = S with I's smart-crop centre (computed for I now when unknown), I's original size, and
//     the size presets' name when S carries a name.
//  2. S without a target size leaves I as it is (apart from the centre).
//  3. An unknown original size comes from the cache or from loading the image; the image then
//     counts as shown at its own size.
//  4. A target size remembered from a loaded preset or setting, not edited since, wins over S's.
//  5. A scratch size model sizes the image from its own original: the target in the image's
//     orientation (auto rotate), unit, resolution and mode of S. A changed size places the crop
//     anew around the centre; otherwise I keeps its crop.
void TolvanDialog::MergeParametersIntoImage(
    const FilterParameters& source, FilterParameters& imageParameters, int imageId)
{
    FilterParameters& image = imageParameters;
    const int n = imageId;
    FilterParameters result = source;
    NonFiniteSideAsUnset(result, kWidth);
    NonFiniteSideAsUnset(result, kHeight);

    const QPointF centre = ComputeSmartCropCenter(n, image);
    for (const int key : { kSmartCropCenterX, kSmartCropCenterY })
        SetParameter(result, key, image.contains(key) ? image.value(key) : QVariant(-1.0));
    if (result.contains(ParameterKeys::kSettingName))
        SetParameter(result, ParameterKeys::kSettingName, SizePresetsDisplayName());

    int ow = -1;
    int oh = -1;
    if (image.contains(kOriginalWidth)) {
        ow = GetIntParameter(image, kOriginalWidth);
        SetParameter(result, kOriginalWidth, ow);
    }
    if (image.contains(kOriginalHeight)) {
        oh = GetIntParameter(image, kOriginalHeight);
        SetParameter(result, kOriginalHeight, oh);
    }

    if (!source.contains(kHeight) || !source.contains(kWidth))
        return;
    // Read checked: a side that is not a finite number reads as 0, that is unset.
    double th = GetDoubleParameter(source, kHeight);
    double tw = GetDoubleParameter(source, kWidth);

    // A size of 0 or less is no size either.
    if (ow <= 0 || oh <= 0) {
        IHostAdapter* const host = Host();
        const auto cached = originalSizes.constFind(n);
        std::shared_ptr<Image<unsigned char>> loaded;
        if (cached != originalSizes.constEnd()) {
            ow = cached->first;
            oh = cached->second;
        } else if (host && host->IsStandaloneHost() && ::FetchImageAsEightBit(*host, n, loaded) && loaded) {
            ow = loaded->Width();
            oh = loaded->Height();
            originalSizes.insert(n, qMakePair(ow, oh));
        } else {
            ow = oh = -1;
        }
        SetParameter(result, ParameterKeys::kSettingName, tr("Original Size"));
    }

    if (sizeView) {
        const TolvanSizeModel& remembered = sizeView->Model();
        if (!remembered.EditedByHand()) {
            if (remembered.RememberedHeight() != -1)
                th = remembered.RememberedHeight();
            if (remembered.RememberedWidth() != -1)
                tw = remembered.RememberedWidth();
        }
    }

    if (ow > 0 && oh > 0) {
        const int iw = GetIntParameter(image, kOriginalWidth);
        const int ih = GetIntParameter(image, kOriginalHeight);
        const double newH = (ih == -1 || loadingNeutral || th <= 0) ? oh : th;
        const double newW = (iw == -1 || loadingNeutral || tw <= 0) ? ow : tw;
        if (newH == oh && newW == ow)
            SetParameter(result, ParameterKeys::kSettingName, tr("Original Size"));
        SetParameter(result, kOriginalWidth, ow);
        SetParameter(result, kOriginalHeight, oh);

        if (newH > 0 && newW > 0) {
            TolvanSizeModel model(Host(), gGeneralFilter ? &gGeneralFilter->CurrentParameters() : nullptr);
            model.SetOriginalHeight(oh);
            model.SetOriginalWidth(ow);
            const int unit = GetIntParameter(source, kResizeUnit);
            model.SetUnit(unit);
            if (GetBoolParameter(source, kAutoRotate)) {
                model.SetOrientedSize(newH, newW);
            } else {
                model.SetHeightPixels(true, newH);
                model.SetWidthPixels(true, newW);
            }
            if (unit == DimensionUnits::kPercent) {
                model.SetHeightInUnits(true, GetDoubleParameter(source, kHeightPercentage));
                model.SetWidthInUnits(true, GetDoubleParameter(source, kWidthPercentage));
            }
            const double resolution = GetDoubleParameter(source, kResizedResolution);
            const TolvanSizeModel* const viewModel = sizeView ? &sizeView->Model() : nullptr;
            if (viewModel && viewModel->RememberedResolution() > 0 && !viewModel->EditedByHand()) {
                // The physical size at the remembered resolution stays; the pixels follow.
                model.SetResolutionPerInch(false, viewModel->RememberedResolution());
                model.SetResolutionPerInch(true, resolution);
            } else {
                model.SetResolutionPerInch(false, resolution);
            }
            model.SetMode(GetIntParameter(source, kRetargetMethod), true);

            const bool changed = std::abs(model.WidthPixels() - GetDoubleParameter(image, kWidth)) > kSizeTolerance
                || std::abs(model.HeightPixels() - GetDoubleParameter(image, kHeight)) > kSizeTolerance;
            SetParameter(result, kHeight, model.HeightPixels());
            SetParameter(result, kWidth, model.WidthPixels());

            QRectF crop(0, 0, 1, 1);
            if (changed) {
                crop = CropRectForAspect(QSize(ow, oh),
                    QSize(static_cast<int>(model.WidthPixels()), static_cast<int>(model.HeightPixels())), centre);
            } else if (HasAllCropKeys(image)) {
                const double left = GetDoubleParameter(image, ParameterKeys::kCropLeft);
                const double top = GetDoubleParameter(image, ParameterKeys::kCropTop);
                crop = QRectF(left, top, GetDoubleParameter(image, ParameterKeys::kCropRight) - left,
                    GetDoubleParameter(image, ParameterKeys::kCropBottom) - top);
            }
            SetParameter(result, ParameterKeys::kCropLeft, crop.x());
            SetParameter(result, ParameterKeys::kCropTop, crop.y());
            SetParameter(result, ParameterKeys::kCropRight, crop.x() + crop.width());
            SetParameter(result, ParameterKeys::kCropBottom, crop.y() + crop.height());
        }
    }
    image = result;
}
