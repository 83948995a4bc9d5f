// JPEG decoding from bytes and encoding to a device, with the file's properties.
#pragma once

#include "app/ImageProperties.h"
#include "app/RowWait.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class QIODevice;

// The longest side a JPEG file can hold, as the codec library takes it.
constexpr int kMaxJpegSide = 65500;
// Why a JPEG of width x height pixels cannot be written, as a sentence ("The result is too large
// for JPEG: 66000 x 5000 pixels, and a JPEG file holds at most 65500 pixels a side."); empty when
// it can.
QString JpegSizeRefusal(int width, int height);

// Decodes a whole JPEG file held in memory into 8-bit RGB. Properties: ICC profile, EXIF block,
// resolution (JFIF density, else EXIF) and EXIF orientation. Throws ImageIOException: code 0
// for grey, CMYK and other non-RGB files and for samples deeper than 8 bits; a text for bytes
// that are not a readable JPEG, for corrupt or truncated data and for files beyond limits. Never
// prints.
DecodedImage DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits = DecodeLimits());

// Encodes an RGB buffer (3 channels, 8 bits, or 16 bits converted to 8) at libjpeg quality
// 1..100 onto device, with the ICC profile, the EXIF block and the resolution of properties.
// The EXIF block is written as given. Reads each row only once waitForRows lets it (see
// RowWait). Throws ImageIOException code 7 when the buffer cannot be encoded (a side beyond
// kMaxJpegSide with JpegSizeRefusal's text), its rows never
// become final or the device refuses the bytes. Never prints. The file is one sequential scan,
// written as the rows come, so the encoder's memory does not grow with the image; its Huffman
// tables are learnt from the image's first rows (mixed with the standard ones, so that every
// symbol has a code), before the first row is written.
void EncodeJpeg(const QVImageBuffer& image, const ImageProperties& properties, int quality, QIODevice& device,
    const RowWait& waitForRows = RowWait());
