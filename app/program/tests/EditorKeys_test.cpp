// Return, Enter and Escape in the product editor, through the program's own start on a photograph,
// typed as a person types them: a key that an open list, a field or a spin box takes stays with
// it, and the photograph is written only by a Return that no widget took.
#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplication.h"

#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanOutputSharpenView.h"
#include "product/widgets/TolvanSizeView.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/ComboBox.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/PreviewView.h"
#include "ui/ZoomLineEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

// A key typed as the keyboard delivers it: to the open popup's list, else to the focus widget.
void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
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
void Focus(QWidget& window, QWidget* widget)
{
    QApplication::setActiveWindow(&window);
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(widget->hasFocus()) << widget->metaObject()->className();
}

class EditorKeys : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        JpegSpec spec;
        spec.width = 64;
        spec.height = 48;
        photograph = folder.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(WriteFile(photograph, MakeJpeg(spec)));
        original = ReadFile(photograph);
    }

    // Runs the program on the photograph and hands the editor to drive once it shows the
    // photograph; returns the exit code.
    int RunEditor(std::function<void(TolvanDialog&)> drive)
    {
        QByteArray program("TolvanApp");
        QByteArray argument = photograph.toLocal8Bit();
        char* argv[] = { program.data(), argument.data(), nullptr };
        int argc = 2;
        std::unique_ptr<ModalWidgetDriver> boxes;
        ProgramHooks hooks;
        hooks.alert = [](const QString& text, bool) { ADD_FAILURE() << text.toStdString(); };
        hooks.constructed = [&](StandaloneHostApplication& application) {
            boxes = std::make_unique<ModalWidgetDriver>();
            QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
                EXPECT_EQ(boxes->UnexpectedCount(), 0) << "no box was expected";
                boxes.reset();
            });
            auto* const poll = new QTimer(&application);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                auto* const dialog = qobject_cast<TolvanDialog*>(application.MainWindow());
                if (!dialog || !dialog->isVisible() || !dialog->BatchList() || dialog->BatchList()->count() < 1
                    || !dialog->SizeView() || dialog->SizeView()->WidthField()->text() != QStringLiteral("64"))
                    return;
                poll->stop();
                drive(*dialog);
                // A driver that stopped at a failed assertion leaves the editor open.
                if (testing::Test::HasFatalFailure())
                    QCoreApplication::exit(98);
            });
            poll->start(20);
            QTimer::singleShot(5000, &application, [] {
                ADD_FAILURE() << "the editor was still open after 5 s";
                QCoreApplication::exit(99);
            });
        };
        return RunTolvanApp(argc, argv, hooks);
    }

    QTemporaryDir folder;
    QString photograph;
    QByteArray original;
};

// Each drop-down list of the editor opened with Alt+Down: Down and Return pick the next entry and
// close the list, Escape closes it unchanged; the editor stays open through all of it, and a field
// or spin box that takes Return keeps it too. Cancel then leaves the photograph as it was.
TEST_F(EditorKeys, KeysTakenByListsAndFieldsNeverEndTheEditor)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        TolvanSizeView* const size = dialog.SizeView();
        auto* const sharpen = dialog.findChild<TolvanOutputSharpenView*>();
        ASSERT_NE(sharpen, nullptr);
        struct List {
            const char* name;
            QComboBox* box;
        };
        const List lists[] = {
            { "unit", size->UnitMenu() },
            { "resolution unit", size->ResolutionUnitMenu() },
            { "resolution", size->ResolutionMenu() },
            { "output sharpening", sharpen->TypeMenu() },
        };
        for (const List& list : lists) {
            SCOPED_TRACE(list.name);
            for (const Qt::Key closing : { Qt::Key_Return, Qt::Key_Escape }) {
                SCOPED_TRACE(closing == Qt::Key_Return ? "Return" : "Escape");
                Focus(dialog, list.box);
                const int before = list.box->currentIndex();
                Type(Qt::Key_Down, Qt::AltModifier);
                ASSERT_TRUE(list.box->view()->isVisible()) << "Alt+Down opens the list";
                Type(Qt::Key_Down);
                Type(closing);
                EXPECT_FALSE(list.box->view()->isVisible()) << "the key closes the list";
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(dialog.CancelledFlag(), 1);
                EXPECT_EQ(list.box->currentIndex(), closing == Qt::Key_Return ? before + 1 : before);
            }
        }
        // The choices are the editor's: the output sharpening picked is in the current map.
        EXPECT_EQ(GetIntParameter(dialog.Session().Parameters(), TolvanParameterKeys::kOutputSharpeningMethod),
            sharpen->TypeMenu()->currentIndex());

        // The zoom field (a text field) and the resolution's field take Return and Escape.
        for (QLineEdit* const field : { static_cast<QLineEdit*>(dialog.ZoomField()),
                 static_cast<QLineEdit*>(size->ResolutionField()) }) {
            Focus(dialog, field);
            for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape })
                Type(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(dialog.isVisible()) << field->metaObject()->className();
            EXPECT_EQ(dialog.CancelledFlag(), 1) << field->metaObject()->className();
        }
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original) << "nothing but OK writes the photograph";
}

// A Return that no widget takes (the keyboard on a list that is closed) is OK: the photograph is
// rendered and written over its source.
TEST_F(EditorKeys, ReturnThatNoWidgetTakesIsOk)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.SizeView()->UnitMenu());
        Type(Qt::Key_Return);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadFile(photograph), original) << "OK wrote the photograph";
    EXPECT_EQ(ReadJpeg(photograph).width, 64);
}

// Return with the keyboard on a push button presses that button: on Cancel it cancels.
TEST_F(EditorKeys, ReturnOnTheCancelButtonIsCancel)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.CancelButton());
        Type(Qt::Key_Return);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original) << "Return on Cancel wrote the photograph";
}

// Escape that no widget takes is Cancel.
TEST_F(EditorKeys, EscapeThatNoWidgetTakesIsCancel)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.SizeView()->UnitMenu());
        Type(Qt::Key_Escape);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

} // namespace
