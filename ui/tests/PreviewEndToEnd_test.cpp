// The preview as a new user meets it: the stand-alone adapter opens a photograph, the product filter
// doubles it, the quick pass shows before the full one, and at 1:1 the preview shows what the final
// render makes of the same settings. An editor started without files shows a white view.
#include "app/FinalRenderJob.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "testing/EventWait.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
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
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage. The rule drops
    // only leaks whose allocation stack matches that plugin, so leaks allocated elsewhere still
    // fail the run.
    return "leak:libqoffscreen.so\n";
}

namespace {

// Initialised before main, so whatever Install() sets up is in place before a fixture constructs
// its QApplication or a test creates an adapter.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QApplication takes argc by reference and needs argc and argv for its whole life, so they live at
// namespace scope. The closing null pointer in argv is not counted in argc.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// A smooth picture with some detail, as a photograph has.
uint32_t Landscape(int x, int y, int s)
{
    // Two waves give smooth tones, and the integer divisions add a checkerboard of 9 x 7 pixel
    // blocks, 20 levels apart, for hard edges. s shifts the phases, so the channels differ and a
    // channel mix-up would show. The sum stays within 28 to 248, which leaves the clamp as a
    // guard; (0, 0, 0) gives 128 + 0 + 40 + 0 = 168.
    const double v
        = 128 + 60 * std::sin(x * 0.21 + s) + 40 * std::cos(y * 0.17 - s) + ((x / 9 + y / 7) % 2) * 20;
    return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
}

// GoogleTest builds a new fixture for each test, so each gets its own QApplication and folder. A
// test's local widgets are destroyed before these members, which matters because no widget may
// outlive the application.
class PreviewEndToEndTest : public testing::Test {
protected:
    QApplication application { argc, argv };
    QTemporaryDir folder;
};

// Enlarges a 100 x 80 JPEG to 200 x 160 twice, once through the scene and its view and once
// through a FinalRenderJob, then compares the grabbed viewport with the job's buffer channel by
// channel.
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
    // Texture and grain are set to 0 explicitly, so their defaults have no say in this comparison.
    SetParameter(parameters, kTextureAmount, 0);
    SetParameter(parameters, kGrainAmount, 0);

