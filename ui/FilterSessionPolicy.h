// What an editor may decide differently from the generic one about its parameters and images.
#pragma once

#include "base/FilterParameters.h"
#include "ui/BatchImageState.h"

class FilterSession;

// The filter session asks its policy at fixed points instead of calling overridable steps of the
// window. Every answer here is the generic editor's; a product derives and replaces what it needs.
// A policy holds no widgets. The session passes itself, so a policy reaches the host, the current
// map and the other state through it. GUI thread only.
class FilterSessionPolicy {
public:
    virtual ~FilterSessionPolicy();

    // Whether an edit of key needs the preview rendered again; true.
    virtual bool ParameterNeedsRedraw(int key);
    // The map a selected batch image takes when the source map is applied to it: the source.
    virtual void MergeParametersIntoImage(
        FilterSession& session, const FilterParameters& source, FilterParameters& imageParameters, int imageId);
    // The map of an image that arrives without one: a copy of the current map.
    virtual void ParametersForNewImage(FilterSession& session, FilterParameters& out);
    // Before the render state of a batch image is stored; nothing.
    virtual void ImageStateStoring(FilterSession& session, int imageId, const BatchImageState& state);
    // Before an image that was loaded anew is shown; nothing.
    virtual void ImageLoadedAnew(FilterSession& session, int imageId);
    // Whether the window starts from the last used setting: unless the host supplied scripted
    // parameters.
    virtual bool ShouldLoadLastSettings(FilterSession& session);
    // Before OK hands the current map back; nothing.
    virtual void PrepareToAccept(FilterSession& session);
    // After the last used or the neutral setting reached the current map; nothing.
    virtual void AdjustLastSettings(FilterSession& session);
    virtual void AdjustNeutralSettings(FilterSession& session);
};
