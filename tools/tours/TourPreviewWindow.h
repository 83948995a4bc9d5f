// A bare window with the preview of a host's current image, for the tours that photograph the
// preview: as the filter window does, it runs the redraw step again shortly after the visible
// geometry changed or a pass asked for it, and shoots once a pass has run to its end.
#pragma once

#include "app/FilterContext.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class IHostAdapter;

namespace tour {

class PreviewWindow {
public:
    // A 900 x 640 window of that title, shown; returns once the scene has a zoom.
    PreviewWindow(IHostAdapter& adapter, const FilterContext& context, const QString& title);

    // Renders the current state to the end and writes the window's picture.
    bool Shoot(const QString& path);

    QWidget window;
    Preview scene;
    PreviewView view;

private:
    QTimer rerun;
    bool passDone = false;
};

} // namespace tour
