// Asynchronous client of the photo-sharing service's REST interface.
#include "share/QtFlickr.h"

#include "share/QtFlickrPrivate.h"
#include "share/ServiceSignature.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

// Well under the 70 characters MIME allows for a boundary.
const int kBoundaryLength = 15;

} // namespace

QtFlickr::QtFlickr(
    const QString& key, const QString& secret, const PhotoServiceEndpoints& endpoints, QObject* parent)
    : QObject(parent)
    , d(new QtFlickrPrivate(this, key, secret, endpoints))
{
    // Receivers may queue the signal or record it in a QSignalSpy.
    qRegisterMetaType<QtfResponse>("QtfResponse");
    qRegisterMetaType<QtfError>("QtfError");
}

QtFlickr::~QtFlickr()
{
    // The private object has no Qt parent, so nothing else frees it. Its destructor disconnects
    // the pending replies before deleting the manager.
    delete d;
}

void QtFlickr::setAuthToken(const QString& token)
{
    // Read when a request is signed, so requests already sent keep the earlier token.
    d->token = token;
}

QUrl QtFlickr::authUrl(const QString& frob, const QString& perms) const
{
    if (!IsUsableServiceEndpoint(d->endpoints.authorization))
        return QUrl();
    QtfArguments arguments;
    arguments.insert(QStringLiteral("api_key"), d->apiKey);
    arguments.insert(QStringLiteral("frob"), frob);
    arguments.insert(QStringLiteral("perms"), perms);
    // Signed over the raw values; percent-encoding is applied only to the query below. An argument
    // added to one must be added to the other.
    const QByteArray signature = SignArguments(d->sharedSecret, arguments);
    // The items in this order; the frob comes from the network, so it is encoded and cannot add
    // items of its own.
    const QByteArray query = "api_key=" + QUrl::toPercentEncoding(d->apiKey) + "&perms="
        + QUrl::toPercentEncoding(perms) + "&frob=" + QUrl::toPercentEncoding(frob) + "&api_sig=" + signature;
    QUrl url = d->endpoints.authorization;
    url.setPath(QStringLiteral("/services/auth/"));
    // Strict mode takes the text as already encoded, so a frob "a&b" stays "a%26b".
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

int QtFlickr::getMethod(const QtfCall& call, const QtfElementRequest& request, void* userData)
{
    return d->SendMethod(call, request, userData, false);
}

int QtFlickr::postMethod(const QtfCall& call, const QtfElementRequest& request, void* userData)
{
    return d->SendMethod(call, request, userData, true);
}

int QtFlickr::uploadPhoto(const QtfUpload& upload, const QtfElementRequest& request, void* userData)
{
    return d->SendUpload(upload, request, userData);
}

void QtFlickr::abort(int reqId, const QString& message)
{
    // A request that failed before sending is not among the pending ones, so stopping it changes
    // nothing and its own failure still arrives.
    d->Abort(reqId, message);
}

QByteArray QtFlickr::makeBoundary()
{
    QRandomGenerator* random = QRandomGenerator::system();
    QByteArray boundary(kBoundaryLength, '\0');
    for (char& character : boundary) {
        const quint32 kind = random->generate();
        const quint32 pick = random->generate();
        // The low bit of one draw picks digit or letter, the other draw picks which. A pick of 25
        // gives '8' (25 % 9 = 7) or 'd' (25 % 23 = 2).
        character = (kind & 1u) ? char('1' + pick % 9) : char('b' + pick % 23);
    }
    return boundary;
}

void QtFlickr::setBoundarySource(std::function<QByteArray()> source)
{
    // An empty function restores the default, so uploads can call the source without checking it.
    d->boundarySource = source ? std::move(source) : std::function<QByteArray()>(&QtFlickr::makeBoundary);
}

int QtFlickr::uploadPercent(qint64 bytesSent, qint64 bytesTotal)
{
    if (bytesTotal < 0)
        return -1;
    // Keeps the division below from dividing by zero. Otherwise 1 of 8 bytes is 12.5, reported as
    // 13.
    if (bytesTotal == 0)
        return 0;
    // std::lround rounds halves away from zero.
    return int(std::lround(100.0 * double(bytesSent) / double(bytesTotal)));
}

QNetworkAccessManager* QtFlickr::networkAccessManager() const
{
    // Still owned by the client, which deletes it on destruction.
    return d->manager;
}
