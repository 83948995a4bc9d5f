// Parsing, editing and writing of TIFF-structured tag directories.
#include "app/TagDirectory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Turns the bytes of a TIFF structure into a tree of tags in host byte order, turns such a tree
// back into bytes, and overwrites values inside an existing block. Parsing reads the byte order
// mark, then the header, then descends from the first directory through the pointer tags. Writing
// reserves a directory at full size, appends its larger values and then its children, and fills in
// offsets once positions are known. Patching walks a block much as parsing does but copies over
// old bytes, so the block's size and layout stay fixed.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kTypeSRational = 10;
constexpr uint16_t kTypeIfd = 13;
constexpr uint16_t kTypeLong8 = 16;
constexpr uint16_t kTypeIfd8 = 18;

// Directories nest at most this deep (main, EXIF, interoperability); more is a loop or junk.
constexpr int kMaxDepth = 4;
// A directory with more entries than this is taken as corrupt.
constexpr uint64_t kMaxEntries = 4096;

// Tags whose value is the offset of another directory. The parser turns them into children instead
// of entries, because an offset copied from one block would be meaningless in another.
bool IsPointerTag(uint16_t tag)
{
    return tag == TagDirectory::kExifPointer || tag == TagDirectory::kGpsPointer
        || tag == TagDirectory::kInteropPointer;
}

// The unit byte swapping works on: rationals swap as two 32-bit words.
int SwapUnit(uint16_t type)
{
    // Reversing all 8 bytes of a rational at once would also exchange its numerator and
    // denominator.
    return (type == kTypeRational || type == kTypeSRational) ? 4 : TagDirectory::TypeSize(type);
}

// Reverses each run of unit bytes: 01 02 03 04 becomes 02 01 04 03 with unit 2 and 04 03 02 01
// with unit 4. A tail shorter than unit stays as it is, and a unit of 0 (unknown type) or 1
// changes nothing.
void SwapInPlace(char* bytes, size_t size, int unit)
{
    if (unit <= 1)
        return;
    for (size_t i = 0; i + unit <= size; i += unit)
        std::reverse(bytes + i, bytes + i + unit);
}

// A compiler that does not define __BYTE_ORDER__ is taken to target a little-endian host.
constexpr bool HostIsBigEndian()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
}

// Bounds-checked reads of a TIFF structure in its own byte order.
class Reader {
public:
    // Keeps a pointer to data without copying it, so the bytes must outlive the reader.
    Reader(const uint8_t* data, size_t size, bool bigEndian)
        : bytes(data)
        , length(size)
        , big(bigEndian)
    {
    }

    // Subtracts instead of adding offset and count, since the sum of two 64-bit numbers from a
    // file could wrap round and pass. With length 100, offset 90 accepts a count of 10 but not 11,
    // and offset 100 accepts just 0.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= length && count <= length - offset; }

    // Does no bounds check itself: callers must have covered the range with Has. The bytes 01 02
    // read with width 2 give 258 in big-endian order and 513 in little-endian order.
    uint64_t Read(uint64_t offset, int width) const
    {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const uint64_t b = bytes[offset + i];
            v |= big ? b << (8 * (width - 1 - i)) : b << (8 * i);
        }
        return v;
    }

    // count elements of type at offset, converted to host order.
    QByteArray Values(uint64_t offset, uint16_t type, uint64_t byteCount) const
    {
        // byteCount must fit an int; ParseDirectory drops larger values before it calls this.
        QByteArray value(reinterpret_cast<const char*>(bytes + offset), static_cast<int>(byteCount));
        if (big != HostIsBigEndian())
            SwapInPlace(value.data(), static_cast<size_t>(value.size()), SwapUnit(type));
        return value;
    }

    const uint8_t* bytes;
    size_t length;
    bool big;
};

// Field widths of the two layouts. An entry is tag (2), type (2), count (4 or 8) and value field
// (4 or 8), which makes 12 or 20 bytes; offsetWidth is also the largest value that is stored
// inside the entry.
struct Format {
    bool bigTiff = false;
    int countWidth() const { return bigTiff ? 8 : 2; }
    int entryWidth() const { return bigTiff ? 20 : 12; }
    int offsetWidth() const { return bigTiff ? 8 : 4; }
};

