// The user's account on the photo-sharing service as the upload dialog uses it: the stored
// token, the browser authorization, the token check and the lists of photosets and groups.
#pragma once

#include "share/PhotoServiceReply.h"
#include "share/PhotoServiceSettings.h"
#include "share/QtfTypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QtFlickr;
class SecretStore;

// Owns the client and its request replies. The token lives in the secret store (group "Flickr",
// key "token"); the user's name in the preference store's "Flickr/username". Every request
// answers through its own reply; the session keeps no request ids. GUI thread.
class PhotoAccountSession : public QObject {
    Q_OBJECT

public:
    PhotoAccountSession(const QString& apiKey, const QString& sharedSecret,
        const PhotoServiceEndpoints& endpoints, std::shared_ptr<SecretStore> secrets,
        QObject* parent = nullptr);
    ~PhotoAccountSession() override;

    QtFlickr* client() const { return flickr; }
    PhotoServiceRequests* requests() const { return sender; }

    // The stored token, which the session's requests carry from now on. One found in the
    // preference store (where older versions kept it) is moved to the secret store and removed
    // from the preferences once the secret store holds it.
    QString LoadStoredToken();
    QString Token() const { return token; }
    // The user's name as last received.
    QString UserName() const;
    // Drops the token (from the store too) and the user's name; nothing carries a token after it.
    void ForgetAccount();

    // --- Authorization. The replies' answers are read with the functions below.
    PhotoServiceReply* CheckToken();
    PhotoServiceReply* RequestFrob();
    // The browser page that authorizes the frob for uploads ("write").
    QUrl AuthorizationAddress(const QString& frob) const;
    PhotoServiceReply* RequestToken(const QString& frob);
    // A received token: carried from now on and stored, with the user's name; returns the name.
    QString AcceptToken(const QtfResponse& response);

    static QString FrobOf(const QtfResponse& response);
    // Whether a successful token check allows uploads.
    static bool AllowsUploads(const QtfResponse& response);

    // --- Lists
    PhotoServiceReply* RequestPhotosets();
    // (title, id) of each photoset in document order; nothing when titles and ids do not pair up.
    static QList<QPair<QString, QString>> PhotosetsOf(const QtfResponse& response);
    PhotoServiceReply* RequestGroups();
    static bool IsMemberOf(const QtfResponse& response, const QString& groupId);

private:
    void StoreToken(const QString& value);

    std::shared_ptr<SecretStore> secretStore;
    QtFlickr* flickr;
    PhotoServiceRequests* sender;
    QString token;
};
