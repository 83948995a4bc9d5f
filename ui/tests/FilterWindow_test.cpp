// The filter window as built: its grid and widths, OK and Cancel by host kind, the toolbar, the
// tools, the keyboard shortcuts, the pane toggles and their stored state, the controls pane's
// pages and the upload button.
#include "app/InstallationSettings.h"
#include "app/StandaloneHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/ComboNoWheel.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/CustomButton.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TabWidget.h"
#include "ui/tests/FilterWindowFixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace filterwindowtest;

namespace {

// Base for the test controls' parameter keys. Tests add small offsets, up to kKeyA + 29 in the
// wheel test, so keys differ unless a test repeats one on purpose.
constexpr int kKeyA = 0x41414141;

// Where a widget or layout sits in the grid: row, column, row span, column span; empty when absent.
std::vector<int> CellOf(QGridLayout* grid, const std::function<bool(QLayoutItem*)>& match)
{
    // The index counts the layout's items, not its cells, and getItemPosition needs that same
    // index to report the cell. The first matching item wins.
    for (int i = 0; i < grid->count(); ++i) {
        if (!match(grid->itemAt(i)))
            continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        return { row, column, rowSpan, columnSpan };
    }
    // An empty vector can't equal a four-number expectation, so a missing item fails the
    // comparison instead of passing as cell 0, 0.
    return {};
}

// Matches only an item that is the widget itself. A widget nested in a container or in a
// sub-layout gives an empty result; CellHolding is the one to use there.
std::vector<int> CellOfWidget(QGridLayout* grid, QWidget* widget)
{
    return CellOf(grid, [widget](QLayoutItem* item) { return item->widget() == widget; });
}

// The grid item that holds widget somewhere below it.
std::vector<int> CellHolding(QGridLayout* grid, QWidget* widget)
{
    return CellOf(grid, [widget](QLayoutItem* item) {
        // isAncestorOf is false for the widget itself, so equality has to be tested separately.
        if (item->widget())
            return item->widget() == widget || item->widget()->isAncestorOf(widget);
        if (QLayout* const layout = item->layout()) {
            // A sub-layout is searched one level deep and by direct widgets only. A widget inside
            // a container of that sub-layout is not found.
            for (int i = 0; i < layout->count(); ++i)
                if (layout->itemAt(i)->widget() == widget)
                    return true;
        }
        return false;
    });
}

class FilterWindowTest : public FilterWindowFixture {
protected:
    // A server-mode host with an image of the given size.
    void UseServerImage(BatchHost& host, int width, int height)
    {
        // The layer, document and selection share one rectangle, and the image has the same
        // bounds, so the selection covers the whole image.
        host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, width, height);
        host.image = std::make_shared<QVImageBuffer>(IntRect(0, 0, width, height), 3, 1);
        UseHost(&host);
    }

    void ShowAndActivate()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ProcessPendingEvents();
    }

    // Fixture JPEG files in a temporary folder, added to a stand-alone adapter.
    void UseStandaloneFiles(StandaloneHostAdapter& adapter, int count)
    {
        QStringList paths;
        // Files are named by index: a count of 2 gives photo0.jpg and photo1.jpg. A second call in
        // the same test writes to the same names again.
        for (int i = 0; i < count; ++i) {
            ImageFileFixtures::JpegSpec spec;
            spec.width = 48;
            spec.height = 32;
            const QString path = files.filePath(QStringLiteral("photo%1.jpg").arg(i));
            // A failed ASSERT leaves this helper only, before the adapter gets its files and
            // before UseHost runs.
            ASSERT_TRUE(ImageFileFixtures::WriteFile(path, ImageFileFixtures::MakeJpeg(spec)));
            paths << path;
        }
        adapter.AddImageFiles(paths);
        UseHost(&adapter);
    }

    // A fixture member, so the JPEG files last for the whole test and the folder is removed with
    // the fixture.
    QTemporaryDir files;
};

