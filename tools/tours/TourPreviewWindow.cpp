// The tours' preview window.
#include "TourPreviewWindow.h"

#include "TourSupport.h"

#include <QApplication>
#include <QVBoxLayout>

namespace tour {

PreviewWindow::PreviewWindow(IHostAdapter& adapter, const FilterContext& context, const QString& title)
    : scene(nullptr, context)
    , view(&adapter, &scene, &window)
{
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&view);
    window.resize(900, 640);
    rerun.setSingleShot(true);
    // Starting a running timer restarts it, so a burst of changes ends in one redraw, 10 ms after
    // the last.
    rerun.setInterval(10);
    QObject::connect(&rerun, &QTimer::timeout, &scene, &Preview::RunFilterStep1);
    QObject::connect(&view, &PreviewView::geometryChanged, [this] {
        // A pass finished for the old geometry no longer counts, so Shoot has to wait for the
        // next.
        passDone = false;
        rerun.start();
    });
    QObject::connect(&scene, &Preview::forcePipelineRerun, [this] { rerun.start(); });
    QObject::connect(&scene, &Preview::PreviewProcessingDone, [this] { passDone = true; });
    window.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    WaitFor([this] { return scene.Zoom() > 0; });
}

bool PreviewWindow::Shoot(const QString& path)
{
    passDone = false;
    rerun.start();
    // A pass may ask for another when it ends. Waiting for the timer and the renderer as well
    // keeps a half-finished picture out of the grab.
    WaitFor([this] { return passDone && !rerun.isActive() && !scene.Renderer().IsBusy(); });
    Settle(700); // the progress bar stays for half a second after the pass
    return passDone && Save(window.grab(), path);
}

} // namespace tour
