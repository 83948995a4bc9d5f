// Asynchronous client of the photo-sharing service's REST interface: signed method calls, the
// signed browser authorization address and photo uploads.
#pragma once

#include "share/PhotoServiceSettings.h"
#include "share/QtfTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QtFlickrPrivate;

// Lives on the thread whose event loop runs it (the GUI thread). Every call returns its request
// id (1, 2, 3, ... per client, one counter for all kinds of call) before anything is sent; the
// answer comes later as exactly one requestFinished. Replies are freed once announced.
// Destroying the client abandons pending requests without a signal. Do not delete the client
// from a slot of requestFinished; use deleteLater.
//
// The client never logs, and no error text it gives holds the secret, the token, a signature or
// a query: network errors name addresses by scheme, host and path only.
class QtFlickr : public QObject {
    Q_OBJECT

public:
    // key: the application key; secret: the shared secret; endpoints: where requests go. A
    // request whose endpoint is missing or unusable (IsUsableServiceEndpoint) sends nothing and
    // finishes with code 1001.
    QtFlickr(const QString& key, const QString& secret, const PhotoServiceEndpoints& endpoints,
        QObject* parent = nullptr);
    ~QtFlickr() override;

    // From now on every method call and upload carries the token as "auth_token"; an empty token
    // leaves it out.
    void setAuthToken(const QString& token);

    // The signed address of the browser authorization page for the frob and permissions
    // ("write" for uploads). Sends nothing. Empty when the authorization endpoint is missing.
    QUrl authUrl(const QString& frob, const QString& perms) const;

    // Sign and send one method call by HTTP GET or POST; return its request id.
    int getMethod(const QtfCall& call, const QtfElementRequest& request, void* userData = nullptr);
    int postMethod(const QtfCall& call, const QtfElementRequest& request, void* userData = nullptr);

    // Sign and post a photo as a multipart form: a new photo when upload.photoId is empty,
    // otherwise a replacement of that photo. A file that cannot be read is sent as an empty part.
    int uploadPhoto(const QtfUpload& upload, const QtfElementRequest& request, void* userData = nullptr);

    // Stops a request still in flight: its requestFinished comes at once with code 1001 and
    // message. Nothing happens for a request that has been answered or a request id never sent.
    void abort(int reqId, const QString& message);

    // A multipart boundary: 15 characters from '1'..'9' and 'b'..'x', drawn from the system's
    // random source.
    static QByteArray makeBoundary();
    // Replaces the boundary source (tests). A drawn boundary that occurs in the body is drawn again.
    void setBoundarySource(std::function<QByteArray()> source);

    // The percent reported for an upload's progress: -1 when the total is unknown (negative), 0
    // when it is 0, else sent / total in percent rounded to the nearest, halves away from zero.
    static int uploadPercent(qint64 bytesSent, qint64 bytesTotal);

    // The manager that owns the replies in flight.
    QNetworkAccessManager* networkAccessManager() const;

signals:
    void requestFinished(int reqId, QtfResponse response, QtfError err, void* userData);
    void uploadProgress(int percent);

private:
    friend class QtFlickrPrivate;
    QtFlickrPrivate* d;
};
