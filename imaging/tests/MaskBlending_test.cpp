// Mask blending: worked lerps at both depths, outside-the-mask rules, alpha masking and progress.
#include "imaging/MaskBlending.h"

#include "testing/PeripheryTestImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace periphery_test;

namespace {

// The grey format has a single sample and isolates the lerp. The four-sample one has alpha at
// index 3 and shows how alpha is treated.
const PixelOrganization kGray = PixelOrganization::MakeGray(false);
const PixelOrganization kRGBA = PixelOrganization::MakeRGB(true);

} // namespace

TEST(Mask, WorkedLerpsAtBothDepths)
{
    // s is the source, d the destination before the call and m the mask. The mask says how much of
    // the destination stays. The change is cut toward zero before it is added to the source: 200 *
    // 128 / 255 = 100.4 gives 100 in both directions, and 200 * 1 / 255 = 0.78 gives 0.
    const struct {
        int s, d, m, expected;
    } bytes[] = { { 0, 200, 255, 200 }, { 0, 200, 128, 100 }, { 0, 200, 1, 0 }, { 0, 200, 0, 0 },
        { 200, 0, 128, 100 } };
    for (const auto& c : bytes) {
        auto source = MakeImage<uint8_t>(IntRect(0, 0, 1, 1), kGray, [&](int, int, int) { return c.s; });
        auto destination = MakeImage<uint8_t>(IntRect(0, 0, 1, 1), kGray, [&](int, int, int) { return c.d; });
        auto mask = MakePlane<uint8_t>(IntRect(0, 0, 1, 1), { double(c.m) });
        QVImageUtils::Mask(IntRect(0, 0, 1, 1), *source, *mask, *destination);
        EXPECT_EQ(destination->At(0, 0, 0), c.expected) << c.s << " " << c.d << " " << c.m;

        // The destination is both input and output, so the second function needs a fresh one.
        // Inside the mask the two must agree.
        auto safe = MakeImage<uint8_t>(IntRect(0, 0, 1, 1), kGray, [&](int, int, int) { return c.d; });
        QVImageUtils::MaskSafe(IntRect(0, 0, 1, 1), *source, *mask, *safe);
        EXPECT_EQ(safe->At(0, 0, 0), c.expected);
    }
    auto source = MakeImage<uint16_t>(IntRect(0, 0, 1, 1), kGray, [](int, int, int) { return 0; });
    auto destination = MakeImage<uint16_t>(IntRect(0, 0, 1, 1), kGray, [](int, int, int) { return 32768; });
    // The mask has the depth of the images, so half is 16384 here and 0.5 for float: 32768 * 16384
    // / 32768 = 16384, and 0.2 + 0.4 * 0.5 = 0.4.
    auto mask = MakePlane<uint16_t>(IntRect(0, 0, 1, 1), { 16384 });
    QVImageUtils::Mask(IntRect(0, 0, 1, 1), *source, *mask, *destination);
    EXPECT_EQ(destination->At(0, 0, 0), 16384);

    auto floatSource = MakeImage<float>(IntRect(0, 0, 1, 1), kGray, [](int, int, int) { return 0.2; });
    auto floatDestination = MakeImage<float>(IntRect(0, 0, 1, 1), kGray, [](int, int, int) { return 0.6; });
    auto floatMask = MakePlane<float>(IntRect(0, 0, 1, 1), { 0.5 });
    QVImageUtils::Mask(IntRect(0, 0, 1, 1), *floatSource, *floatMask, *floatDestination);
    EXPECT_FLOAT_EQ(floatDestination->At(0, 0, 0), 0.4f);
}

TEST(Mask, BeyondTheMaskSafeReadsOutsideValueAndPlainRestoresSource)
{
    // Mask covers column 0 only (full), with outsideValue 255: MaskSafe keeps the filtered pixels
    // everywhere; Mask restores the source beyond the mask, alpha included.
    auto source = MakeImage<uint8_t>(IntRect(0, 0, 3, 1), kRGBA, [](int, int, int) { return 10; });
    auto mask = MakePlane<uint8_t>(IntRect(0, 0, 1, 1), { 255 });
    mask->outsideValue = 255;
    auto safe = MakeImage<uint8_t>(IntRect(0, 0, 3, 1), kRGBA, [](int, int, int) { return 90; });
    auto plain = MakeImage<uint8_t>(IntRect(0, 0, 3, 1), kRGBA, [](int, int, int) { return 90; });
    QVImageUtils::MaskSafe(IntRect(0, 0, 3, 1), *source, *mask, *safe);
    QVImageUtils::Mask(IntRect(0, 0, 3, 1), *source, *mask, *plain);
    // The loop includes index 3 because these two functions blend alpha along with the colour.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(safe->At(2, 0, k), 90);
        EXPECT_EQ(plain->At(0, 0, k), 90);
        EXPECT_EQ(plain->At(2, 0, k), 10);
    }
    // With the default outsideValue 0, MaskSafe restores the source beyond the mask.
    mask->outsideValue = 0;
    // This reuses the image from the first call, which is still 90 throughout. The 10 in column 1
    // therefore comes from the new outsideValue, while column 0 stays 90 under the full mask.
    QVImageUtils::MaskSafe(IntRect(0, 0, 3, 1), *source, *mask, *safe);
    EXPECT_EQ(safe->At(1, 0, 3), 10);
    EXPECT_EQ(safe->At(0, 0, 3), 90);
}