// The controls are made inside the addControls callback while the window is being built, so onPage
// and onWidget are set only once MakeWindow has returned.
TEST_F(FilterWindowTest, TheGridPlacesEachPartAndSetsTheWidths)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    TestControl* onPage = nullptr;
    TestControl* onWidget = nullptr;
    MakeWindow(true, [&](TestWindow& w) {
        w.addControls = [&](TestWindow& built) {
            TabWidget* const page = built.AddTab(QStringLiteral("Page"));
            onPage = new TestControl({ kKeyA });
            built.AddParameterControl(onPage, page);
            QGroupBox* const group = built.AddGroupBox(QStringLiteral("Group"), page);
            onWidget = new TestControl({ kKeyA + 1 });
            built.AddParameterControlToWidget(onWidget, group);
        };
    });
    QGridLayout* const grid = window->MainGrid();
    ASSERT_NE(grid, nullptr);
    // Each vector is row, column, row span, column span. The panes and the view fill rows 0 to 4:
    // the left pane in column 0, the view across columns 1 to 3, the controls in column 4. Row 5
    // holds the save button, the toolbar row and the button bar.
    EXPECT_EQ(CellHolding(grid, window->LeftPane()), std::vector<int>({ 0, 0, 5, 1 }));
    EXPECT_EQ(CellHolding(grid, window->View()), std::vector<int>({ 0, 1, 5, 3 }));
    EXPECT_EQ(CellHolding(grid, window->ControlsPane()), std::vector<int>({ 0, 4, 5, 1 }));
    EXPECT_EQ(CellOfWidget(grid, window->SaveButton()), std::vector<int>({ 5, 0, 1, 1 }));
    // The toolbar row is a bare layout with no widget of its own, so it has to be matched by its
    // layout pointer.
    EXPECT_EQ(CellOf(grid, [&](QLayoutItem* item) { return item->layout() == window->ToolBarRow(); }),
        std::vector<int>({ 5, 1, 1, 1 }));
    EXPECT_EQ(CellOfWidget(grid, window->ButtonBar()), std::vector<int>({ 5, 4, 1, 1 }));

    // Equal minimum and maximum fix the settings pane at 255 pixels.
    EXPECT_EQ(window->SettingsPane()->minimumWidth(), 255);
    EXPECT_EQ(window->SettingsPane()->maximumWidth(), 255);
    EXPECT_GE(window->ControlsPane()->minimumWidth(), 326);
    EXPECT_EQ(window->ControlsPane()->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(onPage->minimumWidth(), 290);
    EXPECT_EQ(onWidget->minimumWidth(), 240);
    EXPECT_EQ(window->ControlMinimumWidth(), 240);
    // The pane's widgets were given 11-point text.
    EXPECT_EQ(onPage->font().pointSize(), 11);
}

TEST_F(FilterWindowTest, AWiderControlsPaneWidensThePaneAndItsControls)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    TestControl* onPage = nullptr;
    TestControl* onWidget = nullptr;
    MakeWindow(true, [&](TestWindow& w) {
        w.paneWidth = 340;
        w.addControls = [&](TestWindow& built) {
            TabWidget* const page = built.AddTab(QStringLiteral("Page"));
            onPage = new TestControl({ kKeyA });
            built.AddParameterControl(onPage, page);
            onWidget = new TestControl({ kKeyA + 1 });
            built.AddParameterControlToWidget(onWidget, built.AddGroupBox(QStringLiteral("Group"), page));
        };
    });
    // With a pane width of 340, the pane needs at least 340 + 26 = 366, a control directly on a
    // page gets 340 - 10 = 330, and a control inside a group box gets 340 * 0.8 = 272. The 326,
    // 290 and 240 of the test above fit the same sums for a width of 300.
    EXPECT_GE(window->ControlsPane()->minimumWidth(), 366);
    EXPECT_EQ(onPage->minimumWidth(), 330);
    EXPECT_EQ(onWidget->minimumWidth(), 272);
    EXPECT_EQ(window->ControlMinimumWidth(), 272);
}

// The OK text and tip depend on both the host kind and the image count: two stand-alone files give
// "Finish Batch", while a server host with two images keeps "OK". The Cancel tip depends on the
// host kind alone.
TEST_F(FilterWindowTest, OkAndCancelFollowTheHostKindAndTheImageCount)
{
    const QString okTip = QStringLiteral("Applies the filter with the current setting");
    const QString batchTip = QStringLiteral(
        "Finish the batch session. The current setting will be applied to any unmodified images in the batch list.");
    // The two spaces after the first sentence are part of the expected text, since the comparison
    // is exact.
    const QString standaloneCancelTip
        = QStringLiteral("Cancels the filter and closes the preview window.  All previous work will be lost.");
    const QString serverCancelTip = QStringLiteral("Cancels the filter and closes the preview window");
    for (const int count : { 1, 2 }) {
        SCOPED_TRACE(count);
        StandaloneHostAdapter adapter;
        UseStandaloneFiles(adapter, count);
        MakeWindow();
        EXPECT_EQ(window->OkButton()->text(), count == 1 ? QStringLiteral("OK") : QStringLiteral("Finish Batch"));
        EXPECT_EQ(window->OkButton()->toolTip(), count == 1 ? okTip : batchTip);
        EXPECT_TRUE(window->OkButton()->isDefault());
        EXPECT_EQ(window->CancelButton()->toolTip(), standaloneCancelTip);
        ASSERT_NE(window->NextButton(), nullptr);
        // A stand-alone host gets a Next button even for one file, but hidden. The window is never
        // shown here, so isVisible() would be false in both passes; isVisibleTo tells whether the
        // button would appear along with the window.
        EXPECT_EQ(window->NextButton()->isVisibleTo(window.get()), count == 2);
        EXPECT_EQ(window->BatchToggle()->isVisibleTo(window.get()), count == 2);
        // The adapter is local to the loop pass. The window goes first, then the filter object it
        // was built on, and both are gone before the adapter leaves scope.
        window.reset();
        general.reset();
    }

    BatchHost server(2, false);
    UseHost(&server);
    MakeWindow();
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(window->OkButton()->toolTip(), okTip);
    EXPECT_EQ(window->CancelButton()->toolTip(), serverCancelTip);
}

