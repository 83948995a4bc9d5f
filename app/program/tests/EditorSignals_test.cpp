// What is up when the editor is told to end (SIGTERM, SIGINT, SIGHUP) ends without a choice: a question,
// a dialog with a changed value, an open menu or list, a box that comes up after the signal, the
// render's progress box. The run ends as cancelled (130) and writes neither the photograph nor a
// setting, a preset or a preference. And every question the editor asks, closed by its title bar
// or by SIGTERM, counts as No.
#include "app/program/tests/EditorRun.h"

#include "app/FinalRenderJob.h"
#include "app/program/AssertionReporting.h"
#include "base/PreferenceKeys.h"
#include "base/TolvanParameterKeys.h"
#include "settings/SettingsFolders.h"
#include "testing/TemporaryHomes.h"
#include "ui/IntSpinBox.h"
#include "ui/PresetGroupbox.h"
#include "ui/ComboBox.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/StandAloneProgressAbort.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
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
// Raised here, SIGHUP reaches the program's handler even when the test runs under nohup.
const bool gHangupAtItsDefault = std::signal(SIGHUP, SIG_DFL) != SIG_ERR;

struct SignalRow {
    const char* up; // what is up when the signal comes
    int signalNumber;
};

const char* SignalName(int signalNumber)
{
    return signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGHUP ? "SIGHUP" : "SIGTERM";
}

std::ostream& operator<<(std::ostream& out, const SignalRow& row)
{
    return out << row.up << " " << SignalName(row.signalNumber);
}

// The preferences a changed preferences dialog would write.
const QStringList kChangedPreferences { QStringLiteral("FilterDialog/") + QLatin1String(PreferenceKeys::kDuplicate),
    QStringLiteral("FilterDialog/") + QLatin1String(PreferenceKeys::kPreviewCheckerboardSize) };

