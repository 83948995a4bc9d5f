// Row kernels of the sharpening passes, compiled once per instruction set and chosen at run
// time. Multiplies and adds stay separate and in the scalar order; float-to-integer rounding
// is done exactly as the scalar forms do it (see render/SampleRounding-inl.h).
#include "render/SharpeningKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/SharpeningKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/SampleRounding-inl.h"

HWY_BEFORE_NAMESPACE();
namespace sharpening_kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Most float lanes of any target, for the per-lane tables of one vector of pixels.
constexpr size_t kMaxFloatLanes = HWY_MAX_BYTES / sizeof(float);

// Coordinates up to this size are exact in float, and the vector floor and truncation agree
// with the scalar ones on every value the clamps let through.
constexpr int kVectorCoordinateLimit = 1 << 24;

using sample_rounding::HWY_NAMESPACE::RoundToSamples;

// Samples of type T at p, as float lanes of df.
template <class DF, typename T>
HWY_INLINE hn::Vec<DF> LoadAsFloat(DF df, const T* HWY_RESTRICT p)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<T, DF> dt;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

// ------------------------------------------------------------------------------------------
// Enlargement warp

// Blends the four taps of one pixel with four float lanes holding its channels (3 or 4).
template <typename T>
HWY_INLINE void BlendPixelQuad(const WarpRow<T>& row, ptrdiff_t i, bool lastOfRow, int ix, int iy, float w00,
    float w01, float w10, float w11)
{
    const hn::CappedTag<float, 4> d4;
    const hn::Rebind<T, decltype(d4)> dt4;
    const T* s00 = row.source + (static_cast<ptrdiff_t>(iy) - row.top) * row.sourceRowStep
        + (static_cast<ptrdiff_t>(ix) - row.left) * row.sourcePixelStep;
    const T* s01 = s00 + row.sourceRowStep;
    const T* s10 = s00 + row.sourcePixelStep;
    const T* s11 = s01 + row.sourcePixelStep;
    hn::Vec<decltype(d4)> a, b, c, d;
    // Four samples are read from each tap. A three-sample pixel's fourth is the next pixel's
    // first, inside the source unless the tap is in its last column.
    if (row.channels == 4 || row.sourcePixelStep > 3 || ix < row.right - 2) {
        a = LoadAsFloat(d4, s00);
        b = LoadAsFloat(d4, s01);
        c = LoadAsFloat(d4, s10);
        d = LoadAsFloat(d4, s11);
    } else {
        HWY_ALIGN T taps[4][4] = {};
        for (int k = 0; k < 3; ++k) {
            taps[0][k] = s00[k];
            taps[1][k] = s01[k];
            taps[2][k] = s10[k];
            taps[3][k] = s11[k];
        }
        a = LoadAsFloat(d4, taps[0]);
        b = LoadAsFloat(d4, taps[1]);
        c = LoadAsFloat(d4, taps[2]);
        d = LoadAsFloat(d4, taps[3]);
    }
    const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(a, hn::Set(d4, w00)), hn::Mul(b, hn::Set(d4, w01))),
                               hn::Mul(c, hn::Set(d4, w10))),
        hn::Mul(d, hn::Set(d4, w11)));
    const auto samples = hn::DemoteTo(dt4, RoundToSamples(d4, v, static_cast<float>(SampleTraits<T>::unit)));
    T* out = row.out + i * row.outPixelStep;
    // A three-sample pixel's fourth lane lands on the next pixel's first sample, which that
    // pixel writes afterwards; not so for the row's last pixel or a pixel with more samples.
    if (row.channels == 4 || (row.outPixelStep == 3 && !lastOfRow)) {
        hn::StoreU(samples, dt4, out);
    } else {
        HWY_ALIGN T result[4] = {};
        hn::Store(samples, dt4, result);
        for (int k = 0; k < 3; ++k)
            out[k] = result[k];
    }
}

