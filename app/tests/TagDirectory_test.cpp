// TIFF-structured tag directories: write and read back, edit in place, survive malformed bytes.
#include "app/TagDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds small trees of tag directories, turns them into TIFF bytes and checks what parsing and
// in-place patching make of those bytes. SampleTree supplies the common input, FileWith wraps a
// tree as a whole file in a chosen byte order and format, and ExpectSameTree compares the tree
// parsed back with the one written. Some tests overwrite bytes at computed offsets, counting an
// 8-byte header, a 2-byte entry count and 12-byte entries, so they depend on the little-endian
// layout of ToTiffStructure.
const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Type 7 is TIFF's UNDEFINED, whose unit is one byte, so the count equals the byte length: 300
// bytes give a count of 300.
TagEntry Undefined(uint16_t tag, const QByteArray& bytes)
{
    TagEntry e;
    e.tag = tag;
    e.type = 7;
    e.count = static_cast<uint32_t>(bytes.size());
    e.value = bytes;
    return e;
}

// The main directory becomes five 12-byte records when written: three entries plus a pointer for
// each child, EXIF and GPS. Later tests count on that number and on tag 271 sorting first, so a
// tag added here shifts their offsets and expected counts.
TagDirectory SampleTree()
{
    TagDirectory primary;
    primary.Set(TagEntry::Ascii(271, "Maker"));
    primary.Set(TagEntry::Short(TagDirectory::kOrientation, 6));
    primary.Set(TagEntry::Rational(TagDirectory::kXResolution, 72.5));
    TagDirectory& exif = primary.children[TagDirectory::kExifPointer];
    exif.Set(TagEntry::Long(TagDirectory::kPixelXDimension, 4000));
    exif.Set(Undefined(37500, QByteArray(300, 'n'))); // a maker note, stored out of line
    exif.children[TagDirectory::kInteropPointer].Set(TagEntry::Ascii(1, "R98"));
    primary.children[TagDirectory::kGpsPointer].Set(TagEntry::Short(5, 1));
    return primary;
}

// Recurses through the children. A failed ASSERT returns from the current call only, so the size
// checks guard the indexing below them, but the caller carries on with its own checks.
void ExpectSameTree(const TagDirectory& a, const TagDirectory& b)
{
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].tag, b.entries[i].tag);
        EXPECT_EQ(a.entries[i].type, b.entries[i].type);
        EXPECT_EQ(a.entries[i].count, b.entries[i].count);
        EXPECT_EQ(a.entries[i].value, b.entries[i].value) << "tag " << a.entries[i].tag;
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (const auto& child : a.children) {
        ASSERT_TRUE(b.children.count(child.first)) << child.first;
        ExpectSameTree(child.second, b.children.at(child.first));
    }
}

// A file: a header for the byte order and format, then the tree laid out after it.
QByteArray FileWith(const TagDirectory& tree, bool bigEndian, bool bigTiff)
{
    QByteArray header = bigEndian ? QByteArray("MM", 2) : QByteArray("II", 2);
    auto put = [&](uint64_t v, int width) {
        // Big-endian takes the highest byte first: 42 in two bytes becomes 00 2A, and 2A 00 in
        // little-endian.
        for (int i = 0; i < width; ++i)
            header.append(static_cast<char>((v >> (8 * (bigEndian ? width - 1 - i : i))) & 0xFF));
    };
    // The BigTIFF header takes 2+2+2+2+8 = 16 bytes, so its first directory starts at 16; the
    // classic header's 2+2+4 puts it at 8.
    if (bigTiff) {
        put(43, 2);
        put(8, 2);
        put(0, 2);
        put(16, 8);
    } else {
        put(42, 2);
        put(8, 4);
    }
    // Offsets in a TIFF count from the start of the file, so the tree is laid out from the
    // header's size, which must equal the directory offset written above.
    return header + tree.Layout(static_cast<uint64_t>(header.size()), bigEndian, bigTiff);
}

TEST(TagDirectory, WrittenTreesReadBackInEveryByteOrderAndFormat)
{
    const TagDirectory tree = SampleTree();
    TagDirectory parsed;
    const QByteArray block = tree.ToTiffStructure();
    ASSERT_TRUE(TagDirectory::Parse(Bytes(block), size_t(block.size()), parsed));
    ExpectSameTree(tree, parsed);
    EXPECT_EQ(parsed.Integer(TagDirectory::kOrientation), 6u);
    EXPECT_DOUBLE_EQ(*parsed.RationalValue(TagDirectory::kXResolution), 72.5);

    for (bool bigEndian : { false, true })
        for (bool bigTiff : { false, true }) {
            SCOPED_TRACE(
                std::string(bigEndian ? "big-endian" : "little-endian") + (bigTiff ? " BigTIFF" : ""));
            const QByteArray file = FileWith(tree, bigEndian, bigTiff);
            ASSERT_TRUE(TagDirectory::Parse(Bytes(file), size_t(file.size()), parsed));
            ExpectSameTree(tree, parsed);
        }
}

