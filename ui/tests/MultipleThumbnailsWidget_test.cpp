// The batch strip driven as a person drives it: resizing, dragging and flinging on a hand-driven
// clock, clicks with and without modifiers, arrow keys, removal, and the thumbnails' pixels.
#include "ui/MultipleThumbnailsWidget.h"

#include "app/ProductIdentity.h"
#include "testing/ManualClock.h"
#include "testing/ui/ModalWidgetDriver.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication holds on to argc and argv for its whole life, so they must outlive each test's
// fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// Image ids differ from rows, so a mix-up shows.
int IdOfRow(int row)
{
    return 100 + row;
}

// Fills an image with one colour, channel by channel in the order red, green, blue and, if asked
// for, alpha. Without withAlpha the image has no fourth channel, so alpha is then ignored and
// index 3 must not be written.
Image<unsigned char> SolidImage(int width, int height, QColor colour, bool withAlpha = false, int alpha = 255)
{
    Image<unsigned char> image(IntRect(0, 0, width, height), PixelOrganization::MakeRGB(withAlpha));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.At(x, y, 0) = static_cast<unsigned char>(colour.red());
            image.At(x, y, 1) = static_cast<unsigned char>(colour.green());
            image.At(x, y, 2) = static_cast<unsigned char>(colour.blue());
            if (withAlpha)
                image.At(x, y, 3) = static_cast<unsigned char>(alpha);
        }
    }
    return image;
}

// A strip whose pixmaps can be made to fail, as when memory runs out.
class TestStrip : public MultipleThumbnailsWidget {
public:
    using MultipleThumbnailsWidget::MultipleThumbnailsWidget;
    // Switched by a test after its items exist, since adding items needs working pixmaps.
    bool failPixmaps = false;

protected:
    // A null QPixmap is what Qt itself hands back when it cannot allocate one, so the strip meets
    // the same result here as in a real shortage.
    QPixmap NewPixmap(const QSize& size) const override
    {
        return failPixmaps ? QPixmap() : MultipleThumbnailsWidget::NewPixmap(size);
    }
};

// Each test gets its own application, window and strip. The strip starts empty, 700 by 100 pixels
// and not yet shown; a test that needs layout, items or mouse input calls ShowWithItems first.
class StripTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterProductResources();
        // Reset the strip's construction-time render size: a child widget starts 30 pixels high.
        strip = new TestStrip(&window, 50);
        strip->resize(700, 100);
        window.resize(800, 200);
    }
    void TearDown() override { UnregisterProductResources(); }

    // Shows the strip at width × 100 pixels with count items of 98-pixel icons.
    void ShowWithItems(int count, int width = 700)
    {
        strip->resize(width, 100);
        for (int row = 0; row < count; ++row)
            strip->AddImage(IdOfRow(row), SolidImage(40, 30, Qt::darkGreen),
                QStringLiteral("image %1").arg(row), QString());
        // Item rectangles and scroll ranges depend on the layout. The window is therefore shown
        // and exposed, and the waiting events are handled, before a test measures or clicks
        // anything.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }

    // In viewport coordinates, so the result changes when the strip scrolls. Ask again for each
    // click instead of keeping the point.
    QPoint CentreOfRow(int row) const { return strip->visualItemRect(strip->item(row)).center(); }

    // A set, because selectedItems() promises no useful order; tests can then compare against a
    // plain list of rows.
    std::set<int> SelectedRows() const
    {
        std::set<int> rows;
        for (QListWidgetItem* item : strip->selectedItems())
            rows.insert(strip->row(item));
        return rows;
    }

    // Built by hand so that a test can say which buttons are held during the move: the left one
    // for a drag, none for a hover. The event's own button is NoButton, as a move is not caused by
    // a button.
    void MoveTo(int x, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const QPoint at(x, 50);
        QMouseEvent move(
            QEvent::MouseMove, at, strip->viewport()->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &move);
    }
    // A height of 50 is the middle of the 100-pixel strip. Only x matters for dragging, so the
    // helpers take nothing else.
    void PressAt(int x)
    {
        QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 50));
    }
    void ReleaseAt(int x)
    {
        QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 50));
    }

    // Takes thumbnails until the queue answers -1, its sign for empty. Added images are queued at
    // once, so a test about the order has to start from here.
    void DrainQueue()
    {
        while (strip->TakeNextDirtyThumbnail() != -1) { }
    }

    // Must stay above window: members are destroyed in reverse, and no widget may outlive the
    // application.
    QApplication application { argc, argv };
    QWidget window;
    // Owned by window, its parent, which deletes it; the fixture must not.
    TestStrip* strip = nullptr;
};