// Accepts classic headers (42, 8 bytes) and BigTIFF headers (43, 16 bytes, with an offset size of
// 8 and a zero field after it). firstDirectory is passed on unchecked; the directory walks test
// it.
bool ReadHeader(const Reader& reader, Format& format, uint64_t& firstDirectory)
{
    if (!reader.Has(0, 8))
        return false;
    const uint64_t magic = reader.Read(2, 2);
    if (magic == 42) {
        format.bigTiff = false;
        firstDirectory = reader.Read(4, 4);
        return true;
    }
    if (magic == 43 && reader.Has(0, 16) && reader.Read(4, 2) == 8 && reader.Read(6, 2) == 0) {
        format.bigTiff = true;
        firstDirectory = reader.Read(8, 8);
        return true;
    }
    return false;
}

// Leaves bigEndian untouched when it returns false.
bool ByteOrderOf(const uint8_t* data, size_t size, bool& bigEndian)
{
    if (size < 2)
        return false;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return false;
    return true;
}

// Adds one directory to out and recurses for its pointer tags. A bad entry is skipped on its own,
// so the rest of the directory still comes through; a directory that cannot be read leaves out as
// it was.
void ParseDirectory(const Reader& reader, const Format& format, uint64_t offset, int depth,
    std::set<uint64_t>& visited, TagDirectory& out)
{
    // visited is shared by the whole walk, so an offset that leads back to a parent ends here, and
    // a directory reached through two pointers is read just the first time. The depth limit also
    // bounds the recursion for chains of distinct offsets.
    if (depth >= kMaxDepth || !visited.insert(offset).second || !reader.Has(offset, format.countWidth()))
        return;
    const uint64_t count = reader.Read(offset, format.countWidth());
    if (count > kMaxEntries)
        return;
    const uint64_t first = offset + format.countWidth();
    // In a truncated block the complete entries are still read: a count of 10 with 60 bytes left
    // gives 60 / 12 = 5 classic entries. It also means the entry fields read in the loop need no
    // further bounds checks.
    const uint64_t available = reader.Has(first, 0) ? (reader.length - first) / format.entryWidth() : 0;
    const uint64_t usable = std::min(count, available);

    for (uint64_t i = 0; i < usable; ++i) {
        const uint64_t at = first + i * format.entryWidth();
        TagEntry entry;
        entry.tag = static_cast<uint16_t>(reader.Read(at, 2));
        entry.type = static_cast<uint16_t>(reader.Read(at + 2, 2));
        const uint64_t elementCount = reader.Read(at + 4, format.bigTiff ? 8 : 4);
        const int size = TagDirectory::TypeSize(entry.type);
        // An element takes at least one byte, so a count above the block's length cannot fit. The
        // 32-bit cap keeps the product below from overflowing and the later cast to entry.count
        // exact.
        if (size == 0 || elementCount == 0 || elementCount > 0xFFFFFFFFu || elementCount > reader.length)
            continue;
        const uint64_t byteCount = elementCount * static_cast<uint64_t>(size);
        if (byteCount > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            continue;
        const uint64_t valueField = at + 4 + (format.bigTiff ? 8 : 4);
        // A value that fits the value field is stored there, otherwise the field holds its offset.
        // In classic TIFF two SHORTs (4 bytes) are inline and three (6 bytes) are elsewhere;
        // BigTIFF keeps up to 8 bytes inline.
        const uint64_t valueOffset = byteCount <= static_cast<uint64_t>(format.offsetWidth())
            ? valueField
            : reader.Read(valueField, format.offsetWidth());
        if (!reader.Has(valueOffset, byteCount))
            continue;

        if (IsPointerTag(entry.tag)) {
            if (entry.type != kTypeLong && entry.type != kTypeIfd && entry.type != kTypeLong8
                && entry.type != kTypeIfd8)
                continue;
            // size is 4 or 8 after the type test, and just the first element is used if the tag
            // has several.
            const uint64_t childOffset = reader.Read(valueOffset, size);
            TagDirectory child;
            ParseDirectory(reader, format, childOffset, depth + 1, visited, child);
            // Of repeated pointer tags the first that leads to a non-empty directory wins. Empty
            // children are dropped, so IsEmpty on the parent stays meaningful.
            if (!child.IsEmpty() && out.children.find(entry.tag) == out.children.end())
                out.children.emplace(entry.tag, std::move(child));
            continue;
        }
        // The first of duplicate tags wins. Without this test Set would replace it with the later
        // one.
        if (out.Find(entry.tag))
            continue;
        entry.count = static_cast<uint32_t>(elementCount);
        entry.value = reader.Values(valueOffset, entry.type, byteCount);
        out.Set(std::move(entry));
    }
}

// Appends to a byte array that stands for the file from base on.
class Writer {
public:
    // base is the file position of the first byte appended. Position and PutAt work in file
    // positions, while out is indexed from 0.
    Writer(uint64_t base, bool bigEndian)
        : start(base)
        , big(bigEndian)
    {
    }

    uint64_t Position() const { return start + static_cast<uint64_t>(out.size()); }
    // Looks at the file position, not the size of out, so the result depends on base.
    void AlignEven()
    {
        if (Position() % 2)
            out.append('\0');
    }
    void Put(uint64_t v, int width) { out.append(Encode(v, width)); }
    QByteArray Encode(uint64_t v, int width) const
    {
        QByteArray bytes(width, '\0');
        for (int i = 0; i < width; ++i)
            bytes[big ? width - 1 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    }
    // Overwrites bytes already appended; it does not grow out, so the whole range must have been
    // reserved before.
    void PutAt(uint64_t position, uint64_t v, int width)
    {
        const QByteArray bytes = Encode(v, width);
        std::memcpy(out.data() + (position - start), bytes.constData(), static_cast<size_t>(width));
    }
    // Works on a copy: the entry itself stays in host order.
    QByteArray FileOrder(const TagEntry& entry) const
    {
        QByteArray value = entry.value;
        if (big != HostIsBigEndian())
            SwapInPlace(value.data(), static_cast<size_t>(value.size()), SwapUnit(entry.type));
        return value;
    }

    QByteArray out;
    uint64_t start;
    bool big;
};

// Appends directory and, recursively, its children, and returns the position where the directory
// starts, after any padding byte. The caller needs that position for the pointer to it.
uint64_t WriteDirectory(Writer& writer, const Format& format, const TagDirectory& directory)
{
    writer.AlignEven();
    const uint64_t directoryStart = writer.Position();
    const size_t entryCount = directory.entries.size() + directory.children.size();
    writer.Put(entryCount, format.countWidth());
    const uint64_t entriesStart = writer.Position();
    // Reserves the entries and the link to the next directory as zeros. The link is not written
    // again, so it says that no directory follows. With two classic entries at position 8, the
    // count takes 2 bytes, the entries start at 10, the link is at 34 and the first larger value
    // goes to 38.
    writer.out.append(
        QByteArray(static_cast<int>(entryCount * format.entryWidth() + format.offsetWidth()), '\0'));

    // Every entry, pointer tags included, in ascending tag order; pointers are filled in later.
    struct Slot {
        uint16_t tag;
        const TagEntry* entry;
        const TagDirectory* child;
    };
    std::vector<Slot> slots;
    for (const TagEntry& entry : directory.entries)
        slots.push_back({ entry.tag, &entry, nullptr });
    for (const auto& child : directory.children)
        slots.push_back({ child.first, nullptr, &child.second });
    // Entries and children are each in order already, but a pointer tag may belong between two
    // entries, and TIFF wants ascending tags.
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.tag < b.tag; });

    const int countWidth = format.bigTiff ? 8 : 4;
    // Holds the position of each value field rather than a pointer into out, because appending may
    // move the buffer.
    std::vector<std::pair<uint64_t, const TagDirectory*>> pendingChildren;
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint64_t at = entriesStart + i * format.entryWidth();
        writer.PutAt(at, slots[i].tag, 2);
        const uint64_t valueField = at + 4 + countWidth;
        if (slots[i].child) {
            writer.PutAt(at + 2, format.bigTiff ? kTypeIfd8 : kTypeLong, 2);
            writer.PutAt(at + 4, 1, countWidth);
            pendingChildren.emplace_back(valueField, slots[i].child);
            continue;
        }
        const TagEntry& entry = *slots[i].entry;
        writer.PutAt(at + 2, entry.type, 2);
        writer.PutAt(at + 4, entry.count, countWidth);
        const QByteArray value = writer.FileOrder(entry);
        // Small values are copied to the start of the field in either byte order; the bytes left
        // over keep the zeros reserved above.
        if (value.size() <= format.offsetWidth()) {
            std::memcpy(writer.out.data() + (valueField - writer.start), value.constData(),
                static_cast<size_t>(value.size()));
        } else {
            writer.AlignEven();
            // The offset is taken after aligning and before appending, so it names the value's
            // first byte.
            writer.PutAt(valueField, writer.Position(), format.offsetWidth());
            writer.out.append(value);
        }
    }
    // Children follow all of this directory's own values. Their start is known only after the
    // call, since alignment may move it by one.
    for (const auto& pending : pendingChildren) {
        const uint64_t childStart = WriteDirectory(writer, format, *pending.second);
        writer.PutAt(pending.first, childStart, format.offsetWidth());
    }
    return directoryStart;
}

