// Whole host images fetched as owning 8-bit copies: 8-bit samples kept, 16-bit ones converted,
// and every image the host cannot serve refused without touching the caller's image.
#include "ui/FetchImageAsEightBit.h"

#include "testing/FakeHostAdapter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Serves one buffer for id 7 in the format given; nothing for any other id.
class OneImageHost : public FakeHostAdapter {
public:
    std::shared_ptr<QVImageBuffer> served;
    PixelOrganization servedFormat = PixelOrganization::MakeRGB();

    std::shared_ptr<QVImageBuffer> LoadImage(int id, PixelOrganization& format) override
    {
        if (id != 7)
            return nullptr;
        format = servedFormat;
        return served;
    }
};

TEST(FetchImageAsEightBit, EightBitSamplesAreCopiedWithTheImagesBoundsAndFormat)
{
    OneImageHost host;
    const IntRect bounds(3, 5, 8, 7); // 5 × 2 pixels away from the origin
    host.served = std::make_shared<QVImageBuffer>(bounds, 3, 1);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int k = 0; k < 3; ++k)
                host.served->PixelAddress(x, y)[k] = static_cast<uint8_t>(x * 20 + y * 3 + k);

    std::shared_ptr<Image<unsigned char>> image;
    ASSERT_TRUE(FetchImageAsEightBit(host, 7, image));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Bounds(), bounds);
    EXPECT_EQ(image->format.colorChannels, 3);
    EXPECT_EQ(image->buffer.rowBytes % 4, 0);

    // An owning copy: the host may reuse its buffer afterwards.
    host.served.reset();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(image->At(x, y, k), x * 20 + y * 3 + k) << x << "," << y << "," << k;
}

TEST(FetchImageAsEightBit, SixteenBitSamplesAreScaledFromTheirFullRangeAndRounded)
{
    // 16-bit samples run to 32768; larger values are held at white.
    const std::vector<std::pair<uint16_t, int>> cases
        = { { 0, 0 }, { 64, 0 }, { 65, 1 }, { 16384, 128 }, { 32639, 254 }, { 32768, 255 }, { 65535, 255 } };
    OneImageHost host;
    host.servedFormat = PixelOrganization::MakeGray();
    host.served = std::make_shared<QVImageBuffer>(IntRect(0, 0, static_cast<int>(cases.size()), 1), 1, 2);
    for (size_t i = 0; i < cases.size(); ++i)
        reinterpret_cast<uint16_t*>(host.served->PixelAddress(static_cast<int>(i), 0))[0] = cases[i].first;

    std::shared_ptr<Image<unsigned char>> image;
    ASSERT_TRUE(FetchImageAsEightBit(host, 7, image));
    EXPECT_EQ(image->format.colorChannels, 1);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(image->At(static_cast<int>(i), 0, 0), cases[i].second) << cases[i].first;
}

TEST(FetchImageAsEightBit, AnImageTheHostCannotServeIsRefusedAndTheCallersImageKept)
{
    OneImageHost host;
    const auto kept = Image<unsigned char>::Create(IntRect(0, 0, 1, 1), PixelOrganization::MakeRGB());
    std::shared_ptr<Image<unsigned char>> image = kept;

    EXPECT_FALSE(FetchImageAsEightBit(host, 8, image)); // no such image
    EXPECT_FALSE(FetchImageAsEightBit(host, 7, image)); // no pixels
    host.served = std::make_shared<QVImageBuffer>(IntRect(0, 0, 2, 2), 3, 4); // float samples
    EXPECT_FALSE(FetchImageAsEightBit(host, 7, image));
    host.served = std::make_shared<QVImageBuffer>(IntRect(0, 0, 0, 0), 3, 1); // empty
    EXPECT_FALSE(FetchImageAsEightBit(host, 7, image));
    EXPECT_EQ(image, kept);
}

} // namespace
