// Appending and walking the records of the parameter blob.
#include "base/ParameterBlobRecords.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Writes typed records to a byte vector and reads them back from raw bytes. The append functions
// share one header writer and emit integers byte by byte, low byte first, so neither alignment nor
// the host's byte order matters; the readers rebuild values the same way. The walk moves a single
// position through the data, checks type and length before it touches a payload, and hands
// accepted records to the visitor in stored order.
void AppendUInt32(std::vector<std::uint8_t>& blob, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendHeader(
    std::vector<std::uint8_t>& blob, std::int32_t key, std::uint32_t length, ParameterBlobType type)
{
    AppendUInt32(blob, static_cast<std::uint32_t>(key));
    AppendUInt32(blob, length);
    blob.push_back(static_cast<std::uint8_t>(type));
}

std::uint32_t ReadUInt32(const std::uint8_t* bytes)
{
    // Each byte is widened before its shift, since a byte promoted to int and shifted by 24 could
    // run into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
        | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int32_t ReadInt32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(ReadUInt32(bytes));
}

double ReadDouble(const std::uint8_t* bytes)
{
    // The low half comes first, matching the order in which AppendParameterBlobDouble writes the
    // two halves.
    const std::uint64_t bits = static_cast<std::uint64_t>(ReadUInt32(bytes))
        | (static_cast<std::uint64_t>(ReadUInt32(bytes + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool AppendParameterBlobString(std::vector<std::uint8_t>& blob, std::int32_t key, std::string_view utf8)
{
    // Leaves room for the terminator: 2147483646 bytes still fit as length 2147483647, while one
    // byte more is refused before the blob is touched.
    if (utf8.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    // The length counts the terminator, so "abc" is stored with length 4 and takes 13 bytes
    // including its header.
    AppendHeader(blob, key, static_cast<std::uint32_t>(utf8.size()) + 1, ParameterBlobType::String);
    blob.insert(blob.end(), utf8.begin(), utf8.end());
    blob.push_back(0);
    return true;
}

void AppendParameterBlobDouble(std::vector<std::uint8_t>& blob, std::int32_t key, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendHeader(blob, key, 8, ParameterBlobType::Double);
    AppendUInt32(blob, static_cast<std::uint32_t>(bits));
    AppendUInt32(blob, static_cast<std::uint32_t>(bits >> 32));
}

void AppendParameterBlobInteger(std::vector<std::uint8_t>& blob, std::int32_t key, std::int32_t value)
{
    AppendHeader(blob, key, 4, ParameterBlobType::Integer);
    AppendUInt32(blob, static_cast<std::uint32_t>(value));
}

void AppendParameterBlobBoolean(std::vector<std::uint8_t>& blob, std::int32_t key, bool value)
{
    AppendHeader(blob, key, 4, ParameterBlobType::Boolean);
    AppendUInt32(blob, value ? 1u : 0u);
}

void WalkParameterBlob(const std::uint8_t* data, std::size_t size,
    const std::function<void(const ParameterBlobRecord& record)>& visit)
{
    if (data == nullptr)
        return;
    std::size_t position = 0;
    while (position < size && size - position >= kParameterBlobHeaderSize) {
        const std::uint8_t* header = data + position;
        const std::uint8_t type = header[8];
        // Tested before the cast to the enum, so the switch below covers every value that reaches
        // it.
        if (type > static_cast<std::uint8_t>(ParameterBlobType::Boolean)) {
            position += kParameterBlobHeaderSize;
            continue;
        }
        const std::int32_t length = ReadInt32(header + 4);
        // The length is compared with what remains after the header; the loop condition keeps that
        // subtraction from wrapping. With 20 bytes left, 11 is the largest length accepted.
        if (length < 0 || static_cast<std::size_t>(length) > size - position - kParameterBlobHeaderSize)
            break;
        const std::uint8_t* payload = header + kParameterBlobHeaderSize;
        // Moves on before the payload is examined, so a continue inside the switch drops just this
        // record and the loop resumes at the next one.
        position += kParameterBlobHeaderSize + static_cast<std::size_t>(length);

        ParameterBlobRecord record;
        record.key = ReadInt32(header);
        record.type = static_cast<ParameterBlobType>(type);
        switch (record.type) {
        case ParameterBlobType::String: {
            // The last payload byte counts as the terminator whatever its value, and length 0 must
            // not wrap below zero. Length 4 holding "abc" and a 0 searches 3 bytes, finds no 0 and
            // keeps all 3.
            const std::size_t available = length > 0 ? static_cast<std::size_t>(length) - 1 : 0;
            const void* terminator = std::memchr(payload, 0, available);
            const std::size_t textLength = terminator
                ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(terminator) - payload)
                : available;
            record.text = std::string_view(reinterpret_cast<const char*>(payload), textLength);
            break;
        }
        case ParameterBlobType::Double:
            if (length != 8)
                continue;
            record.number = ReadDouble(payload);
            if (!std::isfinite(record.number))
                continue;
            break;
        case ParameterBlobType::Integer:
            if (length != 4)
                continue;
            record.integer = ReadInt32(payload);
            break;
        case ParameterBlobType::Boolean:
            if (length != 4)
                continue;
            record.flag = ReadInt32(payload) != 0;
            break;
        }
        visit(record);
    }
}
