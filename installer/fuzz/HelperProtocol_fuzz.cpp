// Fuzz target: the command helper's request and reply frames.
#include "installer/common/HelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    size_t consumed = 0;
    if (HelperProtocol::DecodeRequest(bytes, &fields, &consumed) == HelperProtocol::DecodeStatus::Complete) {
        // What decodes must encode back to the same bytes.
        if (HelperProtocol::EncodeRequest(fields) != bytes.substr(0, consumed))
            __builtin_trap();
    }
    int status = 0;
    std::string output;
    HelperProtocol::DecodeReply(bytes, &status, &output, &consumed);
    return 0;
}
