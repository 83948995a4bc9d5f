// The target document size of the product editor.
#include "product/TolvanSizeModel.h"

#include "app/IHostAdapter.h"
#include "base/FilterParameters.h"
#include "base/TolvanParameterKeys.h"
#include "render/RenderLimits.h"

#include <algorithm>
#include <cmath>

using namespace TolvanParameterKeys;

namespace {

constexpr double kMinimumSide = 4.0;
// Limits a difference of aspects, not of pixels: for an original of 4000 by 3000, 1200 by 900 is
// in proportion, while 1200 by 901 is off by about 0.0015.
constexpr double kProportionTolerance = 1e-6;

bool IsPhysicalUnit(int unit)
{
    return unit >= DimensionUnits::kInches && unit <= DimensionUnits::kLast;
}

void EnsureMetaTypesRegistered()
{
    static const bool registered = (RegisterImageSizeMetaTypes(), true);
    Q_UNUSED(registered);
}

} // namespace

// Both sides start at the document's size, or at 0 without a host. The model keeps both pointers
// and reads through them later, so the host and the map must outlive it.
TolvanSizeModel::TolvanSizeModel(
    IHostAdapter* hostAdapter, const FilterParameters* parameters, QObject* parent)
    : QObject(parent)
    , host(hostAdapter)
    , currentParameters(parameters)
    , mode(kResize)
{
    EnsureMetaTypesRegistered();
    const Vector2<int> document = DocumentSize();
    const double resolution = GetDoubleParameter(CurrentParameters(), kOriginalResolution);
    height = ImageSize(
        DimensionUnits::kPixels, ResolutionUnits::kPixelsPerInch, document.y, document.y, resolution);
    width = ImageSize(
        DimensionUnits::kPixels, ResolutionUnits::kPixelsPerInch, document.x, document.x, resolution);
}

FilterParameters TolvanSizeModel::CurrentParameters() const
{
    return currentParameters ? *currentParameters : FilterParameters();
}

Vector2<int> TolvanSizeModel::DocumentSize() const
{
    if (!host)
        return Vector2<int>(0, 0);
    const IntRect document = host->GetDocumentRect();
    return Vector2<int>(std::max(0, document.Width()), std::max(0, document.Height()));
}

// QObject cannot be copied, so the fields are taken over one by one and signal connections are
// not. The copy reads the same host and map as other.
TolvanSizeModel::TolvanSizeModel(const TolvanSizeModel& other, QObject* parent)
    : QObject(parent)
    , host(other.host)
    , currentParameters(other.currentParameters)
    , mode(other.mode)
    , height(other.height)
    , width(other.width)
    , widthLastTouched(other.widthLastTouched)
    , rememberedHeight(other.rememberedHeight)
    , rememberedWidth(other.rememberedWidth)
    , rememberedResolution(other.rememberedResolution)
    , editedByHand(other.editedByHand)
{
}

double TolvanSizeModel::ResolutionPerInch() const
{
    return height.ResolutionIn(ResolutionUnits::kPixelsPerInch);
}

double TolvanSizeModel::MaximumWidthInUnit() const
{
    ImageSize largest = width;
    largest.SetPixels(kMaxRenderSide);
    return largest.ValueInCurrentUnit();
}

// The result is above 0 in every case, which SetMode and HeightFollowsWidth need because they
// divide by it.
double TolvanSizeModel::OriginalAspect() const
{
    const std::int32_t originalWidth = width.OriginalPixels();
    const std::int32_t originalHeight = height.OriginalPixels();
    if (originalWidth <= 0 || originalHeight <= 0)
        return 1.0;
    return static_cast<double>(originalWidth) / static_cast<double>(originalHeight);
}

bool TolvanSizeModel::InProportion() const
{
    return height.Pixels() != 0.0
        && std::abs(width.Pixels() / height.Pixels() - OriginalAspect()) < kProportionTolerance;
}