TEST_F(StripTest, RenderSizeFollowsTheStripsHeightWithSlack)
{
    EXPECT_EQ(strip->RenderSize(), 100);
    ShowWithItems(2);
    EXPECT_EQ(strip->RenderSize(), 100); // icons of 98 fit
    // A copy of the icon keeps the old pictures alive after the strip puts new ones into the item,
    // so the two can be compared below.
    const QIcon before = strip->item(0)->icon();
    ASSERT_EQ(before.availableSizes(), QList<QSize>({ QSize(100, 100) }));
    // Created after the items are shown, so it counts only the size changes made from here on.
    QSignalSpy sizes(strip, &MultipleThumbnailsWidget::MaximumItemSizeChanged);

    strip->resize(700, 120);
    EXPECT_EQ(strip->iconSize(), QSize(118, 118));
    EXPECT_EQ(strip->gridSize(), QSize(118, 118));
    // The icons are two pixels smaller than the strip is high: 120 gives 118. That no longer fits
    // into 100, so the render size grows, and by about a fifth more than needed: 118 × 1.2 =
    // 141.6, rounded to 142.
    EXPECT_EQ(strip->RenderSize(), 142);
    ASSERT_EQ(sizes.count(), 1);
    // takeFirst also empties the spy, so the later counts start from zero again.
    EXPECT_EQ(sizes.takeFirst().at(0).toInt(), 142);
    // The old pictures stand in, scaled, until the window renders new ones.
    const QIcon grown = strip->item(0)->icon();
    ASSERT_EQ(grown.availableSizes(), QList<QSize>({ QSize(142, 142) }));
    // The whole old picture is enlarged by 1.42. The green image stays in the middle, and the
    // backdrop pixel at 3 comes from 3 / 1.42, about 2, in the old picture. Both the normal and
    // the selected picture must be carried over.
    const QImage normal = grown.pixmap(QSize(142, 142), QIcon::Normal).toImage();
    const QImage selected = grown.pixmap(QSize(142, 142), QIcon::Selected).toImage();
    EXPECT_EQ(normal.pixelColor(71, 71), QColor(Qt::darkGreen));
    EXPECT_EQ(
        normal.pixelColor(3, 3), before.pixmap(QSize(100, 100), QIcon::Normal).toImage().pixelColor(2, 2));
    EXPECT_EQ(selected.pixelColor(3, 3),
        before.pixmap(QSize(100, 100), QIcon::Selected).toImage().pixelColor(2, 2));

    strip->resize(700, 130); // icons of 128 lie between 118 and 142
    EXPECT_EQ(strip->RenderSize(), 142);
    EXPECT_EQ(sizes.count(), 0);

    // One pixel below the starting height is enough to bring the render size down from 142. It
    // drops to the icon size, 97, with no slack added.
    strip->resize(700, 99);
    EXPECT_EQ(strip->iconSize(), QSize(97, 97));
    EXPECT_EQ(strip->RenderSize(), 97);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.takeFirst().at(0).toInt(), 97);
    EXPECT_EQ(strip->item(0)->icon().availableSizes(), QList<QSize>({ QSize(142, 142) })); // icons stay
}

