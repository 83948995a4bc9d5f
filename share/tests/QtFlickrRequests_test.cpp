// Method calls on the wire, request ids, refused endpoints and the life of replies.
#include "share/QtFlickr.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/RequestRecorder.h"
#include "testing/share/TestCredentials.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a running fake service, a client that holds the test token, and a recorder of
// what the client announces. Members are destroyed in reverse order: recorder, client, then the
// service they talk to.
class QtFlickrRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use
        // client and recorder without checking them for null.
        ASSERT_TRUE(service.Start());
        client = std::make_unique<QtFlickr>(TestApiKey(), TestSharedSecret(), service.Endpoints());
        client->setAuthToken(TestToken());
        recorder = std::make_unique<RequestRecorder>(*client);
    }

    FakePhotoService service { TestApiKey(), TestSharedSecret() };
    // Held by pointer because it is built after the service has started, and because one test
    // destroys it while requests are still pending.
    std::unique_ptr<QtFlickr> client;
    std::unique_ptr<RequestRecorder> recorder;
};

// Values that a careless encoder would let change the query's meaning or lose on the way.
QtfCall AwkwardCall()
{
    QtfCall call;
    call.method = QStringLiteral("tolvan.test.echo");
    // Each character tests one mistake: & = ? # would split or end the query, + could be read back
    // as a blank, and %41 would turn into "A" if its percent sign were not escaped to %25. The
    // last two characters need two and three bytes in UTF-8.
    call.args.insert(QStringLiteral("text"), QString::fromUtf8("a b&c=d+e%41/?#é€"));
    call.args.insert(QStringLiteral("Key With Space"), QStringLiteral("1"));
    return call;
}

// Names are sorted by character code, so the capital K comes before the small letters. api_sig
// would sort right after api_key, but it is computed from the other items and so is added at the
// end.
const QStringList kAwkwardOrder = { "Key With Space", "api_key", "auth_token", "method", "text", "api_sig" };
// Stops after "api_sig=" so that a test can append the signature it received. Blanks are written
// %20, not +, in names as well as in values.
const QByteArray kAwkwardQuery = "Key%20With%20Space=1&api_key=00112233445566778899aabbccddeeff"
                                 "&auth_token=72157-test-token&method=tolvan.test.echo"
                                 "&text=a%20b%26c%3Dd%2Be%2541%2F%3F%23%C3%A9%E2%82%AC&api_sig=";

TEST_F(QtFlickrRequests, GetSendsTheSortedEncodedQueryWithTheSignatureLast)
{
    client->getMethod(AwkwardCall(), QtfElementRequest());
    ASSERT_TRUE(recorder->WaitForCount(1));

    const FakeHttpRequest& request = service.Requests().last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/services/rest/");
    // Compares the raw bytes before any decoding. The signature is taken from the request itself,
    // so this line says nothing about its value; signatureValid covers that.
    EXPECT_EQ(request.rawQuery, kAwkwardQuery + request.apiSig.toLatin1());
    EXPECT_EQ(request.ItemNames(), kAwkwardOrder);
    // The round trip: after decoding, the service must hold exactly the text that the caller
    // passed in.
    EXPECT_EQ(request.Item(QStringLiteral("text")), AwkwardCall().args.value(QStringLiteral("text")));
    EXPECT_TRUE(request.signatureValid);
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(QtFlickrRequests, PostSendsTheSameTextAsAFormBody)
{
    client->postMethod(AwkwardCall(), QtfElementRequest());
    ASSERT_TRUE(recorder->WaitForCount(1));

    const FakeHttpRequest& request = service.Requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/services/rest/");
    // The arguments must travel in the body alone and not a second time in the address.
    EXPECT_TRUE(request.rawQuery.isEmpty());
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, kAwkwardQuery + request.apiSig.toLatin1());
    EXPECT_EQ(request.ItemNames(), kAwkwardOrder);
    EXPECT_EQ(request.Item(QStringLiteral("text")), AwkwardCall().args.value(QStringLiteral("text")));
    EXPECT_TRUE(request.signatureValid);
}

TEST_F(QtFlickrRequests, IdsCountAcrossTheKindsOfCallAndCarryTheUserData)
{
    // Just the addresses of these three matter. They are distinct pointers that must come back
    // untouched with the matching reply, and their values are never read.
    int first = 0;
    int second = 0;
    int third = 0;
    const QtfCall call { QStringLiteral("tolvan.test.echo"), QtfArguments() };
    // One counter serves GET, POST and upload alike. The recorder and the waits in these tests
    // depend on ids that start at 1 and leave no gaps.
    EXPECT_EQ(client->getMethod(call, QtfElementRequest(), &first), 1);
    EXPECT_EQ(client->postMethod(call, QtfElementRequest(), &second), 2);
    EXPECT_EQ(client->uploadPhoto(QtfUpload(), QtfElementRequest(), &third), 3);
    ASSERT_TRUE(recorder->WaitForCount(3));

    EXPECT_EQ(recorder->ById(1).userData, &first);
    EXPECT_EQ(recorder->ById(2).userData, &second);
    EXPECT_EQ(recorder->ById(3).userData, &third);
    // Code 0 with the text "No Errors" is how a successful request is announced, for uploads too.
    for (const FinishedRequest& finished : recorder->Finished()) {
        EXPECT_EQ(finished.error.code, 0);
        EXPECT_EQ(finished.error.message, "No Errors");
    }
}

