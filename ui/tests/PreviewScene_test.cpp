// The preview scene as the user sees it, in pixels grabbed from its view: the zoom limits, the
// viewport, matte and checkerboard, the split view, the drop shadow, the empty view after a failed
// step and the one message box of a run of errors.
#include "app/ProductIdentity.h"
#include "testing/ManualClock.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/tests/PreviewFixture.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

using namespace previewtest;

// Entry i is the grey of the shadow i pixels beyond the image's first outside pixel: 144 touches
// the edge, and 190 at the fourteenth is one level short of the viewport's 191.
constexpr int kShadowGreys[14] = { 144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190 };

using PreviewSceneTest = PreviewFixture;

TEST_F(PreviewSceneTest, SetZoomHoldsTheZoomToItsLimits)
{
    const struct {
        const char* name;
        int width;
        int height;
        double request;
        double expected;
    } cases[] = {
        { "a 1 x 1 image covers 3 display pixels", 1, 1, 1.0, 3.0 },
        { "a 2-pixel-wide image", 2, 50, 1.0, 1.5 },
        { "a 2-pixel-high image asked for less", 50, 2, 0.2, 1.5 },
        { "above 1", 600, 400, 5.0, 1.0 },
        { "below 0.01", 600, 400, 0.001, 0.01 },
        { "below 0.01 for a small image", 600, 200, 0.001, 0.015 },
        { "a step", 600, 400, 0.25, 0.25 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseImage(c.width, c.height);
        MakeView();
        // The spy is created after MakeView(), so zoom changes made while the view is first shown
        // are not counted.
        QSignalSpy zoomChanged(scene.get(), &Preview::CurrentZoomChanged);
        // True means that the zoom in force has changed. The request is compared after limiting:
        // 5.0 is held at 1.0, so asking for 5.0 again returns false although 5.0 was never
        // reached.
        EXPECT_TRUE(scene->SetZoom(c.request));
        EXPECT_DOUBLE_EQ(scene->Zoom(), c.expected);
        ASSERT_EQ(zoomChanged.count(), 1);
        EXPECT_DOUBLE_EQ(zoomChanged.at(0).at(0).toDouble(), c.expected);
        // The same request again changes nothing and emits nothing.
        EXPECT_FALSE(scene->SetZoom(c.request));
        EXPECT_EQ(zoomChanged.count(), 1);
    }
}

TEST_F(PreviewSceneTest, WithoutAnImageTheSceneIsWhiteAndTheZoomStaysInRange)
{
    host.image.reset();
    // SetUp() has already installed a 120 x 90 image, so both the pixels and the layer rectangle
    // are taken away before the scene is built.
    host.layerRect = IntRect();
    MakeView();
    EXPECT_FALSE(scene->HasImage());
    EXPECT_TRUE(scene->SetZoom(50.0));
    EXPECT_DOUBLE_EQ(scene->Zoom(), 1.0);
    EXPECT_TRUE(scene->SetZoom(0.0));
    EXPECT_DOUBLE_EQ(scene->Zoom(), 0.01);
    // Infinity is refused, not limited. The zoom stands at 0.01 here, so limiting it to 1.0 would
    // have been a change and returned true.
    EXPECT_FALSE(scene->SetZoom(std::numeric_limits<double>::infinity()));
    scene->RunFilterStep1();
    EXPECT_FALSE(scene->Renderer().IsBusy());
    const QImage shown = Grab();
    for (const QPoint p : { QPoint(0, 0), QPoint(200, 150), QPoint(shown.width() - 1, shown.height() - 1) })
        EXPECT_EQ(Rgb(shown, p.x(), p.y()), Grey(255));
}

TEST_F(PreviewSceneTest, TheViewportIsGreyAndTheResultSitsCentredInIt)
{
    MakeView();
    // Connected before rendering, because the rectangle is reported while the view is zoomed and
    // painted.
    QSignalSpy footprint(scene.get(), &Preview::CurrentRectangleChanged);
    ASSERT_TRUE(RenderAt(1.0));
    const QImage shown = Grab();
    const QPoint origin = scene->ImageOrigin();
    // Computed from the viewport rather than the view, whose size may include a frame. A viewport
    // of 400 x 300 would put the origin at (140, 105).
    EXPECT_EQ(origin, QPoint((view->viewport()->width() - 120) / 2, (view->viewport()->height() - 90) / 2));
    // Both points are near the viewport's upper corners, well clear of the image and of the
    // shadow's 14 rings.
    EXPECT_EQ(Rgb(shown, 2, 2), Grey(191));
    EXPECT_EQ(Rgb(shown, shown.width() - 3, 2), Grey(191));
    for (const QPoint p : { QPoint(0, 0), QPoint(119, 89), QPoint(60, 33) })
        EXPECT_EQ(Rgb(shown, origin.x() + p.x(), origin.y() + p.y()), Inverted(p.x(), p.y()));
    // The navigator learns the visible part in layer pixels: all of it.
    ASSERT_GE(footprint.count(), 1);
    // Earlier signals may describe the view before it was zoomed, so only the last one is
    // compared.
    EXPECT_EQ(footprint.last().at(0).toRectF(), QRectF(0, 0, 120, 90));
}

TEST_F(PreviewSceneTest, MatteAndCheckerboardAppearOnlyUnderAnImageWithAlpha)
{
    UseImage(40, 30, true, [](int, int) { return 0; }); // fully transparent
    MakeView();
    ASSERT_TRUE(RenderAt(1.0));
    const QPoint origin = scene->ImageOrigin();
    // The first two points are 8 pixels apart in a row, so they fall in neighbouring squares
    // wherever the origin lies, and both greys are tested.
    const QPoint under[]
        = { origin, origin + QPoint(8, 0), origin + QPoint(13, 21), origin + QPoint(39, 29) };

    // The checkerboard: 8-pixel squares of 204 and 255 counted from the viewport's corner.
    QImage shown = Grab();
    for (const QPoint p : under) {
        // The squares are counted in viewport coordinates, not from the image. A point at (140,
        // 105) gives 17 + 13 = 30, which is even, so it is 204.
        const bool first = ((p.x() / 8) + (p.y() / 8)) % 2 == 0;
        EXPECT_EQ(Rgb(shown, p.x(), p.y()), Grey(first ? 204 : 255)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(Rgb(shown, 3, 3), Grey(191));

    // The order matters: the settings persist from row to row, so the row that expects the default
    // custom colour must come before the one that stores a colour.
    const struct {
        int matte;
        const char* custom;
        std::vector<int> colour;
    } mattes[] = {
        { 1, nullptr, { 0, 0, 0 } },
        { 2, nullptr, { 160, 160, 164 } },
        { 3, nullptr, { 255, 255, 255 } },
        { 4, nullptr, { 0, 255, 255 } },
        { 4, "RGB: 10 20 30 ", { 10, 20, 30 } },
    };
    for (const auto& m : mattes) {
        SCOPED_TRACE(m.matte);
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/Preview Matte"), m.matte);
        if (m.custom)
            settings.setValue(
                QStringLiteral("FilterDialog/Custom Matte Color"), QString::fromLatin1(m.custom));
        // Nothing tells the scene about the new value, so the grab that follows has to pick the
        // matte up from the settings.
        settings.sync();
        shown = Grab();
        for (const QPoint p : under)
            EXPECT_EQ(Rgb(shown, p.x(), p.y()), m.colour);
        EXPECT_EQ(Rgb(shown, 3, 3), Grey(191));
        // Thirty pixels left of the image is beyond the shadow, so this shows that the matte does
        // not spill into the viewport.
        EXPECT_EQ(Rgb(shown, origin.x() - 30, origin.y() + 15), Grey(191));
    }

    // An opaque image shows its own pixels whatever the matte says.
    UseImage(40, 30);
    // The host's image was replaced under a living scene, so the scene is reset before the next
    // pass. The size is still 40 x 30, which is why the origin read earlier remains valid.
    scene->ResetForCurrentImage();
    ASSERT_TRUE(RenderAgain());
    shown = Grab();
    EXPECT_EQ(Rgb(shown, origin.x() + 13, origin.y() + 21), Inverted(13, 21));
}

TEST_F(PreviewSceneTest, SplitModesDrawTheOriginalHalfAndAGreyLine)
{
    MakeView();
    ASSERT_TRUE(RenderAt(1.0));
    // The points are in image pixels. The 120 x 90 image is split at x = 60 or y = 45, so each row
    // names a point on either side of the line and one on it.
    const struct {
        SPLITMODE mode;
        QPoint original;
        QPoint result;
        QPoint line;
    } cases[] = {
        { kSplitTopOriginal, QPoint(10, 10), QPoint(10, 80), QPoint(10, 45) },
        { kSplitLeftOriginal, QPoint(10, 10), QPoint(110, 10), QPoint(60, 10) },
        { kSplitBottomOriginal, QPoint(10, 80), QPoint(10, 10), QPoint(100, 45) },
        { kSplitRightOriginal, QPoint(110, 80), QPoint(10, 80), QPoint(60, 70) },
    };
    const QPoint origin = scene->ImageOrigin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // No pass runs between the modes: the split is made of pixels already at hand, and a new
        // grab is enough to show it.
        scene->setSplitMode(c.mode);
        const QImage shown = Grab();
        const QPoint o = origin + c.original;
        const QPoint r = origin + c.result;
        const QPoint l = origin + c.line;
        EXPECT_EQ(Rgb(shown, o.x(), o.y()), Source(c.original.x(), c.original.y()));
        EXPECT_EQ(Rgb(shown, r.x(), r.y()), Inverted(c.result.x(), c.result.y()));
        EXPECT_EQ(Rgb(shown, l.x(), l.y()), (std::vector<int> { 160, 160, 164 }));
    }
    scene->setSplitMode(kSplitNone);
    const QImage shown = Grab();
    EXPECT_EQ(Rgb(shown, origin.x() + 10, origin.y() + 10), Inverted(10, 10));
}

TEST_F(PreviewSceneTest, TheShadowRingsFadeForSmallImages)
{
    // Both sides are above 200 pixels, where the shadow has its full strength, and the view leaves
    // room for all 14 rings on every side.
    UseImage(300, 250);
    MakeView(520, 420);
    ASSERT_TRUE(RenderAt(1.0));
    QImage shown = Grab();
    QPoint o = scene->ImageOrigin();
    // Top and left count outwards from -1, right and bottom from the image's width and height,
    // since those are the first pixels outside it.
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> ring = Grey(kShadowGreys[i]);
        EXPECT_EQ(Rgb(shown, o.x() + 150, o.y() - 1 - i), ring); // top
        EXPECT_EQ(Rgb(shown, o.x() - 1 - i, o.y() + 100), ring); // left
        EXPECT_EQ(Rgb(shown, o.x() + 300 + i, o.y() + 100), ring); // right
        EXPECT_EQ(Rgb(shown, o.x() + 150, o.y() + 250 + i), ring); // bottom
    }
    // Fifteen pixels above the edge is the first row past the last ring.
    EXPECT_EQ(Rgb(shown, o.x() + 150, o.y() - 15), Grey(191));
    // The corners join their rings without a gap, on the left and top sides too.
    EXPECT_EQ(Rgb(shown, o.x() + 300, o.y() + 250), Grey(144));
    EXPECT_EQ(Rgb(shown, o.x() + 14, o.y() - 1), Grey(144));
    EXPECT_EQ(Rgb(shown, o.x() - 1, o.y() + 14), Grey(144));
    EXPECT_EQ(Rgb(shown, o.x() + 14, o.y() + 250), Grey(144));
    EXPECT_EQ(Rgb(shown, o.x() + 300, o.y() + 14), Grey(144));
    EXPECT_EQ(Rgb(shown, o.x() + 300 + 20, o.y() + 250 + 20), Grey(191));

    // Below 200 display pixels the shadow is drawn at (min(w, h) - 28) / 172 of its strength; at
    // 28 pixels or less it is gone.
    const struct {
        int side;
        double opacity;
    } small[] = { { 100, 72.0 / 172.0 }, { 28, 0.0 } };
    for (const auto& s : small) {
        SCOPED_TRACE(s.side);
        UseImage(s.side, s.side);
        scene->ResetForCurrentImage();
        ASSERT_TRUE(RenderAt(1.0));
        shown = Grab();
        // Read again because an image of another size is centred at another origin.
        o = scene->ImageOrigin();
        // Blends from the viewport's 191 towards the innermost ring's 144. For a side of 100 the
        // opacity is 72 / 172 = 0.419, which gives 191 - 47 * 0.419 = 171.3, so 171; for 28 it
        // stays 191. The tolerance of 1 covers rounding in the painter.
        const int expected = static_cast<int>(std::lround(191 - (191 - 144) * s.opacity));
        EXPECT_NEAR(shown.pixelColor(o.x() + s.side / 2, o.y() - 1).red(), expected, 1);
    }
}

TEST_F(PreviewSceneTest, TheProgressBarShowsWhileAPassRunsAndHalfASecondAfter)
{
    ManualClock clock;
    MakeView();
    view->ZoomOneToOne();
    view->viewport()->repaint();
    // The bar's geometry is worked out from the viewport, truncating at each step. For 400 x 300
    // it starts at (160, 270) and measures 80 x 6 with a corner radius of 1, so the samples are
    // taken on row 273, clear of the rounded ends.
    const int w = view->viewport()->width();
    const int h = view->viewport()->height();
    const int left = static_cast<int>(0.4 * w);
    const int top = static_cast<int>(0.9 * h);
    const int width = static_cast<int>(0.2 * w);
    const int height = std::max(2, static_cast<int>(0.02 * h));
    const int radius = static_cast<int>(0.33 * height);
    const int middle = top + height / 2;
    const std::vector<int> grey { 160, 160, 164 };
    const std::vector<int> black { 0, 0, 0 };

    // While the pass runs the bar shows at least a tenth.
    filter->scripts[0]->Hold();
    scene->RunFilterStep1();
    // The grab must fall inside the pass, so the test waits until the held script has started.
    // Should an assertion fail from here on, TearDown() still releases the script.
    ASSERT_TRUE(ProcessEventsUntil([this] { return filter->scripts[0]->Started() == 2; }));
    QImage shown = Grab();
    const int tenth = static_cast<int>((width - 2 * radius) * 0.1);
    EXPECT_EQ(Rgb(shown, left + radius, middle), grey);
    // The samples lie one pixel inside and two pixels beyond the end of the filled tenth, which
    // leaves room for a softened edge. For a bar 80 wide the tenth is 78 * 0.1, cut to 7.
    EXPECT_EQ(Rgb(shown, left + radius + tenth - 1, middle), grey);
    EXPECT_EQ(Rgb(shown, left + radius + tenth + 2, middle), black);
    EXPECT_EQ(Rgb(shown, left + width - 1 - radius, middle), black);

    // Done: full for half a second on the step clock, then gone.
    bool done = false;
    QObject::connect(scene.get(), &Preview::PreviewProcessingDone, [&done] { done = true; });
    filter->scripts[0]->Release();
    ASSERT_TRUE(ProcessEventsUntil([&done] { return done; }));
    ASSERT_TRUE(ProcessEventsUntil([this] { return !scene->Renderer().IsBusy(); }));
    // The clock moves only by hand, so the half second is tested to the millisecond: the full bar
    // is still there at 499 and gone at 500.
    clock.Advance(499);
    shown = Grab();
    EXPECT_EQ(Rgb(shown, left + width - 1 - radius - 1, middle), grey);
    clock.Advance(1);
    shown = Grab();
    // The bar lies below the centred 120 x 90 image, so the plain viewport grey shows once it is
    // gone.
    EXPECT_EQ(Rgb(shown, left + width / 2, middle), Grey(191));
}

TEST_F(PreviewSceneTest, AfterAnOutOfMemoryStepTheViewStaysEmptyUntilSomethingChanges)
{
    host.hasMask = true;
    host.maskReadResult = -108; // the pass's mask read runs out of memory
    MakeView();
    ModalWidgetDriver boxes;
    // The answer is queued before the step starts, because the box is modal and would otherwise
    // hold up the call that opens it.
    boxes.ThenPress(QMessageBox::Ok);
    view->ZoomOneToOne();
    view->viewport()->repaint();
    ASSERT_TRUE(scene->IsReady());
    scene->RunFilterStep1();

    ASSERT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(boxes.AllShown()[0].className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(boxes.AllShown()[0].title, GetProductName());
    // The box says what ran out of memory.
    EXPECT_EQ(boxes.AllShown()[0].text,
        QStringLiteral("Preview: out of memory reading the selection at 120 x 90 pixels."));
    EXPECT_EQ(boxes.AllShown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.AllShown()[0].buttons, QStringList { QStringLiteral("OK") });
    EXPECT_TRUE(scene->InErrorState());

    // Nothing is drawn: not the viewport grey, not the image.
    QImage shown = Grab();
    const QPoint origin = scene->ImageOrigin();
    EXPECT_NE(Rgb(shown, 2, 2), Grey(191));
    // The empty view's colour is left open; it only has to differ from the viewport's grey and be
    // the same where the image would be.
    EXPECT_EQ(Rgb(shown, origin.x() + 10, origin.y() + 10), Rgb(shown, 2, 2));

    // A parameter change ends it.
    host.maskReadResult = 0;
    // No pass has run since the change, so the picture that returns is the source rather than the
    // inverted result. The state is asked for after the grab, once the view has been painted with
    // the new parameter.
    SetParameter(general->CurrentParameters(), kFakeFilterOffset, 1);
    shown = Grab();
    EXPECT_FALSE(scene->InErrorState());
    EXPECT_EQ(Rgb(shown, 2, 2), Grey(191));
    EXPECT_EQ(Rgb(shown, origin.x() + 10, origin.y() + 10), Source(10, 10));

    // So does a change of the geometry.
    host.maskReadResult = -108;
    host.selectionRect = IntRect(0, 0, 60, 45); // a new selection: its mask is read again
    boxes.ThenPress(QMessageBox::Ok);
    scene->RunFilterStep1();
    // AllShown() keeps growing, so the second failure makes two boxes in total.
    ASSERT_EQ(boxes.AllShown().size(), 2u);
    EXPECT_TRUE(scene->InErrorState());
    EXPECT_NE(Rgb(Grab(), 2, 2), Grey(191));
    // Here the error state is ended by telling the scene directly; the mask read would still fail,
    // but painting alone does not repeat it.
    scene->GeometryHasChanged();
    EXPECT_EQ(Rgb(Grab(), 2, 2), Grey(191));
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

TEST_F(PreviewSceneTest, ErrorsArrivingWhileTheBoxIsOpenShowOneBox)
{
    MakeView();
    ModalWidgetDriver boxes;
    // Runs while the first box is still open. Both calls must return without opening another box,
    // or this handler would not get as far as pressing OK.
    boxes.Then([this](QWidget* box) {
        scene->showError(PreviewErrorException(-1));
        scene->showError(PreviewErrorException(-108));
        ModalWidgetDriver::PressButton(box, QStringLiteral("OK"));
    });
    // Returns only after the box is closed, so the checks can follow at once. The text belongs to
    // the error that opened the box; the general error that came in meanwhile leaves no trace.
    scene->showError(PreviewErrorException(-108));
    ASSERT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(boxes.AllShown()[0].text,
        QStringLiteral("The filter ran out of available memory while rendering the preview image."));

    // Once it is closed, the next error has a box of its own.
    boxes.ThenPress(QMessageBox::Ok);
    // A different error code is used, so the second box can be told from a repeat of the first by
    // its text.
    scene->showError(PreviewErrorException(-1));
    ASSERT_EQ(boxes.AllShown().size(), 2u);
    EXPECT_EQ(boxes.AllShown()[1].text,
        QStringLiteral(
            "A general error occurred during previewing.  Restarting the application may fix the problem."));
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

} // namespace
