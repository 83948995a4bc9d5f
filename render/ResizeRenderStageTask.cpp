// The pass sequence of one resize strip. Each pass lives in its own file; this file decides
// which run, in which order, with which share of the task's progress.
#include "render/ResizeRenderStageTask.h"

#include "render/TolvanGeometry.h"
#include "base/TolvanParameterKeys.h"
#include "imaging/Compositing.h"
#include "imaging/ResampleFilters.h"
#include "imaging/ResampleImage.h"
#include "base/SampleTraits.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "base/PoolWork.h"
#include "base/ScratchArena.h"
#include "render/DownscalePass.h"
#include "render/EnlargementPass.h"
#include "render/GrainPass.h"
#include "imaging/Luminance.h"
#include "render/OutputSharpening.h"
#include "render/ParallelBands.h"
#include "base/ProgressRange.h"
#include "base/RenderException.h"
#include "render/RenderPlan.h"
#include "render/ResizeInputRect.h"
#include "render/ResizeRenderStage.h"
#include "render/ResizeTaskPlan.h"
#include "render/Sharpening.h"
#include "render/SourceRowSupply.h"
#include "render/TextureBlendKernels.h"
#include "render/TexturePass.h"
#include "render/TolvanRenderPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

using namespace TolvanParameterKeys;

namespace {

// Tiny strips and crops: nearest neighbour from the crop onto the strip.
template <class T>
void FillNearest(Image<T>& strip, const Image<T>& input, const IntRect& crop, const IntRect& output)
{
    const double fx = output.Width() >= 2 ? double(crop.Width() - 1) / double(output.Width() - 1) : 0.5;
    const double fy = output.Height() >= 2 ? double(crop.Height() - 1) / double(output.Height() - 1) : 0.5;
    const PixelOrganization& to = strip.format;
    const PixelOrganization& from = input.format;
    const int colours = std::min(to.colorChannels, from.colorChannels);
    const bool copyAlpha = to.hasAlpha && from.hasAlpha;
    const IntRect bounds = strip.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const int u = int(std::floor((x - output.left) * fx + crop.left + 0.5));
            const int v = int(std::floor((y - output.top) * fy + crop.top + 0.5));
            const Vector2<int> p = input.Bounds().NearestInside(Vector2<int>(u, v));
            const T* in = input.PixelAddress(p.x, p.y);
            T* out = strip.PixelAddress(x, y);
            for (int k = 0; k < colours; ++k)
                out[to.ColorOffset() + k] = in[from.ColorOffset() + k];
            if (copyAlpha)
                out[to.AlphaOffset()] = in[from.AlphaOffset()];
        }
    }
}

