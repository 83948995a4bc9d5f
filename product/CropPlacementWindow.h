// What the crop placement needs of the editor's window and its preview.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/Vector2.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVariant>

#include <memory>

// The product dialog implements it over the filter window, the preview scene and its view; tests
// give a fake. Everything runs on the GUI thread.
class CropPlacementWindow {
public:
    virtual ~CropPlacementWindow() = default;

    // --- The window's batch images
    // True when the window holds a stored state for at least one batch image.
    virtual bool HasAnyImageState() = 0;
    // The stored source rectangle and pixel format of batch image index; an empty rectangle when
    // none is stored.
    virtual void GetImageState(int index, IntRect& sourceRect, PixelOrganization& format) = 0;
    // Batch image index as an 8-bit image (16-bit images converted); false when there is none or
    // it cannot be had.
    virtual bool FetchImageAsEightBit(int index, std::shared_ptr<Image<unsigned char>>& image) = 0;

    // --- The window's parameters
    // Stores a value in the current map as the user's change (marks the setting modified, passes
    // it to the host's image and the selected batch images, reacts to it).
    virtual void OnUIParameterChanged(int key, const QVariant& value) = 0;
    // Shows the crop (normalised) in the crop rectangle without emitting anything.
    virtual void ShowCropRectangle(const QRectF& crop) = 0;
    // The filter's output size of the host's current image (a side below 1 when it is refused).
    virtual Vector2<int> OutputSizeOfCurrentImage() = 0;

    // --- The preview scene and view
    virtual QRectF SceneRect() = 0;
    virtual void SetSceneRect(const QRectF& rect) = 0;
    // Marks the preview's cached background stale, so that it is drawn anew.
    virtual void MarkBackgroundStale() = 0;
    // Fits the whole scene into the view.
    virtual void ZoomFit() = 0;
    virtual double Zoom() = 0;
    virtual void SetZoomLevel(double zoom) = 0;
    // The view's viewport size in pixels.
    virtual QSize ViewportSize() = 0;
    virtual QPointF MapToScene(const QPoint& viewportPoint) = 0;
    virtual void CenterOn(const QPointF& scenePoint) = 0;
};
