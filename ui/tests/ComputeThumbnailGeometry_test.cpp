// Where a batch thumbnail is rendered from and how large it is drawn.
#include "ui/ComputeThumbnailGeometry.h"

#include "base/ParameterKeys.h"
#include "testing/FakeFilter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace ParameterKeys;

// A filter whose thumbnail output size a test chooses.
class SizedFilter : public FakeFilter {
public:
    // A negative x makes the filter report the input size, so a fresh SizedFilter neither enlarges
    // nor shrinks the image.
    Vector2<int> output { -1, -1 }; // negative: the input size
    void OutputSize(int, const FilterParameters&, const Vector2<int>& input, Vector2<int>& out) const override
    {
        // Only x is tested, so { 0, 0 } is passed on as a real, empty output instead of being
        // replaced by the input size.
        out = output.x < 0 ? input : output;
    }
};

struct Case {
    const char* name;
    Vector2<int> output;
    // Crop edges as fractions of the image. A case lists just the keys it sets, and the rest stay
    // absent from the parameters.
    std::vector<std::pair<int, double>> crop;
    IntRect source;
    IntRect thumbnail;
    // Thumbnail pixels per image pixel, divided by the cropped fraction. Fitting 400 x 200 into 90
    // x 90 gives 90 / 400 = 0.225. Keeping half the width gives 0.225 / 0.5 = 0.45, hence a 180 x
    // 90 source. A crop of 0.1 each way would give 2.25 and is held to 1.0, the full 400 x 200.
    double scale;
};

TEST(ComputeThumbnailGeometry, FitsTheOutputIntoTheBoxAndScalesTheSourceByTheCrop)
{
    // NaN compares false with everything, so limiting a key to a range does not by itself catch
    // it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A 400 x 200 image into a 100 x 100 box (90 usable).
    const Case cases[] = {
        { "uncropped and unresized: a source of exactly the thumbnail", { -1, -1 }, {}, { 0, 0, 90, 45 },
            { 0, 0, 90, 45 }, 0.225 },
        { "enlarged output: the whole image fitted into the box", { 800, 400 }, {}, { 0, 0, 90, 45 }, { 0, 0, 90, 45 },
            0.225 },
        { "a half-width crop doubles the source", { -1, -1 }, { { kCropRight, 0.5 } }, { 0, 0, 180, 90 },
            { 0, 0, 90, 45 }, 0.45 },
        { "a crop smaller than the box: full size at most", { -1, -1 },
            { { kCropLeft, 0.5 }, { kCropRight, 0.6 }, { kCropTop, 0.5 }, { kCropBottom, 0.6 } }, { 0, 0, 400, 200 },
            { 0, 0, 90, 45 }, 1.0 },
        { "an inverted crop is the whole image", { -1, -1 }, { { kCropLeft, 0.8 }, { kCropRight, 0.2 } },
            { 0, 0, 90, 45 }, { 0, 0, 90, 45 }, 0.225 },
        { "an empty crop is the whole image", { 800, 400 }, { { kCropTop, 0.5 }, { kCropBottom, 0.5 } },
            { 0, 0, 90, 45 }, { 0, 0, 90, 45 }, 0.225 },
        { "non-finite keys take their defaults", { -1, -1 }, { { kCropLeft, nan }, { kCropRight, inf } },
            { 0, 0, 90, 45 }, { 0, 0, 90, 45 }, 0.225 },
        { "keys beyond the image are held to it", { -1, -1 }, { { kCropLeft, -3.0 }, { kCropRight, 7.0 } },
            { 0, 0, 90, 45 }, { 0, 0, 90, 45 }, 0.225 },
        { "an empty output counts as the source size", { 0, 0 }, {}, { 0, 0, 90, 45 }, { 0, 0, 90, 45 }, 0.225 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedFilter filter;
        filter.output = c.output;
        FilterParameters parameters;
        for (const auto& key : c.crop)
            parameters.insert(key.first, key.second);
        IntRect source;
        IntRect thumbnail;
        // No case expects -1, so a scale that was never written fails the check.
        double scale = -1;
        ComputeThumbnailGeometry(filter, QSize(400, 200), QSize(100, 100), parameters, source, thumbnail, scale);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(thumbnail, c.thumbnail);
        EXPECT_DOUBLE_EQ(scale, c.scale);
    }
}

// The limit of 1.0 that applies to a small crop does not apply here. A 20 x 10 image is enlarged
// by 90 / 20 = 4.5 to 90 x 45, and the source grows with it.
TEST(ComputeThumbnailGeometry, ASmallUncroppedImageRendersFromASourceOfTheThumbnailsSize)
{
    SizedFilter filter;
    IntRect source;
    IntRect thumbnail;
    double scale = 0;
    ComputeThumbnailGeometry(filter, QSize(20, 10), QSize(100, 100), FilterParameters(), source, thumbnail, scale);
    EXPECT_EQ(thumbnail, IntRect(0, 0, 90, 45));
    EXPECT_EQ(source, thumbnail); // larger than the image itself
    EXPECT_DOUBLE_EQ(scale, 4.5);
}

} // namespace
