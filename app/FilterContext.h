// What a preview, a control or a dialog uses of the filter it works for.
#pragma once

#include "base/FilterParameters.h"
#include "base/Vector2.h"

#include <memory>

class Filter;
class IHostAdapter;

// The host adapter, the filter and the current parameter map, handed to an object when it is
// made. Whoever hands them over (the program start's filter object) keeps all three alive, and the
// map at its place, for as long as the receiver lives. Any may be null; the receiver then does
// without it.
struct FilterContext {
    IHostAdapter* host = nullptr;
    std::shared_ptr<Filter> filter;
    const FilterParameters* parameters = nullptr;

    // The filter's full-resolution preview size (render mode 2) for the host's layer (empty without
    // a host) and the current map; (0, 0) without a filter or a map.
    Vector2<int> OutputSizeOfCurrentImage() const;
};
