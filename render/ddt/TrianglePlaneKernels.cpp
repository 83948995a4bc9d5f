// A triangle's colour planes in the four-lanes form, all channels at once in four double lanes,
// compiled once per instruction set and chosen at run time. Every value is a whole number below
// 2^53 worked out exactly, so the lanes are those of the drawing's 64-bit integer set-up.
#include "render/ddt/TrianglePlaneKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/ddt/TrianglePlaneKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/ddt/WholeQuotients-inl.h"

#include <algorithm>
#include <cstdlib>

HWY_BEFORE_NAMESPACE();
namespace triangle_plane_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

#if HWY_MAX_BYTES >= 32

    constexpr int kFractionBits = 12;
    constexpr int64_t kOne = int64_t(1) << kFractionBits;
    constexpr double kToPixels = 1.0 / static_cast<double>(kOne);

    using DI = hn::FixedTag<int32_t, 4>;
    using DD = hn::FixedTag<double, 4>;
    using VD = hn::Vec<DD>;
    using whole_quotients::HWY_NAMESPACE::QuotientRatio;
    using whole_quotients::HWY_NAMESPACE::TruncatedQuotient;

    // A corner's samples as doubles, one channel to a lane (lanes past the channels 0).
    template <typename T, int Channels> HWY_INLINE VD LoadCorner(const void* corner)
    {
        const T* samples = static_cast<const T*>(corner);
        HWY_ALIGN T lanes[4] = { 0, 0, 0, 0 };
        for (int c = 0; c < Channels; ++c)
            lanes[c] = samples[c];
        return hn::PromoteTo(DD(), hn::PromoteTo(DI(), hn::Load(hn::FixedTag<T, 4>(), lanes)));
    }

    template <typename T, int Channels>
    bool SetupT(const void* const (&corners)[3], int64_t x0, int64_t y0, int64_t x10, int64_t y10, int64_t x20,
        int64_t y20, PackedPlanes& planes)
    {
        const int64_t extent = std::max({ std::abs(x10), std::abs(y10), std::abs(x20), std::abs(y20) });
        if (extent >= (int64_t(1) << 20))
            return false;
        const int64_t area = ((y20 * x10) >> kFractionBits) - ((x20 * y10) >> kFractionBits);
        if (area == 0)
            return false;
        const DD dd;
        const DI di;
        const VD one = hn::Set(dd, static_cast<double>(kOne));
        // base = c0 × 4096, d = c × 4096 − base: below 2^28 in magnitude.
        const VD base = hn::Mul(LoadCorner<T, Channels>(corners[0]), one);
        const VD d1 = hn::Sub(hn::Mul(LoadCorner<T, Channels>(corners[1]), one), base);
        const VD d2 = hn::Sub(hn::Mul(LoadCorner<T, Channels>(corners[2]), one), base);
        // (d v) >> 12 as floor(d × (v ÷ 4096)): v ÷ 4096 is exact, and so is the product, d v being
        // a whole number below 2^48 (scaling by a power of two commutes with rounding).
        const auto part = [&](int64_t v) HWY_ATTR { return hn::Set(dd, static_cast<double>(v) * kToPixels); };
        const VD across = hn::Sub(hn::Floor(hn::Mul(d1, part(y20))), hn::Floor(hn::Mul(d2, part(y10))));
        const VD down = hn::Sub(hn::Floor(hn::Mul(d2, part(x10))), hn::Floor(hn::Mul(d1, part(x20))));
        // trunc(across × 4096 ÷ area), the products below 2^49 in magnitude.
        const VD ratio = QuotientRatio(static_cast<double>(kOne), area);
        const VD dx = TruncatedQuotient(across, ratio);
        const VD dy = TruncatedQuotient(down, ratio);
        // Gradients in (−2^31, 2^31); offsets = base + ((dx columnFraction) >> 12) + ((dy rowFraction)
        // >> 12) (products below 2^43); packed where |offset + 2048| + (|dx| + |dy|) reach < 2^31.
        const VD limit = hn::Set(dd, static_cast<double>(int64_t(1) << 31));
        const VD columnPart = hn::Set(dd, static_cast<double>((-x0) & (kOne - 1)) * kToPixels);
        const VD rowPart = hn::Set(dd, static_cast<double>((-y0) & (kOne - 1)) * kToPixels);
        const VD lifted = hn::Add(hn::Add(hn::Add(base, hn::Floor(hn::Mul(dx, columnPart))), hn::Floor(hn::Mul(dy, rowPart))),
            hn::Set(dd, static_cast<double>(kOne / 2)));
        const VD reach = hn::Set(dd, static_cast<double>((extent >> kFractionBits) + 2));
        const VD bound = hn::Add(hn::Abs(lifted), hn::Mul(hn::Add(hn::Abs(dx), hn::Abs(dy)), reach));
        // (Lanes past the channels hold 0 and 2048, which fit.)
        const auto fits = hn::And(hn::And(hn::Lt(hn::Abs(dx), limit), hn::Lt(hn::Abs(dy), limit)), hn::Lt(bound, limit));
        if (!hn::AllTrue(dd, fits))
            return false;
        hn::Store(hn::IfThenElseZero(hn::FirstN(di, Channels), hn::DemoteTo(di, lifted)), di, planes.offsets);
        hn::Store(hn::DemoteTo(di, dx), di, planes.dx);
        hn::Store(hn::DemoteTo(di, dy), di, planes.dy);
        return true;
    }

    bool Setup(const void* const (&corners)[3], int bytesPerSample, int channels, int64_t x0, int64_t y0, int64_t x10,
        int64_t y10, int64_t x20, int64_t y20, PackedPlanes& planes)
    {
        if (bytesPerSample == 1)
            return channels == 3 ? SetupT<uint8_t, 3>(corners, x0, y0, x10, y10, x20, y20, planes)
                                 : SetupT<uint8_t, 4>(corners, x0, y0, x10, y10, x20, y20, planes);
        return channels == 3 ? SetupT<uint16_t, 3>(corners, x0, y0, x10, y10, x20, y20, planes)
                             : SetupT<uint16_t, 4>(corners, x0, y0, x10, y10, x20, y20, planes);
    }

#else

    bool Setup(const void* const (&)[3], int, int, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, PackedPlanes&)
    {
        return false;
    }

#endif

} // namespace HWY_NAMESPACE
} // namespace triangle_plane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace triangle_plane_kernels {

HWY_EXPORT(Setup);

bool SetupPackedPlanes(const void* const (&corners)[3], int bytesPerSample, int channels, int64_t x0, int64_t y0,
    int64_t x10, int64_t y10, int64_t x20, int64_t y20, PackedPlanes& planes)
{
    return HWY_DYNAMIC_DISPATCH(Setup)(corners, bytesPerSample, channels, x0, y0, x10, y10, x20, y20, planes);
}

} // namespace triangle_plane_kernels
#endif // HWY_ONCE