// An integer is read from a BYTE, SHORT or LONG entry, and from no other type.
TEST(TagDirectory, IntegersAreReadFromByteShortAndLongEntries)
{
    TagDirectory directory;
    directory.Set(TagEntry { TagDirectory::kOrientation, 1, 1, QByteArray(1, char(8)) });
    EXPECT_EQ(directory.Integer(TagDirectory::kOrientation), 8u);
    directory.Set(TagEntry::Short(TagDirectory::kOrientation, 3));
    EXPECT_EQ(directory.Integer(TagDirectory::kOrientation), 3u);
    // 70000 needs more than 16 bits; a read cut to a SHORT would give 4464.
    directory.Set(TagEntry::Long(TagDirectory::kOrientation, 70000));
    EXPECT_EQ(directory.Integer(TagDirectory::kOrientation), 70000u);
    directory.Set(TagEntry::Rational(TagDirectory::kOrientation, 6));
    EXPECT_EQ(directory.Integer(TagDirectory::kOrientation), std::nullopt);
    directory.Set(TagEntry { TagDirectory::kOrientation, 1, 0, QByteArray() });
    EXPECT_EQ(directory.Integer(TagDirectory::kOrientation), std::nullopt) << "no value at all";
}

TEST(TagDirectory, PatchInPlaceChangesOnlyTagsTheBlockHasAndKeepsItsLayout)
{
    TagDirectory tree = SampleTree();
    tree.children[TagDirectory::kExifPointer].Set(TagEntry::Short(TagDirectory::kPixelYDimension, 3000));
    // Big-endian, so the patch has to store its values in the block's own order for the parse
    // below to find them.
    const QByteArray original = FileWith(tree, true, false);
    QByteArray block = original;

    TagDirectory changes;
    changes.Set(TagEntry::Short(TagDirectory::kOrientation, 1));
    changes.Set(TagEntry::Rational(TagDirectory::kXResolution, 300));
    changes.Set(TagEntry::Short(TagDirectory::kResolutionUnit, 2)); // absent from the block
    changes.children[TagDirectory::kExifPointer].Set(TagEntry::Long(TagDirectory::kPixelXDimension, 64));
    changes.children[TagDirectory::kExifPointer].Set(TagEntry::Long(TagDirectory::kPixelYDimension, 70000));
    ASSERT_TRUE(TagDirectory::PatchInPlace(block, changes, false));

    EXPECT_EQ(block.size(), original.size());
    TagDirectory parsed;
    ASSERT_TRUE(TagDirectory::Parse(Bytes(block), size_t(block.size()), parsed));
    EXPECT_EQ(parsed.Integer(TagDirectory::kOrientation), 1u);
    EXPECT_DOUBLE_EQ(*parsed.RationalValue(TagDirectory::kXResolution), 300.0);
    EXPECT_FALSE(parsed.Find(TagDirectory::kResolutionUnit));
    const TagDirectory& exif = parsed.children.at(TagDirectory::kExifPointer);
    EXPECT_EQ(exif.Integer(TagDirectory::kPixelXDimension), 64u);
    EXPECT_EQ(exif.Integer(TagDirectory::kPixelYDimension), 3000u) << "70000 does not fit the block's SHORT";
    EXPECT_EQ(exif.Find(37500)->value, QByteArray(300, 'n'));
}

TEST(TagDirectory, PatchInPlaceCanUnlinkTheFollowingDirectory)
{
    QByteArray block = SampleTree().ToTiffStructure();
    // The link to the next directory follows the last entry: 8 + 2 + 60 = 70, so it fills bytes 70
    // to 73.
    const int link = 8 + 2 + 5 * 12; // three entries and two pointers
    block[link] = 0x40;
    // With no changes to apply, the link is the one thing to alter; the byte set above makes it
    // non-zero, so zeros afterwards show that the patch cleared it.
    ASSERT_TRUE(TagDirectory::PatchInPlace(block, TagDirectory(), true));
    EXPECT_EQ(block.mid(link, 4), QByteArray(4, '\0'));
    QByteArray notTiff("nothing here");
    EXPECT_FALSE(TagDirectory::PatchInPlace(notTiff, TagDirectory(), true));
}

