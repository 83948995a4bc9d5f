// Film grain pass: adds the fractal noise field, in output coordinates, to a rendered strip.
#include "render/GrainPass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/GrainKernels.h"
#include "render/NoiseField.h"
#include "base/ProgressUpdateSink.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Adds one noise value per pixel to the colour samples, working a row at a time. AddGrain and
// CopyWithGrain settle the trivial cases and hand over to GrainRows, which builds a noise field
// from GrainCellSize and GrainAmplitude, samples it along the row and applies the result to
// target. The source pointer is what tells the two apart: null grains the pixels already in place,
// otherwise each row is copied just before it is grained.
constexpr int kGrainSeedOffset = 31;
constexpr float kGrainPersistence = 0.65f;

} // namespace

float GrainCellSize(float resolution)
{
    const float t = (resolution - 100.0f) / 200.0f;
    // The negated test sends a NaN to 0, since every ordered comparison with NaN is false. A
    // resolution of 200 gives t = 0.5 and so a cell of 2.25.
    const float held = !(t > 0.0f) ? 0.0f : std::min(t, 1.0f);
    return 1.5f + 1.5f * held;
}

template <typename T> float GrainAmplitude(float strength, double outputScale)
{
    // Capping at 1 keeps an outputScale below 1 from strengthening the grain. With strength 0.5,
    // outputScale 2 and a full scale of 255 the amplitude is 0.5 * 0.05 * 255 = 6.375.
    const float m = static_cast<float>(std::min(1.0 / outputScale, 1.0));
    return m * 0.001f * strength * 100.0f * static_cast<float>(SampleTraits<T>::unit);
}

namespace {

// Grains target over bounds (inside it), each row first copied from source when there is one.
template <typename T>
void GrainRows(const Image<T>* source, Image<T>& target, const IntRect& bounds, uint32_t imageSeed,
    ProgressUpdateSink* progress, AbortTester& abortTester, float resolution, float strength, double outputScale)
{
    // Source and target may not overlap at all, and their intersection then ends here, before its
    // width sizes the row buffer.
    if (bounds.IsEmpty())
        return;
    const float cell = GrainCellSize(resolution);
    // The seed offset wraps as unsigned 32-bit arithmetic; the field takes the same bits as int.
    const int seed = static_cast<int>(imageSeed + static_cast<uint32_t>(kGrainSeedOffset));
    const FBMFieldFast field(
        seed, Vector2<float>(cell, cell), GrainAmplitude<T>(strength, outputScale), kGrainPersistence);

    const int width = bounds.Width();
    const int height = bounds.Height();
    const int colourFirst = target.format.ColorOffset();
    const int colourEnd = colourFirst + target.format.colorChannels;
    // The side alpha sits on matters only when there is alpha; if it differs, a raw copy would put
    // alpha into a colour sample, so CopyFrom has to rearrange the pixels.
    const bool sameLayout = source
        && (!target.format.hasAlpha || (source->format.alphaLast != 0) == (target.format.alphaLast != 0))
        && source->pixelStep == source->Channels() && target.pixelStep == target.Channels();
    FBMFieldFast::RowSampler sampler(field, bounds.left, width);
    std::vector<float> grain(static_cast<size_t>(width));

    for (int row = 0; row < height; ++row) {
        // Polling before the row is touched means an abort never leaves a row copied but not yet
        // grained.
        abortTester.ThrowIfAborted();
        const int y = bounds.top + row;
        if (source) {
            // Pixels of one layout without padding samples are one run of samples a row.
            if (sameLayout)
                std::memcpy(target.PixelAddress(bounds.left, y), source->PixelAddress(bounds.left, y),
                    static_cast<size_t>(width) * static_cast<size_t>(target.pixelStep) * sizeof(T));
            else
                target.CopyFrom(*source, IntRect(bounds.left, y, bounds.right, y + 1));
        }
        sampler.Row(y, grain.data());
        // Must follow the copy, which would otherwise overwrite the grain. The colour range leaves
        // the alpha sample out.
        grain_kernels::GrainPixels(target.PixelAddress(bounds.left, y), grain.data(), static_cast<size_t>(width),
            static_cast<int>(target.pixelStep), colourFirst, colourEnd);
        if (progress)
            progress->UpdateProgress(static_cast<double>(row + 1) / height);
    }
}

} // namespace

template <typename T>
void AddGrain(Image<T>& working, uint32_t imageSeed, ProgressUpdateSink* progress, AbortTester& abortTester,
    float resolution, float strength, double outputScale)
{
    if (working.IsEmpty())
        return;
    GrainRows<T>(nullptr, working, working.Bounds(), imageSeed, progress, abortTester, resolution, strength,
        outputScale);
}

template <typename T>
void CopyWithGrain(const Image<T>& source, Image<T>& target, uint32_t imageSeed, ProgressUpdateSink* progress,
    AbortTester& abortTester, float resolution, float strength, double outputScale)
{
    // Checked before the empty test, so mismatched formats throw even when there is nothing to
    // copy.
    if (!source.format.Matches(target.format))
        throw std::invalid_argument("CopyWithGrain needs images whose samples copy one for one");
    if (source.IsEmpty() || target.IsEmpty())
        return;
    // Pixels of target outside source keep their old values.
    GrainRows<T>(&source, target, source.Bounds().Intersection(target.Bounds()), imageSeed, progress, abortTester,
        resolution, strength, outputScale);
}

// The template bodies live in this source file, so a further sample type needs its own line below
// to link.
#define TOLVAN_INSTANTIATE_GRAIN(T)                                                                          \
    template float GrainAmplitude<T>(float, double);                                                         \
    template void AddGrain<T>(Image<T>&, uint32_t, ProgressUpdateSink*, AbortTester&, float, float, double); \
    template void CopyWithGrain<T>(                                                                          \
        const Image<T>&, Image<T>&, uint32_t, ProgressUpdateSink*, AbortTester&, float, float, double);

TOLVAN_INSTANTIATE_GRAIN(uint8_t)
TOLVAN_INSTANTIATE_GRAIN(uint16_t)
