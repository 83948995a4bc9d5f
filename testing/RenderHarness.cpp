// Whole renders through the product filter for end-to-end tests.
#include "testing/RenderHarness.h"

#include "app/FinalRenderJob.h"
#include "base/FilterParameters.h"
#include "filter/Tolvan.h"
#include "base/TolvanParameterKeys.h"
#include "base/SampleTraits.h"
#include "render/TolvanRenderPipeline.h"
#include "testing/ImageBuilders.h"

#include <algorithm>
#include <cmath>

using namespace TolvanParameterKeys;

namespace testrender {

namespace {

// The product pipeline with a fixed tile side, or one given tile.
template <typename T> class FixedTilePipeline : public TolvanRenderPipeline<T> {
public:
    // An empty onlyTile means no single tile was asked for; RenderImage relies on this by passing
    // a default IntRect.
    FixedTilePipeline(Filter* owner, int tileSide, IntRect onlyTile = IntRect())
        : TolvanRenderPipeline<T>(owner)
        , side(tileSide)
        , tile(onlyTile)
    {
    }
    // The single tile wins over the side, and it is returned as given, without being clipped to
    // outputRect. Only when neither is set does the base class choose the tiles.
    IntRectList GetTiles(const IntRect& outputRect) override
    {
        if (!tile.IsEmpty())
            return IntRectList {tile};
        if (side <= 0)
            return TolvanRenderPipeline<T>::GetTiles(outputRect);
        return outputRect.DivideIntoBlocks(side);
    }

private:
    int side;
    IntRect tile;
};

// Builds the map in layers: the filter's defaults first, then the source and output sizes and the
// spec's settings over them. Keys not set here keep their default values.
FilterParameters ParametersFor(const Filter& filter, const IntRect& sourceRect, const RenderSpec& spec)
{
    FilterParameters parameters;
    filter.GetDefaultParameters(parameters);
    SetParameter(parameters, kOriginalWidth, double(sourceRect.Width()));
    SetParameter(parameters, kOriginalHeight, double(sourceRect.Height()));
    SetParameter(parameters, kWidth, double(spec.outputWidth));
    SetParameter(parameters, kHeight, double(spec.outputHeight));
    SetParameter(parameters, kTextureAmount, spec.textureAmount);
    SetParameter(parameters, kJpegRepairAmount, spec.jpegRepairAmount);
    SetParameter(parameters, kGrainAmount, spec.grainAmount);
    SetParameter(parameters, kSharpenAmount, spec.sharpenAmount);
    SetParameter(parameters, kOutputSharpeningMethod, spec.outputSharpeningMethod);
    SetParameter(parameters, kOutputSharpeningAmount, spec.outputSharpeningAmount);
    // Runs last so that it can override any key set above. Changing the output size here does not
    // resize the destination, which the callers have already made from spec.outputWidth and
    // spec.outputHeight.
    if (spec.editParameters)
        spec.editParameters(parameters);
    return parameters;
}

// Shared path of both public render functions, which differ in the tile they pass and in what they
// keep. The caller owns the choice of destination size; the pixel format and sample size come from
// source.
template <typename T>
QVResult Run(const Image<T>& source, const RenderSpec& spec, const IntRect& onlyTile,
    std::shared_ptr<QVImageBuffer> destination)
{
    const std::shared_ptr<Filter> filter = CreateFilter(0);
    const IntRect sourceRect = source.Bounds();
    const FilterParameters parameters = ParametersFor(*filter, sourceRect, spec);
    // The job takes its input as a shared QVImageBuffer, so the samples are copied into one with
    // the same bounds, channel count and sample size.
    auto sourceBuffer = std::make_shared<QVImageBuffer>(sourceRect, source.format.channels, int(sizeof(T)));
    sourceBuffer->CopyFrom(sourceRect, source.buffer);

    FinalRenderJob job(nullptr, spec.delegate, filter, 1.0, true, parameters, true, false, source.format, sourceRect,
        sourceRect, sourceRect, spec.imageSeed, 0, sourceBuffer, std::move(destination), nullptr, nullptr);
    job.SetEventProcessor([] {});
    job.SetThreadCount(spec.threadCount);
    job.SetRendersIntoDestination(spec.rendersIntoDestination);
    if (spec.parts)
        job.SetRegionPixelsCallback(spec.parts);
    // The pipeline gets a raw pointer to the filter, which the local shared_ptr keeps alive until
    // RenderTiles has returned.
    FixedTilePipeline<T> pipeline(filter.get(), spec.tileSide, onlyTile);
    return job.RenderTiles(pipeline);
}

} // namespace

// The result is not checked before the pixels are taken, so a failed or aborted render still
// yields an image, holding whatever the destination contained by then.
template <typename T> RenderOutcome<T> RenderImage(const Image<T>& source, const RenderSpec& spec)
{
    const IntRect outputRect(0, 0, spec.outputWidth, spec.outputHeight);
    auto destination = std::make_shared<QVImageBuffer>(outputRect, source.format.channels, int(sizeof(T)));
    RenderOutcome<T> outcome;
    outcome.result = Run(source, spec, IntRect(), destination);
    // The clone lets the returned image outlive the local destination buffer that the view refers
    // to.
    outcome.image = Image<T>::View(*destination, source.format).Clone();
    return outcome;
}

// The destination keeps the full output size whatever the tile is. Its pixels are dropped on
// return, as only the result code matters to the caller.
template <typename T> QVResult RenderWithSingleTile(const Image<T>& source, const RenderSpec& spec, const IntRect& tile)
{
    const IntRect outputRect(0, 0, spec.outputWidth, spec.outputHeight);
    auto destination = std::make_shared<QVImageBuffer>(outputRect, source.format.channels, int(sizeof(T)));
    return Run(source, spec, tile, destination);
}

// Any change to the order in which bytes are mixed changes every checksum, including values a test
// may have stored.
template <typename T> uint64_t ImageChecksum(const Image<T>& image)
{
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    const IntRect bounds = image.Bounds();
    // Mixing the size first tells apart images whose samples run the same but are laid out
    // differently, such as 2 x 6 and 3 x 4.
    for (int v : {bounds.Width(), bounds.Height(), image.format.channels})
        for (int shift = 0; shift < 32; shift += 8)
            mix((uint32_t(v) >> shift) & 0xff);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const T* row = image.PixelAddress(bounds.left, y);
        for (int i = 0; i < bounds.Width() * image.format.channels; ++i)
            for (size_t shift = 0; shift < 8 * sizeof(T); shift += 8)
                mix((uint64_t(row[i]) >> shift) & 0xff);
    }
    return hash;
}

