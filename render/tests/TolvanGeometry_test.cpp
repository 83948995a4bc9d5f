// Scale factors, output-sharpening radii and the crop rectangle of the product filter.
#include "render/TolvanGeometry.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace TolvanParameterKeys;
using ParameterKeys::kCropBottom;
using ParameterKeys::kCropLeft;
using ParameterKeys::kCropRight;
using ParameterKeys::kCropTop;

// For calls whose result must not depend on the centre, or where the middle will do.
const Vector2<double> kCentre(0.5, 0.5);

// The four values are edges as fractions of the image, not a position and a size. The retarget
// method is set as well, because the crop is ignored under the other resize modes.
FilterParameters CropParameters(double left, double top, double right, double bottom)
{
    FilterParameters parameters;
    SetParameter(parameters, kRetargetMethod, kCropAndResize);
    SetParameter(parameters, kCropLeft, left);
    SetParameter(parameters, kCropTop, top);
    SetParameter(parameters, kCropRight, right);
    SetParameter(parameters, kCropBottom, bottom);
    return parameters;
}

TEST(TolvanGeometryTest, ScaleFactorsCountAnEmptySourceSideAsOne)
{
    // The empty width counts as 1, so x is 300 / 1 = 300 and y is 50 / 100 = 0.5. One growing side
    // is enough for an enlargement, even though the other shrinks, and the pair is then not a
    // reduction.
    const Vector2<double> factors = ScaleFactors(Vector2<int>(0, 100), Vector2<int>(300, 50));
    EXPECT_DOUBLE_EQ(factors.x, 300.0);
    EXPECT_DOUBLE_EQ(factors.y, 0.5);
    EXPECT_TRUE(IsEnlargement(factors));
    EXPECT_FALSE(IsReduction(factors));

    // One side unchanged and one shrinking is a reduction; with both unchanged it is neither.
    EXPECT_TRUE(IsReduction(ScaleFactors(Vector2<int>(100, 100), Vector2<int>(100, 50))));
    EXPECT_FALSE(IsReduction(ScaleFactors(Vector2<int>(100, 100), Vector2<int>(100, 100))));
    EXPECT_FALSE(IsEnlargement(ScaleFactors(Vector2<int>(100, 100), Vector2<int>(100, 100))));
}

TEST(TolvanGeometryTest, OutputSharpeningRadiusFallsBackToOne)
{
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(0), 0.85f);
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(1), 0.85f);
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(2), 3.25f);
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(3), 2.25f);
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(4), 1.75f);
    // Methods outside 0 to 4, on either side, get a radius of 1.
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(5), 1.0f);
    EXPECT_FLOAT_EQ(OutputSharpeningRadius(-1), 1.0f);
}

TEST(TolvanGeometryTest, PreviewsAndOtherResizeModesUseTheWholeRectangle)
{
    const IntRect r(0, 0, 1000, 500);
    // The crop is a real one, so getting the whole rectangle back shows that it was ignored.
    const FilterParameters crop = CropParameters(0.25, 0.1, 0.75, 0.9);
    EXPECT_EQ(CropRectInPixels(crop, r, 1, kCentre), r);
    EXPECT_EQ(CropRectInPixels(crop, r, 2, kCentre), r);

    // These modes ignore the crop fractions in every render mode tried, although the fractions are
    // still set in the copied parameters.
    for (int mode : { kResize, kStretch }) {
        FilterParameters parameters = crop;
        SetParameter(parameters, kRetargetMethod, mode);
        for (int renderMode : { 0, 1, 2, 4 })
            EXPECT_EQ(CropRectInPixels(parameters, r, renderMode, kCentre), r) << mode << " " << renderMode;
    }
}

// The edges are fractions, the rectangles are in pixels. The right and bottom of a rectangle are
// exclusive, so 400 to 401 is one column.
struct CropCase {
    const char* what;
    IntRect imageRect;
    double left, top, right, bottom;
    IntRect expected;
};

