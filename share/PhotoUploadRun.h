// The upload side of one render-and-upload run: each saved image is uploaded once (one at a
// time, with a time limit) and deleted once answered; then the new photos go into the photoset
// and, when wanted, into the product's group pool.
#pragma once

#include "share/PhotoServiceReply.h"
#include "share/QtfTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The renderer feeds it: Begin with the number of images, then for every image either Upload
// (a saved file) or CountWithoutUpload (nothing to send), so the run always reaches its end:
// finished once every image is answered and the photoset and pool have been filled. Every answer
// ends its step, whether it is a success, a refusal, a broken answer or the time limit; a photo
// that did not join the photoset or the pool gets its own error line. Cancel stops every request
// of the run at once and sends nothing more. GUI thread.
class PhotoUploadRun : public QObject {
    Q_OBJECT

public:
    // What the run reads as it goes: the photoset's title (empty: no photoset), read once as the
    // photoset and pool phase begins, and whether a new photo joins the group pool, asked as each
    // upload is answered.
    struct Options {
        std::function<QString()> photosetTitle;
        std::function<bool()> addToGroup;
        // The id of the existing photoset of that title; empty: the first photo creates the set
        // (a listed set whose entry carried no id cannot be addressed, so it counts as missing).
        QString photosetId;
        QString groupId;
    };

    static constexpr int kDefaultRequestTimeLimitMilliseconds = 5 * 60 * 1000;

    PhotoUploadRun(PhotoServiceRequests* requests, Options options, QObject* parent = nullptr);

    // A request of the run (an upload, a photoset or a pool request) still unanswered after this
    // long is stopped and counts as failed. 0 or less: no limit.
    void SetRequestTimeLimit(int milliseconds) { requestTimeLimit = milliseconds; }
    int RequestTimeLimit() const { return requestTimeLimit; }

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
    // What fell short, for the final status: empty when every image was uploaded and every photo
    // joined the photoset and the pool meant for it; otherwise how far the run got, as in "3
    // photos uploaded, 2 of 3 added to 'Trip'". Plain text.
    QString Shortfall() const;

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
    void SendNextToPhotoset();
    void PhotosetCreated(const QtfResponse& data, const QtfError& err);
    void PhotoAddedToSet(const QString& photoId, const QtfError& err);
    void SendNextToPool();
    void PhotoAddedToPool(const QString& photoId, const QtfError& err);
    void FinishWhenOrganized();
    PhotoServiceReply* Post(const QString& method, const QtfArguments& arguments, const QtfElementRequest& request);

    PhotoServiceRequests* requests;
    Options options;
    int requestTimeLimit = kDefaultRequestTimeLimitMilliseconds;
    int imageCount = 0;
    int renderedCount = 0;
    int uploadedCount = 0;
    QList<QtfUpload> pendingUploads;
    QString uploadPath;
    QStringList setQueue;
    QStringList groupQueue;
    // The file name each new photo was uploaded from, for the error lines.
    QHash<QString, QString> photoFiles;
    // Uploads the service accepted but answered without a photo id, and whether each was meant
    // for the pool: they can join nothing.
    QList<QPair<QString, bool>> photosWithoutId;
    QString photosetId;
    // The photoset's title, fixed as the photoset and pool phase begins.
    QString photosetTitle;
    QString errorLog;
    QPointer<PhotoServiceReply> uploadReply;
    // The photoset request awaited (a create or an add), and the pool request awaited.
    QPointer<PhotoServiceReply> setReply;
    QPointer<PhotoServiceReply> poolReply;
    // Photos the service accepted; photos meant for the photoset and the pool, and how many
    // joined them.
    int photosUploaded = 0;
    int setWanted = 0;
    int setAdded = 0;
    int poolWanted = 0;
    int poolAdded = 0;
    bool started = false;
    bool organizing = false;
    bool cancelled = false;
    bool done = false;
};
