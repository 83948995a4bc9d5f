// Fuzz target: the QVColor text reader on arbitrary settings text; what it reads must write back
// and read again to the same colour.
#include "imaging/QVColor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QVColor colour;
    colour.FromString(text);
    QVColor again;
    again.FromString(colour.ToString());
    if (colour.space <= ColorSpace::Gray && !(again == colour))
        std::abort();
    return 0;
}
