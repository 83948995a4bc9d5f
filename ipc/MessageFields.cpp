// Rectangle order, text fields and buffer names of the wire records.
#include "ipc/MessageFields.h"

#include "ipc/SharedMemoryDir.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// Converts between the program's values and the fixed-width fields of the wire records. The text
// writers fill the whole field, zeroing what the text leaves over, so no earlier bytes travel with
// it. The readers stop at the first zero or at a fixed limit, so they never run past the field;
// buffer names are stricter and are refused without a terminator.
WireRect ToWireRect(const IntRect& rect)
{
    WireRect wire;
    wire.left = rect.left;
    wire.right = rect.right;
    wire.top = rect.top;
    wire.bottom = rect.bottom;
    return wire;
}

IntRect FromWireRect(const WireRect& rect)
{
    // The constructor takes top before right, unlike the order of the assignments in ToWireRect.
    return IntRect(rect.left, rect.top, rect.right, rect.bottom);
}

std::string ReadTextField(const char* field, std::size_t width)
{
    const void* terminator = std::memchr(field, 0, width);
    const std::size_t length
        = terminator ? static_cast<std::size_t>(static_cast<const char*>(terminator) - field) : width;
    return std::string(field, length);
}

void WriteTextField(char* field, std::size_t width, const std::string& text)
{
    const std::size_t length = std::min(width, text.size());
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, width - length);
}

void WriteUtf8Field(char* field, std::size_t width, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::size_t length = std::min(width, static_cast<std::size_t>(bytes.size()));
    // Back up over continuation bytes so the cut falls before a whole character.
    if (length < static_cast<std::size_t>(bytes.size())) {
        // bytes[length] is the first byte left out. "abcé" is 5 bytes; at width 4 that byte
        // continues the é, so length drops to 3, where the lead byte stops the loop, and "abc" is
        // written.
        while (length > 0 && (static_cast<unsigned char>(bytes[static_cast<int>(length)]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, bytes.constData(), length);
    std::memset(field + length, 0, width - length);
}

QString ReadUtf8Field(const char* field, std::size_t width)
{
    const std::string bytes = ReadTextField(field, width);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

std::optional<std::string> ReadBufferName(const char (&field)[32])
{
    // Must come before the string is built below, which reads up to a zero.
    if (std::memchr(field, 0, sizeof field) == nullptr)
        return std::nullopt;
    std::string name(field);
    if (!IsValidSharedObjectName(name))
        return std::nullopt;
    return name;
}

void WriteBufferName(char (&field)[32], const std::string& name)
{
    // 31 bytes leave room for the terminator that ReadBufferName insists on.
    WriteTextField(field, name.substr(0, 31));
}

void WriteDocumentName(msgSendOneImage& record, const std::string& bytes)
{
    const std::size_t width = sizeof record.documentName;
    // A name that would lose its terminator or be cut travels as no name at all.
    WriteTextField(record.documentName, bytes.size() < width ? bytes : std::string());
}

QString ReadDocumentName(const msgSendOneImage& record)
{
    return ReadUtf8Field(record.documentName);
}

void WriteLayerName(char16_t (&field)[65], const QString& name)
{
    int length = std::min(name.size(), 64);
    // A high surrogate in the last usable place would be parted from its low half, so it is
    // dropped as well.
    if (length == 64 && name.at(63).isHighSurrogate())
        length = 63;
    std::fill(std::begin(field), std::end(field), u'\0');
    for (int i = 0; i < length; ++i)
        field[i] = static_cast<char16_t>(name.at(i).unicode());
}

QString ReadLayerName(const char16_t (&field)[65])
{
    int length = 0;
    // The bound is tested first, so a field without a terminator yields 64 units and field[64] is
    // never read.
    while (length < 64 && field[length] != 0)
        ++length;
    return QString(reinterpret_cast<const QChar*>(field), length);
}