TEST_F(FilterWindowTest, AServerHostsButtonBarHoldsCancelThirtyPixelsAndOk)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    QLayout* const bar = window->ButtonBar()->layout();
    // The count is asserted first because itemAt returns null past the end, and the lines below
    // use the items directly.
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->itemAt(0)->widget(), window->CancelButton());
    ASSERT_NE(bar->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(bar->itemAt(1)->sizeHint().width(), 30);
    EXPECT_EQ(bar->itemAt(2)->widget(), window->OkButton());
    // For a server host the batch buttons are not created at all, so their accessors return null.
    // The batch toggle does exist and is only hidden, hence the different check.
    EXPECT_EQ(window->NextButton(), nullptr);
    EXPECT_EQ(window->PreviousButton(), nullptr);
    EXPECT_EQ(window->SelectAllButton(), nullptr);
    EXPECT_FALSE(window->BatchToggle()->isVisibleTo(window.get()));
}

// The toolbar's items as names: a widget by its role, an action by its text, "|" for a separator.
QStringList ToolbarItems(TestWindow& w)
{
    QStringList names;
    QToolBar* const toolbar = w.ToolBar();
    for (QAction* const action : toolbar->actions()) {
        // The toolbar makes a button for a plain action and a widget for a separator too, so a
        // non-null widget alone says little. Separators are therefore tested first, and an action
        // whose widget matches no known role falls through to its text, as "1:1" and "Fit" do.
        QWidget* const widget = toolbar->widgetForAction(action);
        if (action->isSeparator())
            names << QStringLiteral("|");
        else if (widget == w.HandButton())
            names << QStringLiteral("hand");
        else if (widget == w.ZoomButton())
            names << QStringLiteral("zoom");
        else if (w.InPreviewButton() && widget == w.InPreviewButton())
            names << QStringLiteral("in-preview");
        else if (widget == w.ZoomCombo())
            names << QStringLiteral("zoom combo");
        else if (widget == w.SplitCombo())
            names << QStringLiteral("split combo");
        else if (widget == w.BeforeButton())
            names << QStringLiteral("before");
        else if (w.UploadButton() && widget == w.UploadButton())
            names << QStringLiteral("upload");
        else if (widget && widget->objectName() == QLatin1String("toolbarHelpButton"))
            names << QStringLiteral("help");
        else
            names << action->text();
    }
    return names;
}

TEST_F(FilterWindowTest, TheToolbarItemsComeInOrder)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    // The comparison covers the whole list, so an added, dropped or moved toolbar item fails here
    // and in the second list below.
    EXPECT_EQ(ToolbarItems(*window),
        QStringList({ "hand", "zoom", "|", "1:1", "Fit", "zoom combo", "|", "split combo", "before", "|", "upload",
            "help" }));
    EXPECT_EQ(window->ZoomCombo()->count(), 5);
    EXPECT_EQ(window->ZoomCombo()->itemText(0), QStringLiteral("12.5%"));
    EXPECT_GE(window->ZoomCombo()->width(), 77);
    EXPECT_EQ(window->SplitCombo()->count(), 5);
    EXPECT_EQ(window->ZoomMenu()->actions().size(), 4);
    EXPECT_EQ(window->ZoomMenu()->actions().at(0)->text(), QStringLiteral("Fit"));
    window.reset();

    // The toolbar's contents are settled when the window is built, so the flag is set between the
    // old window and a new one. The in-preview tool comes after zoom and before the first
    // separator; without the upload button, help directly follows the last separator.
    filter->inPreviewTool = true;
    MakeWindow(true, [](TestWindow& w) { w.flickrButton = false; });
    EXPECT_EQ(window->UploadButton(), nullptr);
    EXPECT_EQ(ToolbarItems(*window),
        QStringList({ "hand", "zoom", "in-preview", "|", "1:1", "Fit", "zoom combo", "|", "split combo", "before", "|",
            "help" }));
}

