// The navigator over a host adapter with real pixels: where the picture lands, the preview's
// outline, recentring by the left button, transparency, and when it builds and paints.
#include "ui/ThumbnailWidget.h"

#include "app/PreviewReadDepth.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ui/ModalWidgetDriver.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <new>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name, so its signature must stay as it is.
    return "leak:libqoffscreen.so\n";
}

namespace {

// Must outlive the fixture's QApplication, which refers to these instead of copying them.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

const QColor kOutline(255, 74, 74);
const QColor kSurround(192, 192, 192);

// A host whose preview reads can run out of memory.
class Host : public FakeHostAdapter {
public:
    bool outOfMemory = false;
    // Throws before the fake host is called, so a failed read leaves the destination untouched.
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid) override
    {
        if (outOfMemory)
            throw std::bad_alloc();
        return FakeHostAdapter::ReadPreviewInputPixels(dst, size, usePyramid);
    }

    // A layer of width × height pixels of one colour (with alpha: the left half transparent).
    void SetLayer(int width, int height, QColor colour, bool withAlpha = false)
    {
        // The right and bottom edges are exclusive, so the sides equal width and height.
        layerRect = IntRect(0, 0, width, height);
        pixelFormat = PixelOrganization::MakeRGB(withAlpha);
        // The channel count comes from the format, which therefore has to be set first.
        image = std::make_shared<QVImageBuffer>(layerRect, pixelFormat.channels, 1);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = image->PixelAddress(x, y);
                pixel[0] = static_cast<uint8_t>(colour.red());
                pixel[1] = static_cast<uint8_t>(colour.green());
                pixel[2] = static_cast<uint8_t>(colour.blue());
                // Without alpha a pixel has three bytes and a fourth write would land in its
                // neighbour. At width 100, columns 0 to 49 get alpha 0 and 50 to 99 get 255; both
                // halves keep the colour bytes.
                if (withAlpha)
                    pixel[3] = x < width / 2 ? 0 : 255;
            }
        }
    }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints.
        return false;
    }
};

class NavigatorTest : public testing::Test {
protected:
    // The navigator stays hidden here, so a test can build a picture or set a footprint before the
    // first paint.
    void SetUp() override
    {
        navigator.resize(300, 200);
        navigator.installEventFilter(&counter);
    }