// BlendTexture for any pair of layouts (an input or working image with alpha).
template <class T>
void BlendTextureAnyLayout(Image<T>& working, const Image<T>& input, const SingleChannelImage<T>& texture, const IntRect& crop,
    const IntRect& outputRect, AbortTester& abortTester)
{
    using Traits = SampleTraits<T>;
    const PixelOrganization& inputFormat = input.format;
    PixelOrganization withAlpha(inputFormat.colorSpace, inputFormat.colorChannels, true);
    withAlpha.straightAlpha = inputFormat.straightAlpha;
    withAlpha.alphaLast = inputFormat.alphaLast;

    // Source copy A, always with alpha.
    Image<T> sourceCopy(input.Bounds(), withAlpha);
    for (int y = input.Bounds().top; y < input.Bounds().bottom; ++y) {
        abortTester.ThrowIfAborted();
        for (int x = input.Bounds().left; x < input.Bounds().right; ++x) {
            const T* in = input.PixelAddress(x, y);
            T* out = sourceCopy.PixelAddress(x, y);
            for (int k = 0; k < inputFormat.colorChannels; ++k)
                out[withAlpha.ColorOffset() + k] = in[inputFormat.ColorOffset() + k];
            out[withAlpha.AlphaOffset()] = inputFormat.hasAlpha ? in[inputFormat.AlphaOffset()] : Traits::unit;
        }
    }

    const IntRect area = working.Bounds();
    // Single-channel resampling goes through a one-channel image view of the mask.
    Image<T> textureOnGrid(area, PixelOrganization(ColorSpace::Unspecified, 1, false));
    Image<T> textureView = Image<T>::Wrap(const_cast<T*>(texture.Data()), texture.buffer.rowBytes, texture.Bounds(),
        PixelOrganization(ColorSpace::Unspecified, 1, false));
    ResampleImage(textureOnGrid, textureView, crop, outputRect, kResampleBicubic);
    Image<T> blend(area, withAlpha);
    ResampleImage(blend, sourceCopy, crop, outputRect, kResampleBicubic);

    const int alphaIndex = withAlpha.AlphaOffset();
    for (int y = area.top; y < area.bottom; ++y) {
        abortTester.ThrowIfAborted();
        for (int x = area.left; x < area.right; ++x) {
            T& alpha = blend.PixelAddress(x, y)[alphaIndex];
            const T t = *textureOnGrid.PixelAddress(x, y);
            if (!inputFormat.hasAlpha) {
                alpha = t;
            } else if constexpr (sizeof(T) == 1) {
                alpha = static_cast<T>(float(t) / 255.0f * float(alpha));
            } else {
                alpha = static_cast<T>(std::min(32768.0f, float(t) * (1.0f / 32768.0f) * float(alpha)));
            }
        }
    }

    if (working.format.hasAlpha && working.format.straightAlpha == 0) {
        if (blend.format.straightAlpha == 1)
            PremultiplyAlpha(blend);
        const int samples = working.format.channels;
        for (int y = area.top; y < area.bottom; ++y) {
            abortTester.ThrowIfAborted();
            for (int x = area.left; x < area.right; ++x) {
                const T* top = blend.PixelAddress(x, y);
                T* w = working.PixelAddress(x, y);
                const uint32_t topAlpha = top[alphaIndex];
                for (int k = 0; k < samples; ++k) {
                    const uint32_t covered = sizeof(T) == 1 ? topAlpha * w[k] / 255u : (topAlpha * w[k]) >> 15;
                    w[k] = static_cast<T>(top[k] + w[k] - covered);
                }
            }
        }
    } else {
        for (int y = area.top; y < area.bottom; ++y) {
            abortTester.ThrowIfAborted();
            for (int x = area.left; x < area.right; ++x) {
                Pixel<T> destination = working.PixelAt(x, y);
                const Pixel<T> top = blend.PixelAt(x, y);
                QVImageUtils::CompositeFramebuffer(destination, top, destination);
            }
        }
    }
}