TEST_F(FilterWindowTest, WithoutAnInPreviewToolTheHandStartsAndTheToolCanStillBeChosen)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    EXPECT_EQ(window->InPreviewButton(), nullptr);
    // The tool numbers as these tests use them: 0 is the hand, 1 the in-preview tool, 2 the zoom.
    EXPECT_EQ(window->Tool(), 0);
    EXPECT_TRUE(window->HandButton()->isChecked());
    EXPECT_EQ(window->View()->SelectedTool(), PreviewView::kHandTool);

    QTest::mouseClick(window->ZoomButton(), Qt::LeftButton);
    EXPECT_EQ(window->Tool(), 2);
    EXPECT_FALSE(window->HandButton()->isChecked());

    // setInPreviewTool works even without an in-preview button: it emits the signal once, switches
    // the view and unchecks both other buttons, so no toolbar button shows as checked.
    QSignalSpy selected(window.get(), &FilterWindow::InPreviewToolSelected);
    window->setInPreviewTool();
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(window->Tool(), 1);
    EXPECT_FALSE(window->HandButton()->isChecked());
    EXPECT_FALSE(window->ZoomButton()->isChecked());
    EXPECT_EQ(window->View()->SelectedTool(), PreviewView::kInPreviewTool);
}

TEST_F(FilterWindowTest, WithAnInPreviewToolItStartsActiveAndADisabledButtonBlocksIt)
{
    filter->inPreviewTool = true;
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    ASSERT_NE(window->InPreviewButton(), nullptr);
    EXPECT_EQ(window->Tool(), 1);
    EXPECT_TRUE(window->InPreviewButton()->isChecked());
    EXPECT_FALSE(window->HandButton()->isChecked());

    QTest::mouseClick(window->HandButton(), Qt::LeftButton);
    EXPECT_EQ(window->Tool(), 0);
    // A disabled button blocks the tool where a missing one does not. The call then changes
    // nothing: no signal, and the hand stays selected in the window, on its button and in the
    // view.
    window->InPreviewButton()->setEnabled(false);
    QSignalSpy selected(window.get(), &FilterWindow::InPreviewToolSelected);
    window->setInPreviewTool();
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(window->Tool(), 0);
    EXPECT_TRUE(window->HandButton()->isChecked());
    EXPECT_EQ(window->View()->SelectedTool(), PreviewView::kHandTool);
}

TEST_F(FilterWindowTest, AWindowDestroyedBeforeItIsBuiltHasNoWidgets)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    // Passing false leaves the window constructed but not built, so the widget accessors return
    // null. The cancelled flag starts at 1, which means a window that never reaches OK counts as
    // cancelled.
    MakeWindow(false);
    EXPECT_EQ(window->ZoomCombo(), nullptr);
    EXPECT_EQ(window->SplitCombo(), nullptr);
    EXPECT_EQ(window->PreviewScene(), nullptr);
    EXPECT_EQ(window->CancelledFlag(), 1);
    // The destructor is part of the test: it has to cope with widgets that were never created.
    window.reset();
}

TEST_F(FilterWindowTest, OkHandsTheMapToTheCurrentImageAndCancelLeavesTheFlag)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    window->show();
    QSignalSpy closed(window.get(), &FilterWindow::mainWindowClosed);
    // The value goes into the shared parameter map before the click, so finding 17 in the
    // hand-over shows that OK passed on the current map.
    gGeneralFilter->CurrentParameters().insert(kKeyA, 17);
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_EQ(window->CancelledFlag(), 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    // Asserted because back() on an empty container is undefined behaviour.
    ASSERT_FALSE(host.handedOver.empty());
    // The first member of a hand-over is the image id. Ids start at 10 in this host, as the upload
    // test's 10 and 11 show.
    EXPECT_EQ(host.handedOver.back().first, 10);
    EXPECT_EQ(host.handedOver.back().second.value(kKeyA).toInt(), 17);

    // OK hid the window without destroying it, so it can be shown again. The flag was 0 after OK
    // and is 1 once Cancel is done, and the close signal has fired once for each button.
    window->show();
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->CancelledFlag(), 1);
    EXPECT_EQ(closed.count(), 2);
}

