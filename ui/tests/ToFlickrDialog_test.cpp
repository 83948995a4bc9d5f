// The upload dialog against the fake photo-sharing service: authorization, the photoset and group
// lists, the options kept between sessions, and the render-and-upload run over real image files
// and the real batch loop, driven as a person would.
#include "ui/ToFlickrDialog.h"

#include "app/ErrorLogPresenter.h"
#include "app/InstallationSettings.h"
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "share/PhotoAccountSession.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/OutputWatch.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/TestCredentials.h"
#include "ui/UploadDialogHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by name, which is why it needs C linkage. Each line of the
    // returned text is one suppression, matched against the module, function or file names in a
    // leak's stack.
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

// Initialised before main() and, being earlier in this source, before gWatch below. The fixture
// asks it for the product data folder, and two tests ask it for the preference file they search
// for the token.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// Nothing the dialog or the client prints may hold the secret, a token or a signed query.
class NoLeakedSecrets : public testing::Environment {
public:
    // The constructor runs while the static gWatch is initialised, so the watch is in place before
    // the first test starts. Two of the texts are parameter names, not values: a printed query is
    // caught by "api_sig=" whatever signature follows it.
    NoLeakedSecrets()
    {
        OutputWatch::Install();
        for (const QString& text : { TestSharedSecret(), TestToken(), QStringLiteral("old-token-of-another-account"),
                 QStringLiteral("auth_token="), QStringLiteral("api_sig=") })
            OutputWatch::Forbid(text);
    }
    // GoogleTest calls this once, after the last test. A leak is therefore reported against the
    // program as a whole and not against the test that printed it; the joined lines in the message
    // are the means of tracing it.
    void TearDown() override
    {
        const QStringList leaks = OutputWatch::Leaks();
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
    }
};
// GoogleTest takes ownership of the registered environment and deletes it, so it must not be
// deleted here. The variable exists so that the registration happens during static initialisation.
testing::Environment* const gWatch = testing::AddGlobalTestEnvironment(new NoLeakedSecrets);

// QApplication takes argc by reference and requires both argc and argv to outlive it. The fixture
// builds a new application for each test, so these stay at namespace scope instead of in a
// function.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The same id goes into the installation settings, the fake account's memberships and the expected
// join link, so a test can make the user a member or not by listing it in memberOf or leaving it
// out.
const QString kGroupId = QStringLiteral("1234567@N01");
const QString kWebSite = QStringLiteral("https://photos.example.invalid");

// Filled by brace initialisation in the messageBox hook, so the order of the fields must match the
// order of the values there.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // The stored token and user name while the box was up, as "token|username".
    QString account;
};

// Keeps each log as a separate entry, so a test can tell one report with two lines from two
// reports. The upload errors shown at closing do not come here but go through the message box
// hook.
class RecordingErrorLogPresenter : public ErrorLogPresenter {
public:
    void ShowErrorLog(const QString& log) override { shown << log; }
    QStringList shown;
};

