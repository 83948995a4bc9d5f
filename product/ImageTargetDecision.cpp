// The steps of an image's target size and crop.
#include "product/ImageTargetDecision.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "product/ImageSize.h"
#include "product/TolvanSizeModel.h"

#include <QCoreApplication>
#include <QRectF>

#include <cmath>

namespace {

using namespace TolvanParameterKeys;

// A target side differs from the image's when they are more than this many pixels apart.
constexpr double kSizeTolerance = 0.1;

QString OriginalSizeName()
{
    return QCoreApplication::translate("TolvanDialog", "Original Size");
}

// PlaceCrop needs all four edges; with one missing it takes the whole image instead of reading the
// gap as an edge at 0.
bool HasAllCropKeys(const FilterParameters& map)
{
    return map.contains(ParameterKeys::kCropLeft) && map.contains(ParameterKeys::kCropTop)
        && map.contains(ParameterKeys::kCropRight) && map.contains(ParameterKeys::kCropBottom);
}

// A target side given but not a finite number counts as unset: the image's own size.
void NonFiniteSideAsUnset(FilterParameters& map, int key)
{
    const auto it = map.constFind(key);
    // An absent key stays absent. Text that is no number converts to 0, which is finite, and stays
    // as it is.
    if (it != map.constEnd() && !std::isfinite(it.value().toDouble()))
        SetParameter(map, key, -1.0);
}

// In pixels. The brace initialisers here depend on width coming first, whereas SetOrientedSize
// takes the height first.
struct Sides {
    double width = -1.0;
    double height = -1.0;
};

// Step 1.
FilterParameters CarryImageIdentity(
    const FilterParameters& source, const FilterParameters& image, const ImageTargetFacts& facts)
{
    FilterParameters result = source;
    NonFiniteSideAsUnset(result, kWidth);
    NonFiniteSideAsUnset(result, kHeight);
    // The source's centre may belong to another image, so it must not survive: an image without
    // one gets -1, which reads as not computed.
    for (const int key : { kSmartCropCenterX, kSmartCropCenterY })
        SetParameter(result, key, image.contains(key) ? image.value(key) : QVariant(-1.0));
    if (facts.presetName && result.contains(ParameterKeys::kSettingName))
        SetParameter(result, ParameterKeys::kSettingName, *facts.presetName);
    for (const int key : { kOriginalWidth, kOriginalHeight })
        if (image.contains(key))
            SetParameter(result, key, GetIntParameter(image, key));
    return result;
}

// Step 2.
bool HasTargetSize(const FilterParameters& source)
{
    // Tests presence, not value: a source holding -1 passes, and ChooseSides then takes the
    // image's own side.
    return source.contains(kWidth) && source.contains(kHeight);
}

// Step 3: the image's original size, or an empty size when it cannot be had.
QSize LearnOriginalSize(const FilterParameters& image, const ImageTargetFacts& facts, FilterParameters& result)
{
    const int width = image.contains(kOriginalWidth) ? GetIntParameter(image, kOriginalWidth) : -1;
    const int height = image.contains(kOriginalHeight) ? GetIntParameter(image, kOriginalHeight) : -1;
    // A size of 0 or less is no size either.
    if (width > 0 && height > 0)
        return QSize(width, height);
    // Written before measuring, so the name also stands in the result when no size can be had.
    SetParameter(result, ParameterKeys::kSettingName, OriginalSizeName());
    const QSize measured = facts.measureOriginal ? facts.measureOriginal() : QSize();
    return measured.width() > 0 && measured.height() > 0 ? measured : QSize();
}

// Step 4. The source's sides are read checked: one that is not a finite number reads as 0.
Sides RememberedTargetWins(const FilterParameters& source, const std::optional<RememberedTargetSize>& remembered)
{
    Sides target { GetDoubleParameter(source, kWidth), GetDoubleParameter(source, kHeight) };
    if (remembered) {
        // Each side is taken by itself: a remembered 1200 by -1 over a source of 800 by 600 gives
        // 1200 by 600.
        if (remembered->height != -1)
            target.height = remembered->height;
        if (remembered->width != -1)
            target.width = remembered->width;
    }
    return target;
}

// Step 5.
Sides ChooseSides(const FilterParameters& image, const QSize& original, const Sides& target, bool loadingNeutral)
{
    const bool sizeWasKnown = GetIntParameter(image, kOriginalWidth) != -1;
    const bool heightWasKnown = GetIntParameter(image, kOriginalHeight) != -1;
    Sides sides;
    // Each side falls back alone: for a known original of 4000 by 3000, a target of -1 by 600
    // gives 4000 by 600. loadingNeutral replaces both.
    sides.height = (!heightWasKnown || loadingNeutral || target.height <= 0) ? original.height() : target.height;
    sides.width = (!sizeWasKnown || loadingNeutral || target.width <= 0) ? original.width() : target.width;
    return sides;
}

// Step 6: the pixel size the image gets.
Sides SizeInImageOrientation(
    const FilterParameters& source, const QSize& original, const Sides& sides, const ImageTargetFacts& facts)
{
    // Without a host the model starts from an empty document, so both originals must be set before
    // the sides, which SetOrientedSize turns by them. The model keeps the pointer to
    // facts.current, which outlives it here.
    TolvanSizeModel model(nullptr, &facts.current);
    model.SetOriginalHeight(original.height());
    model.SetOriginalWidth(original.width());
    const int unit = GetIntParameter(source, kResizeUnit);
    model.SetUnit(unit);
    if (GetBoolParameter(source, kAutoRotate)) {
        model.SetOrientedSize(sides.height, sides.width);
    } else {
        // Independent, so neither side drags the other along. The width goes last, which makes it
        // the last edited side for SetMode.
        model.SetHeightPixels(true, sides.height);
        model.SetWidthPixels(true, sides.width);
    }
    if (unit == DimensionUnits::kPercent) {
        // Comes after the pixel sides so that the source's percentages replace them.
        model.SetHeightInUnits(true, GetDoubleParameter(source, kHeightPercentage));
        model.SetWidthInUnits(true, GetDoubleParameter(source, kWidthPercentage));
    }
    const double resolution = GetDoubleParameter(source, kResizedResolution);
    if (facts.remembered && facts.remembered->resolution > 0) {
        // The physical size at the remembered resolution stays; the pixels follow.
        model.SetResolutionPerInch(false, facts.remembered->resolution);
        model.SetResolutionPerInch(true, resolution);
    } else {
        model.SetResolutionPerInch(false, resolution);
    }
    // Comes last because kResize corrects one side from the finished pair. Quiet, since the result
    // is read from the model directly.
    model.SetMode(GetIntParameter(source, kRetargetMethod), true);
    return Sides { model.WidthPixels(), model.HeightPixels() };
}

// Step 7: the normalised crop.
QRectF PlaceCrop(const FilterParameters& image, const QSize& original, const Sides& size, const QPointF& centre)
{
    // Compared with the size in the image's map, not with its original. An absent side reads as 0,
    // so an image without a stored size normally gets a new crop. Against a stored 1200, 1200.04
    // is unchanged and 1200.5 is changed.
    const bool changed = std::abs(size.width - GetDoubleParameter(image, kWidth)) > kSizeTolerance
        || std::abs(size.height - GetDoubleParameter(image, kHeight)) > kSizeTolerance;
    if (changed)
        return CropRectForAspect(
            original, QSize(static_cast<int>(size.width), static_cast<int>(size.height)), centre);
    if (HasAllCropKeys(image)) {
        const double left = GetDoubleParameter(image, ParameterKeys::kCropLeft);
        const double top = GetDoubleParameter(image, ParameterKeys::kCropTop);
        // QRectF takes extents, not edges: left 0.1 and right 0.9 give a width of 0.8, and
        // DecideImageTarget adds the left back to get the right edge.
        return QRectF(left, top, GetDoubleParameter(image, ParameterKeys::kCropRight) - left,
            GetDoubleParameter(image, ParameterKeys::kCropBottom) - top);
    }
    return QRectF(0, 0, 1, 1);
}

} // namespace

