// One reply object per request to the photo-sharing service, in place of request ids that a
// caller matches by hand.
#pragma once

#include "share/QtfTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QtFlickr;

// The answer to one request. finished comes exactly once: from the event loop (never inside the
// call that sent the request), or inside abort; the reply then deletes itself later. A caller that loses
// interest disconnects or deletes the reply, and the answer goes nowhere.
class PhotoServiceReply : public QObject {
    Q_OBJECT

public:
    int id() const { return requestId; }
    bool isFinished() const { return done; }
    // Stops the request: finished comes at once with code 1001 and message.
    void abort(const QString& message);
    // From now on the request may take at most milliseconds; after that it is stopped with
    // "The request took too long." (a new limit restarts the count). 0 or less: no limit.
    void setTimeLimit(int milliseconds);

signals:
    void finished(const QtfResponse& response, const QtfError& error);

private:
    friend class PhotoServiceRequests;
    PhotoServiceReply(QtFlickr* client, int id, QObject* parent);
    void finish(const QtfResponse& response, const QtfError& error);

    QPointer<QtFlickr> client;
    int requestId = 0;
    bool done = false;
    QTimer limit;
};

// Sends requests through a client and answers each through its own PhotoServiceReply. The
// client's requestFinished must reach nobody else who counts on the ids. GUI thread.
class PhotoServiceRequests : public QObject {
    Q_OBJECT

public:
    explicit PhotoServiceRequests(QtFlickr* client, QObject* parent = nullptr);

    QtFlickr* client() const { return flickr; }
    PhotoServiceReply* get(const QtfCall& call, const QtfElementRequest& request);
    PhotoServiceReply* post(const QtfCall& call, const QtfElementRequest& request);
    PhotoServiceReply* upload(const QtfUpload& upload, const QtfElementRequest& request);
    // Stops every request still in flight (their replies finish with code 1001 and message).
    void abortAll(const QString& message);
    // How many requests sent through here have not been answered yet.
    int Unanswered() const;

private:
    PhotoServiceReply* Track(int id);
    void Answer(int id, const QtfResponse& response, const QtfError& error);

    QtFlickr* flickr;
    QHash<int, QPointer<PhotoServiceReply>> pending;
};
