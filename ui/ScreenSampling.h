// Reading the colour of one pixel on the screen, for the eyedropper.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRgb>

#include <functional>
#include <optional>

// The capture pixel of the global position on a screen of geometry (global coordinates) and device
// pixel ratio, whose capture is captureSize pixels; nothing when the position lies outside it.
std::optional<QPoint> CapturePixelOf(
    QPoint global, QRect screenGeometry, qreal devicePixelRatio, QSize captureSize);

// The opaque colour shown at the global position: a capture of the screen under it, read at the
// capture pixel of the position. Nothing where no screen is, or where the platform cannot capture
// the screen (the offscreen platform, Wayland).
std::optional<QRgb> SampleScreenColor(QPoint global);

// What the eyedropper samples through: SampleScreenColor unless another sampler is installed.
// SetScreenSampler installs one (an empty one restores SampleScreenColor) and returns the previous
// one, so tests can stand in for a screen. GUI thread.
using ScreenSampler = std::function<std::optional<QRgb>(QPoint global)>;
ScreenSampler SetScreenSampler(ScreenSampler sampler);
std::optional<QRgb> SampleThroughInstalledSampler(QPoint global);
