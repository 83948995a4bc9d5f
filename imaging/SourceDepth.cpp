// Depth conversion of fetched source pixels, over the region copies of the base layer.
#include "imaging/SourceDepth.h"

#include "base/Image.h"
#include "base/PixelOrganization.h"
#include "base/RegionCopy.h"

namespace {

bool IsKnownDepth(int bytesPerSample)
{
    return bytesPerSample == 1 || bytesPerSample == 2;
}

// Every sample of a pixel is converted alike, so any format with the buffer's samples per pixel
// serves for the views.
PixelOrganization LayoutOf(const QVImageBuffer& buffer)
{
    return PixelOrganization(ColorSpace::Unspecified, buffer.channels, false);
}

} // namespace

bool CopySourceAtDepth(const QVImageBuffer& source, QVImageBuffer& destination, const IntRect& rect)
{
    // Past this test the depths are either equal or 2 bytes down to 1, so a single conversion
    // below covers the remaining case.
    if (source.channels != destination.channels || !IsKnownDepth(source.bytesPerSample)
        || !IsKnownDepth(destination.bytesPerSample) || destination.bytesPerSample > source.bytesPerSample)
        return false;
    // Clipping to both buffers keeps the copy inside their memory. An empty overlap counts as
    // success, so true does not promise that a pixel was written.
    const IntRect region = rect.Intersection(source.bounds).Intersection(destination.bounds);
    if (region.IsEmpty() || source.data == nullptr || destination.data == nullptr)
        return true;
    if (source.bytesPerSample == destination.bytesPerSample) {
        destination.CopyFrom(region, source);
        return true;
    }
    const PixelOrganization layout = LayoutOf(source);
    // The view stands over destination's own samples, so what the conversion writes to narrow
    // lands in destination.
    Image<uint8_t> narrow = Image<uint8_t>::View(destination, layout);
    QVImageUtils::CopyRegionToByte(Image<uint16_t>::View(source, layout), narrow, region);
    return true;
}

std::shared_ptr<QVImageBuffer> SourceAtDepth(const std::shared_ptr<QVImageBuffer>& source, int bytesPerSample)
{
    if (!source || !IsKnownDepth(bytesPerSample) || !IsKnownDepth(source->bytesPerSample)
        || bytesPerSample > source->bytesPerSample)
        return nullptr;
    // The same object comes back, not a copy: writing through the result changes source as well,
    // and callers that need their own pixels must clone.
    if (source->bytesPerSample == bytesPerSample)
        return source;
    // The whole of source->bounds is converted, so no pixel of the new buffer is left unset.
    auto converted = std::make_shared<QVImageBuffer>(source->bounds, source->channels, bytesPerSample);
    if (!CopySourceAtDepth(*source, *converted, source->bounds))
        return nullptr;
    return converted;
}