// Every test gets its own application, fake service, secret store and image folder. A test sets up
// the account and the answers first, then opens the dialog, because authorization and list
// requests begin without a further call from the test.
class UploadDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A proxy configured on the machine would otherwise stand between the client and the fake
        // service.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // The service must be running before WriteInstallation(), which writes its endpoint into
        // the settings file the dialog works from.
        ASSERT_TRUE(service.Start());
        // Preferences outlive a test, because the dialog writes its options back when it is
        // destroyed. Without this, one test's photoset name or size choice would be the next
        // test's starting state.
        QSettings().clear();
        WriteInstallation(true);

        UploadDialogHooks hooks;
        // Reports success without launching anything. The event entry matters as much as the
        // address: it lets a test check whether the browser came before or after a message box.
        hooks.openUrl = [this](const QUrl& address) {
            events << QStringLiteral("browser");
            opened << address;
            return true;
        };
        // Stands in for the modal box, so no test has to click one away. The stored account is
        // recorded before the answer is returned, so it shows the state in which the question was
        // put, not what the dialog did with the reply.
        hooks.messageBox = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                               QMessageBox::StandardButtons buttons) {
            events << QStringLiteral("box");
            boxes.push_back({ icon, title, text, buttons,
                secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")) + QLatin1Char('|')
                    + QSettings().value(QStringLiteral("Flickr/username")).toString() });
            // Answers are used up in order. With { Yes, Ok } the first box gets Yes, the second
            // Ok, and a third falls through to the handling below.
            if (!answers.empty()) {
                const QMessageBox::StandardButton answer = answers.front();
                answers.pop_front();
                return answer;
            }
            // A box nobody expected: the test fails, and the box is declined.
            if (buttons != QMessageBox::Ok)
                ADD_FAILURE() << "unexpected box: " << text.toStdString();
            // A plain notice with just an Ok button is acknowledged without failing the test, so
            // error notices need no queued answer; tests that care about them look in boxes.
            return buttons == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
        };
        hooks.secretStore = secrets;
        // Keeps the join polling test short. The tests of the shipped interval put the default
        // back themselves.
        hooks.groupPollMilliseconds = 5;
        SetUploadDialogHooks(hooks);
        presenter = std::make_shared<RecordingErrorLogPresenter>();
        SetErrorLogPresenter(presenter);
    }
    void TearDown() override
    {
        // The dialog goes first: it was given the filter's host and filter pointers and works with
        // the hooks and the presenter, which are taken away below.
        dialog.reset();
        // Connections the fake service closed go before the application object does.
        SpinEventLoop();
        // Naming the event type deletes objects waiting after deleteLater(). With no event loop
        // running, ordinary event processing can leave such events in the queue until after the
        // application is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tests without images never create a filter object, so the pointer may still be null. It
        // is destroyed here, while the host adapter it was created with is still alive as a
        // fixture member.
        if (generalFilter)
            DestroyGeneralFilter(generalFilter);
        SetErrorLogPresenter(nullptr);
        ResetUploadDialogHooks();
        QFile::remove(InstallationSettingsPath());
    }

    // Writes the installation's service settings. With complete set to false just RestEndpoint is
    // missing, so the test of an unfinished installation differs from the others in that one key.
    void WriteInstallation(bool complete)
    {
        QDir().mkpath(gHomes->ProductDataFolder());
        // SetUp() has already written a complete file. Without the removal, a second call with
        // false would leave the earlier RestEndpoint in place.
        QFile::remove(InstallationSettingsPath());
        // The values reach the disk at the latest when this local object is destroyed at the end
        // of the function, which is before any dialog opens.
        QSettings file(InstallationSettingsPath(), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("PhotoSharing"));
        file.setValue(QStringLiteral("ApiKey"), TestApiKey());
        file.setValue(QStringLiteral("SharedSecret"), TestSharedSecret());
        file.setValue(QStringLiteral("GroupId"), kGroupId);
        if (complete)
            file.setValue(QStringLiteral("RestEndpoint"), service.Endpoint().toString());
        file.setValue(QStringLiteral("AuthorizationEndpoint"), service.Endpoint().toString());
        file.setValue(QStringLiteral("UploadEndpoint"), service.Endpoint().toString());
        // Names under .invalid are reserved and never resolve, so a request sent to this host by
        // name could not reach a real server. The upload address itself is the fake service's.
        file.setValue(QStringLiteral("UploadHost"), QStringLiteral("upload.test.invalid"));
        file.setValue(QStringLiteral("WebSite"), kWebSite);
    }

    void Open(QList<int> ids = {})
    {
        // The host and filter of the filter object the test made, if any.
        const auto* const object = static_cast<GeneralFilter*>(generalFilter);
        // Tests about authorization, lists and options make no filter object; they pass null for
        // both pointers and an empty id list.
        dialog = std::make_unique<ToFlickrDialog>(
            object ? object->GetHost() : nullptr, object ? object->GetFilter() : nullptr, nullptr, ids);
        // The spy is attached before show(), so a close that follows immediately is still counted.
        // A new spy replaces the old one at each call, so Closed() speaks of the latest dialog.
        finished = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::finished);
        dialog->show();
    }
    // With a stored, accepted token: waits until "Upload" is enabled and both lists are in.
    void OpenReady(QList<int> ids = {})
    {
        secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), TestToken());
        // Several tests open a second dialog on the same account, and the counters run on.
        // Compared with the earlier count, a value of 1 must become 2; waiting for a fixed count
        // of 1 would be satisfied before the second dialog had asked.
        const int listsBefore = account.Calls(QStringLiteral("flickr.photosets.getList"));
        const int groupListsBefore = account.groupLists;
        Open(ids);
        ASSERT_TRUE(WaitUntil([&] {
            return Button("Upload")->isEnabled()
                && account.Calls(QStringLiteral("flickr.photosets.getList")) == listsBefore + 1
                && account.groupLists > groupListsBefore;
        }, "an enabled \"Upload\" and both lists"));
        // The counters tell that the requests were made, not that the dialog has taken in the
        // replies. This extra pass lets pending events arrive before a test looks at the boxes.
        SpinEventLoop();
    }
    // False as long as nothing has been opened. It remains true after the dialog has been
    // destroyed, because the spy holds the recorded signal.
    bool Closed() const { return finished && !finished->isEmpty(); }

    template <typename T>
    T* Child(int index = 0) const
    {
        // Picks by position in the order findChildren() returns and gives null when there are
        // fewer children of that type.
        const QList<T*> all = dialog->findChildren<T*>();
        return index < all.size() ? all[index] : nullptr;
    }
    QPushButton* Button(const char* text) const
    {
        // Searches by the current caption, so Button("Close") is null until some button carries
        // that text. Tests assert it before clicking, as the caption is expected once a run has
        // ended.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text))
                return button;
        return nullptr;
    }
    QComboBox* PhotosetBox() const
    {
        // The dialog's two combo boxes have no names to go by. Being editable marks the photoset
        // box, where a new title can be typed; SizeBox() takes the one that is not.
        for (QComboBox* box : dialog->findChildren<QComboBox*>())
            if (box->isEditable())
                return box;
        return nullptr;
    }
    QComboBox* SizeBox() const
    {
        for (QComboBox* box : dialog->findChildren<QComboBox*>())
            if (!box->isEditable())
                return box;
        return nullptr;
    }
    QCheckBox* Box(const QString& textStart) const
    {
        // Matching the start allows short forms: "Add to" finds "Add to Tolvan group pool". Hidden
        // boxes are found too, which lets tests check isHidden() on the result.
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text().startsWith(textStart))
                return box;
        return nullptr;
    }
    QLabel* LabelContaining(const QString& text) const
    {
        // Returns the first match among the labels, hidden ones included, so the text must be
        // distinctive enough to fit one label.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text().contains(text))
                return label;
        return nullptr;
    }
    QProgressBar* Bar() const { return Child<QProgressBar>(); }
    QStringList CallsInOrder() const
    {
        // Reduces the request log to method names in order of arrival, so an expected sequence can
        // be compared as one list.
        QStringList calls;
        for (const FakeHttpRequest& request : service.Requests())
            calls << request.Call();
        return calls;
    }

    // --- Images for the run, through the stand-alone adapter and the process-wide filter object

    void UseStandaloneHost()
    {
        // Must come before AddJpeg() and AddFile(), which read the current parameters through the
        // process-wide filter object. TearDown() destroys what is created here.
        generalFilter = CreateGeneralFilter(&standalone, 0);
        ASSERT_NE(generalFilter, nullptr);
    }
    // A JPEG of that size with the product's defaults (output at the input's size) or a target.
    int AddJpeg(const QString& name, int width, int height, double targetWidth = 0)
    {
        JpegSpec spec;
        spec.width = width;
        spec.height = height;
        const QString path = images.filePath(name);
        // An expectation and not an assertion, because GoogleTest's fatal assertions can be used
        // only in functions that return void, and this one returns the image id.
        EXPECT_TRUE(WriteFile(path, MakeJpeg(spec)));
        return AddFile(path, targetWidth);
    }
    int AddFile(const QString& path, double targetWidth = 0)
    {
        standalone.AddImageFiles({ path });
        // The image just added is taken to be the last in the host's list. Adding several files in
        // one call would return the id of just one of them.
        const int id = standalone.GetImageIDs().last();
        FilterParameters parameters = gGeneralFilter->CurrentParameters();
        // The target is given by the width alone: the height is set to 0 in every case, and a
        // width of 0 as well leaves the output at the input's size. Both are written because the
        // current parameters may hold other values.
        SetParameter(parameters, TolvanParameterKeys::kWidth, targetWidth);
        SetParameter(parameters, TolvanParameterKeys::kHeight, 0.0);
        standalone.SetImageParameters(id, parameters);
        return id;
    }
    // Looks at the format and not the displayed text, which Qt builds by replacing placeholders
    // such as %p and %v. The tests compare text() separately to see what the user sees.
    bool ShowsDone() const { return Bar()->format() == QLatin1String("Done"); }
    // The line under the bar that says what fell short; empty when it is hidden.
    QString Shortfall() const
    {
        // The leading space lets one search fit "2 of 3 photos uploaded" and "3 photos uploaded"
        // alike. isHidden() asks whether the label itself was hidden, whatever the state of the
        // window around it.
        const QLabel* label = LabelContaining(QStringLiteral(" uploaded"));
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Presses "Upload" and waits for the final status; fails at once when the run stops short
    // of its end with nothing in flight.
    void PressUploadAndWaitForTheEnd()
    {
        QTest::mouseClick(Button("Upload"), Qt::LeftButton);
        // The session is found as a child of the dialog. Its request object lets the wait notice
        // that nothing is in flight any more, so a stalled run fails at once instead of using up
        // the whole timeout.
        const PhotoAccountSession* session = dialog->findChild<PhotoAccountSession*>();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(WaitUntilDoneOrIdle([this] { return ShowsDone(); }, *session->requests(), "the final status"));
        SpinEventLoop();
    }

    // Members are destroyed in reverse order of declaration. The application stands first so that
    // it outlives the service, the dialog and their connections, and the account follows the
    // service it refers to.
    QApplication application { argc, argv };
    FakePhotoService service { TestApiKey(), TestSharedSecret() };
    FakeFlickrAccount account { service };
    // Shared with the hooks, so the dialog writes to the same store the tests read, and the store
    // keeps its contents when a dialog is destroyed and another is opened.
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<RecordingErrorLogPresenter> presenter;
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<ShownBox> boxes;
    QList<QUrl> opened;
    QStringList events;
    QTemporaryDir images;
    StandaloneHostAdapter standalone;
    IGeneralFilter* generalFilter = nullptr;
    std::unique_ptr<ToFlickrDialog> dialog;
    std::unique_ptr<QSignalSpy> finished;
};

