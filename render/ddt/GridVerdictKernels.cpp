// Row kernel of the sweeps' verdicts on the grid, compiled once per instruction set and chosen at
// run time. Bytes per lane: the table index in two halves, each half looked up in a 16-byte
// table (the verdict row of the upper half, and the bit of the lower one).
#include "render/ddt/GridVerdictKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/ddt/GridVerdictKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace grid_verdict_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    void VerdictRowImpl(const uint8_t* const cells[6], const uint8_t* HWY_RESTRICT flat, const uint8_t* table,
        size_t count, uint8_t* HWY_RESTRICT out)
    {
#if HWY_TARGET == HWY_SCALAR
        // One lane holds no 16-byte table: the plain form.
        for (size_t i = 0; i < count; ++i)
            out[i] = VerdictAt(cells, flat, table, i);
#else
        const hn::ScalableTag<uint8_t> d;
        const size_t N = hn::Lanes(d);
        alignas(16) static constexpr uint8_t kBitOf[16] = { 1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0 };
        const auto rows = hn::LoadDup128(d, table);
        const auto bitOf = hn::LoadDup128(d, kBitOf);
        const auto one = hn::Set(d, 1);
        const uint8_t *c0 = cells[0], *c1 = cells[1], *c2 = cells[2], *c3 = cells[3], *c4 = cells[4], *c5 = cells[5];
        auto bit = [&](const uint8_t* p, size_t i) { return hn::And(hn::LoadU(d, p + i), one); };
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const auto lo = hn::Or(bit(c0, i), hn::Or(hn::ShiftLeft<1>(bit(c1, i)), hn::ShiftLeft<2>(bit(c2, i))));
            const auto hi = hn::Or(hn::Or(bit(c3, i), hn::ShiftLeft<1>(bit(c4, i))),
                hn::Or(hn::ShiftLeft<2>(bit(c5, i)), hn::ShiftLeft<3>(bit(flat, i))));
            const auto verdict = hn::And(hn::TableLookupBytes(rows, hi), hn::TableLookupBytes(bitOf, lo));
            hn::StoreU(hn::Min(verdict, one), d, out + i);
        }
        for (; i < count; ++i)
            out[i] = VerdictAt(cells, flat, table, i);
#endif
    }

} // namespace HWY_NAMESPACE
} // namespace grid_verdict_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grid_verdict_kernels {

HWY_EXPORT(VerdictRowImpl);

void VerdictRow(const uint8_t* const cells[6], const uint8_t* flat, const uint8_t table[16], size_t count,
    uint8_t* out)
{
    HWY_DYNAMIC_DISPATCH(VerdictRowImpl)(cells, flat, table, count, out);
}

} // namespace grid_verdict_kernels
#endif // HWY_ONCE