// A user's setting and a user's size preset, both named "Mine", which saving under that name would
// replace and which the trees' and the size presets' menus can delete; every file of the user's
// settings and presets is compared after the run, and so are the preferences a dialog changes.
class EditorQuestions : public EditorRun {
protected:
    void SetUp() override
    {
        EditorRun::SetUp();
        // An earlier row's "No" to an assertion holds for the rest of the process.
        ResumeAssertionBoxes();
        for (const QString& group : { QStringLiteral("Tolvan"), QStringLiteral("Size-Presets") }) {
            const QString folder = UserSettingsRoot() + QLatin1Char('/') + group;
            ASSERT_TRUE(QDir(folder).removeRecursively() || !QDir(folder).exists());
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        QByteArray mine = ReadFile(FactoryDefaultSettingFile());
        ASSERT_FALSE(mine.isEmpty());
        mine.replace("name=\"Factory Default\"", "name=\"Mine\"");
        ASSERT_TRUE(WriteFile(UserSettingsRoot() + QStringLiteral("/Tolvan/Mine.f1s"), mine));
        QByteArray preset = ReadFile(
            QStringLiteral(TOLVAN_FACTORY_SETTINGS_DIR "/Size-Presets/A4.f1s"));
        ASSERT_FALSE(preset.isEmpty());
        preset.replace("name=\"A4\"", "name=\"Mine\"");
        ASSERT_TRUE(WriteFile(UserSettingsRoot() + QStringLiteral("/Size-Presets/Mine.f1s"), preset));
        settingsBefore = UserSettings();
        for (const QString& key : kChangedPreferences)
            preferencesBefore << QSettings().value(key);
    }

    static QMap<QString, QByteArray> UserSettings()
    {
        QMap<QString, QByteArray> files;
        QDirIterator entries(UserSettingsRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            files.insert(path, ReadFile(path));
        }
        return files;
    }

    static QVariantList ChangedPreferences()
    {
        QSettings preferences;
        preferences.sync();
        QVariantList values;
        for (const QString& key : kChangedPreferences)
            values << preferences.value(key);
        return values;
    }

    // Writes nothing of the user's: neither a setting nor a preset nor the preferences changed.
    void ExpectNothingWritten()
    {
        EXPECT_EQ(ReadFile(photograph), original) << "the photograph was written";
        EXPECT_EQ(UserSettings(), settingsBefore) << "a setting or a preset was written";
        EXPECT_EQ(ChangedPreferences(), preferencesBefore) << "a changed preference was written";
    }

    QMap<QString, QByteArray> settingsBefore;
    QVariantList preferencesBefore;
};

class EditorSignals : public EditorQuestions, public testing::WithParamInterface<SignalRow> {
protected:
    // An action for the widget that is up: the signal, then the loop turned until the widget has
    // been closed by the program's way out.
    std::function<void(QWidget*)> Signal() const
    {
        const int number = GetParam().signalNumber;
        return [number](QWidget* widget) {
            QPointer<QWidget> up(widget);
            ::raise(number);
            EXPECT_TRUE(ProcessEventsUntil([&] { return !up || !up->isVisible(); })) << "the signal left it open";
        };
    }
};

// The context menu of the tree's first item, as a right click opens it.
void OpenContextMenu(SettingsTreeWidget& tree)
{
    ASSERT_GE(tree.topLevelItemCount(), 1);
    const QPoint where = tree.visualItemRect(tree.topLevelItem(0)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, where, tree.viewport()->mapToGlobal(where));
    QCoreApplication::sendEvent(tree.viewport(), &menu);
}

// The properties dialog of a setting or a preset given the name "Mine", and confirmed.
void NameItMine(QWidget* properties)
{
    auto* const name = properties->findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Mine"));
    ModalWidgetDriver::PressButton(properties, QStringLiteral("OK"));
}

// A question of the editor's, by what it asks.
enum class Question { ReplaceSetting, DeleteSetting, ReplaceSizePreset, DeleteSizePreset, Assertion };

const char* QuestionName(Question question)
{
    switch (question) {
    case Question::ReplaceSetting:
        return "whether to replace a setting";
    case Question::DeleteSetting:
        return "whether to delete a setting";
    case Question::ReplaceSizePreset:
        return "whether to replace a size preset";
    case Question::DeleteSizePreset:
        return "whether to delete a size preset";
    default:
        return "whether to go on showing assertions";
    }
}

// Asks the question as a person gets there, and hands its box to close; returns once the question
// has been answered (or the run ended). Every one is a Yes/No box.
void AskAndClose(Question question, TolvanDialog& dialog, ModalWidgetDriver& boxes,
    const std::function<void(QWidget*)>& close)
{
    SettingsTreeWidget* const tree = dialog.UserTree();
    PresetGroupbox* const presets = dialog.SizePresets();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(presets, nullptr);
    const size_t shownBefore = boxes.AllShown().size();
    switch (question) {
    case Question::ReplaceSetting:
        dialog.OnUIParameterChanged(TolvanParameterKeys::kSharpenAmount, 70);
        boxes.Then(NameItMine);
        boxes.Then(close);
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        break;
    case Question::DeleteSetting:
        boxes.ThenChooseMenuEntry(QStringLiteral("Delete"));
        boxes.Then(close);
        OpenContextMenu(*tree);
        break;
    case Question::ReplaceSizePreset:
        boxes.Then(NameItMine);
        boxes.Then(close);
        QMetaObject::invokeMethod(presets, "SavePresetSelected");
        break;
    case Question::DeleteSizePreset: {
        // The user's preset chosen from the preset menu, then deleted from the manage menu.
        QAction* mine = nullptr;
        for (QAction* const action : presets->PresetMenu()->actions())
            if (ModalWidgetDriver::WithoutMnemonic(action->text()) == QStringLiteral("Mine"))
                mine = action;
        ASSERT_NE(mine, nullptr) << "the user's size preset is in the menu";
        mine->trigger();
        boxes.Then(close);
        QMetaObject::invokeMethod(presets, "DeletePresetSelected");
        break;
    }
    case Question::Assertion:
        boxes.Then(close);
        AssertFailedHandler(__FILE__, __LINE__, "AskAndClose", nullptr);
        break;
    }
    ASSERT_GE(boxes.AllShown().size(), shownBefore + 1);
    EXPECT_EQ(boxes.AllShown().back().buttons, QStringList({ "Yes", "No" })) << boxes.AllShown().back().text.toStdString();
}

// Opens what the row names and has the signal come while it is up.
void OpenAndSignal(const std::string& up, TolvanDialog& dialog, ModalWidgetDriver& boxes,
    const std::function<void(QWidget*)>& signal, int signalNumber)
{
    SettingsTreeWidget* const tree = dialog.UserTree();
    ASSERT_NE(tree, nullptr);
    if (up == "the question whether to replace a setting") {
        AskAndClose(Question::ReplaceSetting, dialog, boxes, signal);
    } else if (up == "the question whether to delete a setting") {
        AskAndClose(Question::DeleteSetting, dialog, boxes, signal);
    } else if (up == "the preferences") {
        // A changed value, which confirming the dialog would write.
        boxes.Then([signal](QWidget* preferences) {
            for (QCheckBox* const box : preferences->findChildren<QCheckBox*>())
                if (box->text().contains(QStringLiteral("Duplicate")))
                    box->toggle();
            for (IntSpinBox* const size : preferences->findChildren<IntSpinBox*>())
                size->setValue(size->value() + 1);
            signal(preferences);
        });
        QMetaObject::invokeMethod(&dialog, "ShowPreferences");
    } else if (up == "the properties of a setting") {
        // A new name and comment, which confirming the dialog would write.
        boxes.ThenChooseMenuEntry(QStringLiteral("Edit Name, Category, or Comment"));
        boxes.Then([signal](QWidget* properties) {
            auto* const name = properties->findChild<QLineEdit*>(QStringLiteral("name"));
            auto* const comment = properties->findChild<QTextEdit*>(QStringLiteral("description"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("Renamed"));
            if (comment)
                comment->setPlainText(QStringLiteral("A comment of its own"));
            signal(properties);
        });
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
        EXPECT_TRUE(ProcessEventsUntil([&] { return !shown || !shown->isVisible(); })) << "the list stayed open";
    } else if (up == "a box that comes up after it") {
        ::raise(signalNumber);
        QCoreApplication::processEvents();
        boxes.Then([](QWidget* box) {
            QPointer<QWidget> up(box);
            EXPECT_TRUE(ProcessEventsUntil([&] { return !up || !up->isVisible(); })) << "the late box stayed open";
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
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(WhatIsUp, EditorSignals,
    testing::Values(SignalRow { "the question whether to replace a setting", SIGTERM },
        SignalRow { "the question whether to replace a setting", SIGINT },
        SignalRow { "the question whether to delete a setting", SIGTERM }, SignalRow { "the preferences", SIGTERM },
        SignalRow { "the properties of a setting", SIGTERM }, SignalRow { "the dialog that saves a setting", SIGINT },
        SignalRow { "a menu", SIGTERM }, SignalRow { "an open list", SIGTERM },
        SignalRow { "a box that comes up after it", SIGINT }, SignalRow { "the render's progress box", SIGTERM },
        SignalRow { "the question whether to replace a setting", SIGHUP }, SignalRow { "a menu", SIGHUP },
        SignalRow { "the render's progress box", SIGHUP }),
    [](const testing::TestParamInfo<SignalRow>& info) {
        std::string name = std::string(info.param.up) + "_" + SignalName(info.param.signalNumber);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// How a question is closed without an answer.
enum class Closing { TitleBar, Sigterm };

struct QuestionRow {
    Question question;
    Closing closing;
};

std::ostream& operator<<(std::ostream& out, const QuestionRow& row)
{
    return out << QuestionName(row.question) << (row.closing == Closing::TitleBar ? ", its title bar" : ", SIGTERM");
}

class EveryQuestion : public EditorQuestions, public testing::WithParamInterface<QuestionRow> { };

// Every question the editor asks, closed by its title bar (the editor goes on, and is cancelled)
// or by SIGTERM (the run ends as cancelled): No, so nothing of the user's is written or removed;
// the assertion box's No stops showing assertions.
TEST_P(EveryQuestion, ClosedWithoutAnAnswerIsNo)
{
    const QuestionRow& row = GetParam();
    const auto close = [&row](QWidget* box) {
        QPointer<QWidget> up(box);
        if (row.closing == Closing::TitleBar)
            box->close();
        else
            ::raise(SIGTERM);
        EXPECT_TRUE(ProcessEventsUntil([&] { return !up || !up->isVisible(); })) << "the question stayed open";
    };
    const int code = RunEditor([&](TolvanDialog& dialog) {
        const QPointer<TolvanDialog> window(&dialog);
        AskAndClose(row.question, dialog, *boxes, close);
        if (row.closing == Closing::Sigterm)
            return;
        ASSERT_TRUE(window && window->isVisible()) << "the editor goes on after No";
        if (row.question == Question::Assertion) {
            const size_t shown = boxes->AllShown().size();
            AssertFailedHandler(__FILE__, __LINE__, "ClosedWithoutAnAnswerIsNo", nullptr);
            EXPECT_EQ(boxes->AllShown().size(), shown) << "No stops showing assertions";
        }
        QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, row.closing == Closing::Sigterm ? 130 : 0);
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(WhateverItAsks, EveryQuestion,
    testing::Values(QuestionRow { Question::ReplaceSetting, Closing::TitleBar },
        QuestionRow { Question::ReplaceSetting, Closing::Sigterm },
        QuestionRow { Question::DeleteSetting, Closing::TitleBar },
        QuestionRow { Question::DeleteSetting, Closing::Sigterm },
        QuestionRow { Question::ReplaceSizePreset, Closing::TitleBar },
        QuestionRow { Question::ReplaceSizePreset, Closing::Sigterm },
        QuestionRow { Question::DeleteSizePreset, Closing::TitleBar },
        QuestionRow { Question::DeleteSizePreset, Closing::Sigterm },
        QuestionRow { Question::Assertion, Closing::TitleBar }, QuestionRow { Question::Assertion, Closing::Sigterm }),
    [](const testing::TestParamInfo<QuestionRow>& info) {
        std::string name = std::string(QuestionName(info.param.question))
            + (info.param.closing == Closing::TitleBar ? "_title_bar" : "_SIGTERM");
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
