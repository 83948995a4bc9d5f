// The filter window with a batch strip: the strip filled from the host, edits reaching the selected
// images, the upload of the selected images, the batch toggle and the select-all button.
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/TabWidget.h"
#include "ui/tests/FilterWindowFixture.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace filterwindowtest;

namespace {

constexpr int kKeyA = 0x41414141;

class FilterWindowBatchTest : public FilterWindowFixture {
protected:
    // A built window over a stand-alone host of count images, the strip filled.
    void Open(int count)
    {
        host = std::make_unique<BatchHost>(count, true);
        host->layerRect = host->documentRect = host->selectionRect = IntRect(0, 0, 64, 48);
        host->image = std::make_shared<QVImageBuffer>(IntRect(0, 0, 64, 48), 3, 1);
        UseHost(host.get());
        MakeWindow(true, [this](TestWindow& w) {
            w.addControls = [this](TestWindow& built) {
                control = new TestControl({ kKeyA });
                built.AddParameterControl(control, built.AddTab(QStringLiteral("Page")));
            };
        });
        window->show();
        ProcessPendingEvents();
        window->redrawTimer.stop();
    }

    // Selects exactly the rows given.
    void SelectRows(std::initializer_list<int> rows)
    {
        MultipleThumbnailsWidget* const strip = window->BatchList();
        strip->clearSelection();
        for (const int row : rows)
            strip->item(row)->setSelected(true);
    }

    std::unique_ptr<BatchHost> host;
    TestControl* control = nullptr;
};

TEST_F(FilterWindowBatchTest, TheStripHoldsEveryImageOfTheHostAllSelected)
{
    Open(3);
    MultipleThumbnailsWidget* const strip = window->BatchList();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(strip->item(row)->data(Qt::UserRole).toInt(), 10 + row);
    EXPECT_EQ(strip->GetSelectedImageIDs().size(), 3);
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
    host->handedOver.clear();
    control->Edit(kKeyA, 77);

    std::vector<int> ids = host->HandedOverIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 10); // the current image first
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, std::vector<int>({ 10, 10, 11 }));
    for (const auto& handed : host->handedOver)
        EXPECT_EQ(handed.second, gGeneralFilter->CurrentParameters()) << handed.first;
    EXPECT_NE(host->GetImageParameters(12).value(kKeyA).toInt(), 77);
}

TEST_F(FilterWindowBatchTest, UploadTakesTheSelectedImagesOfAStandAloneHost)
{
    Open(3);
    SelectRows({ 0, 2 });
    std::vector<QList<int>> runs;
    const auto previous = FilterWindow::SetUploadDialogRunner(
        [&runs](QWidget*, const QList<int>& ids) { runs.push_back(ids); });
    QTest::mouseClick(window->UploadButton(), Qt::LeftButton);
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
    EXPECT_FALSE(QSettings().value(QStringLiteral("FilterDialog/BatchWidget Visible"), true).toBool());
    QTest::mouseClick(window->BatchToggle(), Qt::LeftButton);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(QSettings().value(QStringLiteral("FilterDialog/BatchWidget Visible"), false).toBool());

    QTest::mouseClick(window->BatchToggle(), Qt::LeftButton);
    window.reset();
    QSettings().sync();
    MakeWindow();
    ProcessPendingEvents(); // the strip fills: still hidden, its toggle there to bring it back
    EXPECT_EQ(window->BatchList()->count(), 2);
    EXPECT_FALSE(window->BatchList()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->BatchToggle()->isVisibleTo(window.get()));
}

TEST_F(FilterWindowBatchTest, ImagesAddedLaterTurnOkIntoFinishBatch)
{
    Open(1);
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(window->BatchToggle()->isVisibleTo(window.get()));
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
    EXPECT_EQ(window->BatchList()->GetSelectedImageIDs().size(), 3);
    QTest::mouseClick(window->SelectAllButton(), Qt::LeftButton);
    EXPECT_EQ(window->BatchList()->GetSelectedImageIDs().size(), 1);
}

} // namespace
