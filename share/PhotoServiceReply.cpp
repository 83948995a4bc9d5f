// Reply objects of the photo-sharing client.
#include "share/PhotoServiceReply.h"

#include "share/QtFlickr.h"

#include <QCoreApplication>

// Turns the client's single requestFinished signal, which carries an id, into one finished signal
// per reply object. PhotoServiceRequests sends a request, files the reply under its id in Track,
// and Answer later takes it out and finishes it. Abort and the time limit end in the same finish,
// whose done flag lets only the first outcome through.
PhotoServiceReply::PhotoServiceReply(QtFlickr* client_, int id, QObject* parent)
    : QObject(parent)
    , client(client_)
    , requestId(id)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this,
        [this] { abort(QCoreApplication::translate("ToFlickrDialog", "The request took too long.")); });
}

void PhotoServiceReply::abort(const QString& message)
{
    if (done)
        return;
    // The client may answer during this call, which finishes the reply through Answer; hence the
    // second look at done below.
    if (client)
        client->abort(requestId, message);
    // A request the client no longer holds (not sent, or its answer is on its way) ends here.
    if (!done)
        finish(QtfResponse(), QtfError { QtfError::NetworkError, message });
}

void PhotoServiceReply::setTimeLimit(int milliseconds)
{
    if (done)
        return;
    if (milliseconds > 0)
        limit.start(milliseconds);
    else
        limit.stop();
}

void PhotoServiceReply::finish(const QtfResponse& response, const QtfError& error)
{
    if (done)
        return;
    // Set before the signal, so a slot that calls abort or setTimeLimit on this reply has no
    // effect.
    done = true;
    limit.stop();
    emit finished(response, error);
    // Deferred, because slots and callers further up the stack may still be using the reply.
    deleteLater();
}

PhotoServiceRequests::PhotoServiceRequests(QtFlickr* client, QObject* parent)
    : QObject(parent)
    , flickr(client)
{
    connect(flickr, &QtFlickr::requestFinished, this,
        [this](int id, QtfResponse response, QtfError error, void*) { Answer(id, response, error); });
}

PhotoServiceReply* PhotoServiceRequests::get(const QtfCall& call, const QtfElementRequest& request)
{
    return Track(flickr->getMethod(call, request));
}

PhotoServiceReply* PhotoServiceRequests::post(const QtfCall& call, const QtfElementRequest& request)
{
    return Track(flickr->postMethod(call, request));
}

PhotoServiceReply* PhotoServiceRequests::upload(const QtfUpload& upload, const QtfElementRequest& request)
{
    return Track(flickr->uploadPhoto(upload, request));
}

void PhotoServiceRequests::abortAll(const QString& message)
{
    // Works on a copy, since each abort can remove entries from pending. The guarded pointers turn
    // null if a slot deletes another reply meanwhile.
    const QList<QPointer<PhotoServiceReply>> replies = pending.values();
    for (const QPointer<PhotoServiceReply>& reply : replies) {
        if (reply)
            reply->abort(message);
    }
}

int PhotoServiceRequests::Unanswered() const
{
    int count = 0;
    // A reply that finished without passing through Answer stays listed until it is destroyed, so
    // finished ones are skipped here.
    for (const QPointer<PhotoServiceReply>& reply : pending)
        count += reply && !reply->isFinished() ? 1 : 0;
    return count;
}

PhotoServiceReply* PhotoServiceRequests::Track(int id)
{
    auto* reply = new PhotoServiceReply(flickr, id, this);
    pending.insert(id, reply);
    // Covers a caller deleting its reply early: a late answer then finds no entry.
    connect(reply, &QObject::destroyed, this, [this, id] { pending.remove(id); });
    return reply;
}

void PhotoServiceRequests::Answer(int id, const QtfResponse& response, const QtfError& error)
{
    // An unknown id yields a null pointer, and the answer is dropped.
    const QPointer<PhotoServiceReply> reply = pending.take(id);
    if (reply)
        reply->finish(response, error);
}
