// Channel copies and colour / alpha fills.
#include "imaging/ChannelOperations.h"

#include <cstdint>

namespace QVImageUtils {

// Copies single channels between images and fills colour or alpha samples, pixel by pixel. Each
// operation first returns early if the formats or sizes leave nothing to do, then cuts its area to
// the image bounds, and only then walks the destination with an iterator whose index selects the
// sample within the pixel. CopyOpacityChannel passes its work to CopyArbitraryChannel, and the
// fills without a rectangle pass theirs to the versions with one.
template <typename T>
void CopyArbitraryChannel(
    const Image<T>& source, int sourceChannel, Image<T>& destination, int destinationChannel)
{
    if (sourceChannel < 0 || sourceChannel >= source.format.channels || destinationChannel < 0
        || destinationChannel >= destination.format.channels || source.IsEmpty() || destination.IsEmpty())
        return;
    const IntRect overlap = source.Bounds().Intersection(destination.Bounds());
    // The iterator walks the destination, and its coordinates look up the source pixel, so the two
    // images may differ in size and channel count. Destination pixels outside the overlap keep
    // their values.
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(overlap); it.Iterating(); it++)
        it[destinationChannel] = source.PixelAddress(it.X(), it.Y())[sourceChannel];
}

template <typename T> void CopyOpacityChannel(const Image<T>& source, Image<T>& destination)
{
    // Tested before AlphaOffset is used, since an alpha position has meaning only in a format with
    // alpha.
    if (!source.format.hasAlpha || !destination.format.hasAlpha)
        return;
    // The two alpha offsets are passed separately, so alpha need not sit at the same position in
    // both formats.
    CopyArbitraryChannel(source, source.format.AlphaOffset(), destination, destination.format.AlphaOffset());
}

template <typename T> void CopyImage1ToOpacity(const SingleChannelImage<T>& mask, Image<T>& destination)
{
    if (!destination.format.hasAlpha || mask.IsEmpty() || destination.IsEmpty())
        return;
    const int alpha = destination.format.AlphaOffset();
    // A mask smaller than the destination changes only the alpha it covers; the rest is kept.
    const IntRect overlap = mask.Bounds().Intersection(destination.Bounds());
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(overlap); it.Iterating(); it++)
        it[alpha] = mask.At(it.X(), it.Y());
}

template <typename T> void FillColors(Image<T>& image, const Pixel<T>& colour, const IntRect& rect)
{
    if (image.IsEmpty())
        return;
    const int first = image.format.ColorOffset();
    const int count = image.format.colorChannels;
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(rect.Intersection(image.Bounds())); it.Iterating(); it++) {
        // The same index c addresses the image and the colour, so both must have the same layout.
        // With a colour offset of 1 and three colour channels, c runs from 1 to 3 and sample 0 is
        // left alone.
        for (int c = first; c < first + count; ++c)
            it[c] = colour.samples[c];
    }
}

template <typename T> void FillColors(Image<T>& image, const Pixel<T>& colour)
{
    FillColors(image, colour, image.Bounds());
}

template <typename T> void FillOpacity(Image<T>& image, T value, const IntRect& rect)
{
    if (!image.format.hasAlpha || image.IsEmpty())
        return;
    const int alpha = image.format.AlphaOffset();
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    // Cutting the rectangle first keeps the iterator from writing outside the image.
    for (it.Start(rect.Intersection(image.Bounds())); it.Iterating(); it++)
        it[alpha] = value;
}

template <typename T> void FillOpacity(Image<T>& image, T value)
{
    FillOpacity(image, value, image.Bounds());
}

// The template bodies are visible only here, so callers can link only against the sample types
// listed below. Another type needs its own line.
template void CopyArbitraryChannel(const Image<uint8_t>&, int, Image<uint8_t>&, int);
template void CopyArbitraryChannel(const Image<uint16_t>&, int, Image<uint16_t>&, int);
template void CopyArbitraryChannel(const Image<float>&, int, Image<float>&, int);
template void CopyOpacityChannel(const Image<uint8_t>&, Image<uint8_t>&);
template void CopyOpacityChannel(const Image<uint16_t>&, Image<uint16_t>&);
template void CopyImage1ToOpacity(const SingleChannelImage<uint8_t>&, Image<uint8_t>&);
template void CopyImage1ToOpacity(const SingleChannelImage<uint16_t>&, Image<uint16_t>&);
template void FillColors(Image<uint8_t>&, const Pixel<uint8_t>&, const IntRect&);
template void FillColors(Image<uint16_t>&, const Pixel<uint16_t>&, const IntRect&);
template void FillColors(Image<uint8_t>&, const Pixel<uint8_t>&);
template void FillColors(Image<uint16_t>&, const Pixel<uint16_t>&);
template void FillOpacity(Image<uint16_t>&, uint16_t, const IntRect&);
template void FillOpacity(Image<float>&, float, const IntRect&);
template void FillOpacity(Image<uint16_t>&, uint16_t);
template void FillOpacity(Image<float>&, float);

} // namespace QVImageUtils