// --- Authorization

TEST_F(UploadDialogTest, WithoutATokenTheBrowserAuthorizesAndTheCheckedTokenEnablesUpload)
{
    // One Ok starts the authorization, the other says it was completed in the browser.
    answers = { QMessageBox::Ok, QMessageBox::Ok };
    Open();
    // Asserted straight after Open(), without waiting: the first question is already up when the
    // dialog is shown, and no browser or token has enabled "Upload" yet.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Authorize for Flickr Access"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("You need to authorize this product on Flickr so it can upload your photos.\nPress OK to "
                       "launch the authorization or Cancel to go back."));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tolvan: Upload to Flickr"));
    EXPECT_FALSE(Button("Upload")->isEnabled());
    // Until the token has been checked, Enter must not press "Upload", so "Cancel" is the default.
    // The two change roles once the check succeeds.
    EXPECT_TRUE(Button("Cancel")->isDefault());

    ASSERT_TRUE(WaitUntil([this] { return Button("Upload")->isEnabled(); }, "an enabled \"Upload\""));
    // The signed authorization address asks for "write"; the box comes after the browser.
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("perms")), QStringLiteral("write"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("frob")), account.frob);
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("api_sig")).isEmpty());
    EXPECT_EQ(events.mid(0, 3), QStringList({ "box", "browser", "box" }));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Press Ok button when you have completed authorization through web browser"));

    // Just the first three calls are compared, because the photoset and group lists follow as soon
    // as the token is accepted.
    EXPECT_EQ(CallsInOrder().mid(0, 3),
        QStringList({ "flickr.auth.getFrob", "flickr.auth.getToken", "flickr.auth.checkToken" }));
    EXPECT_EQ(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")), TestToken());
    EXPECT_EQ(QSettings().value(QStringLiteral("Flickr/username")).toString(), account.userName);
    ASSERT_NE(LabelContaining(account.userName), nullptr);
    EXPECT_TRUE(Button("Upload")->isDefault());
    EXPECT_FALSE(Button("Cancel")->isDefault());
    EXPECT_FALSE(Closed());

    // Destroying the dialog makes it write its options, and sync() brings them to disk. The search
    // for the token then covers everything the session has stored in plain settings.
    dialog.reset();
    QSettings().sync();
    QFile ini(gHomes->PreferenceFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(TestToken().toUtf8()));
}

TEST_F(UploadDialogTest, DecliningAuthorizationClosesTheDialogWithoutAWord)
{
    answers = { QMessageBox::Cancel };
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Gives a request that was wrongly started during closing the time to arrive, so that the
    // empty list below means something.
    SpinEventLoop();
    EXPECT_TRUE(service.Requests().isEmpty());
}

// A single answer is queued, for the question before authorization. The error box that follows has
// just an Ok button and is acknowledged by the hook's fallback.
TEST_F(UploadDialogTest, AFailedFrobShowsTheConnectionErrorAndCloses)
{
    account.frobFails = true;
    answers = { QMessageBox::Ok };
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[1].title, QStringLiteral("Error in Flickr Upload"));
    // The comparison is exact, including the run of 66 spaces that the dialog puts between the two
    // sentences.
    EXPECT_EQ(boxes[1].text,
        QStringLiteral("There has been an error connecting to the Flickr servers.") + QString(66, QLatin1Char(' '))
            + QStringLiteral("Error from Flickr : Service currently unavailable.\n Please try again and contact "
                             "support if the problem persists.\n"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UploadDialogTest, ARejectedStoredTokenIsForgottenAndNeverSentAgain)
{
    const QString oldToken = QStringLiteral("old-token-of-another-account");
    secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), oldToken);
    QSettings().setValue(QStringLiteral("Flickr/username"), QStringLiteral("someone.else"));
    account.rejectedTokens << oldToken;
    // Yes answers the offer to try again and Ok confirms the browser authorization. The question
    // that normally precedes the browser is not asked here; if it were, it would take the Ok and
    // the box count below would be three.
    answers = { QMessageBox::Yes, QMessageBox::Ok };
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Button("Upload")->isEnabled(); }, "an enabled \"Upload\""));

    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].title, GetApplicationIdentifier());
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Failed to authenticate with Flickr.\n\n Message From Flickr: Invalid auth token\nDo you "
                       "want to try again?"));
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes forgot the account before the browser authorization began.
    ASSERT_EQ(boxes.size(), 2u);
    // Nothing on either side of the bar: both token and user name were gone when this box came up.
    EXPECT_EQ(boxes[1].account, QStringLiteral("|"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")), TestToken());
    EXPECT_EQ(QSettings().value(QStringLiteral("Flickr/username")).toString(), account.userName);

    // Only the first check carried the old token; frob and token requests carry none.
    const QList<FakeHttpRequest>& requests = service.Requests();
    // At least four are expected: the check of the old token, the frob, the new token and its
    // check. The list requests may already have been added behind them.
    ASSERT_GE(requests.size(), 4);
    EXPECT_EQ(requests[0].Item(QStringLiteral("auth_token")), oldToken);
    EXPECT_EQ(requests[1].Call(), QStringLiteral("flickr.auth.getFrob"));
    EXPECT_FALSE(requests[1].HasItem(QStringLiteral("auth_token")));
    EXPECT_EQ(requests[2].Call(), QStringLiteral("flickr.auth.getToken"));
    EXPECT_FALSE(requests[2].HasItem(QStringLiteral("auth_token")));
    for (const FakeHttpRequest& request : requests.mid(1))
        EXPECT_NE(request.Item(QStringLiteral("auth_token")), oldToken) << request.Call().toStdString();
}

// The token itself is accepted, but it grants reading only. The dialog has to treat that as a
// failed check, since uploading needs write permission, and No to the retry question closes it.
TEST_F(UploadDialogTest, ReadPermissionFailsTheCheckAndNoCloses)
{
    account.perms = QStringLiteral("read");
    answers = { QMessageBox::No };
    secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), TestToken());
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Message From Flickr: Not authorized to write.\n")));
    EXPECT_FALSE(Button("Upload")->isEnabled());
}

