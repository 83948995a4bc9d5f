// Test fake: one user's account on the fake photo-sharing service: authorization (frob, token,
// token check), photosets, group membership and pool, and uploads, with failures to order.
#pragma once

#include "testing/share/FakePhotoService.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class FakeFlickrAccount {
public:
    // Installs its handlers on the service; the service must outlive it.
    explicit FakeFlickrAccount(FakePhotoService& service);

    // --- What the account answers
    QString frob = QStringLiteral("frob-1");
    QString token; // handed out by getToken; TestToken() unless changed
    QString userName = QStringLiteral("pat.example");
    QString perms = QStringLiteral("write");
    bool frobFails = false;
    bool tokenFails = false;
    // Tokens the token check refuses (besides a missing one).
    QStringList rejectedTokens;
    // The photoset list: (id, title) in document order. listBody, when set, is sent instead.
    QList<QPair<QString, QString>> photosets;
    QByteArray listBody;
    // Group ids the user belongs to; membershipAfterLists adds groupToJoin once that many group
    // lists have been answered.
    QStringList memberOf;
    QString groupToJoin;
    int membershipAfterLists = -1;
    // 1-based numbers of uploads the service refuses.
    QList<int> refusedUploads;
    bool createFails = false;
    // Called as each upload arrives, before it is answered.
    std::function<void(int number)> onUpload;
    // When set, uploads after this many are held (never answered).
    int holdUploadsAfter = -1;
    // Every upload's answer goes out this long after the upload arrived.
    int uploadDelayMilliseconds = 0;
    // Asked first about every request of the account's calls: when it returns true, the reply it
    // filled in is the answer and the account itself neither answers nor records the request.
    std::function<bool(const FakeHttpRequest& request, FakeHttpReply& reply)> intercept;

    // --- What the account received
    struct Upload {
        QString fileName;
        QByteArray data;
        QMap<QString, QString> arguments;
    };
    QList<Upload> uploads;
    int groupLists = 0;
    // Photo ids in the order they reached each photoset (by id); created sets' ids are "set-<n>".
    QMap<QString, QStringList> setPhotos;
    QStringList createdTitles;
    QStringList poolPhotos;
    int Calls(const QString& method) const;

    // The service's answers: "ok" around the inner elements, and "fail" with an error.
    static FakeHttpReply OkReply(const QByteArray& inner);
    static FakeHttpReply FailReply(int code, const QByteArray& message);

private:
    void Handle(const QString& call, FakePhotoService::Handler handler);

    FakePhotoService& service;
    int photoCounter = 0;
};