// Where the pixels of one vector of the warp row sample the source: the top-left tap and the
// four bilinear weights, exactly as WarpPixel computes them.
template <class DF> struct WarpTaps {
    hn::Vec<hn::RebindToSigned<DF>> ix, iy;
    hn::Vec<DF> w00, w01, w10, w11;
};

template <class DF> class WarpPositions {
public:
    template <typename T>
    WarpPositions(DF df, const WarpRow<T>& row)
        : gain(hn::Set(df, row.gain))
        , lowX(hn::Set(df, row.lowX))
        , highX(hn::Set(df, row.highX))
        , lowY(hn::Set(df, row.lowY))
        , highY(hn::Set(df, row.highY))
        , firstX(hn::Set(di, row.left))
        , lastX(hn::Set(di, row.right - 2))
        , firstY(hn::Set(di, row.top))
        , lastY(hn::Set(di, row.bottom - 2))
        , one(hn::Set(df, 1.0f))
        , y(hn::ConvertTo(df, hn::Set(di, row.y)))
    {
    }

    // The taps of pixels i .. i + lanes - 1 of the row.
    template <typename T> HWY_INLINE WarpTaps<DF> At(DF df, const WarpRow<T>& row, int i) const
    {
        const auto x = hn::ConvertTo(df, hn::Iota(di, row.left + i));
        auto sampleX = hn::Sub(
            x, hn::Mul(gain, hn::Sub(LoadAsFloat(df, row.edgeRow + i + 1), LoadAsFloat(df, row.edgeRow + i - 1))));
        auto sampleY = hn::Sub(
            y, hn::Mul(gain, hn::Sub(LoadAsFloat(df, row.edgeBelow + i), LoadAsFloat(df, row.edgeAbove + i))));
        // Equal to the scalar "below low: low, else at most high": low < high, and no lane is NaN.
        sampleX = hn::Min(hn::Max(sampleX, lowX), highX);
        sampleY = hn::Min(hn::Max(sampleY, lowY), highY);
        WarpTaps<DF> taps;
        taps.ix = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(sampleX)), firstX), lastX);
        taps.iy = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(sampleY)), firstY), lastY);
        const auto fx = hn::Sub(sampleX, hn::ConvertTo(df, taps.ix));
        const auto fy = hn::Sub(sampleY, hn::ConvertTo(df, taps.iy));
        const auto gx = hn::Sub(one, fx);
        const auto gy = hn::Sub(one, fy);
        taps.w00 = hn::Mul(gx, gy);
        taps.w01 = hn::Mul(gx, fy);
        taps.w10 = hn::Mul(fx, gy);
        taps.w11 = hn::Mul(fx, fy);
        return taps;
    }

private:
    const hn::RebindToSigned<DF> di;
    const hn::Vec<DF> gain, lowX, highX, lowY, highY;
    const hn::Vec<hn::RebindToSigned<DF>> firstX, lastX, firstY, lastY;
    const hn::Vec<DF> one, y;
};

// One vector of taps lane by lane, for the pixels blended one at a time.
template <class DF> struct WarpTapTable {
    HWY_ALIGN int32_t ix[kMaxFloatLanes];
    HWY_ALIGN int32_t iy[kMaxFloatLanes];
    HWY_ALIGN float w00[kMaxFloatLanes];
    HWY_ALIGN float w01[kMaxFloatLanes];
    HWY_ALIGN float w10[kMaxFloatLanes];
    HWY_ALIGN float w11[kMaxFloatLanes];

    HWY_INLINE void Fill(DF df, const WarpTaps<DF>& taps)
    {
        const hn::RebindToSigned<DF> di;
        hn::Store(taps.ix, di, ix);
        hn::Store(taps.iy, di, iy);
        hn::Store(taps.w00, df, w00);
        hn::Store(taps.w01, df, w01);
        hn::Store(taps.w10, df, w10);
        hn::Store(taps.w11, df, w11);
    }
};