// The dialog's two questions in the real message box, closed without an answer (its title bar, or
// the way out of a termination signal, which rejects every dialog that is up): the authorization
// it asks for is not begun, a rejected account is not tried again; the dialog closes and nothing
// more is sent or stored.
TEST_F(UploadDialogTest, ItsQuestionsClosedWithoutAnAnswerAreNo)
{
    // close() goes through the close event, as the title bar does, while reject() ends the box
    // directly. Both have to count as a refusal, for each of the two questions, which gives four
    // rounds.
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> close;
    } ways[] = {
        { "title bar", [](QMessageBox* box) { box->close(); } },
        { "termination", [](QMessageBox* box) { box->reject(); } },
    };
    const QString oldToken = QStringLiteral("old-token-of-another-account");
    account.rejectedTokens << oldToken;
    for (const bool withRejectedToken : { false, true }) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(withRejectedToken ? "try again? " : "authorize? ") + way.how);
            // The program's own box, as a person sees it.
            UploadDialogHooks hooks = CurrentUploadDialogHooks();
            // Without a hook the dialog uses the real message box. The other hooks are kept, so
            // the browser is still the recording one.
            hooks.messageBox = nullptr;
            SetUploadDialogHooks(hooks);
            secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), withRejectedToken ? oldToken : QString());
            // The service's log runs on through the four rounds, so each round compares with its
            // own starting count.
            const int requestsBefore = service.Requests().size();
            QString asked;
            QTimer closer;
            // The timer has to be running before Open(), because a modal box can hold up that call
            // until it is answered. The box runs its own event loop, in which the timer still
            // fires.
            QObject::connect(&closer, &QTimer::timeout, [&] {
                auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                // Stopped before the box is closed, so that a tick during the closing cannot
                // handle it a second time. When no box is up yet, the timer just tries again 5 ms
                // later.
                closer.stop();
                asked = box->text();
                way.close(box);
            });
            closer.start(5);
            Open();
            ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
            EXPECT_TRUE(asked.contains(withRejectedToken ? QStringLiteral("Do you want to try again?")
                                                         : QStringLiteral("authorize this product"))) << asked.toStdString();
            SpinEventLoop();
            // Only the rejected token's check went out, and the account stays as it was.
            EXPECT_EQ(service.Requests().size(), requestsBefore + (withRejectedToken ? 1 : 0));
            EXPECT_TRUE(opened.isEmpty()) << "no authorization in the browser";
            EXPECT_EQ(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")),
                withRejectedToken ? oldToken : QString());
            dialog.reset();
            SpinEventLoop();
        }
    }
}

TEST_F(UploadDialogTest, WithoutTheServiceSettingsNothingIsSent)
{
    // Replaces the complete file from SetUp(). The notice has a single Ok button, so no answer
    // needs to be queued, and the dialog closes after it.
    WriteInstallation(false);
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Uploads to Flickr are not set up in this installation."));
    SpinEventLoop();
    EXPECT_TRUE(service.Requests().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// --- Lists

TEST_F(UploadDialogTest, PhotosetListKeepsDocumentOrderAndTheSavedNameExactly)
{
    struct Case {
        const char* saved;
        int selected;
    };
    // Titles are matched exactly, case included: "Beach" selects index 1, while "beach" selects
    // nothing and yields -1. In each case the saved text stays in the edit field.
    const Case cases[] = { { "Beach", 1 }, { "beach", -1 }, { "Not a set", -1 } };
    account.photosets = { { "72157-a", "Alps" }, { "72157-b", "Beach" }, { "72157-c", "City" } };
    for (const Case& c : cases) {
        // Set after the previous round's dialog is gone, because its destruction writes its own
        // photoset text under this key.
        QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString::fromUtf8(c.saved));
        OpenReady();
        QComboBox* box = PhotosetBox();
        ASSERT_EQ(box->count(), 3) << c.saved;
        EXPECT_EQ(box->itemText(0), QStringLiteral("Alps"));
        EXPECT_EQ(box->itemText(2), QStringLiteral("City"));
        EXPECT_EQ(box->itemData(1).toString(), QStringLiteral("72157-b"));
        EXPECT_EQ(box->currentIndex(), c.selected) << c.saved;
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.saved));
        dialog.reset();
    }
}

TEST_F(UploadDialogTest, UnequalIdsAndTitlesAddNothingAndChangeAppendsTheListAgain)
{
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Kept"));
    // Two photosets but one title: ids and titles cannot be paired by position, so none of them is
    // listed. Pairing them anyway could put a title with the wrong id.
    account.listBody = "<photosets>\n<photoset id=\"1\">\n<title>One</title>\n</photoset>\n<photoset id=\"2\" />\n</photosets>";
    OpenReady();
    EXPECT_EQ(PhotosetBox()->count(), 0);
    EXPECT_EQ(PhotosetBox()->currentText(), QStringLiteral("Kept"));

    // "Change" forgets the account and authorizes again; the second list is appended.
    account.listBody.clear();
    // With no fixed body, the account answers from this list. The first "Change" takes the box
    // from 0 entries to 1, the second from 1 to 2, which shows that a list is appended and not
    // replaced.
    account.photosets = { { "9", "Nine" } };
    // One answer for each "Change": the confirmation after the browser. The user asked for the new
    // authorization, so the dialog does not ask whether to begin it.
    answers = { QMessageBox::Ok };
    QTest::mouseClick(Button("Change"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return account.Calls(QStringLiteral("flickr.photosets.getList")) == 2; },
        "the second photoset list request"));
    ASSERT_TRUE(WaitUntil([this] { return PhotosetBox()->count() == 1; }, "one photoset in the box"));
    SpinEventLoop();
    answers = { QMessageBox::Ok };
    QTest::mouseClick(Button("Change"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return PhotosetBox()->count() == 2; }, "two photosets in the box"));
    EXPECT_EQ(PhotosetBox()->itemText(1), QStringLiteral("Nine"));
    EXPECT_EQ(PhotosetBox()->currentText(), QStringLiteral("Kept"));
}