// Returns whether a side changed. kResize corrects one side: with an original of 4000 by 3000 and
// a width of 1200, the implied height is 900. A height of 600 shrinks the width to 800 if the
// width was edited last; otherwise the height becomes 900. Other modes leave the sides as they
// are.
bool TolvanSizeModel::SetMode(ImageResizeModes::mode_type newMode, bool quiet)
{
    mode = newMode;
    if (mode != kResize)
        return false;

    const double aspect = OriginalAspect();
    const double proportionalHeight = width.Pixels() / aspect;
    if (height.Pixels() < proportionalHeight && widthLastTouched) {
        // The height is short of what the width implies: the width shrinks to fit the box.
        if (width.Pixels() == -1.0 || InProportion())
            return false;
        const bool changed = width.SetPixels(height.Pixels() * aspect);
        if (changed && !quiet)
            emit WidthChanged(width, ValueUpdateTrigger::kAspectRatioKept);
        return changed;
    }

    if (height.Pixels() == -1.0 || InProportion())
        return false;
    const bool changed = height.SetPixels(proportionalHeight);
    if (changed && !quiet)
        emit HeightChanged(height, ValueUpdateTrigger::kAspectRatioKept);
    return changed;
}

// Writes the side directly instead of through SetHeightPixels, so the call does not bounce back
// and widthLastTouched keeps naming the edited side. Only the following side is signalled; the
// caller learns of its own edit from the return value.
void TolvanSizeModel::HeightFollowsWidth(bool independent)
{
    if (mode != kResize || independent || InProportion())
        return;
    if (height.SetPixels(width.Pixels() / OriginalAspect()))
        emit HeightChanged(height, ValueUpdateTrigger::kAspectRatioKept);
}

void TolvanSizeModel::WidthFollowsHeight(bool independent)
{
    if (mode != kResize || independent || InProportion())
        return;
    if (width.SetPixels(height.Pixels() * OriginalAspect()))
        emit WidthChanged(width, ValueUpdateTrigger::kAspectRatioKept);
}

bool TolvanSizeModel::SetWidthInUnits(bool independent, double value)
{
    if (!std::isfinite(value))
        return false;
    // Set even when the value turns out unchanged, because SetMode goes by the last side
    // addressed. A non-finite value has already returned without touching it.
    widthLastTouched = true;
    const bool changed = width.SetValueInUnits(value);
    if (changed)
        HeightFollowsWidth(independent);
    return changed;
}

bool TolvanSizeModel::SetHeightInUnits(bool independent, double value)
{
    if (!std::isfinite(value))
        return false;
    widthLastTouched = false;
    const bool changed = height.SetValueInUnits(value);
    if (changed)
        WidthFollowsHeight(independent);
    return changed;
}

bool TolvanSizeModel::SetWidthPixels(bool independent, double pixels)
{
    if (!std::isfinite(pixels))
        return false;
    widthLastTouched = true;
    const bool changed = width.SetPixels(pixels);
    if (changed)
        HeightFollowsWidth(independent);
    return changed;
}

bool TolvanSizeModel::SetHeightPixels(bool independent, double pixels)
{
    if (!std::isfinite(pixels))
        return false;
    widthLastTouched = false;
    const bool changed = height.SetPixels(pixels);
    if (changed)
        WidthFollowsHeight(independent);
    return changed;
}

// Makes no other side follow and sends no signal. Set both originals before the sides, since the
// proportion rules and SetOrientedSize read the pair.
bool TolvanSizeModel::SetOriginalWidth(double pixels)
{
    return width.SetOriginal(pixels);
}

bool TolvanSizeModel::SetOriginalHeight(double pixels)
{
    return height.SetOriginal(pixels);
}

