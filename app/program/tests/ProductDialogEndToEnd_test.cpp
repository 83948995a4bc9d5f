// The real application from start to finish, as a new user meets it: the program's own start on a
// photograph, with private homes and a product folder laid out as an installation lays it out. The
// product editor opens; the user picks Resize, types a width twice the photograph's and presses OK;
// the enlargement replaces the photograph at that width and the height that keeps its aspect.
#include "app/program/tests/EditorRun.h"

#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanSizeView.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetGroupbox.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace editor_run;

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

class ProductDialogEndToEnd : public EditorRun { };

TEST_F(ProductDialogEndToEnd, ResizeToTwiceTheWidthReplacesThePhotographKeepingItsAspect)
{
    // The product folder holds what the installation puts there: the factory settings and presets.
    ASSERT_TRUE(CopyTree(QStringLiteral(TOLVAN_FACTORY_SETTINGS_DIR), gHomes->ProductDataFolder()));

    // A reduced copy of the sample photograph (2000 x 1125): 160 x 90.
    {
        const QImage sample(QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg"));
        ASSERT_FALSE(sample.isNull());
        QByteArray reduced;
        QBuffer buffer(&reduced);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sample.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "JPEG", 90));
        ReplacePhotograph(reduced, 160);
    }

    QString presetShown;
    QString widthShown;
    QString heightTyped;
    bool acted = false;
    // Nothing asks the user anything: a box that appears fails the run.
    const int code = RunEditor([&](TolvanDialog& dialog) {
        acted = true;
        presetShown = dialog.SizePresets()->PresetCombo()->currentText();
        QTest::mouseClick(dialog.ModeSwitch()->Button(TolvanParameterKeys::kResize), Qt::LeftButton);
        SizeLineEdit* const width = dialog.SizeView()->WidthField();
        // Focus moves, and so an entry ends on Tab, only in the active window; the offscreen
        // platform makes a window active some time after it is shown.
        Focus(dialog, width);
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(width, QStringLiteral("320"));
        QTest::keyClick(width, Qt::Key_Tab);
        widthShown = width->text();
        heightTyped = dialog.SizeView()->HeightField()->text();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(acted);
    EXPECT_EQ(presetShown, QStringLiteral("Original Size")) << "a photograph opens at its own size";
    EXPECT_EQ(widthShown, QStringLiteral("320"));
    EXPECT_EQ(heightTyped, QStringLiteral("180")) << "Resize keeps the aspect once the entry is finished";

    const ImageFileFixtures::JpegInfo result = ImageFileFixtures::ReadJpeg(photograph);
    EXPECT_EQ(result.width, 320);
    EXPECT_EQ(result.height, 180);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "photo.jpg" })
        << "no temporary file is left";
}

} // namespace
