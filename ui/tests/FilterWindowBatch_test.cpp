// The filter window with a batch strip: the strip filled from the host, edits reaching the selected
// images, the upload of the selected images, the batch toggle and the select-all button.
#include "app/MonotonicClock.h"
#include "render/RenderContext.h"
#include "render/RenderPipeline.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/TabWidget.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/tests/FilterWindowFixture.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <new>
#include <set>

using namespace filterwindowtest;

namespace {

// The parameter the tests edit through TestControl and then follow into the images' maps and back
// into the control.
constexpr int kKeyA = 0x41414141;

// Each test calls Open first, then acts through clicks, Edit, ticks or the host's FilesAdded
// signal, and reads the outcome from the strip and the BatchHost. Image ids count up from 10 in
// strip order, so row 0 is image 10 and row 2 is image 12.
class FilterWindowBatchTest : public FilterWindowFixture {
protected:
    // A built window over a stand-alone host of count images, the strip filled.
    void Open(int count)
    {
        host = std::make_unique<BatchHost>(count, true);
        // The three rectangles agree, so the output size is a plain 64 x 48, the size the
        // out-of-memory message quotes.
        host->layerRect = host->documentRect = host->selectionRect = IntRect(0, 0, 64, 48);
        host->image = std::make_shared<QVImageBuffer>(IntRect(0, 0, 64, 48), 3, 1);
        UseHost(host.get());
        // The callback only stores a hook. The control is made when the hook is called with the
        // window being built, because it needs a tab from that window's AddTab to sit in.
        MakeWindow(true, [this](TestWindow& w) {
            w.addControls = [this](TestWindow& built) {
                control = new TestControl({ kKeyA });
                built.AddParameterControl(control, built.AddTab(QStringLiteral("Page")));
            };
        });
        window->show();
        // The strip fills from the event loop, not inside MakeWindow, so the events have to run
        // before a test counts or selects rows.
        ProcessPendingEvents();
        // Stopped last, after those events, so that no tick comes between a test's own steps. A
        // test that needs real ticks starts the timer again.
        window->redrawTimer.stop();
    }

    // Selects exactly the rows given.
    void SelectRows(std::initializer_list<int> rows)
    {
        MultipleThumbnailsWidget* const strip = window->BatchList();
        // setSelected adds to what is selected already, so the old selection has to go first.
        // Neither call moves the list's current row, so the image being edited stays the same.
        strip->clearSelection();
        for (const int row : rows)
            strip->item(row)->setSelected(true);
    }

    std::unique_ptr<BatchHost> host;
    // Null until the hook in Open has run. Nothing in this class deletes it, and it belongs to the
    // window that was opened last.
    TestControl* control = nullptr;
};

// A filter whose 8-bit pipeline runs out of memory getting ready while a test says so.
class StarvedFilter : public ToolFilter {
public:
    class Pipeline : public RenderPipeline<unsigned char> {
    public:
        // False while Open builds the window, so that the first preparation succeeds and only the
        // one after the switch fails.
        bool starved = false;
        void Prepare(const FilterParameters&) override
        {
            if (starved)
                throw std::bad_alloc();
        }
    };
    // The same object is handed out on every call, so setting starved on it reaches the pipeline
    // the window already holds.
    std::shared_ptr<Pipeline> pipeline = std::make_shared<Pipeline>();
    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override { return pipeline; }
};

// Switching to an image whose preview cannot be prepared for want of memory: the preview's box
// says so, with the size, once the redraw step comes.
TEST_F(FilterWindowBatchTest, APreviewThatCannotBePreparedIsReportedInThePreviewsBox)
{
    auto starved = std::make_shared<StarvedFilter>();
    // The fixture's filter has to be exchanged before Open, which builds the window around it.
    filter = starved;
    Open(2);
    // Open left the timer stopped. It has to run here, because a failed restart is only recorded
    // at the switch and reported by the next redraw step.
    window->redrawTimer.start(10);
    ModalWidgetDriver driver;
    // The box is modal and would hold the test in its own event loop, so the press that closes it
    // is arranged before anything can open it.
    driver.ThenPress(QMessageBox::Ok);
    starved->pipeline->starved = true;
    MultipleThumbnailsWidget* const strip = window->BatchList();
    // Item views take their mouse events at the viewport, and visualItemRect is given in viewport
    // coordinates.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->visualItemRect(strip->item(1)).center());
    ASSERT_EQ(host->current, 11);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.AllShown().empty(); }, 10000))
        << "no box came within 10 s of the switch";
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].text, QStringLiteral("There is not enough memory to prepare the preview of 64 x 48 pixels."));
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

