// Row kernel of the flat-corner marks, compiled once per instruction set and chosen at run time.
#include "render/ddt/FlatCornerKernels.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must keep
// naming this very file.
#define HWY_TARGET_INCLUDE "render/ddt/FlatCornerKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace flat_corner_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    // Reads one sample beyond each end of the row and the rows at centre - row and centre + row,
    // so the caller must have samples there.
    template <typename T>
    HWY_INLINE void FlatT(
        const T* HWY_RESTRICT centre, ptrdiff_t row, size_t count, float threshold, uint8_t* HWY_RESTRICT flat)
    {
        // The other tags are rebound from this one, so each vector has N lanes whatever its sample
        // size.
        const hn::ScalableTag<int32_t> d;
        const hn::Rebind<T, decltype(d)> dt;
        const hn::Rebind<float, decltype(d)> df;
        const hn::Rebind<uint8_t, decltype(d)> d8;
        const size_t N = hn::Lanes(d);
        const auto limit = hn::Set(df, threshold);
        const auto one = hn::Set(d, 1);
        // Widened to signed 32 bits, so the differences can go negative without wrapping.
        auto load = [&](const T* p) { return hn::PromoteTo(d, hn::LoadU(dt, p)); };
        size_t x = 0;
        // Only full vectors run here, so nothing is written past flat + count; the loop below
        // finishes the rest one by one.
        for (; x + N <= count; x += N) {
            const T* c = centre + x;
            const auto dx = hn::Sub(load(c + 1), load(c - 1));
            const auto dy = hn::Sub(load(c + row), load(c - row));
            const auto step = hn::ConvertTo(df, hn::Add(hn::Abs(dx), hn::Abs(dy)));
            // The comparison is strict: dx = 30 and dy = -21 give a step of 51, which is flat for
            // a threshold of 52 but not for 51.
            const auto below = hn::RebindMask(d, hn::Lt(step, limit));
            hn::StoreU(hn::DemoteTo(d8, hn::IfThenElseZero(below, one)), d8, flat + x);
        }
        for (; x < count; ++x)
            flat[x] = FlatAt(centre, row, threshold, static_cast<ptrdiff_t>(x));
    }

    void Flat8(const uint8_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat)
    {
        FlatT(centre, row, count, threshold, flat);
    }
    void Flat16(const uint16_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat)
    {
        FlatT(centre, row, count, threshold, flat);
    }

} // namespace HWY_NAMESPACE
} // namespace flat_corner_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace flat_corner_kernels {

// HWY_EXPORT builds a table of the versions compiled per instruction set, from which the dispatch
// below picks one the processor supports.
HWY_EXPORT(Flat8);
HWY_EXPORT(Flat16);

void FlatRow(const uint8_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat)
{
    HWY_DYNAMIC_DISPATCH(Flat8)(centre, row, count, threshold, flat);
}
void FlatRow(const uint16_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat)
{
    HWY_DYNAMIC_DISPATCH(Flat16)(centre, row, count, threshold, flat);
}

} // namespace flat_corner_kernels
#endif // HWY_ONCE