TEST_F(UploadDialogTest, AMemberSeesTheGroupBoxAndAJoiningUserIsPolledUntilMember)
{
    account.memberOf = QStringList { kGroupId };
    OpenReady();
    EXPECT_FALSE(Box(QStringLiteral("Add to Tolvan group pool"))->isHidden());
    EXPECT_TRUE(LabelContaining(QStringLiteral("Join our Group!"))->isHidden());
    dialog.reset();

    account.memberOf.clear();
    account.groupToJoin = kGroupId;
    OpenReady();
    const int listsBefore = account.groupLists;
    QLabel* join = LabelContaining(QStringLiteral("Join our Group!"));
    ASSERT_FALSE(join->isHidden());
    EXPECT_TRUE(Box(QStringLiteral("Add to Tolvan group pool"))->isHidden());
    EXPECT_TRUE(join->text().contains(kWebSite + QStringLiteral("/groups/") + kGroupId + QStringLiteral("/")));

    // Membership shows up in the third list after this point. If listsBefore were 2, lists 3 and 4
    // would still lack the group and list 5 would have it, which is the listsBefore + 3 expected
    // below.
    account.membershipAfterLists = listsBefore + 2;
    // The signal is emitted directly, which spares the test from finding the link's position
    // inside the label's rich text.
    emit join->linkActivated(kWebSite + QStringLiteral("/groups/") + kGroupId + QStringLiteral("/"));
    ASSERT_TRUE(WaitUntil([this] { return !Box(QStringLiteral("Add to Tolvan group pool"))->isHidden(); },
        "the group box after the poll"));
    EXPECT_TRUE(join->isHidden());
    EXPECT_EQ(account.groupLists, listsBefore + 3);
    EXPECT_EQ(opened.last().path(), QStringLiteral("/groups/") + kGroupId + QStringLiteral("/"));
    // Ten times the 5 ms interval: a poll that had not been stopped would raise the count in that
    // time.
    SpinEventLoop(50);
    EXPECT_EQ(account.groupLists, listsBefore + 3); // polling stopped
}

// --- Settings

TEST_F(UploadDialogTest, OptionsStartAtTheirDefaultsAndAreWrittenBackAtDestruction)
{
    OpenReady();
    EXPECT_TRUE(Box(QStringLiteral("Public"))->isChecked());
    EXPECT_FALSE(Box(QStringLiteral("Friends"))->isChecked());
    EXPECT_FALSE(Box(QStringLiteral("Family"))->isChecked());
    EXPECT_TRUE(Box(QStringLiteral("Auto"))->isChecked());
    EXPECT_TRUE(Box(QStringLiteral("Add to"))->isChecked());
    EXPECT_TRUE(Box(QStringLiteral("Add to"))->isHidden()); // not a member
    EXPECT_EQ(SizeBox()->currentIndex(), 2);
    EXPECT_EQ(SizeBox()->currentText(), QStringLiteral("Medium (640 pixels long)"));

    QTest::mouseClick(Box(QStringLiteral("Public")), Qt::LeftButton);
    QTest::mouseClick(Box(QStringLiteral("Friends")), Qt::LeftButton);
    QTest::mouseClick(Box(QStringLiteral("Family")), Qt::LeftButton);
    QTest::mouseClick(Box(QStringLiteral("Auto")), Qt::LeftButton);
    // Set through the object, because a hidden box cannot be clicked.
    Box(QStringLiteral("Add to"))->setChecked(false); // hidden: its state is still written
    SizeBox()->setCurrentIndex(3);
    QLineEdit* tags = nullptr;
    // An editable combo box contains a QLineEdit of its own, whose parent is the combo box.
    // Requiring the dialog as parent leaves the tags field.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->parentWidget() == dialog.get())
            tags = edit;
    ASSERT_NE(tags, nullptr);
    QTest::keyClicks(tags, QStringLiteral("sunset, dunes"));
    PhotosetBox()->setEditText(QStringLiteral("Trip 2026"));
    // Destruction is what writes the options, so the settings are read after this line.
    dialog.reset();

    QSettings settings;
    settings.beginGroup(QStringLiteral("Flickr"));
    EXPECT_FALSE(settings.value(QStringLiteral("Public")).toBool());
    EXPECT_TRUE(settings.value(QStringLiteral("Friends")).toBool());
    EXPECT_TRUE(settings.value(QStringLiteral("Family")).toBool());
    EXPECT_FALSE(settings.value(QStringLiteral("AddOurTag")).toBool());
    // Read with a default of true, so a key that was never written fails the test just as a wrong
    // value does.
    EXPECT_FALSE(settings.value(QStringLiteral("AddToOurGroup"), true).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("resizeIndex")).toInt(), 3);
    EXPECT_EQ(settings.value(QStringLiteral("tags")).toString(), QStringLiteral("sunset, dunes"));
    EXPECT_EQ(settings.value(QStringLiteral("Photoset")).toString(), QStringLiteral("Trip 2026"));
    EXPECT_FALSE(settings.contains(QStringLiteral("token")));

    // And they come back.
    OpenReady();
    EXPECT_FALSE(Box(QStringLiteral("Public"))->isChecked());
    EXPECT_TRUE(Box(QStringLiteral("Family"))->isChecked());
    EXPECT_EQ(SizeBox()->currentIndex(), 3);
    EXPECT_EQ(PhotosetBox()->currentText(), QStringLiteral("Trip 2026"));
}

TEST_F(UploadDialogTest, ATokenInThePlainSettingsMovesToTheSecretStoreOnce)
{
    // The dialog has to find the token here, put it in the secret store, delete the plain copy and
    // use it for the first request, all without asking for authorization.
    QSettings().setValue(QStringLiteral("Flickr/token"), TestToken());
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Button("Upload")->isEnabled(); }, "an enabled \"Upload\""));
    EXPECT_EQ(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")), TestToken());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Flickr/token")));
    EXPECT_EQ(service.Requests().first().Item(QStringLiteral("auth_token")), TestToken());
    dialog.reset();
    QSettings().sync();
    QFile ini(gHomes->PreferenceFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_FALSE(text.contains(TestToken().toUtf8()));
    // Shows that the file read is really the one the dialog wrote its options to; otherwise the
    // absence of the token would prove nothing.
    EXPECT_TRUE(text.contains("resizeIndex"));
}

// --- The run

