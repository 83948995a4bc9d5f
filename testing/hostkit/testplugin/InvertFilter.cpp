// A test filter plug-in: inverts the colour planes of its filter rectangle tile by tile through
// the host's request protocol. Settings: 'Tile' (tile side, integer) and 'OwnM' (true: mask the
// output itself through mask requests, with the host's autoMask off), read from the parameter
// block and then from a played descriptor, recorded in both at finish.
#include "plugin/hostabi/HostInterface.h"

#include <cstring>

namespace {

// Inverts the image one tile at a time by writing rectangles into the filter record and using the
// buffers the host has filled by the next call. Start reads the settings, lays a grid of tiles
// over the filter rectangle and requests tile 0; Continue inverts the delivered tile and requests
// the next, and empty rectangles say that no more is wanted. Finish stores the settings for a
// later run. What must last between calls lives in gRun, so one run can be under way at a time and
// Start has to come first.
constexpr DescriptorKeyID kTileKey = HOST_FOURCC('T', 'i', 'l', 'e');
constexpr DescriptorKeyID kOwnMaskKey = HOST_FOURCC('O', 'w', 'n', 'M');

struct Run {
    int32_t tile = 64;
    bool ownMask = false;
    VRect filter {};
    // The grid's size in tiles. TileRect divides by across, so it must not be called while that is
    // 0.
    int32_t across = 0;
    int32_t down = 0;
    // Row-major index of the tile whose data the next Continue call expects.
    int32_t next = 0;
    int16_t colourPlanes = 0;
};

Run gRun;

bool Using32(const FilterRecord* r)
{
    return r->bigDocumentData != nullptr && r->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

VRect FilterRect(const FilterRecord* r)
{
    if (Using32(r))
        return r->bigDocumentData->filterRect32;
    return VRect { r->filterRect.top, r->filterRect.left, r->filterRect.bottom, r->filterRect.right };
}

// Input and output share one rectangle, so a tile is written back where it was read.
void SetRects(FilterRecord* r, const VRect& in, const VRect& mask)
{
    if (Using32(r)) {
        r->bigDocumentData->inRect32 = in;
        r->bigDocumentData->outRect32 = in;
        r->bigDocumentData->maskRect32 = mask;
        return;
    }
    // The narrowing loses nothing: without 32-bit coordinates the filter rectangle came from the
    // record's narrow fields, and tiles stay inside it.
    const Rect narrow { int16_t(in.top), int16_t(in.left), int16_t(in.bottom), int16_t(in.right) };
    r->inRect = narrow;
    r->outRect = narrow;
    r->maskRect = Rect { int16_t(mask.top), int16_t(mask.left), int16_t(mask.bottom), int16_t(mask.right) };
}

// Tiles in the last column and row are cut off at the filter's edge. With a filter 150 wide and
// 100 high at the origin and tiles of 64, there are 3 columns; index 4 is column 1, row 1, and
// covers left 64, top 64, right 128, bottom 100.
VRect TileRect(int32_t index)
{
    const int32_t column = index % gRun.across;
    const int32_t row = index / gRun.across;
    VRect tile;
    tile.left = gRun.filter.left + column * gRun.tile;
    tile.top = gRun.filter.top + row * gRun.tile;
    tile.right = tile.left + gRun.tile < gRun.filter.right ? tile.left + gRun.tile : gRun.filter.right;
    tile.bottom = tile.top + gRun.tile < gRun.filter.bottom ? tile.top + gRun.tile : gRun.filter.bottom;
    return tile;
}

void RequestTile(FilterRecord* r, int32_t index)
{
    const VRect tile = TileRect(index);
    r->inLoPlane = r->outLoPlane = 0;
    // The high plane is inclusive: three colour planes are requested as 0 to 2.
    r->inHiPlane = r->outHiPlane = int16_t(gRun.colourPlanes - 1);
    r->inputRate = r->maskRate = 0x10000;
    // An empty mask rectangle requests no mask data, which InvertTile then does not read, as it
    // tests the same two conditions.
    SetRects(r, tile, gRun.ownMask && r->haveMask ? tile : VRect {});
}

// Blends each sample towards full minus its value, by the mask's share of 255. The three buffers
// have their own row strides in bytes, so rows are found by byte offset before the cast to the
// sample type.
template <typename T> void InvertTile(FilterRecord* r, double full)
{
    const VRect tile = TileRect(gRun.next);
    const int32_t width = tile.right - tile.left;
    const int32_t height = tile.bottom - tile.top;
    const bool masked = gRun.ownMask && r->haveMask;
    for (int32_t y = 0; y < height; ++y) {
        const T* in
            = reinterpret_cast<const T*>(static_cast<const char*>(r->inData) + int64_t(y) * r->inRowBytes);
        T* out = reinterpret_cast<T*>(static_cast<char*>(r->outData) + int64_t(y) * r->outRowBytes);
        const uint8_t* mask
            = masked ? static_cast<const uint8_t*>(r->maskData) + int64_t(y) * r->maskRowBytes : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            // Without a mask the weight is 255, which gives the plain inverse.
            const int m = mask ? mask[x] : 255;
            for (int16_t p = 0; p < gRun.colourPlanes; ++p) {
                // Samples are interleaved by pixel: with 3 planes, x 2 and plane 1 are at index 7.
                const int64_t k = int64_t(x) * gRun.colourPlanes + p;
                const double old = in[k];
                const double inverted = full - old;
                // Floats blend without rounding. Integers add 127 to round to the nearest: an
                // 8-bit 200 under mask 128 inverts to 55 and gives (200 * 127 + 55 * 128 + 127) /
                // 255 = 127.
                if (sizeof(T) == 4)
                    out[k] = T(old + (inverted - old) * m / 255.0);
                else
                    out[k] = T((int64_t(old) * (255 - m) + int64_t(inverted) * m + 127) / 255);
            }
        }
    }
}

// A caller that gets a suite must release it under the same name and version; null means there is
// nothing to release.
template <typename Suite> const Suite* Acquire(FilterRecord* r, const char* name, int32_t version)
{
    const void* suite = nullptr;
    if (r->sSPBasic == nullptr || r->sSPBasic->AcquireSuite(name, version, &suite) != 0)
        return nullptr;
    return static_cast<const Suite*>(suite);
}

void ReadSettings(FilterRecord* r)
{
    // gRun outlives a run, so the defaults are put back before anything is read.
    gRun.tile = 64;
    gRun.ownMask = false;
    // The block is two 32-bit integers, as RecordSettings writes it; a block of another size is
    // ignored.
    if (r->parameters != nullptr && r->handleProcs != nullptr
        && r->handleProcs->getSizeProc(r->parameters) == 8) {
        const char* bytes = r->handleProcs->lockProc(r->parameters, 0);
        int32_t values[2];
        std::memcpy(values, bytes, sizeof values);
        r->handleProcs->unlockProc(r->parameters);
        gRun.tile = values[0];
        gRun.ownMask = values[1] != 0;
    }
    const DescriptorParameters* parameters = r->descriptorParameters;
    if (parameters == nullptr || parameters->descriptor == nullptr)
        return;
    const auto* suite = Acquire<ActionDescriptorSuite2>(r, kActionDescriptorSuiteName, 2);
    if (suite == nullptr)
        return;
    HostDescriptor descriptor = nullptr;
    if (suite->HandleToDescriptor(parameters->descriptor, &descriptor) == 0) {
        int32_t tile = 0;
        uint8_t ownMask = 0;
        // Each key overrides on its own, so one missing from the descriptor keeps the value from
        // the parameter block or the default.
        if (suite->GetInteger(descriptor, kTileKey, &tile) == 0)
            gRun.tile = tile;
        if (suite->GetBoolean(descriptor, kOwnMaskKey, &ownMask) == 0)
            gRun.ownMask = ownMask != 0;
        suite->Free(descriptor);
    }
    r->sSPBasic->ReleaseSuite(kActionDescriptorSuiteName, 2);
}

void RecordSettings(FilterRecord* r)
{
    if (r->handleProcs != nullptr) {
        if (r->parameters != nullptr)
            r->handleProcs->disposeProc(r->parameters);
        r->parameters = r->handleProcs->newProc(8);
        if (r->parameters != nullptr) {
            const int32_t values[2] = { gRun.tile, gRun.ownMask ? 1 : 0 };
            std::memcpy(r->handleProcs->lockProc(r->parameters, 0), values, sizeof values);
            r->handleProcs->unlockProc(r->parameters);
        }
    }
    DescriptorParameters* parameters = r->descriptorParameters;
    if (parameters == nullptr)
        return;
    const auto* suite = Acquire<ActionDescriptorSuite2>(r, kActionDescriptorSuiteName, 2);
    if (suite == nullptr)
        return;
    HostDescriptor descriptor = nullptr;
    if (suite->Make(&descriptor) == 0) {
        suite->PutInteger(descriptor, kTileKey, gRun.tile);
        suite->PutBoolean(descriptor, kOwnMaskKey, gRun.ownMask ? 1 : 0);
        HostHandle handle = nullptr;
        if (suite->AsHandle(descriptor, &handle) == 0) {
            // The old descriptor is disposed of only once its replacement exists, so a failed
            // AsHandle leaves it in place. The new handle stays in the record and is not disposed
            // of here.
            if (parameters->descriptor != nullptr && r->handleProcs != nullptr)
                r->handleProcs->disposeProc(parameters->descriptor);
            parameters->descriptor = handle;
        }
        suite->Free(descriptor);
    }
    r->sSPBasic->ReleaseSuite(kActionDescriptorSuiteName, 2);
}

int16_t Start(FilterRecord* r)
{
    // Set before FilterRect and SetRects run, since Using32 reads this flag to choose which set of
    // rectangles they use.
    if (r->bigDocumentData != nullptr)
        r->bigDocumentData->PluginUsing32BitCoordinates = 1;
    ReadSettings(r);
    // The settings come from outside, and a tile of 0 would divide by zero in the counts below.
    if (gRun.tile < 1 || gRun.tile > 4096)
        return kHostErrGeneral;
    gRun.filter = FilterRect(r);
    gRun.colourPlanes = int16_t(r->inLayerPlanes + r->inNonLayerPlanes);
    if (gRun.colourPlanes == 0)
        gRun.colourPlanes = r->planes;
    // With the mask applied in InvertTile, the host's own masking would apply it a second time.
    if (gRun.ownMask)
        r->autoMask = 0;
    const int32_t width = gRun.filter.right - gRun.filter.left;
    const int32_t height = gRun.filter.bottom - gRun.filter.top;
    gRun.next = 0;
    // Rounded up so that a partial tile counts: a width of 150 with tiles of 64 gives (150 + 63) /
    // 64 = 3.
    gRun.across = width > 0 ? (width + gRun.tile - 1) / gRun.tile : 0;
    gRun.down = height > 0 ? (height + gRun.tile - 1) / gRun.tile : 0;
    if (gRun.across == 0 || gRun.down == 0) {
        SetRects(r, VRect {}, VRect {});
        return kHostNoError;
    }
    RequestTile(r, 0);
    return kHostNoError;
}

int16_t Continue(FilterRecord* r)
{
    if (r->inData == nullptr || r->outData == nullptr
        || (gRun.ownMask && r->haveMask && r->maskData == nullptr))
        return kHostErrGeneral;
    if (r->depth == 16)
        InvertTile<uint16_t>(r, 32768.0);
    else if (r->depth == 32)
        InvertTile<float>(r, 1.0);
    else
        InvertTile<uint8_t>(r, 255.0);
    const int32_t count = gRun.across * gRun.down;
    // Counted before the report, so progress runs from 1 to count and ends at count of count.
    ++gRun.next;
    r->progressProc(gRun.next, count);
    if (r->abortProc())
        return kHostErrUserCanceled;
    if (gRun.next < count)
        RequestTile(r, gRun.next);
    else
        SetRects(r, VRect {}, VRect {});
    return kHostNoError;
}

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so that dlsym can find it
// by the plain name. An unknown selector leaves the result as the caller set it.
extern "C" __attribute__((visibility("default"))) void InvertFilterMain(
    int16_t selector, FilterRecord* record, intptr_t*, int16_t* result)
{
    switch (selector) {
    case kFilterSelectorPrepare:
        *result = kHostNoError;
        break;
    case kFilterSelectorStart:
        *result = Start(record);
        break;
    case kFilterSelectorContinue:
        *result = Continue(record);
        break;
    case kFilterSelectorFinish:
        RecordSettings(record);
        SetRects(record, VRect {}, VRect {});
        *result = kHostNoError;
        break;
    default:
        break;
    }
}
