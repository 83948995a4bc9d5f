// The preview's passes over a scripted filter served through the process-wide filter object: the
// tile geometry of the view, the progressive order of the passes, cancelling by geometry and by
// parameter changes, failures of tasks and of source reads, and the pipeline a pass claims.
#include "app/TileRenderer.h"

#include "app/PreviewReadDepth.h"
#include "settings/GeneralFilter.h"
#include "testing/EventWait.h"
#include "testing/FakeFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its fixed name and matches the text after "leak:"
    // against the modules and functions of a leak's stack, so leaks that do not pass through that
    // plugin are still reported.
    return "leak:libqoffscreen.so\n";
}

namespace {

// Initialised as a static, before main runs, so what it installs is in place before a test builds
// its application object or opens QSettings.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QGuiApplication takes argc by reference and keeps using argv after its constructor returns, so
// both have to outlive every fixture; the name is a writable array because argv holds non-const
// pointers.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The alpha of the transparent test image: opaque on the left, then a ramp.
int AlphaAt(int x)
{
    // The ramp wraps at 256: x = 20 gives 140, x = 36 gives 252, x = 37 gives 3 and x = 59 gives
    // 157.
    return x < 10 ? 255 : (x * 7) % 256;
}

// The key carries the fake filter's name, so only its preview mode changes. Tests call this after
// the renderer is built but before ShowWhole and Step1, so they rely on the renderer picking the
// mode up later than its construction.
void SetProgressive(bool on)
{
    QSettings settings;
    settings.setValue(QStringLiteral("FilterDialog/Fake/Use Progressive Preview"), on);
}

// Drives a TileRenderer over a fake host and a fake filter. The host serves the pixels, the
// filter's scripts hold, fail or record the tasks of each stage, and the renderer's signals end up
// in the vectors below. Passes run on other threads and report through the event loop, so a test
// sees progress only while it processes events.
class PreviewTilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The image goes in before the GeneralFilter is built over the host, and the renderer
        // comes last because it is made from the GeneralFilter's context.
        UseImage(300, 200);
        general = std::make_unique<GeneralFilter>(&host, filter);
        SetProgressive(true);
        MakeRenderer();
    }

    // A renderer of the current filter object, its signals recorded.
    void MakeRenderer()
    {
        // A test that replaces the filter and the GeneralFilter has to call this again, or it
        // would go on driving a renderer made from the previous context. The new renderer starts
        // without connections, so all four are made here.
        renderer = std::make_unique<TileRenderer>(general->Context());
        QObject::connect(renderer.get(), &TileRenderer::renderingError,
            [this](PreviewErrorException error) {
                // Code and message are pushed together, so the same index in both vectors belongs
                // to one report; a test that clears one for counting has to clear the other.
                errors.push_back(error.Code());
                messages.push_back(error.Message());
            });
        QObject::connect(
            renderer.get(), &TileRenderer::forcePipelineRerun, [this] { events.push_back("rerun"); });
        QObject::connect(
            renderer.get(), &TileRenderer::FullResCompleted, [this] { events.push_back("full done"); });
        // The low pass is taken from its tile, the full pass from the renderer. Both go into the
        // one vector, which is how the tests can compare their order.
        QObject::connect(&renderer->LowResolutionTile(), &PreviewTile::processDone,
            [this] { events.push_back("low done"); });
    }

    void TearDown() override
    {
        // Held tasks are let go first, so that a test which stopped early at a failed assertion
        // leaves none waiting on its script when AbortAndWait waits for them. The renderer then
        // goes before the GeneralFilter whose context it was given.
        for (const auto& script : filter->scripts)
            script->Release();
        renderer->AbortAndWait();
        renderer.reset();
        general.reset();
    }

    void UseImage(int width, int height, int channels = 3)
    {
        // Layer, document and selection all cover the image; a test that wants a smaller selection
        // sets it after this call. Four channels make the format transparent, the fourth being
        // filled from AlphaAt instead of the colour pattern.
        host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, width, height);
        host.pixelFormat = PixelOrganization::MakeRGB(channels == 4);
        host.image = std::make_shared<QVImageBuffer>(IntRect(0, 0, width, height), channels, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < channels; ++s)
                    host.image->PixelAddress(x, y)[s]
                        = static_cast<uint8_t>(s == 3 ? AlphaAt(x) : ImageFileFixtures::Pattern8(x, y, s));
    }

    // The whole image visible in a viewport of the given size at zoom.
    QPoint ShowWhole(double zoom, int viewportWidth = 800, int viewportHeight = 600)
    {
        // The scene is measured in the filter's output size, not the layer's: the two differ when
        // the filter enlarges. The exposed rectangle reaches far past the image on all sides, so
        // no part of it is cut off.
        const Vector2<int> output = general->OutputSizeOfCurrentImage();
        const QRectF exposed(-1000, -1000, 100000, 100000);
        return renderer->SetView(
            zoom, exposed, QRectF(0, 0, output.x, output.y), viewportWidth, viewportHeight);
    }

    // Changes the current parameters in place and starts nothing; the tests follow it with Step1
    // to render with the new value.
    void SetOffset(int offset) { SetParameter(general->CurrentParameters(), kFakeFilterOffset, offset); }

    // The pixel (x, y) of a pixmap as r, g, b.
    static std::vector<int> PixelOf(const QPixmap* pixmap, int x, int y)
    {
        const QColor colour = pixmap->toImage().pixelColor(x, y);
        return { colour.red(), colour.green(), colour.blue() };
    }

    // What the fake filter makes of source pixel (x, y).
    std::vector<int> Inverted(int x, int y, int offset = 0) const
    {
        // The expected colour is the inverted source plus the offset, clamped: a source of 200
        // with offset 40 gives 95, a source of 10 gives 285 and so 255. The source is read at the
        // same x and y, so the comparison holds only for a view at zoom 1.
        std::vector<int> rgb;
        for (int s = 0; s < 3; ++s)
            rgb.push_back(
                std::clamp(255 - static_cast<int>(host.image->PixelAddress(x, y)[s]) + offset, 0, 255));
        return rgb;
    }

    bool WaitIdle()
    {
        // Events are processed while waiting because the end of a stage is handled on the GUI
        // thread; a plain blocking wait here would keep the pass from ever moving on.
        return ProcessEventsUntil([this] { return !renderer->IsBusy(); });
    }

    // Declared first so that it is built before, and destroyed after, the members that depend on
    // Qt's GUI, pixmaps above all. Each test has its own fixture object and so its own
    // application.
    QGuiApplication application { argc, argv };
    FakeHostAdapter host;
    // The argument is the number of stages, each with its own entry in scripts; the tests about
    // the step from one stage to the next put a filter of two in its place.
    std::shared_ptr<FakeFilter> filter = std::make_shared<FakeFilter>(1);
    std::unique_ptr<GeneralFilter> general;
    std::unique_ptr<TileRenderer> renderer;
    std::vector<int> errors;
    std::vector<QString> messages;
    // Completions and reruns in order of arrival. Errors are kept apart, so an empty vector after
    // a failure shows that no pass was announced as done.
    std::vector<std::string> events;
};

