// TIFF decoding from bytes and encoding to a device, with the file's properties.
#pragma once

#include "app/ImageProperties.h"
#include "app/PixelFileTarget.h"
#include "app/RowWait.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class QIODevice;

// Decodes the first image of a TIFF file held in memory into RGB at 8 or 16 bits per sample
// (16-bit samples scaled to 0..32768). Strips or tiles, contiguous or planar, with extra
// samples (alpha) dropped as stored. Properties: ICC profile, resolution, orientation,
// compression and predictor, and an EXIF block made of the descriptive tags and the EXIF and
// GPS directories. Throws ImageIOException: code 0 for grey, palette, CMYK, Lab and other
// non-RGB files, bit depths that are no whole bytes and non-integer 16-bit samples; the
// unsupported-bit-depth text for other depths (32-bit float among them); a text for bytes that
// are not a readable TIFF, for corrupt or truncated data and for files beyond limits.
// Never prints.
DecodedImage DecodeTiff(const uint8_t* data, size_t size, const DecodeLimits& limits = DecodeLimits());

// The pixels of a strip-coded TIFF, read a few rows at a time as they are asked for.
class TiffRowReader {
public:
    virtual ~TiffRowReader() = default;
    // Reads rows [top, bottom) (held to the image) into pixels, the buffer OpenTiff gave with
    // this reader, writing no other row; the samples are DecodeTiff's. Throws ImageIOException as
    // DecodeTiff does for data that cannot be decoded (a damaged or truncated strip). One thread
    // at a time.
    virtual void ReadRows(QVImageBuffer& pixels, int top, int bottom) = 0;
};

// As DecodeTiff, but where the file is strip-coded its pixels are left unread: allocated, zero,
// their pages not yet taken, and rows is set to read them (data must then stay valid while rows
// lives). That holds for uncompressed strips that all lie within the bytes, and compressed ones
// of at most a quarter of the image's rows each (a strip is decoded whole for any of its rows),
// YCbCr aside. Every other file is decoded whole here, and rows is left null.
DecodedImage OpenTiff(
    const uint8_t* data, size_t size, std::unique_ptr<TiffRowReader>& rows, const DecodeLimits& limits = DecodeLimits());

// Encodes an RGB buffer (3 channels, 8 or 16 bits; 16-bit samples scaled to 0..65535) onto
// device, which must be readable, writable and seekable, as a contiguous TIFF with the
// properties' orientation, resolution, ICC profile, descriptive tags, EXIF and GPS directories,
// compressed as the properties say (none, LZW, Deflate or PackBits; anything else none).
// Reads each row only once waitForRows lets it (see RowWait). With a pixel target and an
// uncompressed result on a file device, the rows are not read at all: the target is opened on
// the file (PixelFileTarget), the render writes them there, and the file around them is written
// once waitForRows has let every row by, byte for byte as it would be from the rows. Throws
// ImageIOException code 7 when the buffer cannot be encoded, its rows never become final or the
// device refuses the bytes. Never prints.
void EncodeTiff(const QVImageBuffer& image, const ImageProperties& properties, QIODevice& device,
    const RowWait& waitForRows = RowWait(), PixelFileTarget* pixelTarget = nullptr);