TEST_F(StripTest, QueueHandsOutTheThumbnailNearestTheCurrentImageOnceEach)
{
    ShowWithItems(10);
    EXPECT_EQ(strip->PendingImageIDs().size(), 10); // every added image waits for its thumbnail
    DrainQueue();
    // Row 6 becomes the current image; the distances below are measured from it.
    strip->SelectImage(6, QItemSelectionModel::ClearAndSelect, false, false, true);

    // Rows 2 and 9 are marked twice. A thumbnail that already waits keeps its first place, which
    // gives 2, 9, 5.
    for (int row : { 2, 9, 5, 2, 9 })
        strip->MarkThumbnailDirty(IdOfRow(row));
    strip->MarkThumbnailDirty(12345); // no such image
    EXPECT_EQ(strip->PendingImageIDs(), QList<int>({ IdOfRow(2), IdOfRow(9), IdOfRow(5) }));
    // Row 5 is 1 away from row 6, row 9 is 3 away and row 2 is 4 away, so they leave in that order
    // and not in the order they were marked.
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), IdOfRow(5));
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), IdOfRow(9));
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), IdOfRow(2));
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), -1);

    // Both are two rows away from row 6.
    strip->MarkThumbnailDirty(IdOfRow(8));
    strip->MarkThumbnailDirty(IdOfRow(4));
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), IdOfRow(8)); // a tie keeps the earlier entry
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), IdOfRow(4));

    // The selected items join the queue behind what waits already, without doubles.
    strip->MarkThumbnailDirty(IdOfRow(3));
    // Clears the selection, row 6 included; otherwise its id would turn up among the collected
    // ones.
    strip->SelectAll(false);
    strip->item(3)->setSelected(true);
    strip->item(7)->setSelected(true);
    // Old contents, to show that the call replaces what the vector held and does not add to it.
    std::vector<int> ids { 1, 2, 3 };
    strip->CollectSelectedForUpdate(ids);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), std::set<int>({ IdOfRow(3), IdOfRow(7) }));
    // Row 3 was waiting already and keeps its place in front; row 7 joins behind it.
    EXPECT_EQ(strip->PendingImageIDs(), QList<int>({ IdOfRow(3), IdOfRow(7) }));

    // The queue now follows the rows, although 3 and 7 were waiting first.
    strip->MarkAllThumbnailsDirty();
    QList<int> all;
    for (int row = 0; row < 10; ++row)
        all.append(IdOfRow(row));
    EXPECT_EQ(strip->PendingImageIDs(), all);
}

TEST_F(StripTest, DragStartsBeyondTenPixelsAndPullsAThirdBeyondTheEnds)
{
    ShowWithItems(7, 300); // 686 pixels of icons in a 300-pixel strip
    // The bar must be able to hold values outside ScrollMinimum() to ScrollMaximum(), or the pull
    // beyond the ends could not show: setValue cuts off whatever lies outside the bar's own range.
    QScrollBar* bar = strip->horizontalScrollBar();
    ASSERT_EQ(strip->ScrollMinimum(), 0);
    ASSERT_GT(strip->ScrollMaximum(), 300);
    bar->setValue(100);

    PressAt(150);
    // Exactly ten pixels from the press is still a click, so nothing scrolls yet.
    MoveTo(140);
    EXPECT_FALSE(strip->IsDragging());
    EXPECT_EQ(bar->value(), 100);
    // At eleven pixels the drag begins, and the whole distance counts, not just the part above
    // ten: 100 + 11 = 111.
    MoveTo(139);
    EXPECT_TRUE(strip->IsDragging());
    EXPECT_EQ(bar->value(), 111);
    MoveTo(150); // back within ten pixels: the drag goes on
    EXPECT_EQ(bar->value(), 100);
    MoveTo(170, Qt::NoButton); // a hover move is no drag
    EXPECT_EQ(bar->value(), 100);
    ReleaseAt(150);
    EXPECT_FALSE(strip->IsDragging());

    // A new press takes the bar's value at that moment as its start, so the value is set before
    // each press.
    bar->setValue(0);
    PressAt(100);
    MoveTo(190); // 90 pixels beyond the start of the row
    // Beyond an end only a third of the pull is shown: 0 - 90 is 90 too far, and 90 / 3 = 30.
    EXPECT_EQ(bar->value(), -30);
    bar->setValue(strip->ScrollMaximum());
    PressAt(200);
    MoveTo(110);
    EXPECT_EQ(bar->value(), strip->ScrollMaximum() + 30);
    EXPECT_TRUE(SelectedRows().empty()); // dragging selects nothing
}

