// The upload dialog's account session and upload run without a window, against the fake service:
// authorization and lists, reply objects that stop, and the run's uploads, photoset, pool,
// cancel and time limit.
#include "share/PhotoAccountSession.h"
#include "share/PhotoServiceReply.h"
#include "share/PhotoUploadRun.h"
#include "share/QtFlickr.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/TestCredentials.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PhotoAccountSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(preferences.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        QSettings().clear();
        ASSERT_TRUE(service.Start());
        session = std::make_unique<PhotoAccountSession>(
            TestApiKey(), TestSharedSecret(), service.Endpoints(), secrets);
    }
    void TearDown() override
    {
        session.reset();
        SpinEventLoop();
    }

    // Waits for the reply's one answer.
    std::pair<QtfResponse, QtfError> Answer(PhotoServiceReply* reply)
    {
        std::pair<QtfResponse, QtfError> answer;
        int answers = 0;
        QObject::connect(
            reply, &PhotoServiceReply::finished, [&](const QtfResponse& data, const QtfError& err) {
                answer = { data, err };
                ++answers;
            });
        EXPECT_TRUE(WaitUntil([&] { return answers > 0; }, "the reply's answer"));
        SpinEventLoop();
        EXPECT_EQ(answers, 1);
        return answer;
    }

    // A file of the run's folder to upload.
    QtfUpload File(const QString& name)
    {
        QtfUpload upload;
        upload.file = folder.filePath(name);
        QFile file(upload.file);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8 not much of a photo \xFF\xD9");
        return upload;
    }

    std::unique_ptr<PhotoUploadRun> Run(const QString& photosetTitle, bool addToGroup)
    {
        PhotoUploadRun::Options options;
        options.photosetTitle = [photosetTitle] { return photosetTitle; };
        options.addToGroup = [addToGroup] { return addToGroup; };
        options.groupId = QStringLiteral("12345678@N00");
        return std::make_unique<PhotoUploadRun>(session->requests(), options);
    }

    QTemporaryDir preferences;
    QTemporaryDir folder;
    FakePhotoService service { TestApiKey(), TestSharedSecret() };
    FakeFlickrAccount account { service };
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<PhotoAccountSession> session;
};

