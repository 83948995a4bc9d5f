// The real application from start to finish, as a new user meets it: the program's own start on a
// photograph, with private homes and a product folder laid out as an installation lays it out. The
// product editor opens; the user picks Resize, types a width twice the photograph's and presses OK;
// the enlargement replaces the photograph at that width and the height that keeps its aspect.
#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplication.h"

#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanSizeView.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetGroupbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

// Copies every file below source into target, keeping the folders.
bool CopyTree(const QString& source, const QString& target)
{
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = target + QLatin1Char('/') + QDir(source).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy))
            return false;
    }
    return true;
}

TEST(ProductDialogEndToEnd, ResizeToTwiceTheWidthReplacesThePhotographKeepingItsAspect)
{
    // The product folder holds what the installation puts there: the factory settings and presets.
    ASSERT_TRUE(CopyTree(QStringLiteral(TOLVAN_FACTORY_SETTINGS_DIR), gHomes->ProductDataFolder()));

    // A reduced copy of the sample photograph (2000 x 1125): 160 x 90.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photograph = folder.filePath(QStringLiteral("seeding.jpg"));
    {
        const QImage sample(QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg"));
        ASSERT_FALSE(sample.isNull());
        ASSERT_TRUE(sample.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .save(photograph, "JPEG", 90));
    }

    QByteArray program("TolvanApp");
    QByteArray argument = photograph.toLocal8Bit();
    char* argv[] = { program.data(), argument.data(), nullptr };
    int argc = 2;

    std::unique_ptr<ModalWidgetDriver> driver;
    QString presetShown;
    QString widthShown;
    QString heightTyped;
    bool acted = false;
    int unexpectedBoxes = 0;
    ProgramHooks hooks;
    hooks.alert = [](const QString& text, bool) { ADD_FAILURE() << text.toStdString(); };
    hooks.constructed = [&](StandaloneHostApplication& application) {
        // Nothing should ask the user anything; a box that appears is closed and counted.
        driver = std::make_unique<ModalWidgetDriver>();
        QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
            unexpectedBoxes = driver->UnexpectedCount();
            driver.reset();
        });
        // The editor is up once its strip holds the photograph and the size fields show its size.
        auto* const poll = new QTimer(&application);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* const dialog = qobject_cast<TolvanDialog*>(application.MainWindow());
            if (!dialog || !dialog->isVisible() || !dialog->BatchList() || dialog->BatchList()->count() < 1
                || !dialog->SizeView() || dialog->SizeView()->WidthField()->text() != QStringLiteral("160"))
                return;
            poll->stop();
            acted = true;
            presetShown = dialog->SizePresets()->PresetCombo()->currentText();
            QTest::mouseClick(dialog->ModeSwitch()->Button(TolvanParameterKeys::kResize), Qt::LeftButton);
            SizeLineEdit* const width = dialog->SizeView()->WidthField();
            // Focus moves, and so an entry ends on Tab, only in the active window; the offscreen
            // platform makes a window active some time after it is shown.
            QApplication::setActiveWindow(dialog);
            width->setFocus();
            if (!width->hasFocus()) {
                ADD_FAILURE() << "the width field did not get the keyboard";
                QCoreApplication::exit(98);
                return;
            }
            QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(width, QStringLiteral("320"));
            QTest::keyClick(width, Qt::Key_Tab);
            widthShown = width->text();
            heightTyped = dialog->SizeView()->HeightField()->text();
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        });
        poll->start(20);
        QTimer::singleShot(5000, &application, [] {
            ADD_FAILURE() << "the editor did not finish";
            QCoreApplication::exit(99);
        });
    };

    EXPECT_EQ(RunTolvanApp(argc, argv, hooks), 0);
    ASSERT_TRUE(acted);
    EXPECT_EQ(unexpectedBoxes, 0);
    EXPECT_EQ(presetShown, QStringLiteral("Original Size")) << "a photograph opens at its own size";
    EXPECT_EQ(widthShown, QStringLiteral("320"));
    EXPECT_EQ(heightTyped, QStringLiteral("180")) << "Resize keeps the aspect once the entry is finished";

    const ImageFileFixtures::JpegInfo result = ImageFileFixtures::ReadJpeg(photograph);
    EXPECT_EQ(result.width, 320);
    EXPECT_EQ(result.height, 180);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "seeding.jpg" })
        << "no temporary file is left";
}

} // namespace
