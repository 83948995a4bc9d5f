// What an image file says about its pixels besides the pixels, carried from a source file to
// the file written from it; and the result of decoding a file.
#pragma once

#include "base/QVImageBuffer.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

struct ImageProperties {
    // ICC profile of the pixels; empty when the file has none (the pixels are then sRGB).
    QByteArray iccProfile;
    // EXIF as a TIFF structure (what follows "Exif\0\0" in a JPEG file); empty when none.
    // From a TIFF file it holds the descriptive tags of the first directory and the EXIF and
    // GPS directories.
    QByteArray exif;
    // Pixels per resolutionUnit (1 none, 2 inch, 3 centimetre); 0 when the file gives none.
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 0;
    // The file's own orientation tag (EXIF or TIFF), 1 when it has none.
    int orientation = 1;
    // Compression and predictor of a TIFF source (0 when the source is not a TIFF file); a
    // TIFF written from it keeps them when the writer supports them.
    int tiffCompression = 0;
    int tiffPredictor = 0;
};

struct DecodedImage {
    // RGB, 3 channels, 1 or 2 bytes per sample (16-bit samples 0..32768), bounds (0, 0, w, h),
    // rows padded to a multiple of 4 bytes, in the file's stored order (not yet turned upright).
    std::shared_ptr<QVImageBuffer> pixels;
    ImageProperties properties;
};

// Bounds a decoder keeps to before it allocates; files beyond them are refused.
struct DecodeLimits {
    int64_t maxPixels = int64_t(1) << 34;
    // The memory the decoded pixels may take at most: a negative value stands for this computer's
    // physical memory (capped by the process's cgroup limit), 0 for no bound.
    int64_t memoryBytes = -1;
    // Largest single allocation a codec library may make; 0 leaves the library's own bound.
    int64_t maxLibraryAllocation = 0;
};
