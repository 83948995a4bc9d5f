// Enlargement of one output strip by data-dependent triangulation of its source region.
#include "render/ddt/EnlargeByTriangulation.h"

#include "base/TolvanParameterKeys.h"
#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/ProgressRange.h"
#include "render/ddt/DataDependentTriangulation.h"
#include "render/ddt/TriangulationException.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// 0 below 0, else min(v, 1) × full scale truncated to a whole sample.
template <typename T> float ThresholdFromFraction(double v)
{
    // A negative fraction gives a threshold of 0 instead of a negative one.
    if (v < 0)
        return 0;
    // The truncation happens in double, so the float receives a whole number of sample units.
    // Fractions above 1 count as 1, which keeps the threshold within full scale.
    return static_cast<float>(std::trunc(std::min(v, 1.0) * SampleTraits<T>::unitDouble));
}

} // namespace

// Both thresholds rise linearly with the amount: diagonal from 0.1 to 0.25 of full scale, flip
// from 0.2 to 0.3. An amount of 50 gives 0.175 and 0.25 before scaling.
template <typename T> TriangulationThresholds ComputeTriangulationThresholds(int textureAmount)
{
    // Amounts outside the range act as its nearest end, so -5 gives the thresholds of 0. Holding
    // the value as a double keeps the products below in floating point.
    const double amount = std::clamp(textureAmount, 0, 100);
    TriangulationThresholds thresholds;
    thresholds.diagonal = ThresholdFromFraction<T>(0.1 + amount * 0.01 * 0.15);
    // Two units in the last place below 0.1: the same thresholds as 0.1 for every amount 0..100.
    thresholds.flip = ThresholdFromFraction<T>(0.2 + amount * 0.01 * 0.09999999999999998);
    return thresholds;
}

// The larger of the two axis ratios decides: a 100 × 50 crop drawn to 150 × 200 has ratios 1.5 and
// 4, so the scale is 4.
double TriangulationScale(const IntRect& cropRect, const IntRect& outputRect)
{
    // The 1 keeps the division below from dividing by zero or a negative side, and the double type
    // keeps it from being an integer division.
    const double cropWidth = cropRect.Width() > 0 ? cropRect.Width() : 1;
    const double cropHeight = cropRect.Height() > 0 ? cropRect.Height() : 1;
    return std::max(outputRect.Width() / cropWidth, outputRect.Height() / cropHeight);
}

TriangulationPlan ChooseTriangulationPlan(double scale)
{
    // Written as a negation so that a NaN scale also lands here, along with reductions and 1:1.
    if (!(scale > 1))
        return { 0, 0 };
    // A scale of 1.5 stops here with level 3; 1.7 itself already falls through to level 4.
    if (scale < 1.7)
        return { 3, 2 };
    return { 4, 2 };
}

namespace {

void CheckChannels(int channels)
{
    if (channels < 1 || channels > 6)
        throw TriangulationException(
            "The enlargement handles 1 to 6 channels per pixel, not " + std::to_string(channels) + ".");
}

void CheckOutputChannels(int outputChannels, int channels)
{
    // An equal count also keeps the output within the 1 to 6 channels already checked for the
    // source.
    if (outputChannels != channels)
        throw TriangulationException("The enlargement needs an output image with the source's "
            + std::to_string(channels) + " channels per pixel.");
}

} // namespace

template <typename T>
void EnlargeByTriangulation(ResizeRenderStageTask<T>* /*task*/, const FilterParameters& parameters,
    const TriangulationOutput<T>& makeOutput, const Image<T>& source, const SingleChannelImage<T>& textureLuminance,
    const IntRect& cropRect, const IntRect& outputRect, const IntRect& sourceRect,
    ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    // Checked before the mesh is built, so an unsupported image fails before any of that work.
    CheckChannels(source.Channels());
    ProgressRange meshProgress(&progress, 0.0, 0.9);
    ProgressRange drawProgress(&progress, 0.9, 1.0);

    // The mesh covers the whole source image in its own coordinates; sourceRect comes in only when
    // drawing.
    DataDependentTriangulation<T> mesh(source, textureLuminance, source.Bounds());
    const TriangulationThresholds thresholds
        = ComputeTriangulationThresholds<T>(GetIntParameter(parameters, TolvanParameterKeys::kTextureAmount));
    // Both thresholds have to be in place before Optimize runs.
    mesh.diagonalThreshold = thresholds.diagonal;
    mesh.flipThreshold = thresholds.flip;

    // The scale comes from the crop and the whole output, not from this strip's source region, so
    // strips sharing those two rectangles get the same plan.
    const TriangulationPlan plan = ChooseTriangulationPlan(TriangulationScale(cropRect, outputRect));
    mesh.Optimize(plan.level, plan.sweeps, meshProgress, abortTester);
    // The edge costs go back to the thread's scratch cache, where the output can take their block.
    mesh.ReleaseOptimizationState();
    Image<T>& output = makeOutput();
    // The output does not exist until makeOutput returns, so a channel mismatch can only be found
    // here, after the optimisation.
    CheckOutputChannels(output.Channels(), source.Channels());
    mesh.Rasterize(output, sourceRect, cropRect, outputRect, drawProgress, abortTester);
}

template <typename T>
void EnlargeByTriangulation(ResizeRenderStageTask<T>* task, const FilterParameters& parameters,
    Image<T>& output, const Image<T>& source, const SingleChannelImage<T>& textureLuminance,
    const IntRect& cropRect, const IntRect& outputRect, const IntRect& sourceRect,
    ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    CheckChannels(source.Channels());
    // The output already exists in this overload, so a mismatch is reported before the mesh is
    // built; the call below repeats the checks harmlessly.
    CheckOutputChannels(output.Channels(), source.Channels());
    // T is given explicitly because it cannot be deduced from a lambda passed as a std::function.
    // The lambda's reference return type hands back the caller's image itself, not a copy.
    EnlargeByTriangulation<T>(
        task, parameters, [&output]() -> Image<T>& { return output; }, source, textureLuminance, cropRect,
        outputRect, sourceRect, progress, abortTester);
}

// The template bodies live in this source file, so other files can link only against the sample
// types instantiated here: 8-bit and 16-bit.
template TriangulationThresholds ComputeTriangulationThresholds<uint8_t>(int);
template TriangulationThresholds ComputeTriangulationThresholds<uint16_t>(int);
template void EnlargeByTriangulation<uint8_t>(ResizeRenderStageTask<uint8_t>*, const FilterParameters&,
    Image<uint8_t>&, const Image<uint8_t>&, const SingleChannelImage<uint8_t>&, const IntRect&,
    const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&);
template void EnlargeByTriangulation<uint16_t>(ResizeRenderStageTask<uint16_t>*, const FilterParameters&,
    Image<uint16_t>&, const Image<uint16_t>&, const SingleChannelImage<uint16_t>&, const IntRect&,
    const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&);
template void EnlargeByTriangulation<uint8_t>(ResizeRenderStageTask<uint8_t>*, const FilterParameters&,
    const TriangulationOutput<uint8_t>&, const Image<uint8_t>&, const SingleChannelImage<uint8_t>&,
    const IntRect&, const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&);
template void EnlargeByTriangulation<uint16_t>(ResizeRenderStageTask<uint16_t>*, const FilterParameters&,
    const TriangulationOutput<uint16_t>&, const Image<uint16_t>&, const SingleChannelImage<uint16_t>&,
    const IntRect&, const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&);
