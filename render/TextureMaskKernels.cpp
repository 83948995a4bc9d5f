// Row kernels of the texture mask, compiled once per instruction set (this file is included again
// by foreach_target.h for each one) and chosen at run time.
//
// Every lane does a pixel's float operations one by one in the plain form's order: the window
// sums start from 0 and take the nine samples row by row, left to right; multiplications and
// additions stay separate (the build never fuses them); the band divides rather than multiplying
// by reciprocals. Selects replace the plain form's branches, which only ever pick between values
// computed the same way. A product is the same wherever it is formed, so the gradient products
// are formed once per row instead of once for each of the nine windows that read them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/TextureMaskKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/TextureMaskKernels.h"
#include "render/TexturePass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifndef TOLVAN_TEXTURE_MASK_KERNELS_ONCE
#define TOLVAN_TEXTURE_MASK_KERNELS_ONCE
namespace texture_mask {
// A ninth, as the window means are formed.
constexpr float kNinth = 0.11111111f;
} // namespace texture_mask
#endif

HWY_BEFORE_NAMESPACE();
namespace texture_mask {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <typename T>
void GradientRowImpl(const T* HWY_RESTRICT above, const T* HWY_RESTRICT here, const T* HWY_RESTRICT below,
    size_t count, float factor, float* HWY_RESTRICT gx, float* HWY_RESTRICT gy)
{
    const hn::ScalableTag<float> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const hn::Rebind<T, decltype(d)> dt;
    const size_t N = hn::Lanes(d);
    const auto f = hn::Set(d, factor);
    size_t i = 0;
    for (; i + N <= count; i += N) {
        const auto right = hn::PromoteTo(di, hn::LoadU(dt, here + i + 1));
        const auto left = hn::PromoteTo(di, hn::LoadU(dt, here + i - 1));
        const auto down = hn::PromoteTo(di, hn::LoadU(dt, below + i));
        const auto up = hn::PromoteTo(di, hn::LoadU(dt, above + i));
        hn::StoreU(hn::Mul(hn::ConvertTo(d, hn::Sub(right, left)), f), d, gx + i);
        hn::StoreU(hn::Mul(hn::ConvertTo(d, hn::Sub(down, up)), f), d, gy + i);
    }
    for (; i < count; ++i) {
        gx[i] = static_cast<float>(static_cast<int>(here[i + 1]) - static_cast<int>(here[i - 1])) * factor;
        gy[i] = static_cast<float>(static_cast<int>(below[i]) - static_cast<int>(above[i])) * factor;
    }
}

void GradientRowU8(const uint8_t* above, const uint8_t* here, const uint8_t* below, size_t count, float factor,
    float* gx, float* gy)
{
    GradientRowImpl(above, here, below, count, factor, gx, gy);
}
void GradientRowU16(const uint16_t* above, const uint16_t* here, const uint16_t* below, size_t count,
    float factor, float* gx, float* gy)
{
    GradientRowImpl(above, here, below, count, factor, gx, gy);
}

void GradientProductsImpl(const float* HWY_RESTRICT gx, const float* HWY_RESTRICT gy, size_t count,
    float* HWY_RESTRICT xx, float* HWY_RESTRICT yy, float* HWY_RESTRICT xy)
{
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= count; i += N) {
        const auto a = hn::LoadU(d, gx + i);
        const auto b = hn::LoadU(d, gy + i);
        hn::StoreU(hn::Mul(a, a), d, xx + i);
        hn::StoreU(hn::Mul(b, b), d, yy + i);
        hn::StoreU(hn::Mul(a, b), d, xy + i);
    }
    for (; i < count; ++i) {
        xx[i] = gx[i] * gx[i];
        yy[i] = gy[i] * gy[i];
        xy[i] = gx[i] * gy[i];
    }
}

// The window sum of one plane for the pixels from i on: 0, then the three rows' samples at
// i - 1, i, i + 1, in that order.
template <class D>
HWY_INLINE hn::Vec<D> WindowSum(D d, const float* HWY_RESTRICT r0, const float* HWY_RESTRICT r1,
    const float* HWY_RESTRICT r2, ptrdiff_t i)
{
    auto sum = hn::Zero(d);
    sum = hn::Add(sum, hn::LoadU(d, r0 + i - 1));
    sum = hn::Add(sum, hn::LoadU(d, r0 + i));
    sum = hn::Add(sum, hn::LoadU(d, r0 + i + 1));
    sum = hn::Add(sum, hn::LoadU(d, r1 + i - 1));
    sum = hn::Add(sum, hn::LoadU(d, r1 + i));
    sum = hn::Add(sum, hn::LoadU(d, r1 + i + 1));
    sum = hn::Add(sum, hn::LoadU(d, r2 + i - 1));
    sum = hn::Add(sum, hn::LoadU(d, r2 + i));
    sum = hn::Add(sum, hn::LoadU(d, r2 + i + 1));
    return sum;
}