// --- The view's geometry

struct TileRects {
    // The rectangles are left, top, right, bottom at the tile's own scale, which for the
    // low-resolution tile is normally a third of the view's.
    IntRect output;
    IntRect source;
    IntRect needed;
    bool sourceInsideVisible;
};

// One view and what both tiles should make of it. The origin is half of the viewport's spare room:
// a 150 x 100 picture in 400 x 300 starts at (125, 100), and a picture larger than the viewport
// starts at 0.
struct ViewCase {
    const char* name;
    int layerWidth;
    int layerHeight;
    bool enlarges; // the filter doubles the image
    double zoom;
    QSize viewport;
    QRectF exposed; // scene pixels
    QPoint origin;
    QRectF visibleViewRect; // of the low-resolution tile, which keeps it in view pixels
    TileRects full;
    TileRects low;
};

TEST_F(PreviewTilesTest, SetViewPlacesTheImageAndSizesBothTiles)
{
    // In the first case the exposed 50..150 by 20..100 grows by one pixel a side to 49..151 by
    // 19..101. The low tile needs a third of that rounded outwards, 16..51 by 6..34, while its
    // size is rounded down, 200 / 3 to 66. The 2 x 2 image shows the lower end: its low tile is
    // not a third but 4 x 4, like the full one.
    const ViewCase cases[] = {
        { "view narrower than the image", 300, 200, false, 1.0, QSize(100, 80), QRectF(50, 20, 100, 80),
            QPoint(0, 0), QRectF(50, 20, 100, 80),
            { IntRect(0, 0, 300, 200), IntRect(0, 0, 300, 200), IntRect(49, 19, 151, 101), false },
            { IntRect(0, 0, 100, 66), IntRect(0, 0, 100, 66), IntRect(16, 6, 51, 34), false } },
        { "view wider than the image", 300, 200, false, 0.5, QSize(400, 300), QRectF(-250, -200, 800, 600),
            QPoint(125, 100), QRectF(0, 0, 150, 100),
            { IntRect(0, 0, 150, 100), IntRect(0, 0, 150, 100), IntRect(0, 0, 150, 100), true },
            { IntRect(0, 0, 50, 33), IntRect(0, 0, 50, 33), IntRect(0, 0, 50, 33), true } },
        { "an enlarging filter reads the layer at tile scale", 150, 100, true, 0.5, QSize(400, 300),
            QRectF(-250, -200, 800, 600), QPoint(125, 100), QRectF(0, 0, 150, 100),
            { IntRect(0, 0, 150, 100), IntRect(0, 0, 150, 100), IntRect(0, 0, 150, 100), true },
            { IntRect(0, 0, 50, 33), IntRect(0, 0, 50, 33), IntRect(0, 0, 50, 33), true } },
        { "zoom 1", 120, 90, false, 1.0, QSize(200, 150), QRectF(-40, -30, 200, 150), QPoint(40, 30),
            QRectF(0, 0, 120, 90),
            { IntRect(0, 0, 120, 90), IntRect(0, 0, 120, 90), IntRect(0, 0, 120, 90), true },
            { IntRect(0, 0, 40, 30), IntRect(0, 0, 40, 30), IntRect(0, 0, 40, 30), true } },
        { "a 2 x 2 image above zoom 1", 2, 2, false, 1.5, QSize(100, 100), QRectF(-32, -32, 66.67, 66.67),
            QPoint(48, 48), QRectF(0, 0, 4, 4),
            { IntRect(0, 0, 4, 4), IntRect(0, 0, 2, 2), IntRect(0, 0, 3, 3), true },
            { IntRect(0, 0, 4, 4), IntRect(0, 0, 4, 4), IntRect(0, 0, 2, 2), true } },
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseImage(c.layerWidth, c.layerHeight);
        // Set before the output size is asked for, which depends on it: the 150 x 100 layer
        // doubles to 300 x 200, and zoom 0.5 brings the tile back to 150 x 100.
        filter->SetChangesImageSize(c.enlarges, 2.0);
        const Vector2<int> output = general->OutputSizeOfCurrentImage();
        const QPoint origin = renderer->SetView(
            c.zoom, c.exposed, QRectF(0, 0, output.x, output.y), c.viewport.width(), c.viewport.height());
        // The sources are read directly, without a pass. The full-resolution tile comes second,
        // because the check of the last recorded read below expects that tile's size.
        renderer->LowResolutionTile().RefreshSource();
        renderer->FullResolutionTile().RefreshSource();

        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(renderer->LowResolutionTile().VisibleViewRect(), c.visibleViewRect);
        EXPECT_TRUE(renderer->IsProgressive());
        const std::pair<PreviewTile*, const TileRects*> tiles[]
            = { { &renderer->FullResolutionTile(), &c.full }, { &renderer->LowResolutionTile(), &c.low } };
        for (const auto& [tile, expected] : tiles) {
            SCOPED_TRACE(tile->Id() == 1 ? "low-resolution tile" : "full-resolution tile");
            EXPECT_EQ(tile->OutputRect(), expected->output);
            EXPECT_EQ(tile->SourceRect(), expected->source);
            EXPECT_EQ(tile->NeededRegion(), expected->needed);
            EXPECT_EQ(tile->SourceInsideVisibleRect(), expected->sourceInsideVisible);
            // The image is dereferenced on the next line, so a missing one has to end the test
            // here.
            ASSERT_TRUE(tile->SourceImage());
            EXPECT_EQ(tile->SourceImage()->Bounds(), expected->source);
        }
        // The source was read at the tile's own size, from the pyramid.
        ASSERT_FALSE(host.previewReads.empty());
        EXPECT_EQ(host.previewReads.back().size, c.full.source.Size());
        EXPECT_TRUE(host.previewReads.back().usePyramid);
    }
}

