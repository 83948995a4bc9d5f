// Storage of the colour conversion hook and its defined fallback.
#include "base/ColorConversionHook.h"

#include <algorithm>

std::atomic<ColorConversionHook> gColorConversionHook { nullptr };

void ConvertColorThroughHook(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4])
{
    const int16_t input[4] = { source[0], source[1], source[2], source[3] }; // result may alias source
    std::copy(input, input + 4, result);
    if (const ColorConversionHook hook = gColorConversionHook.load())
        hook(from, input, to, result);
}
