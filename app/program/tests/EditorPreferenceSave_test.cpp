// The editor's preferences on a disk that cannot take them: OK in the product's editor under a
// file-size limit keeps the preference file byte for byte, so the last used setting the batch
// reads is still there, and the user is told which file could not be written and why.
#include "app/program/tests/EditorRun.h"

#include "base/TolvanParameterKeys.h"
#include "settings/SettingsFile.h"
#include "testing/FileSizeCap.h"
#include "testing/TemporaryHomes.h"
#include "ui/ColorHistory.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

class EditorPreferenceSave : public EditorRun {
protected:
    void SetUp() override
    {
        EditorRun::SetUp();
        JpegSpec jpeg;
        jpeg.width = 40;
        jpeg.height = 30;
        ReplacePhotograph(MakeJpeg(jpeg), 40);
    }
};

TEST_F(EditorPreferenceSave, OkUnderAFileSizeLimitKeepsThePreferencesWholeAndSaysWhy)
{
    // What an earlier OK left: a small last used setting.
    FilterParameters lastUsed;
    lastUsed.insert(TolvanParameterKeys::kWidth, 80.0);
    lastUsed.insert(TolvanParameterKeys::kHeight, 60.0);
    QString record;
    ASSERT_TRUE(SettingsFile::WriteString(record, lastUsed, QStringLiteral("Tolvan")));
    QSettings().clear();
    QSettings().setValue(QStringLiteral("FilterDialog/Tolvan/last used"), record);
    // Larger than the enlarged photograph, so that the limit below lets the render write it.
    QSettings().setValue(QStringLiteral("FilterDialog/Other/last used"), QString(8000, QLatin1Char('o')));
    // What every earlier run left too: the earlier user settings imported and the colour history.
    // The first window of a first run imports them 200 ms after it opens, and every window stores
    // its colour history when it goes; those small writes would fit under the limit and, coming
    // before or after the preferences are read below as the run's timing has it, change the file.
    QSettings().setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
    QSettings().sync();
    { const ColorHistory greys; }
    QByteArray old;

    std::optional<FileSizeCap> cap;
    QString informative;
    const int code = RunEditor([&](TolvanDialog& window) {
        boxes->Then([&informative](QWidget* widget) {
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                informative = box->informativeText();
            ModalWidgetDriver::PressButton(widget, QStringLiteral("OK"));
        });
        // Room for the preferences as they are and for the enlarged photograph, not for the
        // window's state and the new last used setting.
        old = ReadFile(gHomes->PreferenceFile());
        cap.emplace(static_cast<rlim_t>(old.size() + 1024));
        QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    });
    cap.reset();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(gHomes->PreferenceFile()), old);
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/Tolvan/last used")).toString(), record);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(),
        QStringLiteral("Cannot save the preferences to '%1'").arg(gHomes->PreferenceFile()).toStdString());
    EXPECT_EQ(informative.toStdString(),
        (QString::fromLocal8Bit(std::strerror(EFBIG)) + QStringLiteral(". The earlier preferences are kept."))
            .toStdString());
}

// Preference writes that all meet one failure (a pane hidden and shown, then Cancel, which
// stores the window's state) tell it once, in one box.
TEST_F(EditorPreferenceSave, OneFailureOfTheWritesOfACancelIsOneBox)
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
    QSettings().sync();

    std::optional<FileSizeCap> cap;
    QByteArray old;
    const int code = RunEditor([&](TolvanDialog& window) {
        boxes->Then([](QWidget* widget) { ModalWidgetDriver::PressButton(widget, QStringLiteral("OK")); });
        old = ReadFile(gHomes->PreferenceFile());
        // Not even the preferences as they are fit: every write fails alike. The left pane hidden
        // and shown again (each stored at once), then Cancel (the window's state).
        cap.emplace(static_cast<rlim_t>(16));
        QMetaObject::invokeMethod(&window, "ShowHideLeftPane");
        QMetaObject::invokeMethod(&window, "ShowHideLeftPane");
        QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
    });
    cap.reset();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(gHomes->PreferenceFile()), old);
    EXPECT_EQ(ReadFile(photograph), original);
    EXPECT_EQ(shown.size(), 1u) << "one failure, one box";
}

} // namespace
