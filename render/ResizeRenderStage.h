// Second stage of the product pipeline: resizes each output tile in strips, one task per strip,
// from the part of the source the tile needs.
#pragma once

#include "render/RenderStage.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

class StripWorkingGate;
template <class T> class TolvanRenderPipeline;

// How a tile is cut: rows of strips, each row cut into columns.
struct StripLayout {
    int rows = 1;
    int columns = 1;
};

// Where a strip's working image lies: the strip's own part grown by the working margin on every
// side, cut at the output's edges. Sides and counts in pixels, 64-bit.
struct StripReach {
    // An output too large to reach (none given).
    static constexpr int64_t kNoEdge = int64_t(1) << 40;

    int64_t margin = 0;
    int64_t outputWidth = kNoEdge;
    int64_t outputHeight = kNoEdge;

    StripReach() = default;
    // A negative margin counts as none; an empty output as one without edges.
    StripReach(int margin, const IntRect& output);

    // The sides and the pixels of the working image of a strip whose own part is width × height.
    int64_t WorkingWidth(int64_t width) const { return std::min(width + 2 * margin, outputWidth); }
    int64_t WorkingHeight(int64_t height) const { return std::min(height + 2 * margin, outputHeight); }
    int64_t WorkingPixels(int64_t width, int64_t height) const { return WorkingWidth(width) * WorkingHeight(height); }
    // The pixels of the output, which no working image exceeds (the largest value without edges).
    int64_t OutputPixels() const
    {
        return outputWidth >= kNoEdge || outputHeight >= kNoEdge ? std::numeric_limits<int64_t>::max()
                                                                 : outputWidth * outputHeight;
    }
};

template <class T>
class ResizeRenderStage : public RenderStage<T> {
public:
    // Strips are never cut under this many rows: fewer strips are made instead, so a strip's
    // quality never falls back to nearest neighbour because of the thread count.
    static constexpr int kMinimumStripRows = 4;
    // The pixels (strip and margin) one strip's working images may cover, at enlargements of
    // about 2.8x and more: the working set of a strip, and so the memory of the resize stage, is
    // bounded by it and by the thread count, never by the tile. The budget is one of bytes, so
    // 8-bit strips cover twice the pixels of 16-bit ones: larger strips spend less of their work
    // on margins (a 4x strip's margin is about 60 output pixels a side), smaller ones hold less
    // per thread, and their rows, each final only once every strip across it is, wait for the
    // writer in shorter bands (at 4x on 8 threads, twice this budget took about 100 MB more at
    // the same speed). Smaller scales get a smaller budget (StripWorkingBudget), as their
    // triangulation meshes take more bytes per output pixel. A tile whose strips, one per
    // thread, would be larger is cut into columns and into as many rows as the budget asks; the
    // strips then queue on the pool.
    static constexpr int64_t kStripWorkingPixels = (int64_t(1) << 20) / int64_t(sizeof(T));
    static constexpr int64_t kLeastStripWorkingPixels = int64_t(1) << 18;
    // Below the budget's full size a strip holds kStripWorkingPixels × scale² / this. A strip's
    // mesh takes about 46 bytes per source pixel, its images about nine samples per output pixel;
    // these keep the bytes of a 2x strip (about 17 MB at 8 bits, 11 MB at 16) where meshes of 96
    // bytes per pixel and an eighth of scale² put them, with strips 1.6 (8-bit) and 1.33 (16-bit)
    // times as large, whose margins take less of their work.
    static constexpr double kSmallScaleDivisor = sizeof(T) == 1 ? 5.0 : 6.0;
    // The pixels the strips running at once on all threads may cover together. Each thread
    // keeps a strip's working images and mesh mapped between strips, so past
    // kRenderWorkingPixels / kStripWorkingPixels threads (eight) every strip gets an equal share
    // of this instead: the resize stage's memory then stops growing with the thread count
    // (at 4x 8-bit, each thread added held about 13 MB), while up to eight threads, where the
    // larger strips' smaller margins save the most work, the strips stay as they were.
    static constexpr int64_t kRenderWorkingPixels = 8 * kStripWorkingPixels;
    // A tile cut past the budget gets at least this many strips per thread (when there are
    // several threads), fewer rows of strips than threads when its columns already give that.
    static constexpr int kStripsPerThread = 3;
    // The most pixels a strip's working images cover when its margins are so wide (at
    // enlargements of about 40x and more, where the sharpening reaches hundreds of pixels) that
    // square strips of four margins a side would cover more: a strip is then at most this large
    // (its own part at least half a margin a side, so past about 250x at 16 bits and 350x at 8 a
    // strip exceeds it), and such strips run fewer at a time than there are threads, so that
    // those running together cover at most kRenderWorkingPixels, or one strip alone.
    static constexpr int64_t kWideMarginStripPixels = 32 * kStripWorkingPixels;
    // The pixels that strips larger than their thread's share of kRenderWorkingPixels may cover
    // together while they run (one such strip alone may cover more).
    static constexpr int64_t kWideMarginWorkingPixels = 32 * kStripWorkingPixels;

    // The side of the working image of a square strip whose margins are wide for strips about
    // widest pixels wide (the budget's square root): four margins, so that at most half of each
    // side is margin; where that covers more than kWideMarginStripPixels, as large as that holds,
    // but never so small that the strip keeps less than half a margin (and kMinimumStripRows)
    // of its own a side; never under widest. PlanStrips cuts such strips, and MostWorkingPixels
    // counts them.
    static int64_t SquareStripSide(int64_t widest, int margin);
    // The working pixels a strip may cover without waiting at the tile's gate: its thread's share
    // of kRenderWorkingPixels, or the budget when that is more.
    static int64_t StripShare(int threadCount, int64_t budget);
    // How many strips of stripPixels working pixels run at once on threadCount threads: all
    // threads for strips within their share (StripShare), else as many as kWideMarginWorkingPixels
    // holds, at least one.
    static int64_t MostStripsTogether(int64_t stripPixels, int threadCount, int64_t budget);
    // The gate the strips of one tile pass (ResizeRenderStageTask): strips within StripShare go
    // through at once, larger ones together within kWideMarginWorkingPixels, or one alone.
    static std::shared_ptr<StripWorkingGate> MakeStripGate(int threadCount, int64_t budget);

