// The quad cost in lanes (x86-64) gives the plain form's double bit for bit, on grid quads and on
// quads of flipped meshes, with 8-bit, 16-bit and float samples.
#include "render/ddt/QuadCost.h"

#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using ddt_test::DoubleBits;
using ddt_test::Xorshift;

TEST(QuadCost, LanesGiveThePlainFormsDouble)
{
    using P = Vector2<int>;
    Xorshift random;
    auto sample = [&](int kind) { return random.Sample(kind); };
    int compared = 0, flat = 0;
    for (int i = 0; i < 200000; ++i) {
        const int kind = i % 4;
        // Grid quads span a pixel or two; quads of flipped meshes a few more, anywhere in a strip.
        const int32_t span = i % 3 == 0 ? 2 : 7;
        const P base(random.Below(20000), random.Below(20000));
        auto point = [&] { return P(base.x + random.Below(2 * span + 1) - span, base.y + random.Below(2 * span + 1) - span); };
        const P p0 = point(), p1 = point(), p2 = point(), p3 = point();
        const double s0 = sample(kind), s1 = sample(kind), s2 = sample(kind), s3 = sample(kind);
        const double plain = ddt_detail::QuadCostPlain(s0, s1, s2, s3, p0, p1, p2, p3);
        const double lanes = ddt_detail::QuadCost(s0, s1, s2, s3, p0, p1, p2, p3);
        // Not a number either way when the quad is degenerate (0 / 0): its payload is not compared.
        if (std::isnan(plain) && std::isnan(lanes))
            continue;
        ASSERT_EQ(DoubleBits(plain), DoubleBits(lanes)) << "quad (" << p0.x << "," << p0.y << ") (" << p1.x << "," << p1.y
                                            << ") (" << p2.x << "," << p2.y << ") (" << p3.x << "," << p3.y
                                            << ") samples " << s0 << " " << s1 << " " << s2 << " " << s3 << ": plain "
                                            << plain << ", lanes " << lanes;
        ++compared;
        flat += plain == 0;
    }
    // The table reached flat quads and ordinary ones alike.
    EXPECT_GT(flat, 1000);
    EXPECT_GT(compared - flat, 100000);
}

TEST(QuadCost, FlatQuadCostsPositiveZeroAndSignsOfZeroStepsDoNotMatter)
{
    using P = Vector2<int>;
    const double minusZero = -0.0;
    // Every step 0: +0, whatever the points.
    EXPECT_EQ(DoubleBits(ddt_detail::QuadCost(5, 5, 5, 5, P(0, 0), P(1, 0), P(1, 1), P(0, 1))), DoubleBits(0.0));
    // A step of −0 counts as 0, as in the plain form.
    EXPECT_EQ(DoubleBits(ddt_detail::QuadCost(minusZero, 0.0, 0.0, 0.0, P(0, 0), P(1, 0), P(1, 1), P(0, 1))),
        DoubleBits(ddt_detail::QuadCostPlain(minusZero, 0.0, 0.0, 0.0, P(0, 0), P(1, 0), P(1, 1), P(0, 1))));
    // A not-a-number sample is not flat in either form.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(ddt_detail::QuadCost(nan, 1, 2, 3, P(0, 0), P(1, 0), P(1, 1), P(0, 1))));
    EXPECT_TRUE(std::isnan(ddt_detail::QuadCostPlain(nan, 1, 2, 3, P(0, 0), P(1, 0), P(1, 1), P(0, 1))));
}

} // namespace