TEST(TolvanGeometryTest, CropEdgesAreRoundedHeldInsideAndNeverEmpty)
{
    // In the inner crop, 0.25 and 0.75 of 1000 give 250 and 750, and 0.1 and 0.9 of 500 give 50
    // and 450. A crop of no width gets one column. Half of 3 is 1.5 and rounds to 2. In the
    // rectangle off the origin, 200 wide, 0.25 gives 50, which is raised to 100, while 1.0 gives
    // 200. A left edge that is NaN becomes the image's left edge.
    const CropCase cases[] = {
        { "inner crop", IntRect(0, 0, 1000, 500), 0.25, 0.1, 0.75, 0.9, IntRect(250, 50, 750, 450) },
        { "zero width", IntRect(0, 0, 1000, 500), 0.4, 0.0, 0.4, 1.0, IntRect(400, 0, 401, 500) },
        { "zero height at the bottom", IntRect(0, 0, 1000, 500), 0.0, 1.0, 1.0, 1.0,
            IntRect(0, 500, 1000, 501) },
        { "beyond the edges", IntRect(0, 0, 100, 100), -0.5, -0.5, 1.5, 1.5, IntRect(0, 0, 100, 100) },
        { "halves round up", IntRect(0, 0, 3, 3), 0.5, 0.5, 1.0, 1.0, IntRect(2, 2, 3, 3) },
        // Products are measured from 0, then held inside the rectangle.
        { "rectangle off the origin", IntRect(100, 100, 300, 300), 0.25, 0.25, 1.0, 1.0,
            IntRect(100, 100, 200, 200) },
        { "not a number", IntRect(0, 0, 100, 100), std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 1.0,
            IntRect(0, 0, 100, 100) },
    };
    for (const CropCase& c : cases) {
        const FilterParameters parameters = CropParameters(c.left, c.top, c.right, c.bottom);
        // Render mode 0 applies the crop, unlike modes 1 and 2 above.
        EXPECT_EQ(CropRectInPixels(parameters, c.imageRect, 0, kCentre), c.expected) << c.what;
    }
    // An empty rectangle still gives one pixel, whatever the mode.
    EXPECT_EQ(CropRectInPixels(FilterParameters(), IntRect(5, 5, 5, 5), 2, kCentre), IntRect(5, 5, 6, 6));
}

TEST(TolvanGeometryTest, ScriptedCropTakesTheTargetAspectAroundTheCentre)
{
    // These fractions alone would keep the whole image. With the scripted flag set, the crop is
    // worked out from the original size, the target size and the centre instead.
    FilterParameters parameters = CropParameters(0.0, 0.0, 1.0, 1.0);
    SetParameter(parameters, kScripted, true);
    SetParameter(parameters, kOriginalWidth, 2000);
    SetParameter(parameters, kOriginalHeight, 1000);
    SetParameter(parameters, kWidth, 1000.4); // a square target, rounded to 1000 × 1000
    SetParameter(parameters, kHeight, 999.6);
    const IntRect r(0, 0, 2000, 1000);

    // The largest square in 2000 × 1000 has a side of 1000. Its centre is at 0.5 * 2000 = 1000, so
    // it runs from 500 to 1500; with 0.3 the centre is at 600 and it runs from 100 to 1100.
    EXPECT_EQ(CropRectInPixels(parameters, r, 0, Vector2<double>(0.5, 0.5)), IntRect(500, 0, 1500, 1000));
    EXPECT_EQ(CropRectInPixels(parameters, r, 0, Vector2<double>(0.3, 0.5)), IntRect(100, 0, 1100, 1000));
    // Moved back inside the image near an edge.
    EXPECT_EQ(CropRectInPixels(parameters, r, 0, Vector2<double>(0.95, 0.1)), IntRect(1000, 0, 2000, 1000));
    // The previews still show the whole image.
    EXPECT_EQ(CropRectInPixels(parameters, r, 1, Vector2<double>(0.3, 0.5)), r);
}