// Shapes are painted in sequence, each overwriting the last: gradient, rectangle, disc, line, then
// blocks. Reordering them changes the picture wherever two overlap.
template <typename T> std::shared_ptr<Image<T>> MakeScene(int width, int height, bool withAlpha)
{
    const PixelOrganization format = PixelOrganization::MakeRGB(withAlpha);
    auto image = Image<T>::Create(IntRect(0, 0, width, height), format);
    // The fixed seed makes the noise repeatable. Three numbers are drawn per pixel in row order,
    // whatever the sample type or alpha, so these variants share the same noise.
    testimages::TestRandom random(20240611);
    // Positions scale with the image: at 200 x 100 the disc has its centre at (124, 40) and a
    // radius of 22.
    const double cx = width * 0.62, cy = height * 0.4, radius = std::min(width, height) * 0.22;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres as fractions of the image, so u and v stay strictly between 0 and 1;
            // at width 4 the first u is 0.125.
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            double rgb[3] = {0.15 + 0.7 * u, 0.2 + 0.6 * v, 0.5 + 0.3 * std::sin(6.0 * u + 4.0 * v)};
            // A dark rectangle and a bright disc with hard edges.
            if (u > 0.1 && u < 0.35 && v > 0.55 && v < 0.9)
                rgb[0] = rgb[1] = rgb[2] = 0.08;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius) {
                rgb[0] = 0.95;
                rgb[1] = 0.85;
                rgb[2] = 0.3;
            }
            // A one-pixel diagonal line.
            if (x - 2 * y + height / 3 == 0)
                rgb[0] = rgb[1] = rgb[2] = 0.98;
            // Blocks of 8 with constant values in the top-left corner, like a coarse JPEG.
            if (u < 0.3 && v < 0.4) {
                // Block column 2, row 1 gives (14 + 3) % 5 = 2 and so a level of 0.46. Steps of 7
                // and 3 modulo 5 are never 0, so blocks sharing a side always differ.
                const double block = ((x / 8) * 7 + (y / 8) * 3) % 5;
                rgb[0] = rgb[1] = rgb[2] = 0.3 + 0.08 * block;
            }
            T* pixel = image->PixelAddress(x, y);
            for (int k = 0; k < 3; ++k) {
                // A draw between 0 and 1 moves the sample by at most 0.02, which keeps the
                // brightest base value, 0.98, within full scale. It is added after the shapes, so
                // flat areas and blocks carry it too.
                const double grainOfFilm = (random.NextUnit() - 0.5) * 0.04;
                pixel[format.ColorOffset() + k] = testimages::SampleFromFraction<T>(rgb[k] + grainOfFilm);
            }
            if (withAlpha)
                pixel[format.AlphaOffset()] = SampleTraits<T>::unit;
        }
    }
    return image;
}

// The templates are defined in this source file, so other files can link only against the sample
// types listed here; a further type needs its own line for each function.
template RenderOutcome<uint8_t> RenderImage(const Image<uint8_t>&, const RenderSpec&);
template RenderOutcome<uint16_t> RenderImage(const Image<uint16_t>&, const RenderSpec&);
template QVResult RenderWithSingleTile(const Image<uint8_t>&, const RenderSpec&, const IntRect&);
template QVResult RenderWithSingleTile(const Image<uint16_t>&, const RenderSpec&, const IntRect&);
template uint64_t ImageChecksum(const Image<uint8_t>&);
template uint64_t ImageChecksum(const Image<uint16_t>&);
template std::shared_ptr<Image<uint8_t>> MakeScene(int, int, bool);
template std::shared_ptr<Image<uint16_t>> MakeScene(int, int, bool);

} // namespace testrender