TEST_F(PreviewTilesTest, SelectionAndMaskAtTileScaleFollowTheView)
{
    // Replaces the whole-image selection made by SetUp; it has to be in place before the view is
    // set and the pass starts.
    host.selectionRect = IntRect(30, 20, 120, 80);
    host.hasMask = true;
    host.maskValue = 200;
    SetProgressive(true);
    ShowWhole(0.5);
    renderer->Step1();
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return renderer->FullResolutionTile().ResultImage() != nullptr; }));
    ASSERT_TRUE(WaitIdle());

    // The low-resolution tile scales the selection by the view's ratio (0.5) and divides it by 3;
    // the full-resolution tile takes it in document pixels.
    const auto runs = filter->scripts[0]->Runs();
    // At least two tasks for each of the two passes; the assertion also guards front and back.
    // Render mode 1 marks the low-resolution pass and 2 the full-resolution one, here and in the
    // tests below.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs.front().renderMode, 1);
    EXPECT_EQ(runs.back().renderMode, 2);
    // The mask reads: at source scale over the selection, at tile scale over the scaled selection
    // for the scaled space of each tile's source.
    ASSERT_FALSE(host.maskReads.empty());
    EXPECT_EQ(host.maskReads.front(), IntRect(30, 20, 120, 80));
    ASSERT_EQ(host.previewMaskReads.size(), 2u);
    // The selection 30, 20, 120, 80 times 0.5 and divided by 3 is 5, 3.33, 20, 13.33, with the
    // fractions dropped. The size beside it is the whole low tile, 150 x 100 divided by 3.
    EXPECT_EQ(host.previewMaskReads[0].bounds, IntRect(5, 3, 20, 13));
    EXPECT_EQ(host.previewMaskReads[0].size, Vector2<int>(50, 33));
    EXPECT_EQ(host.previewMaskReads[1].bounds, IntRect(30, 20, 120, 80));
    EXPECT_EQ(host.previewMaskReads[1].size, Vector2<int>(150, 100));
}