// --- Pane toggles

bool StoredVisibility(const char* key)
{
    // A key that was never written reads as true, so a pane counts as visible until a toggle
    // stores otherwise.
    QSettings settings;
    return settings.value(QStringLiteral("FilterDialog/") + QLatin1String(key), true).toBool();
}

TEST_F(FilterWindowTest, HidingTheControlsMovesOkAndCancelBesideTheToolbarAndBack)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    window->show();
    ProcessPendingEvents();
    QWidget* const bar = window->ButtonBar();

    QTest::mouseClick(window->RightToggle(), Qt::LeftButton);
    EXPECT_FALSE(window->ControlsPane()->isVisible());
    // indexOf gives -1 for a widget the layout doesn't hold, so this shows that the bar left the
    // grid instead of staying there hidden with the pane.
    EXPECT_EQ(window->MainGrid()->indexOf(bar), -1);
    const int inRow = window->ToolBarRow()->indexOf(bar);
    EXPECT_EQ(inRow, window->ToolBarRow()->count() - 1); // after the second stretch
    EXPECT_FALSE(StoredVisibility("RightPane Visible"));
    // Qt can show a widget newly added to a layout through a queued call, so pending events run
    // before visibility is checked.
    ProcessPendingEvents();
    EXPECT_TRUE(window->OkButton()->isVisible());

    QTest::mouseClick(window->RightToggle(), Qt::LeftButton);
    EXPECT_TRUE(window->ControlsPane()->isVisible());
    // The bar must return to the cell it was built in, row 5, column 4, and leave the toolbar row.
    EXPECT_EQ(CellOfWidget(window->MainGrid(), bar), std::vector<int>({ 5, 4, 1, 1 }));
    EXPECT_EQ(window->ToolBarRow()->indexOf(bar), -1);
    EXPECT_TRUE(StoredVisibility("RightPane Visible"));
}

TEST_F(FilterWindowTest, TogglesWorkFromTheStoredValueAndAHiddenPaneStaysHiddenInANewWindow)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    window->show();
    ProcessPendingEvents();

    QTest::mouseClick(window->LeftToggle(), Qt::LeftButton);
    EXPECT_FALSE(window->LeftPane()->isVisible());
    // The save button sits below the left pane in a grid cell of its own, so the toggle has to
    // hide it separately.
    EXPECT_FALSE(window->SaveButton()->isVisible());
    EXPECT_FALSE(StoredVisibility("LeftPane Visible"));

    // The stored value says hidden while the pane shows: the toggle goes by the store.
    window->LeftPane()->show();
    // The store holds false here, so the click writes true and shows the pane. A toggle that went
    // by the pane's own state would hide it and write false again.
    QTest::mouseClick(window->LeftToggle(), Qt::LeftButton);
    EXPECT_TRUE(window->LeftPane()->isVisible());
    EXPECT_TRUE(StoredVisibility("LeftPane Visible"));

    QTest::mouseClick(window->LeftToggle(), Qt::LeftButton);
    window.reset();
    // Writes pending settings out before the new window reads them. That window is never shown, so
    // the checks below use isVisibleTo.
    QSettings().sync();
    MakeWindow();
    EXPECT_FALSE(window->LeftPane()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->SaveButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->ControlsPane()->isVisibleTo(window.get()));
}

// --- The controls pane

TEST_F(FilterWindowTest, StackedModeHasNoTabBarAndStaysOnPageZero)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    std::vector<TabWidget*> pages;
    MakeWindow(true, [&](TestWindow& w) {
        // Mode 1 is the stacked layout, with the pages in a plain layout and no tabs. The pane
        // made further down with 0 is the tabbed one, for contrast.
        w.layoutMode = 1;
        w.addControls = [&](TestWindow& built) {
            pages.push_back(built.AddTab(QStringLiteral("First")));
            pages.push_back(built.AddTab(QStringLiteral("Second")));
        };
    });
    ControlLayoutWidget* const pane = window->ControlsPane();
    EXPECT_EQ(pane->Tabs(), nullptr);
    EXPECT_TRUE(pane->findChildren<QTabBar*>().isEmpty());
    ASSERT_NE(pane->PageLayout(), nullptr);
    EXPECT_EQ(pane->PageLayout()->indexOf(pages[0]), 0);
    EXPECT_EQ(pane->PageLayout()->indexOf(pages[1]), 1);
    // Selecting a page has no effect in stacked mode: the index stays 0.
    pane->SetCurrentIndex(1);
    EXPECT_EQ(pane->CurrentIndex(), 0);

    ControlLayoutWidget tabbed(0);
    QSignalSpy changed(&tabbed, &ControlLayoutWidget::currentChanged);
    EXPECT_EQ(tabbed.AddPage(new QWidget, QStringLiteral("A")), 0);
    EXPECT_EQ(tabbed.AddPage(new QWidget, QStringLiteral("B")), 1);
    tabbed.SetCurrentIndex(1);
    EXPECT_EQ(tabbed.CurrentIndex(), 1);
    // Adding the first page to a tabbed pane can emit the signal too, so only the last emission is
    // compared, after checking that there is one.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 1);
}