FilterParameters DecideImageTarget(
    const FilterParameters& source, const FilterParameters& image, const ImageTargetFacts& facts)
{
    FilterParameters result = CarryImageIdentity(source, image, facts);
    if (!HasTargetSize(source))
        return image;
    const QSize original = LearnOriginalSize(image, facts, result);
    if (original.isEmpty())
        return result;

    const Sides target = RememberedTargetWins(source, facts.remembered);
    const Sides sides = ChooseSides(image, original, target, facts.loadingNeutral);
    // Exact comparison works because ChooseSides hands over the original's integers unchanged. A
    // target that happens to equal the original gets the name as well.
    if (sides.height == original.height() && sides.width == original.width())
        SetParameter(result, ParameterKeys::kSettingName, OriginalSizeName());
    SetParameter(result, kOriginalWidth, original.width());
    SetParameter(result, kOriginalHeight, original.height());
    // Negated so that NaN fails too: a remembered NaN passes both the -1 test and the test against
    // 0. The source's crop then stays in result.
    if (!(sides.height > 0 && sides.width > 0))
        return result;

    const Sides size = SizeInImageOrientation(source, original, sides, facts);
    SetParameter(result, kHeight, size.height);
    SetParameter(result, kWidth, size.width);
    // The image's map is passed, not result, which already holds the new sides and would show no
    // change.
    const QRectF crop = PlaceCrop(image, original, size, facts.smartCropCentre);
    SetParameter(result, ParameterKeys::kCropLeft, crop.x());
    SetParameter(result, ParameterKeys::kCropTop, crop.y());
    SetParameter(result, ParameterKeys::kCropRight, crop.x() + crop.width());
    SetParameter(result, ParameterKeys::kCropBottom, crop.y() + crop.height());
    return result;
}
