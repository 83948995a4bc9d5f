// An ordered list of render stages plus the tiling of the output.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "render/RenderStage.h"

struct RenderPlan;

#include <atomic>
#include <memory>
#include <vector>

// Executors drive a pipeline in this order: Reset(true) and Prepare(parameters) once per
// render; then for each tile of GetTiles(outputRect), in list order, every stage in list
// order. A pipeline lives as long as its filter, across many renders; its stages live as
// long as the pipeline. A pipeline serves one render at a time (see RenderPipelineLease).
template <class T> class RenderPipeline {
public:
    using StageList = std::vector<std::shared_ptr<RenderStage<T>>>;

    static constexpr int kDefaultTileSide = 1000;

    RenderPipeline() = default;
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;
    // Releases the stages from the last to the first.
    virtual ~RenderPipeline();

    // Run before a render's first tile. Empty here.
    virtual void Prepare(const FilterParameters& parameters);
    // Run at the start of a render; forget = true drops state kept from earlier renders.
    virtual void Reset(bool forget);
    // Tiles covering outputRect, in render order: squares of side 1000 walked from the
    // bottom row upwards, partial tiles on the right and on top. None for an empty rectangle.
    virtual IntRectList GetTiles(const IntRect& outputRect);
    // GetTiles(outputRect) for a render with this plan, which the override reads through
    // TilePlan() while it runs.
    IntRectList GetTiles(const IntRect& outputRect, const RenderPlan& plan)
    {
        struct Scope {
            const RenderPlan*& slot;
            ~Scope() { slot = nullptr; }
        } scope { tilePlan };
        tilePlan = &plan;
        return GetTiles(outputRect);
    }

    const StageList& Stages() const { return stages; }

    // A new pipeline of the same kind with no per-render state, for a render that finds this
    // one in use. None when this kind cannot make one.
    virtual std::shared_ptr<RenderPipeline<T>> CreateFresh() const { return nullptr; }

    // Claims the pipeline for one render; false when another render holds it.
    bool TryAcquire() { return !inUse.exchange(true); }
    void Release() { inUse.store(false); }
    bool IsInUse() const { return inUse.load(); }

protected:
    void AppendStage(std::shared_ptr<RenderStage<T>> stage) { stages.push_back(std::move(stage)); }
    // The plan of the render whose tiles are being cut, or null outside GetTiles(r, plan).
    const RenderPlan* TilePlan() const { return tilePlan; }

    StageList stages;

private:
    std::atomic<bool> inUse { false };
    const RenderPlan* tilePlan = nullptr;
};

// Holds a pipeline for the scope of one render, so that per-render state kept in the
// pipeline (such as a whole-image analysis) is never shared by two renders at once.
template <class T> class RenderPipelineLease {
public:
    explicit RenderPipelineLease(RenderPipeline<T>& pipeline)
        : held(pipeline.TryAcquire() ? &pipeline : nullptr)
    {
    }
    ~RenderPipelineLease()
    {
        if (held)
            held->Release();
    }
    RenderPipelineLease(const RenderPipelineLease&) = delete;
    RenderPipelineLease& operator=(const RenderPipelineLease&) = delete;

    bool Acquired() const { return held != nullptr; }

private:
    RenderPipeline<T>* held;
};

extern template class RenderPipeline<unsigned char>;
extern template class RenderPipeline<unsigned short>;
