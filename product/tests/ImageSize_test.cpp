// One side of the document size: unit conversions to the last bit, the 4 .. kMaxRenderSide
// clamp, change reporting, the resolution setters and units, and refusal of non-finite input.
#include "product/ImageSize.h"

#include "render/RenderLimits.h"

#include <QVariant>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using namespace DimensionUnits;
using namespace ResolutionUnits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every field, for "nothing changed" checks.
std::tuple<double, double, double, int, int> Fields(const ImageSize& size)
{
    // The original is read as a double, not through OriginalPixels, so even a change below one
    // pixel shows. The resolution is read per inch whatever unit is displayed. The tuples are
    // compared exactly, and a NaN that slipped into a field would fail the comparison because it
    // never equals itself.
    return { size.Pixels(), size.Original(), size.ResolutionIn(kPixelsPerInch), size.Unit(),
        size.ResolutionUnit() };
}

// A side of the given pixel length at 300 pixels per inch over an original of 1000, shown in unit.
ImageSize SideOf(double pixels, int unit)
{
    // Built in pixels first, because the constructor reads the value in the unit it is given;
    // SetUnit then changes only how the length is shown. The constructor raises a length under 4
    // pixels to 4, so a test that needs a shorter side must call SetPixels afterwards.
    ImageSize size(kPixels, kPixelsPerInch, 1000, pixels, 300);
    size.SetUnit(unit);
    return size;
}

TEST(ImageSize, ValuesInPhysicalUnitsAreExactAt300PixelsPerInch)
{
    struct Case {
        int unit;
        double value;
        double pixels;
    };
    // Each physical value but the 8 inches is one inch, hence 300 pixels; 8 inches give 8 * 300 =
    // 2400. Percent ignores the resolution and takes the original: 50% of 1000 is 500.
    const Case cases[] = {
        { kPixels, 1234.5, 1234.5 },
        { kPercent, 50, 500 },
        { kInches, 8, 2400 },
        { kCentimetres, 2.54, 300 },
        { kMillimetres, 25.4, 300 },
        { kPoints, 72, 300 },
        { kPicas, 6, 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const ImageSize size(c.unit, kPixelsPerInch, 1000, c.value, 300);
        // The pixels must match to the last bit, while the value read back may differ by a few
        // units in the last place from the round trip.
        EXPECT_EQ(size.Pixels(), c.pixels);
        EXPECT_DOUBLE_EQ(size.ValueInCurrentUnit(), c.value);
    }
}

TEST(ImageSize, MillimetresAreWorkedOutInTheirOwnOrder)
{
    // Lengths in millimetres are p / (r / 2.54) * 10 and pixels v * ((r / 2.54) / 10), in that
    // order: other orders differ in the last bit for some of these (each order for at least one).
    const struct {
        // The expected lengths are hexadecimal literals so that they name one exact double and no
        // decimal rounding blurs the comparison below.
        double pixels;
        double resolution;
        double millimetres;
    } lengths[] = {
        { 6090.25, 94.3, 0x1.9a1b628b89a32p+10 },
        { 2105, 827.3, 0x1.0283636c55c6fp+6 },
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.pixels);
        const ImageSize size(kPixels, kPixelsPerInch, 1000, c.pixels, c.resolution);
        EXPECT_EQ(size.ValueInUnit(kMillimetres), c.millimetres);
    }
    const struct {
        double millimetres;
        double resolution;
        double pixels;
    } values[] = {
        { 11.53, 783, 0x1.636ec3ee42ec4p+8 },
        { 152.21, 231.8, 0x1.5b443a6045aa1p+10 },
        { 74.2, 1008.3, 0x1.7030339a68034p+11 },
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.millimetres);
        const ImageSize size(kMillimetres, kPixelsPerInch, 1000, c.millimetres, c.resolution);
        // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ tolerates 4 units in the last place and would let
        // a different order of operations pass.
        EXPECT_EQ(size.Pixels(), c.pixels);
    }
}

