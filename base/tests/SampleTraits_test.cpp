// Per-depth constants and the rounding of computed values into samples.
#include "base/SampleTraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SampleTraits, FullScales)
{
    EXPECT_EQ(SampleTraits<uint8_t>::unit, 255);
    EXPECT_EQ(SampleTraits<uint16_t>::unit, 32768);
    EXPECT_EQ(SampleTraits<float>::unit, 1.0f);
    EXPECT_EQ(SampleTraits<double>::unit, 1.0);
}

TEST(SampleTraits, RoundAndClampAtBothDepths)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 255.7 tells all the variants apart: 8 bits saturate at 255, while 16 bits round to 256 and
    // clamp to 255.
    const struct {
        double v;
        uint8_t rounded8, clamped8;
        uint16_t rounded16, clamped16;
    } cases[] = {
        { -3.0, 0, 0, 0, 0 },
        { -0.4, 0, 0, 0, 0 },
        { 0.49, 0, 0, 0, 0 },
        { 0.5, 1, 0, 1, 0 },
        { 254.4, 254, 254, 254, 254 },
        { 254.5, 255, 254, 255, 254 },
        { 255.7, 255, 255, 256, 255 },
        { 32767.5, 255, 255, 32768, 32767 },
        { 40000, 255, 255, 32768, 32768 },
        { nan, 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SampleTraits<uint8_t>::RoundToSample(c.v), c.rounded8) << c.v;
        EXPECT_EQ(SampleTraits<uint8_t>::ClampToSample(c.v), c.clamped8) << c.v;
        EXPECT_EQ(SampleTraits<uint16_t>::RoundToSample(c.v), c.rounded16) << c.v;
        EXPECT_EQ(SampleTraits<uint16_t>::ClampToSample(c.v), c.clamped16) << c.v;
    }
    EXPECT_EQ(SampleTraits<uint8_t>::ClampToSample(-5), 0);
    EXPECT_EQ(SampleTraits<uint8_t>::ClampToSample(300), 255);
    // The low 32 bits of this value are zero, so narrowing before clamping would give 0 instead of
    // 32768.
    EXPECT_EQ(SampleTraits<uint16_t>::ClampToSample(int64_t(1) << 40), 32768);
    EXPECT_EQ(SampleTraits<uint16_t>::ClampToSample(32767u), 32767);
    EXPECT_EQ(SampleTraits<float>::RoundToSample(1.25), 1.25f);
    EXPECT_EQ(SampleTraits<float>::ClampToSample(1.25), 1.0f);
    EXPECT_EQ(SampleTraits<float>::ClampToSample(nan), 0.0f);
}

} // namespace
