// The stand-in host's document, mask, colour services and output.
#include "testing/ipc/StandInHost.h"

#include "base/Image.h"
#include "testing/RenderHarness.h"

#include <algorithm>
#include <cstring>

namespace ipcstandin {

namespace {

    // Serves a synthetic document and mask block by block, corrects colour in shared buffers and
    // collects output tiles for a final checksum. Block operations check their layout with
    // BlockFits before touching a buffer, then move single samples as uint32_t through LoadSample,
    // Convert and StoreSample, so both depths share one path. Reads leave the host unchanged;
    // WriteOutput adds to the tile list that OutputBounds and OutputChecksum later read. A sample
    // size other than 1 is handled as 2 bytes here, so callers must check it first.
    uint32_t LoadSample(const uint8_t* address, int bytesPerSample)
    {
        if (bytesPerSample == 1)
            return *address;
        uint16_t value;
        // Copied rather than read through a uint16_t pointer, because the caller's row bytes may
        // put a sample at an odd address.
        std::memcpy(&value, address, 2);
        return value;
    }

    void StoreSample(uint8_t* address, int bytesPerSample, uint32_t value)
    {
        if (bytesPerSample == 1) {
            *address = static_cast<uint8_t>(value);
            return;
        }
        const uint16_t wide = static_cast<uint16_t>(value);
        std::memcpy(address, &wide, 2);
    }

    uint32_t SixteenToEight(uint32_t value)
    {
        // Rounds to nearest, 16384 being half of the divisor 32768: 16384 becomes 4194304 >> 15 =
        // 128, and 32768 becomes 255.
        return (value * 255 + 16384) >> 15;
    }
    uint32_t EightToSixteen(uint32_t value)
    {
        // The full value 255 gives exactly 32768; 128 gives 16448, which SixteenToEight turns back
        // into 128.
        return (value * 32768 + 127) / 255;
    }

    uint32_t Convert(uint32_t value, int fromBytes, int toBytes)
    {
        if (fromBytes == toBytes)
            return value;
        // Differing sizes are taken to be 1 and 2, so the source size alone picks the direction.
        return fromBytes == 2 ? SixteenToEight(value) : EightToSixteen(value);
    }

    template <typename T> std::vector<uint8_t> PackScene(int width, int height, int channels)
    {
        const auto image = testrender::MakeScene<T>(width, height, channels == 4);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * channels * sizeof(T));
        // Copying row by row from PixelAddress assumes nothing about the image's own row stride;
        // the result has no padding, as the index in InputSample requires.
        for (int y = 0; y < height; ++y)
            std::memcpy(bytes.data() + static_cast<std::size_t>(y) * width * channels * sizeof(T),
                image->PixelAddress(0, y), static_cast<std::size_t>(width) * channels * sizeof(T));
        return bytes;
    }

    template <typename T>
    uint64_t AssembleChecksum(const IntRect& bounds, int channels,
        const std::vector<std::pair<IntRect, const std::vector<uint32_t>*>>& tiles)
    {
        auto image = Image<T>::Create(bounds, PixelOrganization::MakeRGB(channels == 4));
        // Pixels of the bounding box that no tile covers stay zero, so gaps give a repeatable
        // checksum. Where tiles overlap, the later one in the list wins.
        image->Fill(0);
        for (const auto& [rect, samples] : tiles) {
            // Runs through the samples in the order WriteOutput pushed them: rows, then columns,
            // then channels.
            std::size_t index = 0;
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x)
                    for (int c = 0; c < channels; ++c)
                        image->At(x, y, c) = static_cast<T>((*samples)[index++]);
        }
        return testrender::ImageChecksum(*image);
    }

} // namespace

bool BlockFits(const IntRect& rect, int bytesPerSample, int channels, int64_t rowBytes, int64_t bufferSize)
{
    if (rect.IsEmpty() || (bytesPerSample != 1 && bytesPerSample != 2) || channels < 1 || channels > 4)
        return false;
    // Widened to 64 bits before multiplying, so a large width cannot overflow int.
    const int64_t pixelRow = static_cast<int64_t>(rect.Width()) * bytesPerSample * channels;
    if (rowBytes < pixelRow || bufferSize < 0)
        return false;
    // The last row needs only its pixels, not its padding. Ten RGB pixels at 1 byte in 4 rows of
    // 32 bytes need 3 * 32 + 30 = 126 bytes, not 128.
    const int64_t needed = rowBytes * (static_cast<int64_t>(rect.Height()) - 1) + pixelRow;
    return needed <= bufferSize;
}

StandInHost::StandInHost(const HostSpec& spec)
    : hostSpec(spec)
{
    document = spec.bytesPerChannel == 2 ? PackScene<uint16_t>(spec.width, spec.height, spec.channels)
                                         : PackScene<uint8_t>(spec.width, spec.height, spec.channels);
}

