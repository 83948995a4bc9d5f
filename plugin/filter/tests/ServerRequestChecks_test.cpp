// The geometry checks of the server's pixel requests at their limits.
#include "plugin/filter/ServerRequestChecks.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using namespace ServerRequestChecks;

TEST(ServerRequestChecks, RectanglesAndDivisors)
{
    EXPECT_FALSE(CheckRect(IntRect(0, 0, 300000, 300000)));
    EXPECT_FALSE(CheckRect(IntRect(5, 5, 5, 5))) << "an empty rectangle is ordered";
    EXPECT_TRUE(CheckRect(IntRect(0, 0, 300001, 1)));
    EXPECT_TRUE(CheckRect(IntRect(0, 1, 1, 0)));
    // Edges far apart must not wrap into a small width.
    EXPECT_TRUE(
        CheckRect(IntRect(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 1)));
    EXPECT_TRUE(CheckDivisor(0));
    EXPECT_FALSE(CheckDivisor(1));
    EXPECT_FALSE(CheckDivisor(32767));
    EXPECT_TRUE(CheckDivisor(32768));
}

TEST(ServerRequestChecks, BlocksInTheirBuffer)
{
    struct Case {
        SharedBlock block;
        int64_t size;
        bool accepted;
    };
    const Case cases[] = {
        { { IntRect(0, 0, 4, 3), 12, 1, 3 }, 36, true }, // exactly fills the buffer
        { { IntRect(0, 0, 4, 3), 16, 1, 3 }, 44, true }, // the last row needs no padding
        { { IntRect(0, 0, 4, 3), 16, 1, 3 }, 43, false },
        { { IntRect(0, 0, 4, 3), 11, 1, 3 }, 4096, false }, // rows too short
        { { IntRect(0, 0, 4, 3), 25, 2, 3 }, 4096, false }, // rows of half samples
        { { IntRect(0, 0, 4, 3), 24, 2, 3 }, 4096, true },
        { { IntRect(0, 0, 4, 3), 48, 4, 3 }, 4096, false }, // float samples
        { { IntRect(0, 0, 4, 3), 24, 1, 6 }, 4096, false },
        { { IntRect(0, 0, 4, 3), 0, 1, 0 }, 4096, false },
        { { IntRect(0, 0, 4, 0), 0, 1, 3 }, 0, false }, // rows too short even when empty
        { { IntRect(0, 0, 4, 0), 12, 1, 3 }, 0, true },
        // 300000 rows of the largest pitch: far beyond any mapping, counted without overflow.
        { { IntRect(0, 0, 1, 300000), std::numeric_limits<int32_t>::max(), 1, 1 },
            std::numeric_limits<int32_t>::max(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(!CheckBlockInBuffer(c.block, c.size).has_value(), c.accepted)
            << c.block.rowBytes << " " << c.block.bytesPerSample << " " << c.block.channels << " " << c.size;
}

TEST(ServerRequestChecks, PositionsAtTheirDivisor)
{
    const IntRect image(0, 0, 16, 12);
    EXPECT_TRUE(InsideAtDivisor(IntRect(0, 0, 4, 3), 4, image)); // last cells start at 12 and 8
    EXPECT_FALSE(InsideAtDivisor(IntRect(0, 0, 5, 3), 4, image));
    EXPECT_FALSE(InsideAtDivisor(IntRect(0, 0, 4, 4), 4, image));
    EXPECT_TRUE(InsideAtDivisor(IntRect(0, 0, 16, 12), 1, image));
    EXPECT_FALSE(InsideAtDivisor(IntRect(-1, 0, 2, 2), 1, image));
    EXPECT_TRUE(InsideAtDivisor(IntRect(100, 100, 100, 100), 1, image)) << "nothing to read";
    EXPECT_FALSE(InsideAtDivisor(IntRect(0, 0, 300000, 1), 32767, image));
}

TEST(ServerRequestChecks, TheOutputMustFitTheLayerAsTheRenderRoundsIt)
{
    const IntRect layer(0, 0, 451, 300);
    const IntRect source(0, 0, 300, 200);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> width, height;
        bool fits;
    } cases[] = {
        { 450.5, 300.25, true }, // 451 x 300, half up
        { 451.5, 300.25, false }, // 452
        { 450.4, 300.5, false }, // 450 x 301
        { 3000, 1689, false },
        { std::nullopt, std::nullopt, true }, // the source's own size
        { -1, 0, true }, // no target side: the source's
        { nan, 300, true }, // not a number: the server refuses it
        { std::numeric_limits<double>::infinity(), 300, true },
        { 1e300, 300, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(!CheckOutputFitsLayer(c.width, c.height, source, layer).has_value(), c.fits)
            << c.width.value_or(-2) << " x " << c.height.value_or(-2);
    EXPECT_TRUE(CheckOutputFitsLayer(std::nullopt, std::nullopt, IntRect(0, 0, 500, 10), source).has_value())
        << "a source wider than the layer";
}

TEST(ServerRequestChecks, ATargetSideOfZeroIsTheSourcesSide)
{
    // A source wider than the layer shows it: an output side of 0 would always fit.
    const IntRect layer(0, 0, 451, 300);
    const IntRect wide(0, 0, 500, 10);
    const IntRect tall(0, 0, 10, 400);
    const struct {
        std::optional<double> width, height;
        IntRect source;
        bool fits;
    } cases[] = {
        { 0, 10, wide, false }, // 500 x 10
        { 0.0, 0.0, wide, false }, // 500 x 10
        { -0.0, 10, wide, false }, // 500 x 10
        { 451, 0, wide, true }, // 451 x 10
        { 10, 0, tall, false }, // 10 x 400
        { 0, 300, tall, true }, // 10 x 300
    };
    for (const auto& c : cases)
        EXPECT_EQ(!CheckOutputFitsLayer(c.width, c.height, c.source, layer).has_value(), c.fits)
            << *c.width << " x " << *c.height << " of a source of " << c.source.Width() << " x "
            << c.source.Height();
    EXPECT_EQ(CheckOutputFitsLayer(0, 10, wide, layer),
        std::optional<std::string>("an output of 500 x 10 pixels does not fit the layer of 451 x 300"));
}

// The rows a render's end must have delivered: the output's sides as the fit takes them, from the
// layer's top-left; none for a side that is no finite number or too large to be rendered.
TEST(ServerRequestChecks, TheRenderOutputAreaHasTheSidesTheFitTakes)
{
    const IntRect source(0, 0, 40, 30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> width, height;
        std::optional<IntRect> area;
    } cases[] = {
        { 60.5, 45.25, IntRect(0, 0, 61, 45) },
        { std::nullopt, 0, IntRect(0, 0, 40, 30) },
        { -5, 100, IntRect(0, 0, 40, 100) },
        { nan, 30, std::nullopt },
        { 40, infinity, std::nullopt },
        { 40, double(kLargestSide) + 1, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderOutputArea(c.width, c.height, source), c.area)
            << c.width.value_or(-2) << " x " << c.height.value_or(-2);
}

} // namespace
