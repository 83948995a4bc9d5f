// Parallel scaling of one pixel buffer into another in near-square destination tiles.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/QVResult.h"

#include <memory>
#include <vector>

namespace ImageResize {

// One tile of a scaling job: a non-owning view of the destination over one tile, the shared
// source and the job's rectangles and filter type.
template <typename T> struct ScaleTileData {
    std::shared_ptr<Image<T>> destinationTile;
    std::shared_ptr<const Image<T>> source;
    IntRect sourceRect;
    IntRect destinationRect;
    int filterType = 1;
};

template <typename T> using ScaleTileList = std::vector<std::shared_ptr<ScaleTileData<T>>>;

// At most maxTiles items, one per non-empty cell of the destination's bounds divided into
// maxTiles near-square cells (at least one), in cell order. The tiles never overlap: a
// destination too small for the grid gets one tile. The destination must outlive the items'
// views.
template <typename T>
ScaleTileList<T> MakeScaleTiles(const std::shared_ptr<Image<T>>& destination,
    const std::shared_ptr<const Image<T>>& source, const IntRect& sourceRect, const IntRect& destinationRect,
    int filterType, int maxTiles);

// Resamples one tile. Returns 0, -108 when memory ran out, -1 on any other failure; nothing
// escapes. A failed tile leaves its pixels as they were.
template <typename T> class ScaleTile {
public:
    using result_type = QVResult;
    virtual ~ScaleTile() = default;
    virtual QVResult operator()(const std::shared_ptr<ScaleTileData<T>>& item) const;
};

// Folds one tile's result into total: out of memory (-108) wins over every other failure, and
// a failure (-1, or 1 counted as -1) over success.
void ReduceScaleResults(QVResult& total, const QVResult& tileResult);

// Scales sourceRect of source into destinationRect of destination with the widened triangle
// (filter type 1), both buffers holding samples of bytesPerSample (1 or 2) in pixelFormat, in
// at most maxTiles tiles on the global thread pool. Returns the combined result of the tiles:
// 0, -108 or -1; an unsupported sample size gives -1 and writes nothing. Failures while
// setting up the tiles leave as exceptions (std::bad_alloc, std::invalid_argument).
QVResult ScaleBuffer(QVImageBuffer& destination, const QVImageBuffer& source, int bytesPerSample,
    const PixelOrganization& pixelFormat, const IntRect& sourceRect, const IntRect& destinationRect,
    int maxTiles);

} // namespace ImageResize
