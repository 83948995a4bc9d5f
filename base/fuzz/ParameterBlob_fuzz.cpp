// Fuzz target of the parameter blob reader: any bytes decode, and a decoded map survives a round trip.
#include "base/ParameterBlob.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FilterParameters decoded = DecodeParameterMap(data, size);
    if (DecodeParameterMap(EncodeParameterMap(decoded)) != decoded)
        std::abort();
    return 0;
}
