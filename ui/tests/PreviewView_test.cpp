// The preview view driven as a person would: zoom steps at both ends, fitting with its margins,
// the zoom rectangle and the zoom click, wheel gestures on the injected clock, the temporary zoom
// tools, the original while the button is held, and dropped files.
#include "app/PreviewZoom.h"
#include "testing/ManualClock.h"
#include "ui/tests/PreviewFixture.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

using namespace previewtest;

using PreviewViewTest = PreviewFixture;

TEST_F(PreviewViewTest, ZoomStepsStopAtBothEnds)
{
    UseImage(400, 400); // 4 display pixels at the smallest zoom
    MakeView();
    const struct {
        double from;
        double in;
        double out;
    } steps[] = {
        // From each of the fifteen steps to its neighbours.
        { 1.0, 1.0, 0.6667 },
        { 0.6667, 1.0, 0.5 },
        { 0.5, 0.6667, 0.3333 },
        { 0.3333, 0.5, 0.25 },
        { 0.25, 0.3333, 0.167 },
        { 0.167, 0.25, 0.125 },
        { 0.125, 0.167, 0.0833 },
        { 0.0833, 0.125, 0.0625 },
        { 0.0625, 0.0833, 0.05 },
        { 0.05, 0.0625, 0.04 },
        { 0.04, 0.05, 0.03 },
        { 0.03, 0.04, 0.02 },
        { 0.02, 0.03, 0.015 },
        { 0.015, 0.02, 0.01 },
        { 0.01, 0.015, 0.01 },
        // Between two steps.
        { 0.4, 0.5, 0.3333 },
        { 0.1, 0.125, 0.0833 },
        { 0.045, 0.05, 0.04 },
        { 0.012, 0.015, 0.01 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.from);
        view->setZoomLevel(s.from);
        ASSERT_DOUBLE_EQ(scene->Zoom(), s.from);
        QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
        view->ZoomIn();
        EXPECT_DOUBLE_EQ(scene->Zoom(), s.in);
        EXPECT_DOUBLE_EQ(view->transform().m11(), s.in);
        // At 1 there is no step further in: nothing changes and nothing is emitted.
        if (s.in == s.from)
            EXPECT_EQ(geometry.count(), 0);
        else
            EXPECT_GE(geometry.count(), 1);

        view->setZoomLevel(s.from);
        geometry.clear();
        view->ZoomOut();
        EXPECT_DOUBLE_EQ(scene->Zoom(), s.out);
        if (s.out == s.from)
            EXPECT_EQ(geometry.count(), 0);
        else
            EXPECT_GE(geometry.count(), 1);
        if (!geometry.isEmpty()) {
            EXPECT_EQ(geometry.at(0).at(0).value<RedrawReason>(), kRedrawViewGeometryChanged);
        }
    }
}

TEST_F(PreviewViewTest, FitKeepsItsMarginsAndFollowsResizes)
{
    UseImage(400, 300);
    host.documentName = QStringLiteral("harbour.jpg");
    MakeView(600, 400);
    view->ZoomFit();
    const int nameLine = scene->NameHeight();
    ASSERT_GT(nameLine, 0);
    EXPECT_TRUE(view->InFitMode());
    EXPECT_DOUBLE_EQ(scene->Zoom(), std::min({ 1.0, (600 - 20) / 400.0, (400 - 25.0 - nameLine) / 300.0 }));

    // The width decides.
    view->resize(300, 400);
    ProcessPendingEvents();
    EXPECT_TRUE(view->InFitMode());
    EXPECT_DOUBLE_EQ(scene->Zoom(), (300 - 20) / 400.0);

    // The height decides: the name line and 25 pixels are kept free.
    view->resize(500, 200);
    ProcessPendingEvents();
    EXPECT_TRUE(view->InFitMode());
    EXPECT_DOUBLE_EQ(scene->Zoom(), (200 - 25.0 - nameLine) / 300.0);

    // Any other zoom leaves fit mode; a resize then keeps the zoom.
    view->ZoomOneToOne();
    EXPECT_FALSE(view->InFitMode());
    view->resize(250, 380);
    ProcessPendingEvents();
    EXPECT_DOUBLE_EQ(scene->Zoom(), 1.0);

    // Fitting starts on its own for a filter that asks for it.
    filter->initialZoomMode = 3;
    view->ResetForCurrentImage();
    ASSERT_TRUE(ProcessEventsUntil([this] { return view->InFitMode() && scene->Zoom() < 1.0; }));
}