TEST_F(FilterWindowBatchTest, TheStripHoldsEveryImageOfTheHostWithTheCurrentOneSelected)
{
    Open(3);
    MultipleThumbnailsWidget* const strip = window->BatchList();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->count(), 3);
    // The item carries the image id under Qt::UserRole, and the rows keep the host's order: 10,
    // 11, 12.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(strip->item(row)->data(Qt::UserRole).toInt(), 10 + row);
    EXPECT_EQ(strip->GetSelectedImageIDs(), QList<int>({ 10 }));
    EXPECT_EQ(strip->currentRow(), 0);
    EXPECT_TRUE(strip->isVisibleTo(window.get()));
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("Finish Batch"));
    // Every image without parameters got a copy of the current map.
    for (const int id : { 10, 11, 12 })
        EXPECT_FALSE(host->GetImageParameters(id).isEmpty()) << id;
}

TEST_F(FilterWindowBatchTest, AnEditReachesTheCurrentImageAndEverySelectedImage)
{
    Open(3);
    SelectRows({ 0, 1 });
    // Forgets the maps handed over while the strip was filled, so that only those of the edit are
    // counted.
    host->handedOver.clear();
    control->Edit(kKeyA, 77);

    std::vector<int> ids = host->HandedOverIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 10); // the current image first
    // Three maps go out for two selected images: 10 first as the current image, then 10 again and
    // 11 as selected ones. The order among the selected is left open, so everything after the
    // first entry is sorted before comparing.
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, std::vector<int>({ 10, 10, 11 }));
    for (const auto& handed : host->handedOver)
        EXPECT_EQ(handed.second, gGeneralFilter->CurrentParameters()) << handed.first;
    // Image 12 is in the strip but not selected, so the edit must pass it by.
    EXPECT_NE(host->GetImageParameters(12).value(kKeyA).toInt(), 77);
}

TEST_F(FilterWindowBatchTest, UploadTakesTheSelectedImagesOfAStandAloneHost)
{
    Open(3);
    SelectRows({ 0, 2 });
    std::vector<QList<int>> runs;
    // The runner takes the place of the upload dialog, so the click notes the ids it would be
    // opened with instead of waiting for a user.
    const auto previous = FilterWindow::SetUploadDialogRunner(
        [&runs](QWidget*, const QList<int>& ids) { runs.push_back(ids); });
    QTest::mouseClick(window->UploadButton(), Qt::LeftButton);
    // The runner is static and outlives the window, and this one refers to the local runs, so the
    // previous one goes back before the test ends.
    FilterWindow::SetUploadDialogRunner(previous);
    ASSERT_EQ(runs.size(), 1u);
    QList<int> ids = runs[0];
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, QList<int>({ 10, 12 }));
}

TEST_F(FilterWindowBatchTest, TheBatchToggleHidesTheStripAndStoresItsState)
{
    Open(2);
    QWidget* const strip = window->BatchList();
    ASSERT_TRUE(strip->isVisible());
    QTest::mouseClick(window->BatchToggle(), Qt::LeftButton);
    EXPECT_FALSE(strip->isVisible());
    // Read with the opposite value as the default: a key that was never written would come back
    // true and fail here. The check after the second click does the same with false.
    EXPECT_FALSE(QSettings().value(QStringLiteral("FilterDialog/BatchWidget Visible"), true).toBool());
    QTest::mouseClick(window->BatchToggle(), Qt::LeftButton);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(QSettings().value(QStringLiteral("FilterDialog/BatchWidget Visible"), false).toBool());

    // The third click leaves the strip hidden and false stored, which is the state the next window
    // has to pick up.
    QTest::mouseClick(window->BatchToggle(), Qt::LeftButton);
    window.reset();
    QSettings().sync();
    MakeWindow();
    ProcessPendingEvents(); // the strip fills: still hidden, its toggle there to bring it back
    EXPECT_EQ(window->BatchList()->count(), 2);
    // The new window has not been shown, so isVisible would be false for all its children.
    // isVisibleTo tells whether the child would appear along with the window.
    EXPECT_FALSE(window->BatchList()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->BatchToggle()->isVisibleTo(window.get()));
}

