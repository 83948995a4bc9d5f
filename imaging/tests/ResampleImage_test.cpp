// Support factor, kernel tables and filter-type dispatch of image resampling.
#include "base/RegionCopy.h"
#include "imaging/ResampleImage.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeConstantImage;
using testimages::MakeNoiseImage;

// The support factor decides how far the kernels widen, and these cases pin its formula, the
// choice of axis and both limits.
TEST(ResampleSupportFactor, WidensOnlyWhenShrinking)
{
    struct Case {
        IntRect source, destination;
        float factor;
    };
    // Each expected value follows 0.9 * (source extent - 1) / (destination extent - 1) on the axis
    // that shrinks more, held between 1 and 2. In the second case the width gives 0.9 * 999 / 399
    // = 2.25, which is capped at 2, while the height alone would give about 1.80.
    const Case cases[] = {
        { IntRect(0, 0, 1000, 1000), IntRect(0, 0, 500, 500), 0.9f * 999.0f / 499.0f },
        { IntRect(0, 0, 1000, 800), IntRect(0, 0, 400, 400), 2.0f }, // the width ratio wins, capped
        { IntRect(0, 0, 100, 100), IntRect(0, 0, 300, 250), 1.0f }, // enlargement
        { IntRect(0, 0, 10, 10), IntRect(0, 0, 1, 1), 2.0f }, // a difference of 0 counts as 1
        { IntRect(0, 0, 1, 1), IntRect(0, 0, 1, 1), 1.0f }, // 0.9 held up to 1
        { IntRect(0, 0, 100, 10), IntRect(0, 0, 92, 10), 1.0f }, // below about 10/9 stays at 1
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ResampleSupportFactor(c.source, c.destination), c.factor);
    EXPECT_NEAR(ResampleSupportFactor(IntRect(0, 0, 1000, 1000), IntRect(0, 0, 500, 500)), 1.8018, 1e-4);
}

TEST(ResampleKernelTable, TriangleAndBicubicSpotValues)
{
    // Entry i of this table and of the bicubic one stands for x = 2 * i / 9999, so index 9999 is
    // exactly x = 2. The triangle falls from 1 / f at 0 to zero at x = f.
    const auto triangle2 = ResampleKernelTable(kResampleTriangle, 2.0f);
    ASSERT_EQ(triangle2->size(), size_t(kResampleKernelTableSize));
    EXPECT_FLOAT_EQ((*triangle2)[0], 0.5f); // 1 / f
    EXPECT_GT((*triangle2)[9998], 0.0f);
    EXPECT_EQ((*triangle2)[9999], 0.0f); // x = 2 = f: the first zero

    const float f = 1.8018f;
    const auto triangle = ResampleKernelTable(kResampleTriangle, f);
    EXPECT_FLOAT_EQ((*triangle)[0], 1.0f / f);
    // This is the first index whose x reaches f: 1.8018 * 9999 / 2 = 9008.1, so 9009. Everything
    // from there on must be exactly 0. The check just above zero uses 9007 and leaves 9008, right
    // beside the edge, to float rounding.
    const int firstBeyond = static_cast<int>(std::ceil(f * 9999.0f / 2.0f));
    EXPECT_GT((*triangle)[firstBeyond - 2], 0.0f);
    for (int i = firstBeyond; i < kResampleKernelTableSize; ++i)
        ASSERT_EQ((*triangle)[i], 0.0f) << i;

    const auto bicubic = ResampleKernelTable(kResampleBicubic, 1.7f); // factor ignored
    EXPECT_EQ((*bicubic)[0], 1.0f);
    EXPECT_EQ((*bicubic)[9999], 0.0f);
    EXPECT_NEAR((*bicubic)[4999], 0.00005, 0.00003); // x = 0.9998: just short of the zero at 1
    // The value fits the cubic convolution kernel with a = -0.5: at 1.5 it is -0.5 * (3.375 -
    // 11.25 + 12 - 4) = -0.0625.
    EXPECT_NEAR((*bicubic)[7499], -0.0625, 0.0001); // x = 1.5: the negative lobe
}

TEST(ResampleKernelTable, WindowedSincSpotValues)
{
    // The sinc tables reach twice as far as the triangle's: entry i stands for x = 4 * i / 9999,
    // so index 2500 is x = 1.
    const auto sinc1 = ResampleKernelTable(kResampleWindowedSinc, 1.0f);
    EXPECT_EQ((*sinc1)[0], 1.0f);
    EXPECT_NEAR((*sinc1)[1250], 0.5731, 1e-4); // x = 0.5
    // Past its support the sinc table holds a tiny negative constant and not 0, so these entries
    // can't be compared with zero. Widening scales it by 1 / f like the rest: f = 2 halves it to
    // -4.2e-11, as it halves 0.5731 to 0.2865.
    for (int i : { 2500, 5000, 9999 }) // x >= 1 = f
        EXPECT_NEAR((*sinc1)[i], -8.3e-11, 0.1e-11) << i;

    const auto sinc2 = ResampleKernelTable(kResampleWindowedSinc, 2.0f);
    EXPECT_FLOAT_EQ((*sinc2)[0], 0.5f);
    EXPECT_NEAR((*sinc2)[2500], 0.2865, 1e-4); // x = 1
    for (int i : { 5000, 7000, 9999 }) // x >= 2 = f
        EXPECT_NEAR((*sinc2)[i], -4.2e-11, 0.1e-11) << i;

    // The unwidened type keeps f = 1 whatever factor it is given.
    const auto unwidened = ResampleKernelTable(kResampleWindowedSincUnwidened, 2.0f);
    EXPECT_EQ(*unwidened, *sinc1);

    // Nearest neighbour uses no weights and 6 is the first number past the known types; both give
    // null, not an empty table.
    EXPECT_EQ(ResampleKernelTable(kResampleNearestNeighbor, 1.0f), nullptr);
    EXPECT_EQ(ResampleKernelTable(6, 1.0f), nullptr);
}

