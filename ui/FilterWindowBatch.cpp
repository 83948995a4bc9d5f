// Batch thumbnails: each queued image of the strip rendered through the thumbnail filter, one per
// redraw tick, from a cached downscaled copy of the image.
#include "ui/FilterWindow.h"

#include "app/FinalRenderJob.h"
#include "app/IHostAdapter.h"
#include "filter/Filter.h"
#include "imaging/ResampleImage.h"
#include "render/RenderContext.h"
#include "ui/ComputeThumbnailGeometry.h"
#include "ui/FetchImageAsEightBit.h"
#include "ui/MultipleThumbnailsWidget.h"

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
