// The current image's pixels in server mode, fetched from the host once and kept.
#pragma once

#include "app/ImagePyramid.h"
#include "app/RemoteImageDescription.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/Vector2.h"
#include "ipc/MessageRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How the cache reaches the image and the plug-in; the remote adapter fills it in.
struct RemoteBlockSource {
    // The image the blocks are of (the adapter's current one), or null.
    std::function<const RemoteImageDescription*()> currentImage;
    // One block of the layer, or of the mask, from the plug-in: the host's answer. Messaging
    // failures propagate.
    std::function<int32_t(const msgReadScaledInputPixels&)> readInputBlock;
    std::function<msgReadScaledMaskPixelsResponse(const msgReadScaledMaskPixels&)> readMaskBlock;
    // The user cancelled in the host while a block was read.
    std::function<void()> hostCancelled;
};

// Holds the layer (and its 8-bit copy) and the selection mask of the current image, each fetched
// from the plug-in in 500 x 500 blocks through the buffers "In" and "MaskBuffer" (+ server name +
// running number) on first use and kept; every read is served from them, scaled on all cores or
// from the image pyramid, which is fed from the 8-bit input and the mask.
//
// A fetch that fails or is cancelled in the host marks the input failed, and so does a mask that
// cannot be had: the pixel reads then answer -1. Reads return QVResult codes and never throw.
// GUI thread only.
class RemoteBlockCache {
public:
    RemoteBlockCache(std::string serverName, RemoteBlockSource source);

    // The format of an image's pixels: its colour model, colour channels and alpha, straight and
    // last; without an image 666 (unspecified) and no channels.
    static PixelOrganization FormatOf(const RemoteImageDescription* image);

    // The cached input over the layer, fetched once per image (the QVResult code of the fetch).
    int FetchInput();
    // The cached 8-bit copy of the input (the cache itself for 8-bit input); null on failure.
    std::shared_ptr<QVImageBuffer> Input8Bit();
    bool HasInput() const { return cachedInput != nullptr; }
    // Drops the input and its 8-bit copy, and with mask the mask and its failure. The pyramid is
    // the caller's to clear.
    void Drop(bool mask);

    bool InputFailed() const { return inputFailed; }
    // A refused description: the input cannot be had until the next fetch.
    void MarkInputFailed() { inputFailed = true; }

    // IHostAdapter's pixel reads of the current image.
    int ReadInputPixels(QVImageBuffer& dst);
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size);
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid);
    int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst);
    int ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size);

    // Builds the pyramid from the 8-bit input and, when the image has one, the mask. Does
    // nothing without input or after a failed one; a failure throws (the pyramid may be half
    // built).
    void FeedPyramid();
    // Stops a running build (processing events other than user input) and clears the pyramid.
    void ClearPyramid();
    // The last clearing: the cache stays in it, so Clearing() stays true from now on.
    void StopPyramid();
    // True while the pyramid is being cleared; the event loop turns meanwhile.
    bool Clearing() const { return pyramidClearing > 0; }
    ImagePyramid& Pyramid() { return pyramid; }
    const ImagePyramid& Pyramid() const { return pyramid; }

private:
    // Fetches destination's bounds from the plug-in in blocks.
    int FetchBlocks(QVImageBuffer& destination);
    // The cached mask over the selection; false when it could not be had.
    bool FetchMask();
    const RemoteImageDescription* CurrentImage() const { return source.currentImage(); }
    IntRect LayerRect() const;

    std::string server;
    RemoteBlockSource source;
    std::shared_ptr<QVImageBuffer> cachedMask;
    std::shared_ptr<QVImageBuffer> cachedInput;
    std::shared_ptr<QVImageBuffer> cachedInput8;
    ImagePyramid pyramid;
    bool inputFailed = false;
    bool maskFailed = false;
    int lastFetchResult = 0;
    int pyramidClearing = 0;
};
