// The crop rectangle in a real preview scene and view, driven with the mouse as a person would.
#include "product/widgets/InPreviewCropRectangle.h"

#include "base/ParameterKeys.h"
#include "product/widgets/PreviewCropRectangleOwner.h"
#include "ui/tests/PreviewFixture.h"

#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using namespace previewtest;
using namespace ParameterKeys;

// The preview's owner with a zoom of the test's choosing and a space bar the test holds.
class TestOwner : public PreviewCropRectangleOwner {
public:
    using PreviewCropRectangleOwner::PreviewCropRectangleOwner;
    double zoomOverride = 0;
    double PreviewZoom() const override
    {
        return zoomOverride > 0 ? zoomOverride : PreviewCropRectangleOwner::PreviewZoom();
    }
};

class CropRectangleTest : public PreviewFixture {
protected:
    void SetUp() override
    {
        PreviewFixture::SetUp();
        Build(1000, 800, 700, 600);
    }

    // An image of width × height in a view of that size, with the crop rectangle over it.
    void Build(int width, int height, int viewWidth, int viewHeight)
    {
        if (crop && scene)
            scene->removeItem(crop.get());
        crop.reset();
        UseImage(width, height);
        MakeView(viewWidth, viewHeight);
        view->useInPreviewTool();
        owner = std::make_unique<TestOwner>(scene.get(), &host, [this] { return spaceHeld; });
        crop = std::make_unique<InPreviewCropRectangle>(owner.get());
        scene->addItem(crop.get());
        QObject::connect(scene.get(), &Preview::CurrentZoomChanged, crop.get(),
            &InPreviewCropRectangle::SceneGeometryChanged);
        QObject::connect(crop.get(), &ParameterControl::ValueChanged, [this](int key, const QVariant& value) {
            log.push_back(
                FourCharCodeText(key).toStdString() + "=" + QString::number(value.toDouble()).toStdString());
        });
        QObject::connect(
            crop.get(), &InPreviewCropRectangle::CropRectangleSizeChanged, [this] { log.push_back("size"); });
        QObject::connect(crop.get(), &InPreviewCropRectangle::AddUndoStep, [this] { log.push_back("undo"); });
    }

    void TearDown() override
    {
        // The scene would delete an item it still holds.
        crop.reset();
        PreviewFixture::TearDown();
    }

    void SetCrop(const QRectF& r)
    {
        crop->SetValueWithKey(kCropLeft, r.left());
        crop->SetValueWithKey(kCropTop, r.top());
        crop->SetValueWithKey(kCropRight, r.right());
        crop->SetValueWithKey(kCropBottom, r.bottom());
    }

    QPoint At(const QPointF& scenePoint) const { return view->mapFromScene(scenePoint); }

    // A move of the mouse with the left button held, to a viewport point that may lie outside the
    // window (QTest's own moves carry no buttons and stop at the window's edge).
    void MoveHeld(const QPoint& to)
    {
        QWidget* viewport = view->viewport();
        QMouseEvent move(
            QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    // Presses at a scene point, moves by a scene offset in a few steps and releases there.
    void Drag(const QPointF& from, const QPointF& by, bool checkQuietMoves = true)
    {
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, At(from));
        for (int step = 1; step <= 4; ++step) {
            MoveHeld(At(from + by * step / 4.0));
            if (checkQuietMoves) {
                EXPECT_TRUE(log.empty()) << "emitted while dragging";
            }
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, At(from + by));
    }

    static void ExpectRect(const QRectF& actual, const QRectF& expected)
    {
        EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
        EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
        EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
        EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
    }

    // A person's double click: press, release, the second press (the double click), release.
    // QTest's double click alone sends only the second press and leaves the button down.
    void DoubleClick(const QPointF& scenePoint)
    {
        QWidget* viewport = view->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, At(scenePoint));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, At(scenePoint));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, At(scenePoint));
    }

    int StoredGridMode()
    {
        QSettings settings;
        settings.sync();
        return settings.value(QStringLiteral("FilterDialog/Fake/Show Grid Mode"), -1).toInt();
    }

    bool spaceHeld = false;
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<InPreviewCropRectangle> crop;
    std::vector<std::string> log;
};

