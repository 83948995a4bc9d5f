// What a setting's target becomes for one image: orientation, size from the image's own
// original in every mode and unit, a crop around the image's own centre, and the image's own
// size where its map did not know it, the neutral load or the remembered target say so.
#include "product/ImageTargetDecision.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/ImageSize.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using namespace TolvanParameterKeys;
using namespace ParameterKeys;

// A setting as the editor leaves it: a target in pixels at 300 px/in, auto rotate as given.
FilterParameters Setting(int mode, double width, double height, bool autoRotate, int unit = DimensionUnits::kPixels)
{
    return FilterParameters {
        { kRetargetMethod, mode },
        { kWidth, width },
        { kHeight, height },
        { kAutoRotate, autoRotate },
        { kResizeUnit, unit },
        { kResizedResolution, 300.0 },
        { kCropLeft, 0.0 },
        { kCropTop, 0.0 },
        { kCropRight, 1.0 },
        { kCropBottom, 1.0 },
    };
}

// A batch image that knows its size and has no target of its own yet.
FilterParameters Image(int width, int height)
{
    return FilterParameters {
        { kOriginalWidth, width },
        { kOriginalHeight, height },
        { kWidth, -1.0 },
        { kHeight, -1.0 },
    };
}

struct Crop {
    double left, top, right, bottom;
};

Crop CropOf(const FilterParameters& map)
{
    return { GetDoubleParameter(map, kCropLeft), GetDoubleParameter(map, kCropTop),
        GetDoubleParameter(map, kCropRight), GetDoubleParameter(map, kCropBottom) };
}

