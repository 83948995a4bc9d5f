// The judgement of a pixel size against this computer's memory.
#include "app/PixelMemory.h"

#include "base/QVImageBuffer.h"
#include "render/TileSize.h"

#include <QCoreApplication>

#include <limits>

namespace {

double Gigabytes(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / double(std::uint64_t(1) << 30);
}

} // namespace

std::uint64_t PixelMemoryNeed(std::uint64_t width, std::uint64_t height, int bytesPerPixel)
{
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    if (width == 0 || height == 0 || bytesPerPixel <= 0)
        return 0;
    // No buffer has sides beyond the int range; such a size can never be held.
    if (width > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return kLargest;
    const auto rowBytes = static_cast<std::uint64_t>(
        QVImageBuffer::PaddedRowBytes(static_cast<std::int64_t>(width), bytesPerPixel));
    return rowBytes > kLargest / height ? kLargest : rowBytes * height;
}

QString PixelMemoryShortfall(PixelMemorySubject subject, std::uint64_t width, std::uint64_t height,
    int bytesPerPixel, std::int64_t memoryBytes)
{
    const std::int64_t memory = memoryBytes < 0 ? GetPhysicalMemoryBytes() : memoryBytes;
    const std::uint64_t needed = PixelMemoryNeed(width, height, bytesPerPixel);
    if (memory <= 0 || needed <= static_cast<std::uint64_t>(memory))
        return QString();
    const char* const sentence = subject == PixelMemorySubject::Image
        ? QT_TRANSLATE_NOOP("ImageIO",
            "The image is too large for this computer: %1 x %2 pixels need %3 GB; this computer has %4 GB.")
        : QT_TRANSLATE_NOOP("ImageIO",
            "The result is too large for this computer: %1 x %2 pixels need %3 GB; this computer has %4 GB.");
    return QCoreApplication::translate("ImageIO", sentence)
        .arg(width)
        .arg(height)
        .arg(Gigabytes(needed), 0, 'f', 1)
        .arg(Gigabytes(static_cast<std::uint64_t>(memory)), 0, 'f', 1);
}
