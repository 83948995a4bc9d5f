// Writer and reader of the parameter blob.
#include "base/ParameterBlob.h"

#include <QByteArray>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

enum BlobType : std::uint8_t { kString = 0, kDouble = 1, kInteger = 2, kBoolean = 3 };

constexpr std::size_t kHeaderSize = 9;

void AppendUInt32(ParameterBlob& blob, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendHeader(ParameterBlob& blob, int key, std::uint32_t length, BlobType type)
{
    AppendUInt32(blob, static_cast<std::uint32_t>(key));
    AppendUInt32(blob, length);
    blob.push_back(type);
}

std::uint32_t ReadUInt32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
        | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int32_t ReadInt32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(ReadUInt32(bytes)); }

double ReadDouble(const std::uint8_t* bytes)
{
    const std::uint64_t bits
        = static_cast<std::uint64_t>(ReadUInt32(bytes)) | (static_cast<std::uint64_t>(ReadUInt32(bytes + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

ParameterBlob EncodeParameterMap(const FilterParameters& parameters)
{
    ParameterBlob blob;
    blob.reserve(4096);
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        const QVariant& value = it.value();
        switch (value.userType()) {
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            if (text.size() >= INT32_MAX)
                break; // its length and terminator would not fit the record's int32
            AppendHeader(blob, it.key(), static_cast<std::uint32_t>(text.size()) + 1, kString);
            blob.insert(blob.end(), text.constBegin(), text.constEnd());
            blob.push_back(0);
            break;
        }
        case QMetaType::Double: {
            const double number = value.toDouble();
            std::uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            AppendHeader(blob, it.key(), 8, kDouble);
            AppendUInt32(blob, static_cast<std::uint32_t>(bits));
            AppendUInt32(blob, static_cast<std::uint32_t>(bits >> 32));
            break;
        }
        case QMetaType::Int:
            AppendHeader(blob, it.key(), 4, kInteger);
            AppendUInt32(blob, static_cast<std::uint32_t>(value.toInt()));
            break;
        case QMetaType::Bool:
            AppendHeader(blob, it.key(), 4, kBoolean);
            AppendUInt32(blob, value.toBool() ? 1u : 0u);
            break;
        default:
            break; // nested maps, lists, 64-bit integers, floats...: not part of the format
        }
    }
    return blob;
}

FilterParameters DecodeParameterMap(const ParameterBlob& blob) { return DecodeParameterMap(blob.data(), blob.size()); }

FilterParameters DecodeParameterMap(const std::uint8_t* data, std::size_t size)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    if (data == nullptr)
        return parameters;
    std::size_t position = 0;
    while (position < size && size - position >= kHeaderSize) {
        const std::uint8_t* record = data + position;
        const int key = ReadInt32(record);
        const std::uint8_t type = record[8];
        if (type > kBoolean) {
            // Unknown type: its length is not trusted, the next record starts after the header.
            position += kHeaderSize;
            continue;
        }
        const std::int32_t length = ReadInt32(record + 4);
        if (length < 0 || static_cast<std::size_t>(length) > size - position - kHeaderSize)
            break;
        const std::uint8_t* payload = record + kHeaderSize;
        position += kHeaderSize + static_cast<std::size_t>(length);

        switch (type) {
        case kString: {
            const std::size_t available = length > 0 ? static_cast<std::size_t>(length) - 1 : 0;
            const void* terminator = std::memchr(payload, 0, available);
            const std::size_t textLength
                = terminator ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(terminator) - payload)
                             : available;
            parameters.insert(key,
                QString::fromUtf8(reinterpret_cast<const char*>(payload), static_cast<int>(textLength)));
            break;
        }
        case kDouble: {
            if (length != 8)
                break;
            const double number = ReadDouble(payload);
            if (std::isfinite(number))
                parameters.insert(key, number);
            break;
        }
        case kInteger:
            if (length == 4)
                parameters.insert(key, static_cast<int>(ReadInt32(payload)));
            break;
        case kBoolean:
            if (length == 4)
                parameters.insert(key, ReadInt32(payload) != 0);
            break;
        }
    }
    return parameters;
}