TEST_F(PreviewViewTest, FitWithoutAnImageChangesNothing)
{
    host.image.reset();
    host.layerRect = IntRect();
    MakeView();
    QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
    view->ZoomFit();
    EXPECT_EQ(scene->Zoom(), 0.0);
    EXPECT_EQ(geometry.count(), 0);
}

TEST_F(PreviewViewTest, TheZoomRectangleIsClippedToTheImageAndASmallDragIsAClick)
{
    UseImage(2000, 1500);
    MakeView(500, 400);
    view->setZoomLevel(0.1);
    view->useZoomTool();
    ProcessPendingEvents();
    const QRect image = view->mapFromScene(scene->sceneRect()).boundingRect();

    // A drag from outside the image's top-left corner to a point inside it zooms to the part
    // inside the image: the rectangle fills the view.
    const QPoint start = image.topLeft() - QPoint(40, 30);
    const QPoint end = image.topLeft() + QPoint(100, 60);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(view->RubberBandActive());
    QTest::mouseMove(view->viewport(), end);
    const QPointF s1 = view->mapToScene(image.topLeft());
    const QPointF s2 = view->mapToScene(end);
    const double expected = std::min(view->width() / (s2.x() - s1.x()), view->height() / (s2.y() - s1.y()));
    ASSERT_LT(expected, 1.0);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_FALSE(view->RubberBandActive());
    EXPECT_DOUBLE_EQ(scene->Zoom(), expected);
    EXPECT_FALSE(view->InFitMode());

    // A drag of 5 pixels or less zooms one step in, centred on where it started.
    view->setZoomLevel(0.5);
    view->centerOn(1000, 750);
    const QPoint click = view->mapFromScene(QPointF(1100, 800));
    const QPointF clicked = view->mapToScene(click);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, click + QPoint(5, 5));
    EXPECT_DOUBLE_EQ(scene->Zoom(), 0.6667);
    const QPointF after = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(after.x(), clicked.x(), 3.0 / 0.6667);
    EXPECT_NEAR(after.y(), clicked.y(), 3.0 / 0.6667);
}

TEST_F(PreviewViewTest, WheelGesturesKeepTheirAnchorOnTheInjectedClock)
{
    ManualClock clock;
    UseImage(2000, 1500);
    MakeView(400, 300);
    view->setZoomLevel(0.5);
    view->centerOn(1000, 750);
    ProcessPendingEvents();

    const auto wheel = [this](QPoint at, int delta) {
        QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };

    // The first event anchors the image point under the cursor; one 200 ms later, with the cursor
    // moved, zooms about the same image point.
    const QPoint first(120, 100);
    const QPointF anchor = view->mapToScene(first);
    wheel(first, 120);
    EXPECT_NEAR(scene->Zoom(), 0.5 * 1.1111111111111112, 1e-12);
    clock.Advance(200);
    const QPoint drifted(160, 130);
    wheel(drifted, -120);
    EXPECT_NEAR(scene->Zoom(), 0.5, 1e-12);
    QPointF under = view->mapToScene(drifted);
    EXPECT_NEAR(under.x(), anchor.x(), 3.0 / scene->Zoom());
    EXPECT_NEAR(under.y(), anchor.y(), 3.0 / scene->Zoom());

    // More than 200 ms later a new gesture anchors where the cursor is now; a zero delta zooms in.
    clock.Advance(201);
    const QPoint later(300, 60);
    const QPointF newAnchor = view->mapToScene(later);
    wheel(later, 0);
    EXPECT_NEAR(scene->Zoom(), 0.5 * 1.1111111111111112, 1e-12);
    under = view->mapToScene(later);
    EXPECT_NEAR(under.x(), newAnchor.x(), 3.0 / scene->Zoom());
    EXPECT_NEAR(under.y(), newAnchor.y(), 3.0 / scene->Zoom());
    EXPECT_FALSE(view->InFitMode());
}

