// The record layer of the parameter blob: appending records and walking them, shared by the
// application's map reader and writer and by the filter plug-in's own.
//
// A record is int32 key | int32 payload length L | uint8 type | L payload bytes, little-endian,
// unaligned, back to back with no header or terminator. Types: 0 string (UTF-8 and one 0 byte),
// 1 double (8 bytes), 2 int32, 3 Boolean (int32 1 or 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

enum class ParameterBlobType : std::uint8_t { String = 0, Double = 1, Integer = 2, Boolean = 3 };

// Bytes of a record before its payload.
inline constexpr std::size_t kParameterBlobHeaderSize = 9;

// Appends one record. A text whose length and terminator would not fit an int32 length is not
// written (false); every other call writes its record and answers true.
bool AppendParameterBlobString(std::vector<std::uint8_t>& blob, std::int32_t key, std::string_view utf8);
void AppendParameterBlobDouble(std::vector<std::uint8_t>& blob, std::int32_t key, double value);
void AppendParameterBlobInteger(std::vector<std::uint8_t>& blob, std::int32_t key, std::int32_t value);
void AppendParameterBlobBoolean(std::vector<std::uint8_t>& blob, std::int32_t key, bool value);

// One well-formed record as the walk hands it out. text points into the walked bytes and is
// valid for the length of the visit.
struct ParameterBlobRecord {
    std::int32_t key = 0;
    ParameterBlobType type = ParameterBlobType::Integer;
    std::string_view text; // String: the payload up to its first 0, at most length - 1 bytes
    double number = 0.0; // Double: always finite
    std::int32_t integer = 0; // Integer
    bool flag = false; // Boolean: the int32 is not 0
};

// Visits the records of size bytes at data in order; never reads outside them and never fails.
// A record of an unknown type is skipped by its 9-byte header alone (its length is not trusted).
// A negative length, a record that runs past the end, or fewer than 9 bytes left end the walk.
// A number whose length is not its width (8 for a double, 4 for an int32 or Boolean), or a
// double that is not finite, is skipped by its length. Null data walks nothing.
void WalkParameterBlob(const std::uint8_t* data, std::size_t size,
    const std::function<void(const ParameterBlobRecord& record)>& visit);
