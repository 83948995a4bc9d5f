// The upload side of one render-and-upload run: each saved image is uploaded once (one at a
// time, with a time limit) and deleted once answered; then the new photos go into the photoset
// and, when wanted, into the product's group pool.
#pragma once

#include "share/PhotoServiceReply.h"
#include "share/QtfTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The renderer feeds it: Begin with the number of images, then for every image either Upload
// (a saved file) or CountWithoutUpload (nothing to send), so the run always reaches its end:
// finished once every image is answered and the photoset and pool have been filled. Cancel
// stops every request of the run at once and sends nothing more. GUI thread.
class PhotoUploadRun : public QObject {
    Q_OBJECT

public:
    // What the run reads as it goes: the photoset's title (empty: no photoset) and whether a
    // new photo joins the group pool, both asked when they are needed.
    struct Options {
        std::function<QString()> photosetTitle;
        std::function<bool()> addToGroup;
        // The photoset of that title exists already (with this id): no photo creates it.
        bool photosetExists = false;
        QString photosetId;
        QString groupId;
    };

    static constexpr int kDefaultUploadTimeLimitMilliseconds = 5 * 60 * 1000;

    PhotoUploadRun(PhotoServiceRequests* requests, Options options, QObject* parent = nullptr);

    // An upload still unanswered after this long is stopped and reported as failed.
    void SetUploadTimeLimit(int milliseconds) { uploadTimeLimit = milliseconds; }

    void Begin(int imageCount);
    // A saved image: uploaded with its arguments, its file deleted once answered.
    void Upload(const QtfUpload& upload);
    // An image that will not be uploaded (it failed to load, render or save).
    void CountWithoutUpload();
    void Cancel();

    bool Started() const { return started; }
    bool Cancelled() const { return cancelled; }
    // Images rendered (or given up) and images answered so far, for the progress of the first phase.
    int RenderedCount() const { return renderedCount; }
    int UploadedCount() const { return uploadedCount; }
    // What went wrong, one line each ("Failed to upload photo ...", "Error creating ...").
    QString Errors() const { return errorLog; }
    void AddError(const QString& line) { errorLog += line; }

signals:
    // The upload in flight reports percent (-1 when unknown).
    void uploadProgress(int percent);
    // A count of the first phase changed.
    void countsChanged();
    // The photoset and pool phase begins with this many steps; each answered step is announced.
    void organizingStarted(int steps);
    void organizingStep();
    void finished();

private:
    void StartNextUpload();
    void UploadAnswered(const QtfResponse& data, const QtfError& err);
    void FinishFirstPhaseWhenDone();
    void AddToPhotoset(const QString& photoId);
    void PhotosetCreated(const QtfResponse& data, const QtfError& err);
    void PhotoAddedToSet();
    void AddToGroup();
    void GroupPoolAdded();
    bool OrganizingDone() const;

    PhotoServiceRequests* requests;
    Options options;
    int uploadTimeLimit = kDefaultUploadTimeLimitMilliseconds;
    int imageCount = 0;
    int renderedCount = 0;
    int uploadedCount = 0;
    QList<QtfUpload> pendingUploads;
    QString uploadPath;
    QStringList setQueue;
    QStringList groupQueue;
    QString photosetId;
    QString errorLog;
    QPointer<PhotoServiceReply> uploadReply;
    QPointer<PhotoServiceReply> createReply;
    QPointer<PhotoServiceReply> addToSetReply;
    QPointer<PhotoServiceReply> groupAddReply;
    // The photoset exists (or is being created): no create request is sent any more.
    bool createSent = false;
    bool started = false;
    bool organizing = false;
    bool cancelled = false;
    bool done = false;
};
