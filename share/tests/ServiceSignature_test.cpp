// Signatures as the service recomputes them: literal digests, computed once outside this code,
// for method calls, uploads and the browser authorization address.
#include "share/QtFlickr.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/RequestRecorder.h"
#include "testing/share/TestCredentials.h"

#include <gtest/gtest.h>

namespace {

// One request and what must arrive for it. The rows are filled by position, so the order of the
// fields matters.
struct SignatureCase {
    const char* name;
    // Empty means that no token is set, and then auth_token must be missing from the request.
    QString token;
    // Chooses between uploadPhoto() and getMethod(); the method name is sent for the latter alone.
    bool upload;
    QtfArguments args;
    // Read for uploads only; when it is not empty, the upload replaces that photo.
    QString photoId;
    // The item names in the order they are sent, with api_sig at the end.
    QStringList itemOrder;
    const char* digest;
};

// Lets a table row list its arguments in place. The order of the pairs does not reach the wire:
// alpha is given before Zeta in one row and sent after it.
QtfArguments Args(std::initializer_list<std::pair<const char*, QString>> pairs)
{
    QtfArguments arguments;
    for (const auto& pair : pairs)
        arguments.insert(QString::fromUtf8(pair.first), pair.second);
    return arguments;
}

const QString kMethod = QStringLiteral("tolvan.test.echo");

TEST(ServiceSignature, DigestsAndOrderOnTheWire)
{
    // The digests are fixed to the exact input, so changing a name, value, key or token in a row
    // needs a new digest. In the row with the euro sign the signature is computed over "?" in its
    // place, while the item itself must still arrive unchanged.
    const SignatureCase cases[] = {
        { "an api_key argument is replaced by the key", QString(), false,
            Args({ { "api_key", "intruder" }, { "name", "value" } }), QString(),
            { "api_key", "method", "name", "api_sig" }, "a8195e2bc380edbe1842d937ce52be82" },
        { "an empty token is absent", QString(), false, Args({ { "a", "1" } }), QString(),
            { "a", "api_key", "method", "api_sig" }, "dc3fdc3b1f1d4d15741bc16ee447a136" },
        { "Z sorts before a", TestToken(), false, Args({ { "alpha", "a" }, { "Zeta", "z" } }), QString(),
            { "Zeta", "alpha", "api_key", "auth_token", "method", "api_sig" },
            "a37783ad97c61c82c2317b6354f228e7" },
        { "outside Latin-1 signs as ?", QString(), false, Args({ { "title", QString::fromUtf8("café €") } }),
            QString(), { "api_key", "method", "title", "api_sig" }, "97f4c68694262df49769c4172d780ef4" },
        { "a replacing upload signs photo_id", TestToken(), true, Args({ { "title", "x" } }),
            QStringLiteral("12345"), { "api_key", "auth_token", "photo_id", "title", "api_sig" },
            "25642fc13d4728d246697c26f444b59e" },
        { "a new upload has no method", TestToken(), true, Args({ { "title", "x" } }), QString(),
            { "api_key", "auth_token", "title", "api_sig" }, "b7f7cabcacc2471da8f8e870e74eef17" },
    };

    FakePhotoService service(TestApiKey(), TestSharedSecret());
    ASSERT_TRUE(service.Start());
    for (const SignatureCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new client for each row, so no token is carried over and one finished request is the
        // right number to wait for. The service is shared, which is why the last request is the
        // one looked at.
        QtFlickr client(TestApiKey(), TestSharedSecret(), service.Endpoints());
        RequestRecorder recorder(client);
        client.setAuthToken(test.token);
        if (test.upload)
            client.uploadPhoto(QtfUpload { QString(), test.photoId, test.args }, QtfElementRequest());
        else
            client.getMethod(QtfCall { kMethod, test.args }, QtfElementRequest());
        ASSERT_TRUE(recorder.WaitForCount(1));

        const FakeHttpRequest& request = service.Requests().last();
        // The literal digest catches a mistake that the client and the fake's own check might have
        // in common.
        EXPECT_EQ(request.apiSig, QLatin1String(test.digest));
        EXPECT_TRUE(request.signatureValid);
        EXPECT_EQ(request.ItemNames(), test.itemOrder);
        EXPECT_EQ(request.Item(QStringLiteral("api_key")), TestApiKey());
        EXPECT_EQ(recorder.Finished().first().error.code, 0);
        // Asks whether the item exists at all, because an auth_token sent with an empty value
        // would be wrong too.
        if (test.token.isEmpty()) {
            EXPECT_FALSE(request.HasItem(QStringLiteral("auth_token")));
        }
        // Arguments must arrive as given, except api_key: there the client's own key wins over
        // "intruder", as checked above.
        for (auto it = test.args.cbegin(); it != test.args.cend(); ++it) {
            if (it.key() != QLatin1String("api_key")) {
                EXPECT_EQ(request.Item(it.key()), it.value()) << qPrintable(it.key());
            }
        }
    }
}

TEST(ServiceSignature, AuthorizationAddressIsExact)
{
    PhotoServiceEndpoints endpoints;
    endpoints.authorization = QUrl(QStringLiteral("https://auth.service.test"));
    const QtFlickr client(TestApiKey(), TestSharedSecret(), endpoints);

    // Unlike method calls, the address lists its items unsorted: api_key, perms, frob, then
    // api_sig. The fully encoded form is compared so that escapes such as %26 stay visible in the
    // text.
    EXPECT_EQ(
        client.authUrl(QStringLiteral("frob-123"), QStringLiteral("write")).toString(QUrl::FullyEncoded),
        QStringLiteral("https://auth.service.test/services/auth/?api_key=00112233445566778899aabbccddeeff"
                       "&perms=write&frob=frob-123&api_sig=2c531ee14bce896ab9a8c498d95196ab"));
    // A frob is signed as received but cannot add items of its own to the address.
    EXPECT_EQ(client.authUrl(QStringLiteral("72157&perms=delete"), QStringLiteral("write"))
                  .toString(QUrl::FullyEncoded),
        QStringLiteral("https://auth.service.test/services/auth/?api_key=00112233445566778899aabbccddeeff"
                       "&perms=write&frob=72157%26perms%3Ddelete&api_sig=d29078c749ab20296897e45608924bcc"));

    // Without an authorization address the result is an empty URL, not a partial one, so a caller
    // can test it with isEmpty().
    const QtFlickr unconfigured(TestApiKey(), TestSharedSecret(), PhotoServiceEndpoints());
    EXPECT_TRUE(unconfigured.authUrl(QStringLiteral("frob-123"), QStringLiteral("write")).isEmpty());
}

} // namespace