TEST_F(FilterWindowBatchTest, ImagesAddedLaterTurnOkIntoFinishBatch)
{
    Open(1);
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(window->BatchToggle()->isVisibleTo(window.get()));
    // The host's list grows before the signal goes out, so that both agree when the window handles
    // it. The row count is checked straight afterwards, with no events run in between.
    host->ids << 11;
    emit host->FilesAdded({ 11 });
    EXPECT_EQ(window->BatchList()->count(), 2);
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("Finish Batch"));
    EXPECT_TRUE(window->BatchToggle()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->NextButton()->isVisibleTo(window.get()));
}

TEST_F(FilterWindowBatchTest, SelectAllSelectsAllFromOneAndOnlyTheCurrentFromMore)
{
    Open(3);
    SelectRows({ 0 });
    QTest::mouseClick(window->SelectAllButton(), Qt::LeftButton);
    // The button goes by the number of selected images: with one selected it takes all 3, with 3
    // selected it falls back to 1.
    EXPECT_EQ(window->BatchList()->GetSelectedImageIDs().size(), 3);
    QTest::mouseClick(window->SelectAllButton(), Qt::LeftButton);
    EXPECT_EQ(window->BatchList()->GetSelectedImageIDs().size(), 1);
}

// --- Batch thumbnails

class FilterWindowThumbnailTest : public FilterWindowBatchTest {
protected:
    // Open(count) with the thumbnails rendered by a filter of their own, none rendered yet.
    void OpenWithThumbnails(int count)
    {
        Open(count);
        // Set only after Open, so that building the window and filling the strip leave no runs in
        // this filter's script.
        window->thumbnailFilter = thumbnails;
        window->realThumbnails = true;
        // Thumbnails are due only while the preview counts as done, so without this call a tick
        // would render none.
        window->Session().PreviewProcessingDone();
        host->loads.clear();
    }

    void Tick() { window->TriggerRedraw(kRedrawTimerTick); }

    // Render modes of the thumbnail filter's runs.
    std::vector<int> ThumbnailModes() const
    {
        std::vector<int> modes;
        for (const FakeStageScript::Run& run : thumbnails->scripts[0]->Runs())
            modes.push_back(run.renderMode);
        return modes;
    }

    // Kept apart from the window's own filter, so that the runs of the two can be told from each
    // other.
    std::shared_ptr<FakeFilter> thumbnails = std::make_shared<FakeFilter>();
};

TEST_F(FilterWindowThumbnailTest, OneThumbnailPerTickThroughTheThumbnailFilterNearestTheCurrentRowFirst)
{
    OpenWithThumbnails(4);
    QTest::mouseClick(window->BatchList()->viewport(), Qt::LeftButton, Qt::NoModifier,
        window->BatchList()->visualItemRect(window->BatchList()->item(2)).center());
    ASSERT_EQ(host->current, 12);
    host->loads.clear();
    filter->scripts[0]->ClearRuns();

    std::vector<int> order;
    for (int tick = 1; tick <= 4; ++tick) {
        // Thumbnails wait for the preview; the first real one resizes the strip, which restarts it.
        window->Session().PreviewProcessingDone();
        Tick();
        // A tick loads one image and no more, so the id it loaded is that tick's place in the
        // order.
        ASSERT_EQ(host->loads.size(), 1u) << "tick " << tick;
        order.push_back(host->loads.front());
        host->loads.clear();
        const std::vector<int> modes = ThumbnailModes();
        // all_of is true for an empty list, so the list has to be shown to hold something first.
        ASSERT_FALSE(modes.empty());
        EXPECT_TRUE(std::all_of(modes.begin(), modes.end(), [](int mode) { return mode == kRenderModeThumbnail; }));
        thumbnails->scripts[0]->ClearRuns();
    }
    // The current row, its neighbours (a tie takes the earlier queued), then the farthest.
    EXPECT_EQ(order.front(), 12);
    // Seen from row 2, the rows 0 to 3 lie 2, 1, 0 and 1 away. Images 11 and 13 tie and are
    // compared as a set, and image 10 is left for the end.
    EXPECT_EQ(std::set<int>(order.begin() + 1, order.begin() + 3), std::set<int>({ 11, 13 }));
    EXPECT_EQ(order.back(), 10);
    // The window's own filter rendered no thumbnail; with nothing queued a tick renders nothing.
    for (const FakeStageScript::Run& run : filter->scripts[0]->Runs())
        EXPECT_NE(run.renderMode, kRenderModeThumbnail);
    Tick();
    EXPECT_TRUE(host->loads.empty());
    EXPECT_TRUE(ThumbnailModes().empty());
}