bool SameCursor(const QCursor& cursor, const char* resource)
{
    return cursor.pixmap().toImage() == QPixmap(QString::fromLatin1(resource)).toImage();
}

TEST_F(CropRectangleTest, ZonesHaveTheirCursorsAndTooltipsAtBothZooms)
{
    const QString move = QStringLiteral("Click to move the crop area. Double-click to toggle grid display.");
    const QString resize = QStringLiteral("Click to adjust the size of the crop area");
    const struct {
        double zoom;
        QPointF p;
        int zone;
        const char* cursor;
        QString tooltip;
    } cases[] = {
        { 1, { 100, 100 }, kCropTopLeft, ":/cursors/L-DiagToolCursor", resize },
        { 1, { 120, 130 }, kCropLeftEdge, ":/cursors/HorizToolCursor", resize },
        { 1, { 130, 130 }, kCropInside, ":/cursors/MoveToolCursor", move },
        { 1, { 508, 108 }, kCropTopRight, ":/cursors/R-DiagToolCursor", resize },
        { 1, { 300, 110 }, kCropTopEdge, ":/cursors/VertToolCursor", resize },
        { 1, { 108, 408 }, kCropBottomLeft, ":/cursors/R-DiagToolCursor", resize },
        { 1, { 508, 408 }, kCropBottomRight, ":/cursors/L-DiagToolCursor", resize },
        { 1, { 300, 410 }, kCropBottomEdge, ":/cursors/VertToolCursor", resize },
        { 1, { 515, 300 }, kCropRightEdge, ":/cursors/HorizToolCursor", resize },
        { 1, { 600, 300 }, kCropOutside, ":/cursors/arrow_16_cursor.png", QString() },
        // At zoom 2 everything is caught within 10 scene units.
        { 2, { 105, 105 }, kCropTopLeft, ":/cursors/L-DiagToolCursor", resize },
        { 2, { 100, 100 }, kCropOutside, ":/cursors/arrow_16_cursor.png", QString() },
        { 2, { 115, 130 }, kCropLeftEdge, ":/cursors/HorizToolCursor", resize },
        { 2, { 120, 130 }, kCropInside, ":/cursors/MoveToolCursor", move },
    };
    // The crop from (100, 100) to (500, 400) in the 1000 × 800 scene.
    SetCrop(QRectF(0.1, 0.125, 0.4, 0.375));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at (" << c.p.x() << ", " << c.p.y() << ")");
        if (c.zoom == 1) {
            owner->zoomOverride = 0;
            view->ZoomOneToOne();
        } else {
            // The preview never zooms in past 1:1 itself; the view is scaled by hand.
            owner->zoomOverride = c.zoom;
            view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
        }
        view->centerOn(c.p);
        ProcessPendingEvents();
        EXPECT_EQ(crop->HitTest(c.p), c.zone);
        // Hovering there from somewhere else.
        QTest::mouseMove(view->viewport(), At(QPointF(-200, -200)));
        QTest::mouseMove(view->viewport(), At(c.p));
        ProcessPendingEvents();
        EXPECT_EQ(crop->HoverZone(), c.zone);
        EXPECT_TRUE(SameCursor(crop->QGraphicsItem::cursor(), c.cursor));
        EXPECT_TRUE(SameCursor(view->viewport()->cursor(), c.cursor));
        EXPECT_EQ(crop->QGraphicsItem::toolTip(), c.tooltip);
    }
}