template <typename T, bool kQuad> void WarpRowVector(const WarpRow<T>& row, int count, int& done)
{
    const hn::ScalableTag<float> df;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const WarpPositions<decltype(df)> positions(df, row);
    WarpTapTable<decltype(df)> table;
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        table.Fill(df, positions.At(df, row, i));
        for (int j = 0; j < lanes; ++j) {
            const ptrdiff_t pixel = i + j;
            if (kQuad) {
                BlendPixelQuad(row, pixel, pixel + 1 == count, table.ix[j], table.iy[j], table.w00[j], table.w01[j],
                    table.w10[j], table.w11[j]);
            } else {
                BlendWarpTaps(
                    row, pixel, table.ix[j], table.iy[j], table.w00[j], table.w01[j], table.w10[j], table.w11[j]);
            }
        }
    }
    done = i;
}

#if HWY_TARGET != HWY_SCALAR
// Samples 0..3 of each pixel at base + offsets[0 .. lanes / 4), pixel p in lanes 4p .. 4p + 3,
// as 32-bit integers.
template <class DI, typename T>
HWY_INLINE hn::Vec<DI> LoadPixelQuads(DI di, const T* HWY_RESTRICT base, const int32_t* offsets)
{
    if constexpr (hn::MaxLanes(di) <= 4) {
        const hn::Rebind<T, DI> dt;
        return hn::PromoteTo(di, hn::LoadU(dt, base + offsets[0]));
    } else {
        const hn::Half<DI> dh;
        constexpr size_t kHalfPixels = hn::MaxLanes(dh) / 4;
        return hn::Combine(di, LoadPixelQuads(dh, base, offsets + kHalfPixels), LoadPixelQuads(dh, base, offsets));
    }
}