    bool pyramidDone = false;
    // Connected before the image is selected, so the signal is caught whether it comes during
    // SetCurrentImage or later from the event loop.
    QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&pyramidDone] { pyramidDone = true; });
    adapter.AddImageFiles({ path });
    ASSERT_TRUE(adapter.SetCurrentImage(adapter.GetImageIDs().first(), true));
    ASSERT_TRUE(ProcessEventsUntil([&pyramidDone] { return pyramidDone; }));
    // Checked after loading: the size asked for above must still be in force, or the fixed 200 x
    // 160 rectangles below would not match the render.
    ASSERT_EQ(general.OutputSizeOfCurrentImage(), Vector2<int>(200, 160));

    // The scene is declared before the view that shows it and after the filter and adapter it
    // draws on. Destruction runs in reverse, so the view goes first and nothing is left pointing
    // at a destroyed object.
    Preview scene(nullptr, general.Context());
    PreviewView view(&adapter, &scene);
    view.resize(420, 320);
    view.show();
    // Showing a widget posts events whose handlers may post more, hence several rounds before
    // waiting for the zoom.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The product's preview starts fitted.
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return scene.Zoom() > 0; }));
    EXPECT_TRUE(view.InFitMode());

    std::vector<std::string> order;
    // The low-resolution tile and the finished preview write to one list, so the list holds the
    // order in which they completed. Comparing the whole list also catches a quick pass that is
    // missing or reported twice.
    QObject::connect(&scene.Renderer().LowResolutionTile(), &PreviewTile::processDone,
        [&order] { order.push_back("low"); });
    QObject::connect(&scene, &Preview::PreviewProcessingDone, [&order] { order.push_back("full"); });
    view.ZoomOneToOne();
    // repaint() paints at once instead of queuing an update, so the scene has been drawn at the
    // new zoom before IsReady() is asked and the step is started by hand.
    view.viewport()->repaint();
    ASSERT_TRUE(scene.IsReady());
    scene.RunFilterStep1();
    ASSERT_TRUE(ProcessEventsUntil([&order] { return !order.empty() && order.back() == "full"; }));
    EXPECT_EQ(order, (std::vector<std::string> { "low", "full" }));
    // The completion signal can arrive while the renderer is still winding down, so the grab waits
    // until it is idle.
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }));

    const QImage shown = view.viewport()->grab().toImage();
    const QPoint origin = scene.ImageOrigin();
    // At 1:1, result pixel (x, y) lies at origin + (x, y) in the grab. The whole result has to be
    // visible, as pixelColor() outside the image gives an invalid colour and the comparison would
    // mean nothing.
    ASSERT_TRUE(QRect(0, 0, shown.width(), shown.height()).contains(QRect(origin, QSize(200, 160))));

    // The final render of the same map.
    const IntRect layer = adapter.GetLayerRect();
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, 200, 160), 3, 1);
    // The job takes its filter and parameters from the same GeneralFilter whose context the scene
    // was given, and its input from the same adapter. A difference in the pixels therefore comes
    // from the rendering, not from the settings.
    FinalRenderJob job(nullptr, nullptr, general.GetFilter(), 1.0, true, parameters, true, false,
        adapter.GetPixelFormat(nullptr), layer, layer, adapter.GetDocumentRect(),
        adapter.GetImageSeed(adapter.GetCurrentImageID()), kRenderModeFinal, adapter.Input(), destination,
        nullptr, nullptr);
    ASSERT_EQ(job.Render().Code(), 0);

    // Only the largest difference is kept, so a mismatch gives one failure with its size instead
    // of up to 96000 of them (200 x 160 x 3).
    int worst = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QColor c = shown.pixelColor(origin.x() + x, origin.y() + y);
            const uint8_t* expected = destination->PixelAddress(x, y);
            worst = std::max({ worst, std::abs(c.red() - expected[0]), std::abs(c.green() - expected[1]),
                std::abs(c.blue() - expected[2]) });
        }
    }
    // One level of difference is allowed, as much as a rounding step between the two paths can
    // make.
    EXPECT_LE(worst, 1);
}

// One way a user sets the editor up: source depth, mode, target size and each pass on or off.
struct PreviewCase {
    // The name becomes part of the test's name, so it must be unique and made of letters, digits
    // or underscores. bits is 8 or 16 and selects the source file's format, the render's sample
    // size and the tolerance.
    const char* name;
    int bits;
    int mode;
    int width;
    int height;
    int grain;
    int sharpen;
    int repair;
    int texture;
    int outputMethod;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const PreviewCase& c)
{
    return out << c.name;
}

// TestWithParam supplies GetParam(); as above, each case gets an application and a folder of its
// own.
class PreviewAgreesWithFinalRender : public testing::TestWithParam<PreviewCase> {
protected:
    QApplication application { argc, argv };
    QTemporaryDir folder;
};