TEST_F(UploadDialogTest, ARefusedUploadIsReportedAndTheExistingSetGetsTheOtherPhotos)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 24, 16), AddJpeg("two.jpg", 24, 16), AddJpeg("three.jpg", 24, 16) };
    account.photosets = { { "72157-b", "Beach" } };
    // Refuses the second upload, which is two.jpg. The refused photo uses up no id, so one.jpg
    // becomes 1001 and three.jpg 1002.
    account.refusedUploads = { 2 };
    // The spaces around the name are removed before the list is searched. Untrimmed, the name
    // would match no set and a new one would be created.
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("  Beach "));
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(PhotosetBox()->currentText(), QStringLiteral("Beach")); // trimmed
    EXPECT_EQ(account.uploads.size(), 3);
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.create")), 0);
    EXPECT_EQ(account.setPhotos.value(QStringLiteral("72157-b")), QStringList({ "1001", "1002" }));
    // In the organizing phase the bar counts one step for each uploaded photo and each target. Two
    // photos and one set make 2.
    EXPECT_EQ(Bar()->maximum(), 2); // only the queued photos; the group box is hidden
    EXPECT_EQ(Bar()->value(), 2);
    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_EQ(Shortfall(), QStringLiteral("2 of 3 photos uploaded, 2 of 2 added to 'Beach'"));
    ASSERT_NE(Button("Close"), nullptr);
    EXPECT_FALSE(LabelContaining(QStringLiteral("All done!"))->isHidden());
    EXPECT_TRUE(presenter->shown.isEmpty());
    // Every temporary file is gone once answered.
    EXPECT_TRUE(QDir(dialog->RunFolder()).entryList(QDir::Files).isEmpty());

    // Read while the dialog exists, since it is needed after the dialog's destruction to check
    // that the folder has gone with it.
    const QString folder = dialog->RunFolder();
    // Leaves just what closing brings up, so the count of one below is the error report itself.
    boxes.clear();
    ASSERT_NE(Button("Close"), nullptr);
    QTest::mouseClick(Button("Close"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The errors come as the window closes; its destructor opens no box.
    EXPECT_EQ(boxes.size(), 1u);
    dialog.reset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Tolvan: Upload Errors"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Failed to upload photo two.jpg. Filetype was not recognised\n"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UploadDialogTest, ANewSetIsCreatedWithTheFirstPhotoAndEveryPhotoJoinsThePool)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 24, 16), AddJpeg("two.jpg", 16, 24), AddJpeg("three.jpg", 8, 8) };
    account.memberOf = QStringList { kGroupId };
    account.photosets = { { "72157-b", "Beach" } };
    // Differs from the listed "Beach" in its first letter, so a new set is created and the
    // existing one stays empty.
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("beach")); // not "Beach"
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();
    // The final status and the account's lists are updated on different sides of the connection,
    // so the lists are waited for separately.
    ASSERT_TRUE(WaitUntil([this] { return account.poolPhotos.size() == 3 && account.setPhotos.value("set-1").size() == 3; },
        "three photos in the new set and the pool"));

    EXPECT_EQ(account.createdTitles, QStringList { "beach" });
    EXPECT_EQ(account.setPhotos.value(QStringLiteral("set-1")), QStringList({ "1001", "1002", "1003" }));
    EXPECT_TRUE(account.setPhotos.value(QStringLiteral("72157-b")).isEmpty());
    EXPECT_EQ(account.poolPhotos, QStringList({ "1001", "1002", "1003" }));
    for (const FakeHttpRequest& request : service.Requests()) {
        if (request.Call() == QLatin1String("flickr.groups.pools.add")) {
            EXPECT_EQ(request.Item(QStringLiteral("group_id")), kGroupId);
        }
    }
    // Creating the set already takes the first photo, so three photos need two further calls.
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.addPhoto")), 2);
    // Three photos, each going to the set and to the pool, make 3 x 2 = 6 steps.
    EXPECT_EQ(Bar()->maximum(), 6);
    EXPECT_EQ(Bar()->value(), 6);
    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(Shortfall().isEmpty()) << Shortfall().toStdString();
}

TEST_F(UploadDialogTest, WithNoSetAndNoGroupTheRunEndsDoneAtTheFullBarAndSendsTheChosenOptions)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("big.jpg", 400, 300), AddJpeg("other.jpg", 400, 300) };
    OpenReady(ids);
    PhotosetBox()->setEditText(QString());
    SizeBox()->setCurrentIndex(3); // Small
    QTest::mouseClick(Box(QStringLiteral("Family")), Qt::LeftButton);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    // With nothing to organize, the bar ends on its range for the upload phase, 400 for these two
    // photos, and not on the one step per photo and target seen in the set and pool tests.
    EXPECT_EQ(Bar()->maximum(), 400);
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.create")), 0);
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.groups.pools.add")), 0);
    ASSERT_EQ(account.uploads.size(), 2);
    const QMap<QString, QString> arguments = account.uploads[0].arguments;
    // No tags were typed, so the product tag stands alone behind the separating space. The quotes
    // keep it a single tag.
    EXPECT_EQ(arguments.value(QStringLiteral("tags")), QStringLiteral(" \"Tolvan\""));
    EXPECT_EQ(arguments.value(QStringLiteral("is_public")), QStringLiteral("1"));
    EXPECT_EQ(arguments.value(QStringLiteral("is_family")), QStringLiteral("1"));
    EXPECT_EQ(arguments.value(QStringLiteral("is_friend")), QStringLiteral("0"));
    EXPECT_EQ(account.uploads[0].fileName, QStringLiteral("big.jpg"));
    const QImage small = QImage::fromData(account.uploads[0].data);
    // "Small" limits the longer side to 320: 400 x 300 is scaled by 0.8 to 320 x 240.
    EXPECT_EQ(small.size(), QSize(320, 240));
    dialog.reset();

    // "Original" keeps the image's own size.
    account.uploads.clear();
    // Written after the first dialog was destroyed, since that stored its own index 3. The index 0
    // is "Original".
    QSettings().setValue(QStringLiteral("Flickr/resizeIndex"), 0);
    OpenReady({ ids[0] });
    PressUploadAndWaitForTheEnd();
    ASSERT_EQ(account.uploads.size(), 1);
    EXPECT_EQ(QImage::fromData(account.uploads[0].data).size(), QSize(400, 300));
}

TEST_F(UploadDialogTest, FailedLoadsAndRendersUploadNothingAndTheRunStillEnds)
{
    UseStandaloneHost();
    const QString broken = images.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(WriteFile(broken, QByteArray("not an image at all")));
    // The second file cannot be read as an image and the third asks for an output 1.0e9 pixels
    // wide, which cannot be rendered. The photos before and after them still have to be uploaded.
    const QList<int> ids
        = { AddJpeg("good.jpg", 24, 16), AddFile(broken), AddJpeg("huge.jpg", 24, 16, 1.0e9), AddJpeg("last.jpg", 8, 8) };
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();

    ASSERT_EQ(account.uploads.size(), 2);
    EXPECT_EQ(account.uploads[0].fileName, QStringLiteral("good.jpg"));
    EXPECT_EQ(account.uploads[1].fileName, QStringLiteral("last.jpg"));
    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_EQ(Shortfall(), QStringLiteral("2 of 4 photos uploaded"));
    ASSERT_EQ(presenter->shown.size(), 1);
    // Two line ends, one for each failed image, within a single report. Load and render errors go
    // to the error log presenter, not to the upload error box.
    EXPECT_EQ(presenter->shown[0].count(QLatin1Char('\n')), 2) << presenter->shown[0].toStdString();
    EXPECT_TRUE(presenter->shown[0].contains(broken));
}