// --- The order of the passes

TEST_F(PreviewTilesTest, ProgressiveModeRunsTheLowPassThenTheFullPass)
{
    ShowWhole(1.0);
    renderer->Step1();
    // The wait is for both events, not for an idle renderer, so that the test cannot go on before
    // the full pass has followed the low one.
    ASSERT_TRUE(ProcessEventsUntil([this] { return events.size() >= 2; }));
    ASSERT_TRUE(WaitIdle());

    EXPECT_EQ(events, (std::vector<std::string> { "low done", "full done" }));
    const auto runs = filter->scripts[0]->Runs();
    ASSERT_EQ(runs.size(), 4u); // two tasks per pass
    EXPECT_EQ(runs[0].renderMode, 1);
    // A third of 300 x 200, rounded down.
    EXPECT_EQ(runs[0].outputRect, IntRect(0, 0, 100, 66));
    EXPECT_TRUE(runs[0].previewRender);
    EXPECT_EQ(runs[2].renderMode, 2);
    EXPECT_EQ(runs[2].outputRect, IntRect(0, 0, 300, 200));
    // One claim of the filter's own pipeline per pass, analysis forgotten each time.
    EXPECT_EQ(filter->Prepares(), 2);
    EXPECT_FALSE(filter->Pipeline8()->IsInUse());

    const QPixmap* shown = renderer->ResultPixmap(QPoint());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->size(), QSize(300, 200));
    for (const QPoint p : { QPoint(0, 0), QPoint(299, 199), QPoint(123, 45) })
        EXPECT_EQ(PixelOf(shown, p.x(), p.y()), Inverted(p.x(), p.y())) << p.x() << "," << p.y();
    // Both start at -1, so a time that was never filled in fails the checks below; 0 is accepted
    // because a pass of the fake filter can take less than a millisecond.
    int low = -1;
    int full = -1;
    renderer->LastPassTimes(low, full);
    EXPECT_GE(low, 0);
    EXPECT_GE(full, 0);
}

