// Base render pipeline: stage ownership and the default square tiling.
#include "render/RenderPipeline.h"

template <class T> RenderPipeline<T>::~RenderPipeline()
{
    // The vector's own destructor promises no order, so the stages are popped one by one; a stage
    // referenced elsewhere outlives this.
    while (!stages.empty())
        stages.pop_back();
}

template <class T> void RenderPipeline<T>::Prepare(const FilterParameters& parameters)
{
    (void)parameters;
}

template <class T> void RenderPipeline<T>::Reset(bool forget)
{
    (void)forget;
}

template <class T> IntRectList RenderPipeline<T>::GetTiles(const IntRect& outputRect)
{
    return outputRect.DivideIntoBlocks(kDefaultTileSide);
}

// The header declares both extern, so a new sample type needs a line there too.
template class RenderPipeline<unsigned char>;
template class RenderPipeline<unsigned short>;
