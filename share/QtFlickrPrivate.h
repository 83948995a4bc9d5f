// The working part of QtFlickr: the network manager, the pending requests and reply handling.
#pragma once

#include "share/PhotoServiceSettings.h"
#include "share/QtfTypes.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QtFlickr;

// What the client remembers of a request until its reply finishes.
struct PendingRequest {
    void* userData = nullptr;
    QtfElementRequest request;
    int id = 0;
    // Set when the request was stopped: the failure's message.
    QString abortMessage;
};

// Owned by its QtFlickr (no Qt parent); owns the network manager, which owns the replies.
class QtFlickrPrivate : public QObject {
    Q_OBJECT

public:
    QtFlickrPrivate(
        QtFlickr* owner, const QString& key, const QString& secret, const PhotoServiceEndpoints& endpoints);
    ~QtFlickrPrivate() override;

    // The argument map of a call or upload: the caller's arguments with "api_key" and, when a
    // token is set, "auth_token" put in (replacing arguments of the same names).
    QtfArguments SignedArguments(const QtfArguments& arguments) const;

    int SendMethod(const QtfCall& call, const QtfElementRequest& request, void* userData, bool post);
    int SendUpload(const QtfUpload& upload, const QtfElementRequest& request, void* userData);

    // Remembers the reply under a new request id and returns the id.
    int Remember(QNetworkReply* reply, const QtfElementRequest& request, void* userData);
    // A request that cannot be sent: a new id whose failure is announced from the event loop.
    int FailLater(const QString& message, void* userData);
    // Stops the request in flight under id; its answer is the failure with message.
    void Abort(int id, const QString& message);

    QString token;
    QString apiKey;
    QString sharedSecret;
    PhotoServiceEndpoints endpoints;
    QNetworkAccessManager* manager;
    QtfResponse response;
    QMap<QNetworkReply*, PendingRequest> requests;
    QtfError error;
    QtFlickr* q;
    int requestCounter = 0;
    std::function<QByteArray()> boundarySource;

public slots:
    void replyFinished(QNetworkReply* reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
};
