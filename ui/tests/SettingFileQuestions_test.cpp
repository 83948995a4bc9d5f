// Removing and replacing setting files: what is asked, what the answers do, and one real box.
#include "ui/SettingFileQuestions.h"
#include "ui/SettingsMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its fixed C name and drops reports whose allocation stack
    // matches the pattern after "leak:"; leaks from other code are still reported.
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication takes argc by reference and keeps using argv, so these stand at namespace scope and
// outlive every application built from them.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// True only when the file opened and every byte was accepted. Opening for writing truncates, so
// earlier content is replaced.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives empty bytes for a missing or unreadable file too, so a comparison with "stored" also
// proves that the file still exists.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a recording answerer in place of the message box, so questions return at once and each
// request can be inspected afterwards.
class SettingFileQuestionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The lambda holds this fixture's address, so TearDown has to put the previous answerer
        // back before the fixture is destroyed.
        previous = SetSettingsMessageBoxAnswerer([this](const SettingsMessageBoxRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
    void TearDown() override { SetSettingsMessageBoxAnswerer(previous); }

    // Declared before the widget because a QWidget needs a living QApplication; members are
    // destroyed in reverse, so the widget also goes first.
    QApplication application { argc, argv };
    QWidget parent;
    QTemporaryDir folder;
    std::vector<SettingsMessageBoxRequest> asked;
    // Read when a question is asked, not when the answerer is installed, so a test sets it just
    // before the call it should steer.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    SettingsMessageBoxAnswerer previous;
};

TEST_F(SettingFileQuestionsTest, RemovingAsksNothingUnlessItFails)
{
    const QString file = folder.filePath(QStringLiteral("Portrait__Soft.f1s"));
    ASSERT_TRUE(WriteFile(file, "x"));
    EXPECT_TRUE(RemoveSettingFile(&parent, file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(RemoveSettingFile(&parent, file)); // no such file
    // An empty path counts as nothing to remove: success, and no box.
    EXPECT_TRUE(RemoveSettingFile(&parent, QString()));
    EXPECT_TRUE(asked.empty());

    // A non-empty folder cannot be removed as a file, not even by root.
    const QString busy = folder.filePath(QStringLiteral("Busy.f1s"));
    ASSERT_TRUE(QDir().mkpath(busy));
    ASSERT_TRUE(WriteFile(busy + QStringLiteral("/inside"), "x"));
    EXPECT_FALSE(RemoveSettingFile(&parent, busy));
    EXPECT_TRUE(QFileInfo(busy).isDir());
    // Fatal on a wrong count, because front() on an empty vector is undefined.
    ASSERT_EQ(asked.size(), 1u);
    const SettingsMessageBoxRequest& request = asked.front();
    EXPECT_EQ(request.parent, &parent);
    EXPECT_EQ(request.title, QStringLiteral("Tolvan"));
    EXPECT_EQ(request.icon, QMessageBox::Critical);
    EXPECT_EQ(request.text,
        QStringLiteral(
            "The file '%1' could not be deleted.\n Please make sure it is writable and that is not opened "
            "by another process.")
            .arg(busy));
    EXPECT_EQ(request.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(SettingFileQuestionsTest, ReplacingAsksOnlyWhenTheFileExists)
{
    const QString file = folder.filePath(QStringLiteral("Portrait__Soft.f1s"));
    EXPECT_TRUE(ConfirmReplaceSettingFile(&parent, file, QStringLiteral("Soft")));
    EXPECT_TRUE(asked.empty());

    ASSERT_TRUE(WriteFile(file, "stored"));
    answer = QMessageBox::No;
    EXPECT_FALSE(ConfirmReplaceSettingFile(&parent, file, QStringLiteral("Soft")));
    // No leaves the stored bytes alone.
    EXPECT_EQ(FileBytes(file), QByteArray("stored"));
    ASSERT_EQ(asked.size(), 1u);
    const SettingsMessageBoxRequest& request = asked.front();
    EXPECT_EQ(request.parent, &parent);
    EXPECT_EQ(request.title, QStringLiteral("Tolvan"));
    EXPECT_EQ(request.icon, QMessageBox::Question);
    EXPECT_EQ(request.text,
        QStringLiteral(
            " 'Soft' already exists. Would you like to replace it? This operation cannot be undone"));
    EXPECT_EQ(request.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(request.defaultButton, QMessageBox::Yes);

    answer = QMessageBox::Yes;
    // This call appends to the vector that the request reference points into and may move its
    // elements, so the reference must not be read after it.
    EXPECT_TRUE(ConfirmReplaceSettingFile(&parent, file, QStringLiteral("Soft")));
    // Yes does not touch the file either: the function only asks, and the writing is left to its
    // caller.
    EXPECT_EQ(FileBytes(file), QByteArray("stored"));
}

TEST(SettingFileQuestionsBoxTest, RealBoxIsAnsweredByItsButtons)
{
    // No fixture here, so no recording answerer is installed and a real QMessageBox comes up. The
    // test builds its own application, since only one may exist at a time.
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Soft.f1s"));
    ASSERT_TRUE(WriteFile(file, "stored"));
    QWidget parent;

    QString shownText;
    QString shownTitle;
    QString defaultText;
    QWidget* shownParent = nullptr;
    // Waits for the modal box, notes what it shows and clicks No.
    std::function<void()> clickNo = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // Tries again after 10 ms until the box is up. The timer's copy refers back to the
            // local function object, which therefore has to outlive the wait.
            QTimer::singleShot(10, clickNo);
            return;
        }
        // Everything is copied out before the click, as the box may be gone once the question
        // returns.
        shownText = box->text();
        shownTitle = box->windowTitle();
        shownParent = box->parentWidget();
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        box->button(QMessageBox::No)->click();
    };
    // Armed before the question, which blocks in the box's own event loop; that loop is what fires
    // the timer.
    QTimer::singleShot(10, clickNo);

    EXPECT_FALSE(ConfirmReplaceSettingFile(&parent, file, QStringLiteral("Soft")));
    EXPECT_EQ(shownText,
        QStringLiteral(
            " 'Soft' already exists. Would you like to replace it? This operation cannot be undone"));
    EXPECT_EQ(shownTitle, QStringLiteral("Tolvan"));
    EXPECT_EQ(shownParent, &parent);
    // A platform theme may put a mnemonic mark into the button text, so it is removed before
    // comparing.
    EXPECT_EQ(defaultText.remove(QLatin1Char('&')), QStringLiteral("Yes"));
    EXPECT_EQ(FileBytes(file), QByteArray("stored"));
}

// A question closed without an answer (the title bar's close, or the way out of a termination
// signal, which rejects every dialog that is up) is No: the file stays.
TEST(SettingFileQuestionsBoxTest, AQuestionClosedWithoutAnAnswerIsNo)
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Soft.f1s"));
    ASSERT_TRUE(WriteFile(file, "stored"));
    QWidget parent;
    // close() passes through the box's close event, while reject() ends the dialog directly; both
    // have to come out as No.
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> close;
    } ways[] = {
        { "title bar", [](QMessageBox* box) { box->close(); } },
        { "termination", [](QMessageBox* box) { box->reject(); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Fresh for each way, and proof that a box was really up: a false result alone could also
        // come from a question never shown.
        bool closed = false;
        std::function<void()> closeIt = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, closeIt);
                return;
            }
            closed = true;
            way.close(box);
        };
        QTimer::singleShot(10, closeIt);
        EXPECT_FALSE(ConfirmReplaceSettingFile(&parent, file, QStringLiteral("Soft")));
        EXPECT_TRUE(closed);
        EXPECT_EQ(FileBytes(file), QByteArray("stored"));
    }
}

} // namespace
