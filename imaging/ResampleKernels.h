// Inner loops of the separable tap resamplers, compiled for several instruction sets and
// chosen at run time. Every sample is computed with the same operations, in the same order,
// as the plain loops they replace, so the results do not depend on the instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ResampleKernels {

// out[e] for 0 ≤ e < n: the rows weighted in window order, w[0] · rows[0][e] + w[1] · rows[1][e]
// + ..., rounded to the nearest sample and clamped to 0..unit (float: clamped to 0..1).
void WeightRows4(const float* const* rows, const float* w, uint8_t* out, size_t n);
void WeightRows4(const float* const* rows, const float* w, uint16_t* out, size_t n);
void WeightRows4(const float* const* rows, const float* w, float* out, size_t n);
void WeightRows8(const float* const* rows, const float* w, uint8_t* out, size_t n);
void WeightRows8(const float* const* rows, const float* w, uint16_t* out, size_t n);
void WeightRows8(const float* const* rows, const float* w, float* out, size_t n);

// Three-channel horizontal filtering of pixels 0 ≤ x < count: out[3x + s] is the sum, from 0 in
// tap order, of weights[Taps x + k] · sourceRow[offsets[Taps x + k] + s]. Reads one sample past
// each tap's pixel and writes one float past each output pixel, so the caller keeps both
// inside their buffers.
void FilterThreeChannels4(const uint8_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);
void FilterThreeChannels4(const uint16_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);
void FilterThreeChannels4(
    const float* sourceRow, float* out, size_t count, const ptrdiff_t* offsets, const float* weights);
void FilterThreeChannels8(const uint8_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);
void FilterThreeChannels8(const uint16_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);
void FilterThreeChannels8(
    const float* sourceRow, float* out, size_t count, const ptrdiff_t* offsets, const float* weights);

// FilterThreeChannels4 of integer samples for pixels whose taps lie on consecutive source pixels
// (offsets[4x + k] = offsets[4x] + 3k). Reads the 16 samples from each pixel's first tap on and
// writes one float past each output pixel, so the caller keeps both inside their buffers.
void FilterThreeChannelsAdjacent4(const uint8_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);
void FilterThreeChannelsAdjacent4(const uint16_t* sourceRow, float* out, size_t count, const ptrdiff_t* offsets,
    const float* weights);

// The taps of one-channel horizontal filtering, laid out once for every row: the pixels in
// blocks of eight (the last block padded with its last pixel's taps at weight 0), each block's
// offsets and weights tap after tap, the block's eight pixels in each, and for each block the
// first sample of one load of eight samples that holds every tap and ends no further than the
// taps' reads, or -1 where none does; and laid out as the offsets, each tap's place in its
// block's load (0 where the block has none).
struct OneChannelTaps {
    static constexpr size_t kBlock = 8;
    int taps = 0;
    size_t count = 0;
    std::vector<int32_t> offsets;
    std::vector<float> weights;
    std::vector<int32_t> loadStart;
    std::vector<int32_t> picks;
};

// How far past its sample a one-channel tap reads, in samples: 8- and 16-bit samples are read as
// whole 32-bit words from their first byte.
template <typename T>
constexpr int32_t kOneChannelReadPast = std::is_floating_point_v<T> ? 0 : static_cast<int32_t>(4 / sizeof(T)) - 1;

// Lays out count pixels' taps (4 or 8 each), given pixel after pixel, for samples of type T.
// Each tap reads kOneChannelReadPast<T> samples past its own, so the caller keeps those inside
// the row.
template <typename T>
OneChannelTaps LayOutOneChannelTaps(int taps, const int32_t* offsets, const float* weights, size_t count);

// One-channel horizontal filtering of the laid-out pixels 0 ≤ x < taps.count: out[x] is the
// sum in tap order, from the first, of each tap's weight · sourceRow[its offset]. (A sum from 0
// differs from it only in the sign of a zero sum, which the rows' weighting, rounding and
// clamping never tell apart.)
void FilterOneChannel(const uint8_t* sourceRow, float* out, const OneChannelTaps& taps);
void FilterOneChannel(const uint16_t* sourceRow, float* out, const OneChannelTaps& taps);
void FilterOneChannel(const float* sourceRow, float* out, const OneChannelTaps& taps);

} // namespace ResampleKernels
