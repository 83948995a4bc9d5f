// Fuzz target of the claimed-size reader: any bytes give a size within the int range or none.
#include "app/PixelMemory.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    Vector2<int> claimed;
    int bytesPerSample = 0;
    if (ReadClaimedImageSize(buffer, claimed, bytesPerSample)
        && (claimed.x <= 0 || claimed.y <= 0 || (bytesPerSample != 1 && bytesPerSample != 2)))
        std::abort();
    return 0;
}
