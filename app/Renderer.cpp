// The disk and host batch loops and the reduction of large images before their render.
#include "app/Renderer.h"

#include "app/FinalRenderJob.h"
#include "app/IHostAdapter.h"
#include "app/RenderDelegate.h"
#include "app/SourceRows.h"
#include "base/DebugUtil.h"
#include "base/Image.h"
#include "base/ParameterKeys.h"
#include "base/QVResult.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Filter.h"
#include "filter/Tolvan.h"
#include "imaging/ResampleImage.h"
#include "render/RenderLimits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kFinalRenderMode = 0;

// Rank of a result in the render precedence; codes other than the four count as failures.
int Severity(int code)
{
    switch (code) {
    case QVResult::kSuccess:
        return 0;
    case QVResult::kAborted:
        return 1;
    case QVResult::kOutOfMemory:
        return 3;
    default:
        return 2;
    }
}

// Keeps the worse of the two; the earlier of two equally bad ones.
void FoldResult(int& worst, int code)
{
    if (Severity(code) > Severity(worst))
        worst = code;
}

bool OnGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// What a batch has come to so far: its worst result, whether any image was rendered, and the
// error log the delegate shows at the end.
struct BatchOutcome {
    int worst = QVResult::kSuccess;
    bool anyRendered = false;
    QString errorLog;
};

// The files this batch has written, by canonical path, so that no file is rendered twice.
class WrittenFiles {
public:
    bool IsEmpty() const { return paths.isEmpty(); }
    bool Contains(const QString& path) const
    {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return !canonical.isEmpty() && paths.contains(canonical);
    }
    void Add(const QString& path)
    {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            paths.insert(canonical);
    }

private:
    QSet<QString> paths;
};

// Every edge scaled by s as floor(edge × s + 0.5), then cut to the rectangle as it was; s is
// below 1 here, so no edge can overflow. A rectangle that had pixels keeps at least one row and
// one column, so a very long thin image is reduced rather than lost.
IntRect ReduceRect(const IntRect& rect, double s)
{
    IntRect scaled = rect.ScaledWithRounding(s);
    if (!rect.IsEmpty()) {
        if (scaled.right <= scaled.left)
            scaled.right = scaled.left + 1;
        if (scaled.bottom <= scaled.top)
            scaled.bottom = scaled.top + 1;
    }
    scaled.Intersect(rect);
    return scaled;
}

// Settings never carry an image's original size, and a file's is known only once it is loaded:
// a map that does not know it gets the size the render starts from.
void KnowOriginalSize(FilterParameters& parameters, const IntRect& layerRect)
{
    using namespace TolvanParameterKeys;
    if (GetIntParameter(parameters, kOriginalWidth) >= 1 && GetIntParameter(parameters, kOriginalHeight) >= 1)
        return;
    SetParameter(parameters, kOriginalWidth, layerRect.Width());
    SetParameter(parameters, kOriginalHeight, layerRect.Height());
}

template <typename T>
void ResampleAtDepth(QVImageBuffer& destination, const PixelOrganization& destinationFormat,
    const QVImageBuffer& source, const PixelOrganization& sourceFormat, const IntRect& sourceRect,
    const IntRect& destinationRect, int resampleFilter)
{
    Image<T> target = Image<T>::View(destination, destinationFormat);
    const Image<T> from = Image<T>::View(source, sourceFormat);
    ResampleImage(target, from, sourceRect, destinationRect, resampleFilter);
}

} // namespace

Renderer::Renderer(IHostAdapter* host, int productIndex, QObject* parent)
    : QObject(parent)
    , batchHost(host)
    , batchProductIndex(productIndex)
{
}

std::shared_ptr<Filter> Renderer::CreateBatchFilter(int productIndex)
{
    return CreateFilter(productIndex);
}

void Renderer::DownsizeImage(QVImageBuffer& destination, const PixelOrganization& destinationFormat,
    const QVImageBuffer& source, const PixelOrganization& sourceFormat, const IntRect& sourceRect,
    const IntRect& destinationRect, int resampleFilter)
{
    if (source.bytesPerSample != destination.bytesPerSample || source.channels != destination.channels)
        throw std::invalid_argument("DownsizeImage: the two buffers have different layouts");
    if (destination.bytesPerSample == 1)
        ResampleAtDepth<uint8_t>(destination, destinationFormat, source, sourceFormat, sourceRect,
            destinationRect, resampleFilter);
    else if (destination.bytesPerSample == 2)
        ResampleAtDepth<uint16_t>(destination, destinationFormat, source, sourceFormat, sourceRect,
            destinationRect, resampleFilter);
    else
        throw std::invalid_argument("DownsizeImage: only 8- and 16-bit samples can be resampled");
}

