// Loading, saving and failure log of the disk batch.
#include "app/RenderAndSaveToDiskDelegate.h"

#include "app/ErrorLogPresenter.h"
#include "app/IHostAdapter.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/PixelMemory.h"
#include "app/RenderedImageWriter.h"
#include "app/SourceRows.h"
#include "base/QVResult.h"
#include "base/TranslationContext.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

namespace {

// Takes one image at a time through the disk batch: BeginImage records the source, LoadImage
// decodes it, AcceptOutputSize may refuse it, BeginSave starts a writer that runs beside the
// render, and SaveImage completes or drops that writer's file. The steps share currentSourcePath,
// imageIO and writer, so they have to run in this order for one image before the next begins. Load
// and save failures become entries in the caller's errorLog and a code in loadSaveResult.
constexpr float kSaveQuality = 0.9f;

constexpr TranslationContext Translate("RenderAndSaveToDiskDelegate");

void AppendEntry(QString& log, const QString& entry)
{
    log += entry;
    log += QLatin1Char('\n');
}

// The format of a loaded buffer: the host adapter's answer for it, or RGB (with alpha for a
// fourth channel) when there is no adapter.
PixelOrganization FormatForBuffer(IHostAdapter* host, const std::shared_ptr<QVImageBuffer>& buffer)
{
    if (host)
        return host->GetPixelFormat(buffer);
    return PixelOrganization::MakeRGB(buffer->channels == 4);
}

// The outputs of a LoadImage that has nothing to give: a format that matches any model and has
// no channels, and empty rectangles.
void ClearLoadOutputs(
    PixelOrganization& format, IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
{
    format = PixelOrganization(ColorSpace::Unspecified, 0, false);
    // Set again after construction, so the count is zero whatever the constructor made of its
    // arguments.
    format.channels = 0;
    layerRect.MakeEmpty();
    documentRect.MakeEmpty();
    selectionRect.MakeEmpty();
}

} // namespace

RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate(
    ProgressAbortDelegate* inner, const QString& outputFolder_, const QString& suffix_, IHostAdapter* host)
    : innerDelegate(inner)
    , formatHost(host)
    , outputFolder(outputFolder_)
    , suffix(suffix_)
    , imageIO(std::make_shared<ImageIO>())
    , currentParameters(MakeDefaultImageParameters())
{
}

// Defined here because the header only forward-declares RenderedImageWriter, which unique_ptr must
// see whole to delete. writer is declared after imageIO and so is destroyed first; its destructor
// joins the thread that still saves through that ImageIO.
RenderAndSaveToDiskDelegate::~RenderAndSaveToDiskDelegate() = default;

bool RenderAndSaveToDiskDelegate::ShouldAbort()
{
    return innerDelegate ? innerDelegate->ShouldAbort() : false;
}

void RenderAndSaveToDiskDelegate::SetProgress(double fraction)
{
    if (innerDelegate)
        innerDelegate->SetProgress(fraction);
}

void RenderAndSaveToDiskDelegate::SetOverallProgress(double fraction)
{
    if (innerDelegate)
        innerDelegate->SetOverallProgress(fraction);
}

bool RenderAndSaveToDiskDelegate::BeginBatch(const QList<QString>& paths)
{
    imageCount = paths.size();
    doneCount = 0;
    return true;
}

void RenderAndSaveToDiskDelegate::BeginImage(
    int index, const QString& path, const FilterParameters& parameters)
{
    currentIndex = index;
    currentSourcePath = path;
    // Cleared for each image, so a failure of the previous one is not reported again for this one.
    loadSaveResult = QVResult::kSuccess;
    // Counts finished images only: at the start of the third of four, two are done and 0.5 is
    // reported.
    ReportDoneShare();
    currentParameters = parameters;
}

std::shared_ptr<QVImageBuffer> RenderAndSaveToDiskDelegate::LoadImage(QString& errorLog,
    PixelOrganization& format, IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
{
    ClearLoadOutputs(format, layerRect, documentRect, selectionRect);
    try {
        // A fresh reader lets the previous image's pixels go before the next file is read.
        writer.reset();
        // The writer must go before the reader: its thread holds this ImageIO by reference until
        // the writer's destructor has joined it.
        imageIO.reset();
        imageIO = std::make_shared<ImageIO>();
        // With AsRendered, rows may still be unread when this returns, so an unreadable strip can
        // show up only during the render. SaveImage looks for that failure through InputRows.
        imageIO->Load(currentSourcePath, ImageIO::SourceRead::AsRendered);
        std::shared_ptr<QVImageBuffer> buffer = imageIO->Input();
        // A missing buffer is turned into an exception so that it is logged and cleaned up like
        // any other load failure.
        if (!buffer)
            throw ImageIOException::CannotDecode(QString());
        // What the file's metadata loses is said once, beside the failures.
        if (!imageIO->MetadataNotice().isEmpty())
            AppendEntry(errorLog, QStringLiteral("'%1': %2").arg(currentSourcePath, imageIO->MetadataNotice()));
        format = FormatForBuffer(formatHost, buffer);
        layerRect = buffer->bounds;
        documentRect = buffer->bounds;
        selectionRect = buffer->bounds;
        return buffer;
    } catch (const ImageIOException& e) {
        AppendEntry(errorLog, LoadFailureEntry(currentSourcePath, e.message()));
        loadSaveResult = QVResult::kFailed;
    } catch (const std::bad_alloc&) {
        AppendEntry(errorLog, LoadFailureEntry(currentSourcePath, Translate("Ran out of memory.")));
        loadSaveResult = QVResult::kOutOfMemory;
    } catch (...) {
        AppendEntry(errorLog,
            Translate("Unable to load '%1'. Please verify that it is a valid TIFF image.")
                .arg(currentSourcePath));
        loadSaveResult = QVResult::kFailed;
    }
    // Reached only from the handlers. The exception may have come after the format was filled in,
    // so the outputs are emptied a second time.
    ClearLoadOutputs(format, layerRect, documentRect, selectionRect);
    return nullptr;
}

std::shared_ptr<SourceRows> RenderAndSaveToDiskDelegate::LoadedRows()
{
    // imageIO is null when LoadImage has dropped the old reader and making the new one threw.
    return imageIO ? imageIO->InputRows() : nullptr;
}

int RenderAndSaveToDiskDelegate::GetMaximumDimension()
{
    return 0;
}

bool RenderAndSaveToDiskDelegate::AcceptOutputSize(
    const Vector2<int>& outputSize, const QVImageBuffer& source, const FilterParameters& parameters, QString& errorLog)
{
    RenderMemoryImage image;
    image.sourceSize = source.bounds.Size();
    image.resultSize = outputSize;
    image.channels = source.channels;
    image.bytesPerSample = source.bytesPerSample;
    image.parameters = parameters;
    image.outputPath = GetOutputPath(currentSourcePath);
    // One image is asked about, so at most the first entry matters; value(0) gives an empty string
    // when there is none, and that means the render is accepted.
    const QString shortfall = RenderMemoryShortfalls({ image }).value(0);
    if (shortfall.isEmpty())
        return true;
    AppendEntry(errorLog, RenderFailureEntry(currentSourcePath, shortfall));
    // Has to be set here, since SaveImage is not called for a refused image.
    loadSaveResult = QVResult::kFailed;
    return false;
}

RenderDelegate::RegionFinished RenderAndSaveToDiskDelegate::BeginSave(const std::shared_ptr<QVImageBuffer>& output)
{
    // Dropping any earlier writer first means that each early return below leaves writer null.
    // SaveGate, SaveFailed and SavePixels then return nothing, and SaveImage saves the whole
    // output itself.
    writer.reset();
    if (!output || !imageIO)
        return {};
    currentOutputPath = GetOutputPath(currentSourcePath);
    try {
        writer = std::make_unique<RenderedImageWriter>(*imageIO, currentOutputPath, currentParameters, output,
            kSaveQuality, WrittenRows::Discarded, FinishedParts::StraightToFile);
    } catch (const std::system_error&) {
        // No thread to write beside the render: SaveImage writes the whole output after it.
        return {};
    }
    // The callback holds a bare pointer because std::function needs a copyable target and a
    // unique_ptr is not one. The render must have stopped calling it by the time SaveImage takes
    // the writer and destroys it.
    RenderedImageWriter* const save = writer.get();
    return [save](const IntRect& region) { save->RegionFinished(region); };
}

RenderDelegate::RegionStartGate RenderAndSaveToDiskDelegate::SaveGate()
{
    if (!writer)
        return {};
    RenderedImageWriter* const save = writer.get();
    // Blocks a rendering thread whose region starts too far below the rows already written. With a
    // lead of 100 rows and 50 written, a region starting at row 150 goes ahead and one at 151
    // waits. Parts written straight into the file never wait.
    return [save](const IntRect& region, const std::function<bool()>& stopping) {
        save->WaitToRender(region, stopping);
    };
}

RenderDelegate::SaveFailedTest RenderAndSaveToDiskDelegate::SaveFailed()
{
    if (!writer)
        return {};
    RenderedImageWriter* const save = writer.get();
    return [save] { return save->Failed(); };
}

RenderDelegate::RegionPixels RenderAndSaveToDiskDelegate::SavePixels()
{
    // WritesRegions blocks until the save thread has opened the file for parts, declined them or
    // ended. If it declined, the render fills the output as usual and the save reads its rows from
    // there.
    if (!writer || !writer->WritesRegions())
        return {};
    RenderedImageWriter* const save = writer.get();
    return [save](const IntRect& region, const QVImageBuffer& pixels) { save->WriteRegion(region, pixels); };
}

void RenderAndSaveToDiskDelegate::SaveImage(
    std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog)
{
    // A save begun beside the render ends here: completed below after a success, else dropped
    // with whatever it had written when started goes.
    const std::unique_ptr<RenderedImageWriter> started = std::move(writer);
    // Counted before any return below, so failed and aborted images advance the overall progress
    // too.
    ++doneCount;
    ReportDoneShare();
    // A save that failed beside the render stopped it: the save's failure is what went wrong.
    if (started && started->Failed()) {
        // AbandonFailedSave joins the save thread and then always throws the kept failure, so the
        // handler is the normal way through. This comes ahead of the resultCode tests because an
        // aborted result would return with nothing logged.
        try {
            started->AbandonFailedSave();
        } catch (...) {
            LogSaveFailure(errorLog);
        }
        return;
    }
    // On this and the later early returns, started's destructor calls Finish(false), which makes
    // the save give up and joins its thread.
    if (resultCode == QVResult::kAborted)
        return;
    // Rows of the source that could not be read failed the render: the file's failure is told.
    if (resultCode != QVResult::kSuccess && imageIO && imageIO->InputRows()) {
        if (const std::optional<ImageIOException> failure = imageIO->InputRows()->Failure()) {
            AppendEntry(errorLog, LoadFailureEntry(currentSourcePath, failure->message()));
            loadSaveResult = QVResult::kFailed;
            return;
        }
    }
    if (resultCode == QVResult::kOutOfMemory) {
        // loadSaveResult stays as it is for a failed render, since neither loading nor saving went
        // wrong; resultCode already tells the caller.
        AppendEntry(errorLog, RenderFailureEntry(currentSourcePath, Translate("Ran out of memory.")));
        return;
    }
    if (resultCode != QVResult::kSuccess) {
        AppendEntry(errorLog, RenderFailureEntry(currentSourcePath, QString()));
        return;
    }

    try {
        // The writer holds back the last row until Finish(true): of 100 rows it releases at most
        // 99 before that, so the file cannot be completed ahead of a known success. Finish then
        // joins the thread and rethrows the save's failure, if any.
        if (started) {
            // BeginSave set currentOutputPath.
            started->Finish(true);
        } else {
            // Set here because BeginSave may have returned before choosing a path. It must precede
            // the null test, as LogSaveFailure names this path.
            currentOutputPath = GetOutputPath(currentSourcePath);
            if (!result)
                throw ImageIOException(ImageIOException::kWriteFailed, QString());
            imageIO->Save(currentOutputPath, currentParameters, result, kSaveQuality);
        }
    } catch (...) {
        LogSaveFailure(errorLog);
    }
}

void RenderAndSaveToDiskDelegate::LogSaveFailure(QString& errorLog)
{
    // Rethrows the exception the caller is handling, so both catch blocks in SaveImage share one
    // list of handlers. Called with no exception in flight, the bare throw would end the program.
    try {
        throw;
    } catch (const ImageIOException& e) {
        // A file the save may not replace is named as the check before the batch names it.
        AppendEntry(errorLog,
            e.IsRefusal() ? Translate("Cannot write '%1': %2.").arg(currentOutputPath, e.message())
                          : SaveFailureEntry(currentOutputPath, e.message()));
        loadSaveResult = QVResult::kFailed;
    } catch (const std::bad_alloc&) {
        AppendEntry(errorLog, SaveFailureEntry(currentOutputPath, Translate("Ran out of memory.")));
        loadSaveResult = QVResult::kOutOfMemory;
    } catch (...) {
        AppendEntry(errorLog, Translate("Unable to save '%1'.").arg(currentOutputPath));
        loadSaveResult = QVResult::kFailed;
    }
}

QString RenderAndSaveToDiskDelegate::LoadFailureEntry(const QString& sourcePath, const QString& reason)
{
    // Both values go into one arg call, so a path that itself contains %2 is not mistaken for a
    // placeholder, as it could be with chained calls.
    return Translate("Unable to load '%1': %2").arg(sourcePath, reason);
}

QString RenderAndSaveToDiskDelegate::RenderFailureEntry(const QString& sourcePath, const QString& reason)
{
    return reason.isEmpty() ? Translate("Unable to render '%1'.").arg(sourcePath)
                            : Translate("Unable to render '%1': %2").arg(sourcePath, reason);
}

QString RenderAndSaveToDiskDelegate::SaveFailureEntry(const QString& outputPath, const QString& reason)
{
    return Translate("Unable to save '%1': %2").arg(outputPath, reason);
}

void RenderAndSaveToDiskDelegate::ShowErrors(QString& errorLog)
{
    if (errorLog.isEmpty())
        return;
    CurrentErrorLogPresenter()->ShowErrorLog(errorLog);
}

QString RenderAndSaveToDiskDelegate::GetOutputPath(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    const QString folder = outputFolder.isEmpty() ? source.absolutePath() : outputFolder;
    const QString name = source.fileName();
    // The first dot, not the last, splits the name: with suffix _big, scan.v2.tif becomes
    // scan_big.v2.tif and scan becomes scan_big. A name that starts with a dot has an empty base,
    // so .tif becomes _big.tif. With no suffix and no output folder the result is the source's own
    // path.
    const int firstDot = name.indexOf(QLatin1Char('.'));
    QString path = folder + QLatin1Char('/') + (firstDot < 0 ? name : name.left(firstDot)) + suffix;
    if (firstDot >= 0)
        path += name.mid(firstDot);
    return path;
}

void RenderAndSaveToDiskDelegate::SkipImage(int index, const QString& path)
{
    currentIndex = index;
    currentSourcePath = path;
    // A skipped image has not failed, so the code left by the image before it must not be counted
    // again.
    loadSaveResult = QVResult::kSuccess;
    ++doneCount;
    ReportDoneShare();
}

void RenderAndSaveToDiskDelegate::ReportDoneShare()
{
    // An empty batch would divide by zero. The cast keeps the fraction, since 1 / 4 in integers is
    // 0.
    if (imageCount > 0)
        SetOverallProgress(static_cast<double>(doneCount) / imageCount);
}
