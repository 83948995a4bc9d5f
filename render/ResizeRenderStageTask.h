// The task of the resize stage: renders one strip of the output tile through the resize passes
// (reduction, or repaired triangulation enlargement, then texture, sharpening, output
// sharpening and grain).
#pragma once

#include "base/FilterParameters.h"
#include "base/ScratchArena.h"
#include "base/SingleChannelImage.h"
#include "render/TileRenderStageTask.h"

#include <atomic>
#include <memory>

class AbortTester;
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
// at least: as much of the texture response's pages is kept for them.
template <class T>
std::shared_ptr<const ResizeTileInputs<T>> ComputeResizeTileInputs(const Image<T>& input, bool enlarge,
    bool texture, float textureStrength, int threadCount, AbortTester& abortTester, size_t firstStripBytes = 0);

// Shared by the strip tasks of a tile. Strips take their working images from their thread's
// scratch arena (ScratchArena.h), which keeps them for the next strip or tile; once the render
// is over (the last task of its last tile, or of a tile whose strip failed, is gone), every
// thread's cached blocks go back to the system.
struct ResizeScratchRelease {
    explicit ResizeScratchRelease(bool lastTile)
        : release(lastTile)
    {
    }
    ~ResizeScratchRelease();
    ResizeScratchRelease(const ResizeScratchRelease&) = delete;
    ResizeScratchRelease& operator=(const ResizeScratchRelease&) = delete;

    std::atomic<bool> release;
};

template <class T>
class ResizeRenderStageTask : public TileRenderStageTask<T> {
public:
    // tileInputs: the tile's shared inputs, or none for a task that makes its own.
    // scratchRelease: the tile's release of the scratch arenas, or none.
    ResizeRenderStageTask(RenderStage<T>* owningStage, RenderContext<T>* renderContext,
        std::shared_ptr<Image<T>> taskImage = nullptr, std::shared_ptr<const ResizeTileInputs<T>> tileInputs = nullptr,
        std::shared_ptr<ResizeScratchRelease> scratchRelease = nullptr)
        : TileRenderStageTask<T>(owningStage, renderContext, std::move(taskImage))
        , shared(std::move(tileInputs))
        , scratch(std::move(scratchRelease))
    {
    }

    // Writes the strip (`image`) from the context's input image; reports through the task's
    // sink; ends by exception on abort or failure, leaving the strip as it was. Its working
    // images come from the thread's scratch arena.
    void Run() override;

private:
    ResizeRenderStage<T>& Stage() const;
    void RunStrip();

    std::shared_ptr<const ResizeTileInputs<T>> shared;
    std::shared_ptr<ResizeScratchRelease> scratch;
};

extern template class ResizeRenderStageTask<uint8_t>;
extern template class ResizeRenderStageTask<uint16_t>;
