// Test fake: the photo-sharing service on 127.0.0.1, checking signatures and serving canned XML.
#pragma once

#include "share/PhotoServiceSettings.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// One HTTP request as the fake received it.
struct FakeHttpRequest {
    struct Part {
        QString name;
        QString fileName;
        bool hasFileName = false;
        QByteArray contentType;
        QByteArray data;
    };

    QByteArray method;
    QByteArray path;
    // The query exactly as sent, without "?".
    QByteArray rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The decoded arguments in the order sent: query items (GET), form items (POST form) or the
    // text parts (multipart).
    QList<QPair<QString, QString>> items;
    // Every part of a multipart body, in order.
    QList<Part> parts;
    // "api_sig" as received, and whether it matches the test secret over the other items.
    QString apiSig;
    bool signatureValid = false;

    // The value of a header (case-insensitive name); empty when absent.
    QByteArray Header(const QByteArray& name) const;
    // The value of the first item of that name; empty when absent.
    QString Item(const QString& name) const;
    bool HasItem(const QString& name) const;
    // The names of the items in the order sent.
    QStringList ItemNames() const;
    // "method" for a REST call; "upload" or "replace" for an upload.
    QString Call() const;
};

// What the fake answers. held: no answer at all, the connection stays open; delayMilliseconds:
// the answer goes out that long after the request arrived.
struct FakeHttpReply {
    int status = 200;
    QByteArray body = "<rsp stat=\"ok\"></rsp>";
    bool held = false;
    int delayMilliseconds = 0;
};

class FakePhotoService : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    FakePhotoService(const QString& apiKey, const QString& sharedSecret, QObject* parent = nullptr);
    ~FakePhotoService() override;

    // Listens on 127.0.0.1 at a port the system picks.
    bool Start();
    quint16 Port() const;
    // "http://127.0.0.1:<port>".
    QUrl Endpoint() const;
    // All three services on this fake, with the given "Host" header for uploads.
    PhotoServiceEndpoints Endpoints(const QString& uploadHost = QStringLiteral("upload.test.invalid")) const;

    // The answer to a call (the "method" item, or "upload" / "replace"). Requests with a wrong
    // key or signature get the service's error 96 or 100 instead; calls without an answer of
    // their own get an empty "ok".
    void SetReply(const QString& call, const FakeHttpReply& reply);
    void SetHandler(const QString& call, Handler handler);

    const QList<FakeHttpRequest>& Requests() const { return received; }
    // Every "api_sig" seen so far.
    QStringList Signatures() const;

    // A port on 127.0.0.1 on which nothing listens (it was free a moment ago).
    static quint16 ClosedLoopbackPort();

signals:
    void requestReceived();

private:
    void Accept();
    void Read(QTcpSocket* socket);
    FakeHttpReply Answer(FakeHttpRequest& request);

    QString apiKey;
    QString sharedSecret;
    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> buffers;
    QMap<QString, Handler> handlers;
    QList<FakeHttpRequest> received;
};
