// The preview's geometry: where the image lies in the viewport, which part of it is visible, and
// the rectangles each preview tile renders, as pure functions of the view and the image sizes.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/Vector2.h"

#include <QPoint>
#include <QRectF>

#include <cstdint>
#include <memory>

// Terms: output pixels are pixels of the filter's output for the current image (the scene's
// coordinates); view pixels are output pixels times the zoom; tile pixels are view pixels divided
// by the tile's divisor.

// The output size times zoom, each side floor(v × zoom + 0.5) and at least 4.
Vector2<int> ScaledOutputSize(const Vector2<int>& outputSize, double zoom);

// Where the view shows the image.
struct PreviewViewPlacement {
    QPoint origin; // the image's top-left corner in viewport pixels
    QRectF visibleOutputRect; // the visible part of the image, output pixels
    QRectF visibleViewRect; // the same in view pixels
    Vector2<int> viewSize; // the whole image in view pixels (ScaledOutputSize)
};

// For a viewport of viewportWidth × viewportHeight showing exposedRect of the scene: an image
// wider than the viewport starts at the viewport's left edge and is visible from the rounded
// scroll position; a narrower one is centred and visible whole. The same vertically.
PreviewViewPlacement PlacePreviewView(double zoom, const QRectF& exposedRect, const QRectF& sceneRect,
    int viewportWidth, int viewportHeight, const Vector2<int>& outputSize);

// The divisor from view to tile pixels: the integer part of the tile's scale (3 or 1), or 1 at
// zooms of 2 and more.
int PreviewTileDivisor(double tileScale, double zoom);

struct PreviewTileRects {
    int divisor = 1;
    IntRect viewRect; // the whole image, view pixels
    IntRect outputRect; // the filter output the tile renders, tile pixels
    IntRect sourceRect; // the source the tile reads, tile pixels of the source
};

// The rectangles of a tile for the view size (view pixels), the output size of the current image
// and the size of its layer. Above zoom 1 a divisor-1 tile renders the whole output at one output
// pixel per tile pixel from the whole layer; otherwise the output is the view size divided by the
// divisor, and so is the layer when the filter changes the image size (else the source is the
// output). Every side is at least 4.
PreviewTileRects ComputePreviewTileRects(double tileScale, double zoom, const Vector2<int>& viewSize,
    const Vector2<int>& outputSize, const Vector2<int>& layerSize, bool changesImageSize);

// The tile region a visible rectangle needs: its edges divided by the divisor and rounded, grown
// by one pixel on every side, inside outputRect.
IntRect PreviewNeededRegion(const QRectF& visibleRect, int divisor, const IntRect& outputRect);

// The host's selection in a tile's pixels. The low-resolution tile scales it by the view-to-output
// ratio of each axis, rounds, and divides by 3 (by 1 when either ratio is 2 or more); the
// full-resolution tile takes it as it is. The result lies inside sourceRect.
IntRect PreviewSelectionAtTileScale(const IntRect& selection, bool lowResolutionTile, const IntRect& viewRect,
    const Vector2<int>& outputSize, const IntRect& sourceRect);

// True when rect is empty or lies inside visible with each edge rounded half up (left, top,
// left + width, top + height).
bool RectInsideRoundedRect(const IntRect& rect, const QRectF& visible);

// Makes image cover rect with format's pixel organisation. An empty rect releases it. An image of
// the same size and format is only moved to rect and keeps its pixels; otherwise a new, zeroed
// image is made (rows padded to 4 bytes).
void EnsureImage(
    std::shared_ptr<Image<uint8_t>>& image, const PixelOrganization& format, const IntRect& rect);