uint32_t StandInHost::InputSample(int x, int y, int channel) const
{
    // Counts samples, not bytes: in a 64 pixel wide RGB document, channel 1 of (2, 1) is (64 + 2)
    // * 3 + 1 = 199. The coordinates are not checked here; ReadInput does that before calling.
    const std::size_t index
        = (static_cast<std::size_t>(y) * hostSpec.width + x) * hostSpec.channels + channel;
    return LoadSample(document.data() + index * hostSpec.bytesPerChannel, hostSpec.bytesPerChannel);
}

uint32_t StandInHost::MaskSample(int x, int y) const
{
    // At (40, 10) this is 310 mod 256 = 54, which a 16-bit host returns as 6939.
    const uint32_t value = static_cast<uint32_t>(7 * x + 3 * y) % 256u;
    return hostSpec.bytesPerChannel == 2 ? EightToSixteen(value) : value;
}

int StandInHost::ReadInput(const IntRect& block, int divisor, bool convertTo8Bit, int bytesPerSample,
    int channels, int64_t rowBytes, uint8_t* destination, int64_t bufferSize) const
{
    // Reducing 16 bits to 8 needs the caller's flag; widening an 8-bit document is refused.
    const bool depthMatches = bytesPerSample == hostSpec.bytesPerChannel
        || (convertTo8Bit && hostSpec.bytesPerChannel == 2 && bytesPerSample == 1);
    if (divisor < 1 || !depthMatches || channels != hostSpec.channels || destination == nullptr
        || !BlockFits(block, bytesPerSample, channels, rowBytes, bufferSize))
        return kMismatch;
    // The size is rounded up, yet the last scaled pixel still maps inside the document: 64 by 48
    // at divisor 5 gives 13 by 10, whose last pixel reads (60, 45).
    const IntRect scaled(
        0, 0, (hostSpec.width + divisor - 1) / divisor, (hostSpec.height + divisor - 1) / divisor);
    if (!block.EnclosedBy(scaled))
        return kMismatch;
    for (int y = block.top; y < block.bottom; ++y) {
        // The block's top left corner goes to the start of destination, wherever the block lies in
        // the document.
        uint8_t* row = destination + static_cast<int64_t>(y - block.top) * rowBytes;
        for (int x = block.left; x < block.right; ++x)
            for (int c = 0; c < channels; ++c) {
                // Scaling picks one document pixel per block pixel; neighbours are not averaged.
                const uint32_t value = Convert(
                    InputSample(x * divisor, y * divisor, c), hostSpec.bytesPerChannel, bytesPerSample);
                StoreSample(row + (static_cast<int64_t>(x - block.left) * channels + c) * bytesPerSample,
                    bytesPerSample, value);
            }
    }
    return 0;
}

int StandInHost::ReadMask(const IntRect& block, int bytesPerSample, int channels, int64_t rowBytes,
    uint8_t* destination, int64_t bufferSize) const
{
    const bool depthMatches = bytesPerSample == hostSpec.bytesPerChannel || bytesPerSample == 1;
    // There is no divisor for the mask, so the block is in document coordinates and is held to the
    // document's rectangle.
    if (!depthMatches || channels != 1 || destination == nullptr
        || !BlockFits(block, bytesPerSample, 1, rowBytes, bufferSize) || !block.EnclosedBy(DocumentRect()))
        return kMismatch;
    for (int y = block.top; y < block.bottom; ++y) {
        uint8_t* row = destination + static_cast<int64_t>(y - block.top) * rowBytes;
        for (int x = block.left; x < block.right; ++x)
            StoreSample(row + static_cast<int64_t>(x - block.left) * bytesPerSample, bytesPerSample,
                Convert(MaskSample(x, y), hostSpec.bytesPerChannel, bytesPerSample));
    }
    return 0;
}

int StandInHost::WriteOutput(const IntRect& tile, int bytesPerSample, int channels, int colorChannels,
    bool hasAlpha, int64_t rowBytes, const uint8_t* source, int64_t bufferSize)
{
    // Only RGB tiles are taken, with 3 channels or, with alpha, 4. The depth may differ from the
    // host's, since samples are converted below.
    if (source == nullptr || colorChannels != 3 || channels != colorChannels + (hasAlpha ? 1 : 0)
        || !BlockFits(tile, bytesPerSample, channels, rowBytes, bufferSize))
        return kMismatch;
    Tile stored;
    stored.rect = tile;
    stored.samples.reserve(static_cast<std::size_t>(tile.Area()) * hostSpec.channels);
    const uint32_t opaque = hostSpec.bytesPerChannel == 2 ? 32768u : 255u;
    for (int y = tile.top; y < tile.bottom; ++y) {
        const uint8_t* row = source + static_cast<int64_t>(y - tile.top) * rowBytes;
        for (int x = tile.left; x < tile.right; ++x) {
            const uint8_t* pixel = row + static_cast<int64_t>(x - tile.left) * channels * bytesPerSample;
            // Walks the host's channels, not the tile's: an RGB host never reads a tile's alpha,
            // and an RGBA host keeps the opaque value when the tile has none.
            for (int c = 0; c < hostSpec.channels; ++c) {
                uint32_t value = opaque;
                if (c < channels)
                    value = Convert(LoadSample(pixel + c * bytesPerSample, bytesPerSample), bytesPerSample,
                        hostSpec.bytesPerChannel);
                stored.samples.push_back(value);
            }
        }
    }
    tiles.push_back(std::move(stored));
    return 0;
}