// Walks an existing directory and overwrites the values that changes names.
void PatchDirectory(QByteArray& block, const Reader& reader, const Format& format, uint64_t offset,
    const TagDirectory& changes, int depth, std::set<uint64_t>& visited)
{
    if (depth >= kMaxDepth || !visited.insert(offset).second || !reader.Has(offset, format.countWidth()))
        return;
    const uint64_t count = std::min<uint64_t>(reader.Read(offset, format.countWidth()), kMaxEntries);
    const uint64_t first = offset + format.countWidth();
    const int countWidth = format.bigTiff ? 8 : 4;
    // Each entry is tested before it is read, so a truncated directory is patched as far as it
    // goes.
    for (uint64_t i = 0; i < count && reader.Has(first + i * format.entryWidth(), format.entryWidth()); ++i) {
        const uint64_t at = first + i * format.entryWidth();
        const uint16_t tag = static_cast<uint16_t>(reader.Read(at, 2));
        const uint16_t type = static_cast<uint16_t>(reader.Read(at + 2, 2));
        const uint64_t elementCount = reader.Read(at + 4, countWidth);
        const int size = TagDirectory::TypeSize(type);
        if (size == 0 || elementCount == 0 || elementCount > reader.length)
            continue;
        const uint64_t byteCount = elementCount * static_cast<uint64_t>(size);
        const uint64_t valueField = at + 4 + countWidth;
        const uint64_t valueOffset = byteCount <= static_cast<uint64_t>(format.offsetWidth())
            ? valueField
            : reader.Read(valueField, format.offsetWidth());
        if (!reader.Has(valueOffset, byteCount))
            continue;

        if (IsPointerTag(tag)) {
            const auto child = changes.children.find(tag);
            // Descends only where changes has a child under the same pointer tag; other child
            // directories are not visited.
            if (child != changes.children.end() && (size == 4 || size == 8))
                PatchDirectory(
                    block, reader, format, reader.Read(valueOffset, size), child->second, depth + 1, visited);
            continue;
        }
        const TagEntry* change = changes.Find(tag);
        if (!change)
            continue;
        // Used just for its byte order conversions; nothing is appended to it.
        Writer writer(0, reader.big);
        // The same type and count mean the same number of bytes, so the new value covers the old
        // one exactly, whether it is inline or elsewhere in the block.
        if (change->type == type && change->count == elementCount) {
            const QByteArray value = writer.FileOrder(*change);
            std::memcpy(block.data() + valueOffset, value.constData(), static_cast<size_t>(value.size()));
        } else if (elementCount == 1 && (type == kTypeShort || type == kTypeLong)) {
            const std::optional<uint32_t> v = changes.Integer(tag);
            if (v && (type == kTypeLong || *v <= 0xFFFF)) {
                const QByteArray bytes = writer.Encode(*v, size);
                std::memcpy(block.data() + valueOffset, bytes.constData(), static_cast<size_t>(size));
            }
        }
    }
}

} // namespace