TEST_F(StripTest, FlingAnimatesFromTheReleaseToWhereTheSpeedCarriesIt)
{
    // Time passes only through Advance, so the speeds below are exact and do not depend on how
    // fast the test runs.
    ManualClock clock;
    ShowWithItems(7, 300);
    QScrollBar* bar = strip->horizontalScrollBar();
    const int maximum = strip->ScrollMaximum();
    const QPropertyAnimation& animation = strip->ScrollAnimation();

    // Pulls the row 60 pixels toward its end in 60 ms and releases after waitMs more.
    const auto drag = [&](int startValue, int waitMs) {
        // Comes before the press, which reads this value as its start and stops the animation the
        // previous case left running.
        bar->setValue(startValue);
        PressAt(200);
        // Three moves of 20 pixels, 20 ms apart: 1 pixel per millisecond. The first already
        // exceeds the ten pixels that start a drag.
        for (int x : { 180, 160, 140 }) {
            clock.Advance(20);
            MoveTo(x);
        }
        // Ages the last move. At 100 ms its speed still counts, at 101 ms the release is treated
        // as slow.
        clock.Advance(waitMs);
        ReleaseAt(140);
    };
    struct Case {
        const char* what;
        int startValue;
        int waitMs;
        // The value at the release. Inside the row that is start + 60, so 100 gives 160. From
        // maximum - 50 the pull would reach maximum + 10, and a third of that excess, cut to 3,
        // gives maximum + 3.
        int fromValue;
        // 160 + 125 = 285 when the target lies inside the row. From maximum - 40 the same distance
        // would end 85 beyond the end, so the target is held at maximum.
        int toValue;
        // Settling back from beyond an end takes half the time of a release inside the row.
        int duration;
        // OutBack swings past its target and returns; it is expected where the target was held at
        // the end. OutCubic only slows down.
        QEasingCurve::Type easing;
    };
    // At 1 pixel per millisecond the row travels a quarter of 500 ms on: 125 pixels.
    const Case cases[] = {
        { "fast, inside", 100, 0, 160, 285, 500, QEasingCurve::OutCubic },
        { "fast, overshooting the end", maximum - 100, 0, maximum - 40, maximum, 500, QEasingCurve::OutBack },
        { "fast, from beyond the end", maximum - 50, 0, maximum + 3, maximum, 250, QEasingCurve::OutBack },
        { "last move 100 ms old still counts", 100, 100, 160, 285, 500, QEasingCurve::OutCubic },
        { "slow: stays", 100, 101, 160, 160, 500, QEasingCurve::OutCubic },
        { "slow, beyond the end: settles back", maximum - 50, 101, maximum + 3, maximum, 250,
            QEasingCurve::OutBack },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drag(c.startValue, c.waitMs);
        EXPECT_FALSE(strip->IsDragging());
        // Even the slow release, whose start and end are equal, starts the animation.
        EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
        EXPECT_EQ(animation.startValue().toInt(), c.fromValue);
        EXPECT_EQ(animation.endValue().toInt(), c.toValue);
        EXPECT_EQ(animation.duration(), c.duration);
        EXPECT_EQ(animation.easingCurve().type(), c.easing);
    }

    // A slow start followed by a quick last move: the speed is taken over the last move alone.
    bar->setValue(100);
    // The full drag is 70 pixels in 250 ms, which would carry the row only 35 pixels on, to 205.
    // The last move alone is 1 pixel per millisecond, so 170 + 125 = 295.
    PressAt(200);
    clock.Advance(200);
    MoveTo(180);
    clock.Advance(50);
    MoveTo(130); // 50 pixels in 50 ms
    ReleaseAt(130);
    EXPECT_EQ(animation.startValue().toInt(), 170);
    EXPECT_EQ(animation.endValue().toInt(), 295);
    // A press stops the animation where it is.
    PressAt(50);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
}

