// The preview as a new user meets it: the stand-alone adapter opens a photograph, the product filter
// doubles it, the quick pass shows before the full one, and at 1:1 the preview shows what the final
// render makes of the same settings. An editor started without files shows a white view.
#include "app/FinalRenderJob.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

bool ProcessEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done()) {
        if (deadline.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A smooth picture with some detail, as a photograph has.
uint32_t Landscape(int x, int y, int s)
{
    const double v
        = 128 + 60 * std::sin(x * 0.21 + s) + 40 * std::cos(y * 0.17 - s) + ((x / 9 + y / 7) % 2) * 20;
    return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
}

class PreviewEndToEndTest : public testing::Test {
protected:
    QApplication application { argc, argv };
    QTemporaryDir folder;
};

TEST_F(PreviewEndToEndTest, TheFullPassAtOneToOneShowsWhatTheFinalRenderMakes)
{
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("harbour.jpg"));
    ImageFileFixtures::JpegSpec spec;
    spec.width = 100;
    spec.height = 80;
    spec.sample = Landscape;
    ASSERT_TRUE(ImageFileFixtures::WriteFile(path, ImageFileFixtures::MakeJpeg(spec)));

    StandaloneHostAdapter adapter;
    GeneralFilter general(&adapter, 0);
    FilterParameters& parameters = general.CurrentParameters();
    using namespace TolvanParameterKeys;
    SetParameter(parameters, kRetargetMethod, kResize);
    SetParameter(parameters, kWidth, 200);
    SetParameter(parameters, kHeight, 160);
    SetParameter(parameters, kTextureAmount, 0);
    SetParameter(parameters, kGrainAmount, 0);

    bool pyramidDone = false;
    QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&pyramidDone] { pyramidDone = true; });
    adapter.AddImageFiles({ path });
    ASSERT_TRUE(adapter.SetCurrentImage(adapter.GetImageIDs().first(), true));
    ASSERT_TRUE(ProcessEventsUntil([&pyramidDone] { return pyramidDone; }));
    ASSERT_EQ(general.OutputSizeOfCurrentImage(), Vector2<int>(200, 160));

    Preview scene(nullptr, general.Context());
    PreviewView view(&adapter, &scene);
    view.resize(420, 320);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The product's preview starts fitted.
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return scene.Zoom() > 0; }));
    EXPECT_TRUE(view.InFitMode());

    std::vector<std::string> order;
    QObject::connect(&scene.Renderer().LowResolutionTile(), &PreviewTile::processDone,
        [&order] { order.push_back("low"); });
    QObject::connect(&scene, &Preview::PreviewProcessingDone, [&order] { order.push_back("full"); });
    view.ZoomOneToOne();
    view.viewport()->repaint();
    ASSERT_TRUE(scene.IsReady());
    scene.RunFilterStep1();
    ASSERT_TRUE(ProcessEventsUntil([&order] { return !order.empty() && order.back() == "full"; }));
    EXPECT_EQ(order, (std::vector<std::string> { "low", "full" }));
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }));

    const QImage shown = view.viewport()->grab().toImage();
    const QPoint origin = scene.ImageOrigin();
    ASSERT_TRUE(QRect(0, 0, shown.width(), shown.height()).contains(QRect(origin, QSize(200, 160))));

    // The final render of the same map.
    const IntRect layer = adapter.GetLayerRect();
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, 200, 160), 3, 1);
    FinalRenderJob job(nullptr, nullptr, general.GetFilter(), 1.0, true, parameters, true, false,
        adapter.GetPixelFormat(nullptr), layer, layer, adapter.GetDocumentRect(),
        adapter.GetImageSeed(adapter.GetCurrentImageID()), kRenderModeFinal, adapter.Input(), destination,
        nullptr, nullptr);
    ASSERT_EQ(job.Render().Code(), 0);

    int worst = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QColor c = shown.pixelColor(origin.x() + x, origin.y() + y);
            const uint8_t* expected = destination->PixelAddress(x, y);
            worst = std::max({ worst, std::abs(c.red() - expected[0]), std::abs(c.green() - expected[1]),
                std::abs(c.blue() - expected[2]) });
        }
    }
    EXPECT_LE(worst, 1);
}

TEST_F(PreviewEndToEndTest, AnEditorWithoutFilesShowsWhiteAndRunsNoPass)
{
    StandaloneHostAdapter adapter;
    GeneralFilter general(&adapter, 0);
    Preview scene(nullptr, general.Context());
    PreviewView view(&adapter, &scene);
    view.resize(300, 200);
    view.show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    view.ZoomFit();
    scene.RunFilterStep1();
    EXPECT_FALSE(scene.Renderer().IsBusy());
    EXPECT_TRUE(std::isfinite(scene.Zoom()));
    EXPECT_LE(scene.Zoom(), 1.0);

    const QImage shown = view.viewport()->grab().toImage();
    for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7)
            ASSERT_EQ(shown.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

} // namespace
