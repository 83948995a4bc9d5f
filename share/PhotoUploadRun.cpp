// Uploading a run's photos, then filling the photoset and the group pool.
#include "share/PhotoUploadRun.h"

#include "base/TranslationContext.h"
#include "share/QtFlickr.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// The dialog's texts, in the dialog's translation context.
constexpr TranslationContext Translated("ToFlickrDialog");

} // namespace

PhotoUploadRun::PhotoUploadRun(PhotoServiceRequests* requests_, Options options_, QObject* parent)
    : QObject(parent)
    , requests(requests_)
    , options(std::move(options_))
    , photosetId(options.photosetId)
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
    for (PhotoServiceReply* reply : { uploadReply.data(), setReply.data(), poolReply.data() }) {
        if (reply) {
            reply->disconnect(this);
            reply->abort(Translated("The upload was cancelled."));
        }
    }
    uploadReply = setReply = poolReply = nullptr;
}

QString PhotoUploadRun::Shortfall() const
{
    if (photosUploaded == imageCount && setAdded == setWanted && poolAdded == poolWanted)
        return QString();
    QString shortfall = photosUploaded == imageCount
        ? (imageCount == 1 ? Translated("1 photo uploaded") : Translated("%1 photos uploaded").arg(imageCount))
        : Translated("%1 of %2 photos uploaded").arg(photosUploaded).arg(imageCount);
    if (setWanted > 0)
        shortfall += Translated(", %1 of %2 added to '%3'").arg(setAdded).arg(setWanted).arg(photosetTitle);
    if (poolWanted > 0)
        shortfall += Translated(", %1 of %2 added to the group pool").arg(poolAdded).arg(poolWanted);
    return shortfall;
}

PhotoServiceReply* PhotoUploadRun::Post(
    const QString& method, const QtfArguments& arguments, const QtfElementRequest& request)
{
    PhotoServiceReply* reply = requests->post({ method, arguments }, request);
    reply->setTimeLimit(requestTimeLimit);
    return reply;
}

void PhotoUploadRun::StartNextUpload()
{
    if (pendingUploads.isEmpty() || uploadReply || cancelled)
        return;
    const QtfUpload next = pendingUploads.takeFirst();
    uploadPath = next.file;
    uploadReply = requests->upload(next, { { QStringLiteral("photoid"), QString() } });
    uploadReply->setTimeLimit(requestTimeLimit);
    connect(uploadReply, &PhotoServiceReply::finished, this, &PhotoUploadRun::UploadAnswered);
}