TEST_F(PreviewTilesTest, NonProgressiveModeKeepsTheOldResultUntilTheNewOneIsComplete)
{
    SetProgressive(false);
    ShowWhole(1.0);
    renderer->Step1();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !events.empty() && events.back() == "full done"; }));
    ASSERT_TRUE(WaitIdle());
    for (const auto& run : filter->scripts[0]->Runs())
        EXPECT_EQ(run.renderMode, 2);

    SetOffset(40);
    // Held before Step1, so the new tasks start but cannot finish while the old pixmap is being
    // checked.
    filter->scripts[0]->Hold();
    renderer->Step1();
    // The count runs on across passes: two tasks of the first pass and two of the held one.
    ASSERT_TRUE(ProcessEventsUntil([this] { return filter->scripts[0]->Started() == 4; }));
    const QPixmap* during = renderer->ResultPixmap(QPoint());
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(PixelOf(during, 10, 10), Inverted(10, 10));

    filter->scripts[0]->Release();
    // Without the low pass each completed pass adds one event, so the second event is the end of
    // the new pass.
    ASSERT_TRUE(ProcessEventsUntil([this] { return events.size() == 2; }));
    const QPixmap* after = renderer->ResultPixmap(QPoint());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(PixelOf(after, 10, 10), Inverted(10, 10, 40));
}

// --- Cancelling

TEST_F(PreviewTilesTest, SetViewDuringAPassCancelsItAndNothingIsPublished)
{
    SetProgressive(false);
    ShowWhole(1.0);
    filter->scripts[0]->Hold();
    renderer->Step1();
    // Both tasks have to be inside the stage before the view changes; a task that had not started
    // could not be counted as aborted below.
    ASSERT_TRUE(ProcessEventsUntil([this] { return filter->scripts[0]->Started() == 2; }));

    ShowWhole(0.5);
    // The script is still held here: the tasks end because they see the abort, not because they
    // were released.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(filter->scripts[0]->Aborted(), 2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(renderer->FullResolutionTile().IsResultStale());
    EXPECT_FALSE(filter->Pipeline8()->IsInUse());
    // Meanwhile the scene shows the original.
    const QPixmap* shown = renderer->ResultPixmap(QPoint());
    // The size tells the two pictures apart: the cancelled pass was rendering 300 x 200, while the
    // original at the new zoom of 0.5 is 150 x 100.
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->size(), QSize(150, 100));
}

TEST_F(PreviewTilesTest, AStageThatFinishedBeforeTheCancelStopsThePassAtTheNextStage)
{
    filter = std::make_shared<FakeFilter>(2);
    general = std::make_unique<GeneralFilter>(&host, filter);
    MakeRenderer();
    SetProgressive(false);
    ShowWhole(1.0);
    renderer->Step1();
    // The first stage ends on the pool; its end has not reached the GUI thread yet.
    PreviewTile& tile = renderer->FullResolutionTile();
    // The loop sleeps and deliberately processes no events: an event loop would deliver the end of
    // the first stage and start the second, and the moment under test would be gone. The limit of
    // 3 seconds keeps a stage that hangs from blocking the test.
    QElapsedTimer deadline;
    deadline.start();
    while (tile.IsStageRunning() && deadline.elapsed() < 3000)
        QThread::msleep(1);
    ASSERT_FALSE(tile.IsStageRunning());
    EXPECT_EQ(filter->scripts[0]->Finished(), 2);

    // No task is left to abort at this point, so the cancel can take effect only when the waiting
    // end of the first stage is delivered, which happens inside WaitIdle.
    ShowWhole(0.5);
    ASSERT_TRUE(WaitIdle());
    // Unlike a cancel in the middle of a stage, which leaves no event, this one asks for a rerun.
    EXPECT_EQ(events, (std::vector<std::string> { "rerun" }));
    EXPECT_EQ(filter->scripts[1]->Started(), 0);
    EXPECT_TRUE(tile.IsResultStale());
    EXPECT_FALSE(filter->Pipeline8()->IsInUse());
}

