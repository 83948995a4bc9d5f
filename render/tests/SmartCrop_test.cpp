// Smart-crop centre: uniform images, a single bright pixel, and both depths.
#include "render/SmartCrop.h"

#include "base/SampleTraits.h"

#include <gtest/gtest.h>

#include <cmath>

template <class T>
class SmartCropTyped : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(SmartCropTyped, SampleTypes);

TYPED_TEST(SmartCropTyped, UniformImagesGiveTheCentre)
{
    using T = TypeParam;
    for (T level : {T(0), T(90)}) {
        Image<T> image(IntRect(0, 0, 100, 50), PixelOrganization::MakeRGB());
        image.Fill(level);
        Vector2<double> centre = EstimateSmartCropCenter(image);
        EXPECT_DOUBLE_EQ(centre.x, 0.5);
        EXPECT_DOUBLE_EQ(centre.y, 0.5);
    }
}

TYPED_TEST(SmartCropTyped, SingleBrightPixelPullsTheCentre)
{
    using T = TypeParam;
    Image<T> image(IntRect(0, 0, 100, 100), PixelOrganization::MakeRGB());
    for (int c = 0; c < 3; ++c)
        image.At(10, 10, c) = SampleTraits<T>::unit;
    Vector2<double> centre = EstimateSmartCropCenter(image);
    // Four neighbours of weight full scale against the seed (50, 50) of weight 1.
    const double g = SampleTraits<T>::unitDouble;
    const double expected = (50 + 4 * 10 * g) / (1 + 4 * g) / 100;
    EXPECT_NEAR(centre.x, expected, 1e-12);
    EXPECT_NEAR(centre.y, expected, 1e-12);
    EXPECT_NEAR(centre.x, 0.1004, 1e-3);
}

TYPED_TEST(SmartCropTyped, OnlyGradientsOfAFifthOfThePeakCount)
{
    using T = TypeParam;
    const double unit = SampleTraits<T>::unitDouble;
    // Grey pixels on black: their four neighbours see a gradient of the pixel's level. The
    // peak is full scale, so the threshold is a fifth of it: the pixel at 60/255 passes, the
    // one at 40/255 does not.
    Image<T> image(IntRect(0, 0, 100, 100), PixelOrganization::MakeRGB());
    const struct {
        int x, y;
        double level;
    } dots[] = { { 10, 10, unit }, { 80, 30, std::round(unit * 60 / 255) },
        { 30, 80, std::round(unit * 40 / 255) } };
    for (const auto& dot : dots)
        for (int c = 0; c < 3; ++c)
            image.At(dot.x, dot.y, c) = T(dot.level);
    const Vector2<double> centre = EstimateSmartCropCenter(image);
    // The seed (50, 50) of weight 1, and four neighbours of each passing dot at its own place.
    const double bright = unit;
    const double grey = dots[1].level;
    const double weight = 1 + 4 * bright + 4 * grey;
    EXPECT_NEAR(centre.x, (50 + 4 * 10 * bright + 4 * 80 * grey) / weight / 100, 1e-12);
    EXPECT_NEAR(centre.y, (50 + 4 * 10 * bright + 4 * 30 * grey) / weight / 100, 1e-12);
}