// Lays the source, resampled smoothly to the output grid, over the enlarged working image
// with the resampled texture mask as coverage.
template <class T>
void BlendTexture(Image<T>& working, const Image<T>& input, const SingleChannelImage<T>& texture, const IntRect& crop,
    const IntRect& outputRect, AbortTester& abortTester)
{
    const PixelOrganization& format = input.format;
    if (format.hasAlpha || working.format.hasAlpha || working.format.colorChannels != format.colorChannels) {
        BlendTextureAnyLayout(working, input, texture, crop, outputRect, abortTester);
        return;
    }
    const IntRect area = working.Bounds();
    if (area.IsEmpty())
        return;
    const PixelOrganization plane(ColorSpace::Unspecified, 1, false);
    const Image<T> textureView
        = Image<T>::Wrap(const_cast<T*>(texture.Data()), texture.buffer.rowBytes, texture.Bounds(), plane);
    // The texture on the output grid and the source resampled there (ResampleImage's bicubic
    // filter, sample for sample), one output row of each at a time: no image of either is made.
    // Samples are resampled one by one, so the colour of the source resampled with or without
    // an alpha sample is the same.
    const auto table = ResampleKernelTable(kResampleBicubic, ResampleSupportFactor(crop, outputRect));
    if (crop.Width() == outputRect.Width() && crop.Height() == outputRect.Height())
        throw RenderException(); // no enlargement: the texture pass does not run
    QVImageUtils::FourTapRows<T> textureRows(textureView, crop, outputRect, area, *table);
    QVImageUtils::FourTapRows<T> colourRows(input, crop, outputRect, area, *table);
    const int width = area.Width();
    std::vector<T, ScratchAllocator<T>> coverage(static_cast<size_t>(width));
    std::vector<T, ScratchAllocator<T>> resampled(static_cast<size_t>(width) * static_cast<size_t>(input.pixelStep));

    // The texture is the top layer's coverage: each colour moves from the working sample toward
    // the source's by t / unit, truncated toward zero.
    const int colours = format.colorChannels;
    const int first = format.ColorOffset();
    const ptrdiff_t topStep = input.pixelStep;
    const ptrdiff_t step = working.pixelStep;
    for (int y = area.top; y < area.bottom; ++y) {
        abortTester.ThrowIfAborted();
        textureRows.Next(coverage.data());
        colourRows.Next(resampled.data());
        const T* top = resampled.data() + first;
        T* bottom = working.PixelAddress(area.left, y) + first;
        if (colours == 3 && step == 3 && topStep == 3) {
            texture_blend::BlendRgbRow(bottom, top, coverage.data(), width);
            continue;
        }
        for (int x = 0; x < width; ++x, top += topStep, bottom += step)
            for (int k = 0; k < colours; ++k)
                bottom[k] = texture_blend::BlendSample(bottom[k], top[k], coverage[size_t(x)]);
    }
}

} // namespace

template <class T>
std::shared_ptr<const ResizeTileInputs<T>> ComputeResizeTileInputs(const Image<T>& input, bool enlarge,
    bool texture, float textureStrength, int threadCount, AbortTester& abortTester, size_t firstStripBytes,
    SourceRowSupply* sourceRows)
{
    auto inputs = std::make_shared<ResizeTileInputs<T>>();
    if (!enlarge || input.IsEmpty())
        return inputs;
    // The threads' caches hold the last tile's strips' blocks, idle until this tile's strips
    // start: they go back before this tile's planes are made, which would otherwise be held
    // beside them (the strips then start on the texture response's pages, or fresh ones).
    ScratchArena::ReleaseCached();
    // Every sample of the plane is written, one band of rows per thread.
    auto luminance = std::make_shared<SingleChannelImage<T>>(SingleChannelImage<T>::Uncleared(input.Bounds()));
    constexpr int kLeastBandRows = 64;
    if (sourceRows) {
        // A source read as the render comes to it: bands of a few rows in order, each held while
        // its luminance is made, so that the threads hold a few bands of the source at a time.
        const IntRect area = input.Bounds();
        const IntRectList bands = area.DivideIntoHorizontalStrips(
            unsigned(std::max(1, (area.Height() + kLeastBandRows - 1) / kLeastBandRows)));
        ForEachIndexOnPool(static_cast<int>(bands.size()), threadCount, [&](int i) {
            const IntRect& band = bands[static_cast<size_t>(i)];
            const HeldSourceRows held(sourceRows, band);
            SingleChannelImage<T> rows = luminance->SubImage(band);
            ComputeLuminanceImage(input, rows, abortTester);
        });
    } else {
        ForEachBand(input.Bounds(), threadCount, kLeastBandRows, [&](const IntRect& band) {
            SingleChannelImage<T> rows = luminance->SubImage(band);
            ComputeLuminanceImage(input, rows, abortTester);
        });
    }
    inputs->luminance = luminance;
    if (texture) {
        // ApplyTexture writes every sample, the rows over the threads: the plane's pages are
        // first touched there, not zeroed on this thread before.
        auto mask = std::make_shared<SingleChannelImage<T>>(SingleChannelImage<T>::Uncleared(input.Bounds()));
        if (firstStripBytes > 0)
            inputs->responsePages = std::make_shared<ScratchArena::SharedPages>(firstStripBytes);
        ApplyTexture(*luminance, *mask, abortTester, textureStrength, threadCount, inputs->responsePages.get());
        inputs->textureMask = std::move(mask);
    }
    return inputs;
}

