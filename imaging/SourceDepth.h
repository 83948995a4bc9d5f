// Fetched source pixels at the depth a reader asks for.
#pragma once

#include "base/IntRect.h"
#include "base/QVImageBuffer.h"

#include <memory>

// Depths are bytes per sample: 1 (samples 0..255) or 2 (samples 0..32768). A 16-bit source read
// at 8 bits is rounded as QVImageUtils::SixteenBitToByte does (32767 and 32768 give 255); every
// sample of a pixel, alpha included, is converted alike. A reader never gets more bits than its
// source holds: an 8-bit source read at 16 bits is refused.

// Copies the pixels of rect that lie inside both buffers from source into destination, at
// destination's depth. False, with destination untouched, when the two hold different samples
// per pixel, destination is deeper than source, or a depth is neither 1 nor 2.
bool CopySourceAtDepth(const QVImageBuffer& source, QVImageBuffer& destination, const IntRect& rect);

// source at bytesPerSample: source itself when it has that depth, else an 8-bit copy over its
// bounds (rows padded to 4 bytes). nullptr when source is null or CopySourceAtDepth would refuse.
// Throws std::bad_alloc when the copy cannot be allocated.
std::shared_ptr<QVImageBuffer> SourceAtDepth(
    const std::shared_ptr<QVImageBuffer>& source, int bytesPerSample);