// The warp row with one pixel in every four lanes: the taps of lanes / 4 pixels are blended
// and rounded together, lane for lane as BlendWarpTaps does it. For three samples a pixel in
// source and destination, or four in both, and a source whose offsets fit in 32 bits.
template <typename T> void WarpRowGrouped(const WarpRow<T>& row, int count, int& done)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<T, decltype(di)> dt;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const int pixels = lanes / 4;
    const bool threeSamples = row.channels == 3;
    const float unit = static_cast<float>(SampleTraits<T>::unit);

    // Lane l of group g's weights is pixel g x pixels + l / 4's weight.
    HWY_ALIGN int32_t spread[4][kMaxFloatLanes];
    for (int g = 0; g < 4; ++g) {
        for (int l = 0; l < lanes; ++l)
            spread[g][l] = g * pixels + l / 4;
    }
    // A group's three-sample pixels packed at the front: lane m takes pixel m / 3's sample m % 3.
    HWY_ALIGN int32_t pack[kMaxFloatLanes];
    for (int m = 0; m < lanes; ++m)
        pack[m] = m < 3 * pixels ? 4 * (m / 3) + m % 3 : 0;
    const auto packIndices = hn::SetTableIndices(di, pack);

    HWY_ALIGN int32_t offsets[kMaxFloatLanes];
    WarpTapTable<decltype(df)> table;
    const WarpPositions<decltype(df)> positions(df, row);
    const auto rowStep = hn::Set(di, static_cast<int32_t>(row.sourceRowStep));
    const auto pixelStep = hn::Set(di, static_cast<int32_t>(row.sourcePixelStep));
    const auto top = hn::Set(di, row.top);
    const auto left = hn::Set(di, row.left);
    // A three-sample tap reads one sample beyond its pixel: the source's next pixel, which a tap
    // in the last column but one does not have.
    const auto safeXEnd = hn::Set(di, threeSamples ? row.right - 2 : row.right);
    const T* source = row.source;
    const ptrdiff_t down = row.sourceRowStep;
    const ptrdiff_t across = row.sourcePixelStep;
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const WarpTaps<decltype(df)> taps = positions.At(df, row, i);
        hn::Store(hn::Add(hn::Mul(hn::Sub(taps.iy, top), rowStep), hn::Mul(hn::Sub(taps.ix, left), pixelStep)), di,
            offsets);
        const bool safe = hn::AllTrue(di, hn::Lt(taps.ix, safeXEnd));
        bool tabled = false;
        for (int g = 0; g < 4; ++g) {
            const int first = i + g * pixels;
            // A three-sample group's store runs into the next two pixels, written after it.
            if (!safe || (threeSamples && first + pixels + 2 > count)) {
                if (!tabled)
                    table.Fill(df, taps);
                tabled = true;
                for (int j = g * pixels; j < (g + 1) * pixels; ++j) {
                    BlendWarpTaps(
                        row, i + j, table.ix[j], table.iy[j], table.w00[j], table.w01[j], table.w10[j], table.w11[j]);
                }
                continue;
            }
            const int32_t* groupOffsets = offsets + g * pixels;
            const auto a = hn::ConvertTo(df, LoadPixelQuads(di, source, groupOffsets));
            const auto b = hn::ConvertTo(df, LoadPixelQuads(di, source + down, groupOffsets));
            const auto c = hn::ConvertTo(df, LoadPixelQuads(di, source + across, groupOffsets));
            const auto d = hn::ConvertTo(df, LoadPixelQuads(di, source + down + across, groupOffsets));
            const auto spreadIndices = hn::SetTableIndices(df, spread[g]);
            const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(a, hn::TableLookupLanes(taps.w00, spreadIndices)),
                                               hn::Mul(b, hn::TableLookupLanes(taps.w01, spreadIndices))),
                                       hn::Mul(c, hn::TableLookupLanes(taps.w10, spreadIndices))),
                hn::Mul(d, hn::TableLookupLanes(taps.w11, spreadIndices)));
            auto samples = RoundToSamples(df, v, unit);
            if (threeSamples)
                samples = hn::TableLookupLanes(samples, packIndices);
            hn::StoreU(hn::DemoteTo(dt, samples), dt, row.out + static_cast<ptrdiff_t>(first) * row.outPixelStep);
        }
    }
    done = i;
}
#endif

template <typename T> void WarpRowT(const WarpRow<T>& row, int count)
{
    int done = 0;
    // The vector positions need exact float coordinates and a finite gain (an infinite one
    // makes NaN positions, which only the scalar clamps order as the pass expects).
    const bool exact = std::isfinite(row.gain) && -kVectorCoordinateLimit < row.left
        && kVectorCoordinateLimit > row.right && -kVectorCoordinateLimit < row.top
        && kVectorCoordinateLimit > row.bottom;
    if (exact) {
        // A pixel's channels in one vector of four lanes, where the target has four.
        const bool quad = hn::Lanes(hn::CappedTag<float, 4>()) == 4 && (row.channels == 3 || row.channels == 4)
            && row.sourcePixelStep >= row.channels && row.outPixelStep >= row.channels;
#if HWY_TARGET != HWY_SCALAR
        // Whole pixels in groups of four lanes, where the offsets into the source fit in 32 bits.
        const int64_t span = (static_cast<int64_t>(row.bottom) - row.top) * row.sourceRowStep
            + (static_cast<int64_t>(row.right) - row.left + 1) * row.sourcePixelStep;
        const bool grouped = hn::Lanes(hn::ScalableTag<float>()) % 4 == 0 && row.sourceRowStep > 0
            && span < (int64_t(1) << 31)
            && ((row.channels == 3 && row.sourcePixelStep == 3 && row.outPixelStep == 3)
                || (row.channels == 4 && row.sourcePixelStep == 4 && row.outPixelStep == 4));
        if (grouped) {
            WarpRowGrouped(row, count, done);
        } else
#endif
        if (quad)
            WarpRowVector<T, true>(row, count, done);
        else
            WarpRowVector<T, false>(row, count, done);
    }
    for (int i = done; i < count; ++i)
        WarpPixel(row, row.left + i);
}