TEST(QtFlickrEndpoints, AMissingOrPlainTextEndpointSendsNothing)
{
    FakePhotoService service(TestApiKey(), TestSharedSecret());
    ASSERT_TRUE(service.Start());
    // The fake listens on 127.0.0.1; named by another host over plain http it must not be used.
    PhotoServiceEndpoints endpoints = service.Endpoints();
    endpoints.rest = QUrl(QStringLiteral("http://service.test:%1").arg(service.Port()));
    // An empty address stands for one that was never configured. It must end in the same error as
    // the refused plain http address.
    endpoints.upload = QUrl();
    QtFlickr client(TestApiKey(), TestSharedSecret(), endpoints);
    client.setAuthToken(TestToken());
    RequestRecorder recorder(client);

    const QtfCall call { QStringLiteral("tolvan.test.echo"), QtfArguments() };
    // A refused call still returns an id, and its failure arrives later through the signal. The
    // caller thus has the id in hand before it hears of the result.
    const int get = client.getMethod(call, QtfElementRequest());
    const int post = client.postMethod(call, QtfElementRequest());
    const int upload = client.uploadPhoto(QtfUpload(), QtfElementRequest());
    // Nothing is announced before the call returns.
    EXPECT_TRUE(recorder.Finished().isEmpty());
    ASSERT_TRUE(recorder.WaitForCount(3));

    // Looked up by id, so the test does not depend on the order in which the three failures are
    // announced.
    for (const int id : { get, post, upload }) {
        EXPECT_EQ(recorder.ById(id).error.code, QtfError::NetworkError);
        EXPECT_EQ(recorder.ById(id).error.message, "The photo-sharing service address is not set up.");
    }
    EXPECT_TRUE(service.Requests().isEmpty());
}

TEST_F(QtFlickrRequests, RepliesAreFreedOnceAnnounced)
{
    const QtfCall call { QStringLiteral("tolvan.test.echo"), QtfArguments() };
    const int requests = 30;
    // Takes the three kinds in turn, which gives ten requests of each.
    for (int i = 0; i < requests; ++i) {
        if (i % 3 == 0)
            client->getMethod(call, QtfElementRequest());
        else if (i % 3 == 1)
            client->postMethod(call, QtfElementRequest());
        else
            client->uploadPhoto(QtfUpload(), QtfElementRequest());
    }
    ASSERT_TRUE(recorder->WaitForCount(requests));
    // Qt makes each reply a child of the manager that created it, so the manager's children show
    // which replies are still alive.
    QNetworkAccessManager* manager = client->networkAccessManager();
    // deleteLater() takes effect when its event is delivered. Sending the pending DeferredDelete
    // events by hand, with a null receiver for all objects, lets the wait see the replies go
    // without depending on the depth of the event loop.
    EXPECT_TRUE(WaitUntil([manager] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return manager->findChildren<QNetworkReply*>().isEmpty();
    }, "every network reply to be freed"));
}

TEST_F(QtFlickrRequests, DestroyingTheClientAbandonsPendingRequestsSilently)
{
    FakeHttpReply held;
    // A held reply keeps the request unanswered, so the calls below are still pending when the
    // client is destroyed.
    held.held = true;
    service.SetReply(QStringLiteral("tolvan.test.hold"), held);
    // Uploads carry no method name; the fake files their reply under "upload".
    service.SetReply(QStringLiteral("upload"), held);
    int announced = 0;
    // Context object of both connections. It is declared after the counter and so destroyed before
    // it, which ends the connections while the counter still exists.
    QObject receiver;
    QObject::connect(client.get(), &QtFlickr::requestFinished, &receiver, [&announced] { ++announced; });
    QObject::connect(client.get(), &QtFlickr::uploadProgress, &receiver, [&announced] { ++announced; });

    const QtfCall call { QStringLiteral("tolvan.test.hold"), QtfArguments() };
    client->getMethod(call, QtfElementRequest());
    client->postMethod(call, QtfElementRequest());
    // Waits until the service has both requests, so that their connections are truly in use when
    // the client goes away.
    ASSERT_TRUE(WaitUntil([this] { return service.Requests().size() == 2; }, "both requests at the service"));
    // Counting starts afresh here; what matters is that nothing is announced from the last upload
    // onwards.
    announced = 0;
    // The event loop does not run between this call and the destruction, so this adds a request
    // that has barely begun to the two already at the service.
    client->uploadPhoto(QtfUpload(), QtfElementRequest());
    client.reset();
    // Gives late events from the abandoned replies a chance to arrive before the counter is
    // checked.
    SpinEventLoop();

    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(recorder->Finished().isEmpty());
}

} // namespace