template <class T>
ResizeRenderStage<T>& ResizeRenderStageTask<T>::Stage() const
{
    return *static_cast<ResizeRenderStage<T>*>(this->stage);
}

ResizeScratchRelease::~ResizeScratchRelease()
{
    if (release.load())
        ScratchArena::ReleaseCached();
}

SharedPlaneRelease::SharedPlaneRelease(
    std::shared_ptr<const void> owner_, std::vector<const QVImageBuffer*> planes_, const std::vector<int>& firstRows_)
    : owner(std::move(owner_))
    , planes(std::move(planes_))
    , firstRows(firstRows_)
    , unfinished(firstRows_.begin(), firstRows_.end())
    , releasedTo(planes.empty() ? 0 : planes.front()->bounds.top)
{
}

void SharedPlaneRelease::Finished(size_t strip)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (strip >= firstRows.size())
        return;
    const auto it = unfinished.find(firstRows[strip]);
    if (it != unfinished.end())
        unfinished.erase(it);
    // Once every strip has finished, the planes go with the tile's inputs.
    if (unfinished.empty())
        return;
    const int firstRead = *unfinished.begin();
    if (firstRead <= releasedTo)
        return;
    // From the planes' top each time: a huge page that the rows released before only reached
    // into goes back once the rows below it have gone too.
    for (const QVImageBuffer* plane : planes) {
        const int64_t rows = std::clamp<int64_t>(int64_t(firstRead) - plane->bounds.top, 0, plane->bounds.Height());
        ScratchArena::GiveBackPages(plane->data, 0, static_cast<size_t>(rows * plane->rowBytes));
    }
    releasedTo = firstRead;
}

StripWorkingGate::StripWorkingGate(int64_t capacity_, int64_t share_)
    : capacity(capacity_)
    , share(share_)
{
}

void StripWorkingGate::Enter(int64_t pixels, AbortTester& abortTester)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (inside > 0 && inside + pixels > capacity) {
        lock.unlock();
        abortTester.ThrowIfAborted();
        lock.lock();
        left.wait_for(lock, std::chrono::milliseconds(10));
    }
    inside += pixels;
}

void StripWorkingGate::Leave(int64_t pixels)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        inside -= pixels;
    }
    left.notify_all();
}

template <class T>
void ResizeRenderStageTask<T>::Run()
{
    if (scratch)
        scratch->unstarted.fetch_sub(1);
    try {
        RunStrip();
        if (planes)
            planes->Finished(index);
        // This thread takes no further strip of the tile.
        if (scratch && scratch->unstarted.load() <= 0)
            ScratchArena::ReleaseThreadCached();
    } catch (...) {
        // A failed strip ends the render.
        if (scratch)
            scratch->release.store(true);
        throw;
    }
}

