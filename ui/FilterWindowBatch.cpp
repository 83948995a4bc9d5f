// The filter window's batch: images arriving from the host, switching between them, moving and
// selecting in the strip, and the thumbnails (each queued image of the strip rendered through the
// thumbnail filter, one per redraw tick, from a cached downscaled copy of the image).
#include "ui/FilterWindow.h"

#include "app/FinalRenderJob.h"
#include "app/IHostAdapter.h"
#include "filter/Filter.h"
#include "imaging/ResampleImage.h"
#include "render/RenderContext.h"
#include "ui/ComputeThumbnailGeometry.h"
#include "ui/FetchImageAsEightBit.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/ThumbnailWidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// A non-owning buffer over an image's samples, for the render job.
std::shared_ptr<QVImageBuffer> BufferView(const Image<unsigned char>& image)
{
    return std::make_shared<QVImageBuffer>(QVImageBuffer::View(
        image.buffer.data, image.buffer.rowBytes, image.Bounds(), image.buffer.channels, 1));
}

std::shared_ptr<QVImageBuffer> OptionalMaskView(const std::shared_ptr<SingleChannelImage<unsigned char>>& mask)
{
    if (!mask || mask->IsEmpty())
        return nullptr;
    return std::make_shared<QVImageBuffer>(
        QVImageBuffer::View(mask->buffer.data, mask->buffer.rowBytes, mask->Bounds(), 1, 1));
}

} // namespace

void FilterWindow::UpdateBatchThumbnail()
{
    if (thumbnailBusy)
        return;
    thumbnailBusy = true;
    try {
        UpdateBatchThumbnailNow();
    } catch (const std::exception&) {
        // The item keeps its previous picture; nothing may unwind into the event loop.
    }
    thumbnailBusy = false;
}

void FilterWindow::UpdateBatchThumbnailNow()
{
    IHostAdapter* const host = Host();
    if (!batchList || !host || !host->IsStandaloneHost() || host->GetImageCount() < 2 || !thumbnailFilter)
        return;
    const int id = batchList->TakeNextDirtyThumbnail();
    if (id == -1)
        return;

    BatchImageState state = session->GetImageState(id);
    const FilterParameters parameters = host->GetImageParameters(id);
    const int side = std::max(1, batchList->RenderSize());
    const QSize box(side, side);

    IntRect sourceRect;
    IntRect thumbnailRect;
    double scale = 0;
    bool cacheFits = false;
    if (state.source) {
        ComputeThumbnailGeometry(*thumbnailFilter, QSize(state.layerRect.Width(), state.layerRect.Height()), box,
            parameters, sourceRect, thumbnailRect, scale);
        cacheFits = sourceRect == state.source->Bounds();
    }
    if (!cacheFits) {
        std::shared_ptr<Image<unsigned char>> image;
        if (!FetchImageAsEightBit(*host, id, image)) {
            // The image cannot be had any more (its file went away): it leaves the batch.
            host->RemoveImages(QList<int>() << id);
            batchList->filesRemoved(QList<int>() << id);
            return;
        }
        state.pixelFormat = image->format;
        state.layerRect = image->Bounds();
        state.selectionRect = image->Bounds();
        state.documentRect = image->Bounds();
        ComputeThumbnailGeometry(*thumbnailFilter, QSize(image->Width(), image->Height()), box, parameters,
            sourceRect, thumbnailRect, scale);
        auto cached = Image<unsigned char>::Create(sourceRect, image->format);
        ResampleImage(*cached, *image, image->Bounds(), sourceRect, kResampleWindowedSinc);
        state.source = std::move(cached);
        state.scale = scale;
    }
    session->SetImageState(id, state);

    auto output = Image<unsigned char>::Create(thumbnailRect, state.pixelFormat);
    FinalRenderJob job(nullptr, &lowPriorityAbort, thumbnailFilter, state.scale, false, parameters,
        host->IsStandaloneHost(), host->IsMaskFromTransparency(), state.pixelFormat, state.layerRect,
        state.selectionRect, state.documentRect, host->GetImageSeed(id), kRenderModeThumbnail,
        BufferView(*state.source), BufferView(*output), OptionalMaskView(state.maskAtOutputScale),
        OptionalMaskView(state.maskAtSourceScale));
    if (job.Render() == QVResult(QVResult::kSuccess))
        batchList->SetThumbnail(id, *output, true);
}

// --- Images and the strip

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter* const host = Host();
    if (!host)
        return;
    filesAdded(host->GetImageIDs());
    if (navigator)
        navigator->NewImage();
    connect(host, SIGNAL(FilesAdded(QList<int>)), this, SLOT(filesAdded(QList<int>)), Qt::UniqueConnection);
    connect(host, SIGNAL(FilesRemoved(QList<int>)), this, SLOT(OnHostFilesRemoved(QList<int>)),
        Qt::UniqueConnection);
    emit imagesFromHostLoaded();
}

