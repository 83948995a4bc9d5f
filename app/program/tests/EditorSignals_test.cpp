// What is up when the editor is told to end (SIGTERM, SIGINT) ends without a choice: a question,
// a dialog, an open menu or list, a box that comes up after the signal, the render's progress
// box. The run ends as cancelled (130) and writes neither the photograph nor a setting.
#include "app/program/tests/EditorRun.h"

#include "app/FinalRenderJob.h"
#include "base/TolvanParameterKeys.h"
#include "settings/SettingsFolders.h"
#include "testing/TemporaryHomes.h"
#include "ui/ComboBox.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/StandAloneProgressAbort.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace editor_run;
using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

struct SignalRow {
    const char* up; // what is up when the signal comes
    int signalNumber;
};

std::ostream& operator<<(std::ostream& out, const SignalRow& row)
{
    return out << row.up << (row.signalNumber == SIGINT ? " SIGINT" : " SIGTERM");
}

class EditorSignals : public EditorRun, public testing::WithParamInterface<SignalRow> {
protected:
    void SetUp() override
    {
        EditorRun::SetUp();
        userFolder = UserSettingsRoot() + QStringLiteral("/Tolvan");
        ASSERT_TRUE(QDir(userFolder).removeRecursively() || !QDir(userFolder).exists());
        ASSERT_TRUE(QDir().mkpath(userFolder));
        // A saved setting named "Mine", which saving under that name would replace.
        QFile factory(FactoryDefaultSettingFile());
        ASSERT_TRUE(factory.open(QIODevice::ReadOnly));
        QByteArray mine = factory.readAll();
        mine.replace("name=\"Factory Default\"", "name=\"Mine\"");
        ASSERT_TRUE(WriteFile(userFolder + QStringLiteral("/Mine.f1s"), mine));
        settingsBefore = UserSettings();
    }

    QMap<QString, QByteArray> UserSettings() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator entries(userFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            files.insert(path, ReadFile(path));
        }
        return files;
    }

    // An action for the widget that is up: the signal, then the loop turned until the widget has
    // been closed by the program's way out.
    std::function<void(QWidget*)> Signal() const
    {
        const int number = GetParam().signalNumber;
        return [number](QWidget* widget) {
            QPointer<QWidget> up(widget);
            ::raise(number);
            EXPECT_TRUE(TurnUntil([&] { return !up || !up->isVisible(); })) << "the signal left it open";
        };
    }

    QString userFolder;
    QMap<QString, QByteArray> settingsBefore;
};

// The context menu of the tree's first item, as a right click opens it.
void OpenContextMenu(SettingsTreeWidget& tree)
{
    ASSERT_GE(tree.topLevelItemCount(), 1);
    const QPoint where = tree.visualItemRect(tree.topLevelItem(0)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, where, tree.viewport()->mapToGlobal(where));
    QCoreApplication::sendEvent(tree.viewport(), &menu);
}

