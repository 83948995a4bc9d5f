// The upload dialog's account session without a window, against the fake service: authorization
// and lists, and reply objects that stop.
#include "share/PhotoAccountSession.h"
#include "share/PhotoServiceReply.h"
#include "share/QtFlickr.h"
#include "testing/share/AccountSessionTest.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/TestCredentials.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PhotoAccountSessionTest : public AccountSessionTest {
protected:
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

} // namespace