// Returns whether the sides were exchanged, not whether the model changed. It sends no signal and
// leaves widthLastTouched as it was.
bool TolvanSizeModel::SetOrientedSize(double heightValue, double widthValue)
{
    if (!std::isfinite(heightValue) || !std::isfinite(widthValue))
        return false;
    const std::int32_t originalWidth = width.OriginalPixels();
    const std::int32_t originalHeight = height.OriginalPixels();
    double newHeight = heightValue;
    double newWidth = widthValue;
    bool swapped = false;
    // A landscape original takes the longer value as its width: a height of 800 and a width of 600
    // become 800 wide and 600 high. A square original passes both branches and keeps the sides as
    // given.
    if (originalHeight < originalWidth) {
        newHeight = std::min(heightValue, widthValue);
        newWidth = std::max(heightValue, widthValue);
        swapped = heightValue > widthValue;
    } else if (originalHeight > originalWidth && widthValue > heightValue) {
        newHeight = widthValue;
        newWidth = heightValue;
        swapped = true;
    }
    height.SetPixels(newHeight);
    width.SetPixels(newWidth);
    return swapped;
}

void TolvanSizeModel::Swap()
{
    // Both old values are read before either is written, and both sides are written before the
    // first signal, so a slot sees the finished pair. With kUserEdit as the reason,
    // ShouldCropReset answers true.
    const double oldWidth = width.Pixels();
    const double oldHeight = height.Pixels();
    width.SetPixels(oldHeight);
    height.SetPixels(oldWidth);
    emit HeightChanged(height, ValueUpdateTrigger::kUserEdit);
    emit WidthChanged(width, ValueUpdateTrigger::kUserEdit);
}

void TolvanSizeModel::ResetToOriginal()
{
    height.SetPixels(height.OriginalPixels());
    width.SetPixels(width.OriginalPixels());
    emit HeightChanged(height, ValueUpdateTrigger::kUserEdit);
    emit WidthChanged(width, ValueUpdateTrigger::kUserEdit);
}

bool TolvanSizeModel::SetUnit(int code)
{
    height.SetUnit(code);
    return width.SetUnit(code);
}

bool TolvanSizeModel::SetResolutionUnit(int code)
{
    height.SetResolutionUnit(code);
    return width.SetResolutionUnit(code);
}

// The value is in the current resolution unit. WidthChanged goes out before the height has the new
// resolution, so a directly connected slot should rely on the size it receives, not on the height.
bool TolvanSizeModel::SetResolution(bool apply, double value)
{
    if (!std::isfinite(value))
        return false;
    const bool widthChanged = width.SetResolutionKeepingUnitValue(apply, value);
    if (widthChanged && IsPhysicalUnit(width.Unit()))
        emit WidthChanged(width, ValueUpdateTrigger::kResolutionFollowed);
    const bool heightChanged = height.SetResolutionKeepingUnitValue(apply, value);
    if (heightChanged && IsPhysicalUnit(height.Unit()))
        emit HeightChanged(height, ValueUpdateTrigger::kResolutionFollowed);
    return widthChanged || heightChanged;
}

bool TolvanSizeModel::SetResolutionPerInch(bool apply, double pixelsPerInch)
{
    if (!std::isfinite(pixelsPerInch))
        return false;
    // The unit is borrowed for one call and then put back; the non-finite case returns before the
    // switch. Signals sent in between carry sizes set to pixels per inch.
    const int previousUnit = ResolutionUnit();
    SetResolutionUnit(ResolutionUnits::kPixelsPerInch);
    const bool changed = SetResolution(apply, pixelsPerInch);
    SetResolutionUnit(previousUnit);
    return changed;
}

