// The host image editor as the plug-in stand-in sees it: a synthetic document, its mask, colour
// services and the output assembled from delivered tiles.
#pragma once

#include "base/IntRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ipcstandin {

struct HostSpec {
    int width = 64;
    int height = 48;
    int bytesPerChannel = 1; // 1 or 2 (samples 0..32768)
    int channels = 3; // 3 (RGB) or 4 (RGB and alpha)
    bool hasMask = false;
    std::optional<IntRect> selection;
    std::string documentName = "Scene.tif";
    bool displayCorrection = true; // the host corrects blocks for the display
};

// The document is testrender::MakeScene at the chosen size, depth and channels, with the layer
// and document rectangles (0, 0, width, height). The mask sample of (x, y) is
// (7x + 3y) mod 256, scaled to 0..32768 at 16 bits.
//
// Every operation that touches a shared buffer first checks the rectangle, the row bytes, the
// sample size, the channels and the buffer's size against each other and answers kMismatch,
// touching nothing, when they disagree.
class StandInHost {
public:
    static constexpr int kMismatch = -1;

    explicit StandInHost(const HostSpec& spec);

    const HostSpec& spec() const { return hostSpec; }
    IntRect DocumentRect() const { return IntRect(0, 0, hostSpec.width, hostSpec.height); }
    // The selection's bounds, or the document when there is no selection.
    IntRect SelectionRect() const { return hostSpec.selection.value_or(DocumentRect()); }
    bool HasAlpha() const { return hostSpec.channels == 4; }

    // A sample of the document (0..255 or 0..32768) and of the mask.
    uint32_t InputSample(int x, int y, int channel) const;
    uint32_t MaskSample(int x, int y) const;

    // Writes the block (its pixel (x, y) is the document's (x × divisor, y × divisor)) at
    // destination with the given layout; bytesPerSample 1 from a 16-bit host converts when
    // convertTo8Bit is set. 0, or kMismatch.
    int ReadInput(const IntRect& block, int divisor, bool convertTo8Bit, int bytesPerSample, int channels,
        int64_t rowBytes, uint8_t* destination, int64_t bufferSize) const;
    // Writes the mask block (one channel; 1 byte per sample from a 16-bit host converts). 0 or kMismatch.
    int ReadMask(const IntRect& block, int bytesPerSample, int channels, int64_t rowBytes,
        uint8_t* destination, int64_t bufferSize) const;
    // Takes a finished tile into the output, converted to the host's depth and channels (missing
    // alpha becomes opaque, extra alpha is dropped). 0 or kMismatch.
    int WriteOutput(const IntRect& tile, int bytesPerSample, int channels, int colorChannels, bool hasAlpha,
        int64_t rowBytes, const uint8_t* source, int64_t bufferSize);

    // The fixed conversion rule: equal spaces copy; RGB (0) to Gray (4) is
    // (299 r + 587 g + 114 b + 500) / 1000 in the first component, the rest 0; Gray to RGB repeats
    // the first component three times, the fourth 0; any other pair reverses the four components.
    static void ConvertColor(int sourceSpace, const uint16_t in[4], int targetSpace, uint16_t out[4]);

    // Display correction swaps the first and third colour samples (red and blue), in place or
    // into result as 4 bytes per pixel (8-bit colour in swapped order, then alpha or 255). A host
    // without display correction leaves every pixel alone. 0 or kMismatch.
    int ColorCorrect(const IntRect& block, int bytesPerSample, int channels, int bytesPerPixel,
        int colorChannels, bool hasAlpha, int64_t rowBytes, uint8_t* source, int64_t sourceSize, bool inPlace,
        uint8_t* result, int64_t resultSize) const;

    // The bounding box of the delivered tiles and the checksum (testrender::ImageChecksum) of the
    // output assembled over it in delivery order; nothing before the first tile.
    std::optional<IntRect> OutputBounds() const;
    std::optional<uint64_t> OutputChecksum() const;

private:
    struct Tile {
        IntRect rect;
        std::vector<uint32_t> samples; // host channels per pixel, host depth
    };

    HostSpec hostSpec;
    std::vector<uint8_t> document; // packed rows of width × channels samples
    std::vector<Tile> tiles;
};

// True when a block of rect with this layout lies inside a buffer of bufferSize bytes: a
// non-empty rectangle, 1 or 2 bytes per sample, 1 to 4 channels, rows at least one pixel row
// long, and the last row ending inside the buffer.
bool BlockFits(const IntRect& rect, int bytesPerSample, int channels, int64_t rowBytes, int64_t bufferSize);

} // namespace ipcstandin
