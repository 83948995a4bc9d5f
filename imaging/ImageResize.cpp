// Tiles of a buffer scaling job, their parallel run and the combination of their results.
#include "imaging/ImageResize.h"

#include "imaging/ResampleImage.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <new>

namespace {

// The non-empty cells among the first count of the near-square division. A destination smaller
// than the grid gets degenerate cells stretched over each other; tiles must not overlap (two
// threads would write the same pixels), so such a division falls back to one tile.
IntRectList TileCells(const IntRect& bounds, unsigned count)
{
    // The division may return more cells than asked for, so the loop below also stops at count.
    const IntRectList all = bounds.DivideIntoSquares(count);
    IntRectList cells;
    int64_t area = 0;
    for (size_t i = 0; i < all.size() && i < count; ++i) {
        if (all[i].Area() == 0)
            continue;
        // Every accepted cell is compared with the new one; a single overlap discards the whole
        // division in favour of one tile.
        for (const IntRect& taken : cells) {
            if (taken.Overlaps(all[i]))
                return IntRectList { bounds };
        }
        cells.push_back(all[i]);
        area += all[i].Area();
    }
    // Without overlaps, a total area that differs from the bounds means the cells do not cover the
    // destination exactly, for example when cells beyond count were left out. One tile over the
    // full bounds then does the job. If no cell has any area, the list stays empty.
    if (!cells.empty() && area != bounds.Area())
        return IntRectList { bounds };
    return cells;
}

} // namespace

namespace ImageResize {

template <typename T>
ScaleTileList<T> MakeScaleTiles(const std::shared_ptr<Image<T>>& destination,
    const std::shared_ptr<const Image<T>>& source, const IntRect& sourceRect, const IntRect& destinationRect,
    int filterType, int maxTiles)
{
    // Raising the value to 1 before the cast keeps a negative maxTiles from turning into a huge
    // unsigned count.
    const unsigned count = static_cast<unsigned>(std::max(maxTiles, 1));
    const IntRectList cells = TileCells(destination->Bounds(), count);
    ScaleTileList<T> items;
    items.reserve(cells.size());
    for (const IntRect& cell : cells) {
        auto item = std::make_shared<ScaleTileData<T>>();
        item->destinationTile = destination->SharedSubImage(cell);
        item->source = source;
        // Both rectangles are those of the whole job, not cut to the cell. Only destinationTile
        // differs between items.
        item->sourceRect = sourceRect;
        item->destinationRect = destinationRect;
        item->filterType = filterType;
        items.push_back(std::move(item));
    }
    return items;
}

template <typename T> QVResult ScaleTile<T>::operator()(const std::shared_ptr<ScaleTileData<T>>& item) const
{
    // Exceptions are turned into a result code here, inside the worker, so that the reduction
    // receives one code for every tile.
    return RunCapturingResult([&item] {
        ResampleImage(
            *item->destinationTile, *item->source, item->sourceRect, item->destinationRect, item->filterType);
    });
}

// The outcome does not depend on the order in which tiles finish: out of memory is always stored,
// and a failure is stored only when out of memory is not already there. Failed, out of memory,
// success and out of memory, failed, success both end as out of memory.
void ReduceScaleResults(QVResult& total, const QVResult& tileResult)
{
    switch (tileResult.Code()) {
    case QVResult::kOutOfMemory:
        total = QVResult(QVResult::kOutOfMemory);
        break;
    // An aborted tile is folded in as kFailed, so kAborted never becomes the total.
    case QVResult::kAborted:
    case QVResult::kFailed:
        if (total.Code() != QVResult::kOutOfMemory)
            total = QVResult(QVResult::kFailed);
        break;
    default:
        break;
    }
}

namespace {

    template <typename T>
    QVResult ScaleTyped(QVImageBuffer& destination, const QVImageBuffer& source,
        const PixelOrganization& pixelFormat, const IntRect& sourceRect, const IntRect& destinationRect,
        int maxTiles)
    {
        auto destinationView = std::make_shared<Image<T>>(Image<T>::View(destination, pixelFormat));
        auto sourceView = std::make_shared<const Image<T>>(Image<T>::View(source, pixelFormat));
        const ScaleTileList<T> items = MakeScaleTiles<T>(
            destinationView, sourceView, sourceRect, destinationRect, kResampleTriangle, maxTiles);
        // A destination without any area produces no tiles, which counts as success and never
        // involves the thread pool.
        if (items.empty())
            return QVResult(QVResult::kSuccess);
        // The call blocks until the last tile is reduced, so the views and buffers stay alive
        // while workers use them. Results may be folded in any order, and SequentialReduce lets
        // only one thread at a time run the reduction, so total needs no lock.
        return QtConcurrent::blockingMappedReduced<QVResult>(items.begin(), items.end(), ScaleTile<T>(),
            ReduceScaleResults, QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    }

} // namespace

QVResult ScaleBuffer(QVImageBuffer& destination, const QVImageBuffer& source, int bytesPerSample,
    const PixelOrganization& pixelFormat, const IntRect& sourceRect, const IntRect& destinationRect,
    int maxTiles)
{
    // The sample size selects the type through which both buffers are viewed, so source and
    // destination must share it.
    switch (bytesPerSample) {
    case 1:
        return ScaleTyped<uint8_t>(destination, source, pixelFormat, sourceRect, destinationRect, maxTiles);
    case 2:
        return ScaleTyped<uint16_t>(destination, source, pixelFormat, sourceRect, destinationRect, maxTiles);
    default:
        return QVResult(QVResult::kFailed);
    }
}

template ScaleTileList<uint8_t> MakeScaleTiles<uint8_t>(const std::shared_ptr<Image<uint8_t>>&,
    const std::shared_ptr<const Image<uint8_t>>&, const IntRect&, const IntRect&, int, int);
template ScaleTileList<uint16_t> MakeScaleTiles<uint16_t>(const std::shared_ptr<Image<uint16_t>>&,
    const std::shared_ptr<const Image<uint16_t>>&, const IntRect&, const IntRect&, int, int);
template class ScaleTile<uint8_t>;
template class ScaleTile<uint16_t>;

} // namespace ImageResize