std::shared_ptr<QVImageBuffer> Renderer::ReduceToMaximumDimension(int maximumDimension,
    const std::shared_ptr<QVImageBuffer>& loaded, const PixelOrganization& format, IntRect& layerRect,
    IntRect& documentRect, IntRect& selectionRect)
{
    if (!loaded || maximumDimension <= 0)
        return loaded;
    const IntRect bounds = loaded->bounds;
    const int longerSide = std::max(bounds.Width(), bounds.Height());
    // Within the maximum the scaled bounds, cut to the old ones, are the old ones.
    if (longerSide <= maximumDimension)
        return loaded;

    const double s = static_cast<double>(maximumDimension) / longerSide;
    const IntRect reduced = ReduceRect(bounds, s);

    auto source = std::make_shared<QVImageBuffer>(reduced, loaded->channels, loaded->bytesPerSample);
    DownsizeImage(*source, format, *loaded, format, bounds, reduced, kResampleWindowedSinc);

    layerRect = ReduceRect(layerRect, s);
    documentRect = ReduceRect(documentRect, s);
    selectionRect = ReduceRect(selectionRect, s);
    return source;
}

template <typename RenderImage>
int Renderer::RunBatch(RenderDelegate* delegate, const QList<int>& ids, RenderImage renderImage)
{
    QV_ASSERT(OnGuiThread());
    IHostAdapter* const host = batchHost;
    if (!delegate)
        return QVResult::kFailed;
    if (!host) {
        qWarning("Batch refused: there is no host adapter.");
        return QVResult::kFailed;
    }

    BatchOutcome outcome;
    try {
        const std::shared_ptr<Filter> filter = CreateBatchFilter(batchProductIndex);
        if (!filter)
            return QVResult::kFailed;
        QList<QString> paths;
        for (const int id : ids)
            paths.append(host->GetImagePath(id));
        if (!delegate->BeginBatch(paths))
            return QVResult::kFailed;
        for (int index = 0; index < ids.size(); ++index) {
            if (!renderImage(*host, filter, index, ids[index], outcome))
                break;
        }
    } catch (...) {
        // A failing delegate or host ends the batch; what was logged is still shown.
        FoldResult(outcome.worst, QVResult::FromCurrentException().Code());
    }

    try {
        delegate->ShowErrors(outcome.errorLog);
    } catch (...) {
        FoldResult(outcome.worst, QVResult::FromCurrentException().Code());
    }
    if (!outcome.anyRendered)
        FoldResult(outcome.worst, QVResult::kFailed);
    return outcome.worst;
}

