// The eyedropper's screen sampling.
#include "ui/ScreenSampling.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <utility>

namespace {

ScreenSampler& InstalledSampler()
{
    // Built on first use and empty until SetScreenSampler fills it, which
    // SampleThroughInstalledSampler takes as "read the real screen".
    static ScreenSampler sampler;
    return sampler;
}

} // namespace

std::optional<QPoint> CapturePixelOf(
    QPoint global, QRect screenGeometry, qreal devicePixelRatio, QSize captureSize)
{
    // The negated comparison also turns away a ratio that is not a number, which a plain "<= 0"
    // would let through.
    if (!screenGeometry.contains(global) || !(devicePixelRatio > 0))
        return std::nullopt;
    const QPoint local = global - screenGeometry.topLeft();
    // At ratio 1.5, on a screen starting at (1920, 0), the global point (1930, 15) is locally (10,
    // 15) and becomes pixel (15, 22), since 22.5 is floored.
    const QPoint pixel(static_cast<int>(std::floor(local.x() * devicePixelRatio)),
        static_cast<int>(std::floor(local.y() * devicePixelRatio)));
    if (!QRect(QPoint(0, 0), captureSize).contains(pixel))
        return std::nullopt;
    return pixel;
}

std::optional<QRgb> SampleScreenColor(QPoint global)
{
    QScreen* const screen = QGuiApplication::screenAt(global);
    if (!screen)
        return std::nullopt;
    // The whole screen, freshly captured for every sample.
    const QImage capture = screen->grabWindow(0).toImage();
    if (capture.isNull())
        return std::nullopt;
    const std::optional<QPoint> pixel
        = CapturePixelOf(global, screen->geometry(), screen->devicePixelRatio(), capture.size());
    if (!pixel)
        return std::nullopt;
    // The capture's alpha is overwritten, so the result is opaque whatever the image format stores
    // there.
    return capture.pixel(*pixel) | 0xff000000u;
}

ScreenSampler SetScreenSampler(ScreenSampler sampler)
{
    // After the swap the parameter holds the former sampler, which the caller can hand back later
    // to restore it.
    std::swap(sampler, InstalledSampler());
    return sampler;
}

std::optional<QRgb> SampleThroughInstalledSampler(QPoint global)
{
    const ScreenSampler& sampler = InstalledSampler();
    return sampler ? sampler(global) : SampleScreenColor(global);
}
