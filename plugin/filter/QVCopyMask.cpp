// Building the whole-image mask from the host's selection, the layer's transparency or a constant.
#include "plugin/filter/QVCopyMask.h"

#include "base/Image.h"
#include "base/ImageMeasurement.h"
#include "base/ImageSizeException.h"
#include "base/RegionCopy.h"
#include "base/SampleTraits.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/PluginAllocation.h"
#include "plugin/filter/QVPhotoshopUtil.h"

#include <new>
#include <stdexcept>

namespace {

// Builds the run's mask as a single-channel buffer at the image's own sample depth. CopyWholeMask
// picks the source: the layer's opacity, the host's selection, or no buffer at all with just the
// uniform flag set. For the first two, the host's pixels are requested as a view, ForImageDepth
// chooses the sample type, and a typed builder allocates an owned buffer, fills it and moves it to
// the caller once it is complete. CopyWholeMask drops the old mask first, so a failure leaves the
// caller with none.
template <typename T> T FullSelection()
{
    return SampleTraits<T>::unit;
}

// A zero-filled owned mask over rect at depth T: 0, or -108 when memory runs out or the mask
// cannot be addressed (out is then none).
template <typename T> QVResult AllocateMask(const IntRect& rect, std::unique_ptr<QVImageBuffer>& out)
{
    try {
        // Edges far apart overflow int32 widths: take the extents in 64 bits.
        const uint64_t width = rect.IsEmpty() ? 0 : uint64_t(int64_t(rect.right) - rect.left);
        const uint64_t rows = rect.IsEmpty() ? 0 : uint64_t(int64_t(rect.bottom) - rect.top);
        // Rows are padded to a multiple of four bytes: 5 samples of two bytes take 10, and (10 +
        // 3) / 4 * 4 gives 12.
        const uint64_t rowBytes = (width * sizeof(T) + 3) / 4 * 4;
        // A size beyond 64 bits is reported as UINT64_MAX instead of wrapping round to a small
        // number. Testing rows first keeps an empty rectangle from dividing by zero.
        PluginAllocation::BeforeAllocation(
            rows != 0 && rowBytes > UINT64_MAX / rows ? UINT64_MAX : rowBytes * rows);
        out = std::make_unique<QVImageBuffer>(rect, 1, int(sizeof(T)));
        return QVResult(QVResult::kSuccess);
    } catch (const std::bad_alloc&) {
    } catch (const ImageSizeException&) {
    }
    // Reached only through the two empty handlers, since success has already returned.
    out.reset();
    return QVResult(QVResult::kOutOfMemory);
}

// Runs work<T> for the image's sample type: 1, 2 or 4 bytes; any other depth answers -1.
template <typename Work> QVResult ForImageDepth(Work&& work)
{
    // The argument handed to work is a dummy: the callers use only its type, through decltype, to
    // choose the template.
    switch (QVPhotoshopUtil::BytesPerChannel()) {
    case 1:
        return work(uint8_t());
    case 2:
        return work(uint16_t());
    case 4:
        return work(float());
    default:
        return QVResult(QVResult::kFailed);
    }
}

} // namespace

QVResult QVCopyMask::CopyWholeMask(
    std::unique_ptr<QVImageBuffer>& mask, bool useTransparency, bool& fromTransparency, bool& uniform)
{
    mask.reset();
    QVPhotoshopUtil::ClearImageRequests();
    fromTransparency = false;
    if (QVPhotoshopUtil::LayerWithoutSelection() && useTransparency) {
        // Set before the call because the builder takes it back to false when the layer turns out
        // to be fully transparent.
        fromTransparency = true;
        return WholeMaskFromOpacityChannel(mask, uniform, fromTransparency);
    }
    if (gFilterRecord->haveMask)
        return WholeMaskFromExplicitSelection(mask, uniform);
    // Success with a null mask stands for everything being selected, so a caller must not expect a
    // buffer after each success.
    uniform = true;
    return QVResult(QVResult::kSuccess);
}

QVResult QVCopyMask::WholeMaskFromExplicitSelection(std::unique_ptr<QVImageBuffer>& mask, bool& uniform)
{
    std::unique_ptr<QVImageBuffer> view;
    const QVResult requested = QVPhotoshopUtil::RequestMask(view, QVPhotoshopUtil::GetFilterRect());
    if (!requested.Succeeded())
        return requested;
    // This only refers to the pixels in view, so view must live until the copy is done. The
    // selection is read as bytes whatever the image depth, whereas the opacity channel is read at
    // the image's own depth.
    const SingleChannelImage<uint8_t> hostMask = SingleChannelImage<uint8_t>::View(*view);
    return ForImageDepth([&](auto sample) {
        using T = decltype(sample);
        return WholeMaskImageFromHostMaskData<T>(mask, hostMask, uniform);
    });
}

QVResult QVCopyMask::WholeMaskFromOpacityChannel(
    std::unique_ptr<QVImageBuffer>& mask, bool& uniform, bool& fromTransparency)
{
    std::unique_ptr<QVImageBuffer> view;
    const QVResult requested
        = QVPhotoshopUtil::RequestInputOpacityChannel(view, QVPhotoshopUtil::LayerArea());
    if (!requested.Succeeded())
        return requested;
    return ForImageDepth([&](auto sample) {
        using T = decltype(sample);
        const SingleChannelImage<T> opacity = SingleChannelImage<T>::View(*view);
        return WholeMaskImageFromInputOpacityChannel<T>(mask, opacity, uniform, fromTransparency);
    });
}

