// Smart-crop centre, crop re-placement and preview fitting of the product dialog.
#include "product/TolvanCropPlacement.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/CropPlacementWindow.h"
#include "product/SmartCropAnalysis.h"
#include "render/CropModePreference.h"
#include "render/SmartCrop.h"
#include "render/TolvanGeometry.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// How far outside 0..1 a cached centre may lie and still count.
constexpr double kCentreSlack = 1e-6;

const QPointF kMiddle(0.5, 0.5);

// A cached centre counts only when both keys hold finite values inside the unit square; maps from
// outside may hold anything, and -1 means "not computed".
bool CachedCentre(const FilterParameters& map, QPointF& centre)
{
    const auto read = [&map](int key, double& value) {
        if (!map.contains(key))
            return false;
        bool ok = false;
        value = map.value(key).toDouble(&ok);
        return ok && std::isfinite(value) && value >= -kCentreSlack && value <= 1 + kCentreSlack;
    };
    double x = 0;
    double y = 0;
    if (!read(TolvanParameterKeys::kSmartCropCenterX, x) || !read(TolvanParameterKeys::kSmartCropCenterY, y))
        return false;
    centre = QPointF(x, y);
    return true;
}

bool HasArea(const Vector2<int>& size)
{
    return size.x >= 1 && size.y >= 1;
}

} // namespace

TolvanCropPlacement::TolvanCropPlacement(CropPlacementWindow& owner, IHostAdapter* host, QObject* parent)
    : QObject(parent)
    , window(owner)
    , hostAdapter(host)
{
}

QPointF TolvanCropPlacement::ComputeSmartCropCenter(int index, FilterParameters& map)
{
    if (ReadCropModePreference() != kSmartCropMode)
        return kMiddle;
    QPointF cached;
    if (CachedCentre(map, cached))
        return cached;
    if (!hostAdapter || !window.HasAnyImageState())
        return kMiddle;

    // Reading and scaling may fail in many ways, running out of memory among them; every one of
    // them leaves the centre unknown, and the crop then sits in the middle.
    try {
        const bool isCurrent
            = !(hostAdapter->IsStandaloneHost() && hostAdapter->GetCurrentImageID() != index);
        IntRect source;
        PixelOrganization format;
        std::shared_ptr<Image<unsigned char>> fetched;
        if (isCurrent) {
            source = hostAdapter->GetDocumentRect();
            format = hostAdapter->GetPixelFormat(nullptr);
        } else {
            window.GetImageState(index, source, format);
            if (source.IsEmpty() && window.FetchImageAsEightBit(index, fetched) && fetched) {
                source = fetched->Bounds();
                format = fetched->format;
            }
        }
        if (source.IsEmpty())
            return kMiddle;

        const IntRect bounds = SmartCropAnalysisBounds(source);
        if (bounds.IsEmpty())
            return kMiddle;

        std::optional<QPointF> centre;
        if (isCurrent) {
            Image<unsigned char> image(bounds, format);
            if (hostAdapter->ReadPreviewInputPixels(image, bounds.Size(), true) != 0)
                return kMiddle;
            const Vector2<double> estimated = EstimateSmartCropCenter(image);
            if (std::isfinite(estimated.x) && std::isfinite(estimated.y))
                centre = QPointF(estimated.x, estimated.y);
        } else {
            if (!fetched && !(window.FetchImageAsEightBit(index, fetched) && fetched))
                return kMiddle;
            // Resampled from the stored rectangle, as far as the fetched image covers it.
            centre = EstimateSmartCropCentre(*fetched, source.Intersection(fetched->Bounds()), bounds);
        }
        if (!centre)
            return kMiddle;
        SetParameter(map, TolvanParameterKeys::kSmartCropCenterX, centre->x());
        SetParameter(map, TolvanParameterKeys::kSmartCropCenterY, centre->y());
        return *centre;
    } catch (...) {
        return kMiddle;
    }
}

void TolvanCropPlacement::FixUpCropRectangle(FilterParameters& p)
{
    using namespace TolvanParameterKeys;
    const double left = GetDoubleParameter(p, ParameterKeys::kCropLeft);
    const double top = GetDoubleParameter(p, ParameterKeys::kCropTop);
    const double w = GetDoubleParameter(p, ParameterKeys::kCropRight) - left;
    const double h = GetDoubleParameter(p, ParameterKeys::kCropBottom) - top;
    const int ow = GetIntParameter(p, kOriginalWidth);
    const int oh = GetIntParameter(p, kOriginalHeight);
    const int tw = GetIntParameter(p, kWidth);
    const int th = GetIntParameter(p, kHeight);

    // Without sizes and a crop of some extent there is no aspect to compare; the crop stays.
    const bool comparable = ow > 0 && oh > 0 && tw > 0 && th > 0 && w > 0 && h > 0;
    if (comparable) {
        const double cropAspect = (static_cast<double>(ow) * w) / (static_cast<double>(oh) * h);
        const double targetAspect = static_cast<double>(tw) / static_cast<double>(th);
        if (std::abs(cropAspect - targetAspect) >= 1e-4) {
            const int current = hostAdapter ? hostAdapter->GetCurrentImageID() : -1;
            const QPointF centre = ComputeSmartCropCenter(current, p);
            const QRectF crop = CropRectForAspect(QSize(ow, oh), QSize(tw, th), centre);
            SetParameter(p, ParameterKeys::kCropLeft, crop.x());
            SetParameter(p, ParameterKeys::kCropTop, crop.y());
            SetParameter(p, ParameterKeys::kCropRight, crop.x() + crop.width());
            SetParameter(p, ParameterKeys::kCropBottom, crop.y() + crop.height());
            window.ShowCropRectangle(crop);
        }
    }
    window.OnUIParameterChanged(
        ParameterKeys::kCropBottom, GetDoubleParameter(p, ParameterKeys::kCropBottom));
}

bool TolvanCropPlacement::ShouldCropReset(ValueUpdateTrigger::source_type reason)
{
    return reason == ValueUpdateTrigger::kUserEdit || reason == ValueUpdateTrigger::kReloadedFromParameters
        || reason == ValueUpdateTrigger::kAspectRatioKept;
}

void TolvanCropPlacement::FitSceneToOutputSize()
{
    const Vector2<int> size = window.OutputSizeOfCurrentImage();
    // A refused size leaves the scene and the zoom as they are.
    if (!HasArea(size))
        return;
    const QRectF output(0, 0, size.x, size.y);
    if (window.SceneRect() == output) {
        window.MarkBackgroundStale();
        return;
    }
    window.SetSceneRect(output);
    window.MarkBackgroundStale();
    window.ZoomFit();
}

void TolvanCropPlacement::UpdateZoomAfterCropRectangleSizeChanged()
{
    const Vector2<int> size = window.OutputSizeOfCurrentImage();
    if (!HasArea(size))
        return;
    const QSize viewport = window.ViewportSize();
    const QPointF middle = window.MapToScene(QPoint(viewport.width() / 2, viewport.height() / 2));
    const QRectF old = window.SceneRect();
    window.SetSceneRect(QRectF(0, 0, size.x, size.y));
    const double f = std::max(old.width() / size.x, old.height() / size.y);
    // A scene without area before has no part of the image to keep in view.
    if (!(f > 0) || !std::isfinite(f)) {
        window.MarkBackgroundStale();
        window.ZoomFit();
        return;
    }
    window.SetZoomLevel(f * window.Zoom());
    window.CenterOn(QPointF((middle.x() - 8) / f, (middle.y() - 8) / f));
}
