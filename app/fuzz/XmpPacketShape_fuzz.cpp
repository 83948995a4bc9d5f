// Fuzz target of the XMP packet measure: any bytes give a shape within what they can hold, and the
// measure stays inside them.
#include "app/XmpMetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const XmpMetadata::PacketShape shape = XmpMetadata::MeasurePacket(reinterpret_cast<const char*>(data), size);
    // Every element and attribute takes at least one byte of its own; so does every level.
    if (shape.bytes != static_cast<qint64>(size) || shape.properties < 0 || shape.properties > shape.bytes
        || shape.depth < 0 || shape.depth > shape.properties)
        std::abort();
    XmpMetadata::BeyondBounds(shape);
    return 0;
}
