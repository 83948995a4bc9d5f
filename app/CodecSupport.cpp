// Shared steps of the image file codecs.
#include "app/CodecSupport.h"

#include "app/ImageIOException.h"

#include <limits>

namespace CodecSupport {

std::shared_ptr<QVImageBuffer> AllocateRgb(
    uint64_t width, uint64_t height, int bytesPerSample, const DecodeLimits& limits)
{
    constexpr uint64_t kMaxSide = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (width == 0 || height == 0)
        throw ImageIOException::CannotReadProperties(QStringLiteral("image has no pixels"));
    if (width > kMaxSide || height > kMaxSide || limits.maxPixels <= 0
        || width > static_cast<uint64_t>(limits.maxPixels) / height)
        throw ImageIOException::TooLarge(width, height);
    return std::make_shared<QVImageBuffer>(
        IntRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)), 3, bytesPerSample);
}

} // namespace CodecSupport