TEST_F(StripTest, ClicksSelectAndMakeCurrentAsTheModifiersSay)
{
    ShowWithItems(7);
    // Gives the clicks a known starting point: row 1 is selected and current before the spies
    // begin to count.
    strip->SelectImage(1, QItemSelectionModel::ClearAndSelect, false, false, true);
    QSignalSpy current(strip, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    QSignalSpy selection(strip, &QListWidget::itemSelectionChanged);

    // Shift selects the span from the current row, 1, to the clicked one. The current row stays,
    // so a further Shift click would start from row 1 again.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ShiftModifier, CentreOfRow(4));
    EXPECT_EQ(SelectedRows(), std::set<int>({ 1, 2, 3, 4 }));
    EXPECT_EQ(strip->currentRow(), 1);
    EXPECT_EQ(selection.count(), 1);

    // Control switches one item on or off and leaves the others and the current row alone.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOfRow(2));
    EXPECT_EQ(SelectedRows(), std::set<int>({ 1, 3, 4 }));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOfRow(6));
    EXPECT_EQ(SelectedRows(), std::set<int>({ 1, 3, 4, 6 }));
    // The current item cannot be switched off with Control; the selection stays as it was.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOfRow(1)); // current
    EXPECT_EQ(SelectedRows(), std::set<int>({ 1, 3, 4, 6 }));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::AltModifier, CentreOfRow(5));
    EXPECT_EQ(SelectedRows(), std::set<int>({ 1, 3, 4, 6 }));
    // The Shift click and the Control clicks on rows 2 and 6. The Control click on the current
    // item and the Alt click changed nothing and must not be announced.
    EXPECT_EQ(selection.count(), 3);
    EXPECT_EQ(current.count(), 0);

    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, CentreOfRow(5));
    EXPECT_EQ(SelectedRows(), std::set<int>({ 5 }));
    EXPECT_EQ(strip->currentRow(), 5);
    ASSERT_EQ(current.count(), 1);
    // The signal carries image ids, first the former current image and then the new one: 101 and
    // 105, not rows 1 and 5.
    EXPECT_EQ(current.takeFirst(), QList<QVariant>({ IdOfRow(1), IdOfRow(5) }));
    // Clicking the only selected, current item again changes nothing.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, CentreOfRow(5));
    EXPECT_EQ(current.count(), 0);
    // Beside the items: nothing.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(690, 50));
    EXPECT_EQ(strip->currentRow(), 5);
    EXPECT_EQ(current.count(), 0);
}

TEST_F(StripTest, ArrowKeysStepThroughTheItemsAndStopAtTheEnds)
{
    ShowWithItems(3);
    strip->setFocus();
    // Row 0 is current before the spy exists, so this first change is not among the recorded ones.
    strip->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false, true);
    QSignalSpy current(strip, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    // Each key with the row that must be current after it. Left and Up go back, Right and Down go
    // on; at rows 0 and 2 a step outward stays put instead of wrapping round.
    const std::pair<Qt::Key, int> steps[] = { { Qt::Key_Left, 0 }, { Qt::Key_Up, 0 }, { Qt::Key_Right, 1 },
        { Qt::Key_Down, 2 }, { Qt::Key_Right, 2 }, { Qt::Key_Up, 1 }, { Qt::Key_Left, 0 } };
    QList<QList<QVariant>> expected;
    int row = 0;
    for (const auto& [key, next] : steps) {
        QTest::keyClick(strip, key);
        EXPECT_EQ(strip->currentRow(), next) << key;
        EXPECT_EQ(SelectedRows(), std::set<int>({ next }));
        // A key that does not move the current row must not send the signal. Of the seven steps
        // four are announced: 0 to 1, 1 to 2, 2 to 1 and 1 to 0.
        if (next != row)
            expected.append(QList<QVariant>({ IdOfRow(row), IdOfRow(next) }));
        row = next;
    }
    EXPECT_EQ(QList<QList<QVariant>>(current), expected);

    // Held keys repeat; the strip steps once per press only.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(strip, &repeated);
    EXPECT_EQ(strip->currentRow(), 0);
}

