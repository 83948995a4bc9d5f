// Tag directories of TIFF structure, the layout TIFF files and EXIF blocks share: a bounded
// parser over bytes, in-place edits of an existing block and a writer for new ones.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// One tag. value holds count elements of type in host byte order (a RATIONAL or SRATIONAL
// element is two 32-bit words, numerator first).
struct TagEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    QByteArray value;

    static TagEntry Short(uint16_t tag, uint16_t v);
    static TagEntry Long(uint16_t tag, uint32_t v);
    // v as numerator / denominator; non-finite or negative v gives 0/1.
    static TagEntry Rational(uint16_t tag, double v);
    // ASCII text; a terminating NUL is added.
    static TagEntry Ascii(uint16_t tag, const QByteArray& text);
};

// One directory with the directories its pointer tags lead to (EXIF, GPS, interoperability).
// Pointer tags are not kept among the entries: they are made again when the tree is written.
class TagDirectory {
public:
    enum : uint16_t {
        kOrientation = 274,
        kXResolution = 282,
        kYResolution = 283,
        kResolutionUnit = 296,
        kExifPointer = 34665,
        kGpsPointer = 34853,
        kInteropPointer = 40965,
        kPixelXDimension = 40962,
        kPixelYDimension = 40963,
    };

    std::vector<TagEntry> entries; // ascending tag order, no duplicates
    std::map<uint16_t, TagDirectory> children; // keyed by pointer tag

    bool IsEmpty() const { return entries.empty() && children.empty(); }
    const TagEntry* Find(uint16_t tag) const;
    // Inserts or replaces, keeping the tag order.
    void Set(TagEntry entry);
    void Remove(uint16_t tag);
    // First element of a BYTE, SHORT or LONG tag.
    std::optional<uint32_t> Integer(uint16_t tag) const;
    // First element of a RATIONAL tag with a non-zero denominator.
    std::optional<double> RationalValue(uint16_t tag) const;

    // Size in bytes of one element of a tag type; 0 for a type this code does not know.
    static int TypeSize(uint16_t type);

    // Reads the first directory of a TIFF structure (classic or big) that starts at data, with
    // its child directories. Malformed entries and entries pointing outside the bytes are
    // dropped; following directories (thumbnails, pages) are ignored. Returns false when the
    // bytes do not start with a TIFF header.
    static bool Parse(const uint8_t* data, size_t size, TagDirectory& out);

    // A complete little-endian classic TIFF structure: header, this directory, its children.
    QByteArray ToTiffStructure() const;

    // This directory and its children laid out for a place in a file: the first byte of the
    // result lands at fileOffset (even), and every offset written is absolute. Classic TIFF
    // uses 12-byte entries and 32-bit offsets, BigTIFF 20-byte entries and 64-bit offsets.
    QByteArray Layout(uint64_t fileOffset, bool bigEndian, bool bigTiff) const;

    // Overwrites, in an existing TIFF structure, the values of the tags in changes (and in its
    // children, under the matching pointer tags) where the block already has that tag with a
    // value of the same size or, for single integers, one the new value fits in. Tags the block
    // lacks are not added. With unlinkFollowing the first directory's link to the next (the
    // EXIF thumbnail) is cleared. Returns false when block is not a TIFF structure.
    static bool PatchInPlace(QByteArray& block, const TagDirectory& changes, bool unlinkFollowing);
};