TEST(TagDirectory, MalformedBytesAreRefusedOrSkippedWithoutReadingOutside)
{
    const QByteArray good = SampleTree().ToTiffStructure();
    auto withByte = [&](int at, char v) {
        QByteArray b = good;
        b[at] = v;
        return b;
    };
    // The first entry (271, Make) holds "Maker\0", 6 bytes, so its value lies out of line.
    const int firstEntry = 8 + 2;
    // Three outcomes are told apart: an unusable header is refused, a directory that cannot be
    // read parses as empty, and a bad entry is dropped alone, leaving 2 of 3. In little-endian
    // order, 0x7F at byte 7 turns the directory offset 8 into 0x7F000008, and at byte 9 it turns
    // the count 5 into 0x7F05, or 32517.
    const struct {
        const char* name;
        QByteArray bytes;
        bool parses;
        size_t entries; // entries of the first directory when it parses
    } cases[] = {
        { "empty", QByteArray(), false, 0 },
        { "no magic", QByteArray("II\x2b\0\x08\0\0\0", 8), false, 0 },
        { "unknown byte order", withByte(0, 'X'), false, 0 },
        { "directory past the end", withByte(7, 0x7F), true, 0 },
        { "huge entry count", withByte(9, 0x7F), true, 0 },
        { "cut in the middle", good.left(good.size() / 2), true, 3 },
        { "value offset past the end", withByte(firstEntry + 11, 0x7F), true, 2 },
        { "unknown type", withByte(firstEntry + 2, 0x63), true, 2 },
    };
    for (const auto& c : cases) {
        TagDirectory parsed;
        EXPECT_EQ(TagDirectory::Parse(Bytes(c.bytes), size_t(c.bytes.size()), parsed), c.parses) << c.name;
        EXPECT_EQ(parsed.entries.size(), c.entries) << c.name;
    }
}

TEST(TagDirectory, PointerLoopsEndTheWalk)
{
    // A directory whose EXIF pointer points back at itself.
    TagDirectory looped;
    looped.Set(TagEntry::Short(TagDirectory::kOrientation, 3));
    looped.children[TagDirectory::kExifPointer].Set(TagEntry::Short(1, 1));
    QByteArray block = looped.ToTiffStructure();
    // Entry 1 is the EXIF pointer; its value field starts 8 bytes into the entry.
    const int pointerValue = 8 + 2 + 12 + 8;
    // The pointer becomes 8 in little-endian order, the offset of the main directory, so a walk
    // that kept following it would never end.
    block[pointerValue] = 8;
    block[pointerValue + 1] = block[pointerValue + 2] = block[pointerValue + 3] = 0;
    TagDirectory parsed;
    ASSERT_TRUE(TagDirectory::Parse(Bytes(block), size_t(block.size()), parsed));
    EXPECT_EQ(parsed.Integer(TagDirectory::kOrientation), 3u);
    EXPECT_TRUE(parsed.children.empty());
    // SampleTree holds EXIF changes, which gives the patch a reason to follow the looping pointer
    // too; it must still return.
    EXPECT_TRUE(TagDirectory::PatchInPlace(block, SampleTree(), true));
}

// A directory of 4096 entries is read whole, one of 4097 is taken as corrupt; directories nest
// four deep (main, EXIF, GPS, interoperability) and a fifth is not followed.
TEST(TagDirectory, TheLargestCountAndDepthAreReadAndOneMoreIsNot)
{
    for (const uint16_t count : { 4096, 4097 }) {
        SCOPED_TRACE(count);
        TagDirectory wide;
        for (uint16_t tag = 1; tag <= count; ++tag)
            wide.Set(TagEntry::Short(tag, tag));
        const QByteArray block = wide.ToTiffStructure();
        TagDirectory parsed;
        ASSERT_TRUE(TagDirectory::Parse(Bytes(block), size_t(block.size()), parsed));
        EXPECT_EQ(parsed.entries.size(), count == 4096 ? 4096u : 0u);
    }

    const uint16_t pointers[] = { TagDirectory::kExifPointer, TagDirectory::kGpsPointer,
        TagDirectory::kInteropPointer, TagDirectory::kExifPointer };
    for (const int levels : { 4, 5 }) {
        SCOPED_TRACE(levels);
        TagDirectory nested;
        TagDirectory* level = &nested;
        for (int depth = 0; depth < levels; ++depth) {
            // An entry at each level is needed because the counting loop below stops at a
            // directory without entries.
            level->Set(TagEntry::Short(1, static_cast<uint16_t>(depth)));
            if (depth + 1 < levels)
                level = &level->children[pointers[depth]];
        }
        const QByteArray block = nested.ToTiffStructure();
        TagDirectory parsed;
        ASSERT_TRUE(TagDirectory::Parse(Bytes(block), size_t(block.size()), parsed));
        int read = 0;
        // The count goes up after the step to the child, so the deepest directory read is
        // included; with five levels written, the fourth has no child and the count stays 4.
        for (const TagDirectory* at = &parsed; at && !at->entries.empty(); ++read)
            at = at->children.empty() ? nullptr : &at->children.begin()->second;
        EXPECT_EQ(read, 4);
    }
}

} // namespace
