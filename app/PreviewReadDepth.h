// The guard against re-entrant preview pixel reads on the GUI thread.
#pragma once

// Preview reads of source pixels in progress. A read raises it for its duration; a read that finds
// it above 0 is skipped, because a host adapter may process events while it waits for pixels and a
// paint during that wait must not start a second read. GUI thread only.
extern int gPreviewReadDepth;

// Raises gPreviewReadDepth for its scope.
class PreviewReadScope {
public:
    PreviewReadScope() { ++gPreviewReadDepth; }
    ~PreviewReadScope() { --gPreviewReadDepth; }
    PreviewReadScope(const PreviewReadScope&) = delete;
    PreviewReadScope& operator=(const PreviewReadScope&) = delete;
};