TEST(Mask, OpacityFromMaskAndFromSelection)
{
    auto source
        = MakeImage<uint16_t>(IntRect(0, 0, 2, 1), kRGBA, [](int, int, int k) { return k == 3 ? 32768 : 7; });
    // The destination's own alpha of 1000 is not used. The result is the source alpha times the
    // mask, 32768 * 16384 / 32768 = 16384, and the colour samples stay at 1000.
    auto destination = MakeImage<uint16_t>(IntRect(0, 0, 2, 1), kRGBA, [](int, int, int) { return 1000; });
    auto mask = MakePlane<uint16_t>(IntRect(0, 0, 1, 1), { 16384 });
    QVImageUtils::MaskOpacitySafe(IntRect(0, 0, 2, 1), *source, *mask, *destination);
    EXPECT_EQ(destination->At(0, 0, 3), 16384);
    EXPECT_EQ(destination->At(1, 0, 3), 0); // outside the mask: transparent
    EXPECT_EQ(destination->At(0, 0, 0), 1000);

    // A fully opaque selection keeps the alpha at both depths.
    auto bytes = MakeImage<uint8_t>(IntRect(0, 0, 2, 1), kRGBA, [](int x, int, int) { return 37 + x; });
    auto opaque = MakeImage<uint8_t>(IntRect(0, 0, 2, 1), kRGBA, [](int, int, int) { return 255; });
    // The second argument is the selection, whose alpha scales the alpha of the third. With 255 as
    // full scale, 38 * 255 / 255 stays 38.
    QVImageUtils::MaskWithAutoselect(IntRect(0, 0, 2, 1), *opaque, *bytes);
    EXPECT_EQ(bytes->At(1, 0, 3), 38);
    auto halfSelection = MakeImage<uint16_t>(IntRect(0, 0, 2, 1), kRGBA, [](int, int, int) { return 16384; });
    // These two calls build on the alpha left by MaskOpacitySafe: a full selection keeps 16384,
    // then a half selection makes it 8192. Changing the order or the earlier step changes the
    // expected numbers.
    QVImageUtils::MaskWithAutoselect(IntRect(0, 0, 2, 1), *source, *destination); // selection alpha 32768
    EXPECT_EQ(destination->At(0, 0, 3), 16384);
    QVImageUtils::MaskWithAutoselect(IntRect(0, 0, 2, 1), *halfSelection, *destination);
    EXPECT_EQ(destination->At(0, 0, 3), 8192);
    auto floats = MakeImage<float>(IntRect(0, 0, 1, 1), kRGBA, [](int, int, int) { return 0.5; });
    // The same image serves as selection and destination, so its alpha is multiplied by itself:
    // 0.5 * 0.5 = 0.25.
    QVImageUtils::MaskWithAutoselect(IntRect(0, 0, 1, 1), *floats, *floats);
    EXPECT_FLOAT_EQ(floats->At(0, 0, 3), 0.25f);
}

TEST(Mask, ProgressPerRowAndNothingForAnEmptyRect)
{
    auto source = MakeImage<uint8_t>(IntRect(0, 0, 4, 4), kGray, [](int, int, int) { return 1; });
    auto destination = MakeImage<uint8_t>(IntRect(0, 0, 4, 4), kGray, [](int, int, int) { return 2; });
    auto mask = MakePlane<uint8_t>(IntRect(0, 0, 4, 4), {});
    RecordingSink sink;
    // The two rows share the progress range 0.5 to 1.0, so the sink receives 0.75 after the first
    // and 1.0 after the second. The mask acts as zero, so rows 0 and 1 take the source value 1,
    // while row 2 lies outside the rectangle and keeps 2.
    QVImageUtils::MaskSafe(IntRect(0, 0, 4, 2), *source, *mask, *destination, &sink, 0.5, 1.0);
    EXPECT_THAT(sink.values, testing::ElementsAre(0.75, 1.0));
    EXPECT_EQ(destination->At(3, 1, 0), 1);
    EXPECT_EQ(destination->At(3, 2, 0), 2);

    RecordingSink none;
    // The rectangle is two rows high but has no width. It counts as empty, so not even a final
    // progress value is reported.
    QVImageUtils::MaskSafe(IntRect(2, 2, 2, 4), *source, *mask, *destination, &none, 0, 1);
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(destination->At(2, 2, 0), 2);
}
