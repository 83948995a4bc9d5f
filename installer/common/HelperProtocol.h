// The framing between the installer and its command helper's session: requests of text fields
// and replies of a status and an output, over the helper's standard input and output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A request is "<field count>\n" followed, for every field, by "<byte length>\n<bytes>".
// A reply is "<status>\n<byte length>\n<bytes>". Counts and lengths are plain decimal
// numbers; the status may carry a leading "-". The helper greets with one reply (status 0,
// output kGreeting) before it reads its first request.
namespace HelperProtocol {

constexpr size_t kMaxFields = 16;
constexpr size_t kMaxFieldBytes = 64 * 1024;
constexpr size_t kMaxOutputBytes = 16 * 1024 * 1024;
constexpr std::string_view kGreeting = "ready";

enum class DecodeStatus {
    Complete, // a whole frame was read; *consumed says how many bytes it took
    NeedMore, // the bytes so far are a valid beginning
    Malformed, // never a valid frame, whatever follows
};

std::string EncodeRequest(const std::vector<std::string>& fields);
std::string EncodeReply(int status, std::string_view output);

// Pure functions over the bytes received so far.
DecodeStatus DecodeRequest(std::string_view bytes, std::vector<std::string>* fields, size_t* consumed);
DecodeStatus DecodeReply(std::string_view bytes, int* status, std::string* output, size_t* consumed);

} // namespace HelperProtocol
