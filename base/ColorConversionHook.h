// The process-wide colour conversion service that every QVColor conversion goes through.
#pragma once

#include "base/PixelOrganization.h"

#include <atomic>
#include <cstdint>

// Converts four components of model from into model to, filling result. Installed once by the
// filter object at start-up (the current host does the work); may leave result untouched for a
// pair of models it does not convert.
using ColorConversionHook
    = void (*)(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4]);

// Empty until installed. Atomic: the filter object installs it on one thread while render
// threads convert colours through it.
extern std::atomic<ColorConversionHook> gColorConversionHook;

// Converts through gColorConversionHook. result starts as a copy of source, so with no hook
// installed, or for a pair the host does not convert, the source components come back unchanged.
void ConvertColorThroughHook(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4]);