TEST_F(PreviewViewTest, CtrlAndAltGiveTheZoomToolsUntilReleased)
{
    MakeView();
    const auto cursorIs = [this](const char* resource) {
        const QCursor cursor = view->viewport()->cursor();
        return cursor.shape() == Qt::BitmapCursor && cursor.hotSpot() == QPoint(6, 5)
            && cursor.pixmap().toImage() == QPixmap(QString::fromLatin1(resource)).toImage();
    };
    const struct {
        Qt::Key key;
        int effective;
        const char* cursor;
    } keys[] = {
        { Qt::Key_Control, PreviewView::kZoomInTool, ":/cursors/magnifying_glass_zoom_in_16_cursor.png" },
        { Qt::Key_Alt, PreviewView::kZoomOutTool, ":/cursors/magnifying_glass_zoom_out_16_cursor.png" },
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.cursor);
        view->useHandDrag();
        EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
        QTest::keyPress(view.get(), k.key);
        EXPECT_EQ(view->EffectiveTool(), k.effective);
        EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);
        EXPECT_TRUE(cursorIs(k.cursor));
        QTest::keyRelease(view.get(), k.key);
        EXPECT_EQ(view->EffectiveTool(), PreviewView::kHandTool);
        EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
        EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    }

    // The in-preview tool comes back with its arrow.
    view->useInPreviewTool();
    QTest::keyPress(view.get(), Qt::Key_Control);
    QTest::keyRelease(view.get(), Qt::Key_Control);
    EXPECT_EQ(view->EffectiveTool(), PreviewView::kInPreviewTool);
    EXPECT_EQ(view->viewport()->cursor().pixmap().toImage(),
        QPixmap(QStringLiteral(":/cursors/arrow_16_cursor.png")).toImage());

    // The space bar lends the hand, which drags.
    view->spacePressed();
    EXPECT_EQ(view->EffectiveTool(), PreviewView::kHandTool);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    view->spaceReleased();
    EXPECT_EQ(view->EffectiveTool(), PreviewView::kInPreviewTool);
    EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);

    // With the zoom tool chosen, Alt lends the zoom-out and its release gives the zoom-in back.
    view->useZoomTool();
    ASSERT_EQ(view->EffectiveTool(), PreviewView::kZoomInTool);
    QTest::keyPress(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->EffectiveTool(), PreviewView::kZoomOutTool);
    EXPECT_TRUE(cursorIs(":/cursors/magnifying_glass_zoom_out_16_cursor.png"));
    QTest::keyRelease(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->EffectiveTool(), PreviewView::kZoomInTool);
    EXPECT_TRUE(cursorIs(":/cursors/magnifying_glass_zoom_in_16_cursor.png"));
}

TEST_F(PreviewViewTest, HoldingTheButtonShowsTheOriginal)
{
    MakeView();
    view->useHandDrag();
    const QPoint inside = view->mapFromScene(QPointF(60, 45));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_TRUE(scene->IsShowingOriginal());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_FALSE(scene->IsShowingOriginal());

    // While the space bar holds the temporary hand the original stays.
    bool spaceHeld = true;
    view->SetTemporaryHandQuery([&spaceHeld] { return spaceHeld; });
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_TRUE(scene->IsShowingOriginal());
}

TEST_F(PreviewViewTest, ADropEmitsTheDroppedUrls)
{
    MakeView();
    QSignalSpy dropped(view.get(), &PreviewView::droppedData);
    const QList<QUrl> urls { QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/b.tif")) };
    QMimeData data;
    data.setUrls(urls);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>(), urls);

    // Data without addresses is not taken.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDropEvent other(QPointF(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&other);
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace
