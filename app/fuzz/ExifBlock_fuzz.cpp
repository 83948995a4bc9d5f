// Fuzz target of the EXIF block reader: parsing, rewriting and patching stay inside the bytes,
// and a parsed tree reads back the same after it is written.
#include "app/TagDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Feeds one input through the EXIF block reader twice over. Bytes that parse are written back,
// parsed again and compared entry by entry and child by child, and any difference aborts. A copy
// of the same bytes is then patched with fixed changes, where only a crash would count.
bool Same(const TagDirectory& a, const TagDirectory& b)
{
    // Equal counts keep the index loop inside b and make the one-way child lookup enough: an extra
    // child in b already fails here.
    if (a.entries.size() != b.entries.size() || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const TagEntry& x = a.entries[i];
        const TagEntry& y = b.entries[i];
        if (x.tag != y.tag || x.type != y.type || x.count != y.count || x.value != y.value)
            return false;
    }
    for (const auto& child : a.children) {
        const auto other = b.children.find(child.first);
        if (other == b.children.end() || !Same(child.second, other->second))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TagDirectory tree;
    if (!TagDirectory::Parse(data, size, tree))
        return 0;
    const QByteArray written = tree.ToTiffStructure();
    TagDirectory again;
    if (!TagDirectory::Parse(
            reinterpret_cast<const uint8_t*>(written.constData()), size_t(written.size()), again)
        || !Same(tree, again))
        std::abort();

    // A deep copy, because the patch writes into the block and the fuzzer's own data must stay
    // unchanged.
    QByteArray block(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TagDirectory changes;
    changes.Set(TagEntry::Short(TagDirectory::kOrientation, 1));
    changes.Set(TagEntry::Rational(TagDirectory::kXResolution, 300));
    // Indexing creates the child directory; 70000 is above 65535, so the value needs a LONG.
    changes.children[TagDirectory::kExifPointer].Set(TagEntry::Long(TagDirectory::kPixelXDimension, 70000));
    TagDirectory::PatchInPlace(block, changes, true);
    return 0;
}
