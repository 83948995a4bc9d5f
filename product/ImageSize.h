// One side (width or height) of the document the product produces, in every unit the user may
// read it in.
#pragma once

#include <QMetaType>

#include <cstdint>

// Codes of the unit a side is shown and typed in; also the stored value of the resize-unit
// parameter. The order is that of the size view's unit menu.
namespace DimensionUnits {
constexpr int kPixels = 0;
constexpr int kPercent = 1;
constexpr int kInches = 2;
constexpr int kCentimetres = 3;
constexpr int kMillimetres = 4;
constexpr int kPoints = 5;
constexpr int kPicas = 6;
constexpr int kLast = kPicas;
} // namespace DimensionUnits

// Codes of the unit the resolution is shown and typed in. It is always stored per inch.
namespace ResolutionUnits {
constexpr int kPixelsPerInch = 0;
constexpr int kPixelsPerCentimetre = 1;
constexpr int kLast = kPixelsPerCentimetre;
} // namespace ResolutionUnits

// Plain value: a length in pixels, the original length that percent refers to, the resolution
// in pixels per inch, and the units the user sees. Every assignment through a unit keeps the
// pixel length within 4 .. kMaxRenderSide; SetPixels alone does not clamp.
//
// Invariants the setters keep: the resolution is at least 1 pixel per inch, and no field ever
// holds NaN or an infinity (a non-finite argument is refused: nothing changes, the result is
// false). Changes are reported only beyond 0.01 in the unit (lengths) and 0.001 (resolutions).
class ImageSize {
public:
    // A side of 4 pixels at 1 pixel per inch, in pixels, with an unknown original.
    ImageSize() = default;
    // Stores original and units, takes the resolution in resolutionUnit (raised to 1 pixel per
    // inch; an unknown resolution unit gives 1 pixel per inch), then sets the length with
    // SetValueInUnits. Non-finite numbers are read as 0.
    ImageSize(int unit, int resolutionUnit, double original, double valueInUnit, double resolution);
    virtual ~ImageSize() = default;

    ImageSize(const ImageSize&) = default;
    ImageSize& operator=(const ImageSize&) = default;

    double Pixels() const { return pixels; }
    // The reference length of percent; 0 while unknown.
    double Original() const { return original; }
    // The original truncated toward zero (held to the int range).
    std::int32_t OriginalPixels() const;
    int Unit() const { return unit; }
    int ResolutionUnit() const { return resolutionUnit; }

    // The pixel length in the side's own unit.
    double ValueInCurrentUnit() const { return ValueInUnit(unit); }
    // The pixel length in the given unit; 1 for an unknown code. In percent, a side whose
    // original is not above 0 is its own reference and reads as 100.
    double ValueInUnit(int unitCode) const;
    // The resolution in pixels per centimetre for code 1, per inch for any other code.
    double ResolutionIn(int resolutionUnitCode) const;
    // The resolution in the side's own resolution unit.
    double DisplayedResolution() const { return ResolutionIn(resolutionUnit); }

    // Sets the length from a value in the side's unit; the pixels are recomputed and clamped
    // even when the value is within 0.01 of the current one. An unknown original (exactly 0)
    // becomes the new pixel length. True when the value in the unit moved by more than 0.01.
    // The length asked for is kept beside the clamped one (see SetResolutionKeepingUnitValue).
    bool SetValueInUnits(double value);
    // Sets the pixel length unclamped when it moves by more than 0.01; true when it did.
    bool SetPixels(double newPixels);
    // Stores the original as given; false (and nothing stored) when it is not finite.
    bool SetOriginal(double newOriginal);
    // Takes a resolution in the side's resolution unit (raised to 1). With apply, a side shown
    // in a unit other than pixels keeps its value in that unit and its pixels follow; without
    // apply the pixels stay and the result is false. True when the resolution moved by more
    // than 0.001 in the resolution unit and apply was given. The value kept is the one last
    // asked for, not the clamped one: a resolution that held the side at its limit for a while
    // (1 pixel per inch on the way to 150) leaves the physical length as it was.
    bool SetResolutionKeepingUnitValue(bool apply, double value);
    // Takes a resolution per inch (raised to 1). With apply, the pixels are set again through
    // the unit, which keeps them but within 4 .. kMaxRenderSide; without apply the result is
    // false. True when the resolution moved by more than 0.001 and apply was given.
    bool SetResolutionKeepingPixels(bool apply, double pixelsPerInch);
    // Codes outside 0 .. 6 are refused. True when the code differs from the old one. The pixels
    // stay, so the value shown in the new unit follows from them.
    bool SetUnit(int code);
    // Codes outside 0 .. 1 and the code already set give false. The resolution per inch stays.
    bool SetResolutionUnit(int code);

private:
    // The pixel length of a value in the side's unit, before clamping.
    double PixelsFromValue(double value) const;

    double pixels = 4.0;
    // The pixel length last asked for, before the clamp; equal to pixels unless a value in a unit
    // was held to 4 .. kMaxRenderSide.
    double requestedPixels = 4.0;
    double original = 0.0;
    double resolution = 1.0; // pixels per inch
    int unit = DimensionUnits::kPixels;
    int resolutionUnit = ResolutionUnits::kPixelsPerInch;
};

Q_DECLARE_METATYPE(ImageSize)

// Registers ImageSize and the size signals' reason type by name, so that queued connections and
// signal spies can carry them. Safe to call more than once.
void RegisterImageSizeMetaTypes();