int Renderer::RenderFilesToDisk(RenderDelegate* delegate, QList<int> ids)
{
    WrittenFiles written;
    return RunBatch(delegate, ids,
        [&](IHostAdapter& host, const std::shared_ptr<Filter>& filter, int index, int id, BatchOutcome& outcome) {
            const QString path = host.GetImagePath(id);
            FilterParameters parameters = host.GetImageParameters(id);
            const int seed = host.GetImageSeed(id);

            // A file listed twice, or found again through its folder, is rendered once.
            if (!written.IsEmpty()
                && (written.Contains(path) || written.Contains(delegate->GetOutputPath(path)))) {
                delegate->SkipImage(index, path);
                return true;
            }

            delegate->BeginImage(index, path, parameters);
            PixelOrganization format;
            IntRect layerRect, documentRect, selectionRect;
            std::shared_ptr<QVImageBuffer> loaded
                = delegate->LoadImage(outcome.errorLog, format, layerRect, documentRect, selectionRect);
            if (!loaded) {
                const int loadResult = delegate->GetLoadSaveResult();
                FoldResult(outcome.worst, loadResult != QVResult::kSuccess ? loadResult : QVResult::kFailed);
                return true;
            }
            const int maximumDimension = delegate->GetMaximumDimension();

            // Memory for the reduced copy or the output, and a size the filter refuses, end this
            // image's render, not the batch.
            std::shared_ptr<QVImageBuffer> output;
            int result = QVResult::kFailed;
            // The delegate refused the output before its render, and has logged why.
            bool refused = false;
            try {
                // A source read as its render comes to it is read whole for a reduction, which
                // then renders in its place.
                std::shared_ptr<SourceRows> rows = delegate->LoadedRows();
                if (rows && rows->Pixels() != loaded)
                    rows.reset();
                if (rows && maximumDimension > 0)
                    rows->ReadAll();
                std::shared_ptr<QVImageBuffer> source = ReduceToMaximumDimension(
                    maximumDimension, loaded, format, layerRect, documentRect, selectionRect);
                if (source != loaded)
                    rows.reset();
                loaded.reset();
                delegate->FitParametersToImage(parameters, *source, format, layerRect);
                KnowOriginalSize(parameters, layerRect);
                Vector2<int> outputSize;
                filter->OutputSize(
                    kFinalRenderMode, FilterParameters(parameters), source->bounds.Size(), outputSize);
                if (outputSize.x <= 0 || outputSize.y <= 0 || outputSize.x > kMaxRenderSide
                    || outputSize.y > kMaxRenderSide) {
                    qWarning(
                        "Render refused: the output size %d x %d is not usable.", outputSize.x, outputSize.y);
                } else if (!delegate->AcceptOutputSize(outputSize, *source, parameters, outcome.errorLog)) {
                    refused = true;
                } else {
                    output = std::make_shared<QVImageBuffer>(
                        IntRect(0, 0, outputSize.x, outputSize.y), source->channels, source->bytesPerSample);
                    const bool standaloneHost = host.IsStandaloneHost();
                    const bool maskFromTransparency = host.IsMaskFromTransparency();
                    FinalRenderJob job(nullptr, delegate, filter, 1.0, true, parameters, standaloneHost,
                        maskFromTransparency, format, layerRect, selectionRect, documentRect, seed,
                        kFinalRenderMode, source, output, nullptr, nullptr);
                    // The output is this render's own and new, so cleared; after a failure
                    // SaveImage leaves it unsaved.
                    job.SetRendersIntoDestination(true);
                    job.SetSourceRows(rows);
                    // The delegate may write the file while the render runs.
                    if (RenderDelegate::RegionFinished written = delegate->BeginSave(output)) {
                        job.SetRegionFinishedCallback(std::move(written));
                        job.SetRegionStartGate(delegate->SaveGate());
                        job.SetRegionPixelsCallback(delegate->SavePixels());
                        job.SetWriteFailedTest(delegate->SaveFailed());
                    }
                    result = job.Render().Code();
                }
            } catch (...) {
                result = QVResult::FromCurrentException().Code();
            }
            loaded.reset();
            if (refused) {
                const int refusal = delegate->GetLoadSaveResult();
                FoldResult(outcome.worst, refusal != QVResult::kSuccess ? refusal : QVResult::kFailed);
                return true;
            }
            outcome.anyRendered = true;

            delegate->SaveImage(output, result, outcome.errorLog);
            output.reset();
            FoldResult(outcome.worst, result);
            const int saveResult = delegate->GetLoadSaveResult();
            FoldResult(outcome.worst, saveResult);
            if (result == QVResult::kSuccess && saveResult == QVResult::kSuccess)
                written.Add(delegate->GetOutputPath(path));
            return result != QVResult::kAborted;
        });
}

int Renderer::RenderFilesToHost(RenderDelegate* delegate, QList<int> ids)
{
    return RunBatch(delegate, ids,
        [&](IHostAdapter& host, const std::shared_ptr<Filter>& filter, int index, int id, BatchOutcome& outcome) {
            const QString path = host.GetImagePath(id);
            const FilterParameters parameters = host.GetImageParameters(id);
            const int seed = host.GetImageSeed(id);
            delegate->BeginImage(index, path, parameters);

            const bool standaloneHost = host.IsStandaloneHost();
            const bool maskFromTransparency = host.IsMaskFromTransparency();
            const PixelOrganization format = host.GetPixelFormat(nullptr);
            const IntRect layerRect = host.GetLayerRect();
            const IntRect selectionRect = host.GetSelectionRect();
            const IntRect documentRect = host.GetDocumentRect();
            FinalRenderJob job(&host, delegate, filter, 1.0, true, parameters, standaloneHost,
                maskFromTransparency, format, layerRect, selectionRect, documentRect, seed, kFinalRenderMode,
                nullptr, nullptr, nullptr, nullptr);
            const int result = job.Render().Code();
            outcome.anyRendered = true;
            // The crop this render chose (a scripted one places it around the smart-crop centre)
            // goes back into the image's map, so the parameters the host records carry it and a
            // replay over another layer or mask of the same image cuts the same pixels.
            if (result == QVResult::kSuccess) {
                if (const auto crop = job.UsedCrop()) {
                    FilterParameters used = host.GetImageParameters(id);
                    SetParameter(used, ParameterKeys::kCropLeft, crop->left());
                    SetParameter(used, ParameterKeys::kCropTop, crop->top());
                    SetParameter(used, ParameterKeys::kCropRight, crop->right());
                    SetParameter(used, ParameterKeys::kCropBottom, crop->bottom());
                    host.SetImageParameters(id, used);
                }
            }

            delegate->SaveImage(nullptr, result, outcome.errorLog);
            FoldResult(outcome.worst, result);
            FoldResult(outcome.worst, delegate->GetLoadSaveResult());
            return result != QVResult::kAborted;
        });
}