// The centre and the expected rectangle are fractions of the original. The rectangle is given as
// x, y, width and height, unlike the edges in CropCase.
struct AspectCase {
    const char* what;
    QSize original;
    QSize target;
    QPointF centre;
    QRectF expected;
};

TEST(TolvanGeometryTest, CropForAspectIsTheLargestFittingRectangleAroundTheCentre)
{
    const double third = 1.0 / 3.0;
    // A square from 4000 × 3000 is 3000 / 4000 = 0.75 wide, so its left edge is at 0.5 - 0.375 =
    // 0.125. A 2:1 target takes the full width and 2000 / 3000 of the height, so its top is at 0.5
    // - 1/3. For the corner case the left edge would be 0.95 - 0.375 = 0.575 and is held at 1 -
    // 0.75 = 0.25.
    const AspectCase cases[] = {
        { "square target, centred", { 4000, 3000 }, { 1000, 1000 }, { 0.5, 0.5 }, { 0.125, 0, 0.75, 1 } },
        { "wide target, shifted back to the left edge", { 4000, 3000 }, { 2000, 1000 }, { 0.9, 0.5 },
            { 0, 0.5 - third, 1, 2 * third } },
        { "centre in a corner, shifted left and down", { 4000, 3000 }, { 1000, 1000 }, { 0.95, 0.05 },
            { 0.25, 0, 0.75, 1 } },
        { "no size yet: the largest square", { 4000, 3000 }, { -1, -1 }, { 0.5, 0.5 },
            { 0.125, 0, 0.75, 1 } },
        { "a zero target is the whole input", { 4000, 3000 }, { 0, 0 }, { 0.2, 0.7 }, { 0, 0, 1, 1 } },
        { "a NaN centre is the middle", { 4000, 3000 }, { 1000, 1000 }, { std::nan(""), 0.5 },
            { 0.125, 0, 0.75, 1 } },
        { "an infinite centre is the middle", { 4000, 3000 }, { 1000, 1000 },
            { 0.5, std::numeric_limits<double>::infinity() }, { 0.125, 0, 0.75, 1 } },
        { "an empty original counts as 1 × 1", { 0, -5 }, { 300, 100 }, { 0.5, 0.5 },
            { 0, third, 1, third } },
    };
    for (const AspectCase& c : cases) {
        const QRectF r = CropRectForAspect(c.original, c.target, c.centre);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9) << c.what;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9) << c.what;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9) << c.what;
    }
}