TEST_F(StripTest, RemovingImagesMakesTheOneBeforeCurrentAndEmptyingReportsZero)
{
    ShowWithItems(7, 300);
    strip->SelectImage(6, QItemSelectionModel::ClearAndSelect, false, false, true);
    QSignalSpy current(strip, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    strip->filesRemoved({ 999 }); // no such image
    EXPECT_EQ(strip->count(), 7);
    EXPECT_EQ(strip->currentRow(), 6);
    EXPECT_EQ(current.count(), 0);

    // Given out of row order on purpose. The current image, row 6, is not removed itself, yet the
    // image just before the first gap, row 2, becomes current.
    strip->filesRemoved({ IdOfRow(5), IdOfRow(3) });
    ASSERT_EQ(strip->count(), 5);
    EXPECT_EQ(strip->currentRow(), 2);
    EXPECT_EQ(strip->item(2)->data(Qt::UserRole).toInt(), IdOfRow(2));
    // One signal for the whole call, not one for each removed image.
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.takeFirst().at(1).toInt(), IdOfRow(2));
    EXPECT_EQ(
        strip->PendingImageIDs(), QList<int>({ IdOfRow(0), IdOfRow(1), IdOfRow(2), IdOfRow(4), IdOfRow(6) }));
    // Scrolled into view: the animation ends where the item shows.
    const QPropertyAnimation& animation = strip->ScrollAnimation();
    // Jumps to where the animation would end, so the check below need not wait for it in real
    // time.
    if (animation.state() == QAbstractAnimation::Running)
        strip->horizontalScrollBar()->setValue(animation.endValue().toInt());
    EXPECT_TRUE(strip->viewport()->rect().contains(strip->visualItemRect(strip->currentItem())));

    // The ids are gathered first, since the rows shift as soon as images are removed.
    QList<int> everything;
    for (int row = 0; row < strip->count(); ++row)
        everything.append(strip->item(row)->data(Qt::UserRole).toInt());
    strip->filesRemoved(everything);
    EXPECT_EQ(strip->count(), 0);
    EXPECT_TRUE(strip->PendingImageIDs().isEmpty());
    // How many changes are announced on the way to empty is left open; only the last one is fixed,
    // with 0 for both ids because no image is left.
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last(), QList<QVariant>({ 0, 0 }));
    EXPECT_EQ(strip->TakeNextDirtyThumbnail(), -1);
}

TEST_F(StripTest, ThumbnailsAreCentredInABlackFrameWithAWhiteOneInWideMargins)
{
    const QSize size(100, 100);
    // One pixel wider than the icon. The image is refused, not scaled down.
    const Image<unsigned char> tooWide = SolidImage(101, 10, Qt::red);
    EXPECT_EQ(strip->MakeThumbnailIcon(tooWide, size), nullptr);
    // A rectangle that does not begin at 0 is accepted; raising its third number from 100 to 101
    // is enough to have it refused.
    Image<unsigned char> offset(IntRect(10, 10, 100, 20), PixelOrganization::MakeRGB());
    EXPECT_NE(strip->MakeThumbnailIcon(offset, size), nullptr);
    Image<unsigned char> beyond(IntRect(10, 10, 101, 20), PixelOrganization::MakeRGB());
    EXPECT_EQ(strip->MakeThumbnailIcon(beyond, size), nullptr);

    struct Case {
        int width;
        int height;
        int whiteWidth; // 0: no white frame
    };
    // The margin is the smaller of the total horizontal and vertical space around the image.
    const Case cases[]
        = { { 70, 90, 0 }, { 86, 40, 0 }, { 84, 84, 1 }, { 81, 60, 1 }, { 80, 80, 2 }, { 60, 40, 2 } };
    // For 86 x 40 the spaces are 14 and 60, so 14 counts: no white. 84 x 84 leaves 16 and 81 x 60
    // leaves 19: one white pixel. 80 x 80 leaves 20: two.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::shared_ptr<QIcon> icon
            = strip->MakeThumbnailIcon(SolidImage(c.width, c.height, Qt::red), size);
        ASSERT_NE(icon, nullptr);
        const QImage normal = icon->pixmap(size, QIcon::Normal).toImage();
        const QImage selected = icon->pixmap(size, QIcon::Selected).toImage();
        ASSERT_EQ(normal.size(), size);
        // Whole-number division puts the odd pixel on the far side: a width of 81 gives 9 pixels
        // on the left and 10 on the right.
        const int left = (100 - c.width) / 2;
        const int top = (100 - c.height) / 2;
        const int right = left + c.width - 1;
        const int bottom = top + c.height - 1;
        for (const QImage& picture : { normal, selected }) {
            EXPECT_EQ(picture.pixelColor(left, top), QColor(Qt::red));
            EXPECT_EQ(picture.pixelColor(right, bottom), QColor(Qt::red));
            // One black pixel directly around the image.
            for (const QPoint& ring :
                { QPoint(left - 1, top + 5), QPoint(right + 1, top + 5), QPoint(left + 5, top - 1),
                    QPoint(left + 5, bottom + 1), QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1) })
                EXPECT_EQ(picture.pixelColor(ring), QColor(Qt::black)) << ring.x() << "," << ring.y();
            // The first pixel outside the black ring. Five rows below the top edge keeps the probe
            // away from the corners.
            const bool white = picture.pixelColor(left - 2, top + 5) == QColor(Qt::white);
            EXPECT_EQ(white, c.whiteWidth > 0);
            // One pixel further out, white only when the frame is two pixels wide.
            const bool wide = picture.pixelColor(left - 3, top + 5) == QColor(Qt::white);
            EXPECT_EQ(wide, c.whiteWidth == 2);
        }
        // Outside the frames, the backdrops show: a light one, and a darker one for selected items.
        EXPECT_GT(qGray(normal.pixel(4, 50)), qGray(selected.pixel(4, 50)));
        // The point at x = 4 lies outside the frames in every case: the widest image, 86 pixels,
        // starts at 7 and its black ring at 6. The backdrop must be opaque there.
        EXPECT_EQ(normal.pixelColor(4, 50).alpha(), 255);
        EXPECT_EQ(selected.pixelColor(4, 50).alpha(), 255);
    }

    // Samples are red, green, blue and alpha in this order.
    const std::shared_ptr<QIcon> withAlpha
        = strip->MakeThumbnailIcon(SolidImage(40, 40, QColor(200, 30, 10), true, 255), size);
    ASSERT_NE(withAlpha, nullptr);
    // Three different values, so that swapped channels would show. The 40-pixel image covers 30 to
    // 69 and therefore the point at 50.
    EXPECT_EQ(withAlpha->pixmap(size).toImage().pixelColor(50, 50), QColor(200, 30, 10));
    // A single-channel image is refused, although its size would fit.
    Image<unsigned char> grey(IntRect(0, 0, 10, 10), PixelOrganization::MakeGray());
    EXPECT_EQ(strip->MakeThumbnailIcon(grey, size), nullptr);
}

