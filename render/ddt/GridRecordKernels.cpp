// Row writer of the grid's records, compiled once per instruction set and chosen at run time.
#include "render/ddt/GridRecordKernels.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must keep
// naming this very file: move or rename the file and the path changes with it.
#define HWY_TARGET_INCLUDE "render/ddt/GridRecordKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace grid_record_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    // period vectors of N lanes hold N records; the next N records are those plus N steps.
    template <size_t kPeriod>
    HWY_INLINE void FillT(int32_t* HWY_RESTRICT out, size_t count, const int32_t* HWY_RESTRICT first, const int32_t* HWY_RESTRICT step)
    {
        const hn::ScalableTag<int32_t> d;
        const size_t N = hn::Lanes(d);
        size_t k = 0;
        // A row shorter than one vector of records skips the set-up and goes straight to the plain
        // loop.
        if (count >= N) {
            HWY_ALIGN int32_t lanes[kPeriod * hn::MaxLanes(d)];
            HWY_ALIGN int32_t steps[kPeriod * hn::MaxLanes(d)];
            for (size_t c = 0; c < N; ++c)
                for (size_t s = 0; s < kPeriod; ++s) {
                    // With N = 4, period 2, first {10, 20} and step {1, 3}, lanes holds 10 20 11
                    // 23 12 26 13 29 and steps holds 4 12 four times over.
                    lanes[c * kPeriod + s] = first[s] + static_cast<int32_t>(c) * step[s];
                    steps[c * kPeriod + s] = static_cast<int32_t>(N) * step[s];
                }
            hn::Vec<decltype(d)> v[kPeriod];
#pragma GCC unroll 6
            for (size_t i = 0; i < kPeriod; ++i)
                v[i] = hn::Load(d, lanes + i * N);
            hn::Vec<decltype(d)> advance[kPeriod];
#pragma GCC unroll 6
            for (size_t i = 0; i < kPeriod; ++i)
                advance[i] = hn::Load(d, steps + i * N);
            for (; k + N <= count; k += N) {
                int32_t* at = out + k * kPeriod;
#pragma GCC unroll 6
                for (size_t i = 0; i < kPeriod; ++i) {
                    // Unaligned, because out may start at any int32_t.
                    hn::StoreU(v[i], d, at + i * N);
                    v[i] = hn::Add(v[i], advance[i]);
                }
            }
        }
        // The rest is worked out from first and k, not from the vectors: with count 10 and N = 4,
        // k arrives as 8 and records 8 and 9 are written here.
        for (; k < count; ++k)
            for (size_t s = 0; s < kPeriod; ++s)
                out[k * kPeriod + s] = first[s] + static_cast<int32_t>(k) * step[s];
    }

    void Fill(int32_t* out, size_t count, const int32_t* first, size_t period, const int32_t* step)
    {
        // The period becomes a template constant here, which fixes the inner loops' bounds and the
        // arrays' sizes. Whatever is not 2 runs as 6, so first and step must then hold six
        // entries.
        if (period == 2)
            FillT<2>(out, count, first, step);
        else
            FillT<6>(out, count, first, step);
    }

} // namespace HWY_NAMESPACE
} // namespace grid_record_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grid_record_kernels {

// Builds the table of Fill's per-target versions that the dispatch below picks from; it has to
// stand in the namespace that encloses HWY_NAMESPACE, and under HWY_ONCE so that it is defined
// once.
HWY_EXPORT(Fill);

void FillSteppedRecords(int32_t* out, size_t count, const int32_t* first, size_t period, const int32_t* step)
{
    HWY_DYNAMIC_DISPATCH(Fill)(out, count, first, period, step);
}

} // namespace grid_record_kernels
#endif // HWY_ONCE
