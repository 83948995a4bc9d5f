// The whole-image selection mask of a filter run, built once from the host's selection (or the
// layer's transparency).
#pragma once

#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/QVResult.h"
#include "base/SingleChannelImage.h"

#include <cstdint>
#include <memory>

// The mask is an owned one-channel buffer at the image's depth (1 byte 0..255, 2 bytes
// 0..32768, 4 bytes float 0..1; full selection is 255, 32768 or 1.0), rows padded to 4 bytes,
// bounds in the host's image coordinates. Results are QVResult codes: the host's refusal mapped
// (QVPhotoshopUtil::HostResultToQVResult), -1 for a depth other than 1, 2 or 4 bytes, -108 when
// memory runs out or the mask cannot be addressed; on any failure mask is none.
class QVCopyMask {
public:
    QVCopyMask() = delete;

    // The run's mask: from the transparency when useTransparency is set on a layer without
    // selection, else from the host's selection when it has one, else none (uniform true).
    static QVResult CopyWholeMask(
        std::unique_ptr<QVImageBuffer>& mask, bool useTransparency, bool& fromTransparency, bool& uniform);

    static QVResult WholeMaskFromExplicitSelection(std::unique_ptr<QVImageBuffer>& mask, bool& uniform);
    static QVResult WholeMaskFromOpacityChannel(
        std::unique_ptr<QVImageBuffer>& mask, bool& uniform, bool& fromTransparency);
    // A full mask over the filter rectangle.
    static QVResult WholeMaskFromImplicitSelection(std::unique_ptr<QVImageBuffer>& mask);

    // The host's 8-bit mask at depth T. When the mask covers the whole layer, the result shrinks
    // to the bounding box of the selected pixels.
    template <typename T>
    static QVResult WholeMaskImageFromHostMaskData(
        std::unique_ptr<QVImageBuffer>& mask, const SingleChannelImage<uint8_t>& hostMask, bool& uniform);
    // A mask from transparency samples over the box of the non-transparent pixels; a fully
    // transparent layer gives a full mask over the filter rectangle (fromTransparency false).
    template <typename T>
    static QVResult WholeMaskImageFromInputOpacityChannel(std::unique_ptr<QVImageBuffer>& mask,
        const SingleChannelImage<T>& opacity, bool& uniform, bool& fromTransparency);
    template <typename T>
    static QVResult WholeMaskImageFromConstantArea(
        std::unique_ptr<QVImageBuffer>& mask, const IntRect& rect, T value);
};
