// One side of the document size and its unit conversions.
#include "product/ImageSize.h"

#include "product/ValueUpdateTrigger.h"
#include "render/RenderLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kCentimetresPerInch = 2.54;
constexpr double kMinimumPixels = 4.0;
constexpr double kMinimumResolution = 1.0; // pixels per inch
constexpr double kLengthTolerance = 0.01; // in the side's unit
constexpr double kResolutionTolerance = 0.001;

double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The resolution per inch of a value given in a resolution unit; 1 for an unknown unit.
double PerInch(double value, int resolutionUnit)
{
    switch (resolutionUnit) {
    case ResolutionUnits::kPixelsPerInch:
        return value;
    case ResolutionUnits::kPixelsPerCentimetre:
        return value * kCentimetresPerInch;
    default:
        return 1.0;
    }
}

// Unit codes are compared unsigned, so a negative code counts as beyond the last one.
bool IsCodeWithin(int code, int last)
{
    return static_cast<unsigned>(code) <= static_cast<unsigned>(last);
}

} // namespace

ImageSize::ImageSize(
    int unitCode, int resolutionUnitCode, double originalPixels, double valueInUnit, double resolutionInUnit)
    : pixels(0.0)
    , original(FiniteOrZero(originalPixels))
    , resolution(std::max(PerInch(FiniteOrZero(resolutionInUnit), resolutionUnitCode), kMinimumResolution))
    , unit(unitCode)
    , resolutionUnit(resolutionUnitCode)
{
    SetValueInUnits(FiniteOrZero(valueInUnit));
}

std::int32_t ImageSize::OriginalPixels() const
{
    // Truncation of a double outside the int range is undefined, so hold it first.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(original), lowest, highest));
}

// The order of every product and quotient below is part of the contract: it makes results
// reproducible to the last bit (2.54 cm at 300 pixels per inch is exactly 300 pixels).
double ImageSize::ValueInUnit(int unitCode) const
{
    const double p = pixels;
    const double r = resolution;
    switch (unitCode) {
    case DimensionUnits::kPixels:
        return p;
    case DimensionUnits::kPercent:
        return original > 0.0 ? p / original * 100.0 : 100.0;
    case DimensionUnits::kInches:
        return p / r;
    case DimensionUnits::kCentimetres:
        return p / (r / kCentimetresPerInch);
    case DimensionUnits::kMillimetres:
        return p / (r / kCentimetresPerInch) * 10.0;
    case DimensionUnits::kPoints:
        return p / r * 72.0;
    case DimensionUnits::kPicas:
        return p / r * 6.0;
    default:
        return 1.0;
    }
}

double ImageSize::PixelsFromValue(double v) const
{
    const double r = resolution;
    switch (unit) {
    case DimensionUnits::kPixels:
        return v;
    case DimensionUnits::kPercent:
        return v / 100.0 * original;
    case DimensionUnits::kInches:
        return v * r;
    case DimensionUnits::kCentimetres:
        return v * (r / kCentimetresPerInch);
    case DimensionUnits::kMillimetres:
        return v * ((r / kCentimetresPerInch) / 10.0);
    case DimensionUnits::kPoints:
        return r * v / 72.0;
    case DimensionUnits::kPicas:
        return r * v / 6.0;
    default:
        return 0.0; // clamped to the minimum below
    }
}

double ImageSize::ResolutionIn(int resolutionUnitCode) const
{
    return resolutionUnitCode == ResolutionUnits::kPixelsPerCentimetre ? resolution / kCentimetresPerInch
                                                                       : resolution;
}

bool ImageSize::SetValueInUnits(double value)
{
    if (!std::isfinite(value))
        return false;
    const bool changed = std::abs(ValueInCurrentUnit() - value) > kLengthTolerance;
    const double asked = PixelsFromValue(value);
    // A product can overflow to infinity; the clamp brings it back to the limit.
    pixels = std::clamp(asked, kMinimumPixels, static_cast<double>(kMaxRenderSide));
    requestedPixels = std::isfinite(asked) ? asked : pixels;
    if (original == 0.0)
        original = pixels;
    return changed;
}

bool ImageSize::SetPixels(double newPixels)
{
    if (!std::isfinite(newPixels))
        return false;
    // A length given in pixels is what was asked for, even when it is the one already held.
    if (!(std::abs(newPixels - pixels) > kLengthTolerance)) {
        requestedPixels = pixels;
        return false;
    }
    pixels = newPixels;
    requestedPixels = newPixels;
    return true;
}

bool ImageSize::SetOriginal(double newOriginal)
{
    if (!std::isfinite(newOriginal))
        return false;
    original = newOriginal;
    return true;
}

bool ImageSize::SetResolutionKeepingUnitValue(bool apply, double value)
{
    if (!std::isfinite(value))
        return false;
    value = std::max(value, kMinimumResolution);
    const bool changed = std::abs(DisplayedResolution() - value) > kResolutionTolerance;
    ImageSize asked = *this;
    asked.pixels = requestedPixels;
    const double valueInUnit = asked.ValueInCurrentUnit();
    resolution = std::max(PerInch(value, resolutionUnit), kMinimumResolution);
    if (!apply)
        return false;
    if (unit != DimensionUnits::kPixels)
        SetValueInUnits(valueInUnit);
    return changed;
}

bool ImageSize::SetResolutionKeepingPixels(bool apply, double pixelsPerInch)
{
    if (!std::isfinite(pixelsPerInch))
        return false;
    pixelsPerInch = std::max(pixelsPerInch, kMinimumResolution);
    const bool changed = std::abs(resolution - pixelsPerInch) > kResolutionTolerance;
    resolution = pixelsPerInch;
    if (!apply)
        return false;
    if (unit != DimensionUnits::kPixels)
        SetValueInUnits(ValueInCurrentUnit());
    return changed;
}

bool ImageSize::SetUnit(int code)
{
    if (!IsCodeWithin(code, DimensionUnits::kLast))
        return false;
    const bool changed = code != unit;
    unit = code;
    return changed;
}

bool ImageSize::SetResolutionUnit(int code)
{
    if (!IsCodeWithin(code, ResolutionUnits::kLast) || code == resolutionUnit)
        return false;
    resolutionUnit = code;
    return true;
}

void RegisterImageSizeMetaTypes()
{
    qRegisterMetaType<ImageSize>("ImageSize");
    qRegisterMetaType<ValueUpdateTrigger::source_type>("ValueUpdateTrigger::source_type");
}