TEST_F(PreviewTilesTest, AParameterChangeDuringTheFullPassRestartsBothPassesInOrder)
{
    ShowWhole(1.0);
    FakeStageScript& script = *filter->scripts[0];
    // Hold the full-resolution pass of the first run.
    bool holdNextPass = true;
    // The hold is set at the end of the first low pass, before the full pass starts its tasks, so
    // exactly that full pass is caught. The flag lets the second low pass go by without holding
    // the script again.
    QObject::connect(&renderer->LowResolutionTile(), &PreviewTile::processDone, [&script, &holdNextPass] {
        if (holdNextPass)
            script.Hold();
        holdNextPass = false;
    });
    renderer->Step1();
    // Two tasks of the low pass that finished and two of the full pass now held.
    ASSERT_TRUE(ProcessEventsUntil([&script] { return script.Started() == 4; }));
    EXPECT_EQ(script.Runs().back().renderMode, 2);

    SetOffset(25);
    renderer->Step1();
    // The new low pass waits for the cancelled full pass, whose tasks see the abort.
    ASSERT_TRUE(ProcessEventsUntil([&script] { return script.Aborted() == 2; }));
    // Released only after both old tasks have seen the abort; released earlier, they could finish
    // normally. Without the release the restarted passes would be held as well.
    script.Release();
    ASSERT_TRUE(ProcessEventsUntil([this] { return events.size() >= 3; }));
    ASSERT_TRUE(WaitIdle());

    // The cancelled full pass leaves no event, so there are two low completions but a single full
    // one.
    EXPECT_EQ(events, (std::vector<std::string> { "low done", "low done", "full done" }));
    const auto runs = script.Runs();
    // Four passes of two tasks each, the cancelled one included, since a run is recorded even when
    // it is aborted. The offsets show that no task of the old request mixes the new parameter in.
    ASSERT_EQ(runs.size(), 8u);
    const int modes[] = { 1, 1, 2, 2, 1, 1, 2, 2 };
    const int offsets[] = { 0, 0, 0, 0, 25, 25, 25, 25 };
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].renderMode, modes[i]) << i;
        EXPECT_EQ(runs[i].offset, offsets[i]) << i;
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "full done"), 1);
    const QPixmap* shown = renderer->ResultPixmap(QPoint());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(PixelOf(shown, 7, 9), Inverted(7, 9, 25));
}

// --- Failures

TEST_F(PreviewTilesTest, OutOfMemoryOutranksAGeneralFailureAndIsReportedOnce)
{
    SetProgressive(false);
    ShowWhole(1.0);
    renderer->Step1();
    // A good pass comes first, so that there is an earlier result which the failing pass must
    // leave in place.
    ASSERT_TRUE(ProcessEventsUntil([this] { return !events.empty() && events.back() == "full done"; }));
    ASSERT_TRUE(WaitIdle());
    events.clear();

    // One task fails in general and the other for lack of memory. The memory code stands second,
    // so a pass that simply kept the first failure listed would not meet the expectation.
    filter->scripts[0]->SetOutcomes({ -1, -108 });
    SetOffset(60);
    renderer->Step1();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !errors.empty(); }));
    ASSERT_TRUE(WaitIdle());
    // One more round of events lets a second report, if one were queued, arrive before the errors
    // are counted.
    QCoreApplication::processEvents();

    EXPECT_EQ(errors, std::vector<int> { -108 });
    EXPECT_TRUE(events.empty());
    const QPixmap* shown = renderer->ResultPixmap(QPoint());
    ASSERT_NE(shown, nullptr);
    // Still the first pass's pixels: the offset of 60 belongs to the failed pass and must not
    // show.
    EXPECT_EQ(PixelOf(shown, 20, 30), Inverted(20, 30));
    EXPECT_FALSE(filter->Pipeline8()->IsInUse());
}

