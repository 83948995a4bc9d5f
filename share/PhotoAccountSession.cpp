// The account session of the upload dialog.
#include "share/PhotoAccountSession.h"

#include "base/PreferenceWrite.h"
#include "share/QtFlickr.h"
#include "share/SecretStore.h"

#include <QSettings>

#include <algorithm>

namespace {

// Keeps the token of one account in step between the session's own copy, the secret store and the
// client that sends it. LoadStoredToken fills only the session's copy, and CheckToken then hands
// it to the client. A new authorization runs through RequestFrob, AuthorizationAddress,
// RequestToken and AcceptToken; each needs what the one before it produced. The Request functions
// return a reply at once, and the static functions read the response that the reply delivers
// later. The user's name is not cached but read from the preferences on demand.
const char* const kGroup = "Flickr";
const char* const kTokenKey = "token";
const char* const kUserNameKey = "username";

// Occurrences of a requested element in document order (the response keeps the last first).
QList<QtfElement> InDocumentOrder(const QtfResponse& data, const QString& name)
{
    QList<QtfElement> elements = data.values(name);
    std::reverse(elements.begin(), elements.end());
    return elements;
}

} // namespace

// The client is created before the sender that connects to it, which follows the order of the
// member declarations. Both are children of the session, so QObject deletes them.
PhotoAccountSession::PhotoAccountSession(const QString& apiKey, const QString& sharedSecret,
    const PhotoServiceEndpoints& endpoints, std::shared_ptr<SecretStore> secrets, QObject* parent)
    : QObject(parent)
    , secretStore(std::move(secrets))
    , flickr(new QtFlickr(apiKey, sharedSecret, endpoints, this))
    , sender(new PhotoServiceRequests(flickr, this))
{
}

// Requests still pending are abandoned with the client, without an answer.
PhotoAccountSession::~PhotoAccountSession() = default;

// A token in the preferences takes precedence over the one in the secret store, which is read only
// when the preferences gave none.
QString PhotoAccountSession::LoadStoredToken()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    const QString plain = settings.value(QLatin1String(kTokenKey)).toString();
    token.clear();
    // Testing for the key rather than for a non-empty value lets an empty leftover entry be
    // removed too.
    if (settings.contains(QLatin1String(kTokenKey))) {
        // An empty value skips the store, so it cannot overwrite a token held there. When Set
        // fails the entry stays in the preferences, and the next load tries the move again.
        if (plain.isEmpty() || secretStore->Set(QLatin1String(kGroup), QLatin1String(kTokenKey), plain))
            WritePreferences([](QSettings& preferences) {
                preferences.beginGroup(QLatin1String(kGroup));
                preferences.remove(QLatin1String(kTokenKey));
            });
        // Taken even when the move failed, so the account stays usable in this session.
        token = plain;
    }
    if (token.isEmpty())
        token = secretStore->Get(QLatin1String(kGroup), QLatin1String(kTokenKey));
    return token;
}

QString PhotoAccountSession::UserName() const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    return settings.value(QLatin1String(kUserNameKey)).toString();
}

void PhotoAccountSession::ForgetAccount()
{
    token.clear();
    secretStore->Remove(QLatin1String(kGroup), QLatin1String(kTokenKey));
    WritePreferences([](QSettings& settings) {
        settings.beginGroup(QLatin1String(kGroup));
        settings.remove(QLatin1String(kTokenKey));
        settings.remove(QLatin1String(kUserNameKey));
    });
    // The dropped account's token goes nowhere from now on.
    flickr->setAuthToken(QString());
}

// The session's copy is set whatever the store answers, so the current session can go on with the
// token.
void PhotoAccountSession::StoreToken(const QString& value)
{
    token = value;
    secretStore->Set(QLatin1String(kGroup), QLatin1String(kTokenKey), value);
}

PhotoServiceReply* PhotoAccountSession::CheckToken()
{
    // Must come before the request is sent, since the client adds the token it holds at that time.
    flickr->setAuthToken(token);
    return sender->get(
        { QStringLiteral("flickr.auth.checkToken"), {} }, { { QStringLiteral("perms"), QString() } });
}

PhotoServiceReply* PhotoAccountSession::RequestFrob()
{
    return sender->get(
        { QStringLiteral("flickr.auth.getFrob"), {} }, { { QStringLiteral("frob"), QString() } });
}

QUrl PhotoAccountSession::AuthorizationAddress(const QString& frob) const
{
    return flickr->authUrl(frob, QStringLiteral("write"));
}

PhotoServiceReply* PhotoAccountSession::RequestToken(const QString& frob)
{
    return sender->get({ QStringLiteral("flickr.auth.getToken"), { { QStringLiteral("frob"), frob } } },
        { { QStringLiteral("token"), QString() },
            { QStringLiteral("user"), QStringLiteral("username,fullname") } });
}

// Meant for the successful answer to RequestToken: a response without a token element would
// replace the stored token with an empty one.
QString PhotoAccountSession::AcceptToken(const QtfResponse& response)
{
    const QString received = response.value(QStringLiteral("token")).text;
    const QString userName = response.value(QStringLiteral("user")).attrs.value(QStringLiteral("username"));
    flickr->setAuthToken(received);
    WritePreferences([&userName](QSettings& settings) {
        settings.beginGroup(QLatin1String(kGroup));
        settings.setValue(QLatin1String(kUserNameKey), userName);
    });
    StoreToken(received);
    return userName;
}

QString PhotoAccountSession::FrobOf(const QtfResponse& response)
{
    return response.value(QStringLiteral("frob")).text;
}

bool PhotoAccountSession::AllowsUploads(const QtfResponse& response)
{
    // A substring test: "write" passes, while "read" or a missing element gives false.
    return response.value(QStringLiteral("perms")).text.contains(QStringLiteral("write"));
}

PhotoServiceReply* PhotoAccountSession::RequestPhotosets()
{
    return sender->get({ QStringLiteral("flickr.photosets.getList"), {} },
        { { QStringLiteral("photoset"), QStringLiteral("id") }, { QStringLiteral("title"), QString() } });
}

// Titles and ids arrive as two separate lists and are matched by index: titles A, B with ids 1, 2
// give (A, 1), (B, 2).
QList<QPair<QString, QString>> PhotoAccountSession::PhotosetsOf(const QtfResponse& response)
{
    const QList<QtfElement> titles = InDocumentOrder(response, QStringLiteral("title"));
    const QList<QtfElement> sets = InDocumentOrder(response, QStringLiteral("photoset"));
    QList<QPair<QString, QString>> photosets;
    // With two titles and three sets there is no telling which title is absent, so no pair is
    // given rather than a wrong one.
    if (titles.size() != sets.size())
        return photosets;
    for (int i = 0; i < titles.size(); ++i)
        photosets.append({ titles[i].text, sets[i].attrs.value(QStringLiteral("id")) });
    return photosets;
}

PhotoServiceReply* PhotoAccountSession::RequestGroups()
{
    return sender->get({ QStringLiteral("flickr.groups.pools.getGroups"), {} },
        { { QStringLiteral("group"), QStringLiteral("nsid") } });
}

bool PhotoAccountSession::IsMemberOf(const QtfResponse& response, const QString& groupId)
{
    for (const QtfElement& group : response.values(QStringLiteral("group"))) {
        // The comparison is exact and case-sensitive.
        if (group.attrs.value(QStringLiteral("nsid")) == groupId)
            return true;
    }
    return false;
}