QVResult QVCopyMask::WholeMaskFromImplicitSelection(std::unique_ptr<QVImageBuffer>& mask)
{
    // Allocates a real buffer of full values over the filter rectangle, where the last case of
    // CopyWholeMask sets only the flag.
    return ForImageDepth([&](auto sample) {
        using T = decltype(sample);
        return WholeMaskImageFromConstantArea<T>(mask, QVPhotoshopUtil::GetFilterRect(), FullSelection<T>());
    });
}

template <typename T>
QVResult QVCopyMask::WholeMaskImageFromHostMaskData(
    std::unique_ptr<QVImageBuffer>& mask, const SingleChannelImage<uint8_t>& hostMask, bool& uniform)
{
    IntRect area = hostMask.Bounds();
    // A mask spanning exactly the layer is cropped to its nonzero part: a 200 x 100 selection on a
    // 1000 x 800 layer is stored as 200 x 100. A mask with other bounds keeps them.
    if (area == QVPhotoshopUtil::LayerArea())
        area = QVImageUtils::NonzeroArea(hostMask);
    std::unique_ptr<QVImageBuffer> result;
    const QVResult allocated = AllocateMask<T>(area, result);
    if (!allocated.Succeeded()) {
        mask.reset();
        return allocated;
    }
    const PixelOrganization plane = PixelOrganization::MakeSingleChannel();
    const Image<uint8_t> source = Image<uint8_t>::View(hostMask.buffer, plane);
    Image<T> destination = Image<T>::View(*result, plane);
    QVImageUtils::CopyFromByteImage(source, destination);
    // Must be tested before the move empties result. It speaks only of the stored area: a cropped
    // rectangular selection at full strength is uniform although the rest of the layer is
    // unselected.
    uniform = SingleChannelImage<T>::View(*result).IsUniform(FullSelection<T>());
    mask = std::move(result);
    return QVResult(QVResult::kSuccess);
}

template <typename T>
QVResult QVCopyMask::WholeMaskImageFromInputOpacityChannel(std::unique_ptr<QVImageBuffer>& mask,
    const SingleChannelImage<T>& opacity, bool& uniform, bool& fromTransparency)
{
    const IntRect area = QVImageUtils::NonzeroArea(opacity);
    if (area.IsEmpty()) {
        // A fully transparent layer: nothing to derive a mask from, so the whole filter
        // rectangle counts as selected.
        fromTransparency = false;
        uniform = true;
        return WholeMaskImageFromConstantArea<T>(mask, QVPhotoshopUtil::GetFilterRect(), FullSelection<T>());
    }
    std::unique_ptr<QVImageBuffer> result;
    const QVResult allocated = AllocateMask<T>(area, result);
    if (!allocated.Succeeded()) {
        mask.reset();
        return allocated;
    }
    SingleChannelImage<T> destination = SingleChannelImage<T>::View(*result);
    // The destination covers just the nonzero area, so the fully transparent surroundings are not
    // stored.
    destination.CopyFrom(opacity);
    // One partly transparent pixel inside the area is enough to make this false.
    uniform = destination.IsUniform(FullSelection<T>());
    mask = std::move(result);
    return QVResult(QVResult::kSuccess);
}

template <typename T>
QVResult QVCopyMask::WholeMaskImageFromConstantArea(
    std::unique_ptr<QVImageBuffer>& mask, const IntRect& rect, T value)
{
    std::unique_ptr<QVImageBuffer> result;
    const QVResult allocated = AllocateMask<T>(rect, result);
    if (!allocated.Succeeded()) {
        mask.reset();
        return allocated;
    }
    // The allocation leaves zeros, which would mean nothing selected, so the value has to be
    // written over the whole rectangle.
    Image<T>::View(*result, PixelOrganization::MakeSingleChannel()).Fill(value, rect);
    mask = std::move(result);
    return QVResult(QVResult::kSuccess);
}

#define TOLVAN_INSTANTIATE_MASK_BUILDERS(T)                                                                  \
    template QVResult QVCopyMask::WholeMaskImageFromHostMaskData<T>(                                         \
        std::unique_ptr<QVImageBuffer>&, const SingleChannelImage<uint8_t>&, bool&);                         \
    template QVResult QVCopyMask::WholeMaskImageFromInputOpacityChannel<T>(                                  \
        std::unique_ptr<QVImageBuffer>&, const SingleChannelImage<T>&, bool&, bool&);                        \
    template QVResult QVCopyMask::WholeMaskImageFromConstantArea<T>(                                         \
        std::unique_ptr<QVImageBuffer>&, const IntRect&, T);

// The builders are defined in a source file, so other translation units can link only to the types
// instantiated here. The three match the cases of ForImageDepth; a new depth needs an entry in
// both places.
TOLVAN_INSTANTIATE_MASK_BUILDERS(uint8_t)
TOLVAN_INSTANTIATE_MASK_BUILDERS(uint16_t)
TOLVAN_INSTANTIATE_MASK_BUILDERS(float)