// The responses of the pixels from i on, stored at out + i, the largest lanes kept in most.
template <class D>
HWY_INLINE void ResponseVector(D d, const GradientPlanes* rows, ptrdiff_t i, hn::Vec<D> ninth, hn::Vec<D> k,
    float* HWY_RESTRICT out, hn::Vec<D>& most)
{
    using V = hn::Vec<D>;
    const V sumX = WindowSum(d, rows[0].x, rows[1].x, rows[2].x, i);
    const V sumY = WindowSum(d, rows[0].y, rows[1].y, rows[2].y, i);
    const V sumXX = WindowSum(d, rows[0].xx, rows[1].xx, rows[2].xx, i);
    const V sumYY = WindowSum(d, rows[0].yy, rows[1].yy, rows[2].yy, i);
    const V sumXY = WindowSum(d, rows[0].xy, rows[1].xy, rows[2].xy, i);
    const V mx = hn::Mul(sumX, ninth);
    const V my = hn::Mul(sumY, ninth);
    const V vx = hn::Sub(hn::Mul(sumXX, ninth), hn::Mul(mx, mx));
    const V vy = hn::Sub(hn::Mul(sumYY, ninth), hn::Mul(my, my));
    const V cv = hn::Sub(hn::Mul(sumXY, ninth), hn::Mul(mx, my));
    const V trace = hn::Add(vx, vy);
    const V response = hn::Sub(hn::Sub(hn::Mul(vx, vy), hn::Mul(cv, cv)), hn::Mul(k, hn::Mul(trace, trace)));
    hn::StoreU(response, d, out + i);
    most = hn::IfThenElse(hn::Gt(response, most), response, most);
}

float ResponseRowImpl(const GradientPlanes* rows, size_t count, float k, float* HWY_RESTRICT out, float largest)
{
    size_t i = 0;
    {
        const hn::ScalableTag<float> d;
        using V = hn::Vec<decltype(d)>;
        const size_t N = hn::Lanes(d);
        const V ninth = hn::Set(d, kNinth);
        const V vk = hn::Set(d, k);
        V most = hn::Set(d, largest);
        V most2 = most;
        // Two vectors at a time: their additions are independent chains.
        for (; i + 2 * N <= count; i += 2 * N) {
            ResponseVector(d, rows, static_cast<ptrdiff_t>(i), ninth, vk, out, most);
            ResponseVector(d, rows, static_cast<ptrdiff_t>(i + N), ninth, vk, out, most2);
        }
        for (; i + N <= count; i += N)
            ResponseVector(d, rows, static_cast<ptrdiff_t>(i), ninth, vk, out, most);
        HWY_ALIGN float lanes[2 * HWY_MAX_BYTES / sizeof(float)];
        hn::Store(most, d, lanes);
        hn::Store(most2, d, lanes + N);
        for (size_t lane = 0; lane < 2 * N; ++lane)
            largest = lanes[lane] > largest ? lanes[lane] : largest;
    }
    for (; i < count; ++i) {
        float sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
        for (int j = 0; j < 3; ++j) {
            const GradientPlanes& r = rows[j];
            for (ptrdiff_t c = static_cast<ptrdiff_t>(i) - 1; c <= static_cast<ptrdiff_t>(i) + 1; ++c) {
                sumX += r.x[c];
                sumY += r.y[c];
                sumXX += r.xx[c];
                sumYY += r.yy[c];
                sumXY += r.xy[c];
            }
        }
        const float mx = sumX * kNinth;
        const float my = sumY * kNinth;
        const float vx = sumXX * kNinth - mx * mx;
        const float vy = sumYY * kNinth - my * my;
        const float cv = sumXY * kNinth - mx * my;
        const float trace = vx + vy;
        out[i] = vx * vy - cv * cv - k * (trace * trace);
        largest = out[i] > largest ? out[i] : largest;
    }
    return largest;
}