void WarpRow8(const WarpRow<uint8_t>& row, int count) { WarpRowT(row, count); }
void WarpRow16(const WarpRow<uint16_t>& row, int count) { WarpRowT(row, count); }

// ------------------------------------------------------------------------------------------
// Edge strength

template <typename T>
void EdgeStrengthRowT(const T* centre, const T* above, const T* below, int step, T* out, int count)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<T, decltype(df)> dt;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const auto half = hn::Set(df, 0.5f);
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto across
            = hn::Abs(hn::Sub(LoadAsFloat(df, centre + i + step), LoadAsFloat(df, centre + i - step)));
        const auto down = hn::Abs(hn::Sub(LoadAsFloat(df, below + i), LoadAsFloat(df, above + i)));
        const auto sum = hn::Add(hn::Mul(half, across), hn::Mul(half, down));
        hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, sum)), dt, out + i);
    }
    for (; i < count; ++i)
        out[i] = EdgeStrength(centre[i + step], centre[i - step], below[i], above[i]);
}

void EdgeStrengthRow8(const uint8_t* centre, const uint8_t* above, const uint8_t* below, int step, uint8_t* out,
    int count)
{
    EdgeStrengthRowT(centre, above, below, step, out, count);
}
void EdgeStrengthRow16(const uint16_t* centre, const uint16_t* above, const uint16_t* below, int step,
    uint16_t* out, int count)
{
    EdgeStrengthRowT(centre, above, below, step, out, count);
}

// ------------------------------------------------------------------------------------------
// Luminance sharpening

template <typename T>
void SharpenLuminanceRowScalar(T* pixels, ptrdiff_t pixelStep, int colourOffset, int colours, const T* luminance,
    const T* blurred, int from, int count, float amount)
{
    T* pixel = pixels + from * pixelStep + colourOffset;
    for (int x = from; x < count; ++x, pixel += pixelStep) {
        const float ratio
            = SharpeningRatio(static_cast<float>(luminance[x]), static_cast<float>(blurred[x]), amount);
        for (int j = 0; j < colours; ++j)
            pixel[j] = SampleTraits<T>::RoundToSample(static_cast<double>(static_cast<float>(pixel[j]) * ratio));
    }
}

