// The byte form of a parameter map that crosses the process boundary (the parameter blob).
//
// Records back to back, in ascending key order, with no header or terminator:
//   int32 key | int32 payload length L | uint8 type | L payload bytes
// little-endian and unaligned. Types: 0 string (UTF-8 and one 0 byte), 1 double (8 bytes),
// 2 int32, 3 Boolean (int32 1 or 0).
#pragma once

#include "base/FilterParameters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using ParameterBlob = std::vector<std::uint8_t>;

// The blob of a map. Only string, double, int and bool values are written; nested maps and every
// other type are left out, so a map of defaults only encodes to no bytes.
ParameterBlob EncodeParameterMap(const FilterParameters& parameters);

// The map of a blob: MakeDefaultImageParameters() with every record of the shared walk
// (WalkParameterBlob, ParameterBlobRecords.h) applied in order, a later record replacing an
// earlier one. Never reads outside the bytes and never fails: records of an unknown type are
// skipped by their 9-byte header, a record whose length disagrees with its type's width or whose
// double is not finite is skipped, and a negative length or a record that runs past the end ends
// decoding, keeping what came before.
FilterParameters DecodeParameterMap(const ParameterBlob& blob);
FilterParameters DecodeParameterMap(const std::uint8_t* data, std::size_t size);