void BandWeightRowImpl(float* HWY_RESTRICT row, size_t count, float largest)
{
    // TextureBandWeight's thresholds, formed as it forms them.
    const float t1 = 0.001f * largest;
    const float t2 = 0.4f * largest;
    const float t3 = 0.5f * largest;
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0f);
    const auto v1 = hn::Set(d, t1);
    const auto v2 = hn::Set(d, t2);
    const auto v3 = hn::Set(d, t3);
    const auto span = hn::Set(d, t3 - t2);
    size_t i = 0;
    for (; i + N <= count; i += N) {
        const auto h = hn::LoadU(d, row + i);
        const auto a = hn::IfThenElse(hn::Lt(h, zero), zero, hn::IfThenElse(hn::Ge(h, v1), one, hn::Div(h, v1)));
        const auto b = hn::IfThenElse(
            hn::Lt(h, v2), zero, hn::IfThenElse(hn::Ge(h, v3), one, hn::Div(hn::Sub(h, v2), span)));
        hn::StoreU(hn::Sub(a, b), d, row + i);
    }
    for (; i < count; ++i)
        row[i] = TextureBandWeight(row[i], largest);
}

template <typename T> void StoreMaskRowImpl(const float* HWY_RESTRICT in, T* HWY_RESTRICT out, size_t count, float unit)
{
    const hn::ScalableTag<float> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const hn::Rebind<T, decltype(d)> dt;
    const size_t N = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0f);
    const auto full = hn::Set(d, unit);
    size_t i = 0;
    for (; i + N <= count; i += N) {
        const auto h = hn::LoadU(d, in + i);
        // std::min(1.0f, h) is h < 1 ? h : 1, so not-a-number gives 1.
        const auto scaled = hn::Mul(hn::IfThenElse(hn::Lt(h, one), h, one), full);
        const auto value = hn::IfThenZeroElse(hn::Lt(h, zero), scaled);
        // Truncated toward zero, 0..unit: the narrowing never saturates.
        hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, value)), dt, out + i);
    }
    for (; i < count; ++i) {
        const float h = in[i];
        out[i] = h < 0.0f ? T(0) : static_cast<T>(std::min(1.0f, h) * unit);
    }
}

void StoreMaskRowU8(const float* in, uint8_t* out, size_t count, float unit)
{
    StoreMaskRowImpl(in, out, count, unit);
}
void StoreMaskRowU16(const float* in, uint16_t* out, size_t count, float unit)
{
    StoreMaskRowImpl(in, out, count, unit);
}

} // namespace HWY_NAMESPACE
} // namespace texture_mask
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "base/SampleTraits.h"

namespace texture_mask {
HWY_EXPORT(GradientRowU8);
HWY_EXPORT(GradientRowU16);
HWY_EXPORT(GradientProductsImpl);
HWY_EXPORT(ResponseRowImpl);
HWY_EXPORT(BandWeightRowImpl);
HWY_EXPORT(StoreMaskRowU8);
HWY_EXPORT(StoreMaskRowU16);

void GradientRow(const uint8_t* above, const uint8_t* here, const uint8_t* below, int count, float factor,
    float* gx, float* gy)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(GradientRowU8)(above, here, below, static_cast<size_t>(count), factor, gx, gy);
}
void GradientRow(const uint16_t* above, const uint16_t* here, const uint16_t* below, int count, float factor,
    float* gx, float* gy)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(GradientRowU16)(above, here, below, static_cast<size_t>(count), factor, gx, gy);
}

void GradientProducts(const float* gx, const float* gy, int count, float* xx, float* yy, float* xy)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(GradientProductsImpl)(gx, gy, static_cast<size_t>(count), xx, yy, xy);
}

float ResponseRow(const GradientPlanes rows[3], int count, float k, float* out, float largest)
{
    if (count <= 0)
        return largest;
    return HWY_DYNAMIC_DISPATCH(ResponseRowImpl)(rows, static_cast<size_t>(count), k, out, largest);
}

void BandWeightRow(float* row, int count, float largest)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(BandWeightRowImpl)(row, static_cast<size_t>(count), largest);
}

void StoreMaskRow(const float* in, uint8_t* out, int count)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(StoreMaskRowU8)(
            in, out, static_cast<size_t>(count), static_cast<float>(SampleTraits<uint8_t>::unit));
}
void StoreMaskRow(const float* in, uint16_t* out, int count)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(StoreMaskRowU16)(
            in, out, static_cast<size_t>(count), static_cast<float>(SampleTraits<uint16_t>::unit));
}
} // namespace texture_mask
#endif
