// The task of the resize stage: renders one strip of the output tile through the resize passes
// (reduction, or repaired triangulation enlargement, then texture, sharpening, output
// sharpening and grain).
#pragma once

#include "base/FilterParameters.h"
#include "base/QVImageBuffer.h"
#include "base/ScratchArena.h"
#include "base/SingleChannelImage.h"
#include "render/TileRenderStageTask.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class AbortTester;
class SourceRowSupply;
template <class T> class ResizeRenderStage;

// What every strip of a tile would otherwise compute for itself from the tile's whole input:
// made once per tile, split over the threads, and then only read by the strips.
template <class T> struct ResizeTileInputs {
    // Luminance of the input, over the input's bounds; empty when no strip enlarges.
    std::shared_ptr<const SingleChannelImage<T>> luminance;
    // The texture mask made from that luminance (normalised over the whole tile input); empty
    // when the texture pass does not run.
    std::shared_ptr<const SingleChannelImage<T>> textureMask;
    // The texture response's pages, kept for the strips' first blocks (ScratchArena::SharedPages)
    // as long as the strips hold these inputs.
    std::shared_ptr<ScratchArena::SharedPages> responsePages;
};

// The tile inputs for input: the luminance when enlarge is set, and the texture mask of the
// given strength when texture is set too. The luminance rows are split over up to threadCount
// threads of the global pool. firstStripBytes (0 for none) is what the strips' first blocks take
// at least: as much of the texture response's pages is kept for them. sourceRows (may be null):
// the supply whose rows input views, each band of rows held while its luminance is made.
template <class T>
std::shared_ptr<const ResizeTileInputs<T>> ComputeResizeTileInputs(const Image<T>& input, bool enlarge,
    bool texture, float textureStrength, int threadCount, AbortTester& abortTester, size_t firstStripBytes = 0,
    SourceRowSupply* sourceRows = nullptr);

// Shared by the strip tasks of a tile. Strips take their working images from their thread's
// scratch arena (ScratchArena.h), which keeps them for the thread's next strip of the tile; a
// thread that ends a strip when no strip of the tile is left to start gives its cached blocks
// back (the next tile's planes would otherwise be made beside them), and once the render is
// over (the last task of its last tile, or of a tile whose strip failed, is gone), every
// thread's cached blocks go back to the system.
struct ResizeScratchRelease {
    explicit ResizeScratchRelease(bool lastTile, int strips = 0)
        : release(lastTile)
        , unstarted(strips)
    {
    }
    ~ResizeScratchRelease();
    ResizeScratchRelease(const ResizeScratchRelease&) = delete;
    ResizeScratchRelease& operator=(const ResizeScratchRelease&) = delete;

    std::atomic<bool> release;
    // Strips of the tile not yet started.
    std::atomic<int> unstarted;
};

// Shared by the strip tasks of a tile: as strips finish, gives the rows of the tile's shared
// planes (ResizeTileInputs' luminance and texture mask) that no strip left to finish reads back to
// the system, in whole huge pages (ScratchArena::GiveBackPages), so that the planes take less
// memory the further the tile's strips have come down it. A strip reads the planes only within
// its source region, whose rows it is given here before any strip runs.
class SharedPlaneRelease {
public:
    // planes: the buffers of the shared planes, which owner keeps alive, all over the same rows;
    // firstRows: per strip (by its index), the first of those rows it reads.
    SharedPlaneRelease(std::shared_ptr<const void> owner, std::vector<const QVImageBuffer*> planes,
        const std::vector<int>& firstRows);
    SharedPlaneRelease(const SharedPlaneRelease&) = delete;
    SharedPlaneRelease& operator=(const SharedPlaneRelease&) = delete;

    // The strip of that index has finished (once each): the rows above the first row of every
    // strip not yet finished go back.
    void Finished(size_t strip);

private:
    std::mutex mutex;
    const std::shared_ptr<const void> owner;
    const std::vector<const QVImageBuffer*> planes;
    const std::vector<int> firstRows;
    // The first rows of the strips not yet finished.
    std::multiset<int> unfinished;
    // The rows above this one have gone back.
    int releasedTo;
};

// Shared by the strip tasks of a tile: keeps the working images of the strips that run at once
// within a number of pixels. A strip whose working images cover more than its thread's share
// (only where margins are very wide, PlanStrips) waits until those running leave room for it, or
// until none runs; smaller strips never wait.
class StripWorkingGate {
public:
    // capacity: the pixels all strips together may cover; share: what a strip may cover without
    // waiting (capacity over the thread count, or a strip's budget when that is more).
    StripWorkingGate(int64_t capacity, int64_t share);
    StripWorkingGate(const StripWorkingGate&) = delete;
    StripWorkingGate& operator=(const StripWorkingGate&) = delete;

    // Whether a strip of this many working pixels goes through the gate.
    bool Holds(int64_t pixels) const { return pixels > share; }
    // Waits until pixels fit beside those of the strips inside (or none is inside), polling the
    // abort tester every few milliseconds (an abort throws RenderAbortException), then counts
    // them in.
    void Enter(int64_t pixels, AbortTester& abortTester);
    void Leave(int64_t pixels);

private:
    const int64_t capacity;
    const int64_t share;
    int64_t inside = 0;
    std::mutex mutex;
    std::condition_variable left;
};

template <class T>
class ResizeRenderStageTask : public TileRenderStageTask<T> {
public:
    // tileInputs: the tile's shared inputs, or none for a task that makes its own.
    // scratchRelease: the tile's release of the scratch arenas, or none.
    // workingGate: the tile's gate, or none for a strip that never waits.
    // planeRelease: the tile's release of its shared planes' rows, or none; stripIndex: this
    // strip's index there.
    ResizeRenderStageTask(RenderStage<T>* owningStage, RenderContext<T>* renderContext,
        std::shared_ptr<Image<T>> taskImage = nullptr, std::shared_ptr<const ResizeTileInputs<T>> tileInputs = nullptr,
        std::shared_ptr<ResizeScratchRelease> scratchRelease = nullptr,
        std::shared_ptr<StripWorkingGate> workingGate = nullptr,
        std::shared_ptr<SharedPlaneRelease> planeRelease = nullptr, size_t stripIndex = 0)
        : TileRenderStageTask<T>(owningStage, renderContext, std::move(taskImage))
        , shared(std::move(tileInputs))
        , scratch(std::move(scratchRelease))
        , gate(std::move(workingGate))
        , planes(std::move(planeRelease))
        , index(stripIndex)
    {
    }

    // Writes the strip (`image`) from the context's input image (or hands its samples to the
    // context's finishedParts, when set); reports through the task's sink; ends by exception
    // on abort or failure, leaving the strip as it was. Its working
    // images come from the thread's scratch arena, except those of a strip that goes through
    // the gate: they go back to the system when it ends, so that a thread keeps no such strip's
    // blocks while others run.
    void Run() override;

private:
    ResizeRenderStage<T>& Stage() const;
    void RunStrip();

    std::shared_ptr<const ResizeTileInputs<T>> shared;
    std::shared_ptr<ResizeScratchRelease> scratch;
    std::shared_ptr<StripWorkingGate> gate;
    std::shared_ptr<SharedPlaneRelease> planes;
    size_t index;
};

extern template class ResizeRenderStageTask<uint8_t>;
extern template class ResizeRenderStageTask<uint16_t>;
