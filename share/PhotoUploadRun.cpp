// Uploading a run's photos, then filling the photoset and the group pool.
#include "share/PhotoUploadRun.h"

#include "share/QtFlickr.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

QString Translated(const char* text)
{
    // The dialog's texts, in the dialog's translation context.
    return QCoreApplication::translate("ToFlickrDialog", text);
}

} // namespace

PhotoUploadRun::PhotoUploadRun(PhotoServiceRequests* requests_, Options options_, QObject* parent)
    : QObject(parent)
    , requests(requests_)
    , options(std::move(options_))
    , photosetId(options.photosetId)
    , createSent(options.photosetExists)
{
    connect(requests->client(), &QtFlickr::uploadProgress, this, [this](int percent) {
        if (uploadReply)
            emit uploadProgress(percent);
    });
    if (!options.photosetTitle)
        options.photosetTitle = [] { return QString(); };
    if (!options.addToGroup)
        options.addToGroup = [] { return false; };
}

void PhotoUploadRun::Begin(int count)
{
    started = true;
    imageCount = count;
    renderedCount = 0;
    uploadedCount = 0;
    // An empty batch is finished at once.
    FinishFirstPhaseWhenDone();
}

void PhotoUploadRun::Upload(const QtfUpload& upload)
{
    pendingUploads.append(upload);
    StartNextUpload();
    ++renderedCount;
    emit countsChanged();
}

void PhotoUploadRun::CountWithoutUpload()
{
    ++renderedCount;
    ++uploadedCount;
    emit countsChanged();
    FinishFirstPhaseWhenDone();
}

void PhotoUploadRun::Cancel()
{
    cancelled = true;
    photosetId.clear();
    setQueue.clear();
    groupQueue.clear();
    pendingUploads.clear();
    renderedCount = 0;
    uploadedCount = 0;
    // Nothing of the run is waited for any more: what is in flight is stopped, and its answer
    // goes nowhere.
    for (PhotoServiceReply* reply :
        { uploadReply.data(), createReply.data(), addToSetReply.data(), groupAddReply.data() }) {
        if (reply) {
            reply->disconnect(this);
            reply->abort(Translated("The upload was cancelled."));
        }
    }
    uploadReply = createReply = addToSetReply = groupAddReply = nullptr;
}

void PhotoUploadRun::StartNextUpload()
{
    if (pendingUploads.isEmpty() || uploadReply || cancelled)
        return;
    const QtfUpload next = pendingUploads.takeFirst();
    uploadPath = next.file;
    uploadReply = requests->upload(next, { { QStringLiteral("photoid"), QString() } });
    uploadReply->setTimeLimit(uploadTimeLimit);
    connect(uploadReply, &PhotoServiceReply::finished, this, &PhotoUploadRun::UploadAnswered);
}

void PhotoUploadRun::UploadAnswered(const QtfResponse& data, const QtfError& err)
{
    uploadReply = nullptr;
    if (err.code != QtfError::NoError) {
        errorLog += Translated("Failed to upload photo %1. %2\n")
                        .arg(QFileInfo(uploadPath).fileName(), err.message);
    } else {
        const QString photoId = data.value(QStringLiteral("photoid")).text;
        if (!photoId.isEmpty()) {
            if (options.addToGroup())
                groupQueue.append(photoId);
            AddToPhotoset(photoId);
        }
    }
    ++uploadedCount;
    emit countsChanged();
    QFile::remove(uploadPath);
    uploadPath.clear();
    StartNextUpload();
    FinishFirstPhaseWhenDone();
}

// Every image saved and answered: on to the photoset and the group pool, or finished.
void PhotoUploadRun::FinishFirstPhaseWhenDone()
{
    if (!started || organizing || cancelled || uploadReply || !pendingUploads.isEmpty())
        return;
    if (renderedCount < imageCount || uploadedCount < imageCount)
        return;
    organizing = true;
    if (setQueue.isEmpty() && groupQueue.isEmpty()) {
        done = true;
        emit finished();
        return;
    }
    emit organizingStarted(setQueue.size() + groupQueue.size());
    AddToPhotoset(QString());
    AddToGroup();
}

void PhotoUploadRun::AddToPhotoset(const QString& photoId)
{
    const QString title = options.photosetTitle();
    if (title.isEmpty())
        return;
    if (!photoId.isEmpty()) {
        setQueue.append(photoId);
        return;
    }
    if (setQueue.isEmpty() || cancelled)
        return;
    if (!createSent) {
        photosetId.clear();
        createSent = true;
        createReply = requests->post({ QStringLiteral("flickr.photosets.create"),
                                         { { QStringLiteral("title"), title },
                                             { QStringLiteral("primary_photo_id"), setQueue.takeFirst() } } },
            { { QStringLiteral("photoset"), QStringLiteral("id") } });
        connect(createReply, &PhotoServiceReply::finished, this,
            [this](const QtfResponse& data, const QtfError& err) {
                createReply = nullptr;
                PhotosetCreated(data, err);
                PhotoAddedToSet();
            });
    } else if (!photosetId.isEmpty() && !addToSetReply) {
        addToSetReply = requests->post({ QStringLiteral("flickr.photosets.addPhoto"),
                                           { { QStringLiteral("photoset_id"), photosetId },
                                               { QStringLiteral("photo_id"), setQueue.takeFirst() } } },
            {});
        connect(addToSetReply, &PhotoServiceReply::finished, this, [this] {
            addToSetReply = nullptr;
            PhotoAddedToSet();
        });
    }
}

void PhotoUploadRun::PhotosetCreated(const QtfResponse& data, const QtfError& err)
{
    if (err.code != QtfError::NoError) {
        errorLog += Translated("Error creating %1 Photoset. %2\n").arg(options.photosetTitle(), err.message);
        setQueue.clear();
        return;
    }
    const QString id = data.value(QStringLiteral("photoset")).attrs.value(QStringLiteral("id"));
    if (!id.isEmpty())
        photosetId = id;
    else
        setQueue.clear();
}

void PhotoUploadRun::PhotoAddedToSet()
{
    emit organizingStep();
    if (setQueue.isEmpty()) {
        if (OrganizingDone() && !done) {
            done = true;
            emit finished();
        }
        return;
    }
    AddToPhotoset(QString());
}

// Both chains have nothing left to send and no answer to wait for.
bool PhotoUploadRun::OrganizingDone() const
{
    return setQueue.isEmpty() && groupQueue.isEmpty() && !createReply && !addToSetReply && !groupAddReply;
}

void PhotoUploadRun::AddToGroup()
{
    if (groupQueue.isEmpty() || cancelled || groupAddReply)
        return;
    groupAddReply = requests->post({ QStringLiteral("flickr.groups.pools.add"),
                                       { { QStringLiteral("photo_id"), groupQueue.takeFirst() },
                                           { QStringLiteral("group_id"), options.groupId } } },
        {});
    connect(groupAddReply, &PhotoServiceReply::finished, this, [this] {
        groupAddReply = nullptr;
        GroupPoolAdded();
    });
}

void PhotoUploadRun::GroupPoolAdded()
{
    emit organizingStep();
    if (OrganizingDone() && !done) {
        done = true;
        emit finished();
    }
    AddToGroup();
}
