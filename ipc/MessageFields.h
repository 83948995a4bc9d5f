// Readers and writers of the record fields that need care: rectangles, texts, buffer names.
//
// Readers are pure functions over the record's bytes: they never read past a field's end and
// accept any content.
#pragma once

#include "base/IntRect.h"
#include "ipc/MessageRecords.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// The one conversion between the in-memory order (left, top, right, bottom) and the wire order
// (left, right, top, bottom).
WireRect ToWireRect(const IntRect& rect);
IntRect FromWireRect(const WireRect& rect);

// The bytes of a text field up to its first NUL, or the whole field when it has none.
std::string ReadTextField(const char* field, std::size_t width);
template <std::size_t N> std::string ReadTextField(const char (&field)[N])
{
    return ReadTextField(field, N);
}

// Copies at most width bytes of text and fills the rest with 0; a text of width bytes or more
// fills the field without a terminator.
void WriteTextField(char* field, std::size_t width, const std::string& text);
template <std::size_t N> void WriteTextField(char (&field)[N], const std::string& text)
{
    WriteTextField(field, N, text);
}

// A UTF-8 text field: the writer cuts at a character boundary so that the field holds whole
// characters; the reader decodes with invalid bytes replaced by U+FFFD.
void WriteUtf8Field(char* field, std::size_t width, const QString& text);
template <std::size_t N> void WriteUtf8Field(char (&field)[N], const QString& text)
{
    WriteUtf8Field(field, N, text);
}
QString ReadUtf8Field(const char* field, std::size_t width);
template <std::size_t N> QString ReadUtf8Field(const char (&field)[N])
{
    return ReadUtf8Field(field, N);
}

// The shared-buffer name of a record: valid only when the field holds a NUL and the 1 to 31
// characters before it are [A-Za-z0-9] (IsValidSharedObjectName). Every receiver checks a name
// with this before it opens a buffer; nothing otherwise.
std::optional<std::string> ReadBufferName(const char (&field)[32]);
// Writes a buffer name (always shorter than the field, so it keeps its terminator).
void WriteBufferName(char (&field)[32], const std::string& name);

// The document name of msgSendOneImage: the host's bytes when they fit in 511 bytes, else empty.
void WriteDocumentName(msgSendOneImage& record, const std::string& bytes);
QString ReadDocumentName(const msgSendOneImage& record);

// The new layer's display name: at most 64 UTF-16 units (a surrogate pair is never split), the
// rest zero, so the 65th unit is always 0. The reader stops at the first 0 or after 64 units.
void WriteLayerName(char16_t (&field)[65], const QString& name);
QString ReadLayerName(const char16_t (&field)[65]);