// The order matters: originals, pixel sides, unit, percentages, resolution, mode. Returns true
// when a stored value had to be replaced or a later step reports a change.
bool TolvanSizeModel::LoadFromParameters(bool modeFromMap, bool keepCurrentResolution, bool& tooSmall)
{
    tooSmall = false;
    const FilterParameters parameters = CurrentParameters();
    const Vector2<int> document = DocumentSize();
    bool changed = false;

    // The getters read an absent or non-finite side as 0, so it takes the document's size too.
    const auto readSide = [&changed](double stored, int documentSide) {
        double side = stored;
        if (!(side > 0.0)) {
            side = documentSide;
            changed = true;
        }
        if (side > kMaxRenderSide) {
            side = kMaxRenderSide;
            changed = true;
        }
        return side;
    };
    const double h = readSide(GetDoubleParameter(parameters, kHeight), document.y);
    const double w = readSide(GetDoubleParameter(parameters, kWidth), document.x);
    // Checked before the first write, so a refusal leaves the model as it was. A side of 0 from an
    // empty document ends here too.
    if (h < kMinimumSide || w < kMinimumSide) {
        tooSmall = true;
        return false;
    }

    const int storedOriginalHeight = GetIntParameter(parameters, kOriginalHeight);
    const int storedOriginalWidth = GetIntParameter(parameters, kOriginalWidth);
    int originalHeight = storedOriginalHeight;
    int originalWidth = storedOriginalWidth;
    // Replaced as a pair, so that the aspect does not mix a stored side with one of the document.
    if (originalHeight <= 0 || originalWidth <= 0) {
        originalHeight = document.y;
        originalWidth = document.x;
    }
    changed |= originalHeight != storedOriginalHeight || originalWidth != storedOriginalWidth;
    height.SetOriginal(originalHeight);
    width.SetOriginal(originalWidth);

    if (GetBoolParameter(parameters, kAutoRotate)) {
        changed |= SetOrientedSize(h, w);
    } else {
        height.SetPixels(h);
        width.SetPixels(w);
    }

    // Must precede the percentages, since SetValueInUnits takes its number in the unit in force.
    SetUnit(GetIntParameter(parameters, kResizeUnit));

    // Percent keeps the stored percentages, except that a side stored at its original is 100 %.
    if (DimensionUnit() == DimensionUnits::kPercent) {
        // The operator |= evaluates its right side even when changed is already true; a
        // short-circuiting || would skip the setter.
        changed |= height.SetValueInUnits(
            h == originalHeight ? 100.0 : GetDoubleParameter(parameters, kHeightPercentage));
        changed |= width.SetValueInUnits(
            w == originalWidth ? 100.0 : GetDoubleParameter(parameters, kWidthPercentage));
    }

    const double storedResolution = GetDoubleParameter(parameters, kResizedResolution);
    if (keepCurrentResolution) {
        // Keep the physical size the stored pixels have at the stored resolution, at the
        // model's own resolution.
        ImageSize storedHeight = height;
        ImageSize storedWidth = width;
        // With inches as the unit, 3000 pixels stored at 300 per inch are 10 inches, which become
        // 1500 pixels in a model at 150 per inch. The copies take the stored resolution so that
        // height and width keep theirs.
        storedHeight.SetResolutionKeepingPixels(false, storedResolution);
        storedWidth.SetResolutionKeepingPixels(false, storedResolution);
        if (DimensionUnit() != DimensionUnits::kPixels) {
            changed |= height.SetValueInUnits(storedHeight.ValueInCurrentUnit());
            changed |= width.SetValueInUnits(storedWidth.ValueInCurrentUnit());
        }
    } else {
        height.SetResolutionKeepingPixels(false, storedResolution);
        width.SetResolutionKeepingPixels(false, storedResolution);
    }

    const ImageResizeModes::mode_type newMode
        = modeFromMap ? GetIntParameter(parameters, kRetargetMethod) : mode;
    // The one step of the load that can signal. It runs even when the mode stays, since the sides
    // are new. Loading does not set widthLastTouched, so the last edit still picks the side to
    // correct.
    changed |= SetMode(newMode, false);
    return changed;
}

void TolvanSizeModel::RememberTargetSize()
{
    const FilterParameters parameters = CurrentParameters();
    // The values come from the map, not from the model's own sides, and later changes to the map
    // do not reach them.
    editedByHand = false;
    rememberedHeight = GetDoubleParameter(parameters, kHeight);
    rememberedWidth = GetDoubleParameter(parameters, kWidth);
    rememberedResolution = GetDoubleParameter(parameters, kResizedResolution);
}

void TolvanSizeModel::ForgetTargetSize()
{
    // -1 marks the sides as none, while the resolution falls back to the model's own. editedByHand
    // is left as it stands.
    rememberedHeight = -1.0;
    rememberedWidth = -1.0;
    rememberedResolution = ResolutionPerInch();
}
