// The output size of the current image for a filter context.
#include "app/FilterContext.h"

#include "app/IHostAdapter.h"
#include "filter/Filter.h"

Vector2<int> FilterContext::OutputSizeOfCurrentImage() const
{
    Vector2<int> outputSize(0, 0);
    if (!filter || !parameters)
        return outputSize;
    const IntRect layer = host ? host->GetLayerRect() : IntRect();
    filter->OutputSize(2, *parameters, Vector2<int>(layer.Width(), layer.Height()), outputSize);
    return outputSize;
}