TEST_F(FilterWindowTest, AWheelTurnOverAPageDoesNotScrollIt)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    TabWidget* page = nullptr;
    std::vector<TestControl*> controls;
    MakeWindow(true, [&](TestWindow& w) {
        w.addControls = [&](TestWindow& built) {
            page = built.AddTab(QStringLiteral("Page"));
            // Thirty controls of at least 60 pixels need 1800 pixels of height, far more than the
            // 500-pixel window, so the page has to scroll.
            for (int i = 0; i < 30; ++i) {
                controls.push_back(new TestControl({ kKeyA + i }));
                controls.back()->setMinimumHeight(60);
                built.AddParameterControl(controls.back(), page);
            }
        };
    });
    window->resize(900, 500);
    window->show();
    ProcessPendingEvents();
    // Without a scroll range the bar would stay at 0 whatever the wheel did, and the final check
    // would prove nothing.
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
    QWidget* const target = controls[2];
    const QPoint at = target->rect().center();
    // An angle delta of -120 is one notch downwards, the direction that would move a page resting
    // at the top.
    QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivery is immediate. A wheel event the control ignores is passed on to its parents, which
    // is how it could reach the page's scroll area.
    QApplication::sendEvent(target, &wheel);
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
}

TEST_F(FilterWindowTest, ALaterControlForAMappedKeyTakesItOver)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    TestControl* first = nullptr;
    TestControl* second = nullptr;
    MakeWindow(true, [&](TestWindow& w) {
        w.addControls = [&](TestWindow& built) {
            TabWidget* const page = built.AddTab(QStringLiteral("Page"));
            // Both controls claim kKeyA + 1. The map keeps one control per key, so adding the
            // second replaces that entry and leaves kKeyA with the first.
            first = new TestControl({ kKeyA, kKeyA + 1 });
            second = new TestControl({ kKeyA + 1 });
            built.AddParameterControl(first, page);
            built.AddParameterControl(second, page);
        };
    });
    EXPECT_EQ(window->ControlByKey().value(kKeyA), first);
    EXPECT_EQ(window->ControlByKey().value(kKeyA + 1), second);
    // Both stay wired: a push reaches each control for its own keys.
    gGeneralFilter->CurrentParameters().insert(kKeyA + 1, 4);
    window->CopyCurrentParametersToControls();
    // One push leaves one entry in each control, although the map names only the second for kKeyA
    // + 1. The push therefore can't rely on the map alone.
    EXPECT_EQ(first->shown.size(), 1u);
    EXPECT_EQ(second->shown.size(), 1u);
}


// --- Settings pane, help menu and preferences

TEST_F(FilterWindowTest, OnlyAPlainLastModeNamesTheSettingsFolder)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    // Each stored value with the folder name it must give. Only a plain name is used; an absent or
    // empty value, "." and "..", or anything with a slash or backslash falls back to the filter's
    // short name, "Fake".
    const struct {
        QVariant stored;
        QString read;
    } cases[] = {
        { QVariant(), QStringLiteral("Fake") },
        { QStringLiteral("Other"), QStringLiteral("Other") },
        { QString(), QStringLiteral("Fake") },
        { QStringLiteral("."), QStringLiteral("Fake") },
        { QStringLiteral(".."), QStringLiteral("Fake") },
        { QStringLiteral("../../etc"), QStringLiteral("Fake") },
        { QStringLiteral("a/b"), QStringLiteral("Fake") },
        { QStringLiteral("a\\b"), QStringLiteral("Fake") },
        { QStringLiteral("/tmp"), QStringLiteral("Fake") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings settings;
        // An invalid QVariant stands for an absent key. The empty-string case is a valid QVariant,
        // so it is really stored and tests a different path.
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("FilterDialog/Last Mode"), c.stored);
        else
            settings.remove(QStringLiteral("FilterDialog/Last Mode"));
        settings.sync();
        EXPECT_EQ(FilterWindow::ReadLastMode(general->GetFilter()->ShortName()), c.read);
    }
    // The trees list the folder the reader names.
    QSettings().setValue(QStringLiteral("FilterDialog/Last Mode"), QStringLiteral("../elsewhere"));
    // The stored "../elsewhere" has a slash in it, so both trees must show the fallback folder and
    // not the stored one.
    MakeWindow();
    EXPECT_EQ(window->FactoryTree()->FilterFolderName(), QStringLiteral("Fake"));
    EXPECT_EQ(window->UserTree()->FilterFolderName(), QStringLiteral("Fake"));
    EXPECT_EQ(window->FactoryTree()->toolTip(), QStringLiteral("Built-in settings for the current filter"));
    EXPECT_EQ(window->UserTree()->toolTip(), QStringLiteral("Custom settings you have saved"));
}