TEST_F(StripTest, RunningOutOfMemoryKeepsTheOldThumbnailAndSaysSoOnce)
{
    ShowWithItems(2);
    // Putting another icon into the item changes this key, so an equal key later proves that the
    // old icon was left in place.
    const qint64 before = strip->item(1)->icon().cacheKey();
    strip->failPixmaps = true;
    // The answer must be queued before SetThumbnail: the message box is modal, and the call
    // returns only after it is closed.
    ModalWidgetDriver driver;
    driver.ThenPress(QMessageBox::Ok);
    strip->SetThumbnail(IdOfRow(1), SolidImage(50, 50, Qt::blue), false);

    ASSERT_EQ(driver.AllShown().size(), 1u);
    const ModalWidgetDriver::Shown& box = driver.AllShown()[0];
    EXPECT_EQ(box.title, QStringLiteral("Tolvan"));
    EXPECT_EQ(box.text,
        QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList({ QStringLiteral("OK") }));
    EXPECT_EQ(driver.UnexpectedCount(), 0);
    EXPECT_EQ(strip->item(1)->icon().cacheKey(), before);

    strip->failPixmaps = false;
    // The same call with pixmaps available again: the icon is replaced and no second box appears.
    strip->SetThumbnail(IdOfRow(1), SolidImage(50, 50, Qt::blue), false);
    EXPECT_NE(strip->item(1)->icon().cacheKey(), before);
    EXPECT_EQ(strip->item(1)->icon().pixmap(QSize(100, 100)).toImage().pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(driver.AllShown().size(), 1u);
}

TEST_F(StripTest, WheelStopsAtTheEnds)
{
    ShowWithItems(7, 300);
    QScrollBar* bar = strip->horizontalScrollBar();
    // Sends one wheel turn to the viewport and answers whether the strip used it. 120 is one notch
    // of an ordinary wheel; positive values scroll toward the start.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(150, 50), QPointF(strip->viewport()->mapToGlobal(QPoint(150, 50))),
            QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
        return event.isAccepted();
    };
    bar->setValue(0);
    // At an end the strip leaves the event unaccepted, which lets Qt offer it to the parent
    // widget.
    EXPECT_FALSE(wheel(120)); // toward the start, at the start
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(wheel(-120));
    EXPECT_GT(bar->value(), 0);
    // More notches than the row needs. Unlike a drag, the wheel must stop exactly at the end and
    // not go beyond it.
    for (int i = 0; i < 50; ++i)
        wheel(-120);
    EXPECT_EQ(bar->value(), strip->ScrollMaximum());
    EXPECT_FALSE(wheel(-120));
    EXPECT_TRUE(wheel(120));
    EXPECT_LT(bar->value(), strip->ScrollMaximum());
}

} // namespace