void FilterWindow::OnHostFilesRemoved(QList<int> ids)
{
    if (!batchList)
        return;
    batchList->HideImages(ids);
    QTimer::singleShot(0, this, [this, ids] { FinishRemovingImages(ids); });
}

void FilterWindow::FinishRemovingImages(QList<int> ids)
{
    // Not from inside a box or a render's wait: taking the items out picks the image to show.
    if (QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget()) {
        QTimer::singleShot(5, this, [this, ids] { FinishRemovingImages(ids); });
        return;
    }
    if (batchList)
        batchList->filesRemoved(ids);
}

void FilterWindow::filesAdded(QList<int> ids)
{
    IHostAdapter* const host = Host();
    if (!batchList || !host)
        return;
    // The placeholder at the strip's render size, as RGB with alpha last.
    const int side = std::max(1, batchList->RenderSize());
    const QImage placeholder = (placeholderImage && !placeholderImage->isNull()
            ? placeholderImage->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            : QImage(side, side, QImage::Format_RGBA8888))
                                   .convertToFormat(QImage::Format_RGBA8888);
    const Image<unsigned char> source = Image<unsigned char>::Wrap(const_cast<uchar*>(placeholder.constBits()),
        placeholder.bytesPerLine(), IntRect(0, 0, placeholder.width(), placeholder.height()),
        PixelOrganization::MakeRGB(true));

    const int firstNewRow = batchList->count();
    for (const int id : ids) {
        session->AddImage(id);
        // Each item is named after its own file; the document name is the current image's.
        const QString path = host->GetImagePath(id);
        const QString name = path.isEmpty() ? host->GetDocumentName() : QFileInfo(path).fileName();
        batchList->AddImage(id, source, name, name);
    }
    if (!ids.isEmpty() && (!lastBatchSwitch.IsValid() || lastBatchSwitch.Elapsed() > 3000)) {
        lastBatchSwitch.Restart();
        // A file that cannot be loaded (the adapter has warned and let it go) leaves the strip,
        // and the next new one is shown in its place.
        QList<int> failed;
        for (const int id : ids) {
            UpdateForNewImageLoaded(0, id);
            if (host->GetImageIDs().contains(id))
                break;
            failed << id;
        }
        if (!failed.isEmpty()) {
            // Quietly: the image to show is chosen below, not by the strip.
            const QSignalBlocker quiet(batchList);
            batchList->filesRemoved(failed);
        }
        batchList->SelectImage(firstNewRow, QItemSelectionModel::ClearAndSelect, false, false, false);
    }
    SetBatchMode(host->HasMultipleImages());
    // Only the current image is selected: an edit reaches the other images only once the user
    // selects them (Select All, Shift or Ctrl clicks).
    if (host->IsStandaloneHost())
        UpdateOkButtonText();
}

bool FilterWindow::UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex)
{
    IHostAdapter* const host = Host();
    if (p_NewFileIndex == -1 || !host || !session->HasFilter())
        return false;
    if (batchList) {
        const int row = batchList->currentRow();
        if (nextButton)
            nextButton->setEnabled(row < batchList->count() - 1);
        if (previousButton)
            previousButton->setEnabled(row > 0);
    }
    if (p_NewFileIndex == host->GetCurrentImageID())
        return true;
    bool result = true;
    if (host->GetImageIDs().contains(p_NewFileIndex)) {
        if (previewScene)
            previewScene->AbortAndWait();
        if (session->MakeImageCurrent(p_OldFileIndex, p_NewFileIndex)) {
            CopyCurrentParametersToControls();
            UpdateWindowTitle();
        } else {
            result = false;
        }
        // The preview's pipelines start again from the new image's parameters. A failure is
        // recorded and reported by the next redraw step; it does not leave this slot.
        session->RestartPipelines();
    }
    if (previewView)
        previewView->ResetForCurrentImage();
    if (navigator)
        navigator->NewImage();
    ReloadSettingTrees();
    QuietRestart();
    return result;
}

void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    session->ImageLoadedAnew(p_NewFileIndex);
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}

void FilterWindow::BatchPasteOperation(FilterParameters parameters)
{
    session->PasteOntoSelectedImages(parameters);
    if (!Host() || !session->HasFilter())
        return;
    CopyCurrentParametersToControls();
}

void FilterWindow::MoveNext()
{
    if (batchList)
        batchList->GotoNextImage();
}

void FilterWindow::MovePrevious()
{
    if (batchList)
        batchList->GotoPreviousImage();
}

void FilterWindow::SelectAllNone()
{
    if (!batchList)
        return;
    if (batchList->selectedItems().size() == 1)
        batchList->SelectAll(true);
    else
        batchList->SelectOnlyCurrent();
}