    // kStripWorkingPixels times scale² / kSmallScaleDivisor, held to
    // kLeastStripWorkingPixels..kStripWorkingPixels, and to kRenderWorkingPixels / threadCount (but
    // never under kLeastStripWorkingPixels).
    static int64_t StripWorkingBudget(double scale, int threadCount);
    // The cut of tile for threadCount threads when a strip's working image reaches margin
    // pixels beyond it: one row of strips per thread (fewer when that would cut strips under
    // kMinimumStripRows), or, past budget working pixels, strips in columns about sqrt(budget)
    // wide and as many rows as the budget asks, at least kStripsPerThread strips per thread,
    // none under kMinimumStripRows rows or columns. Where those strips would have fewer rows of
    // their own than of margin, they are square instead, at least four margins a side (so then
    // up to 16 margin² working pixels, past the budget), or, where that is more than
    // kWideMarginStripPixels, as large as that allows while their own part keeps half a margin
    // a side. So a strip's working images never grow with the tile, whatever the margins.
    // Working images end at the output's edges (output; none when empty): where they clip
    // every strip's alike, fewer strips are made.
    static StripLayout PlanStrips(
        const IntRect& tile, int threadCount, int margin, int64_t budget, const IntRect& output = IntRect());
    // The rows of strips of tile cut as layout says, top to bottom: layout.rows rows of equal
    // height, except that when the strips queue on the pool (more of them than threads) the last
    // row is cut into two of half its height, if they keep kMinimumStripRows and the row is more
    // than two margins high (halves of a lower one would spend most of their work on margins).
    // The last strips to start are then shorter, so the threads run out of work more evenly at
    // the tile's end, and a writer that takes the image top down has half as many rows left once
    // the last strip ends.
    static IntRectList StripRows(const IntRect& tile, const StripLayout& layout, int threadCount, int margin = 0);
    // The strips of tile cut as layout says, top to bottom and left to right: each of StripRows
    // cut into layout.columns columns of equal width, but the last, which takes what is left.
    static IntRectList Strips(const IntRect& tile, const StripLayout& layout, int threadCount, int margin = 0);

    // The most working pixels the strips of one render on threadCount threads cover at once, for
    // strips whose working images reach margin pixels beyond them in an output of that size:
    // kRenderWorkingPixels for those within their threads' shares, then up to
    // kWideMarginWorkingPixels of larger ones or one lone strip; and never more than one of the
    // largest strips (within the output) per thread, since the working images of strips running
    // at once may overlap.
    static int64_t MostWorkingPixels(int margin, const Vector2<int>& outputSize, int threadCount);

    explicit ResizeRenderStage(TolvanRenderPipeline<T>* owner)
        : pipeline(owner)
    {
    }

    RenderStageTaskList<T> CreateTasks(int threadCount, RenderContext<T>& context) override
    {
        return CreateStripTasks(threadCount, context);
    }
    // One task per strip of the context's output tile (PlanStrips), top to bottom and left to
    // right; each task's image is a view of its strip of the tile. The inputs the strips share
    // (ResizeTileInputs) are the ones prepared for this tile and input (context.prepared), or
    // are made here, once for the tile, split over the threads.
    RenderStageTaskList<T> CreateStripTasks(int threadCount, RenderContext<T>& context);
    // The tile's shared inputs (ResizeTileInputs), made from input alone.
    std::shared_ptr<const void> PrepareTile(
        int threadCount, const RenderContext<T>& context, const Image<T>& input, const IntRect& tile) override;
    // The resize input rectangle of the tile, at render scale; the input size is left as preset.
    void GetInputRect(const IntRect& tile, const IntRect& region, const RenderContext<T>& context,
        Vector2<int>& inputSize, IntRect& inputRect) override;
    double GetProgressWeight(const RenderContext<T>&) override { return 1.0; }
    // The strips cover the tile and each writes every sample of its part from the input alone.
    bool CopiesInputIntoTile(const RenderContext<T>&) const override { return false; }
    // Its tile inputs hold the rows of each band of the luminance they make, and each strip the
    // rows of its source region (ResizeRenderStageTask).
    bool HoldsSourceRows() const override { return true; }
    bool HandsOverParts() const override { return true; }

    TolvanRenderPipeline<T>* pipeline;
};

// The threads a final render runs on: requested, or as many as this computer runs at once when
// requested is 0 or less.
int RenderThreadCount(int requested);
// The most bytes the resize strips of a render hold at once (their working images, meshes and
// the planes a tile's strips share), resizing a source of sourceSize to outputSize with these
// parameters (their sharpening sets how far strips reach), channels samples of bytesPerSample
// bytes a pixel, on threadCount threads (0: as many as this computer runs at once, as a final
// render takes by default). An estimate from above, for judging up front whether a render fits.
int64_t ResizeWorkingMemoryBytes(const FilterParameters& parameters, const Vector2<int>& sourceSize,
    const Vector2<int>& outputSize, int channels, int bytesPerSample, int threadCount = 0);

extern template class ResizeRenderStage<uint8_t>;
extern template class ResizeRenderStage<uint16_t>;