template <class T>
void ResizeRenderStageTask<T>::RunStrip()
{
    RenderContext<T>& context = *this->context;
    NeverAbort neverAbort;
    AbortTester& abortTester = context.abortTester ? *context.abortTester : neverAbort;
    abortTester.ThrowIfAborted();

    ProgressUpdateSink* sink = this->progressSink.get();
    if (!this->image || this->image->IsEmpty()) {
        if (sink)
            sink->UpdateProgress(1.0);
        return;
    }
    if (!context.inputImage || context.inputImage->IsEmpty() || !context.parameters)
        throw RenderException();
    Image<T>& strip = *this->image;
    const Image<T>& input = *context.inputImage;
    const FilterParameters& parameters = *context.parameters;
    const WholeImageAnalysisResult& analysis = Stage().pipeline->analysisResult;

    const IntRect crop = RenderCropRect(parameters, context, analysis);
    const IntRect& outputRect = context.outputRect;
    const double px = context.outputPixelsPerRenderedPixel;
    const Vector2<double>& outputScaleOverRenderScale = context.outputScaleOverRenderScale;
    const ResizeTaskPlan plan = PlanResizeTask(parameters, strip.Bounds(), crop, outputRect, input.Bounds(),
        px, PlanOf(context).wholeImageEnlarged, outputScaleOverRenderScale);

    // A source read as the render comes to it has this strip's rows held while the strip reads
    // them; the whole input's rows where it fills nearest or makes its own tile inputs.
    HeldSourceRows held;
    if (plan.path == ResizeTaskPlan::Path::NearestNeighbour)
        held = HeldSourceRows(context.sourceRows, input.Bounds());

    if (plan.path == ResizeTaskPlan::Path::NearestNeighbour) {
        if (context.finishedParts) {
            // Every sample of the part is written.
            Image<T> part = Image<T>::Uncleared(strip.Bounds(), strip.format);
            FillNearest(part, input, crop, outputRect);
            (*context.finishedParts)(part.Bounds(), part.buffer);
            return;
        }
        FillNearest(strip, input, crop, outputRect);
        return;
    }
    const bool reduce = plan.path == ResizeTaskPlan::Path::Reduce;

    const double mainEnd = 1 - plan.sharpenWeight - plan.outputSharpenWeight - plan.grainWeight;
    ProgressRange textureRange(sink, 0, plan.textureWeight);
    ProgressRange mainRange(sink, plan.textureWeight, mainEnd);
    ProgressRange sharpenRange(sink, mainEnd, mainEnd + plan.sharpenWeight);
    ProgressRange outputSharpenRange(
        sink, mainEnd + plan.sharpenWeight, mainEnd + plan.sharpenWeight + plan.outputSharpenWeight);
    ProgressRange grainRange(sink, mainEnd + plan.sharpenWeight + plan.outputSharpenWeight, 1);

    // The stage fetched the input for this same reach around the whole tile.
    const ResizeReach reach
        = ComputeResizeReach<T>(parameters, plan.scaleX, plan.scaleY, px, outputScaleOverRenderScale);
    const IntRect workingRect = strip.Bounds().Expanded(reach.working).Intersection(outputRect);
    // A strip within its thread's share keeps its blocks in the thread's scratch arena for the
    // next; a larger one waits for room among the strips running and gives its blocks back
    // when it ends (declared before the strip's images, so it goes after them).
    const int64_t workingPixels = workingRect.Area();
    struct GatePass {
        StripWorkingGate* gate = nullptr;
        int64_t pixels = 0;
        ~GatePass()
        {
            if (!gate)
                return;
            ScratchArena::ReleaseThreadCached();
            gate->Leave(pixels);
        }
    } pass;
    ScratchArena::Scope scope;
    if (gate && gate->Holds(workingPixels)) {
        gate->Enter(workingPixels, abortTester);
        pass.gate = gate.get();
        pass.pixels = workingPixels;
    }
    // The working image. An enlarging strip makes it only once its mesh is optimised (EnlargeStrip),
    // so that the mesh's edge costs, which take more bytes than the image, are never held beside
    // it; a one-to-one strip then copies the input over it (the same coordinates) first.
    Image<T> working;
    const auto makeWorking = [&]() -> Image<T>& {
        working = Image<T>(workingRect, strip.format);
        if (plan.oneToOne)
            working.CopyFrom(input, input.Bounds());
        return working;
    };

    IntRect sourceRegion;
    ComputeResizeInputRect(workingRect, context, crop, reach, sourceRegion);
    sourceRegion = sourceRegion.Intersection(input.Bounds());

    // The tile's shared inputs, or this strip's own when the stage made none that serve it.
    std::shared_ptr<const ResizeTileInputs<T>> inputs = shared;
    const bool ownInputs = !reduce && (!inputs || !inputs->luminance || (plan.texture && !inputs->textureMask));
    const bool copiesInput = plan.texture && !reduce
        && (input.format.hasAlpha || strip.format.hasAlpha || strip.format.colorChannels != input.format.colorChannels);
    IntRect read = sourceRegion;
    if (ownInputs || copiesInput)
        read = input.Bounds();
    else if (plan.oneToOne)
        read = read.Union(workingRect.Intersection(input.Bounds()));
    held = HeldSourceRows(context.sourceRows, read);

    if (ownInputs)
        inputs = ComputeResizeTileInputs(input, true, plan.texture, plan.textureStrength, 1, abortTester);
    if (reduce) {
        DownscaleStrip(sourceRegion, abortTester, input, makeWorking(), crop, outputRect, &mainRange);
    } else {
        ProgressRange enlargementRange(&mainRange, 0, plan.texture ? 0.8 : 1.0);
        EnlargeStrip<T>(parameters, context.renderMode, analysis, makeWorking, input, *inputs->luminance,
            sourceRegion, crop, outputRect, enlargementRange, abortTester);
        if (plan.texture)
            BlendTexture(working, input, *inputs->textureMask, crop, outputRect, abortTester);
    }
    inputs.reset();
    // What follows reads the working image alone.
    held.Reset();

    if (plan.enlargeSharpen) {
        ProgressRange firstHalf(&sharpenRange, 0, 0.5);
        ProgressRange secondHalf(&sharpenRange, 0.5, 1);
        abortTester.ThrowIfAborted();
        if (working.format.hasAlpha && working.format.straightAlpha == 1)
            PremultiplyAlpha(working);
        SharpenEnlargementInPlace(working, plan.scaleX, plan.scaleY, &firstHalf, abortTester, plan.warpAmount);
        // Only the strip goes on (grain and the copy into the tile read no more); output
        // sharpening's blur reads every pixel of the working image.
        SharpenLuminance(working, 0, &secondHalf, abortTester, plan.luminanceAmount, plan.luminanceRadius,
            plan.outputSharpen ? working.Bounds() : strip.Bounds());
    }

    if (plan.outputSharpen) {
        ApplyOutputSharpening(working, OutputSharpeningOptionsFromParameters(parameters), px, reduce,
            &outputSharpenRange, abortTester, strip.Bounds());
    }

    if (working.format.hasAlpha && working.format.straightAlpha == 0)
        UnpremultiplyAlpha(working);

    if (context.finishedParts) {
        // The part goes over as it lies in the working image, grained there (grain goes pixel
        // by pixel, a function of the output position, so the samples are the tile's).
        Image<T> part = working.SubImage(strip.Bounds());
        if (plan.grain)
            AddGrain(part, uint32_t(context.imageSeed), &grainRange, abortTester,
                GetFloatParameter(parameters, kResizedResolution),
                float(GetIntParameter(parameters, kGrainAmount)) * 0.01f, px);
        (*context.finishedParts)(part.Bounds(), part.buffer);
        return;
    }

    if (plan.grain) {
        // Only the strip's part of the working image reaches the tile, and grain goes pixel by
        // pixel (a function of the output position): it is added on the way into the tile.
        CopyWithGrain(working, strip, uint32_t(context.imageSeed), &grainRange, abortTester,
            GetFloatParameter(parameters, kResizedResolution),
            float(GetIntParameter(parameters, kGrainAmount)) * 0.01f, px);
        return;
    }

    strip.CopyFrom(working, workingRect);
}

template std::shared_ptr<const ResizeTileInputs<uint8_t>> ComputeResizeTileInputs(
    const Image<uint8_t>&, bool, bool, float, int, AbortTester&, size_t, SourceRowSupply*);
template std::shared_ptr<const ResizeTileInputs<uint16_t>> ComputeResizeTileInputs(
    const Image<uint16_t>&, bool, bool, float, int, AbortTester&, size_t, SourceRowSupply*);
template class ResizeRenderStageTask<uint8_t>;
template class ResizeRenderStageTask<uint16_t>;
