// The stand-alone editor from start to finish, in process through the program's start path, with
// the generic filter window and with the product's editor built on it: two photographs, a JPEG and a 16-bit TIFF, and a remembered setting
// that doubles them; the second photograph gets a size of its own. Cancel changes nothing, and a
// photograph spoiled before OK is reported while the other is still written.
#include "app/program/StandaloneHostApplication.h"

#include "app/IHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsFile.h"
#include "testing/ImageFileFixtures.h"
#include "testing/ProgramArguments.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/FilterWindow.h"
#include "ui/MultipleThumbnailsWidget.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

// The application with the window the test asks for: the generic one or the product's.
class GenericWindowApplication : public StandaloneHostApplication {
public:
    GenericWindowApplication(int& argc, char** argv, bool generic)
        : StandaloneHostApplication(argc, argv)
        , genericWindow(generic)
    {
    }
    std::shared_ptr<QMainWindow> CreateMainWindow(QWidget* parent, bool) override
    {
        return StandaloneHostApplication::CreateMainWindow(parent, genericWindow);
    }

private:
    bool genericWindow;
};

using Arguments = ProgramArguments;

// Runs action once the filter window is up with its strip filled and its thumbnails read (polled
// on the event loop).
void WhenWindowReady(StandaloneHostApplication& application, std::function<void(FilterWindow&)> action)
{
    auto* poll = new QTimer(&application);
    QObject::connect(poll, &QTimer::timeout, [poll, &application, action] {
        auto* const window = qobject_cast<FilterWindow*>(application.MainWindow());
        // Ready once both thumbnails have been queued and taken: each photograph has been read
        // for its thumbnail, so a file a test spoils after this is only read again by the render.
        if (!window || !window->isVisible() || !window->BatchList() || window->BatchList()->count() < 2
            || !window->BatchList()->PendingImageIDs().isEmpty())
            return;
        poll->stop();
        poll->deleteLater();
        action(*window);
    });
    poll->start(10);
}

class EndToEndTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QSettings().clear();
        JpegSpec jpeg;
        jpeg.width = 40;
        jpeg.height = 30;
        jpegPath = folder.filePath("first.jpg");
        ASSERT_TRUE(WriteFile(jpegPath, MakeJpeg(jpeg)));
        TiffSpec tiff;
        tiff.width = 40;
        tiff.height = 30;
        tiff.bitsPerSample = 16;
        tiffPath = folder.filePath("second.tif");
        ASSERT_TRUE(WriteTiff(tiffPath, tiff));

        // The remembered setting doubles a 40 × 30 photograph.
        FilterParameters lastUsed;
        lastUsed.insert(TolvanParameterKeys::kWidth, 80.0);
        lastUsed.insert(TolvanParameterKeys::kHeight, 60.0);
        QString text;
        ASSERT_TRUE(SettingsFile::WriteString(text, lastUsed, QStringLiteral("Tolvan")));
        QSettings().setValue(QStringLiteral("FilterDialog/Tolvan/last used"), text);
        QSettings().sync();
    }

    // The generic window starts every photograph with the remembered setting (80 x 60); the
    // product's editor opens each at its own size (40 x 30).
    int RememberedWidth() const { return GetParam() ? 80 : 40; }
    int RememberedHeight() const { return GetParam() ? 60 : 30; }

    QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QString jpegPath;
    QString tiffPath;
};

TEST_P(EndToEndTest, EachPhotographIsReplacedAtTheSizeItsOwnSettingsAsk)
{
    Arguments arguments({ jpegPath, tiffPath });
    GenericWindowApplication application(arguments.argc(), arguments.argv(), GetParam());
    WhenWindowReady(application, [](FilterWindow& window) {
        MultipleThumbnailsWidget* const strip = window.BatchList();
        QTest::mouseClick(
            strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->visualItemRect(strip->item(1)).center());
        window.OnUIParameterChanged(TolvanParameterKeys::kWidth, 120.0);
        window.OnUIParameterChanged(TolvanParameterKeys::kHeight, 90.0);
        QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(application.exec(), 0);

    const JpegInfo first = ReadJpeg(jpegPath);
    EXPECT_EQ(first.width, RememberedWidth());
    EXPECT_EQ(first.height, RememberedHeight());
    const TiffInfo second = ReadTiff(tiffPath);
    EXPECT_EQ(second.width, 120);
    EXPECT_EQ(second.height, 90);
    EXPECT_EQ(second.bitsPerSample, 16);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file";
}

TEST_P(EndToEndTest, CancelLeavesBothFilesAsTheyWere)
{
    const QByteArray jpegBefore = Contents(jpegPath);
    const QByteArray tiffBefore = Contents(tiffPath);
    Arguments arguments({ jpegPath, tiffPath });
    GenericWindowApplication application(arguments.argc(), arguments.argv(), GetParam());
    WhenWindowReady(application, [](FilterWindow& window) { QTest::mouseClick(window.CancelButton(), Qt::LeftButton); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(Contents(jpegPath), jpegBefore);
    EXPECT_EQ(Contents(tiffPath), tiffBefore);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_P(EndToEndTest, AFileSpoiledBeforeOkIsReportedAndTheOtherIsStillWritten)
{
    Arguments arguments({ jpegPath, tiffPath });
    GenericWindowApplication application(arguments.argc(), arguments.argv(), GetParam());
    ModalWidgetDriver driver;
    QString report;
    driver.Then([&report](QWidget* widget) {
        for (const QPlainTextEdit* log : widget->findChildren<QPlainTextEdit*>())
            report += log->toPlainText();
        ModalWidgetDriver::PressButton(widget, QStringLiteral("OK"));
    });
    WhenWindowReady(application, [this](FilterWindow& window) {
        ASSERT_TRUE(WriteFile(jpegPath, QByteArray("no longer a photograph")));
        QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(application.exec(), 1) << "0 would say that every photograph was written";
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].className, QStringLiteral("RenderErrorsDialog"));
    EXPECT_TRUE(report.contains(QStringLiteral("first.jpg"))) << report.toStdString();
    EXPECT_EQ(driver.UnexpectedCount(), 0);
    EXPECT_EQ(Contents(jpegPath), QByteArray("no longer a photograph"));
    const TiffInfo second = ReadTiff(tiffPath);
    EXPECT_EQ(second.width, RememberedWidth());
    EXPECT_EQ(second.height, RememberedHeight());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Windows, EndToEndTest, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Generic" : "Product"; });

} // namespace
