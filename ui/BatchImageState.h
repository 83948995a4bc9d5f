// The per-image render state the filter window keeps for each image of a batch.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/SingleChannelImage.h"

#include <memory>

// A plain value: copying shares the images and copies the rest.
struct BatchImageState {
    // Scale of the cached source relative to the full-size image (at most 1 once computed).
    double scale = 0;
    // Cached 8-bit copy of the whole image at that scale: the thumbnail render's input.
    std::shared_ptr<Image<unsigned char>> source;
    // Optional masks handed to the thumbnail render; the window itself never sets them.
    std::shared_ptr<SingleChannelImage<unsigned char>> maskAtOutputScale;
    std::shared_ptr<SingleChannelImage<unsigned char>> maskAtSourceScale;
    // Pixel organisation of the cached source; the wildcard until the image has been fetched.
    PixelOrganization pixelFormat = WildcardPixelFormat();
    // Bounds of the loaded full-size image; selection and document are the same (no selection in
    // batch mode).
    IntRect layerRect;
    IntRect selectionRect;
    IntRect documentRect;

    static PixelOrganization WildcardPixelFormat()
    {
        PixelOrganization format;
        format.colorSpace = ColorSpace::Unspecified;
        format.colorChannels = 0;
        format.hasAlpha = false;
        format.straightAlpha = 1;
        format.alphaLast = 1;
        format.channels = 0;
        return format;
    }
};
