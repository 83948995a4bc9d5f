// The batch loops: every listed image rendered at full size, to disk or into the host.
#pragma once

#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"

#include <QList>
#include <QObject>

#include <memory>

class Filter;
class IHostAdapter;
class RenderDelegate;

// Built on the stack for one batch and run on the GUI thread. Both loops render the images of the
// host adapter it was given with one fresh filter of its product, at scale 1 in render mode 0, one
// image after the other. While an image renders the event loop keeps turning, so the delegate's
// Cancel and the host's requests are served. No exception leaves a loop.
//
// Result of a loop: the worst of its images by the render precedence (-108 over -1 over 1 over
// 0), where a failed load or save counts as -1 (-108 when memory ran out); -1 when the delegate
// refused the batch, the list was empty, no image reached the render or there is no host.
class Renderer : public QObject {
    Q_OBJECT

public:
    // host: not owned; null refuses every batch. productIndex: the product of the batch's filter
    // (0: this product).
    Renderer(IHostAdapter* host, int productIndex, QObject* parent = nullptr);

    // Loads each image through the delegate, reduces it to the delegate's maximum dimension when
    // that is positive, renders it into a new buffer and hands the result to the delegate to
    // save. Failures are logged by the delegate and the batch goes on; only an abort (render
    // result 1) ends it early. An image whose source or output is a file this batch has already
    // written is left out (SkipImage). ShowErrors gets the log after the last image. Once loaded,
    // an image's parameters go through the delegate's FitParametersToImage; a map that then does
    // not know the image's original size ('SSow', 'SSoh') is given the size the render starts
    // from. An output the delegate does not accept (AcceptOutputSize) fails that image unrendered.
    int RenderFilesToDisk(RenderDelegate* delegate, QList<int> ids);

    // Renders the host adapter's image straight into the host (its tile writes), once per id,
    // and hands each result to the delegate's SaveImage with no buffer. After a successful
    // crop-and-resize render the image's crop keys ('Sscl', 'Ssct', 'Sscr', 'Sscb') hold the crop
    // it used (FinalRenderJob::UsedCrop).
    int RenderFilesToHost(RenderDelegate* delegate, QList<int> ids);

    // Resamples sourceRect of source onto destinationRect of destination (document coordinates
    // of the two buffers) with a ResampleImage filter type. The depth is the destination's:
    // 1 or 2 bytes per sample; any other depth, or buffers whose layouts differ from their
    // formats or from each other, throw std::invalid_argument. std::bad_alloc passes through.
    static void DownsizeImage(QVImageBuffer& destination, const PixelOrganization& destinationFormat,
        const QVImageBuffer& source, const PixelOrganization& sourceFormat, const IntRect& sourceRect,
        const IntRect& destinationRect, int resampleFilter);

    // The render source of a loaded image under a maximum dimension: loaded itself when the
    // maximum is 0 or less or the longer side is within it; else a new buffer reduced by
    // s = maximum / longer side with the windowed sinc, its bounds the loaded bounds scaled by s
    // (each edge floor(edge × s + 0.5), each side at least one pixel). The three rectangles are
    // scaled the same way and each cut to what it was. Images are reduced, never enlarged.
    static std::shared_ptr<QVImageBuffer> ReduceToMaximumDimension(int maximumDimension,
        const std::shared_ptr<QVImageBuffer>& loaded, const PixelOrganization& format, IntRect& layerRect,
        IntRect& documentRect, IntRect& selectionRect);

private:
    // The frame both loops share: the batch's filter and the delegate's start, then
    // renderImage(host, filter, index, id, outcome) for each image until it answers false (the
    // batch was cancelled). A failing delegate or host ends the batch; the error log is shown
    // whatever happened, and a batch that rendered nothing has failed.
    template <typename RenderImage>
    int RunBatch(RenderDelegate* delegate, const QList<int>& ids, RenderImage renderImage);

    IHostAdapter* batchHost;
    int batchProductIndex;

protected:
    // The filter that serves the whole batch. A seam for tests; the default is CreateFilter.
    virtual std::shared_ptr<Filter> CreateBatchFilter(int productIndex);
};
