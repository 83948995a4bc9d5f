// The plug-in's description of one image (msgSendOneImage), read and checked before anything is
// allocated for it.
#pragma once

#include "base/IntRect.h"
#include "ipc/MessageRecords.h"

#include <QString>

#include <cstdint>
#include <optional>

// One image the plug-in described, with the record's fields in memory order. Rectangles are in
// the host document's pixels.
struct RemoteImageDescription {
    int32_t id = 0;
    uint8_t bytesPerChannel = 0;
    bool hasMask = false;
    bool selectionExists = false;
    QString documentName;
    IntRect layerRect;
    IntRect documentRect;
    IntRect selectionRect;
    uint8_t colorModel = 0;
    uint8_t colorChannels = 0;
    bool hasAlpha = false;

    // Samples per pixel: the colour channels and alpha.
    int Channels() const { return colorChannels + (hasAlpha ? 1 : 0); }
};

// Rows of one block fetch: the pixels of an image are fetched through a shared buffer that holds
// this many rows of the destination.
inline constexpr int kRemoteFetchBlockSide = 500;

// Reads a description from its record. A description is refused (nothing, with the reason in
// reason when it is not null) unless: bytes per channel is 1 or 2; the pixel has 1 to 4 samples,
// alpha included, at least one of them colour; the layer rectangle is not empty; no rectangle is
// inverted or wider or higher than the render's side limit; and the buffers of a block fetch of
// the layer (all its channels) and of the selection (one channel), 500 padded rows each, fit a
// shared buffer's 32-bit size. An empty selection rectangle is allowed. Pure; any bytes.
std::optional<RemoteImageDescription> ReadRemoteImageDescription(
    const msgSendOneImage& record, QString* reason = nullptr);

// Bytes of one padded row (a multiple of 4) of width pixels of pixelBytes bytes each, in 64 bits.
int64_t RemotePaddedRowBytes(int64_t width, int64_t pixelBytes);