// Selecting the set in the list is not enough to use it: without an id there is nothing to address
// an add request to, so the dialog creates a set of that name.
TEST_F(UploadDialogTest, AListedSetWithoutAnIdIsCreatedAndTheRunEnds)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 8, 8), AddJpeg("two.jpg", 8, 8) };
    // The service's list names the set but gives no id to add photos to.
    account.photosets = { { QString(), QStringLiteral("Trip") } };
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Trip"));
    OpenReady(ids);
    ASSERT_EQ(PhotosetBox()->currentIndex(), 0);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(Shortfall().isEmpty()) << Shortfall().toStdString();
    EXPECT_EQ(account.createdTitles, QStringList { "Trip" });
    // The first photo came with the creation and the second was added to the id the creation
    // returned.
    EXPECT_EQ(account.setPhotos.value(QStringLiteral("set-1")), QStringList({ "1001", "1002" }));
    boxes.clear();
    ASSERT_NE(Button("Close"), nullptr);
    QTest::mouseClick(Button("Close"), Qt::LeftButton);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UploadDialogTest, PhotosLeftOutOfTheSetOrThePoolAreCountedAndEachHasItsErrorLine)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 8, 8), AddJpeg("two.jpg", 8, 8), AddJpeg("three.jpg", 8, 8) };
    account.memberOf = QStringList { kGroupId };
    // Returning true makes the account send this reply instead of its own; false leaves the
    // request to the usual handling. Uploads are numbered from 1001 in order, so 1002 is two.jpg
    // and 1003 is three.jpg.
    account.intercept = [](const FakeHttpRequest& request, FakeHttpReply& reply) {
        const QString photo = request.Item(QStringLiteral("photo_id"));
        if (request.Call() == QLatin1String("flickr.photosets.addPhoto") && photo == QLatin1String("1002")) {
            reply = FakeFlickrAccount::FailReply(1, "Photoset not found");
            return true;
        }
        if (request.Call() == QLatin1String("flickr.groups.pools.add") && photo == QLatin1String("1003")) {
            reply = FakeFlickrAccount::FailReply(5, "Pool limit reached");
            return true;
        }
        return false;
    };
    // In the progress bar a number would stand in place of "%v".
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Trip %v"));
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    // The uploads carry no "of" because none is missing, while set and pool each lack one of
    // three. The "%v" in the title has to come through unchanged.
    EXPECT_EQ(Shortfall(), QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip %v', 2 of 3 added to the group pool"));
    EXPECT_FALSE(LabelContaining(QStringLiteral("All done!"))->isHidden());
    boxes.clear();
    ASSERT_NE(Button("Close"), nullptr);
    QTest::mouseClick(Button("Close"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Tolvan: Upload Errors"));
    // Empty parts are dropped, so the line end after the last message does not count as a line.
    const QStringList lines = boxes[0].text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2) << boxes[0].text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed to add photo two.jpg to the Trip %v Photoset. Photoset not found")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed to add photo three.jpg to the group pool. Pool limit reached")));
}

// --- The limits as shipped

TEST_F(UploadDialogTest, TheShippedIntervalAndTimeLimitAndTheirFallbacks)
{
    // Removes the fixture's 5 ms interval, so that the values read next are the shipped ones.
    ResetUploadDialogHooks();
    EXPECT_EQ(CurrentUploadDialogHooks().groupPollMilliseconds, 2000);
    EXPECT_EQ(CurrentUploadDialogHooks().uploadTimeLimitMilliseconds, 5 * 60 * 1000);

    struct Case {
        int poll;
        int limit;
        int expectedPoll;
        int expectedLimit;
    };
    // The two limits treat zero differently. An interval falls back to 2000 ms just when it is
    // negative, so 0 is kept; a time limit falls back to five minutes, 300000 ms, at zero as well
    // as below.
    const Case cases[] = {
        { -1, 0, 2000, 5 * 60 * 1000 },
        { 0, -5, 0, 5 * 60 * 1000 },
        { 5, 50, 5, 50 },
    };
    for (const Case& c : cases) {
        UploadDialogHooks hooks;
        hooks.groupPollMilliseconds = c.poll;
        hooks.uploadTimeLimitMilliseconds = c.limit;
        SetUploadDialogHooks(hooks);
        EXPECT_EQ(CurrentUploadDialogHooks().groupPollMilliseconds, c.expectedPoll) << c.poll;
        EXPECT_EQ(CurrentUploadDialogHooks().uploadTimeLimitMilliseconds, c.expectedLimit) << c.limit;
    }
}

