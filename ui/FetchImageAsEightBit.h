// Loads a whole host image as an 8-bit copy.
#pragma once

#include "base/Image.h"

#include <memory>

class IHostAdapter;

// Asks the host for the whole image id and returns an owning 8-bit copy with the image's bounds
// and pixel format (rows padded to 4 bytes); 16-bit samples are converted (0..32768 to 0..255,
// rounded). False, with out untouched, when the host has no such image, its samples are neither
// 8 nor 16 bits, or memory or the image's size gives out.
bool FetchImageAsEightBit(IHostAdapter& host, int id, std::shared_ptr<Image<unsigned char>>& out);