// The window's preview at 1:1 renders the same pixels as the final render of the same settings:
// every pass on the way into the tile (grain, sharpening, repair, texture, output sharpening)
// shows, and no pass fails on the preview's own pixel layout.
TEST_P(PreviewAgreesWithFinalRender, AtOneToOne)
{
    const PreviewCase& c = GetParam();
    ASSERT_TRUE(folder.isValid());
    QString path;
    // Depth 8 is tested through a JPEG and depth 16 through a TIFF. Quality 70 loses detail, which
    // does no harm: both renders start from the decoded file, and neither is compared with
    // Landscape itself.
    if (c.bits == 8) {
        path = folder.filePath(QStringLiteral("harbour.jpg"));
        ImageFileFixtures::JpegSpec spec;
        spec.width = 100;
        spec.height = 80;
        spec.quality = 70;
        spec.sample = Landscape;
        ASSERT_TRUE(ImageFileFixtures::WriteFile(path, ImageFileFixtures::MakeJpeg(spec)));
    } else {
        path = folder.filePath(QStringLiteral("harbour.tif"));
        ImageFileFixtures::TiffSpec spec;
        spec.width = 100;
        spec.height = 80;
        spec.bitsPerSample = 16;
        spec.rowsPerStrip = 16;
        // Multiplying by 257 spreads 0..255 over 0..65535, and the added 0..199 gives values that
        // 8 bits cannot hold. Landscape reaches at most 248, so the largest sample is 248 * 257 +
        // 199 = 63935 and cannot overflow 16 bits.
        spec.sample = [](int x, int y, int s) { return Landscape(x, y, s) * 257 + (x * 7 + y) % 200; };
        ASSERT_TRUE(ImageFileFixtures::WriteTiff(path, spec));
    }

    StandaloneHostAdapter adapter;
    GeneralFilter general(&adapter, 0);
    FilterParameters& parameters = general.CurrentParameters();
    using namespace TolvanParameterKeys;
    // As the editor sets them for the photograph: its original size decides that the whole
    // image is enlarged (grain is for enlargements only).
    SetParameter(parameters, kOriginalWidth, 100);
    SetParameter(parameters, kOriginalHeight, 80);
    SetParameter(parameters, kRetargetMethod, c.mode);
    SetParameter(parameters, kWidth, c.width);
    SetParameter(parameters, kHeight, c.height);
    SetParameter(parameters, kGrainAmount, c.grain);
    SetParameter(parameters, kSharpenAmount, c.sharpen);
    SetParameter(parameters, kJpegRepairAmount, c.repair);
    SetParameter(parameters, kTextureAmount, c.texture);
    SetParameter(parameters, kOutputSharpeningMethod, c.outputMethod);
    // The amount is the same in every case; only the method tells the output sharpening cases
    // apart.
    SetParameter(parameters, kOutputSharpeningAmount, 2);

    bool pyramidDone = false;
    QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&pyramidDone] { pyramidDone = true; });
    adapter.AddImageFiles({ path });
    ASSERT_TRUE(adapter.SetCurrentImage(adapter.GetImageIDs().first(), true));
    ASSERT_TRUE(ProcessEventsUntil([&pyramidDone] { return pyramidDone; }));
    // Everything below uses the size the filter reports, not the case's width and height, so the
    // comparison holds whatever the retarget mode makes of the request.
    const Vector2<int> size = general.OutputSizeOfCurrentImage();
    ASSERT_GT(size.x, 0);
    ASSERT_GT(size.y, 0);

    // A failure's box is closed and counted rather than waited on.
    ModalWidgetDriver boxes;
    Preview scene(nullptr, general.Context());
    std::vector<QString> failures;
    QObject::connect(&scene.Renderer(), &TileRenderer::renderingError,
        [&failures](const PreviewErrorException& error) { failures.push_back(error.Message()); });
    // Fitted first, as the window opens, in a view smaller than the source: the tile is drawn
    // smaller than the output and reduces the source even when the output is an enlargement.
    PreviewView view(&adapter, &scene);
    // A 200 x 160 result gets a view of 86 x 113 and a 60 x 48 one a view of 40 x 76. The width is
    // the tighter side in both, and it forces a zoom below 1, which is asserted before the pass
    // starts.
    view.resize(size.x / 3 + 20, size.y / 3 + 60);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return scene.Zoom() > 0; }));
    view.ZoomFit();
    QCoreApplication::processEvents();
    ASSERT_LT(scene.Zoom(), 1.0);

    bool fullDone = false;
    QObject::connect(&scene, &Preview::PreviewProcessingDone, [&fullDone] { fullDone = true; });
    ASSERT_TRUE(scene.IsReady());
    scene.RunFilterStep1();
    // A failure ends the wait too, so a broken pass is reported with its message rather than as a
    // timeout.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fullDone || !failures.empty(); }));
    // The streamed message is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }));
    // Cleared only once the renderer is idle; otherwise the fitted pass's signal would satisfy the
    // wait for the 1:1 pass.
    fullDone = false;

    // Large enough for the widest result in the table, 240 pixels, and the tallest, 160, at 1:1.
    view.resize(420, 320);
    QCoreApplication::processEvents();
    view.ZoomOneToOne();
    view.viewport()->repaint();
    ASSERT_TRUE(scene.IsReady());
    scene.RunFilterStep1();
    ASSERT_TRUE(ProcessEventsUntil([&] { return fullDone || !failures.empty(); }));
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }));
    // Asked again after the renderer is idle, to catch an error that arrived after the completion
    // signal.
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(boxes.AllShown().empty());

    const QImage shown = view.viewport()->grab().toImage();
    const QPoint origin = scene.ImageOrigin();
    ASSERT_TRUE(QRect(0, 0, shown.width(), shown.height()).contains(QRect(origin, QSize(size.x, size.y))));

    const IntRect layer = adapter.GetLayerRect();
    // Gives 1 or 2, and decides both the layout of the destination buffer and how its samples are
    // read back.
    const int bytesPerSample = c.bits / 8;
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, size.x, size.y), 3, bytesPerSample);
    FinalRenderJob job(nullptr, nullptr, general.GetFilter(), 1.0, true, parameters, true, false,
        adapter.GetPixelFormat(nullptr), layer, layer, adapter.GetDocumentRect(),
        adapter.GetImageSeed(adapter.GetCurrentImageID()), kRenderModeFinal, adapter.Input(), destination,
        nullptr, nullptr);
    ASSERT_EQ(job.Render().Code(), 0);

    // The preview renders 8-bit samples; a 16-bit render is compared at 8 bits, where the two
    // depths' roundings part by a level here and there, and by more where sharpening after
    // repair and texture steepens an edge.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const QColor shownColour = shown.pixelColor(origin.x() + x, origin.y() + y);
            const int got[3] = { shownColour.red(), shownColour.green(), shownColour.blue() };
            for (int s = 0; s < 3; ++s) {
                int expected;
                if (bytesPerSample == 1) {
                    expected = destination->PixelAddress(x, y)[s];
                } else {
                    const auto* samples = reinterpret_cast<const uint16_t*>(destination->PixelAddress(x, y));
                    // The 16-bit render is read with 32768 as full scale, not 65535. Adding half
                    // the divisor rounds to nearest: 16384 gives (4177920 + 16384) / 32768 = 128,
                    // and 32768 gives 255.
                    expected = (samples[s] * 255 + 16384) / 32768;
                }
                worst = std::max(worst, std::abs(got[s] - expected));
                total += std::abs(got[s] - expected);
            }
        }
    }
    // The average runs over all channel samples, 96000 for a 200 x 160 result. The 3.0 keeps the
    // division in floating point.
    const double mean = total / (3.0 * size.x * size.y);
    // At 8 bits no single sample may be off by more than one level. At 16 bits a few edge pixels
    // may differ by more, so the mean is bounded and the worst value is only printed.
    if (c.bits == 8) {
        EXPECT_LE(worst, 1);
    } else {
        EXPECT_LE(mean, 1.5) << "worst " << worst;
    }
}

