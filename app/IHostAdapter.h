// The one door between the application's image work and the place where the images live.
#pragma once

#include "app/FilterObjectLink.h"
#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/Vector2.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Two implementations: the stand-alone adapter (image files the application opened) and the
// remote adapter (the host editor's image, through the filter plug-in). One adapter exists
// per process; every operation is called on the GUI thread.
//
// Terms: the current image is the one chosen by the last successful SetCurrentImage; the
// rectangle, format, pixel, mask, colour-correction and selection operations refer to it.
// Rectangles are in document pixels of the current image at full resolution. The scaled
// space of size (w, h) is the layer rectangle resampled to (w, h), at (0, 0, w, h).
// 8-bit samples run 0..255, 16-bit samples 0..32768. Pixel operations return 0 on success,
// -1 on failure and -108 when out of memory; they never show messages.
class IHostAdapter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~IHostAdapter() override = default;

    // Bytes per sample of the current image: 1 or 2.
    virtual int GetBytesPerChannel() = 0;
    // The whole document; all zero when nothing is loaded.
    virtual IntRect GetDocumentRect() = 0;
    // Display name of the current document; empty when there is none.
    virtual QString GetDocumentName() = 0;
    // The area being filtered; the scaled reads and the output size refer to it.
    virtual IntRect GetLayerRect() = 0;
    // Bounding box of the selection.
    virtual IntRect GetSelectionRect() = 0;
    // True when the current image has a selection mask; without one masks read as full.
    virtual bool HasMask() = 0;
    // Fills dst (one channel, bounds in document pixels) with the mask over rect; full scale
    // means fully selected. Only a 16-bit mask into an 8-bit destination is converted.
    virtual int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst) = 0;
    // Copies the current image over dst's bounds. A 16-bit image into an 8-bit buffer is
    // converted; an 8-bit image into a 16-bit buffer gives -1.
    virtual int ReadInputPixels(QVImageBuffer& dst) = 0;
    // The layer resampled to size (tent filter), over the part of the scaled space that
    // dst's bounds cover. At the layer's own size this equals ReadInputPixels.
    virtual int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) = 0;
    // As ReadScaledInputPixels into dst, from the image pyramid when usePyramid is set and
    // the pyramid is ready. An empty dst reads nothing and gives 0.
    virtual int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
        = 0;
    // The selection mask in the scaled space for the preview: dst cleared to 0, then the
    // selection's part filled when the scaled selection is at least 10 pixels each way.
    virtual int ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size) = 0;
    // Delivers one finished output tile, placed by src's bounds (output pixels).
    virtual int WriteOutputPixels(const QVImageBuffer& src) = 0;
    // Pixel format of the current image; hint (may be null) is a buffer whose channel count
    // the stand-alone adapter consults first.
    virtual PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer> hint) = 0;
    // Converts one colour between colour spaces (components in the channel order of the
    // space); equal spaces copy. Pairs an adapter does not know leave out unchanged.
    virtual void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4])
        = 0;
    // Lets the user pick an RGB colour starting from colour. 1 when cancelled (nothing
    // written); else 0, with status 0 and the first three components set (0..255). Both
    // adapters use this one, through the installed ColorPicker (components above 255 start
    // as 255).
    virtual int PickColor(int* status, unsigned short colour[4]);
    virtual void GetBackgroundColor(int* status, unsigned short out[4]) = 0;
    virtual void GetForegroundColor(int* status, unsigned short out[4]) = 0;
    // True when the host can take the result on a new layer.
    virtual bool IsOutputOnNewLayerAvailable() = 0;
    // True when the mask comes from the layer's transparency rather than a selection.
    virtual bool IsMaskFromTransparency() = 0;
    // Converts an 8-bit RGB block to the display's colour space. out null: in place; else
    // width × height tightly packed ARGB32 pixels. position: the block's place in the preview.
    virtual void ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out) = 0;

    // --- The image list
    virtual bool HasMultipleImages() = 0;
    virtual int GetImageCount() = 0;
    // -1 before the first SetCurrentImage in stand-alone mode.
    virtual int GetCurrentImageID() = 0;
    // False, changing nothing, for an id not in the list. load: also prepare the image for
    // display and start its pyramid build (ImagePyramidDone follows).
    virtual bool SetCurrentImage(int id, bool load) = 0;
    // An id not in the list is ignored.
    virtual void SetImageParameters(int id, const FilterParameters& parameters) = 0;
    // For an id not in the list: a fallback map (the adapter's own rule).
    virtual FilterParameters GetImageParameters(int id) = 0;
    // What the adapter asks of the filter object that works with it (its current map, its
    // filter's defaults and names); that object hands it over when it is made. The default
    // ignores it.
    virtual void SetFilterObjectLink(FilterObjectLink) { }
    // File path (stand-alone) or document name (server); empty for an unknown id.
    virtual QString GetImagePath(int id) = 0;
    // Render seed of the image, 0..2147483646; 0 for an unknown id.
    virtual int GetImageSeed(int id) = 0;
    virtual bool IsStandaloneHost() = 0;
    // True when the host supplied the parameters from its scripting system.
    virtual bool HasScriptedParameters() = 0;
    // Makes sure an output image of size exists ((0, 0): the source's size).
    virtual void PrepareOutputBuffer(const Vector2<int>& size) = 0;
    virtual bool HasSelection() = 0;
    // Loads image id whole and fills format; empty when it cannot be had.
    virtual std::shared_ptr<QVImageBuffer> LoadImage(int id, PixelOrganization& format) = 0;
    // All ids, ascending.
    virtual QList<int> GetImageIDs() = 0;
    // Removes the images and emits FilesRemoved with the ids removed.
    virtual void RemoveImages(const QList<int>& ids) = 0;
    // Adds one image per path and emits FilesAdded with the new ids.
    virtual void AddImageFiles(const QStringList& paths) = 0;

public slots:
    // The user accepted the dialog.
    virtual void onOK() = 0;
    // The user cancelled the dialog.
    virtual void onCancel() = 0;
    // A final render of image ImageID ended with the QVResult code result.
    virtual void onFinishedRendering(int ImageID, int result) = 0;

signals:
    void exitApplication();
    void RenderFiles(QList<int> ids);
    void showUI();
    void hideUI();
    void ImagePyramidDone();
    void currentImageChanged(int id);
    void FilesAdded(QList<int> ids);
    void FilesRemoved(QList<int> ids);
};
