// The crop rectangle's view of the preview and the filter.
#include "product/widgets/PreviewCropRectangleOwner.h"

#include "app/IHostAdapter.h"
#include "filter/Filter.h"
#include "ui/Preview.h"

// Answers the crop rectangle's questions by asking the scene, the host adapter or the query at
// each call, so nothing is cached and a changed zoom or filter counts from the next call on. A
// missing source gives a neutral value: zoom 0, an empty rectangle or size, false, or an empty
// name.
PreviewCropRectangleOwner::PreviewCropRectangleOwner(
    Preview* previewScene, IHostAdapter* host, std::function<bool()> spaceHeld)
    : scene(previewScene)
    , hostAdapter(host)
    , spaceHeldQuery(std::move(spaceHeld))
{
}

double PreviewCropRectangleOwner::PreviewZoom() const
{
    return scene ? scene->Zoom() : 0.0;
}

QRectF PreviewCropRectangleOwner::PreviewSceneRect() const
{
    return scene ? scene->sceneRect() : QRectF();
}

Vector2<int> PreviewCropRectangleOwner::OutputSize() const
{
    return scene ? scene->OutputSize() : Vector2<int>(0, 0);
}

QSize PreviewCropRectangleOwner::DocumentSize() const
{
    if (!hostAdapter)
        return QSize();
    const IntRect document = hostAdapter->GetDocumentRect();
    return QSize(document.Width(), document.Height());
}

bool PreviewCropRectangleOwner::SpaceHeld() const
{
    // The query is tested first because calling an empty std::function throws.
    return spaceHeldQuery && spaceHeldQuery();
}

QString PreviewCropRectangleOwner::FilterShortName() const
{
    const std::shared_ptr<Filter> filter = scene ? scene->Context().filter : nullptr;
    return filter ? filter->ShortName() : QString();
}