TEST_F(FilterWindowTest, TheHelpMenuRunsTheAboutBoxAndPreferencesReArmTheRedraw)
{
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    window->show();
    ProcessPendingEvents();
    QToolButton* const help = window->findChild<QToolButton*>(QStringLiteral("toolbarHelpButton"));
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->menu(), nullptr);
    QStringList entries;
    for (QAction* const action : help->menu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(entries,
        QStringList({ "Online Help...", "|", "Preferences...", QStringLiteral("About %1...").arg(GetProductName()) }));

    ModalWidgetDriver driver;
    // The step is queued before the trigger because the action doesn't return until the modal box
    // has closed.
    driver.Then([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    help->menu()->actions().last()->trigger();
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].className, QStringLiteral("AboutBox"));
    EXPECT_EQ(driver.AllShown()[0].parent, window.get());

    // With the timer stopped first, finding it active afterwards shows that the preferences action
    // restarted it. That happens even though the dialog is rejected.
    window->redrawTimer.stop();
    driver.Then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    // Separators count as entries, so index 2 is "Preferences...", after "Online Help..." and the
    // separator.
    help->menu()->actions().at(2)->trigger();
    ASSERT_EQ(driver.AllShown().size(), 2u);
    EXPECT_EQ(driver.AllShown()[1].className, QStringLiteral("PreferencesDialog"));
    EXPECT_TRUE(window->redrawTimer.isActive());
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

// --- Upload

TEST_F(FilterWindowTest, TheUploadButtonRunsTheDialogWithAllIdsOfAServerHost)
{
    BatchHost host(2, false);
    UseServerImage(host, 64, 48);
    MakeWindow();
    std::vector<QList<int>> runs;
    // The runner is static and outlives this window, so the previous one is kept to be put back.
    const auto previous = FilterWindow::SetUploadDialogRunner(
        [&runs](QWidget*, const QList<int>& ids) { runs.push_back(ids); });
    QTest::mouseClick(window->UploadButton(), Qt::LeftButton);
    // Restored before the assertions: a failed ASSERT returns from the test at once and would
    // leave a runner holding a reference to the dead local runs.
    FilterWindow::SetUploadDialogRunner(previous);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], QList<int>({ 10, 11 }));
}

TEST_F(FilterWindowTest, TheUploadButtonRunsTheUploadDialogWhichSaysWhenUploadsAreNotSetUp)
{
    // The test installation has no photo-sharing key or addresses: the dialog says so and closes.
    BatchHost host;
    UseServerImage(host, 64, 48);
    MakeWindow();
    window->show();
    ModalWidgetDriver driver;
    // Queued before the click, since the click runs the dialog and returns only after it has
    // closed.
    driver.ThenPress(QStringLiteral("OK"));
    QTest::mouseClick(window->UploadButton(), Qt::LeftButton);
    ASSERT_GE(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].text, QStringLiteral("Uploads to Flickr are not set up in this installation."));
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

// --- Keyboard shortcuts

// Records the slots the shortcuts reach (the window connects them by name).
class ShortcutWindow : public FilterWindow {
    Q_OBJECT

public:
    using FilterWindow::FilterWindow;
    // Slot names in the order they were called.
    QStringList calls;

public slots:
    // These slots only record and never call the base class, so OnOk and OnCancel leave the window
    // open for the next key. A connection by name is looked up through the object's runtime class
    // and so finds these versions, even where they merely hide a base slot instead of overriding
    // it.
    void OnOk() { calls << QStringLiteral("OnOk"); }
    void OnCancel() { calls << QStringLiteral("OnCancel"); }
    void Undo() { calls << QStringLiteral("Undo"); }
    void Redo() { calls << QStringLiteral("Redo"); }
    void LoadNeutralSettings() override { calls << QStringLiteral("LoadNeutralSettings"); }
    void LoadLastSettings() { calls << QStringLiteral("LoadLastSettings"); }
    void Save() { calls << QStringLiteral("Save"); }
    void ShowPreferences() { calls << QStringLiteral("ShowPreferences"); }
};

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls its handler by method name with the URL as argument, so this must
    // stay an invokable slot that takes a QUrl.
    void Open(const QUrl& url) { urls << url; }
};

