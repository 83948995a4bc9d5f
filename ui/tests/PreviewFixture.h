// Shared set-up of the preview's widget tests: a fake host adapter with an in-memory image, the
// scripted inverting filter served through the process-wide filter object, the scene and its view
// shown offscreen, and helpers that wait for passes and read grabbed pixels.
#pragma once

#include "settings/GeneralFilter.h"
#include "testing/EventWait.h"
#include "testing/FakeFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace previewtest {

inline TemporaryHomes* const gHomes = TemporaryHomes::Install();

inline int argc = 1;
inline char programName[] = "test";
inline char* argv[] = { programName, nullptr };

using ::ProcessEventsUntil;

inline void ProcessPendingEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The view's subclass that lets a test call the protected event handlers directly.
class TestPreviewView : public PreviewView {
public:
    using PreviewView::dropEvent;
    using PreviewView::PreviewView;
};

class PreviewFixture : public testing::Test {
protected:
    void SetUp() override
    {
        filter->initialZoomMode = 0; // the tests choose the zoom
        UseImage(120, 90);
        general = std::make_unique<GeneralFilter>(&host, filter);
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("FilterDialog/Fake/Use Progressive Preview"), false);
    }

    void TearDown() override
    {
        for (const auto& script : filter->scripts)
            script->Release();
        view.reset();
        scene.reset();
        general.reset();
    }

    // An RGB (or, with alpha, RGBA) image of the source pattern; alpha from alphaOf.
    void UseImage(
        int width, int height, bool withAlpha = false, std::function<int(int, int)> alphaOf = nullptr)
    {
        const int channels = withAlpha ? 4 : 3;
        host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, width, height);
        host.pixelFormat = PixelOrganization::MakeRGB(withAlpha);
        host.image = std::make_shared<QVImageBuffer>(IntRect(0, 0, width, height), channels, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < channels; ++s)
                    host.image->PixelAddress(x, y)[s] = static_cast<uint8_t>(
                        s == 3 ? (alphaOf ? alphaOf(x, y) : 255) : ImageFileFixtures::Pattern8(x, y, s));
    }

    // Scene and view of the given widget size, shown.
    void MakeView(int width = 400, int height = 300)
    {
        view.reset();
        scene = std::make_unique<Preview>(nullptr, general->Context());
        view = std::make_unique<TestPreviewView>(&host, scene.get());
        view->resize(width, height);
        view->show();
        ProcessPendingEvents();
    }

    // Zooms, lets the scene configure its tiles and runs both redraw steps to the end of the pass.
    bool RenderAt(double zoom)
    {
        if (zoom == 1.0)
            view->ZoomOneToOne();
        else
            view->setZoomLevel(zoom);
        return RenderAgain();
    }

    bool RenderAgain()
    {
        bool done = false;
        const auto connection
            = QObject::connect(scene.get(), &Preview::PreviewProcessingDone, [&done] { done = true; });
        view->viewport()->repaint();
        scene->RunFilterStep1();
        const bool finished = ProcessEventsUntil([&done] { return done; });
        QObject::disconnect(connection);
        ProcessPendingEvents();
        return finished;
    }

    QImage Grab() { return view->viewport()->grab().toImage(); }

    static std::vector<int> Rgb(const QImage& image, int x, int y)
    {
        const QColor c = image.pixelColor(x, y);
        return { c.red(), c.green(), c.blue() };
    }

    static std::vector<int> Grey(int v) { return { v, v, v }; }

    std::vector<int> Source(int x, int y) const
    {
        const uint8_t* p = host.image->PixelAddress(x, y);
        return { p[0], p[1], p[2] };
    }

    std::vector<int> Inverted(int x, int y) const
    {
        const uint8_t* p = host.image->PixelAddress(x, y);
        return { 255 - p[0], 255 - p[1], 255 - p[2] };
    }

    QApplication application { argc, argv };
    FakeHostAdapter host;
    std::shared_ptr<FakeFilter> filter = std::make_shared<FakeFilter>(1);
    std::unique_ptr<GeneralFilter> general;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<TestPreviewView> view;
};

} // namespace previewtest
