// Encoding and decoding of the command helper's request and reply frames.
#include "installer/common/HelperProtocol.h"

namespace HelperProtocol {

namespace {

    // Reads "<number>\n" at *position, in the one spelling the encoder writes: decimal digits
    // without a leading zero (a lone "0" aside) and never "-0", so that a frame that decodes
    // encodes back to the same bytes. Numbers have at most 9 digits, so they never overflow.
    DecodeStatus ReadNumberLine(std::string_view bytes, size_t* position, bool allowSign, long long* value)
    {
        // Works on a copy of the position, so *position moves only when a whole line was read and
        // a caller can retry from the same place once more bytes have come.
        size_t at = *position;
        bool negative = false;
        if (allowSign && at < bytes.size() && bytes[at] == '-') {
            negative = true;
            ++at;
        }
        long long number = 0;
        size_t digits = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            // A tenth digit is refused at once, without waiting for the newline.
            if (++digits > 9)
                return DecodeStatus::Malformed;
            // A digit after a leading zero, or a zero straight after the sign.
            if ((digits > 1 && number == 0) || (negative && bytes[at] == '0' && digits == 1))
                return DecodeStatus::Malformed;
            number = number * 10 + (bytes[at] - '0');
            ++at;
        }
        // Running out of bytes comes first, because bytes[at] below must not be read past the end.
        // An empty input, "-" or "12" is still a valid beginning, while "\n" or "12x" is not.
        if (at == bytes.size())
            return DecodeStatus::NeedMore;
        if (bytes[at] != '\n' || digits == 0)
            return DecodeStatus::Malformed;
        *value = negative ? -number : number;
        *position = at + 1;
        return DecodeStatus::Complete;
    }

    // Reads a length line and then that many raw bytes. *position may already be past the length
    // line when this answers NeedMore, so callers start again from the frame's beginning.
    DecodeStatus ReadField(std::string_view bytes, size_t* position, size_t maxBytes, std::string* field)
    {
        long long length = 0;
        const DecodeStatus status = ReadNumberLine(bytes, position, false, &length);
        if (status != DecodeStatus::Complete)
            return status;
        // Checked before waiting for the bytes, so an oversized length is refused straight away
        // instead of making the reader collect data for it.
        if (static_cast<unsigned long long>(length) > maxBytes)
            return DecodeStatus::Malformed;
        if (bytes.size() - *position < static_cast<size_t>(length))
            return DecodeStatus::NeedMore;
        field->assign(bytes.substr(*position, static_cast<size_t>(length)));
        *position += static_cast<size_t>(length);
        return DecodeStatus::Complete;
    }

    // The length counts bytes and nothing follows the field, so the content may hold newlines or
    // zero bytes without any escaping.
    void AppendField(std::string* frame, std::string_view field)
    {
        *frame += std::to_string(field.size());
        *frame += '\n';
        frame->append(field.data(), field.size());
    }

} // namespace

// The fields "rm" and "/a" become "2\n2\nrm2\n/a", 10 bytes. No limits are checked here:
// DecodeRequest refuses an empty list, more than kMaxFields fields or a field over kMaxFieldBytes.
std::string EncodeRequest(const std::vector<std::string>& fields)
{
    std::string frame = std::to_string(fields.size()) + "\n";
    for (const std::string& field : fields)
        AppendField(&frame, field);
    return frame;
}

// Status 0 with output "ready" becomes "0\n5\nready". DecodeReply reads at most nine digits of
// status and kMaxOutputBytes of output, so the caller has to stay within both.
std::string EncodeReply(int status, std::string_view output)
{
    std::string frame = std::to_string(status) + "\n";
    AppendField(&frame, output);
    return frame;
}

DecodeStatus DecodeRequest(std::string_view bytes, std::vector<std::string>* fields, size_t* consumed)
{
    size_t position = 0;
    long long count = 0;
    DecodeStatus status = ReadNumberLine(bytes, &position, false, &count);
    if (status != DecodeStatus::Complete)
        return status;
    // The count is bounded before it sizes the vector below, and a request that decodes has at
    // least one field.
    if (count < 1 || static_cast<unsigned long long>(count) > kMaxFields)
        return DecodeStatus::Malformed;
    // Decoding goes into a local vector, so *fields and *consumed keep their old values unless the
    // frame is complete.
    std::vector<std::string> decoded(static_cast<size_t>(count));
    for (std::string& field : decoded) {
        status = ReadField(bytes, &position, kMaxFieldBytes, &field);
        if (status != DecodeStatus::Complete)
            return status;
    }
    *fields = std::move(decoded);
    *consumed = position;
    return DecodeStatus::Complete;
}

// Only the status line may carry a sign: "-1\n0\n" gives status -1, an empty output and 5 consumed
// bytes. The outputs are set together at the end, and nine digits always fit the int.
DecodeStatus DecodeReply(std::string_view bytes, int* status, std::string* output, size_t* consumed)
{
    size_t position = 0;
    long long code = 0;
    DecodeStatus decoded = ReadNumberLine(bytes, &position, true, &code);
    if (decoded != DecodeStatus::Complete)
        return decoded;
    std::string text;
    decoded = ReadField(bytes, &position, kMaxOutputBytes, &text);
    if (decoded != DecodeStatus::Complete)
        return decoded;
    *status = static_cast<int>(code);
    *output = std::move(text);
    *consumed = position;
    return DecodeStatus::Complete;
}

} // namespace HelperProtocol