TEST_F(PhotoAccountSessionTest, AuthorizesThroughTheBrowserThenChecksTheTokenAndReadsTheLists)
{
    EXPECT_TRUE(session->LoadStoredToken().isEmpty());
    const auto frob = Answer(session->RequestFrob());
    ASSERT_EQ(frob.second.code, 0);
    EXPECT_EQ(PhotoAccountSession::FrobOf(frob.first), QStringLiteral("frob-1"));
    EXPECT_TRUE(session->AuthorizationAddress(QStringLiteral("frob-1"))
                    .toString()
                    .contains(QStringLiteral("perms=write")));

    const auto token = Answer(session->RequestToken(QStringLiteral("frob-1")));
    ASSERT_EQ(token.second.code, 0);
    EXPECT_EQ(session->AcceptToken(token.first), QStringLiteral("pat.example"));
    EXPECT_EQ(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")), TestToken());
    EXPECT_EQ(session->UserName(), QStringLiteral("pat.example"));

    const auto check = Answer(session->CheckToken());
    ASSERT_EQ(check.second.code, 0);
    EXPECT_TRUE(PhotoAccountSession::AllowsUploads(check.first));

    account.photosets = { { "72157-a", "Alps" }, { "72157-b", "Beach" } };
    const auto sets = Answer(session->RequestPhotosets());
    EXPECT_EQ(PhotoAccountSession::PhotosetsOf(sets.first),
        (QList<QPair<QString, QString>> { { "Alps", "72157-a" }, { "Beach", "72157-b" } }));
    account.memberOf = QStringList { QStringLiteral("12345678@N00") };
    const auto groups = Answer(session->RequestGroups());
    EXPECT_TRUE(PhotoAccountSession::IsMemberOf(groups.first, QStringLiteral("12345678@N00")));
    EXPECT_FALSE(PhotoAccountSession::IsMemberOf(groups.first, QStringLiteral("other@N00")));

    // A forgotten account sends no token again.
    session->ForgetAccount();
    EXPECT_TRUE(secrets->Get(QStringLiteral("Flickr"), QStringLiteral("token")).isEmpty());
    Answer(session->RequestFrob());
    EXPECT_FALSE(service.Requests().last().HasItem(QStringLiteral("auth_token")));
}

TEST_F(PhotoAccountSessionTest, AReplyThatIsStoppedOrRunsOutOfTimeAnswersOnceAsAFailure)
{
    service.SetHandler(QStringLiteral("flickr.photosets.getList"), [](const FakeHttpRequest&) {
        FakeHttpReply held;
        held.held = true;
        return held;
    });
    PhotoServiceReply* stopped = session->RequestPhotosets();
    ASSERT_TRUE(WaitUntil([&] { return service.Requests().size() == 1; }, "the list request at the service"));
    QList<QtfError> stoppedAnswers;
    QObject::connect(stopped, &PhotoServiceReply::finished,
        [&](const QtfResponse&, const QtfError& err) { stoppedAnswers << err; });
    stopped->abort(QStringLiteral("Stopped here."));
    ASSERT_EQ(stoppedAnswers.size(), 1); // at once
    EXPECT_EQ(stoppedAnswers[0].code, QtfError::NetworkError);
    EXPECT_EQ(stoppedAnswers[0].message, QStringLiteral("Stopped here."));

    PhotoServiceReply* slow = session->RequestPhotosets();
    slow->setTimeLimit(50);
    const auto answer = Answer(slow);
    EXPECT_EQ(answer.second.code, QtfError::NetworkError);
    EXPECT_EQ(answer.second.message, QStringLiteral("The request took too long."));
    EXPECT_EQ(stoppedAnswers.size(), 1);
}

TEST_F(PhotoAccountSessionTest, ARunUploadsEachFileOnceThenFillsTheExistingSetAndThePool)
{
    secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), TestToken());
    session->LoadStoredToken();
    Answer(session->CheckToken());
    account.refusedUploads = { 2 };
    PhotoUploadRun::Options options;
    options.photosetTitle = [] { return QStringLiteral("Beach"); };
    options.addToGroup = [] { return true; };
    options.photosetExists = true;
    options.photosetId = QStringLiteral("72157-b");
    options.groupId = QStringLiteral("12345678@N00");
    PhotoUploadRun run(session->requests(), options);
    int finished = 0;
    QList<int> organizing;
    QObject::connect(&run, &PhotoUploadRun::finished, [&] { ++finished; });
    QObject::connect(&run, &PhotoUploadRun::organizingStarted, [&](int steps) { organizing << steps; });

    run.Begin(4);
    const QtfUpload one = File(QStringLiteral("one.jpg"));
    const QtfUpload two = File(QStringLiteral("two.jpg"));
    const QtfUpload three = File(QStringLiteral("three.jpg"));
    run.Upload(one);
    run.Upload(two);
    run.CountWithoutUpload(); // an image that failed to render
    run.Upload(three);
    ASSERT_TRUE(WaitUntilDoneOrIdle([&] { return finished > 0; }, *session->requests(), "the run's end"));
    SpinEventLoop();

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(account.uploads.size(), 3);
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.create")), 0);
    EXPECT_EQ(account.setPhotos.value(QStringLiteral("72157-b")), QStringList({ "1001", "1002" }));
    EXPECT_EQ(account.poolPhotos, QStringList({ "1001", "1002" }));
    EXPECT_EQ(organizing, QList<int> { 4 });
    EXPECT_EQ(run.Errors(), QStringLiteral("Failed to upload photo two.jpg. Filetype was not recognised\n"));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(PhotoAccountSessionTest, CancelStopsTheUploadInFlightAndATimedOutUploadFailsAlone)
{
    account.holdUploadsAfter = 0; // no upload is ever answered
    {
        auto run = Run(QString(), false);
        int finished = 0;
        QObject::connect(run.get(), &PhotoUploadRun::finished, [&] { ++finished; });
        run->Begin(2);
        run->Upload(File(QStringLiteral("one.jpg")));
        run->Upload(File(QStringLiteral("two.jpg")));
        ASSERT_TRUE(WaitUntil([&] { return account.uploads.size() == 1; }, "the first upload at the service"));
        run->Cancel();
        SpinEventLoop(50);
        EXPECT_EQ(account.uploads.size(), 1);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(run->Errors().isEmpty());
    }

    account.uploads.clear();
    auto run = Run(QString(), false);
    run->SetUploadTimeLimit(50);
    int finished = 0;
    QObject::connect(run.get(), &PhotoUploadRun::finished, [&] { ++finished; });
    run->Begin(2);
    run->Upload(File(QStringLiteral("slow.jpg")));
    run->Upload(File(QStringLiteral("slower.jpg")));
    ASSERT_TRUE(WaitUntilDoneOrIdle([&] { return finished > 0; }, *session->requests(), "the run's end"));
    EXPECT_EQ(account.uploads.size(), 2);
    EXPECT_EQ(run->Errors(),
        QStringLiteral("Failed to upload photo slow.jpg. The request took too long.\n"
                       "Failed to upload photo slower.jpg. The request took too long.\n"));
    // Answered files go; the cancelled run's are left to the caller's folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({ "one.jpg", "two.jpg" }));
}

} // namespace