constexpr int kCrop = TolvanParameterKeys::kCropAndResize;
constexpr int kResizeMode = TolvanParameterKeys::kResize;
constexpr int kStretchMode = TolvanParameterKeys::kStretch;

// At each depth the passes are first switched on one at a time, so a failure points at its pass,
// and then all together, across crop, stretch and reduction. The lambda at the end appends the
// case's name, as in EveryPass/PreviewAgreesWithFinalRender.AtOneToOne/Enlarge8Plain.
INSTANTIATE_TEST_SUITE_P(EveryPass, PreviewAgreesWithFinalRender,
    testing::Values(
        // name, bits, mode, width, height, grain, sharpen, repair, texture, output sharpening
        PreviewCase { "Enlarge8Plain", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 0 },
        PreviewCase { "Enlarge8Grain", 8, kResizeMode, 200, 160, 60, 0, 0, 0, 0 },
        PreviewCase { "Enlarge8Sharpen", 8, kResizeMode, 200, 160, 0, 80, 0, 0, 0 },
        PreviewCase { "Enlarge8Repair", 8, kResizeMode, 200, 160, 0, 0, 70, 0, 0 },
        PreviewCase { "Enlarge8Texture", 8, kResizeMode, 200, 160, 0, 0, 0, 60, 0 },
        PreviewCase { "Enlarge8Screen", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 1 },
        PreviewCase { "Enlarge8Matte", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 2 },
        PreviewCase { "Enlarge8Luster", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 3 },
        PreviewCase { "Enlarge8Glossy", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 4 },
        PreviewCase { "Enlarge8Custom", 8, kResizeMode, 200, 160, 0, 0, 0, 0, 5 },
        PreviewCase { "Enlarge8EveryPass", 8, kResizeMode, 200, 160, 60, 80, 70, 60, 3 },
        PreviewCase { "Crop8EveryPass", 8, kCrop, 240, 120, 60, 80, 70, 60, 1 },
        PreviewCase { "Stretch8EveryPass", 8, kStretchMode, 230, 150, 60, 80, 70, 60, 2 },
        PreviewCase { "Reduce8Plain", 8, kResizeMode, 60, 48, 0, 0, 0, 0, 0 },
        PreviewCase { "Reduce8EveryPass", 8, kResizeMode, 60, 48, 60, 80, 70, 60, 1 },
        PreviewCase { "CropReduce8EveryPass", 8, kCrop, 70, 35, 60, 80, 70, 60, 4 },
        PreviewCase { "Enlarge16Plain", 16, kResizeMode, 200, 160, 0, 0, 0, 0, 0 },
        PreviewCase { "Enlarge16Grain", 16, kResizeMode, 200, 160, 60, 0, 0, 0, 0 },
        PreviewCase { "Enlarge16Sharpen", 16, kResizeMode, 200, 160, 0, 80, 0, 0, 0 },
        PreviewCase { "Enlarge16Repair", 16, kResizeMode, 200, 160, 0, 0, 70, 0, 0 },
        PreviewCase { "Enlarge16Texture", 16, kResizeMode, 200, 160, 0, 0, 0, 60, 0 },
        PreviewCase { "Enlarge16Luster", 16, kResizeMode, 200, 160, 0, 0, 0, 0, 3 },
        PreviewCase { "Enlarge16EveryPass", 16, kResizeMode, 200, 160, 60, 80, 70, 60, 3 },
        PreviewCase { "Crop16EveryPass", 16, kCrop, 240, 120, 60, 80, 70, 60, 1 },
        PreviewCase { "Stretch16EveryPass", 16, kStretchMode, 230, 150, 60, 80, 70, 60, 5 },
        PreviewCase { "Reduce16EveryPass", 16, kResizeMode, 60, 48, 60, 80, 70, 60, 2 }),
    [](const testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

// No file is added to the adapter, so fitting and starting a pass have to cope with an image that
// has no size.
TEST_F(PreviewEndToEndTest, AnEditorWithoutFilesShowsWhiteAndRunsNoPass)
{
    StandaloneHostAdapter adapter;
    GeneralFilter general(&adapter, 0);
    Preview scene(nullptr, general.Context());
    PreviewView view(&adapter, &scene);
    view.resize(300, 200);
    view.show();
    // There is no signal to wait for when nothing should happen. Twenty rounds with a short sleep
    // give queued events and short timers the chance to start a pass by mistake.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    view.ZoomFit();
    scene.RunFilterStep1();
    EXPECT_FALSE(scene.Renderer().IsBusy());
    // Fitting to an empty image could divide by zero; the zoom must come out as neither infinite
    // nor NaN.
    EXPECT_TRUE(std::isfinite(scene.Zoom()));
    EXPECT_LE(scene.Zoom(), 1.0);

    const QImage shown = view.viewport()->grab().toImage();
    // Every seventh pixel in both directions is enough to hit a stray frame, shadow or bar without
    // testing each one. qRgb() sets alpha to 255, so the pixels must be opaque as well.
    for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7)
            ASSERT_EQ(shown.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

} // namespace
