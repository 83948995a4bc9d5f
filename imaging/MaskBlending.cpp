// Mask blending and alpha masking.
#include "imaging/MaskBlending.h"

#include <cstdint>

namespace {

// Callers cut their area to the images but not to the mask, so positions beyond the mask do reach
// this lookup and take whatever the mask reports for outside.
template <typename T> T MaskAt(const SingleChannelImage<T>& mask, int x, int y)
{
    return mask.ValueOrOutside(x, y);
}

// s + trunc((d - s) * m / MAX) for integer samples; (d - s) * m + s in float.
inline uint8_t Blend(uint8_t s, uint8_t d, uint8_t m)
{
    // A weight of 0 keeps s and 255 gives d. The difference is signed, so truncation pulls towards
    // s from either side: s = 200, d = 100, m = 128 gives -12800 / 255 = -50, hence 150.
    return static_cast<uint8_t>(s + (int(d) - int(s)) * int(m) / 255);
}

inline uint16_t Blend(uint16_t s, uint16_t d, uint16_t m)
{
    // Full weight is 32768, not 65535. The 64-bit product holds any 16-bit input, where 65535 *
    // 65535 would overflow a signed 32-bit int.
    return static_cast<uint16_t>(s + (int64_t(d) - int64_t(s)) * int64_t(m) / 32768);
}

inline float Blend(float s, float d, float m)
{
    return (d - s) * m + s;
}

inline uint8_t ScaleAlpha(uint8_t a, uint8_t b)
{
    // Truncates, yet 255 leaves the other factor unchanged; 128 with 128 gives 16384 / 255 = 64.
    return static_cast<uint8_t>(uint32_t(a) * uint32_t(b) / 255);
}

inline uint16_t ScaleAlpha(uint16_t a, uint16_t b)
{
    // The unsigned casts matter: 65535 * 65535 fits in uint32_t but not in the int that uint16_t
    // promotes to. A factor of 32768 is the identity.
    return static_cast<uint16_t>((uint32_t(a) * uint32_t(b)) >> 15);
}

inline float ScaleAlpha(float a, float b)
{
    return a * b;
}

} // namespace

namespace QVImageUtils {

// The mask weights the destination: 0 writes the source pixel, 255 leaves the destination as it
// was. Channels are paired by index, alpha included, with no reordering between formats.
void MaskSafe(const IntRect& rect, const Image<uint8_t>& source, const SingleChannelImage<uint8_t>& mask,
    Image<uint8_t>& destination, ProgressUpdateSink* progress, double from, double to)
{
    if (source.IsEmpty() || destination.IsEmpty())
        return;
    const int channels = source.format.channels;
    // Destination channels beyond the source's count stay untouched, so a 3-channel source leaves
    // the fourth sample of a 4-channel destination alone.
    if (channels > destination.format.channels)
        return;
    // Coordinates are shared by all the images, whose origins may differ; this cut keeps every
    // address below inside both.
    const IntRect area = rect.Intersection(source.Bounds()).Intersection(destination.Bounds());
    Image<uint8_t>::LeftToRightTopToBottomConstIterator it(source);
    for (it.Start(area, progress, from, to); it.Iterating(); it++) {
        const uint8_t m = MaskAt(mask, it.X(), it.Y());
        const uint8_t* s = it.Samples();
        uint8_t* d = destination.PixelAddress(it.X(), it.Y());
        for (int c = 0; c < channels; ++c)
            d[c] = Blend(s[c], d[c], m);
    }
}

void MaskSafe(const IntRect& rect, const Image<uint8_t>& source, const SingleChannelImage<uint8_t>& mask,
    Image<uint8_t>& destination)
{
    MaskSafe(rect, source, mask, destination, nullptr, 0, 1);
}

// Unlike MaskSafe, this tests the mask's bounds itself and copies the source outside them, the
// same result as a mask value of 0. Here the destination's channel count rules, and surplus source
// channels are ignored.
template <typename T>
void Mask(
    const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& destination)
{
    if (source.IsEmpty() || destination.IsEmpty())
        return;
    const int channels = destination.format.channels;
    if (channels > source.format.channels)
        return;
    const IntRect area = rect.Intersection(source.Bounds()).Intersection(destination.Bounds());
    // An empty mask is not asked for its bounds; a default rectangle stands in.
    const IntRect maskBounds = mask.IsEmpty() ? IntRect() : mask.Bounds();
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const T* s = source.PixelAddress(x, y);
            T* d = destination.PixelAddress(x, y);
            if (maskBounds.Contains(x, y)) {
                const T m = mask.At(x, y);
                for (int c = 0; c < channels; ++c)
                    d[c] = Blend(s[c], d[c], m);
            } else {
                for (int c = 0; c < channels; ++c)
                    d[c] = s[c];
            }
        }
    }
}

// Replaces the destination's alpha with mask times source alpha. The old destination alpha plays
// no part, and colour is not touched.
template <typename T>
void MaskOpacitySafe(
    const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& destination)
{
    if (!source.format.hasAlpha || !destination.format.hasAlpha || source.IsEmpty() || destination.IsEmpty())
        return;
    // Looked up per image, since alpha may sit at a different index in each format.
    const int sourceAlpha = source.format.AlphaOffset();
    const int destinationAlpha = destination.format.AlphaOffset();
    const IntRect area = rect.Intersection(source.Bounds()).Intersection(destination.Bounds());
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(area); it.Iterating(); it++)
        it[destinationAlpha]
            = ScaleAlpha(MaskAt(mask, it.X(), it.Y()), source.PixelAddress(it.X(), it.Y())[sourceAlpha]);
}

// Scales the alpha already in the destination, so repeated calls compound: a selection alpha of
// 128 takes 255 to 128, then to 64.
template <typename T>
void MaskWithAutoselect(const IntRect& rect, const Image<T>& selection, Image<T>& destination)
{
    if (!selection.format.hasAlpha || !destination.format.hasAlpha || selection.IsEmpty()
        || destination.IsEmpty())
        return;
    const int selectionAlpha = selection.format.AlphaOffset();
    const int destinationAlpha = destination.format.AlphaOffset();
    const IntRect area = rect.Intersection(selection.Bounds()).Intersection(destination.Bounds());
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(area); it.Iterating(); it++)
        it[destinationAlpha]
            = ScaleAlpha(selection.PixelAddress(it.X(), it.Y())[selectionAlpha], it[destinationAlpha]);
}

// The template bodies are in this file, so other files can link only against the sample types
// listed here.
template void Mask(
    const IntRect&, const Image<uint8_t>&, const SingleChannelImage<uint8_t>&, Image<uint8_t>&);
template void Mask(
    const IntRect&, const Image<uint16_t>&, const SingleChannelImage<uint16_t>&, Image<uint16_t>&);
template void Mask(const IntRect&, const Image<float>&, const SingleChannelImage<float>&, Image<float>&);
template void MaskOpacitySafe(
    const IntRect&, const Image<uint8_t>&, const SingleChannelImage<uint8_t>&, Image<uint8_t>&);
template void MaskOpacitySafe(
    const IntRect&, const Image<uint16_t>&, const SingleChannelImage<uint16_t>&, Image<uint16_t>&);
template void MaskWithAutoselect(const IntRect&, const Image<uint8_t>&, Image<uint8_t>&);
template void MaskWithAutoselect(const IntRect&, const Image<uint16_t>&, Image<uint16_t>&);
template void MaskWithAutoselect(const IntRect&, const Image<float>&, Image<float>&);

} // namespace QVImageUtils
