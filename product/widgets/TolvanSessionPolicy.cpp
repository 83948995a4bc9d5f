// The product editor's rules for parameters and images, asked by its filter session.
#include "product/widgets/TolvanSessionPolicy.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "product/ImageSize.h"
#include "product/TolvanCropPlacement.h"
#include "product/TolvanSizeModel.h"
#include "ui/FetchImageAsEightBit.h"
#include "ui/FilterSession.h"

#include <QSettings>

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

TolvanSessionPolicy::TolvanSessionPolicy(
    TolvanCropPlacement& crop, PresetNameSource presetName, SizeModelSource sizeModel)
    : crop(crop)
    , presetName(std::move(presetName))
    , sizeModel(std::move(sizeModel))
{
}

void TolvanSessionPolicy::ClearSizeParameters(FilterParameters& map)
{
    SetParameter(map, kOriginalWidth, -1);
    SetParameter(map, kOriginalHeight, -1);
    SetParameter(map, kWidth, -1.0);
    SetParameter(map, kHeight, -1.0);
}

void TolvanSessionPolicy::ResetToOriginalSize(FilterParameters& current)
{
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

bool TolvanSessionPolicy::ParameterNeedsRedraw(int key)
{
    switch (key) {
    case ParameterKeys::kCropLeft:
    case ParameterKeys::kCropTop:
    case ParameterKeys::kCropRight:
    case ParameterKeys::kCropBottom:
    case kResizeUnit:
    case kAutoRotate:
    case kRenderRun:
    case kScripted:
    case kDuplicateImage:
    case kOriginalWidth:
    case kOriginalHeight:
    case kWidthLastTouched:
        return false;
    default:
        return true;
    }
}

void TolvanSessionPolicy::ParametersForNewImage(FilterSession& session, FilterParameters& out)
{
    FilterSessionPolicy::ParametersForNewImage(session, out);
    ClearSizeParameters(out);
}

void TolvanSessionPolicy::ImageStateStoring(FilterSession& session, int imageId, const BatchImageState& state)
{
    IHostAdapter* const host = session.Host();
    // A state that never had its image loaded knows no size.
    if (host && !state.layerRect.IsEmpty() && host->GetImageIDs().contains(imageId)) {
        FilterParameters parameters = host->GetImageParameters(imageId);
        SetParameter(parameters, kOriginalHeight, state.layerRect.Height());
        SetParameter(parameters, kOriginalWidth, state.layerRect.Width());
        host->SetImageParameters(imageId, parameters);
    }
}

void TolvanSessionPolicy::ImageLoadedAnew(FilterSession& session, int imageId)
{
    IHostAdapter* const host = session.Host();
    if (host && host->IsStandaloneHost() && host->GetImageIDs().contains(imageId)) {
        FilterParameters parameters = host->GetImageParameters(imageId);
        ClearSizeParameters(parameters);
        host->SetImageParameters(imageId, parameters);
    }
}

TolvanSessionPolicy::ShownImageName TolvanSessionPolicy::NameShownImage(
    FilterSession& session, int oldId, int newId)
{
    ShownImageName shown;
    IHostAdapter* const host = session.Host();
    if (!host)
        return shown;
    FilterParameters map = host->GetImageParameters(newId);
    shown.name = map.contains(ParameterKeys::kSettingModified) ? GetStringParameter(map, ParameterKeys::kSettingName)
                                                               : QString();
    shown.switched = oldId != newId && host->IsStandaloneHost();
    if (shown.switched) {
        if (shown.name.isEmpty() || shown.name == tr("Factory Default")) {
            shown.name = tr("Original Size");
            SetParameter(map, ParameterKeys::kSettingName, shown.name);
            SetParameter(map, ParameterKeys::kSettingModified, false);
        }
        host->SetImageParameters(newId, map);
        shown.modified = GetBoolParameter(map, ParameterKeys::kSettingModified);
    } else {
        shown.name = tr("Original Size");
        if (map.contains(ParameterKeys::kSettingName))
            SetParameter(map, ParameterKeys::kSettingName, shown.name);
        host->SetImageParameters(newId, map);
    }
    return shown;
}

bool TolvanSessionPolicy::ShouldLoadLastSettings(FilterSession& session)
{
    IHostAdapter* const host = session.Host();
    if (host && host->IsStandaloneHost())
        return true;
    if (!session.HasFilter())
        return true;
    const FilterParameters& parameters = session.Parameters();
    return GetBoolParameter(parameters, kRenderRun) || !GetBoolParameter(parameters, kValidHostParameters);
}

void TolvanSessionPolicy::PrepareToAccept(FilterSession& session)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    const bool duplicate = ReadBoolPreference(settings, QLatin1String(PreferenceKeys::kDuplicate), false);
    if (session.HasFilter())
        SetParameter(session.Parameters(), kDuplicateImage, duplicate);
}

