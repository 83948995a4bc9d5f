// How a batch loop loads, sizes, saves and reports each image it renders.
#pragma once

#include "app/ProgressAbortDelegate.h"
#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/Vector2.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class SourceRows;

// Called on the GUI thread between renders, one image after the other.
class RenderDelegate : public ProgressAbortDelegate {
public:
    // Once before the first image, with the source paths in batch order. False cancels the
    // batch before any image is touched.
    virtual bool BeginBatch(const QList<QString>& paths) = 0;
    // First for every image; index is the 0-based position in the batch (not the image id).
    virtual void BeginImage(int index, const QString& path, const FilterParameters& parameters) = 0;
    // Loads the image of the last BeginImage and fills its format and rectangles; empty,
    // with an entry appended to errorLog, when it cannot.
    virtual std::shared_ptr<QVImageBuffer> LoadImage(QString& errorLog, PixelOrganization& format,
        IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
        = 0;
    // What reads the rows of the image LoadImage last gave, when they are read as its render comes
    // to them (ImageIO::SourceRead::AsRendered): that buffer then holds only the rows these hold,
    // and whatever reads it before the render (a reduction, a fit of the parameters to the
    // pixels) reads its rows first (SourceRows::ReadAll). Null, the default, for a buffer that
    // holds its whole picture.
    virtual std::shared_ptr<SourceRows> LoadedRows() { return nullptr; }
    // Longest side an image may have when it enters the render; 0 or less: no limit.
    virtual int GetMaximumDimension() = 0;
    // Disk loop only, once the image of the last BeginImage is loaded (and reduced to the maximum
    // dimension), before its output size is asked: the delegate may fit the image's parameters
    // to the pixels that will render (source in format, the layer at layerRect). The default
    // changes nothing.
    virtual void FitParametersToImage(FilterParameters& parameters, const QVImageBuffer& source,
        const PixelOrganization& format, const IntRect& layerRect)
    {
        (void)parameters;
        (void)source;
        (void)format;
        (void)layerRect;
    }
    // Disk loop only, before the output is made: an output of outputSize pixels rendered from
    // source (its channels and bytes per sample) with parameters. False refuses the image before
    // its render, with an entry in errorLog and GetLoadSaveResult saying how it failed; SaveImage
    // is then not called. The default accepts every size.
    virtual bool AcceptOutputSize(const Vector2<int>& outputSize, const QVImageBuffer& source,
        const FilterParameters& parameters, QString& errorLog)
    {
        (void)outputSize;
        (void)source;
        (void)parameters;
        (void)errorLog;
        return true;
    }
    // Disk loop only, just before the image of the last BeginImage renders into output (new and
    // cleared, made for this render alone). A delegate that saves the output may start writing
    // it now: it returns what the render calls with each region of output once that region is
    // final (thread-safe and quick, as FinalRenderJob's region callback), and finishes the save
    // in SaveImage. It then owns the output's pixels: once written they may read as zeros, so
    // SaveImage must not read them. The default returns nothing, and the output is saved whole
    // in SaveImage.
    using RegionFinished = std::function<void(const IntRect&)>;
    virtual RegionFinished BeginSave(const std::shared_ptr<QVImageBuffer>& output)
    {
        (void)output;
        return {};
    }
    // After BeginSave: what the render calls before it renders a region of output, so that it
    // waits for a save that falls behind (as FinalRenderJob's region start gate). The default,
    // and a delegate that saves nothing beside the render, return nothing.
    using RegionStartGate = std::function<void(const IntRect& region, const std::function<bool()>& stopping)>;
    virtual RegionStartGate SaveGate() { return {}; }
    // After BeginSave: where the render hands each finished part with its samples, when the
    // save takes them straight into its file (as FinalRenderJob's pixels callback); the output's
    // own samples are then never written. The default returns nothing.
    using RegionPixels = std::function<void(const IntRect& region, const QVImageBuffer& pixels)>;
    virtual RegionPixels SavePixels() { return {}; }
    // After BeginSave: true once the save beside the render has failed, so the render stops at
    // once (as FinalRenderJob's write-failed test); SaveImage then reports the save's failure.
    // The default returns nothing.
    using SaveFailedTest = std::function<bool()>;
    virtual SaveFailedTest SaveFailed() { return {}; }
    // After every render, whatever its result; result is the output (disk) or empty (host).
    virtual void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) = 0;
    // Once after the last image, also after an abort.
    virtual void ShowErrors(QString& errorLog) = 0;
    // Where the result of a source file goes.
    virtual QString GetOutputPath(const QString& sourcePath) = 0;

    // In place of BeginImage ... SaveImage for an image the disk loop leaves out because this
    // batch has already written its source or its output file. It counts as finished and is not
    // logged. The default does nothing.
    virtual void SkipImage(int index, const QString& path)
    {
        (void)index;
        (void)path;
    }
    // How loading and saving the image of the last BeginImage went: 0 when nothing failed (or
    // nothing was tried), -1 when a load or save failed, -108 when memory ran out. The loops
    // fold it into the batch's result. The default reports no failure.
    virtual int GetLoadSaveResult() { return 0; }
};