TEST(ImageTargetDecision, EachImageGetsTheTargetInItsOwnOrientationWithACropAroundItsOwnCentre)
{
    const struct {
        const char* what;
        FilterParameters source;
        QSize original;
        QPointF centre;
        double width, height;
        Crop crop;
    } cases[] = {
        { "landscape, crop and resize", Setting(kCropAndResize, 3376, 2700, true), { 4000, 3000 }, { 0.5, 0.5 },
            3376, 2700, { 0.5 - 3000.0 * 3376 / 2700 / 4000 / 2, 0.0, 0.5 + 3000.0 * 3376 / 2700 / 4000 / 2, 1.0 } },
        // The portrait turns the target and keeps its upper part, where its centre lies.
        { "portrait, auto rotate", Setting(kCropAndResize, 3376, 2700, true), { 1125, 2000 }, { 0.5, 0.2 }, 2700,
            3376, { 0.0, 0.0, 1.0, 1125.0 * 3376 / 2700 / 2000 } },
        { "portrait, centre low", Setting(kCropAndResize, 3376, 2700, true), { 1125, 2000 }, { 0.5, 0.9 }, 2700,
            3376, { 0.0, 1.0 - 1125.0 * 3376 / 2700 / 2000, 1.0, 1.0 } },
        // Without auto rotate the portrait gets the landscape strip, placed around its centre.
        { "portrait, no auto rotate", Setting(kCropAndResize, 3376, 2700, false), { 1125, 2000 }, { 0.5, 0.5 },
            3376, 2700, { 0.0, 0.5 - 1125.0 * 2700 / 3376 / 2000 / 2, 1.0, 0.5 + 1125.0 * 2700 / 3376 / 2000 / 2 } },
        // Resize keeps the image's aspect inside the turned box.
        { "portrait, resize", Setting(kResize, 3376, 2700, true), { 1125, 2000 }, { 0.5, 0.5 }, 1899, 3376,
            { 0.0, 0.0, 1.0, 1.0 } },
        { "landscape, resize", Setting(kResize, 3376, 2700, true), { 4000, 3000 }, { 0.5, 0.5 }, 3376, 2532,
            { 0.0, 0.0, 1.0, 1.0 } },
        // Every mode gets the crop of its aspect; only crop and resize renders it.
        { "portrait, stretch", Setting(kStretch, 3376, 2700, true), { 1125, 2000 }, { 0.5, 0.5 }, 2700, 3376,
            { 0.0, 0.5 - 1125.0 * 3376 / 2700 / 2000 / 2, 1.0, 0.5 + 1125.0 * 3376 / 2700 / 2000 / 2 } },
        // The same size on a square image needs no turn; its crop is a centred band.
        { "square, auto rotate", Setting(kCropAndResize, 2000, 1000, true), { 800, 800 }, { 0.5, 0.5 }, 2000, 1000,
            { 0.0, 0.25, 1.0, 0.75 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageTargetFacts facts;
        facts.smartCropCentre = c.centre;
        facts.current = c.source;
        const FilterParameters result
            = DecideImageTarget(c.source, Image(c.original.width(), c.original.height()), facts);
        EXPECT_NEAR(GetDoubleParameter(result, kWidth), c.width, 0.01);
        EXPECT_NEAR(GetDoubleParameter(result, kHeight), c.height, 0.01);
        EXPECT_EQ(GetIntParameter(result, kOriginalWidth), c.original.width());
        EXPECT_EQ(GetIntParameter(result, kOriginalHeight), c.original.height());
        const Crop crop = CropOf(result);
        EXPECT_NEAR(crop.left, c.crop.left, 1e-9);
        EXPECT_NEAR(crop.top, c.crop.top, 1e-9);
        EXPECT_NEAR(crop.right, c.crop.right, 1e-9);
        EXPECT_NEAR(crop.bottom, c.crop.bottom, 1e-9);
    }
}

TEST(ImageTargetDecision, PercentagesApplyToTheImagesOwnOriginal)
{
    FilterParameters source = Setting(kResize, 8000, 6000, true, DimensionUnits::kPercent);
    SetParameter(source, kWidthPercentage, 50.0);
    SetParameter(source, kHeightPercentage, 50.0);
    ImageTargetFacts facts;
    const FilterParameters result = DecideImageTarget(source, Image(1125, 2000), facts);
    EXPECT_NEAR(GetDoubleParameter(result, kWidth), 562.5, 0.01);
    EXPECT_NEAR(GetDoubleParameter(result, kHeight), 1000.0, 0.01);
}

TEST(ImageTargetDecision, TheImageKeepsItsOwnSizeWhereTheTargetCannotApply)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const FilterParameters setting = Setting(kCropAndResize, 3376, 2700, true);
    FilterParameters unsetWidth = setting;
    SetParameter(unsetWidth, kWidth, kNaN);
    FilterParameters zeroHeight = setting;
    SetParameter(zeroHeight, kHeight, 0.0);
    FilterParameters unknownImage = Image(1125, 2000);
    SetParameter(unknownImage, kOriginalWidth, -1);
    SetParameter(unknownImage, kOriginalHeight, -1);

    const struct {
        const char* what;
        FilterParameters source;
        FilterParameters image;
        bool loadingNeutral;
        double width, height;
    } cases[] = {
        // A side that is not a number, or not above 0, is the image's own side; the pair is then
        // turned to the image's orientation.
        { "width not a number", unsetWidth, Image(1125, 2000), false, 1125, 2700 },
        { "height 0", zeroHeight, Image(1125, 2000), false, 2000, 3376 },
        { "the neutral load", setting, Image(1125, 2000), true, 1125, 2000 },
        // Its map did not know its size: measured, and shown at that size.
        { "size measured", setting, unknownImage, false, 1125, 2000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageTargetFacts facts;
        facts.loadingNeutral = c.loadingNeutral;
        facts.measureOriginal = [] { return QSize(1125, 2000); };
        const FilterParameters result = DecideImageTarget(c.source, c.image, facts);
        EXPECT_NEAR(GetDoubleParameter(result, kWidth), c.width, 0.01);
        EXPECT_NEAR(GetDoubleParameter(result, kHeight), c.height, 0.01);
        EXPECT_EQ(GetIntParameter(result, kOriginalWidth), 1125);
    }
}

TEST(ImageTargetDecision, TheImagesIdentityAndNameGoWithTheResult)
{
    FilterParameters source = Setting(kCropAndResize, 3376, 2700, true);
    SetParameter(source, kSettingName, QStringLiteral("Mine"));
    SetParameter(source, kSmartCropCenterX, 0.9);
    FilterParameters image = Image(1125, 2000);
    SetParameter(image, kSmartCropCenterX, 0.3);
    SetParameter(image, kSmartCropCenterY, 0.4);

    ImageTargetFacts facts;
    FilterParameters result = DecideImageTarget(source, image, facts);
    EXPECT_EQ(GetStringParameter(result, kSettingName), QStringLiteral("Mine"));
    EXPECT_EQ(GetDoubleParameter(result, kSmartCropCenterX), 0.3);
    EXPECT_EQ(GetDoubleParameter(result, kSmartCropCenterY), 0.4);

    facts.presetName = QStringLiteral("13 x 18 cm");
    result = DecideImageTarget(source, image, facts);
    EXPECT_EQ(GetStringParameter(result, kSettingName), QStringLiteral("13 x 18 cm"));
    // A centre the image does not have is unknown, not the source's.
    result = DecideImageTarget(source, Image(1125, 2000), facts);
    EXPECT_EQ(GetDoubleParameter(result, kSmartCropCenterX), -1.0);

    // The image's own size is named so.
    SetParameter(source, kWidth, 1125.0);
    SetParameter(source, kHeight, 2000.0);
    result = DecideImageTarget(source, image, facts);
    EXPECT_EQ(GetStringParameter(result, kSettingName), QStringLiteral("Original Size"));
}

TEST(ImageTargetDecision, WithoutATargetOrAMeasurableSizeTheImageIsNotResized)
{
    FilterParameters source = Setting(kCropAndResize, 3376, 2700, true);
    FilterParameters image = Image(1125, 2000);
    SetParameter(image, kSharpenAmount, 10);
    FilterParameters sizeless = source;
    sizeless.remove(kHeight);
    EXPECT_EQ(DecideImageTarget(sizeless, image, ImageTargetFacts()), image);

    // A size that cannot be measured leaves the source's target unchecked, named the image's own.
    SetParameter(source, kSettingName, QStringLiteral("Mine"));
    FilterParameters unknown = image;
    unknown.remove(kOriginalWidth);
    ImageTargetFacts facts;
    facts.measureOriginal = [] { return QSize(); };
    const FilterParameters result = DecideImageTarget(source, unknown, facts);
    EXPECT_EQ(GetDoubleParameter(result, kWidth), 3376.0);
    EXPECT_EQ(GetStringParameter(result, kSettingName), QStringLiteral("Original Size"));
    EXPECT_FALSE(result.contains(kOriginalWidth));
}

TEST(ImageTargetDecision, ARememberedTargetWinsAndAnUnchangedSizeKeepsTheImagesCrop)
{
    const FilterParameters source = Setting(kCropAndResize, 3376, 2700, true);
    ImageTargetFacts facts;
    facts.remembered = RememberedTargetSize { 1800, 1200, 0.0 };
    FilterParameters result = DecideImageTarget(source, Image(4000, 3000), facts);
    EXPECT_NEAR(GetDoubleParameter(result, kWidth), 1800, 0.01);
    EXPECT_NEAR(GetDoubleParameter(result, kHeight), 1200, 0.01);

    // The image already has this size and its own crop: the crop stays where the user put it.
    FilterParameters image = Image(4000, 3000);
    SetParameter(image, kWidth, 3376.0);
    SetParameter(image, kHeight, 2700.0);
    SetParameter(image, kCropLeft, 0.1);
    SetParameter(image, kCropTop, 0.05);
    SetParameter(image, kCropRight, 0.9);
    SetParameter(image, kCropBottom, 0.85);
    result = DecideImageTarget(source, image, ImageTargetFacts());
    const Crop crop = CropOf(result);
    EXPECT_NEAR(crop.left, 0.1, 1e-12);
    EXPECT_NEAR(crop.top, 0.05, 1e-12);
    EXPECT_NEAR(crop.right, 0.9, 1e-12);
    EXPECT_NEAR(crop.bottom, 0.85, 1e-12);
}

// One row for each turn the steps can take that the tests above leave out.
TEST(ImageTargetDecision, EveryStepHasItsRow)
{
    const FilterParameters setting = Setting(kCropAndResize, 3376, 2700, true);
    FilterParameters inCentimetres = Setting(kResize, 3376, 2700, true, DimensionUnits::kCentimetres);
    FilterParameters unnamed = setting;
    unnamed.remove(kSettingName);
    FilterParameters named = setting;
    SetParameter(named, kSettingName, QStringLiteral("Mine"));

    // The image had the target's width but another height, and a crop of its own.
    FilterParameters otherHeight = Image(4000, 3000);
    SetParameter(otherHeight, kWidth, 3376.0);
    SetParameter(otherHeight, kHeight, 2000.0);
    SetParameter(otherHeight, kCropLeft, 0.1);
    SetParameter(otherHeight, kCropTop, 0.05);
    SetParameter(otherHeight, kCropRight, 0.9);
    SetParameter(otherHeight, kCropBottom, 0.85);
    FilterParameters heightUnknown = Image(1125, 2000);
    SetParameter(heightUnknown, kOriginalHeight, -1);
    FilterParameters widthUnknown = Image(1125, 2000);
    SetParameter(widthUnknown, kOriginalWidth, -1);

    const double halfBand = 3000.0 * 3376 / 2700 / 4000 / 2;
    const struct {
        const char* what;
        FilterParameters source;
        FilterParameters image;
        std::optional<RememberedTargetSize> remembered;
        double width, height;
        // The crop's left and top; right and bottom mirror them.
        double cropLeft, cropTop;
        // The name the result carries; null: none.
        const char* name;
    } cases[] = {
        // The size changed in its height alone: the crop is placed anew.
        { "height alone changed", setting, otherHeight, std::nullopt, 3376, 2700, 0.5 - halfBand, 0.0,
            nullptr },
        // Without a remembered resolution the remembered pixels stay, whatever the unit; with one,
        // the physical size at it stays and the pixels follow the setting's resolution.
        { "remembered, no resolution, centimetres", inCentimetres, Image(4000, 3000),
            RememberedTargetSize { 1800, 1200, 0.0 }, 1600, 1200, 0.0, 0.0, nullptr },
        { "remembered at 150 px/in, centimetres", inCentimetres, Image(4000, 3000),
            RememberedTargetSize { 1800, 1200, 150.0 }, 3200, 2400, 0.0, 0.0, nullptr },
        // A source without a name gets none from the presets.
        { "source without a name", unnamed, Image(4000, 3000), std::nullopt, 3376, 2700, 0.5 - halfBand, 0.0,
            nullptr },
        { "source with a name", named, Image(4000, 3000), std::nullopt, 3376, 2700, 0.5 - halfBand, 0.0,
            "13 x 18 cm" },
        // One side known: that side takes the target's, the unknown one the image's own (then
        // measured); the pair is turned to the image's orientation.
        { "width known, height unknown", named, heightUnknown, std::nullopt, 2000, 3376, 0.0,
            0.5 - 1125.0 * 3376 / 2000 / 2000 / 2, "Original Size" },
        { "height known, width unknown", named, widthUnknown, std::nullopt, 1125, 2700,
            0.5 - 2000.0 * 1125 / 2700 / 1125 / 2, 0.0, "Original Size" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageTargetFacts facts;
        facts.presetName = QStringLiteral("13 x 18 cm");
        facts.remembered = c.remembered;
        facts.current = c.source;
        facts.measureOriginal = [] { return QSize(1125, 2000); };
        const FilterParameters result = DecideImageTarget(c.source, c.image, facts);
        EXPECT_NEAR(GetDoubleParameter(result, kWidth), c.width, 0.01);
        EXPECT_NEAR(GetDoubleParameter(result, kHeight), c.height, 0.01);
        const Crop crop = CropOf(result);
        EXPECT_NEAR(crop.left, c.cropLeft, 1e-9);
        EXPECT_NEAR(crop.top, c.cropTop, 1e-9);
        EXPECT_NEAR(crop.right, 1.0 - c.cropLeft, 1e-9);
        EXPECT_NEAR(crop.bottom, 1.0 - c.cropTop, 1e-9);
        if (c.name)
            EXPECT_EQ(GetStringParameter(result, kSettingName).toStdString(), c.name);
        else
            EXPECT_FALSE(result.contains(kSettingName))
                << GetStringParameter(result, kSettingName).toStdString();
    }
}

} // namespace