TEST_F(FilterWindowTest, EachShortcutReachesItsSlot)
{
    BatchHost host;
    // The image is larger than the 900 by 700 window, so fitting it must give a zoom below 1.0,
    // which the zoom checks rely on.
    UseServerImage(host, 1600, 1200);
    auto* const shortcuts = new ShortcutWindow(general.get());
    std::unique_ptr<ShortcutWindow> owner(shortcuts);
    shortcuts->Initialize();
    shortcuts->resize(900, 700);
    shortcuts->show();
    QApplication::setActiveWindow(shortcuts);
    // Qt matches window shortcuts only in the active window, so keys sent earlier would reach no
    // slot.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shortcuts));
    ProcessPendingEvents();

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* slot;
    };
    // Return and the keypad's Enter are different Qt keys, and the keypad one arrives with
    // KeypadModifier, so each needs a row of its own.
    const Case cases[] = {
        { Qt::Key_Escape, Qt::NoModifier, "OnCancel" },
        { Qt::Key_Return, Qt::NoModifier, "OnOk" },
        { Qt::Key_Enter, Qt::KeypadModifier, "OnOk" },
        { Qt::Key_K, Qt::ControlModifier, "ShowPreferences" },
        { Qt::Key_Z, Qt::ControlModifier, "Undo" },
        { Qt::Key_Y, Qt::ControlModifier, "Redo" },
        { Qt::Key_R, Qt::ControlModifier, "LoadNeutralSettings" },
        { Qt::Key_L, Qt::ControlModifier, "LoadLastSettings" },
        { Qt::Key_S, Qt::ControlModifier, "Save" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        shortcuts->calls.clear();
        QTest::keyClick(shortcuts, c.key, c.modifiers);
        // Comparing the whole list also catches a key that fires its slot twice or reaches a
        // second one.
        EXPECT_EQ(shortcuts->calls, QStringList({ QString::fromLatin1(c.slot) }));
    }

    // Cleared once more so that the last check on calls covers only the help and zoom keys, none
    // of which may reach a recorded slot.
    shortcuts->calls.clear();

    // Help opens the manual's address (a handler stands in for the browser).
    UrlRecorder recorder;
    const QUrl manual(GetDocumentationURL());
    // The handler replaces the browser for this URL scheme throughout the process, and it refers
    // to a local object, so it must be unset before recorder goes out of scope.
    QDesktopServices::setUrlHandler(manual.scheme(), &recorder, "Open");
    QTest::keyClick(shortcuts, Qt::Key_Slash, Qt::ControlModifier);
    QTest::keyClick(shortcuts, Qt::Key_F1);
    QDesktopServices::unsetUrlHandler(manual.scheme());
    EXPECT_EQ(recorder.urls, QList<QUrl>({ manual, manual }));

    // The zoom keys reach the view: fit, 1:1, out and in.
    Preview* const scene = shortcuts->PreviewScene();
    QTest::keyClick(shortcuts, Qt::Key_0, Qt::ControlModifier);
    const double fitted = scene->Zoom();
    EXPECT_LT(fitted, 1.0);
    QTest::keyClick(shortcuts, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(scene->Zoom(), 1.0);
    QTest::keyClick(shortcuts, Qt::Key_Minus, Qt::ControlModifier);
    const double zoomedOut = scene->Zoom();
    EXPECT_LT(zoomedOut, 1.0);
    QTest::keyClick(shortcuts, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_GT(scene->Zoom(), zoomedOut);
    const double zoomedIn = scene->Zoom();
    // One step out and one step in must give back the same zoom. Equal did the earlier step in, so
    // this also shows that Plus works: if it did nothing, the zoom would stay one step lower.
    QTest::keyClick(shortcuts, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(shortcuts, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(scene->Zoom(), zoomedIn);
    EXPECT_TRUE(shortcuts->calls.isEmpty());
    owner.reset();
}

} // namespace

#include "FilterWindow_test.moc"