// Opens what the row names and has the signal come while it is up.
void OpenAndSignal(const std::string& up, TolvanDialog& dialog, ModalWidgetDriver& boxes,
    const std::function<void(QWidget*)>& signal, int signalNumber)
{
    SettingsTreeWidget* const tree = dialog.UserTree();
    ASSERT_NE(tree, nullptr);
    if (up == "the question whether to replace a setting") {
        dialog.OnUIParameterChanged(TolvanParameterKeys::kSharpenAmount, 70);
        boxes.Then([](QWidget* properties) {
            auto* const name = properties->findChild<QLineEdit*>(QStringLiteral("name"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("Mine"));
            ModalWidgetDriver::PressButton(properties, QStringLiteral("OK"));
        });
        boxes.Then(signal);
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.AllShown().size(), 2u);
        EXPECT_EQ(boxes.AllShown()[1].buttons, QStringList({ "Yes", "No" }));
    } else if (up == "the question whether to delete a setting") {
        boxes.ThenChooseMenuEntry(QStringLiteral("Delete"));
        boxes.Then(signal);
        OpenContextMenu(*tree);
        ASSERT_EQ(boxes.AllShown().size(), 2u);
        EXPECT_EQ(boxes.AllShown()[1].buttons, QStringList({ "Yes", "No" }));
    } else if (up == "the preferences") {
        boxes.Then(signal);
        QMetaObject::invokeMethod(&dialog, "ShowPreferences");
    } else if (up == "the properties of a setting") {
        boxes.ThenChooseMenuEntry(QStringLiteral("Edit Name, Category, or Comment"));
        boxes.Then(signal);
        OpenContextMenu(*tree);
        ASSERT_EQ(boxes.AllShown().size(), 2u);
    } else if (up == "the dialog that saves a setting") {
        boxes.Then(signal);
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    } else if (up == "a menu") {
        boxes.Then(signal);
        OpenContextMenu(*tree);
    } else if (up == "an open list") {
        QComboBox* const list = dialog.SizeView()->UnitMenu();
        Focus(dialog, list);
        Type(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(list->view()->isVisible());
        // The window, and the list with it, may be released while the loop turns.
        const QPointer<QAbstractItemView> shown(list->view());
        ::raise(signalNumber);
        EXPECT_TRUE(TurnUntil([&] { return !shown || !shown->isVisible(); })) << "the list stayed open";
    } else if (up == "a box that comes up after it") {
        ::raise(signalNumber);
        QCoreApplication::processEvents();
        boxes.Then([](QWidget* box) {
            QPointer<QWidget> up(box);
            EXPECT_TRUE(TurnUntil([&] { return !up || !up->isVisible(); })) << "the late box stayed open";
        });
        QMessageBox late(QMessageBox::Warning, QStringLiteral("Tolvan"), QStringLiteral("Something came up."),
            QMessageBox::Ok | QMessageBox::Cancel, &dialog);
        EXPECT_NE(late.exec(), QMessageBox::Ok);
    } else if (up == "the render's progress box") {
        // A result large enough that its render is still running when the signal comes.
        dialog.OnUIParameterChanged(TolvanParameterKeys::kRetargetMethod, TolvanParameterKeys::kStretch);
        dialog.OnUIParameterChanged(TolvanParameterKeys::kWidth, 6400.0);
        dialog.OnUIParameterChanged(TolvanParameterKeys::kHeight, 4800.0);
        // The window is gone once the render runs: the watch belongs to the application.
        auto* const watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [watch, signalNumber] {
            if (!FinalRenderJob::TurningEventsInRender())
                return;
            bool progressShown = false;
            for (QWidget* const window : QApplication::topLevelWidgets())
                progressShown = progressShown || (qobject_cast<StandAloneProgressAbort*>(window) && window->isVisible());
            EXPECT_TRUE(progressShown);
            watch->stop();
            ::raise(signalNumber);
        });
        watch->start(2);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    } else {
        FAIL() << "no such row";
    }
}

TEST_P(EditorSignals, EndWithoutAChoiceAndWriteNothing)
{
    const SignalRow& row = GetParam();
    const int code = RunEditor([&](TolvanDialog& dialog) {
        OpenAndSignal(row.up, dialog, *boxes, Signal(), row.signalNumber);
        // The program ends through its own way out; nothing here answers anything.
    });
    EXPECT_EQ(code, 130) << "the run ended as cancelled";
    EXPECT_EQ(ReadFile(photograph), original) << "the photograph was written";
    EXPECT_EQ(UserSettings(), settingsBefore) << "a setting was written";
}

INSTANTIATE_TEST_SUITE_P(WhatIsUp, EditorSignals,
    testing::Values(SignalRow { "the question whether to replace a setting", SIGTERM },
        SignalRow { "the question whether to replace a setting", SIGINT },
        SignalRow { "the question whether to delete a setting", SIGTERM }, SignalRow { "the preferences", SIGTERM },
        SignalRow { "the properties of a setting", SIGTERM }, SignalRow { "the dialog that saves a setting", SIGINT },
        SignalRow { "a menu", SIGTERM }, SignalRow { "an open list", SIGTERM },
        SignalRow { "a box that comes up after it", SIGINT }, SignalRow { "the render's progress box", SIGTERM }),
    [](const testing::TestParamInfo<SignalRow>& info) {
        std::string name = std::string(info.param.up) + (info.param.signalNumber == SIGINT ? "_SIGINT" : "_SIGTERM");
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
