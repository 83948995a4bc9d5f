// The editor's preview as a user meets it on a real photograph: an enlarging entry in the size
// fields renders a preview with no box, whatever passes the settings turn on.
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "app/TileRenderer.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "testing/EventWait.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/Preview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Opens the editor on a sample photograph, types a larger width and waits for the preview to
// finish or for a message box to appear. Unlike a check on maps alone, this lets the renderer run,
// so the test first waits for the opening preview to settle. The driver records boxes throughout,
// and each one it has seen becomes a failure with its text.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

using namespace TolvanParameterKeys;

class TolvanDialogPreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        RegisterProductResources();
    }
    void TearDown() override
    {
        // The dialog goes first, then the filter it works on, then the host the filter was created
        // with.
        dialog.reset();
        if (generalFilter)
            DestroyGeneralFilter(generalFilter);
        host.reset();
        UnregisterProductResources();
    }

    QApplication application { argc, argv };
    QTemporaryDir files;
    std::unique_ptr<StandaloneHostAdapter> host;
    IGeneralFilter* generalFilter = nullptr;
    std::unique_ptr<TolvanDialog> dialog;
};

TEST_F(TolvanDialogPreviewTest, AnEnlargingEntryShowsItsPreviewWithoutABox)
{
    const QString path = files.filePath(QStringLiteral("seeding.jpg"));
    // The editor gets a copy in the temporary folder, so the sample itself is not touched.
    ASSERT_TRUE(QFile::copy(
        QDir::cleanPath(QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../../samples/seeding.jpg")), path));
    host = std::make_unique<StandaloneHostAdapter>();
    host->AddImageFiles({ path });
    generalFilter = CreateGeneralFilter(host.get(), 0);
    ASSERT_NE(generalFilter, nullptr);
    // Created before the dialog, so a box shown while the window opens is recorded as well.
    ModalWidgetDriver boxes;
    dialog = std::make_unique<TolvanDialog>(gGeneralFilter);
    dialog->Initialize();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    Preview* const scene = dialog->PreviewScene();
    // Waits until the first preview is there and the renderer is idle, so that the later signal
    // belongs to the typed entry and not to the opening render.
    ASSERT_TRUE(ProcessEventsUntil([&] { return scene->HasImage() && !scene->Renderer().IsBusy(); }, 3000));

    SizeLineEdit* const width = dialog->SizeView()->WidthField();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, QStringLiteral("3000"));
    QTest::keyClick(width, Qt::Key_Return);
    bool done = false;
    QObject::connect(scene, &Preview::PreviewProcessingDone, [&done] { done = true; });
    // A box ends the wait as well, so a failure is reported at once with its text instead of as a
    // timeout.
    EXPECT_TRUE(ProcessEventsUntil([&] { return done || !boxes.AllShown().empty(); }, 3000));
    for (const auto& shown : boxes.AllShown())
        ADD_FAILURE() << shown.text.toStdString();
    EXPECT_EQ(GetDoubleParameter(gGeneralFilter->CurrentParameters(), kWidth), 3000.0);
}

} // namespace
