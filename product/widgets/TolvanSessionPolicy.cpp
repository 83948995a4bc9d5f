// The product editor's rules for parameters and images, asked by its filter session.
#include "product/widgets/TolvanSessionPolicy.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/ImageTargetDecision.h"
#include "product/TolvanCropPlacement.h"
#include "product/TolvanSizeModel.h"
#include "ui/FetchImageAsEightBit.h"
#include "ui/FilterSession.h"

#include <QSettings>

#include <memory>

using namespace TolvanParameterKeys;

// Adjusts the size, crop and name entries of parameter maps when images are loaded, switched,
// merged or reset. A batch image's map is copied from the host, changed and written back, while
// the resets change the session's current map in place. MergeParametersIntoImage gathers facts
// from the crop rules, the preset name, the size model and the size cache, and leaves the decision
// to DecideImageTarget. The crop rules are held by reference and must outlive this object; the two
// sources may be empty functions and are asked at each merge.
TolvanSessionPolicy::TolvanSessionPolicy(
    TolvanCropPlacement& crop, PresetNameSource presetName, SizeModelSource sizeModel)
    : crop(crop)
    , presetName(std::move(presetName))
    , sizeModel(std::move(sizeModel))
{
}

void TolvanSessionPolicy::ClearSizeParameters(FilterParameters& map)
{
    // -1 stands for unknown. The originals are stored as ints and the targets as doubles, matching
    // the getters that read them.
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
    // Target width and height are not listed, so changing them does redraw. A key nobody has
    // listed falls to the default, which costs a needless render rather than leaving a stale
    // picture.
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
    // The base class fills the map first; clearing the sizes before that call could let it put the
    // old ones back.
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
    // A name counts only when the map also has the modified mark. Without the mark it reads as
    // empty, so a switch to that image names it "Original Size".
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
        // Here the result's modified flag stays false whatever the map's mark says, and the mark
        // itself is not changed. The name is replaced only where the map already has one, so no
        // new key is added.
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
    // An unset preference reads as false, so a duplicate mark left in the map by an earlier run is
    // overwritten either way.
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
    // The reset touches sizes, crop and name but neither resolution, so the value just taken over
    // survives it.
    ResetToOriginalSize(current);
}

void TolvanSessionPolicy::AdjustNeutralSettings(FilterSession& session)
{
    if (session.HasFilter())
        ResetToOriginalSize(session.Parameters());
}

void TolvanSessionPolicy::MergeParametersIntoImage(
    FilterSession& session, const FilterParameters& source, FilterParameters& imageParameters, int imageId)
{
    ImageTargetFacts facts;
    // Estimated for the image now when unknown, and kept in its map.
    facts.smartCropCentre = crop.ComputeSmartCropCenter(imageId, imageParameters);
    // Passed as a function so that the image is loaded only if the decision asks for its size. It
    // captures this object and the session by reference, so it must not be called after either is
    // gone.
    facts.measureOriginal = [this, &session, imageId]() -> QSize {
        // The cache goes by index alone: if an index comes to mean another image, the old size is
        // returned until ClearOriginalSizeCache is called.
        const auto cached = originalSizes.constFind(imageId);
        if (cached != originalSizes.constEnd())
            return QSize(cached->first, cached->second);
        IHostAdapter* const host = session.Host();
        std::shared_ptr<Image<unsigned char>> loaded;
        if (host && host->IsStandaloneHost() && ::FetchImageAsEightBit(*host, imageId, loaded) && loaded) {
            originalSizes.insert(imageId, qMakePair(loaded->Width(), loaded->Height()));
            return QSize(loaded->Width(), loaded->Height());
        }
        // A failed load gives an invalid QSize and is not cached, so the next request tries again.
        return QSize();
    };
    facts.presetName = presetName ? presetName() : QString();
    const TolvanSizeModel* const viewModel = sizeModel ? sizeModel() : nullptr;
    // Sizes edited by hand are not offered as remembered ones; the field then keeps its default,
    // as it does before the view has a model.
    if (viewModel && !viewModel->EditedByHand())
        facts.remembered = RememberedTargetSize {
            viewModel->RememberedWidth(), viewModel->RememberedHeight(), viewModel->RememberedResolution()
        };
    facts.loadingNeutral = session.LoadingNeutral();
    if (session.HasFilter())
        facts.current = session.Parameters();
    // The image's old map is an input here and is then replaced whole, so an entry the decision
    // does not return is lost. The smart-crop centre is computed earlier because it may add to
    // that old map.
    imageParameters = DecideImageTarget(source, imageParameters, facts);
}
