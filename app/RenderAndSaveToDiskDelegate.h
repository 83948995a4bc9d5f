// The disk batch's delegate: loads each image file, saves each result, collects the failures.
#pragma once

#include "app/RenderDelegate.h"

#include <QString>

#include <memory>

class IHostAdapter;
class ImageIO;
class RenderedImageWriter;

// Loads the files named by the batch through ImageIO and writes every successful render to
// GetOutputPath of its source (by the output path's suffix, JPEG quality 0.9). Each failure to
// load, render or save adds one translated entry, ended by a line break, to the batch's log;
// ShowErrors hands a non-empty log to the current ErrorLogPresenter. Progress and abort are
// forwarded to an inner delegate (none: no progress, never abort).
//
// A save replaces its file atomically, so a failed save leaves an existing file untouched.
// GUI thread only.
class RenderAndSaveToDiskDelegate : public RenderDelegate {
public:
    // inner: not owned, may be null. outputFolder empty: each source's own folder. suffix: added
    // to each output's base name, may be empty. host: not owned, says which pixel format a loaded
    // file has; without one a file is RGB (with alpha for a fourth channel).
    RenderAndSaveToDiskDelegate(ProgressAbortDelegate* inner, const QString& outputFolder,
        const QString& suffix, IHostAdapter* host = nullptr);
    ~RenderAndSaveToDiskDelegate() override;

    bool ShouldAbort() override;
    void SetProgress(double fraction) override;
    void SetOverallProgress(double fraction) override;

    // Takes the image count and clears the done count; true.
    bool BeginBatch(const QList<QString>& paths) override;
    // Keeps index, path and parameters and reports done / count as the overall progress.
    void BeginImage(int index, const QString& path, const FilterParameters& parameters) override;
    // The file of the last BeginImage, with the host adapter's pixel format for it and all three
    // rectangles at its bounds. Empty, with an entry in errorLog, when it cannot be read. A
    // strip-coded TIFF is read as its render comes to it (LoadedRows).
    std::shared_ptr<QVImageBuffer> LoadImage(QString& errorLog, PixelOrganization& format, IntRect& layerRect,
        IntRect& documentRect, IntRect& selectionRect) override;
    // The loaded TIFF's strips, read as its render comes to them; null for a file decoded whole.
    std::shared_ptr<SourceRows> LoadedRows() override;
    // 0: no limit.
    int GetMaximumDimension() override;
    // Refuses a render this computer cannot hold, its result with what it holds besides, or
    // whose result its output's format cannot hold (RenderMemoryShortfalls), logging it as a
    // failed render of the source with the reason.
    bool AcceptOutputSize(const Vector2<int>& outputSize, const QVImageBuffer& source,
        const FilterParameters& parameters, QString& errorLog) override;
    // Starts writing output to GetOutputPath of the source on a thread of its own, each row as
    // soon as the render has finished it, and gives the rows written back to the system
    // (RenderedImageWriter, WrittenRows::Discarded). SaveImage then completes or drops the file.
    RegionFinished BeginSave(const std::shared_ptr<QVImageBuffer>& output) override;
    // The writer's WriteRegion when the output's file takes the render's parts itself (a TIFF).
    RegionPixels SavePixels() override;
    RegionStartGate SaveGate() override;
    // The writer's Failed.
    SaveFailedTest SaveFailed() override;
    // Counts the image as done and reports the overall progress; then, when resultCode is 0,
    // writes result to GetOutputPath of the source (or completes the save BeginSave started). A
    // save begun beside the render that failed (which stopped the render) is logged as the
    // save's failure, whatever the render's result. A failed render (-1, -108) is logged and
    // nothing is written; an aborted one (1) is neither logged nor written. Either way no
    // temporary file is left.
    void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) override;
    // The log through CurrentErrorLogPresenter when it is not empty.
    void ShowErrors(QString& errorLog) override;
    // <folder>/<base name><suffix>.<complete suffix>: the folder is the output folder, or the
    // source's own folder (absolute) when that is empty; the base name ends at the name's first
    // dot, the complete suffix is all after it. Without a dot the name has no "." suffix part.
    QString GetOutputPath(const QString& sourcePath) override;

    // Counts the image as done and reports the overall progress.
    void SkipImage(int index, const QString& path) override;
    int GetLoadSaveResult() override { return loadSaveResult; }

    // The output path of the last save that was tried.
    const QString& CurrentOutputPath() const { return currentOutputPath; }
    const QString& CurrentSourcePath() const { return currentSourcePath; }
    int ImageCount() const { return imageCount; }
    int DoneCount() const { return doneCount; }

    // The entries of the failure log, one per image: a load names the source, a save the file
    // it was writing; reason is a sentence (an ImageIOException's text, "Ran out of memory.").
    static QString LoadFailureEntry(const QString& sourcePath, const QString& reason);
    // Without a reason: "Unable to render '<source>'."
    static QString RenderFailureEntry(const QString& sourcePath, const QString& reason);
    static QString SaveFailureEntry(const QString& outputPath, const QString& reason);

protected:
    void ReportDoneShare();
    // Logs the save failure being handled (inside a catch block) for currentOutputPath.
    void LogSaveFailure(QString& errorLog);

    ProgressAbortDelegate* innerDelegate;
    IHostAdapter* formatHost;
    QString outputFolder;
    QString suffix;
    QString currentSourcePath;
    int imageCount = 0;
    int currentIndex = 0;
    int doneCount = 0;
    std::shared_ptr<ImageIO> imageIO;
    // The save BeginSave started for the current image; it uses imageIO until SaveImage.
    std::unique_ptr<RenderedImageWriter> writer;
    QString currentOutputPath;
    FilterParameters currentParameters;
    int loadSaveResult = 0;
};