TEST_F(UploadDialogTest, WithTheShippedTimeLimitAndSizeASlowUploadSucceeds)
{
    // The fixture's hooks leave the time limit as shipped.
    ASSERT_EQ(CurrentUploadDialogHooks().uploadTimeLimitMilliseconds, UploadDialogHooks().uploadTimeLimitMilliseconds);
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("wide.jpg", 800, 600) };
    // Far slower than a limit of a fraction of a second would allow.
    account.uploadDelayMilliseconds = 1000;
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(Shortfall().isEmpty()) << Shortfall().toStdString();
    ASSERT_EQ(account.uploads.size(), 1);
    // "Medium", the size the dialog starts with, brings the longer side to 640 pixels.
    EXPECT_EQ(QImage::fromData(account.uploads[0].data).size(), QSize(640, 480));
    boxes.clear();
    ASSERT_NE(Button("Close"), nullptr);
    QTest::mouseClick(Button("Close"), Qt::LeftButton);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UploadDialogTest, TheHooksTimeLimitStopsAnUploadThatIsNeverAnswered)
{
    UploadDialogHooks hooks = CurrentUploadDialogHooks();
    // Set before the dialog opens. A timed-out upload counts as a failed photo, so the run still
    // reaches "Done", with 0 of 1 uploaded.
    hooks.uploadTimeLimitMilliseconds = 100;
    SetUploadDialogHooks(hooks);
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 8, 8) };
    // From the first upload on, requests are accepted but not answered, so the time limit is what
    // ends the wait.
    account.holdUploadsAfter = 0;
    OpenReady(ids);
    PressUploadAndWaitForTheEnd();

    EXPECT_EQ(Bar()->text(), QStringLiteral("Done"));
    EXPECT_EQ(Shortfall(), QStringLiteral("0 of 1 photos uploaded"));
    boxes.clear();
    ASSERT_NE(Button("Close"), nullptr);
    QTest::mouseClick(Button("Close"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to upload photo one.jpg. The request took too long.\n"));
}

TEST_F(UploadDialogTest, AtTheShippedIntervalAJoiningUserIsAskedAboutAgain)
{
    UploadDialogHooks hooks = CurrentUploadDialogHooks();
    // Puts back the shipped interval in place of the fixture's 5 ms, so this test really waits for
    // a poll of that length.
    hooks.groupPollMilliseconds = UploadDialogHooks().groupPollMilliseconds;
    SetUploadDialogHooks(hooks);
    account.groupToJoin = kGroupId;
    OpenReady();
    // Set to the number of lists so far, which makes the very next one report membership. One poll
    // is enough, so the wait stays near a single interval.
    account.membershipAfterLists = account.groupLists;
    QLabel* join = LabelContaining(QStringLiteral("Join our Group!"));
    ASSERT_NE(join, nullptr);
    emit join->linkActivated(kWebSite + QStringLiteral("/groups/") + kGroupId + QStringLiteral("/"));
    ASSERT_TRUE(WaitUntil([this] { return !Box(QStringLiteral("Add to Tolvan group pool"))->isHidden(); },
        "the group box after one poll"));
    EXPECT_TRUE(join->isHidden());
}

TEST_F(UploadDialogTest, EachSizeChoiceGivesTheLongerSideItNames)
{
    OpenReady();
    // The -1 for "Original" stands for no limit on the longer side. The positions matter as well,
    // because the dialog stores the choice as an index.
    const std::pair<const char*, int> choices[] = { { "Original", -1 }, { "Large (1600 pixels long)", 1600 },
        { "Medium (640 pixels long)", 640 }, { "Small (320 pixels long)", 320 } };
    ASSERT_EQ(SizeBox()->count(), 4);
    for (int index = 0; index < 4; ++index) {
        SizeBox()->setCurrentIndex(index);
        EXPECT_EQ(SizeBox()->currentText(), QString::fromLatin1(choices[index].first));
        EXPECT_EQ(dialog->GetMaximumDimension(), choices[index].second) << choices[index].first;
    }
}

// A host that is not stand-alone: every image is the host's current one, under one document name.
class DocumentHost : public FakeHostAdapter {
public:
    // The same path for both ids makes the two output names collide, which is what forces the
    // numbering tested below.
    QString GetImagePath(int) override { return QStringLiteral("/documents/a.tif"); }
    QList<int> GetImageIDs() override { return { 0, 1 }; }
};

TEST_F(UploadDialogTest, AHostDocumentIsSavedAsAJpegThenNumberedAndCancelLeavesNothing)
{
    DocumentHost host;
    host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, 20, 10);
    host.image = std::make_shared<QVImageBuffer>(host.layerRect, 3, 1);
    // The filter is created on this host instead of the stand-alone one. The host is local to the
    // test, yet TearDown() destroys the filter later, so nothing there may rely on the host's
    // state.
    generalFilter = CreateGeneralFilter(&host, 0);
    ASSERT_NE(generalFilter, nullptr);
    host.imageParameters = gGeneralFilter->CurrentParameters();
    SetParameter(host.imageParameters, TolvanParameterKeys::kWidth, 0.0);
    SetParameter(host.imageParameters, TolvanParameterKeys::kHeight, 0.0);
    account.holdUploadsAfter = 0; // the first upload is never answered

    OpenReady({ 0, 1 });
    QTest::mouseClick(Button("Upload"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return account.uploads.size() == 1; }, "the first upload at the service"));
    const QString folder = dialog->RunFolder();
    // In Qt's permission flags, 0x0070 is read, write and execute for the group and 0x0007 the
    // same for others. None of these bits may be set.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0); // private to its owner
    EXPECT_EQ(account.uploads[0].fileName, QStringLiteral("a.jpg"));
    // The second image is already rendered while the first upload waits for its answer. Both come
    // from a.tif, so the second name gets the number 2.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({ "a.jpg", "a2.jpg" }));
    // The "Medium" limit of 640 pixels reduces larger images but does not enlarge this one.
    EXPECT_EQ(QImage::fromData(account.uploads[0].data).size(), QSize(20, 10));

    QTest::mouseClick(Button("Cancel"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Events are processed both before and after the dialog's destruction, so an upload of the
    // waiting a2.jpg started at either point would show in the count.
    SpinEventLoop(50);
    dialog.reset();
    SpinEventLoop(50);
    EXPECT_EQ(account.uploads.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UploadDialogTest, CancelWhileImagesRenderAndUploadSendsNothingMore)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 64, 48), AddJpeg("two.jpg", 64, 48), AddJpeg("three.jpg", 64, 48),
        AddJpeg("four.jpg", 64, 48) };
    OpenReady(ids);
    // The user cancels as soon as the first photo reaches the service, whatever renders then.
    account.onUpload = [this](int number) {
        // The click is posted to the event loop instead of being made inside the service's
        // callback. With the dialog as context, Qt drops the call if the dialog is gone by then.
        if (number == 1)
            QTimer::singleShot(0, dialog.get(), [this] { QTest::mouseClick(Button("Cancel"), Qt::LeftButton); });
    };
    QTest::mouseClick(Button("Upload"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return Closed(); }, "the dialog to close"));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The dialog still knows its folder after closing; the path is taken before the dialog is
    // destroyed.
    const QString folder = dialog->RunFolder();
    SpinEventLoop(50);
    dialog.reset();
    SpinEventLoop(50);
    EXPECT_EQ(account.uploads.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UploadDialogTest, CancelWhileOrganizingAddsNoFurtherPhoto)
{
    UseStandaloneHost();
    const QList<int> ids = { AddJpeg("one.jpg", 8, 8), AddJpeg("two.jpg", 8, 8), AddJpeg("three.jpg", 8, 8) };
    account.memberOf = QStringList { kGroupId };
    // The first pool add is held; the user cancels while it is awaited.
    service.SetHandler(QStringLiteral("flickr.groups.pools.add"), [](const FakeHttpRequest&) {
        FakeHttpReply held;
        // A held reply leaves the client waiting, which keeps the run in its organizing phase
        // until the dialog is closed.
        held.held = true;
        return held;
    });
    OpenReady(ids);
    // Without a photoset name the pool is the one target left, so the first organizing request is
    // the held one.
    PhotosetBox()->setEditText(QString());
    QTest::mouseClick(Button("Upload"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return account.Calls(QStringLiteral("flickr.groups.pools.add")) == 1; },
        "the first pool add at the service"));
    // This is the raw format: Qt replaces %p with the percentage when it draws the bar, and the
    // last % stands for itself.
    EXPECT_EQ(Bar()->format(), QStringLiteral("Organizing %p%"));
    const QString folder = dialog->RunFolder();

    dialog->close(); // the window's close control
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    SpinEventLoop(50);
    dialog.reset();
    SpinEventLoop(50);
    // One call and not three: closing the window ended the queue along with the request that was
    // waiting.
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.groups.pools.add")), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