TEST(ImageSize, ReadsOneLengthInEveryUnit)
{
    const ImageSize size(kPixels, kPixelsPerInch, 1500, 3000, 300);
    // Indexed by unit code, so the entries follow the order of the codes and there must be one for
    // each up to kLast; a new unit without an entry would make the loop read past the end. 3000
    // pixels are 200% of 1500 and, at 300 per inch, 10 inches.
    const double expected[] = { 3000, 200, 10, 25.4, 254, 720, 60 };
    for (int unit = kPixels; unit <= DimensionUnits::kLast; ++unit)
        EXPECT_DOUBLE_EQ(size.ValueInUnit(unit), expected[unit]) << "unit " << unit;
    // Codes just past either end of the range read as 1 instead of failing.
    EXPECT_EQ(size.ValueInUnit(7), 1.0);
    EXPECT_EQ(size.ValueInUnit(-1), 1.0);
}

TEST(ImageSize, PercentOfAnUnknownOriginalReadsAsItsOwnReference)
{
    ImageSize size(kPixels, kPixelsPerInch, 1000, 500, 300);
    // An original of 0 or below is accepted and counts as unknown. The 500 pixels, 50% of the
    // former 1000, then read as 100% because the length is measured against itself, which also
    // avoids dividing by zero.
    ASSERT_TRUE(size.SetOriginal(0));
    EXPECT_EQ(size.ValueInUnit(kPercent), 100.0);
    ASSERT_TRUE(size.SetOriginal(-1));
    EXPECT_EQ(size.ValueInUnit(kPercent), 100.0);
}