// The bytes are copied in host order, as TagEntry requires; the Writer converts them when the tree
// is written.
TagEntry TagEntry::Short(uint16_t tag, uint16_t v)
{
    TagEntry e;
    e.tag = tag;
    e.type = kTypeShort;
    e.count = 1;
    e.value = QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
    return e;
}

TagEntry TagEntry::Long(uint16_t tag, uint32_t v)
{
    TagEntry e;
    e.tag = tag;
    e.type = kTypeLong;
    e.count = 1;
    e.value = QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
    return e;
}

// 72 gives 72/1 and 2.54 gives 25400/10000; the fraction is not reduced.
TagEntry TagEntry::Rational(uint16_t tag, double v)
{
    uint32_t words[2] = { 0, 1 };
    if (std::isfinite(v) && v > 0) {
        // Whole or nearly whole values keep a denominator of 1; others get 1/10000 steps.
        uint32_t denominator = std::fabs(v - std::round(v)) < 1e-9 ? 1 : 10000;
        // Trades precision for range so the numerator fits 32 bits: 500000.5 * 10000 is too large,
        // so it becomes 500000500/1000. Values too large even with a denominator of 1 are clamped
        // below.
        while (denominator > 1 && v * denominator > 4294967295.0)
            denominator /= 10;
        const double numerator = std::round(v * denominator);
        words[0] = numerator > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(numerator);
        words[1] = denominator;
    }
    TagEntry e;
    e.tag = tag;
    e.type = kTypeRational;
    e.count = 1;
    e.value = QByteArray(reinterpret_cast<const char*>(words), sizeof words);
    return e;
}