TEST_F(FilterWindowThumbnailTest, ATickDuringARenderStartsNoSecondRender)
{
    OpenWithThumbnails(2);
    // Set by hand to stand for a render in progress, the state a tick meets when it arrives from
    // inside that render.
    window->thumbnailBusy = true;
    Tick();
    EXPECT_TRUE(host->loads.empty());
    EXPECT_TRUE(ThumbnailModes().empty());
    EXPECT_TRUE(window->thumbnailBusy); // the running render still owns the flag

    window->thumbnailBusy = false;
    Tick();
    EXPECT_EQ(host->loads.size(), 1u);
    // The tick that renders also gives the flag back, or no later tick could render again.
    EXPECT_FALSE(window->thumbnailBusy);
}

TEST_F(FilterWindowThumbnailTest, AnImageWhoseFileWentAwayLeavesTheBatchWhenItsThumbnailIsDue)
{
    OpenWithThumbnails(3);
    host->gone.insert(11);
    for (int tick = 0; tick < 3; ++tick)
        Tick();
    // The lost image has to leave three places: the host is told to remove it, its id list drops
    // it and the strip loses the row. The others keep their order.
    EXPECT_EQ(host->removed, QList<int>({ 11 }));
    EXPECT_EQ(host->ids, QList<int>({ 10, 12 }));
    QList<int> strip;
    for (int row = 0; row < window->BatchList()->count(); ++row)
        strip << window->BatchList()->item(row)->data(Qt::UserRole).toInt();
    EXPECT_EQ(strip, QList<int>({ 10, 12 }));
}

TEST_F(FilterWindowBatchTest, AnAdditionWithinThreeSecondsOfTheLastKeepsTheCurrentImage)
{
    std::int64_t now = 100000;
    // The source reads now by reference, so the test moves time by adding to it. The previous
    // source is put back at the end, because this one must not outlive the local variable.
    const MonotonicClock::Source previous = MonotonicClock::Install([&now] { return now; });
    Open(1);
    now += 10000;
    host->ids << 11;
    emit host->FilesAdded({ 11 });
    EXPECT_EQ(host->current, 11); // the first addition is shown

    // The clock goes from 110000 to 112000, 2 s after image 11 was added, so image 12 joins the
    // strip without being shown.
    now += 2000;
    host->ids << 12;
    emit host->FilesAdded({ 12 });
    EXPECT_EQ(host->current, 11);

    // Now 115500, 3.5 s after image 12 was added, so the pause is over and image 13 is shown.
    now += 3500;
    host->ids << 13;
    emit host->FilesAdded({ 13 });
    EXPECT_EQ(host->current, 13);
    EXPECT_EQ(window->BatchList()->count(), 4);
    MonotonicClock::Install(previous);
}

TEST_F(FilterWindowBatchTest, SwitchingImagesBringsEachImagesOwnSettings)
{
    Open(2);
    FilterParameters first = host->GetImageParameters(10);
    FilterParameters second = host->GetImageParameters(11);
    first.insert(kKeyA, 3);
    second.insert(kKeyA, 5);
    // Written straight into the host's store, without the window hearing of it, so the 3 and the 5
    // can reach the window only through a switch.
    host->parameters[10] = first;
    host->parameters[11] = second;

    QTest::mouseClick(window->BatchList()->viewport(), Qt::LeftButton, Qt::NoModifier,
        window->BatchList()->visualItemRect(window->BatchList()->item(1)).center());
    EXPECT_EQ(host->current, 11);
    EXPECT_EQ(gGeneralFilter->CurrentParameters().value(kKeyA).toInt(), 5);
    ASSERT_FALSE(control->shown.empty());
    EXPECT_EQ(control->shown.back().second.toInt(), 5);

    QTest::mouseClick(window->BatchList()->viewport(), Qt::LeftButton, Qt::NoModifier,
        window->BatchList()->visualItemRect(window->BatchList()->item(0)).center());
    EXPECT_EQ(host->current, 10);
    // The window had never held this 3 before, so it also shows that leaving image 10 did not
    // write the window's map over the one in the host.
    EXPECT_EQ(gGeneralFilter->CurrentParameters().value(kKeyA).toInt(), 3);
    EXPECT_EQ(control->shown.back().second.toInt(), 3);

    // No image at all: refused, and the current image stays.
    bool switched = true;
    // Called by name through the meta-object, which puts the result into switched. That starts as
    // true, so a false can only come from the slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "UpdateForNewImageSelected", Q_RETURN_ARG(bool, switched),
        Q_ARG(int, 10), Q_ARG(int, -1)));
    EXPECT_FALSE(switched);
    EXPECT_EQ(host->current, 10);
}

} // namespace