    void Show()
    {
        navigator.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
        // Drains the paints that showing causes, so counts taken afterwards start from rest.
        Settle();
    }
    // Runs queued timers and the repaints they ask for.
    static void Settle()
    {
        // One pass may run a timer whose repaint only arrives in a later pass, hence several.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // Grabbing paints the widget through a paint event of its own, which the counter sees too, so
    // compare counts before calling this.
    QImage Grab() { return navigator.grab().toImage(); }

    QApplication application { argc, argv };
    Host host;
    // Holds a pointer to the host, which is declared earlier and so outlives it.
    ThumbnailWidget navigator { &host };
    PaintCounter counter;
};

TEST_F(NavigatorTest, ALargeLayerIsReducedToFitAndTheWholeFootprintOutlinesIt)
{
    // A frame of one pixel on each side leaves 298 × 198 of the 300 × 200 widget.
    ASSERT_EQ(navigator.contentsRect(), QRect(1, 1, 298, 198));
    host.SetLayer(4000, 3000, QColor(20, 120, 200));
    navigator.NewImage();

    ASSERT_TRUE(navigator.HasImage());
    ASSERT_EQ(host.previewReads.size(), 1u);
    // The tighter ratio wins: 198 / 3000 = 0.066 against 298 / 4000 = 0.0745, and 4000 × 0.066 =
    // 264.
    EXPECT_EQ(host.previewReads[0].size, Vector2<int>(264, 198));
    EXPECT_EQ(host.previewReads[0].bounds, IntRect(0, 0, 264, 198));
    EXPECT_TRUE(host.previewReads[0].usePyramid);
    // Relative to the contents: (298 - 264) / 2 = 17. QRect's corners are inclusive, so this
    // placement measures 265 × 199, one more each way than the picture.
    EXPECT_EQ(navigator.Placement(), QRect(QPoint(17, 0), QPoint(281, 198)));
    ASSERT_NE(navigator.ScreenImage(), nullptr);
    // The screen image fills the whole contents, surround included, not just the picture.
    EXPECT_EQ(navigator.ScreenImage()->size(), QSize(298, 198));

    navigator.setCurrentRectangle(QRectF(0, 0, 4000, 3000));
    // Widget coordinates: the placement moved by the one-pixel frame.
    EXPECT_EQ(navigator.VisibleRectangle(), QRectF(18, 1, 265, 199));
    Show();
    const QImage picture = Grab();
    // Contents start at (1, 1): grey beside the image, the image within, the outline on its edges.
    EXPECT_EQ(picture.pixelColor(10, 100), kSurround);
    EXPECT_EQ(picture.pixelColor(150, 100), QColor(20, 120, 200));
    for (const QPoint& edge : { QPoint(150, 2), QPoint(150, 197), QPoint(18, 100), QPoint(282, 100) })
        EXPECT_EQ(picture.pixelColor(edge), kOutline) << edge.x() << "," << edge.y();
    // Two pixels wide.
    int wide = 0;
    // The span reaches past both sides of the left edge at 18, so a thicker or shifted outline
    // would be noticed.
    for (int x = 15; x <= 22; ++x)
        wide += picture.pixelColor(x, 100) == kOutline;
    EXPECT_EQ(wide, 2);
}

TEST_F(NavigatorTest, ASmallLayerIsCentredAsItIsAndAPartOfItOutlined)
{
    host.SetLayer(100, 50, QColor(200, 40, 40));
    navigator.NewImage();
    // A layer that fits is not enlarged, so it is read at its own size.
    EXPECT_EQ(host.previewReads.at(0).size, Vector2<int>(100, 50));
    // (298 - 100) / 2 = 99 and (198 - 50) / 2 = 74.
    EXPECT_EQ(navigator.Placement().topLeft(), QPoint(99, 74));
    EXPECT_EQ(navigator.Placement().size(), QSize(101, 51));

    navigator.setCurrentRectangle(QRectF(50, 0, 50, 25)); // the top right quarter
    // The scale follows the 101 × 51 placement: 50 × 101 / 100 = 50.5 across and 25 × 51 / 50 =
    // 25.5 down. The 99 and 74 are the placement's corner, each 1 the frame.
    EXPECT_EQ(navigator.VisibleRectangle(), QRectF(99 + 50.5 + 1, 74 + 1, 50.5, 25.5));
    Show();
    const QImage picture = Grab();
    // The contents, and with them the picture, start at (1, 1).
    EXPECT_EQ(picture.pixelColor(101, 120), QColor(200, 40, 40)); // bottom left, no outline
    EXPECT_EQ(picture.pixelColor(50, 100), kSurround);
    EXPECT_EQ(picture.pixelColor(175, 75), kOutline);

    // A layer away from the document's origin is read from the layer's corner and centred alike.
    host.SetLayer(100, 50, QColor(200, 40, 40));
    host.layerRect = IntRect(500, 300, 600, 350);
    // The buffer's bounds must move with the layer, or its pixels would be looked up at the old
    // position.
    host.image->bounds = host.layerRect;
    navigator.NewImage();
    EXPECT_EQ(host.previewReads.back().bounds, IntRect(0, 0, 100, 50));
    EXPECT_EQ(navigator.Placement().topLeft(), QPoint(99, 74));
    EXPECT_EQ(Grab().pixelColor(101, 120), QColor(200, 40, 40));
}

TEST_F(NavigatorTest, TheLeftButtonRecentresThePreviewOnTheImage)
{
    host.SetLayer(4000, 3000, Qt::gray);
    navigator.NewImage();
    Show();
    QSignalSpy recentred(&navigator, &ThumbnailWidget::viewRecentered);
    const QRect placement = navigator.Placement();
    // The placement runs from 17 to 281 and from 0 to 198, so the centre is (149, 99).
    const QPoint centre(
        (placement.left() + placement.right()) / 2, (placement.top() + placement.bottom()) / 2);

    QTest::mousePress(&navigator, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(&navigator, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(recentred.count(), 1);
    // Press and release together give one signal, with the position as fractions of the image's
    // width and height.
    EXPECT_EQ(recentred.takeFirst(), QList<QVariant>({ 0.5, 0.5 }));

    QTest::mousePress(&navigator, Qt::LeftButton, Qt::NoModifier, QPoint(5, centre.y()));
    ASSERT_EQ(recentred.count(), 1);
    // Left of the image: (5 - 149) / 265 + 0.5 is about -0.04 and is held to 0. With no release
    // sent yet, the signal must come from the press.
    EXPECT_EQ(recentred.takeFirst(), QList<QVariant>({ 0.0, 0.5 }));
    // Dragging with the button held goes on recentring, held to the image.
    QMouseEvent move(QEvent::MouseMove, QPointF(295, 195), QPointF(navigator.mapToGlobal(QPoint(295, 195))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // A move names no button of its own; the held left one is in its button state, and that is
    // what keeps the drag going.
    QApplication::sendEvent(&navigator, &move);
    ASSERT_EQ(recentred.count(), 1);
    // Across, (295 - 149) / 265 + 0.5 is about 1.05 and is held to 1. Down, the value is about
    // 0.98 and passes unchanged.
    EXPECT_EQ(recentred.takeFirst(), QList<QVariant>({ 1.0, (195.0 - 99) / 199 + 0.5 }));
    QTest::mouseRelease(&navigator, Qt::LeftButton, Qt::NoModifier, QPoint(295, 195));

    QTest::mousePress(&navigator, Qt::RightButton, Qt::NoModifier, centre);
    QTest::mouseRelease(&navigator, Qt::RightButton, Qt::NoModifier, centre);
    // The spy was emptied before the drag ended, so this also shows that releasing the left button
    // emits nothing.
    EXPECT_EQ(recentred.count(), 0);
}

TEST_F(NavigatorTest, TransparentPartsShowOverWhiteInsideTheGreySurround)
{
    host.SetLayer(100, 50, QColor(10, 160, 20), true);
    navigator.NewImage();
    Show();
    const QImage picture = Grab();
    EXPECT_EQ(picture.pixelColor(50, 100), kSurround);
    // The picture starts at x = 100 in the widget, so its transparent half covers 100 to 149.
    // White must show there although those pixels carry the layer's colour.
    EXPECT_EQ(picture.pixelColor(100 + 10, 100), QColor(Qt::white)); // left half transparent
    EXPECT_EQ(picture.pixelColor(100 + 90, 100), QColor(10, 160, 20));
}

TEST_F(NavigatorTest, RepaintsOnlyWhenTheFootprintMoves)
{
    host.SetLayer(400, 300, Qt::gray);
    navigator.NewImage();
    Show();
    navigator.setCurrentRectangle(QRectF(10, 10, 100, 100));
    Settle();
    const int paints = counter.paints;
    navigator.setCurrentRectangle(QRectF(10, 10, 100, 100));
    // 100 + 1e-14 rounds to the next double above 100, so the rectangle differs, but by far too
    // little to see.
    navigator.setCurrentRectangle(QRectF(10, 10, 100 + 1e-14, 100));
    Settle();
    EXPECT_EQ(counter.paints, paints);
    navigator.setCurrentRectangle(QRectF(11, 10, 100, 100));
    Settle();
    // Only more than before, as the number of repaints for one change is not fixed.
    EXPECT_GT(counter.paints, paints);
    // A footprint without size keeps its place but has no extent.
    navigator.setCurrentRectangle(QRectF(11, 10, 0, 100));
    // One zero side empties both: the height of 100 does not survive.
    EXPECT_EQ(navigator.VisibleRectangle().size(), QSizeF(0, 0));
}

TEST_F(NavigatorTest, WithoutAnImageAPaintPaintsNothingAndAsksForNoOther)
{
    Show();
    const int paints = counter.paints;
    EXPECT_GE(paints, 1);
    Settle();
    // Had a paint without an image asked for another, the count would have kept rising.
    EXPECT_EQ(counter.paints, paints);
    EXPECT_FALSE(navigator.HasImage());
    EXPECT_TRUE(host.previewReads.empty());
    // The plain window background, not the grey surround, which belongs to a built picture.
    EXPECT_EQ(Grab().pixelColor(150, 100), navigator.palette().color(QPalette::Window));
    // A footprint before the first picture is not stored.
    navigator.setCurrentRectangle(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(navigator.VisibleRectangle().isNull());

    // Once the host has an image, the next paint builds the picture.
    host.SetLayer(400, 300, Qt::gray);
    // Only a repaint is asked for; NewImage is not called, so the paint itself has to notice the
    // image.
    navigator.update();
    Settle();
    EXPECT_TRUE(navigator.HasImage());
    EXPECT_EQ(host.previewReads.size(), 1u);
}

TEST_F(NavigatorTest, WhilePixelsAreBeingReadAPaintOnlyAsksForAnother)
{
    host.SetLayer(400, 300, Qt::gray);
    {
        // Marks a read as in progress until the block ends; the depth must be back at 0
        // afterwards.
        const PreviewReadScope reading;
        Show();
        const int paints = counter.paints;
        Settle();
        EXPECT_GT(counter.paints, paints); // it keeps asking
        EXPECT_FALSE(navigator.HasImage());
        // A paint during a read must not start a second one.
        EXPECT_TRUE(host.previewReads.empty());
    }
    EXPECT_EQ(gPreviewReadDepth, 0);
    // Nothing calls NewImage or update here: the repaint asked for by the last paint builds the
    // picture.
    Settle();
    EXPECT_TRUE(navigator.HasImage());
    EXPECT_EQ(host.previewReads.size(), 1u);
}

TEST_F(NavigatorTest, AnEmptyLayerOrNoRoomBuildsNothing)
{
    host.SetLayer(400, 300, Qt::gray);
    // Only the rectangle is emptied while the buffer keeps its pixels, so the layer's rectangle
    // decides.
    host.layerRect = IntRect(0, 0, 0, 300);
    navigator.NewImage();
    EXPECT_FALSE(navigator.HasImage());
    EXPECT_TRUE(navigator.Placement().isNull());
    navigator.setCurrentRectangle(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(navigator.VisibleRectangle().isNull());

    host.SetLayer(400, 300, Qt::gray);
    // The frame takes one pixel on each side, which leaves 2 - 2 = 0.
    navigator.resize(2, 200); // no width inside the frame
    navigator.NewImage();
    EXPECT_FALSE(navigator.HasImage());
    // Covers both attempts above: neither got as far as asking the host for pixels.
    EXPECT_TRUE(host.previewReads.empty());
    // Given room, a paint builds it.
    navigator.resize(300, 200);
    Show();
    EXPECT_TRUE(navigator.HasImage());
}

TEST_F(NavigatorTest, RunningOutOfMemoryKeepsThePictureAndSaysSoOnce)
{
    host.SetLayer(400, 300, QColor(20, 120, 200));
    navigator.NewImage();
    Show();
    // Kept as a pointer so that the check below proves the same image object is still in use, not
    // an equal copy.
    const QImage* before = navigator.ScreenImage();
    const QRect placement = navigator.Placement();

    ModalWidgetDriver driver;
    // Queued before the failure, since a modal box would otherwise wait for an answer that does
    // not come.
    driver.ThenPress(QMessageBox::Ok);
    host.outOfMemory = true;
    // A smaller layer in another colour, so a picture replaced by mistake would show in both
    // placement and pixels.
    host.SetLayer(40, 30, Qt::red);
    navigator.NewImage();
    Settle();
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].title, QStringLiteral("Tolvan"));
    EXPECT_EQ(driver.AllShown()[0].text,
        QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(driver.AllShown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.UnexpectedCount(), 0);
    EXPECT_TRUE(navigator.IsOutOfMemory());
    EXPECT_EQ(navigator.ScreenImage(), before);
    EXPECT_EQ(navigator.Placement(), placement);
    EXPECT_EQ(Grab().pixelColor(150, 100), QColor(20, 120, 200));
    Settle();
    EXPECT_EQ(driver.AllShown().size(), 1u); // painting does not try again

    host.outOfMemory = false;
    navigator.NewImage();
    // A build that succeeds clears the mark left by the failed one.
    EXPECT_FALSE(navigator.IsOutOfMemory());
    // The 40 × 30 layer is now placed unenlarged at (129, 84), where the old picture began at (17,
    // 0).
    EXPECT_NE(navigator.Placement(), placement);
}

} // namespace