TEST(ImageSize, SetValueInUnitsClampsAndReportsChangeInTheUnit)
{
    struct Case {
        const char* name;
        int unit;
        double startPixels; // set unclamped through SetPixels
        double value;
        double pixels;
        // The expected result, judged in the shown unit with a tolerance of 0.01, not by whether
        // the pixels moved.
        bool changed;
    };
    // False does not mean that the pixels stayed. From 3000 pixels, or 10 inches, a value of
    // 10.009 is only 0.009 away and gives false, yet the length becomes 10.009 * 300 = 3002.7.
    // Likewise 2.005 to 2 gives false, but the clamp lifts the length to 4. The 1e306 inches are
    // finite, but times 300 they overflow to infinity, which the clamp must still hold to the
    // limit.
    const Case cases[] = {
        { "percent of 1000", kPercent, 1000, 50, 500, true },
        { "percent below the minimum", kPercent, 1000, 0.1, 4, true },
        { "pixels below the minimum", kPixels, 1000, 2, 4, true },
        { "pixels beyond the limit", kPixels, 1000, 400000, kMaxRenderSide, true },
        { "inches beyond the limit", kInches, 1000, 1e306, kMaxRenderSide, true },
        { "within 0.01 is recomputed and clamped", kPixels, 2.005, 2, 4, false },
        { "within 0.01 beyond the limit", kPixels, 300000.005, 300000.001, kMaxRenderSide, false },
        { "within 0.01 in inches, not in pixels", kInches, 3000, 10.009, 3002.7, false },
        { "just over 0.01", kPixels, 1000, 1000.02, 1000.02, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSize size = SideOf(1000, c.unit);
        size.SetPixels(c.startPixels);
        EXPECT_EQ(size.SetValueInUnits(c.value), c.changed);
        EXPECT_DOUBLE_EQ(size.Pixels(), c.pixels);
        EXPECT_EQ(size.Original(), 1000.0);
    }
}

TEST(ImageSize, AnUnknownOriginalTakesTheFirstLength)
{
    ImageSize size(kPixels, kPixelsPerInch, 0, 1234, 300);
    EXPECT_EQ(size.Original(), 1234.0);
    EXPECT_EQ(size.ValueInUnit(kPercent), 100.0);
    // Only the first length fills in an unknown original; later ones are measured against it, so
    // 2000 pixels leave it at 1234.
    size.SetValueInUnits(2000);
    EXPECT_EQ(size.Original(), 1234.0);

    // Set to a length below the minimum, the clamped length becomes the original.
    ImageSize tiny(kPixels, kPixelsPerInch, 0, 1, 300);
    EXPECT_EQ(tiny.Pixels(), 4.0);
    EXPECT_EQ(tiny.Original(), 4.0);
}

TEST(ImageSize, SetPixelsIsUnclampedAndIgnoresTinySteps)
{
    ImageSize size = SideOf(1000, kInches);
    EXPECT_TRUE(size.SetPixels(1));
    EXPECT_EQ(size.Pixels(), 1.0);
    EXPECT_TRUE(size.SetPixels(1e7));
    EXPECT_EQ(size.Pixels(), 1e7);
    // Unlike SetValueInUnits, which stores a step it reports as no change, SetPixels drops the
    // step of 0.005 and keeps the old length.
    EXPECT_FALSE(size.SetPixels(1e7 + 0.005));
    EXPECT_EQ(size.Pixels(), 1e7);
}

TEST(ImageSize, ResolutionKeepingUnitValue)
{
    ImageSize applied(kInches, kPixelsPerInch, 3000, 10, 300);
    // The 10 inches stay and the pixels follow: 10 * 150 = 1500.
    EXPECT_TRUE(applied.SetResolutionKeepingUnitValue(true, 150));
    EXPECT_EQ(applied.Pixels(), 1500.0);
    EXPECT_EQ(applied.ValueInCurrentUnit(), 10.0);

    ImageSize notApplied(kInches, kPixelsPerInch, 3000, 10, 300);
    // Without apply the new resolution is stored all the same; only the pixels are held. The 3000
    // pixels therefore read as 3000 / 150 = 20 inches, and the result is false although the
    // displayed value changed.
    EXPECT_FALSE(notApplied.SetResolutionKeepingUnitValue(false, 150));
    EXPECT_EQ(notApplied.Pixels(), 3000.0);
    EXPECT_EQ(notApplied.ResolutionIn(kPixelsPerInch), 150.0);
    EXPECT_EQ(notApplied.ValueInCurrentUnit(), 20.0);

    // Given per centimetre, stored per inch.
    ImageSize perCentimetre(kCentimetres, kPixelsPerCentimetre, 3000, 2.54, 118);
    // 118 per centimetre * 2.54 = 299.72 per inch. The setter below reads its 100 in the same
    // unit, giving 254 per inch, and the 2.54 centimetres, one inch, become 254 pixels.
    EXPECT_EQ(perCentimetre.ResolutionIn(kPixelsPerInch), 299.72);
    EXPECT_TRUE(perCentimetre.SetResolutionKeepingUnitValue(true, 100));
    EXPECT_EQ(perCentimetre.ResolutionIn(kPixelsPerInch), 254.0);
    EXPECT_DOUBLE_EQ(perCentimetre.Pixels(), 254.0);
}

TEST(ImageSize, ResolutionKeepingPixels)
{
    ImageSize size(kInches, kPixelsPerInch, 3000, 10, 300);
    // True although the pixels are the same before and after, so the result cannot be used to tell
    // whether the length moved.
    EXPECT_TRUE(size.SetResolutionKeepingPixels(true, 150));
    EXPECT_EQ(size.Pixels(), 3000.0);
    EXPECT_EQ(size.ValueInCurrentUnit(), 20.0);
    EXPECT_FALSE(size.SetResolutionKeepingPixels(false, 600));
    EXPECT_EQ(size.ResolutionIn(kPixelsPerInch), 600.0);
    EXPECT_EQ(size.Pixels(), 3000.0);

    // Applied to an unclamped length, setting it again through the unit clamps it.
    size.SetPixels(1);
    EXPECT_TRUE(size.SetResolutionKeepingPixels(true, 300));
    EXPECT_EQ(size.Pixels(), 4.0);
}

TEST(ImageSize, ResolutionIsAtLeastOnePixelPerInchAndTinyStepsAreNoChange)
{
    struct Case {
        const char* name;
        int resolutionUnit;
        std::function<bool(ImageSize&)> set;
        double perInch;
        bool changed;
    };
    // The setters apply the floor of 1 in the current resolution unit, before converting: 0.5 per
    // centimetre becomes 1 per centimetre, so 2.54 per inch, not 0.5 * 2.54 = 1.27. A step of
    // 0.0005 is stored even though it is reported as no change.
    const Case cases[] = {
        { "keeping pixels, 0.5 per inch", kPixelsPerInch,
            [](ImageSize& s) { return s.SetResolutionKeepingPixels(true, 0.5); }, 1, true },
        { "keeping pixels, -20 per inch", kPixelsPerInch,
            [](ImageSize& s) { return s.SetResolutionKeepingPixels(true, -20); }, 1, true },
        { "keeping the value, 0.5 per inch", kPixelsPerInch,
            [](ImageSize& s) { return s.SetResolutionKeepingUnitValue(true, 0.5); }, 1, true },
        { "keeping the value, 0.5 per cm", kPixelsPerCentimetre,
            [](ImageSize& s) { return s.SetResolutionKeepingUnitValue(true, 0.5); }, 2.54, true },
        { "keeping pixels, a step of 0.0005", kPixelsPerInch,
            [](ImageSize& s) { return s.SetResolutionKeepingPixels(true, 300.0005); }, 300.0005, false },
        { "keeping the value, a step of 0.0005", kPixelsPerInch,
            [](ImageSize& s) { return s.SetResolutionKeepingUnitValue(true, 300.0005); }, 300.0005, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSize size(kInches, kPixelsPerInch, 3000, 10, 300);
        // Switches only the unit in which the setter reads its argument; the side still starts at
        // 300 pixels per inch.
        size.SetResolutionUnit(c.resolutionUnit);
        EXPECT_EQ(c.set(size), c.changed);
        EXPECT_DOUBLE_EQ(size.ResolutionIn(kPixelsPerInch), c.perInch);
    }

    // The constructor has the same floor: a map without a resolution reads as 0.
    EXPECT_EQ(ImageSize(kInches, kPixelsPerInch, 0, 10, 0).ResolutionIn(kPixelsPerInch), 1.0);
    // With the floor in place, 10 inches at 1 pixel per inch are 10 pixels rather than 0.
    EXPECT_EQ(ImageSize(kInches, kPixelsPerInch, 0, 10, 0).Pixels(), 10.0);
    // The constructor applies the floor after converting, unlike the setters: 0.1 per centimetre
    // is 0.254 per inch, raised to 1. A floor before the conversion would give 2.54.
    EXPECT_EQ(ImageSize(kInches, kPixelsPerCentimetre, 0, 10, 0.1).ResolutionIn(kPixelsPerInch), 1.0);
    // An unknown resolution unit gives 1 pixel per inch.
    EXPECT_EQ(ImageSize(kInches, 5, 0, 10, 300).ResolutionIn(kPixelsPerInch), 1.0);
}

TEST(ImageSize, ResolutionSettersLeaveLengthsInPixelsAlone)
{
    ImageSize size(kPixels, kPixelsPerInch, 3000, 3000, 300);
    // For a side shown in pixels, the value to keep is the pixel length itself. The true result
    // reports the new resolution, not a new length.
    EXPECT_TRUE(size.SetResolutionKeepingUnitValue(true, 150));
    EXPECT_EQ(size.Pixels(), 3000.0);
    EXPECT_TRUE(size.SetResolutionKeepingPixels(true, 72));
    EXPECT_EQ(size.Pixels(), 3000.0);
}

TEST(ImageSize, UnitCodes)
{
    ImageSize size(kPixels, kPixelsPerInch, 3000, 3000, 300);
    EXPECT_NEAR(size.ResolutionIn(kPixelsPerCentimetre), 118.1102362, 1e-6);
    EXPECT_EQ(size.DisplayedResolution(), 300.0);

    // A code outside the range is refused and the unit stays; setting the unit already in use also
    // gives false, so the two cases look alike to a caller.
    EXPECT_FALSE(size.SetUnit(7));
    EXPECT_FALSE(size.SetUnit(-1));
    EXPECT_FALSE(size.SetUnit(kPixels));
    EXPECT_EQ(size.Unit(), kPixels);
    EXPECT_TRUE(size.SetUnit(kInches));
    EXPECT_EQ(size.Unit(), kInches);
    // A change of unit converts nothing that is stored: the 3000 pixels stay and merely read as 10
    // inches.
    EXPECT_EQ(size.Pixels(), 3000.0);
    EXPECT_EQ(size.ValueInCurrentUnit(), 10.0);

    EXPECT_FALSE(size.SetResolutionUnit(2));
    EXPECT_FALSE(size.SetResolutionUnit(-1));
    EXPECT_FALSE(size.SetResolutionUnit(kPixelsPerInch));
    EXPECT_TRUE(size.SetResolutionUnit(kPixelsPerCentimetre));
    EXPECT_FALSE(size.SetResolutionUnit(kPixelsPerCentimetre));
    // The stored resolution stays exactly 300 per inch, so switching units back and forth adds no
    // rounding; only the displayed number becomes 300 / 2.54.
    EXPECT_EQ(size.ResolutionIn(kPixelsPerInch), 300.0);
    EXPECT_NEAR(size.DisplayedResolution(), 118.1102362, 1e-6);
}

TEST(ImageSize, AConstructedUnknownUnitGivesTheMinimumLength)
{
    // The constructor takes a code that SetUnit would refuse. The value of 500 has no effect: the
    // length is the minimum of 4 and reads as 1, which is why 1.005, within 0.01 of it, is no
    // change.
    ImageSize size(9, kPixelsPerInch, 1000, 500, 300);
    EXPECT_EQ(size.Pixels(), 4.0);
    EXPECT_EQ(size.ValueInCurrentUnit(), 1.0);
    EXPECT_FALSE(size.SetValueInUnits(1.005));
}

TEST(ImageSize, OriginalPixelsTruncateWithinTheIntRange)
{
    ImageSize size(kPixels, kPixelsPerInch, 1999.9, 100, 300);
    EXPECT_EQ(size.OriginalPixels(), 1999);
    // Truncation goes towards zero, so -0.9 gives 0 and not -1. Values beyond the 32-bit range are
    // held to its ends, since converting such a double directly is undefined behaviour in C++.
    size.SetOriginal(-0.9);
    EXPECT_EQ(size.OriginalPixels(), 0);
    size.SetOriginal(1e12);
    EXPECT_EQ(size.OriginalPixels(), std::numeric_limits<std::int32_t>::max());
    size.SetOriginal(-1e12);
    EXPECT_EQ(size.OriginalPixels(), std::numeric_limits<std::int32_t>::min());
}

TEST(ImageSize, EverySetterRefusesNonFiniteNumbers)
{
    // The resolution setters appear with and without apply, because the resolution is stored on
    // both paths and each must refuse the number before that.
    const std::pair<const char*, std::function<bool(ImageSize&, double)>> setters[] = {
        { "SetValueInUnits", [](ImageSize& s, double v) { return s.SetValueInUnits(v); } },
        { "SetPixels", [](ImageSize& s, double v) { return s.SetPixels(v); } },
        { "SetOriginal", [](ImageSize& s, double v) { return s.SetOriginal(v); } },
        { "SetResolutionKeepingUnitValue applied",
            [](ImageSize& s, double v) { return s.SetResolutionKeepingUnitValue(true, v); } },
        { "SetResolutionKeepingUnitValue",
            [](ImageSize& s, double v) { return s.SetResolutionKeepingUnitValue(false, v); } },
        { "SetResolutionKeepingPixels applied",
            [](ImageSize& s, double v) { return s.SetResolutionKeepingPixels(true, v); } },
        { "SetResolutionKeepingPixels",
            [](ImageSize& s, double v) { return s.SetResolutionKeepingPixels(false, v); } },
    };
    for (const auto& [name, set] : setters) {
        for (const double value : { kNaN, kInfinity, -kInfinity }) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
            // A new side for each value, so one failure cannot spoil the next check. Millimetres
            // and pixels per centimetre make the setters pass through unit conversions.
            ImageSize size(kMillimetres, kPixelsPerCentimetre, 3000, 254, 118);
            const auto before = Fields(size);
            EXPECT_FALSE(set(size, value));
            EXPECT_EQ(Fields(size), before);
        }
    }
}

TEST(ImageSize, TheConstructorReadsNonFiniteNumbersAsZero)
{
    // A constructor has no result to refuse with, so it substitutes 0 and the usual rules follow:
    // the resolution rises to 1, the length to 4, and the original, now unknown, takes that
    // clamped length.
    const ImageSize size(kInches, kPixelsPerInch, kNaN, kInfinity, -kInfinity);
    EXPECT_EQ(size.ResolutionIn(kPixelsPerInch), 1.0);
    EXPECT_EQ(size.Pixels(), 4.0);
    EXPECT_EQ(size.Original(), 4.0);
}

TEST(ImageSize, TravelsInAVariant)
{
    // Must come before the lookups by name, which find a type only once it is registered. The
    // reason type is an alias of a 32-bit integer, so its name resolves to Qt's own Int rather
    // than to a new type.
    RegisterImageSizeMetaTypes();
    EXPECT_NE(QMetaType::type("ImageSize"), QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::type("ValueUpdateTrigger::source_type"), QMetaType::Int);
    const ImageSize size(kInches, kPixelsPerCentimetre, 3000, 10, 118);
    const QVariant variant = QVariant::fromValue(size);
    EXPECT_EQ(Fields(variant.value<ImageSize>()), Fields(size));
}

} // namespace
