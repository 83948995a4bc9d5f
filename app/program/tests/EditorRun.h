// The preamble every test of the editor's runs shares: the editor run through the program's own
// start, in this test process, on a photograph of a temporary folder; the boxes it shows answered
// by a driver; the window handed to a test once it shows the photograph; the keys typed as the
// keyboard delivers them.
#pragma once

#include "testing/EventWait.h"
#include "testing/TestTimeLimits.h"

#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplication.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanSizeView.h"
#include "testing/ImageFileFixtures.h"
#include "testing/ProgramArguments.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/MultipleThumbnailsWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace editor_run {

// The longest a passing run of these tests needs (a small photograph on a busy machine), with a
// margin, longer under the sanitizers; a run still open then fails the test at once.
constexpr int kRunLimitMs = test_time::LimitMs(6000);

// A key typed as the keyboard delivers it: to the open popup's list, else to the focus widget.
inline void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::activePopupWidget();
    if (target && target->focusWidget())
        target = target->focusWidget();
    if (!target)
        target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
}

// Gives the widget the keyboard, its window active again as a window manager makes it once a
// popup has closed.
inline void Focus(QWidget& window, QWidget* widget)
{
    QApplication::setActiveWindow(&window);
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(widget->hasFocus()) << widget->metaObject()->className();
}

// The factory default setting as the source tree holds it.
inline QString FactoryDefaultSettingFile()
{
    return QDir::cleanPath(
        QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../../settings/factory/Tolvan/Factory Default.f1s"));
}

// Copies of the factory default setting in folder (made if need be), one for each name (the file
// name without ".f1s"), in place of any files of those names; false when one cannot be made.
inline bool PlaceSettingCopies(const QString& folder, std::initializer_list<const char*> names)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const char* name : names) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".f1s");
        QFile::remove(path);
        if (!QFile::copy(FactoryDefaultSettingFile(), path))
            return false;
    }
    return true;
}

class EditorRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ImageFileFixtures::JpegSpec spec;
        spec.width = 64;
        spec.height = 48;
        photograph = folder.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(ImageFileFixtures::WriteFile(photograph, ImageFileFixtures::MakeJpeg(spec)));
        original = ImageFileFixtures::ReadFile(photograph);
    }

    // Puts another photograph in the place of the first, width pixels wide.
    void ReplacePhotograph(const QByteArray& bytes, int width)
    {
        ASSERT_TRUE(ImageFileFixtures::WriteFile(photograph, bytes));
        original = bytes;
        photographWidth = width;
    }

    // Runs the program on the photograph (and the further arguments) and hands the editor to
    // drive once it shows the photograph; returns the exit code. Boxes that come up without an
    // action queued on `boxes` fail the test.
    int RunEditor(std::function<void(TolvanDialog&)> drive, const QStringList& more = QStringList())
    {
        ProgramHooks hooks;
        hooks.alert = [](const QString& text, bool) { ADD_FAILURE() << text.toStdString(); };
        hooks.constructed = [&](StandaloneHostApplication& application) {
            boxes = std::make_unique<ModalWidgetDriver>();
            if (boxesBeforeTheWindow)
                boxesBeforeTheWindow(*boxes);
            QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
                EXPECT_EQ(boxes->UnexpectedCount(), 0) << "no box was expected";
                shown = boxes->AllShown();
                boxes.reset();
            });
            auto* const poll = new QTimer(&application);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                auto* const dialog = qobject_cast<TolvanDialog*>(application.MainWindow());
                if (!dialog || !dialog->isVisible() || !dialog->BatchList() || dialog->BatchList()->count() < 1
                    || !dialog->SizeView()
                    || dialog->SizeView()->WidthField()->text() != QString::number(photographWidth))
                    return;
                poll->stop();
                drive(*dialog);
                // A driver that stopped at a failed assertion leaves the editor open.
                if (testing::Test::HasFatalFailure())
                    QCoreApplication::exit(98);
            });
            poll->start(20);
            QTimer::singleShot(kRunLimitMs, &application, [] {
                ADD_FAILURE() << "the editor was still open after " << kRunLimitMs / 1000 << " s";
                QCoreApplication::exit(99);
            });
        };
        return RunProgram(QStringList { photograph } + more, hooks);
    }

    // The program's start on these arguments (the program's name comes first by itself).
    static int RunProgram(const QStringList& arguments, const ProgramHooks& hooks)
    {
        ProgramArguments argv(arguments);
        return RunTolvanApp(argv.argc(), argv.argv(), hooks);
    }

    QTemporaryDir folder;
    QString photograph;
    QByteArray original;
    // The photograph's width, which the size view shows once it is loaded.
    int photographWidth = 64;
    // Answers the boxes and dialogs of a run; a driver queues what to do with them.
    std::unique_ptr<ModalWidgetDriver> boxes;
    // Queues the answers to boxes that may come before the window is handed to the driver (those
    // of photographs that cannot be loaded); none when empty.
    std::function<void(ModalWidgetDriver&)> boxesBeforeTheWindow;
    // Every box and dialog the run showed, once it has ended.
    std::vector<ModalWidgetDriver::Shown> shown;
};

} // namespace editor_run
