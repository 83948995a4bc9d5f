// What the in-preview crop rectangle needs of the window that shows it.
#pragma once

#include "base/Vector2.h"

#include <QRectF>
#include <QSize>
#include <QString>

// The product dialog is the owner; PreviewCropRectangleOwner serves it from a preview scene (and
// what the scene was given) and the host adapter. GUI thread only.
class CropRectangleOwner {
public:
    virtual ~CropRectangleOwner() = default;

    // The preview's zoom (display pixels per scene unit) and the scene's rectangle.
    virtual double PreviewZoom() const = 0;
    virtual QRectF PreviewSceneRect() const = 0;
    // The filter's output size of the current image, which the scene follows (a side below 1 when
    // it is refused).
    virtual Vector2<int> OutputSize() const = 0;
    // The current document's size in pixels.
    virtual QSize DocumentSize() const = 0;
    // True while the space bar holds the temporary hand tool.
    virtual bool SpaceHeld() const = 0;
    // The filter's short name: the settings subgroup below "FilterDialog".
    virtual QString FilterShortName() const = 0;
};