void StandInHost::ConvertColor(int sourceSpace, const uint16_t in[4], int targetSpace, uint16_t out[4])
{
    constexpr int kRGB = 0;
    constexpr int kGray = 4;
    // Collected in a local array first, so in and out may be the same array.
    uint16_t result[4] = { 0, 0, 0, 0 };
    if (sourceSpace == targetSpace) {
        std::copy(in, in + 4, result);
    } else if (sourceSpace == kRGB && targetSpace == kGray) {
        // The weights add up to 1000 and the 500 rounds to nearest: (30000, 10000, 0) gives 14840.
        // Even three components of 65535 stay within 32 bits.
        result[0] = static_cast<uint16_t>((299u * in[0] + 587u * in[1] + 114u * in[2] + 500u) / 1000u);
    } else if (sourceSpace == kGray && targetSpace == kRGB) {
        result[0] = result[1] = result[2] = in[0];
    } else {
        for (int i = 0; i < 4; ++i)
            result[i] = in[3 - i];
    }
    std::copy(result, result + 4, out);
}

int StandInHost::ColorCorrect(const IntRect& block, int bytesPerSample, int channels, int bytesPerPixel,
    int colorChannels, bool hasAlpha, int64_t rowBytes, uint8_t* source, int64_t sourceSize, bool inPlace,
    uint8_t* result, int64_t resultSize) const
{
    if (source == nullptr || bytesPerPixel != bytesPerSample * channels || colorChannels < 1
        || channels != colorChannels + (hasAlpha ? 1 : 0)
        || !BlockFits(block, bytesPerSample, channels, rowBytes, sourceSize))
        return kMismatch;
    // The separate result is packed at 4 bytes per pixel with no row padding, whatever the source
    // layout.
    if (!inPlace && (result == nullptr || resultSize < block.Area() * 4))
        return kMismatch;
    // Reports success without writing anything, the separate result included, but only after the
    // layout has passed the checks.
    if (!hostSpec.displayCorrection)
        return 0;
    // With fewer than three colour channels the swap below exchanges sample 0 with itself and
    // changes nothing.
    const int swapped = colorChannels >= 3 ? 2 : 0;
    for (int y = 0; y < block.Height(); ++y) {
        uint8_t* row = source + static_cast<int64_t>(y) * rowBytes;
        for (int x = 0; x < block.Width(); ++x) {
            uint8_t* pixel = row + static_cast<int64_t>(x) * bytesPerPixel;
            // Four entries are enough because BlockFits has limited channels to 4.
            uint32_t samples[4] = { 0, 0, 0, 0 };
            for (int c = 0; c < channels; ++c)
                samples[c] = LoadSample(pixel + c * bytesPerSample, bytesPerSample);
            std::swap(samples[0], samples[swapped]);
            if (inPlace) {
                for (int c = 0; c < channels; ++c)
                    StoreSample(pixel + c * bytesPerSample, bytesPerSample, samples[c]);
            } else {
                uint8_t* target = result + (static_cast<int64_t>(y) * block.Width() + x) * 4;
                // Clamping the index repeats the last colour sample, so a gray pixel fills all
                // three bytes with its one value.
                for (int c = 0; c < 3; ++c)
                    target[c] = static_cast<uint8_t>(
                        Convert(samples[std::min(c, colorChannels - 1)], bytesPerSample, 1));
                target[3] = hasAlpha
                    ? static_cast<uint8_t>(Convert(samples[colorChannels], bytesPerSample, 1))
                    : 255;
            }
        }
    }
    return 0;
}

std::optional<IntRect> StandInHost::OutputBounds() const
{
    if (tiles.empty())
        return std::nullopt;
    // Starts from a real tile, because an empty rectangle at the origin would pull (0, 0) into the
    // bounds.
    IntRect bounds = tiles.front().rect;
    for (const Tile& tile : tiles) {
        bounds.left = std::min(bounds.left, tile.rect.left);
        bounds.top = std::min(bounds.top, tile.rect.top);
        bounds.right = std::max(bounds.right, tile.rect.right);
        bounds.bottom = std::max(bounds.bottom, tile.rect.bottom);
    }
    return bounds;
}

std::optional<uint64_t> StandInHost::OutputChecksum() const
{
    const auto bounds = OutputBounds();
    if (!bounds)
        return std::nullopt;
    // Holds pointers into tiles, which stay valid because nothing is added to the list during this
    // call.
    std::vector<std::pair<IntRect, const std::vector<uint32_t>*>> painted;
    for (const Tile& tile : tiles)
        painted.emplace_back(tile.rect, &tile.samples);
    return hostSpec.bytesPerChannel == 2 ? AssembleChecksum<uint16_t>(*bounds, hostSpec.channels, painted)
                                         : AssembleChecksum<uint8_t>(*bounds, hostSpec.channels, painted);
}

} // namespace ipcstandin
