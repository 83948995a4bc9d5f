// Fuzz target of the TIFF reader: any bytes decode or fail with ImageIOException, never crash.
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/TiffCodec.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodeLimits limits;
    limits.maxPixels = int64_t(1) << 22;
    limits.maxLibraryAllocation = int64_t(64) << 20;
    try {
        DecodedImage decoded = DecodeTiff(data, size, limits);
        int orientation = decoded.properties.orientation;
        ImageIO::RotateImage(decoded.pixels, orientation);
    } catch (const ImageIOException&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