TEST(TolvanGeometryTest, CropForAspectNearAnEdgeIsShiftedInsideAndKeepsTheTargetsAspect)
{
    // The square crop of 4000 x 3000 is 0.75 wide, that of 3000 x 4000 0.75 high. Around these
    // centres it would pass an edge by 0.005 or 0.0005: it is shifted back, never cut.
    const AspectCase cases[] = {
        { "past the right edge", { 4000, 3000 }, { 1000, 1000 }, { 0.63, 0.5 }, { 0.25, 0, 0.75, 1 } },
        { "just past the right edge", { 4000, 3000 }, { 1000, 1000 }, { 0.6255, 0.5 }, { 0.25, 0, 0.75, 1 } },
        { "past the left edge", { 4000, 3000 }, { 1000, 1000 }, { 0.37, 0.5 }, { 0, 0, 0.75, 1 } },
        { "just past the left edge", { 4000, 3000 }, { 1000, 1000 }, { 0.3745, 0.5 }, { 0, 0, 0.75, 1 } },
        { "inside, not moved", { 4000, 3000 }, { 1000, 1000 }, { 0.62, 0.5 }, { 0.245, 0, 0.75, 1 } },
        { "past the bottom edge", { 3000, 4000 }, { 1000, 1000 }, { 0.5, 0.63 }, { 0, 0.25, 1, 0.75 } },
        { "just past the bottom edge", { 3000, 4000 }, { 1000, 1000 }, { 0.5, 0.6255 }, { 0, 0.25, 1, 0.75 } },
        { "past the top edge", { 3000, 4000 }, { 1000, 1000 }, { 0.5, 0.37 }, { 0, 0, 1, 0.75 } },
        { "just past the top edge", { 3000, 4000 }, { 1000, 1000 }, { 0.5, 0.3745 }, { 0, 0, 1, 0.75 } },
    };
    // Around 0.63 the left edge would be 0.63 - 0.375 = 0.255, just over the limit of 0.25, and
    // around 0.6255 it would be 0.2505. Around 0.62 it is 0.245 and stays.
    for (const AspectCase& c : cases) {
        const QRectF r = CropRectForAspect(c.original, c.target, c.centre);
        // The tolerance is far below the smallest shift of 0.0005, so a crop left unshifted fails.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-12) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-12) << c.what;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-12) << c.what;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-12) << c.what;
        // Fractions of the two sides have different units, so they are turned into pixels before
        // dividing: 0.75 * 4000 / (1 * 3000) = 1. A crop cut by 0.005 instead of shifted would
        // give about 0.993.
        const double aspect = (r.width() * c.original.width()) / (r.height() * c.original.height());
        EXPECT_NEAR(aspect, double(c.target.width()) / c.target.height(), 1e-12) << c.what;
    }
}

TEST(TolvanGeometryTest, CropForAspectStaysFiniteAndInsideTheUnitSquare)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Extreme aspects in both directions, an unset size, sizes with just one side unusable, and a
    // target with more pixels in a side than fits the aspect of the input.
    const QSize targets[]
        = { { 1, 100000 }, { 100000, 1 }, { -1, -1 }, { -1, 500 }, { 0, 700 }, { 3000, 3000 } };
    // Besides the middle and a corner, these are centres outside the input, some far enough to
    // swamp the crop's size in a sum, and coordinates that are not finite.
    const QPointF centres[]
        = { { 0.5, 0.5 }, { -1, -1 }, { 5, 0.5 }, { -1e300, 1e300 }, { std::nan(""), inf }, { 1, 0 } };
    for (const QSize& target : targets) {
        for (const QPointF& centre : centres) {
            const QRectF r = CropRectForAspect(QSize(4000, 3000), target, centre);
            const auto where = testing::Message() << target.width() << "x" << target.height() << " at ("
                                                  << centre.x() << ", " << centre.y() << ")";
            // Checked first and fatal, so that the bounds below compare real numbers.
            ASSERT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
                && std::isfinite(r.height()))
                << where;
            EXPECT_GE(r.x(), 0) << where;
            EXPECT_GE(r.y(), 0) << where;
            EXPECT_GE(r.width(), 0) << where;
            EXPECT_GE(r.height(), 0) << where;
            // The sum of position and width may round slightly above 1, hence the small allowance;
            // the position itself must not be negative at all.
            EXPECT_LE(r.x() + r.width(), 1 + 1e-12) << where;
            EXPECT_LE(r.y() + r.height(), 1 + 1e-12) << where;
        }
    }
    // A thin target gives a thin crop of its aspect, the full height of the input.
    const QRectF thin = CropRectForAspect(QSize(4000, 3000), QSize(1, 100000), QPointF(0.5, 0.5));
    // The width is 3000 / 100000 = 0.03 pixels, or 0.0000075 of the input. It is neither rounded
    // to zero nor widened to a whole pixel here.
    EXPECT_GT(thin.width(), 0);
    EXPECT_NEAR(thin.width() * 4000 / (thin.height() * 3000), 1.0 / 100000, 1e-12);
    EXPECT_DOUBLE_EQ(thin.height(), 1);
}

} // namespace