TagEntry TagEntry::Ascii(uint16_t tag, const QByteArray& text)
{
    TagEntry e;
    e.tag = tag;
    e.type = kTypeAscii;
    e.value = text;
    e.value.append('\0');
    // The count includes the NUL, as TIFF counts ASCII: "ab" has a count of 3, an empty text a
    // count of 1.
    e.count = static_cast<uint32_t>(e.value.size());
    return e;
}

// Callers rely on 0 to skip an entry, since without a size its value cannot be located or
// byte-swapped. A type added here must also suit SwapUnit.
int TagDirectory::TypeSize(uint16_t type)
{
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4: // LONG
    case 9: // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5: // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return 8;
    default:
        return 0;
    }
}

// A binary search, which depends on entries being in ascending order. The pointer leads into the
// vector, so a later Set or Remove can invalidate it.
const TagEntry* TagDirectory::Find(uint16_t tag) const
{
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), tag, [](const TagEntry& e, uint16_t t) { return e.tag < t; });
    return it != entries.end() && it->tag == tag ? &*it : nullptr;
}

void TagDirectory::Set(TagEntry entry)
{
    // lower_bound gives either the entry with this tag or the place where it belongs, so replacing
    // and inserting both keep the order Find needs.
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), entry.tag, [](const TagEntry& e, uint16_t t) { return e.tag < t; });
    if (it != entries.end() && it->tag == entry.tag)
        *it = std::move(entry);
    else
        entries.insert(it, std::move(entry));
}

// Affects entries alone; a child directory under the same tag stays.
void TagDirectory::Remove(uint16_t tag)
{
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [tag](const TagEntry& e) { return e.tag == tag; }),
        entries.end());
}

