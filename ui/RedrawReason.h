// Why the filter window is asked to redraw its preview.
#pragma once

#include <QMetaType>

// Values outside these three are ignored by the window.
enum RedrawReason : int {
    kRedrawTimerTick = 1, // the redraw timer's tick: time to check the steps
    kRedrawViewGeometryChanged = 2, // the visible part of the image changed (zoom, scroll, resize)
    kRedrawContentChanged = 3, // the content must be rendered again
};

Q_DECLARE_METATYPE(RedrawReason)
