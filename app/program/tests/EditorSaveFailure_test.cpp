// The editor's OK on a disk that cannot take the result: under a file-size limit its render job's
// save, written beside the render, fails with the system's reason, the render stops
// short of where a whole one goes, the photograph stays as it was with nothing left beside it, and
// the run ends with 1.
#include "app/program/tests/EditorRun.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "testing/FileSizeCap.h"
#include "testing/TemporaryHomes.h"
#include "ui/RenderErrorsDialog.h"
#include "ui/StandAloneProgressAbort.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace editor_run;
using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

// The photograph as a JPEG, whose rows a writer encodes as the render finishes them, or as a TIFF,
// whose finished parts go straight into the file: the limit is met early in either. Resized to
// 2000 pixels wide it is 6000 high, several bands of tiles.
class EditorSaveFailure : public EditorRun, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        EditorRun::SetUp();
        if (GetParam()) {
            QFile::remove(photograph);
            photograph = folder.filePath(QStringLiteral("photo.tif"));
            TiffSpec tiff;
            tiff.width = 16;
            tiff.height = 48;
            ASSERT_TRUE(WriteTiff(photograph, tiff));
            original = ReadFile(photograph);
        } else {
            // Detail in every pixel, so that the enlarged photograph's JPEG is large.
            JpegSpec jpeg;
            jpeg.width = 16;
            jpeg.height = 48;
            jpeg.sample = Detail8;
            ReplacePhotograph(MakeJpeg(jpeg), 16);
        }
        photographWidth = 16;
        QSettings().clear();
        QSettings().setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
        QSettings().sync();
    }

    struct Ok {
        int code = -1;
        int mostShown = -1; // the image bar's highest value while the render ran
        QString heightShown;
        QString log; // the render's errors, as their box shows them
    };

    // OK on a Resize to 2000 pixels wide, under a file-size limit (with room for the preferences
    // OK writes) when capped.
    Ok ResizeAndOk(bool capped)
    {
        Ok ok;
        std::optional<FileSizeCap> cap;
        // The progress window is looked for until it is up; from then on every value its image bar
        // takes is seen, however busy the machine. The count is shared with the connection, which
        // is taken down before this run returns.
        QTimer watch;
        QPointer<QProgressBar> watched;
        QMetaObject::Connection seen;
        const auto most = std::make_shared<int>(-1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* const progress = qobject_cast<StandAloneProgressAbort*>(widget);
                if (watched || !progress || !progress->isVisible())
                    continue;
                watched = progress->ImageBar();
                *most = std::max(*most, watched->value());
                seen = QObject::connect(
                    watched, &QProgressBar::valueChanged, [most](int value) { *most = std::max(*most, value); });
                watch.stop();
            }
        });
        ok.code = RunEditor([&](TolvanDialog& window) {
            if (capped)
                boxes->Then([&ok](QWidget* widget) {
                    if (auto* errors = qobject_cast<RenderErrorsDialog*>(widget))
                        ok.log = errors->LogView()->toPlainText();
                    ModalWidgetDriver::PressButton(widget, QStringLiteral("OK"));
                });
            QTest::mouseClick(window.ModeSwitch()->Button(TolvanParameterKeys::kResize), Qt::LeftButton);
            SizeLineEdit* const width = window.SizeView()->WidthField();
            Focus(window, width);
            QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(width, QStringLiteral("2000"));
            QTest::keyClick(width, Qt::Key_Tab);
            ok.heightShown = window.SizeView()->HeightField()->text();
            if (capped) {
                const qint64 preferences = ReadFile(gHomes->PreferenceFile()).size();
                cap.emplace(static_cast<rlim_t>(std::max<qint64>(16 << 10, preferences + (12 << 10))));
            }
            watch.start(2);
            QTest::mouseClick(window.OkButton(), Qt::LeftButton);
        });
        watch.stop();
        QObject::disconnect(seen);
        ok.mostShown = *most;
        return ok;
    }
};

TEST_P(EditorSaveFailure, OkUnderAFileSizeLimitStopsItsRenderAndSaysTheSystemsReason)
{
    const Ok failed = ResizeAndOk(true);
    EXPECT_EQ(failed.heightShown, QStringLiteral("6000"));
    EXPECT_EQ(failed.code, 1) << "0 would say that the photograph was written";
    ASSERT_EQ(shown.size(), 1u) << "the render's errors, in one box";
    EXPECT_TRUE(failed.log.contains(
        QStringLiteral("Unable to save '%1': %2.").arg(photograph, QString::fromLocal8Bit(std::strerror(EFBIG)))))
        << failed.log.toStdString();
    EXPECT_EQ(ReadFile(photograph), original);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(photograph).fileName() });

    // The same OK with room for the result: how far a whole render moves the bar.
    const Ok whole = ResizeAndOk(false);
    EXPECT_EQ(whole.code, 0);
    EXPECT_GE(failed.mostShown, 0) << "the render's progress was never seen";
    // A TIFF's parts go into the file as the render makes them: the first meets the limit and the
    // failed render's bar stops well short of a whole one's (at about 65 %). A JPEG's rows wait
    // for its encoder, which a busy machine may give no time before the render has made every row
    // (the render may run 64 MiB ahead of the save, more than this whole photograph), so there
    // the bar says nothing of the stop; the writer's own tests hold a JPEG render to its lead.
    if (GetParam()) {
        EXPECT_LE(failed.mostShown + 5, whole.mostShown) << "the render ran on after its save had failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorSaveFailure, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tiff" : "Jpeg"; });

} // namespace
