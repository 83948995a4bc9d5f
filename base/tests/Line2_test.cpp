// Lines: construction conventions, distances, offsets and intersections in double and float.
#include "base/Line2.h"

#include <gtest/gtest.h>

namespace {

template <typename T> class Line2Test : public ::testing::Test {
};
using LineTypes = ::testing::Types<double, float>;
// Each typed test runs for double and for float. The inputs are mostly small whole numbers, which
// both hold exactly, so EXPECT_EQ is usable.
TYPED_TEST_SUITE(Line2Test, LineTypes);

TYPED_TEST(Line2Test, DegenerateDirectionsBecomeTheXAxis)
{
    using P = Vector2<TypeParam>;
    EXPECT_EQ(Line2<TypeParam>(P(3, 4), P(3, 4)).Direction(), P(1, 0));
    const Line2<TypeParam> bisector = Line2<TypeParam>::Bisector(P(3, 4), P(3, 4));
    EXPECT_EQ(bisector.Origin(), P(3, 4));
    EXPECT_EQ(bisector.Direction(), P(1, 0));
    // A length of 1e-12 is too short to normalize and gets the x axis. With true as third argument
    // the direction is stored at its own length, (0, 5).
    EXPECT_EQ(Line2<TypeParam>(P(0, 0), P(0, 1e-12), false).Direction(), P(1, 0));
    EXPECT_EQ(Line2<TypeParam>(P(0, 0), P(0, 5), true).Direction(), P(0, 5));
}

TYPED_TEST(Line2Test, DistancesAndOffsets)
{
    using P = Vector2<TypeParam>;
    Line2<TypeParam> line(P(0, 0), P(2, 0));
    // The parameter is a distance because the direction (2, 0) was normalized. The positive side
    // is the direction turned from (1, 0) to (0, 1), which Offset follows too, and Reverse flips
    // the sign.
    EXPECT_EQ(line.ParameterOf(P(1, 5)), TypeParam(1));
    EXPECT_EQ(line.SignedDistance(P(1, 5)), TypeParam(5));
    EXPECT_EQ(line.SignedDistanceOpposite(P(1, 5)), TypeParam(-5));
    EXPECT_EQ(line.Distance(P(1, -5)), TypeParam(5));
    EXPECT_EQ(line.Offset(2).Origin(), P(0, 2));
    EXPECT_EQ(line.PointAt(3), P(3, 0));
    line.Reverse();
    EXPECT_EQ(line.SignedDistance(P(1, 5)), TypeParam(-5));
    const Line2<TypeParam> bisector = Line2<TypeParam>::Bisector(P(0, 0), P(2, 0));
    EXPECT_EQ(bisector.Origin(), P(1, 0));
    EXPECT_EQ(bisector.Direction(), P(0, 1));
}

TYPED_TEST(Line2Test, IntersectionsAndParallels)
{
    using P = Vector2<TypeParam>;
    const Line2<TypeParam> a(P(0, 0), P(1, 0));
    const Line2<TypeParam> b(P(5, -1), P(5, 1));
    TypeParam t = 0, u = 0;
    ASSERT_EQ(a.Intersect(b, t, u), 0);
    EXPECT_NEAR(t, 5, 1e-6);
    // u counts from b's own origin (5, -1), one unit below the crossing.
    EXPECT_NEAR(u, 1, 1e-6);
    P point;
    ASSERT_EQ(a.IntersectionPoint(b, point), 0);
    EXPECT_NEAR(point.x, 5, 1e-6);
    EXPECT_NEAR(point.y, 0, 1e-6);

    const Line2<TypeParam> parallel(P(0, 1), P(4, 1));
    // 42 marks the outputs: -1 for parallel lines must leave them untouched.
    t = u = 42;
    EXPECT_EQ(a.Intersect(parallel, t, u), -1);
    EXPECT_EQ(t, TypeParam(42));
    EXPECT_EQ(u, TypeParam(42));
    point = P(7, 7);
    EXPECT_EQ(a.IntersectionPoint(parallel, point), -1);
    EXPECT_EQ(point, P(7, 7));
}

TEST(Vector2, DivisionIsComputedInDouble)
{
    Vector2<float> v(1.0f, 2.0f);
    v /= 3.0;
    // The quotient is formed in double and rounded to float once. Integer components drop the
    // fraction toward zero, so -3.5 becomes -3, while Floor below goes down to -2.
    EXPECT_EQ(v.x, static_cast<float>(1.0 / 3.0));
    Vector2<int> i(7, -7);
    i /= 2;
    EXPECT_EQ(i, Vector2<int>(3, -3));
    EXPECT_EQ(fixdec::FromDouble(1.5).raw, 98304);
    EXPECT_EQ(fixdec::FromDouble(-1.5).Floor(), -2);
    EXPECT_EQ(fixdec::FromInt(3).Floor(), 3);
}

} // namespace
