// Signing, sending and answering the requests of QtFlickr.
#include "share/QtFlickrPrivate.h"

#include "share/AddressRedaction.h"
#include "share/QtFlickr.h"
#include "share/ServiceReplyParser.h"
#include "share/ServiceSignature.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

const char* const kRestPath = "/services/rest/";
const char* const kUploadPath = "/services/upload/";
const char* const kReplacePath = "/services/replace/";
// A source that keeps drawing boundaries found in the body is broken; give up rather than spin.
const int kBoundaryAttempts = 100;

QString NotSetUpMessage()
{
    return QStringLiteral("The photo-sharing service address is not set up.");
}

QUrl ServiceUrl(const QUrl& endpoint, const char* path)
{
    QUrl url = endpoint;
    url.setPath(QLatin1String(path));
    return url;
}

// The file's own name for the part header: the folders stay on this machine, and the characters
// that would end the quoted value or the header line are escaped.
QByteArray PartFileName(const QString& path)
{
    QByteArray name = QFileInfo(path).fileName().toUtf8();
    name.replace('"', "%22");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    return name;
}

void AppendTextPart(QByteArray& body, const QByteArray& boundary, const QString& name, const QString& value)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    body += value.toUtf8();
    body += "\r\n";
}

QByteArray UploadBody(const QByteArray& boundary, const QtfArguments& arguments, const QByteArray& signature,
    const QByteArray& fileName, const QByteArray& fileBytes)
{
    QByteArray body;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        AppendTextPart(body, boundary, it.key(), it.value());
    AppendTextPart(body, boundary, QStringLiteral("api_sig"), QString::fromLatin1(signature));
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"photo\"; filename=\"" + fileName + "\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += fileBytes;
    body += "\r\n--" + boundary + "--\r\n\r\n";
    return body;
}

} // namespace

QtFlickrPrivate::QtFlickrPrivate(
    QtFlickr* owner, const QString& key, const QString& secret, const PhotoServiceEndpoints& endpoints)
    : apiKey(key)
    , sharedSecret(secret)
    , endpoints(endpoints)
    , manager(new QNetworkAccessManager(this))
    , q(owner)
    , boundarySource(&QtFlickr::makeBoundary)
{
    connect(manager, &QNetworkAccessManager::finished, this, &QtFlickrPrivate::replyFinished);
}

QtFlickrPrivate::~QtFlickrPrivate()
{
    // Abandoned requests end without a signal: nothing that the manager or a reply says while
    // they are torn down may reach this half-destroyed object.
    manager->disconnect(this);
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        it.key()->disconnect(this);
    delete manager;
}

QtfArguments QtFlickrPrivate::SignedArguments(const QtfArguments& arguments) const
{
    QtfArguments signedArguments = arguments;
    signedArguments.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        signedArguments.insert(QStringLiteral("auth_token"), token);
    return signedArguments;
}

int QtFlickrPrivate::SendMethod(
    const QtfCall& call, const QtfElementRequest& request, void* userData, bool post)
{
    if (!IsUsableServiceEndpoint(endpoints.rest))
        return FailLater(NotSetUpMessage(), userData);
    QtfArguments arguments = SignedArguments(call.args);
    arguments.insert(QStringLiteral("method"), call.method);
    const QByteArray query = SignedQuery(arguments, SignArguments(sharedSecret, arguments));
    QUrl url = ServiceUrl(endpoints.rest, kRestPath);
    QNetworkReply* reply;
    if (post) {
        QNetworkRequest networkRequest(url);
        networkRequest.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        reply = manager->post(networkRequest, query);
    } else {
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        reply = manager->get(QNetworkRequest(url));
    }
    return Remember(reply, request, userData);
}