TEST_F(PreviewTilesTest, AFailedPassSaysWhatFailedOncePerRequest)
{
    // Both tiles' passes meet the same failure; the request reports it once, with its cause (the
    // first, low-resolution pass renders a third of the 300 x 200 view).
    const struct {
        int outcome;
        int code;
        const char* message;
    } cases[] = {
        { -2, -1, "Preview: the fake stage broke." },
        { -108, -108, "Preview: out of memory rendering 100 x 66 pixels." },
        { -1, -1, "Preview: a render step failed at 100 x 66 pixels." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        errors.clear();
        messages.clear();
        SetProgressive(true);
        ShowWhole(1.0);
        // Four outcomes cover two passes of two tasks, so a full pass that did start would fail as
        // well and could add a second report.
        filter->scripts[0]->SetOutcomes({ c.outcome, c.outcome, c.outcome, c.outcome });
        renderer->Step1();
        ASSERT_TRUE(ProcessEventsUntil([this] { return !errors.empty(); }));
        ASSERT_TRUE(WaitIdle());
        QCoreApplication::processEvents();
        // The full pass starts only after the low one succeeds; a second request may fail again.
        renderer->ProcessFullRes();
        ASSERT_TRUE(WaitIdle());
        QCoreApplication::processEvents();
        EXPECT_EQ(errors, std::vector<int> { c.code });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().toStdString(), c.message);

        // A new Step1 is a new request, so the same failure is reported again and the count goes
        // to 2.
        renderer->Step1();
        ASSERT_TRUE(ProcessEventsUntil([this] { return errors.size() == 2; }));
        ASSERT_TRUE(WaitIdle());
        filter->scripts[0]->SetOutcomes({});
    }
}

