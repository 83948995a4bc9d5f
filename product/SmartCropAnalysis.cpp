// The smart-crop centre of an image's pixels on a reduced copy.
#include "product/SmartCropAnalysis.h"

#include "imaging/ResampleImage.h"
#include "render/SmartCrop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

// The analysis image is at most about this many pixels on its longer side.
constexpr double kAnalysisSide = 1024.0;

const QPointF kMiddle(0.5, 0.5);

} // namespace

IntRect SmartCropAnalysisBounds(const IntRect& source)
{
    if (source.IsEmpty())
        return IntRect();
    const double f = std::max(source.Width(), source.Height()) / kAnalysisSide;
    const IntRect analysis = f > 1 ? source.ScaledWithRounding(1 / f) : source;
    return analysis.IsEmpty() ? IntRect() : analysis.OffsetToOrigin();
}

template <class T>
std::optional<QPointF> EstimateSmartCropCentre(const Image<T>& image, const IntRect& from, const IntRect& analysis)
{
    if (from.IsEmpty() || analysis.IsEmpty())
        return std::nullopt;
    Image<T> reduced(analysis, image.format);
    ResampleImage(reduced, image, from, analysis, kResampleWindowedSinc);
    const Vector2<double> centre = EstimateSmartCropCenter(reduced);
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y))
        return std::nullopt;
    return QPointF(centre.x, centre.y);
}

template std::optional<QPointF> EstimateSmartCropCentre<uint8_t>(
    const Image<uint8_t>&, const IntRect&, const IntRect&);
template std::optional<QPointF> EstimateSmartCropCentre<uint16_t>(
    const Image<uint16_t>&, const IntRect&, const IntRect&);

QPointF EstimateSmartCropCentre(const QVImageBuffer& pixels, const PixelOrganization& format)
{
    try {
        const IntRect analysis = SmartCropAnalysisBounds(pixels.bounds);
        std::optional<QPointF> centre;
        if (pixels.bytesPerSample == 1)
            centre = EstimateSmartCropCentre(Image<uint8_t>::View(pixels, format), pixels.bounds, analysis);
        else if (pixels.bytesPerSample == 2)
            centre = EstimateSmartCropCentre(Image<uint16_t>::View(pixels, format), pixels.bounds, analysis);
        return centre.value_or(kMiddle);
    } catch (const std::bad_alloc&) {
        // Out of memory is the caller's to report, apart from every other failure.
        throw;
    } catch (...) {
        // Whatever else fails leaves the centre unknown, and the crop then sits in the middle.
    }
    return kMiddle;
}