// Gives nothing for a missing tag, a count of 0 or any other type, LONG8 included. memcpy is used
// because the byte array need not be aligned for wider integers.
std::optional<uint32_t> TagDirectory::Integer(uint16_t tag) const
{
    const TagEntry* e = Find(tag);
    if (!e || e->count < 1)
        return std::nullopt;
    switch (e->type) {
    case kTypeByte:
        return static_cast<uint8_t>(e->value[0]);
    case kTypeShort: {
        uint16_t v;
        std::memcpy(&v, e->value.constData(), sizeof v);
        return v;
    }
    case kTypeLong: {
        uint32_t v;
        std::memcpy(&v, e->value.constData(), sizeof v);
        return v;
    }
    default:
        return std::nullopt;
    }
}

// SRATIONAL gives nothing, as its words are signed and would be misread here. 25400/10000 comes
// back as 2.54.
std::optional<double> TagDirectory::RationalValue(uint16_t tag) const
{
    const TagEntry* e = Find(tag);
    if (!e || e->count < 1 || e->type != kTypeRational)
        return std::nullopt;
    uint32_t words[2];
    std::memcpy(words, e->value.constData(), sizeof words);
    if (words[1] == 0)
        return std::nullopt;
    return static_cast<double>(words[0]) / words[1];
}

// out is emptied first, so nothing from an earlier parse remains. True means just that the header
// was valid: out is empty if the first directory could not be read.
bool TagDirectory::Parse(const uint8_t* data, size_t size, TagDirectory& out)
{
    out = TagDirectory();
    bool bigEndian = false;
    if (!data || !ByteOrderOf(data, size, bigEndian))
        return false;
    const Reader reader(data, size, bigEndian);
    Format format;
    uint64_t firstDirectory = 0;
    if (!ReadHeader(reader, format, firstDirectory))
        return false;
    std::set<uint64_t> visited;
    ParseDirectory(reader, format, firstDirectory, 0, visited, out);
    return true;
}

QByteArray TagDirectory::ToTiffStructure() const
{
    Writer header(0, false);
    header.out.append("II", 2);
    header.Put(42, 2);
    header.Put(8, 4);
    Format format;
    // The header is 2 + 2 + 4 = 8 bytes, so the directory's writer starts at 8, the offset the
    // header names. The two must change together.
    Writer writer(8, false);
    WriteDirectory(writer, format, *this);
    return header.out + writer.out;
}

QByteArray TagDirectory::Layout(uint64_t fileOffset, bool bigEndian, bool bigTiff) const
{
    Format format;
    format.bigTiff = bigTiff;
    // An odd fileOffset would put a padding byte before the directory, which would then no longer
    // start at fileOffset; that is why the offset must be even.
    Writer writer(fileOffset, bigEndian);
    WriteDirectory(writer, format, *this);
    return writer.out;
}

bool TagDirectory::PatchInPlace(QByteArray& block, const TagDirectory& changes, bool unlinkFollowing)
{
    const auto* data = reinterpret_cast<const uint8_t*>(block.constData());
    bool bigEndian = false;
    if (!ByteOrderOf(data, static_cast<size_t>(block.size()), bigEndian))
        return false;
    // The reader below points into the very bytes that are overwritten. Detaching first gives
    // block its own copy, so the later calls to data() do not move the buffer away from the
    // reader.
    block.detach();
    const Reader reader(
        reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size()), bigEndian);
    Format format;
    uint64_t firstDirectory = 0;
    if (!ReadHeader(reader, format, firstDirectory))
        return false;
    std::set<uint64_t> visited;
    // The result does not tell whether any value was changed: true is returned even if no tag
    // matched.
    PatchDirectory(block, reader, format, firstDirectory, changes, 0, visited);

    if (unlinkFollowing && reader.Has(firstDirectory, format.countWidth())) {
        const uint64_t count = reader.Read(firstDirectory, format.countWidth());
        // The link comes right after the last entry: for a classic directory of 3 entries at 8 it
        // is at 8 + 2 + 36 = 46. The count is tested before link is used, so a huge count cannot
        // lead to a write at a wrapped position.
        const uint64_t link = firstDirectory + format.countWidth() + count * format.entryWidth();
        if (count <= kMaxEntries && reader.Has(link, format.offsetWidth()))
            std::memset(block.data() + link, 0, static_cast<size_t>(format.offsetWidth()));
    }
    return true;
}