TEST_F(CropRectangleTest, DragsMoveAndResizeWithTheAspectKeptAndEmitOnRelease)
{
    view->setZoomLevel(0.5); // the whole scene in view; corners and edges catch within 40 units
    ProcessPendingEvents();
    const struct {
        const char* what;
        QRectF start;
        QPointF press; // scene units, 8 below and right of the spot the hit test takes
        QPointF by;
        QRectF expected;
        std::vector<std::string> emitted;
    } cases[] = {
        { "bottom-right corner", { 0.25, 0, 0.5, 0.5 }, { 758, 408 }, { 500, 400 }, { 0.25, 0, 0.75, 0.75 },
            { "Sscr=1", "Sscb=0.75", "size", "undo" } },
        { "left edge", { 0.25, 0.25, 0.5, 0.5 }, { 258, 408 }, { -500, 0 }, { 0, 0.125, 0.75, 0.75 },
            { "Sscl=0", "Ssct=0.125", "Sscr=0.75", "Sscb=0.875", "size", "undo" } },
        { "a move stays inside", { 0.25, 0.25, 0.5, 0.5 }, { 508, 408 }, { 1000, -1000 },
            { 0.5, 0, 0.5, 0.5 }, { "Sscl=0.5", "Ssct=0", "Sscr=1", "Sscb=0.5", "undo" } },
        { "the minimum size holds", { 0.25, 0.25, 0.5, 0.5 }, { 758, 608 }, { -1000, -800 },
            { 0.25, 0.25, 0.1, 0.1 }, { "Sscr=0.35", "Sscb=0.35", "size", "undo" } },
        { "top-left corner", { 0.25, 0.25, 0.5, 0.5 }, { 258, 208 }, { -100, -80 }, { 0.15, 0.15, 0.6, 0.6 },
            { "Sscl=0.15", "Ssct=0.15", "size", "undo" } },
        { "top-right corner", { 0.25, 0.25, 0.5, 0.5 }, { 758, 208 }, { 100, -80 }, { 0.25, 0.15, 0.6, 0.6 },
            { "Sscr=0.85", "Ssct=0.15", "size", "undo" } },
        { "bottom-left corner", { 0.25, 0.25, 0.5, 0.5 }, { 258, 608 }, { -100, 80 },
            { 0.15, 0.25, 0.6, 0.6 }, { "Sscl=0.15", "Sscb=0.85", "size", "undo" } },
        { "top edge", { 0.25, 0.25, 0.5, 0.5 }, { 508, 208 }, { 0, -80 }, { 0.2, 0.15, 0.6, 0.6 },
            { "Sscl=0.2", "Ssct=0.15", "Sscr=0.8", "Sscb=0.75", "size", "undo" } },
        { "right edge", { 0.25, 0.25, 0.5, 0.5 }, { 758, 408 }, { 100, 0 }, { 0.25, 0.2, 0.6, 0.6 },
            { "Sscl=0.25", "Ssct=0.2", "Sscr=0.85", "Sscb=0.8", "size", "undo" } },
        { "bottom edge", { 0.25, 0.25, 0.5, 0.5 }, { 508, 608 }, { 0, 80 }, { 0.2, 0.25, 0.6, 0.6 },
            { "Sscl=0.2", "Ssct=0.25", "Sscr=0.8", "Sscb=0.85", "size", "undo" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCrop(c.start);
        log.clear();
        Drag(c.press, c.by);
        ExpectRect(crop->Rectangle(), c.expected);
        EXPECT_EQ(log, c.emitted);
        EXPECT_FALSE(crop->IsDragging());
    }
}

TEST_F(CropRectangleTest, NoChangeNoSpaceNoAreaMeansNothingEmitted)
{
    view->setZoomLevel(0.5);
    ProcessPendingEvents();
    const QRectF start(0.25, 0.25, 0.5, 0.5);
    SetCrop(start);

    // Away and back to the press.
    QWidget* viewport = view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, At(QPointF(508, 408)));
    MoveHeld(At(QPointF(700, 500)));
    MoveHeld(At(QPointF(508, 408)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, At(QPointF(508, 408)));
    EXPECT_TRUE(log.empty());
    ExpectRect(crop->Rectangle(), start);

    // With the space bar held the press is left to the view.
    spaceHeld = true;
    Drag(QPointF(508, 408), QPointF(100, 100));
    EXPECT_TRUE(log.empty());
    ExpectRect(crop->Rectangle(), start);
    spaceHeld = false;

    // A refused output size leaves no scene to drag in.
    host.documentRect = host.layerRect = IntRect(0, 0, 0, 0);
    Drag(QPointF(508, 408), QPointF(100, 100));
    EXPECT_TRUE(log.empty());
    ExpectRect(crop->Rectangle(), start);
    for (double v : { crop->Rectangle().x(), crop->Rectangle().width() })
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CropRectangleTest, DoubleClickInsideTogglesTheGridAndRepaints)
{
    view->setZoomLevel(0.5);
    ProcessPendingEvents();
    SetCrop(QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_EQ(crop->GridMode(), 1);

    DoubleClick(QPointF(508, 408));
    EXPECT_EQ(crop->GridMode(), 0);
    EXPECT_EQ(StoredGridMode(), 0);
    DoubleClick(QPointF(508, 408));
    EXPECT_EQ(crop->GridMode(), 1);
    EXPECT_EQ(StoredGridMode(), 1);
    // Outside the rectangle nothing changes.
    DoubleClick(QPointF(900, 50));
    EXPECT_EQ(crop->GridMode(), 1);
    EXPECT_EQ(StoredGridMode(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(crop->IsDragging());
    // Hovering still follows the pointer afterwards.
    QTest::mouseMove(view->viewport(), At(QPointF(508, 408)));
    EXPECT_EQ(crop->HoverZone(), kCropInside);

    // The toggle asks for a repaint by itself, without a press or release around it.
    ProcessPendingEvents();
    QSignalSpy changed(scene.get(), &QGraphicsScene::changed);
    QGraphicsSceneMouseEvent doubleClick(QEvent::GraphicsSceneMouseDoubleClick);
    doubleClick.setScenePos(QPointF(508, 408));
    doubleClick.setButton(Qt::LeftButton);
    doubleClick.setButtons(Qt::LeftButton);
    QApplication::sendEvent(scene.get(), &doubleClick);
    EXPECT_EQ(crop->GridMode(), 0);
    ProcessPendingEvents();
    EXPECT_GE(changed.count(), 1);

    // A new control reads the stored mode.
    InPreviewCropRectangle other(owner.get());
    EXPECT_EQ(other.GridMode(), 0);
}

TEST_F(CropRectangleTest, PushedValuesAreHeldInsideAndFittingPlacesTheTargetAspect)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SetCrop(QRectF(0.2, 0.2, 0.5, 0.5));
    crop->SetValueWithKey(kCropRight, 1.5);
    ExpectRect(crop->Rectangle(), QRectF(0.2, 0.2, 0.8, 0.5));
    crop->SetValueWithKey(kCropLeft, nan);
    ExpectRect(crop->Rectangle(), QRectF(0, 0.2, 1, 0.5));
    crop->SetValueWithKey(kCropTop, 0.9); // below the bottom: no height, never a negative one
    ExpectRect(crop->Rectangle(), QRectF(0, 0.9, 1, 0));
    crop->SetValueWithKey(kCropRight, -3);
    ExpectRect(crop->Rectangle(), QRectF(0, 0.9, 0, 0));
    crop->SetValueWithKey(FourCharCode("SSrw"), 0.5);
    ExpectRect(crop->Rectangle(), QRectF(0, 0.9, 0, 0));
    EXPECT_TRUE(log.empty());

    crop->FitToAspect(0, 500, QPointF(0.5, 0.5));
    crop->FitToAspect(500, -1, QPointF(0.5, 0.5));
    EXPECT_TRUE(log.empty());
    ExpectRect(crop->Rectangle(), QRectF(0, 0.9, 0, 0));

    // A square in the 1000 × 800 document, centred.
    crop->FitToAspect(600, 600, QPointF(0.5, 0.5));
    ExpectRect(crop->Rectangle(), QRectF(0.1, 0, 0.8, 1));
    EXPECT_EQ(log, (std::vector<std::string> { "Sscl=0.1", "Ssct=0", "Sscr=0.9", "Sscb=1" }));
}

TEST_F(CropRectangleTest, TheSurroundIsDarkenedAndTheCropLeftClear)
{
    Build(300, 240, 500, 400);
    ASSERT_TRUE(RenderAt(1.0));
    crop->QGraphicsItem::hide();
    ProcessPendingEvents();
    const QImage without = Grab();
    crop->QGraphicsItem::show();
    SetCrop(QRectF(0.25, 0.25, 0.5, 0.5));
    scene->update();
    ProcessPendingEvents();
    const QImage with = Grab();

    const QPoint outside = At(QPointF(30, 30));
    const QPoint inside = At(QPointF(135, 105)); // clear of the grid lines and handles
    const QColor before = without.pixelColor(outside);
    const QColor after = with.pixelColor(outside);
    EXPECT_NEAR(after.red(), before.red() / 2, 2);
    EXPECT_NEAR(after.green(), before.green() / 2, 2);
    EXPECT_EQ(with.pixelColor(inside), without.pixelColor(inside));
}

} // namespace