void PhotoUploadRun::UploadAnswered(const QtfResponse& data, const QtfError& err)
{
    uploadReply = nullptr;
    const QString fileName = QFileInfo(uploadPath).fileName();
    if (err.code != QtfError::NoError) {
        errorLog += Translated("Failed to upload photo %1. %2\n").arg(fileName, err.message);
    } else {
        ++photosUploaded;
        const bool toPool = options.addToGroup();
        if (toPool)
            ++poolWanted;
        const QString photoId = data.value(QStringLiteral("photoid")).text;
        if (photoId.isEmpty()) {
            photosWithoutId.append({ fileName, toPool });
        } else {
            photoFiles.insert(photoId, fileName);
            if (toPool)
                groupQueue.append(photoId);
            // Every new photo is kept for the photoset; whether one is wanted is settled as
            // the photoset phase begins.
            setQueue.append(photoId);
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
    // The title is read once: a set whose title changed half-way would get only some photos,
    // and a title emptied half-way would leave the queue waiting for ever.
    photosetTitle = options.photosetTitle();
    if (photosetTitle.isEmpty())
        setQueue.clear();
    else
        setWanted = photosUploaded;
    for (const auto& photo : photosWithoutId) {
        if (!photosetTitle.isEmpty() || photo.second)
            errorLog += Translated("Photo %1 was uploaded, but Flickr gave no photo id for it, so it could not "
                                   "be added to the photoset or the group pool.\n")
                            .arg(photo.first);
    }
    if (setQueue.isEmpty() && groupQueue.isEmpty()) {
        done = true;
        emit finished();
        return;
    }
    emit organizingStarted(setQueue.size() + groupQueue.size());
    SendNextToPhotoset();
    SendNextToPool();
}

// One photoset request at a time: the create with the first photo while the set has no id,
// then an add for each further photo.
void PhotoUploadRun::SendNextToPhotoset()
{
    if (cancelled || setReply || setQueue.isEmpty())
        return;
    const QString photoId = setQueue.takeFirst();
    if (photosetId.isEmpty()) {
        setReply = Post(QStringLiteral("flickr.photosets.create"),
            { { QStringLiteral("title"), photosetTitle }, { QStringLiteral("primary_photo_id"), photoId } },
            { { QStringLiteral("photoset"), QStringLiteral("id") } });
        connect(setReply, &PhotoServiceReply::finished, this, [this](const QtfResponse& data, const QtfError& err) {
            setReply = nullptr;
            PhotosetCreated(data, err);
            emit organizingStep();
            SendNextToPhotoset();
            FinishWhenOrganized();
        });
    } else {
        setReply = Post(QStringLiteral("flickr.photosets.addPhoto"),
            { { QStringLiteral("photoset_id"), photosetId }, { QStringLiteral("photo_id"), photoId } }, {});
        connect(setReply, &PhotoServiceReply::finished, this, [this, photoId](const QtfResponse&, const QtfError& err) {
            setReply = nullptr;
            PhotoAddedToSet(photoId, err);
            emit organizingStep();
            SendNextToPhotoset();
            FinishWhenOrganized();
        });
    }
}

void PhotoUploadRun::PhotosetCreated(const QtfResponse& data, const QtfError& err)
{
    QString failure;
    if (err.code != QtfError::NoError)
        failure = err.message;
    else
        photosetId = data.value(QStringLiteral("photoset")).attrs.value(QStringLiteral("id"));
    if (failure.isNull() && photosetId.isEmpty())
        // The set may exist now, but without its id no photo can be added to it.
        failure = Translated("Flickr gave no id for the new photoset.");
    if (!failure.isNull()) {
        // The photos still queued cannot join a set that is not there; the shortfall counts them.
        errorLog += Translated("Error creating %1 Photoset. %2\n").arg(photosetTitle, failure);
        setQueue.clear();
        return;
    }
    ++setAdded; // the primary photo
}

void PhotoUploadRun::PhotoAddedToSet(const QString& photoId, const QtfError& err)
{
    if (err.code == QtfError::NoError) {
        ++setAdded;
        return;
    }
    errorLog += Translated("Failed to add photo %1 to the %2 Photoset. %3\n")
                    .arg(photoFiles.value(photoId, photoId), photosetTitle, err.message);
}

void PhotoUploadRun::SendNextToPool()
{
    if (cancelled || poolReply || groupQueue.isEmpty())
        return;
    const QString photoId = groupQueue.takeFirst();
    poolReply = Post(QStringLiteral("flickr.groups.pools.add"),
        { { QStringLiteral("photo_id"), photoId }, { QStringLiteral("group_id"), options.groupId } }, {});
    connect(poolReply, &PhotoServiceReply::finished, this, [this, photoId](const QtfResponse&, const QtfError& err) {
        poolReply = nullptr;
        PhotoAddedToPool(photoId, err);
        emit organizingStep();
        SendNextToPool();
        FinishWhenOrganized();
    });
}

void PhotoUploadRun::PhotoAddedToPool(const QString& photoId, const QtfError& err)
{
    if (err.code == QtfError::NoError) {
        ++poolAdded;
        return;
    }
    errorLog += Translated("Failed to add photo %1 to the group pool. %2\n")
                    .arg(photoFiles.value(photoId, photoId), err.message);
}

// Both chains have nothing left to send and no answer to wait for.
void PhotoUploadRun::FinishWhenOrganized()
{
    if (done || cancelled || !setQueue.isEmpty() || !groupQueue.isEmpty() || setReply || poolReply)
        return;
    done = true;
    emit finished();
}
