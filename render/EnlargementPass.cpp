// Enlargement pass of the resize task.
#include "render/EnlargementPass.h"

#include "base/TolvanParameterKeys.h"
#include "imaging/BilateralFilter.h"
#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/JpegDeblocking.h"
#include "imaging/Luminance.h"
#include "base/ProgressRange.h"
#include "render/RenderContext.h"
#include "render/ddt/EnlargeByTriangulation.h"

#include <cmath>

namespace {

// The bilateral range width reaches 25 sample levels at full repair, on either depth.
template <class T>
constexpr double kRangeWidthGain = 24.0;
// The 1 taken off here is added back in ComputeJpegRepairSmoothing, so full repair gives 25 *
// 32768 / 255, rounded to 3213.
template <>
constexpr double kRangeWidthGain<uint16_t> = 25.0 * 32768.0 / 255.0 - 1.0;

// A view of `region` of `image` whose first pixel is (0, 0); shares the image's samples.
template <class T>
Image<T> RegionView(const Image<T>& image, const IntRect& region)
{
    // The const_cast lets a const image be wrapped, so writing through the view would change the
    // caller's pixels; EnlargeStrip clones before it modifies anything. The row stride stays that
    // of the whole image.
    return Image<T>::Wrap(const_cast<T*>(image.PixelAddress(region.left, region.top)), image.buffer.rowBytes,
        region.OffsetToOrigin(), image.format);
}

template <class T>
SingleChannelImage<T> RegionView(const SingleChannelImage<T>& image, const IntRect& region)
{
    return SingleChannelImage<T>::Wrap(const_cast<T*>(image.PixelAddress(region.left, region.top)),
        image.buffer.rowBytes, region.OffsetToOrigin());
}

} // namespace

template <class T>
JpegRepairSmoothing ComputeJpegRepairSmoothing(int repairAmount)
{
    JpegRepairSmoothing smoothing;
    // Adding 0.5 before the floor rounds to nearest: amount 50 on 8-bit samples gives floor(12 + 1
    // + 0.5) = 13.
    smoothing.sigmaRange = double(int(std::floor(repairAmount * 0.01 * kRangeWidthGain<T> + 1 + 0.5)));
    // The width grows by 0.038 per step and is fixed at 1.25 from 25 upwards. The window is always
    // odd: amount 10 gives 0.68 and a size of 3, while from 19 the width passes 1 and the size
    // becomes 5.
    smoothing.sigmaSpatial = repairAmount > 24 ? 1.25 : repairAmount * 0.04 * 0.95 + 0.3;
    smoothing.size = 2 * int(std::ceil(smoothing.sigmaSpatial)) + 1;
    return smoothing;
}

bool IsJpegRepairWanted(int renderMode, const FilterParameters& parameters)
{
    return (renderMode == kRenderModeFinal || renderMode == kRenderModeFullResolutionPreview)
        && GetIntParameter(parameters, TolvanParameterKeys::kJpegRepairAmount) >= 1;
}

template <class T>
void EnlargeStrip(const FilterParameters& parameters, int renderMode, const WholeImageAnalysisResult& analysis,
    const TriangulationOutput<T>& makeWorking, const Image<T>& source, const SingleChannelImage<T>& luminance,
    const IntRect& sourceRegion, const IntRect& crop, const IntRect& outputRect, ProgressUpdateSink& progress,
    AbortTester& abortTester)
{
    ProgressRange repairRange(&progress, 0, 0.1);
    ProgressRange triangulationRange(&progress, 0.1, 1);

    // Clipping to both images gives the colour and luminance views the same size and origin, so a
    // position means the same pixel in each.
    const IntRect region = sourceRegion.Intersection(source.Bounds()).Intersection(luminance.Bounds());
    Image<T> colourView = RegionView(source, region);
    SingleChannelImage<T> luminanceView = RegionView(luminance, region);
    const Image<T>* colour = &colourView;
    // Owns the modified pixels that colour may point to, so it has to live until the triangulation
    // returns.
    std::shared_ptr<Image<T>> copy;
    // Whether the working image ends premultiplied, as the colour drawn into it is.
    bool premultiplied = false;

    // The order matters: deblocking works on the samples as the source stores them, then colour is
    // premultiplied so that the bilateral averaging does not bleed the colour of transparent
    // pixels.
    if (IsJpegRepairWanted(renderMode, parameters)) {
        const int repairAmount = GetIntParameter(parameters, TolvanParameterKeys::kJpegRepairAmount);
        copy = colourView.Clone();
        // The grid was measured from the source's (0, 0): the copy's (0, 0) is the region's corner.
        const IntRect gridOrigin(-region.left, -region.top, -region.left, -region.top);
        const int32_t phase[2] = {analysis.jpegGridPhaseX, analysis.jpegGridPhaseY};
        // Deblocking gets the first tenth of the repair range, 0 to 0.01 of the whole, and the
        // bilateral filter the rest up to 0.1.
        ProgressRange deblockRange(&repairRange, 0, 0.1);
        RemoveJpegBlocking(gridOrigin, *copy, phase, 8, float(repairAmount) * 0.01f, analysis.jpegBlockiness,
            abortTester, deblockRange);
        if (copy->format.hasAlpha) {
            PremultiplyAlpha(*copy);
            premultiplied = true;
        }
        const JpegRepairSmoothing smoothing = ComputeJpegRepairSmoothing<T>(repairAmount);
        BilateralFilter<T> bilateral(smoothing.size, smoothing.sigmaSpatial, smoothing.sigmaRange);
        bilateral.Filter(*copy, *copy, copy->Bounds(), abortTester, &repairRange, 0.1, 1.0);
        colour = copy.get();
    } else if (source.format.hasAlpha) {
        // Polled here because neither the clone nor the premultiplying takes the abort tester.
        abortTester.ThrowIfAborted();
        copy = colourView.Clone();
        PremultiplyAlpha(*copy);
        premultiplied = true;
        colour = copy.get();
    }

    // Wraps makeWorking so that the working image is marked premultiplied as soon as it exists,
    // before colour is drawn into it. It captures locals by reference and so is valid only during
    // this call.
    const TriangulationOutput<T> makeOutput = [&]() -> Image<T>& {
        Image<T>& working = makeWorking();
        if (premultiplied)
            working.format.straightAlpha = 0;
        return working;
    };
    // Both views start at (0, 0) while crop is in source coordinates, so region is passed along to
    // tell where the views lie in the source.
    EnlargeByTriangulation<T>(nullptr, parameters, makeOutput, *colour, luminanceView, crop, outputRect, region,
        triangulationRange, abortTester);
}

// The template bodies are visible only in this source file, so each sample type that callers use
// needs an instantiation here.
#define TOLVAN_INSTANTIATE_ENLARGEMENT(T)                                                                        \
    template JpegRepairSmoothing ComputeJpegRepairSmoothing<T>(int);                                            \
    template void EnlargeStrip<T>(const FilterParameters&, int, const WholeImageAnalysisResult&,                \
        const TriangulationOutput<T>&, const Image<T>&, const SingleChannelImage<T>&, const IntRect&,          \
        const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&);

TOLVAN_INSTANTIATE_ENLARGEMENT(uint8_t)
TOLVAN_INSTANTIATE_ENLARGEMENT(uint16_t)
