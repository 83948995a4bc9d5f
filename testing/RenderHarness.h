// Test harness: whole renders of an in-memory image through the product filter and pipeline,
// with the tile side, thread count, seed and abort delegate a test chooses.
#pragma once

#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/QVResult.h"

#include <cstdint>
#include <functional>
#include <memory>

class ProgressAbortDelegate;

namespace testrender {

// What one render is asked for. Settings start from the product defaults; the fields below
// replace them. Output sides are in pixels.
struct RenderSpec {
    int outputWidth = 0;
    int outputHeight = 0;
    int textureAmount = 0; // 'Ssta'
    int jpegRepairAmount = 0; // 'Ssar'
    int grainAmount = 0; // 'Ssgr'
    int sharpenAmount = 25; // 'SSha'
    int outputSharpeningMethod = 1; // 'SSom'
    int outputSharpeningAmount = 0; // 'SSoa': 0 low, 1 medium, 2 high
    // Side of the square output tiles; 0 keeps the product's memory-sized tiles.
    int tileSide = 0;
    // Threads the stages cut their work for (the resize stage makes this many strips where
    // the tile has rows for them).
    int threadCount = 1;
    int32_t imageSeed = 0;
    ProgressAbortDelegate* delegate = nullptr; // not owned
    // Last word on the render's parameter map, for keys the fields above do not cover.
    std::function<void(FilterParameters&)> editParameters;
    // Renders into the destination itself (FinalRenderJob::SetRendersIntoDestination).
    bool rendersIntoDestination = false;
    // The render's finished parts, when set (FinalRenderJob::SetRegionPixelsCallback).
    std::function<void(const IntRect& region, const QVImageBuffer& pixels)> parts;
};

template <typename T> struct RenderOutcome {
    QVResult result;
    std::shared_ptr<Image<T>> image; // the destination, whatever the result
};

// Renders source (whose bounds must start at 0, 0) as a final render on the global thread
// pool. The destination has the source's pixel format.
template <typename T> RenderOutcome<T> RenderImage(const Image<T>& source, const RenderSpec& spec);

// Renders through a pipeline whose only tile is tile, for failures that need an impossible
// allocation.
template <typename T> QVResult RenderWithSingleTile(const Image<T>& source, const RenderSpec& spec, const IntRect& tile);

// 64-bit FNV-1a over the samples of image, row by row (padding excluded), with its size.
template <typename T> uint64_t ImageChecksum(const Image<T>& image);

// A small deterministic scene: soft gradients, hard-edged shapes, a thin diagonal line, fine
// texture and a patch of 8 x 8 blocks like a coarse JPEG, with alpha full where the format
// has it. Values are fractions of full scale, so both depths show the same picture.
template <typename T> std::shared_ptr<Image<T>> MakeScene(int width, int height, bool withAlpha);

} // namespace testrender