int QtFlickrPrivate::SendUpload(const QtfUpload& upload, const QtfElementRequest& request, void* userData)
{
    if (!IsUsableServiceEndpoint(endpoints.upload))
        return FailLater(NotSetUpMessage(), userData);
    QtfArguments arguments = SignedArguments(upload.args);
    if (!upload.photoId.isEmpty())
        arguments.insert(QStringLiteral("photo_id"), upload.photoId);
    const QByteArray signature = SignArguments(sharedSecret, arguments);

    // An unreadable file is sent as an empty part; the service's answer decides.
    QByteArray fileBytes;
    if (!upload.file.isEmpty()) {
        QFile file(upload.file);
        if (file.open(QIODevice::ReadOnly))
            fileBytes = file.readAll();
    }
    const QByteArray fileName = PartFileName(upload.file);

    // Every boundary line: one per argument, the signature, the file and the closing line.
    const int boundaryLines = arguments.size() + 3;
    QByteArray boundary;
    QByteArray body;
    for (int attempt = 0; attempt < kBoundaryAttempts; ++attempt) {
        const QByteArray candidate = boundarySource();
        if (candidate.isEmpty())
            continue;
        QByteArray candidateBody = UploadBody(candidate, arguments, signature, fileName, fileBytes);
        if (candidateBody.count(candidate) == boundaryLines) {
            boundary = candidate;
            body = std::move(candidateBody);
            break;
        }
    }
    if (boundary.isEmpty())
        return FailLater(QStringLiteral("No multipart boundary could be found for the upload."), userData);

    QNetworkRequest networkRequest(
        ServiceUrl(endpoints.upload, upload.photoId.isEmpty() ? kUploadPath : kReplacePath));
    networkRequest.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    const QString host = ValidHostHeader(endpoints.uploadHost);
    if (!host.isEmpty())
        networkRequest.setRawHeader("Host", host.toLatin1());
    QNetworkReply* reply = manager->post(networkRequest, body);
    connect(reply, &QNetworkReply::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    return Remember(reply, request, userData);
}

int QtFlickrPrivate::Remember(QNetworkReply* reply, const QtfElementRequest& request, void* userData)
{
    PendingRequest pending;
    pending.userData = userData;
    pending.request = request;
    pending.id = ++requestCounter;
    requests.insert(reply, pending);
    return pending.id;
}

int QtFlickrPrivate::FailLater(const QString& message, void* userData)
{
    const int id = ++requestCounter;
    // Bound to this object: a client destroyed first announces nothing.
    QTimer::singleShot(0, this, [this, id, message, userData] {
        emit q->requestFinished(id, QtfResponse(), QtfError { QtfError::NetworkError, message }, userData);
    });
    return id;
}

void QtFlickrPrivate::Abort(int id, const QString& message)
{
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        if (it->id != id)
            continue;
        it->abortMessage = message.isEmpty() ? QStringLiteral("The request was stopped.") : message;
        QNetworkReply* const reply = it.key();
        // Finishes the reply at once, through replyFinished.
        reply->abort();
        return;
    }
}

void QtFlickrPrivate::replyFinished(QNetworkReply* reply)
{
    // A stopped reply is closed: nothing to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    response.clear();
    error = QtfError { QtfError::NoError, QStringLiteral("No Errors") };
    const auto pending = requests.constFind(reply);
    if (pending != requests.cend() && !pending->abortMessage.isEmpty()) {
        error = QtfError { QtfError::NetworkError, pending->abortMessage };
    } else if (reply->error() != QNetworkReply::NoError) {
        // Qt's text names the whole request address, which for GET holds the token and signature.
        error = QtfError { QtfError::NetworkError, CutAddressesToPath(reply->errorString(), reply->url()) };
    } else {
        ParseServiceReply(
            body, pending != requests.cend() ? pending->request : QtfElementRequest(), response, error);
    }
    int id = 0;
    void* userData = nullptr;
    if (pending != requests.cend()) {
        id = pending->id;
        userData = pending->userData;
        requests.remove(reply);
    }
    // Freed from the event loop once the receivers are done with this turn; a reply is never kept
    // (an upload's holds its whole body).
    reply->deleteLater();
    emit q->requestFinished(id, response, error, userData);
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit q->uploadProgress(QtFlickr::uploadPercent(bytesSent, bytesTotal));
}
