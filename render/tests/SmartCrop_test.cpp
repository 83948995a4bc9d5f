// Smart-crop centre: uniform images, a single bright pixel, and both depths.
#include "render/SmartCrop.h"

#include "base/SampleTraits.h"

#include <gtest/gtest.h>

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