template <typename T>
void SharpenLuminanceRowT(T* pixels, ptrdiff_t pixelStep, int colourOffset, int colours, const T* luminance,
    const T* blurred, int count, float amount, float* scratch)
{
    // Three colours, alone or with one more sample first or last: every sample of the row is
    // scaled by its pixel's ratio from a table, the fourth kept.
    const hn::ScalableTag<float> df;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const bool packed = colours == 3 && lanes % 4 == 0
        && ((pixelStep == 3 && colourOffset == 0) || (pixelStep == 4 && colourOffset <= 1));
    if (!packed) {
        SharpenLuminanceRowScalar(pixels, pixelStep, colourOffset, colours, luminance, blurred, 0, count, amount);
        return;
    }
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<T, decltype(df)> dt;
    const auto one = hn::Set(df, 1.0f);
    const auto zero = hn::Zero(df);
    const auto vamount = hn::Set(df, amount);

    // The ratio of every pixel, repeated for each of its samples.
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto t = LoadAsFloat(df, luminance + x);
        const auto u = LoadAsFloat(df, blurred + x);
        const auto sharpened = hn::Add(hn::Sub(hn::Add(t, hn::Mul(vamount, hn::Sub(t, u))), t), t);
        // Where t is 0 the quotient is not a number or infinite, and is replaced by 1.
        const auto ratio = hn::IfThenElse(hn::Eq(t, zero), one, hn::Div(sharpened, t));
        if (pixelStep == 3)
            hn::StoreInterleaved3(ratio, ratio, ratio, df, scratch + 3 * x);
        else
            hn::StoreInterleaved4(ratio, ratio, ratio, ratio, df, scratch + 4 * x);
    }
    for (; x < count; ++x) {
        const float ratio
            = SharpeningRatio(static_cast<float>(luminance[x]), static_cast<float>(blurred[x]), amount);
        for (ptrdiff_t k = 0; k < pixelStep; ++k)
            scratch[x * pixelStep + k] = ratio;
    }

    // Every sample times its ratio, rounded. The vectors start at a pixel's first sample and
    // hold whole pixels (lanes is a multiple of 4), so the kept sample sits at fixed lanes.
    const int keptLane = pixelStep == 4 ? (colourOffset == 0 ? 3 : 0) : -1;
    const auto kept = hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, keptLane));
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    const int samples = count * static_cast<int>(pixelStep);
    int s = 0;
    for (; s + lanes <= samples; s += lanes) {
        const auto original = hn::PromoteTo(di, hn::LoadU(dt, pixels + s));
        const auto scaled = hn::Mul(hn::ConvertTo(df, original), hn::LoadU(df, scratch + s));
        const auto rounded = RoundToSamples(df, scaled, unit);
        hn::StoreU(hn::DemoteTo(dt, hn::IfThenElse(kept, original, rounded)), dt, pixels + s);
    }
    for (; s < samples; ++s) {
        if (s % pixelStep == keptLane)
            continue;
        pixels[s] = SampleTraits<T>::RoundToSample(static_cast<double>(static_cast<float>(pixels[s]) * scratch[s]));
    }
}

void SharpenLuminanceRow8(uint8_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint8_t* luminance, const uint8_t* blurred, int count, float amount, float* scratch)
{
    SharpenLuminanceRowT(pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount, scratch);
}
void SharpenLuminanceRow16(uint16_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint16_t* luminance, const uint16_t* blurred, int count, float amount, float* scratch)
{
    SharpenLuminanceRowT(pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount, scratch);
}

} // namespace HWY_NAMESPACE
} // namespace sharpening_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace sharpening_kernels {

HWY_EXPORT(WarpRow8);
HWY_EXPORT(WarpRow16);
HWY_EXPORT(EdgeStrengthRow8);
HWY_EXPORT(EdgeStrengthRow16);
HWY_EXPORT(SharpenLuminanceRow8);
HWY_EXPORT(SharpenLuminanceRow16);

void WarpRowPixels(const WarpRow<uint8_t>& row, int count) { HWY_DYNAMIC_DISPATCH(WarpRow8)(row, count); }
void WarpRowPixels(const WarpRow<uint16_t>& row, int count) { HWY_DYNAMIC_DISPATCH(WarpRow16)(row, count); }

void EdgeStrengthRow(const uint8_t* centre, const uint8_t* above, const uint8_t* below, int step,
    uint8_t* out, int count)
{
    HWY_DYNAMIC_DISPATCH(EdgeStrengthRow8)(centre, above, below, step, out, count);
}
void EdgeStrengthRow(const uint16_t* centre, const uint16_t* above, const uint16_t* below, int step,
    uint16_t* out, int count)
{
    HWY_DYNAMIC_DISPATCH(EdgeStrengthRow16)(centre, above, below, step, out, count);
}

void SharpenLuminanceRow(uint8_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint8_t* luminance, const uint8_t* blurred, int count, float amount, float* scratch)
{
    HWY_DYNAMIC_DISPATCH(SharpenLuminanceRow8)
    (pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount, scratch);
}
void SharpenLuminanceRow(uint16_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint16_t* luminance, const uint16_t* blurred, int count, float amount, float* scratch)
{
    HWY_DYNAMIC_DISPATCH(SharpenLuminanceRow16)
    (pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount, scratch);
}

} // namespace sharpening_kernels
#endif // HWY_ONCE