TEST_F(PreviewTilesTest, AFailedStageEndsThePassBeforeTheNextStage)
{
    filter = std::make_shared<FakeFilter>(2);
    general = std::make_unique<GeneralFilter>(&host, filter);
    MakeRenderer();
    SetProgressive(false);
    // The first task succeeds and the second fails: one failed task is enough to end the stage as
    // failed.
    filter->scripts[0]->SetOutcomes({ 0, -1 });
    ShowWhole(1.0);
    renderer->Step1();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !errors.empty(); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(errors, std::vector<int> { -1 });
    EXPECT_EQ(filter->scripts[1]->Started(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(PreviewTilesTest, AFailedSourceReadOnTheRetryTimerArrivesAsARenderingError)
{
    const struct {
        int readResult;
        int reported;
    } cases[] = { { -1, -1 }, { -108, -108 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readResult);
        errors.clear();
        // The result left by the previous case is reset, because the pass that keeps the tile busy
        // needs a source that reads well.
        host.previewReadResult = 0;
        SetProgressive(false);
        ShowWhole(1.0);
        filter->scripts[0]->Hold();
        renderer->Step1();
        // The tile has to be busy before the view changes; an idle one would read its source at
        // once instead of through the timer.
        ASSERT_TRUE(ProcessEventsUntil([this] { return renderer->FullResolutionTile().IsStageRunning(); }));

        // The new geometry needs a new source; the busy tile sends the pass to the retry timer,
        // where the read fails.
        host.previewReadResult = c.readResult;
        ShowWhole(0.5);
        renderer->Step1();
        // Releasing the tasks lets the tile become idle, which the waiting pass needs before it
        // can try its read.
        filter->scripts[0]->Release();
        ASSERT_TRUE(ProcessEventsUntil([this] { return !errors.empty(); }));
        EXPECT_EQ(errors, std::vector<int> { c.reported });

        // The event loop carries on.
        bool fired = false;
        // A timer of zero fires on the next turn of the event loop, so it shows that the failed
        // read did not leave the loop broken.
        QTimer::singleShot(0, [&fired] { fired = true; });
        ASSERT_TRUE(ProcessEventsUntil([&fired] { return fired; }));
        ASSERT_TRUE(WaitIdle());
    }
}

TEST_F(PreviewTilesTest, AReadInProgressSkipsTheSourceRefresh)
{
    ShowWhole(1.0);
    const size_t readsBefore = host.previewReads.size();
    {
        // Stands for a read under way elsewhere and lasts to the end of the block. A refresh tried
        // meanwhile returns without reading and leaves the tile marked, so that a later call can
        // make up for it.
        PreviewReadScope otherRead;
        renderer->FullResolutionTile().RefreshSource();
        EXPECT_TRUE(renderer->FullResolutionTile().NeedsSourceRefresh());
    }
    EXPECT_EQ(host.previewReads.size(), readsBefore);
    renderer->FullResolutionTile().RefreshSource();
    EXPECT_FALSE(renderer->FullResolutionTile().NeedsSourceRefresh());
    EXPECT_EQ(host.previewReads.size(), readsBefore + 1);
}

// --- The pipeline a pass claims

TEST_F(PreviewTilesTest, APassFindingThePipelineHeldRunsOnAFreshCopyItKeeps)
{
    SetProgressive(false);
    ShowWhole(1.0);
    const std::shared_ptr<RenderPipeline<unsigned char>> own = filter->Pipeline8();
    // The test takes the pipeline itself, in the place of another render, and therefore has to
    // release it below.
    ASSERT_TRUE(own->TryAcquire()); // another render holds it

    for (int pass = 0; pass < 2; ++pass) {
        SetOffset(pass);
        renderer->Step1();
        // The events are never cleared in this test, so each wait looks for a total: 1, then 2,
        // and 3 after the release.
        ASSERT_TRUE(ProcessEventsUntil([this, pass] {
            return std::count(events.begin(), events.end(), std::string("full done")) == pass + 1;
        }));
        ASSERT_TRUE(WaitIdle());
    }
    const auto runs = filter->scripts[0]->Runs();
    ASSERT_EQ(runs.size(), 4u);
    for (const auto& run : runs)
        EXPECT_EQ(run.pipelineSerial, 3); // the first copy after the filter's own two
    // Serials 1 and 2 are the filter's own pipelines and 3 is the copy. The count staying at 3
    // after two passes shows that the second pass reused the copy instead of making another.
    EXPECT_EQ(filter->PipelinesMade(), 3);
    EXPECT_TRUE(own->IsInUse()); // still the other render's
    own->Release();

    // Cleared so that the first recorded run below belongs to the pass after the release, which
    // goes back to the filter's own pipeline, serial 1.
    filter->scripts[0]->ClearRuns();
    renderer->Step1();
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return std::count(events.begin(), events.end(), "full done") == 3; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(filter->scripts[0]->Runs().front().pipelineSerial, 1);
    EXPECT_FALSE(own->IsInUse());
}

// --- Pixmaps

TEST_F(PreviewTilesTest, TransparentImagesKeepTheirAlphaInThePixmap)
{
    UseImage(60, 40, 4);
    SetProgressive(false);
    ShowWhole(1.0);
    renderer->Step1();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !events.empty() && events.back() == "full done"; }));
    const QPixmap* shown = renderer->ResultPixmap(QPoint(3, 4));
    ASSERT_NE(shown, nullptr);
    const QImage picture = shown->toImage();
    EXPECT_TRUE(picture.hasAlphaChannel());
    // Two opaque points and two on the ramp, where x = 20 expects 140 and x = 59 expects 157.
    for (const QPoint p : { QPoint(0, 0), QPoint(5, 7), QPoint(20, 3), QPoint(59, 39) })
        EXPECT_EQ(picture.pixelColor(p).alpha(), AlphaAt(p.x())) << p.x();
    // The colour is compared at x = 5, where the image is opaque; at a partly transparent pixel,
    // premultiplied storage could round it.
    EXPECT_EQ(PixelOf(shown, 5, 7), Inverted(5, 7));
    // The correction was asked for the block at the display point, into a buffer.
    ASSERT_FALSE(host.corrections.empty());
    EXPECT_TRUE(host.corrections.back().intoBuffer);
    // The position is the display point handed to ResultPixmap above, passed on to the host
    // unchanged.
    EXPECT_EQ(host.corrections.back().position, Vector2<int>(3, 4));
}

} // namespace
