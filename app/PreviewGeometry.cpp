// Placement, visible parts and tile rectangles of the preview.
#include "app/PreviewGeometry.h"

#include "base/QVMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Cuts toward zero, so 500.8 becomes 500. Values beyond the int range give the largest int when
// positive and 0 when negative.
int Truncate(double v)
{
    // The negated comparison is also true for NaN, which then yields 0; casting such values to int
    // would be undefined.
    if (!(std::fabs(v) < std::numeric_limits<int>::max()))
        return v > 0 ? std::numeric_limits<int>::max() : 0;
    return static_cast<int>(v);
}

// One axis of the placement: origin is in viewport pixels, the visible span in view pixels.
struct AxisPlacement {
    int origin;
    double visibleStart;
    double visibleLength;
};

AxisPlacement PlaceAxis(
    double zoom, double visibleStart, double visibleLength, int viewportLength, int viewLength)
{
    // The start is rounded but the length truncated: at zoom 2, a visible part from 100.3 of
    // length 250.4 gives 201 and 500. An image exactly as long as the viewport takes the centred
    // branch, with origin 0.
    if (viewportLength < viewLength)
        return { 0, static_cast<double>(RoundHalfUpClamped(visibleStart * zoom)),
            static_cast<double>(Truncate(visibleLength * zoom)) };
    return { (viewportLength - viewLength) / 2, 0.0, static_cast<double>(viewLength) };
}

} // namespace

Vector2<int> ScaledOutputSize(const Vector2<int>& outputSize, double zoom)
{
    // A 100 x 1 output at zoom 0.5 gives 50 x 4.
    return Vector2<int>(std::max(4, RoundHalfUpClamped(outputSize.x * zoom)),
        std::max(4, RoundHalfUpClamped(outputSize.y * zoom)));
}

PreviewViewPlacement PlacePreviewView(double zoom, const QRectF& exposedRect, const QRectF& sceneRect,
    int viewportWidth, int viewportHeight, const Vector2<int>& outputSize)
{
    PreviewViewPlacement placement;
    placement.visibleOutputRect = exposedRect.intersected(sceneRect);
    // Must be set before the PlaceAxis calls, which compare it with the viewport to choose their
    // branch.
    placement.viewSize = ScaledOutputSize(outputSize, zoom);
    const QRectF& v = placement.visibleOutputRect;
    const AxisPlacement x = PlaceAxis(zoom, v.x(), v.width(), viewportWidth, placement.viewSize.x);
    const AxisPlacement y = PlaceAxis(zoom, v.y(), v.height(), viewportHeight, placement.viewSize.y);
    placement.origin = QPoint(x.origin, y.origin);
    placement.visibleViewRect = QRectF(x.visibleStart, y.visibleStart, x.visibleLength, y.visibleLength);
    return placement;
}

int PreviewTileDivisor(double tileScale, double zoom)
{
    // A tileScale below 1 truncates to 0; raising it to 1 keeps the divisions by the divisor
    // defined.
    return zoom >= 2 ? 1 : std::max(1, static_cast<int>(tileScale));
}

PreviewTileRects ComputePreviewTileRects(double tileScale, double zoom, const Vector2<int>& viewSize,
    const Vector2<int>& outputSize, const Vector2<int>& layerSize, bool changesImageSize)
{
    PreviewTileRects rects;
    const int f = PreviewTileDivisor(tileScale, zoom);
    rects.divisor = f;
    rects.viewRect = IntRect(0, 0, std::max(4, viewSize.x), std::max(4, viewSize.y));
    if (zoom > 1 && f == 1) {
        rects.outputRect = IntRect(0, 0, std::max(4, outputSize.x), std::max(4, outputSize.y));
        rects.sourceRect = IntRect(0, 0, layerSize.x, layerSize.y);
    } else {
        // Integer division drops the remainder: a view 800 wide at divisor 3 gives 266.
        rects.outputRect = IntRect(0, 0, std::max(4, viewSize.x / f), std::max(4, viewSize.y / f));
        rects.sourceRect = changesImageSize
            ? IntRect(0, 0, std::max(4, layerSize.x / f), std::max(4, layerSize.y / f))
            : rects.outputRect;
    }
    return rects;
}

IntRect PreviewNeededRegion(const QRectF& visibleRect, int divisor, const IntRect& outputRect)
{
    const double f = divisor;
    // With divisor 3, a visible span from 100 to 150 becomes 33 to 50, then 32 to 51 with the
    // margin.
    const IntRect region(RoundHalfUpClamped(visibleRect.x() / f) - 1,
        RoundHalfUpClamped(visibleRect.y() / f) - 1,
        RoundHalfUpClamped((visibleRect.x() + visibleRect.width()) / f) + 1,
        RoundHalfUpClamped((visibleRect.y() + visibleRect.height()) / f) + 1);
    return region.Intersection(outputRect);
}

IntRect PreviewSelectionAtTileScale(const IntRect& selection, bool lowResolutionTile, const IntRect& viewRect,
    const Vector2<int>& outputSize, const IntRect& sourceRect)
{
    IntRect scaled = selection;
    // An output side below 1 would make the ratios divide by zero; the selection is then only
    // clipped.
    if (lowResolutionTile && outputSize.x >= 1 && outputSize.y >= 1) {
        const double e = static_cast<double>(viewRect.Width()) / outputSize.x;
        const double g = static_cast<double>(viewRect.Height()) / outputSize.y;
        // One divisor serves both axes. With a ratio of 0.5, an edge at 101 rounds to 51 and then
        // divides to 17.
        const int d = (e >= 2 || g >= 2) ? 1 : 3;
        scaled
            = IntRect(RoundHalfUpClamped(selection.left * e) / d, RoundHalfUpClamped(selection.top * g) / d,
                RoundHalfUpClamped(selection.right * e) / d, RoundHalfUpClamped(selection.bottom * g) / d);
    }
    return scaled.Intersection(sourceRect);
}

bool RectInsideRoundedRect(const IntRect& rect, const QRectF& visible)
{
    // Rounding can widen the area: a visible span from 0.4 to 10.8 accepts a rect from 0 to 11.
    const IntRect rounded(RoundHalfUpClamped(visible.x()), RoundHalfUpClamped(visible.y()),
        RoundHalfUpClamped(visible.x() + visible.width()),
        RoundHalfUpClamped(visible.y() + visible.height()));
    return rect.EnclosedBy(rounded);
}

void EnsureImage(std::shared_ptr<Image<uint8_t>>& image, const PixelOrganization& format, const IntRect& rect)
{
    // Callers must expect a null image afterwards.
    if (rect.IsEmpty()) {
        image.reset();
        return;
    }
    PixelOrganization wanted = format;
    wanted.UpdateChannels();
    // Position is left out of the test, so a moved image still holds its old pixels and the caller
    // must refill it.
    if (image && image->Width() == rect.Width() && image->Height() == rect.Height()
        && image->format == wanted) {
        image->buffer.bounds = rect;
        return;
    }
    // If Create throws, image keeps what it held before.
    image = Image<uint8_t>::Create(rect, wanted);
}
