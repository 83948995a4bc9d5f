// The crop rectangle's owner served by a preview scene and a host adapter.
#pragma once

#include "product/widgets/CropRectangleOwner.h"

#include <functional>

class IHostAdapter;
class Preview;

// Zoom, scene rectangle, output size and the filter's short name from the scene (none: no zoom, no
// output, no name); the document from the host adapter; the space-held flag from a query (none:
// never held). The scene and host outlive it.
class PreviewCropRectangleOwner : public CropRectangleOwner {
public:
    PreviewCropRectangleOwner(
        Preview* scene, IHostAdapter* hostAdapter, std::function<bool()> spaceHeld = {});

    double PreviewZoom() const override;
    QRectF PreviewSceneRect() const override;
    Vector2<int> OutputSize() const override;
    QSize DocumentSize() const override;
    bool SpaceHeld() const override;
    QString FilterShortName() const override;

private:
    Preview* scene;
    IHostAdapter* hostAdapter;
    std::function<bool()> spaceHeldQuery;
};