TEST(ResampleImage, EqualSizesCopyAtTheSameCoordinatesWhateverTheType)
{
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 8, 8), PixelOrganization::MakeRGB(), 1);
    // 7 and -1 are unknown types, yet they must copy too, so equal sizes have to be handled before
    // the type is looked at.
    for (int type : { 1, 3, 7, -1 }) {
        auto destination
            = MakeConstantImage<uint8_t>(IntRect(0, 0, 8, 8), PixelOrganization::MakeRGB(), { 0.0 });
        // Both rectangles are 5 x 5 but lie 3 pixels apart. The whole 8 x 8 destination must still
        // equal the source, so pixel (x, y) goes to (x, y) and the offset between the rectangles
        // plays no part.
        ResampleImage(*destination, *source, IntRect(0, 0, 5, 5), IntRect(3, 3, 8, 8), type);
        EXPECT_TRUE(ImagesNear(*source, *destination, 0)) << type;
    }
}

TEST(ResampleImage, UnknownTypesLeaveTheDestinationUntouched)
{
    const auto source = MakeNoiseImage<uint16_t>(IntRect(0, 0, 20, 20), PixelOrganization::MakeRGB(), 2);
    for (int type : { 6, -1, 1000 }) {
        auto destination
            = MakeConstantImage<uint16_t>(IntRect(0, 0, 10, 10), PixelOrganization::MakeRGB(), { 0.25 });
        // The sizes differ here, 20 to 10, so the equal-size copy can't hide how an unknown type
        // is handled.
        ResampleImage(*destination, *source, source->Bounds(), destination->Bounds(), type);
        EXPECT_TRUE(ImageIsConstant(*destination, { 8192 }, 0)) << type;
    }
}

TEST(ResampleImage, ConstantStaysConstantForEveryTypeAndDepth)
{
    // The rectangles measure 37 x 33 and 115 x 86, so each pair enlarges or shrinks on both axes.
    // Their uneven, partly negative origins show up any code that takes coordinates to start at 0.
    const IntRect small(3, -2, 40, 31);
    const IntRect large(-5, 4, 110, 90);
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    for (int type = 0; type <= 5; ++type) {
        for (const auto& [from, to] : { std::pair(small, large), std::pair(large, small) }) {
            for (double value : { 0.0, 0.37, 1.0 }) {
                const auto source8 = MakeConstantImage<uint8_t>(from, rgba, { value });
                auto destination8 = Image<uint8_t>::Create(to, rgba);
                ResampleImage(*destination8, *source8, from, to, type);
                // The expected colour is read from the source because the builder has already
                // rounded it: 0.37 * 255 = 94.35 is stored as 94. With a tolerance of 0, weights
                // that don't sum closely enough to 1 would fail here.
                EXPECT_TRUE(ImageIsConstant(*destination8,
                    { double(source8->At(from.left, from.top, 0)),
                        double(source8->At(from.left, from.top, 0)),
                        double(source8->At(from.left, from.top, 0)), 255.0 },
                    0))
                    << "8-bit type " << type << " value " << value;

                const auto source16 = MakeConstantImage<uint16_t>(from, rgba, { value });
                auto destination16 = Image<uint16_t>::Create(to, rgba);
                ResampleImage(*destination16, *source16, from, to, type);
                const double sample = source16->At(from.left, from.top, 0);
                EXPECT_TRUE(ImageIsConstant(*destination16, { sample, sample, sample, 32768.0 }, 0))
                    << "16-bit type " << type << " value " << value;
            }
        }
    }
}

TEST(ResampleImage, EightAndSixteenBitPathsAgree)
{
    const PixelOrganization rgb = PixelOrganization::MakeRGB();
    const auto source8 = MakeNoiseImage<uint8_t>(IntRect(0, 0, 41, 37), rgb, 3);
    Image<uint16_t> source16(source8->Bounds(), rgb);
    QVImageUtils::CopyFromByteImage(*source8, source16);
    for (int type = 0; type <= 5; ++type) {
        // From 41 x 37, the first size enlarges and the second shrinks far enough for the support
        // factor to reach its cap of 2.
        for (const IntRect& to : { IntRect(0, 0, 97, 80), IntRect(0, 0, 17, 15) }) {
            Image<uint8_t> result8(to, rgb);
            Image<uint16_t> result16(to, rgb);
            ResampleImage(result8, *source8, source8->Bounds(), to, type);
            ResampleImage(result16, source16, source16.Bounds(), to, type);
            Image<uint8_t> back(to, rgb);
            QVImageUtils::CopyRegionToByte(result16, back);
            // One step of difference is allowed because the 16-bit result is rounded once at its
            // own depth and again on the way back to bytes.
            EXPECT_TRUE(ImagesNear(result8, back, 1)) << "type " << type << " to " << to.Width();
        }
    }
}