void TolvanSessionPolicy::AdjustLastSettings(FilterSession& session)
{
    if (!session.HasFilter())
        return;
    FilterParameters& current = session.Parameters();
    // The resolution the setting was made for becomes the original's; a missing or unusable
    // one leaves the original resolution as it was.
    const double resolution = GetDoubleParameter(current, kResizedResolution);
    if (resolution > 0)
        SetParameter(current, kOriginalResolution, resolution);
    ResetToOriginalSize(current);
}

void TolvanSessionPolicy::AdjustNeutralSettings(FilterSession& session)
{
    if (session.HasFilter())
        ResetToOriginalSize(session.Parameters());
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
void TolvanSessionPolicy::MergeParametersIntoImage(
    FilterSession& session, const FilterParameters& source, FilterParameters& imageParameters, int imageId)
{
    FilterParameters& image = imageParameters;
    const int n = imageId;
    FilterParameters result = source;
    NonFiniteSideAsUnset(result, kWidth);
    NonFiniteSideAsUnset(result, kHeight);

    const QPointF centre = crop.ComputeSmartCropCenter(n, image);
    const TolvanSizeModel* const viewModel = sizeModel ? sizeModel() : nullptr;
    for (const int key : { kSmartCropCenterX, kSmartCropCenterY })
        SetParameter(result, key, image.contains(key) ? image.value(key) : QVariant(-1.0));
    if (result.contains(ParameterKeys::kSettingName))
        SetParameter(result, ParameterKeys::kSettingName, presetName ? presetName() : QString());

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
        IHostAdapter* const host = session.Host();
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

    if (viewModel) {
        const TolvanSizeModel& remembered = *viewModel;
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
        const double newH = (ih == -1 || session.LoadingNeutral() || th <= 0) ? oh : th;
        const double newW = (iw == -1 || session.LoadingNeutral() || tw <= 0) ? ow : tw;
        if (newH == oh && newW == ow)
            SetParameter(result, ParameterKeys::kSettingName, tr("Original Size"));
        SetParameter(result, kOriginalWidth, ow);
        SetParameter(result, kOriginalHeight, oh);

        if (newH > 0 && newW > 0) {
            TolvanSizeModel model(session.Host(), session.HasFilter() ? &session.Parameters() : nullptr);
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

            QRectF cropRect(0, 0, 1, 1);
            if (changed) {
                cropRect = CropRectForAspect(QSize(ow, oh),
                    QSize(static_cast<int>(model.WidthPixels()), static_cast<int>(model.HeightPixels())), centre);
            } else if (HasAllCropKeys(image)) {
                const double left = GetDoubleParameter(image, ParameterKeys::kCropLeft);
                const double top = GetDoubleParameter(image, ParameterKeys::kCropTop);
                cropRect = QRectF(left, top, GetDoubleParameter(image, ParameterKeys::kCropRight) - left,
                    GetDoubleParameter(image, ParameterKeys::kCropBottom) - top);
            }
            SetParameter(result, ParameterKeys::kCropLeft, cropRect.x());
            SetParameter(result, ParameterKeys::kCropTop, cropRect.y());
            SetParameter(result, ParameterKeys::kCropRight, cropRect.x() + cropRect.width());
            SetParameter(result, ParameterKeys::kCropBottom, cropRect.y() + cropRect.height());
        }
    }
    image = result;
}
