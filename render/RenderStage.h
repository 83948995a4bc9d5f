// One step of a render pipeline's work on an output tile.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "render/RenderContext.h"
#include "render/RenderStageTask.h"

#include <memory>

// A stage says which part of the source it needs and at which size, and splits its work on a
// tile into tasks. Stages hold no per-render state: everything per render lives in the
// RenderContext and in the tasks.
template <class T> class RenderStage {
public:
    virtual ~RenderStage() = default;

    // The tasks for the context's current output tile, for at most threadCount threads.
    virtual RenderStageTaskList<T> CreateTasks(int threadCount, RenderContext<T>& context) = 0;

    // Which source the stage wants for this tile: the whole source resampled to inputSize,
    // and the part inputRect of that (in resampled pixels). Both arrive preset (inputSize to
    // the scaled layer size, inputRect empty); a stage may leave either unchanged. An empty
    // inputRect fetches nothing.
    virtual void GetInputRect(const IntRect& tile, const IntRect& region, const RenderContext<T>& context,
        Vector2<int>& inputSize, IntRect& inputRect)
        = 0;

    // Whether the executor copies the fetched input into the tile, over their overlap, before
    // the tasks run. A stage whose tasks write every sample of the tile without reading what it
    // held answers false, and the tile keeps what it had: the copy would only be overwritten.
    virtual bool CopiesInputIntoTile(const RenderContext<T>& context) const
    {
        (void)context;
        return true;
    }

    // An optional extra buffer the executor fills with the source resampled to the buffer's
    // bounds. The default asks for none.
    virtual std::shared_ptr<QVImageBuffer> CreateAuxiliaryInput(
        const PixelOrganization& format, const RenderContext<T>& context)
    {
        (void)format;
        (void)context;
        return nullptr;
    }

    // Work for a later tile that needs nothing but that tile's input (a view of the source) and
    // what the render decided, made ahead while the tile before still runs. The executor calls
    // it on a pool thread, with a copy of the context whose input and tile are unset, while it
    // goes on with other calls to the pipeline's stages: it must only read the stage. What it
    // returns reaches this stage's CreateTasks for that tile in context.prepared, which may use
    // it in place of making it again. A failure or an abort may throw: the tile then goes
    // without. The default makes nothing.
    virtual std::shared_ptr<const void> PrepareTile(
        int threadCount, const RenderContext<T>& context, const Image<T>& input, const IntRect& tile)
    {
        (void)threadCount;
        (void)context;
        (void)input;
        (void)tile;
        return nullptr;
    }

    // Whether the stage's tasks, as the last stage, hand their finished parts to the context's
    // finishedParts when it is set, instead of writing them into the tile. The default does not.
    virtual bool HandsOverParts() const { return false; }

    // Whether the stage's tasks and its PrepareTile hold the source rows they read through the
    // context's sourceRows, each for as long as it reads them, rather than the executor holding
    // the whole input while the stage runs. The default does not.
    virtual bool HoldsSourceRows() const { return false; }

    // This stage's share of a tile's progress, relative to the other stages' weights.
    virtual double GetProgressWeight(const RenderContext<T>& context) = 0;
};
