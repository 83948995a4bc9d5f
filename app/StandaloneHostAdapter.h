// The host adapter of stand-alone mode: the images are JPEG and TIFF files the application opened.
#pragma once

#include "app/DisplayColorTransforms.h"
#include "app/IHostAdapter.h"
#include "app/ImagePyramid.h"

#include <QMap>

#include <memory>

class ImageIO;

// Keeps the list of files (each with its parameter map and render seed), loads the current one
// through ImageIO, keeps an 8-bit display image of it with an image pyramid for the preview,
// answers colour questions without a host, and turns OK and Cancel into the application's render
// and quit requests. It writes no files: the batch loop saves each result.
//
// Ids are handed out from 0 in the order files are added and never reused. Removing an image,
// even the current one, leaves the current image, its pixels and its pyramid as they are.
// GUI thread only.
class StandaloneHostAdapter : public IHostAdapter {
    Q_OBJECT

public:
    StandaloneHostAdapter();
    // Stops a running pyramid build first (as DestroyImagePyramid does).
    ~StandaloneHostAdapter() override;

    // --- The current image. Reads need a loaded image (else -1); rectangles are all zero and the
    // name is empty without one.
    int GetBytesPerChannel() override;
    IntRect GetDocumentRect() override;
    QString GetDocumentName() override;
    IntRect GetLayerRect() override;
    IntRect GetSelectionRect() override;
    bool HasMask() override { return false; }
    // Fills all of dst with 255 (8-bit) or 32768 (16-bit), whatever rect says; -1 for other sizes.
    int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst) override;
    int ReadInputPixels(QVImageBuffer& dst) override;
    // Resamples on the ideal thread count; a size that is not positive gives -1.
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override;
    // From the pyramid level that fits size when usePyramid is set and the pyramid is not clear.
    // Returns the resampling's own result (0, -1 or -108).
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid) override;
    int ReadPreviewMaskPixels(Image<unsigned char>&, const Vector2<int>&) override { return 0; }
    // Copies the tile into the current file's output image (made at the input's size when
    // missing). 0; -108 when memory runs out; -1 for any other failure (no image, a tile whose
    // samples do not fit the output).
    int WriteOutputPixels(const QVImageBuffer& src) override;
    // RGB, 3 colour channels; alpha (4 channels) when hint, else the input, has 4 channels.
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer> hint) override;
    // Equal spaces copy; RGB to Gray gives (c0 + c1 + c2 + 1) / 3 in all four; CMYK (inverted
    // components) to RGB goes through CMYKToRGB, fourth component 255; other pairs leave out alone.
    void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4]) override;
    // 170, 170, 170 (the fourth component untouched).
    void GetBackgroundColor(int* status, unsigned short out[4]) override;
    // 85, 85, 85 (the fourth component untouched).
    void GetForegroundColor(int* status, unsigned short out[4]) override;
    bool IsOutputOnNewLayerAvailable() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    // From the current file's ICC profile (sRGB when it has none, or when no image is loaded) to
    // the display profile (DisplayColorTransforms).
    void ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out) override;

    // --- The image list
    bool HasMultipleImages() override { return images.size() > 1; }
    int GetImageCount() override { return images.size(); }
    int GetCurrentImageID() override { return currentId; }
    // Reads the file (again, for the current id). On success the image becomes current; with load
    // its display image is made and its pyramid build started. A file that fails is taken out of
    // the list and the previous image stays current; with load the user is told through the alert
    // presenter.
    bool SetCurrentImage(int id, bool load) override;
    void SetImageParameters(int id, const FilterParameters& parameters) override;
    // For an id not in the list: the filter object's current map (the default image map when
    // there is no filter object).
    FilterParameters GetImageParameters(int id) override;
    void SetFilterObjectLink(FilterObjectLink link) override;
    QString GetImagePath(int id) override;
    int GetImageSeed(int id) override;
    bool IsStandaloneHost() override { return true; }
    bool HasScriptedParameters() override { return false; }
    // size not (0, 0): a new output image of that size replaces any other; (0, 0): an output at the
    // input's bounds when there is none. The input's sample size and channels; nothing without an
    // image. std::bad_alloc passes through.
    void PrepareOutputBuffer(const Vector2<int>& size) override;
    bool HasSelection() override { return false; }
    // Reads the file whole through a temporary ImageIO; the current image is not touched. A file
    // that fails is taken out of the list and the user is told; the result is then empty.
    std::shared_ptr<QVImageBuffer> LoadImage(int id, PixelOrganization& format) override;
    QList<int> GetImageIDs() override { return images.keys(); }
    void RemoveImages(const QList<int>& ids) override;
    // One entry per path, in order, each with an empty map and a seed from one generator seeded
    // with the current time in seconds. No de-duplication. Emits FilesAdded (also for none).
    void AddImageFiles(const QStringList& paths) override;

    // Nothing calls these two.
    virtual bool ShouldAbort() { return false; }
    virtual void SetProgress(double) { }

    // The 8-bit image the pyramid is built from (null before the first load).
    std::shared_ptr<Image<uint8_t>> DisplayImage() const { return displayImage; }
    const ImagePyramid& Pyramid() const { return pyramid; }
    const std::shared_ptr<QVImageBuffer>& Input() const { return input; }
    // The loader of the current image (null before the first successful selection).
    const std::shared_ptr<ImageIO>& CurrentIO() const { return currentIO; }

public slots:
    // ImagePyramid::Build on the display image, without mask.
    virtual void BuildImagePyramid();
    // Stops a running build (processing events other than user input meanwhile), then clears.
    virtual void DestroyImagePyramid();
    // Passes the pyramid's completion on as ImagePyramidDone.
    void PyramidCompleted();
    // Emits RenderFiles with every id.
    void onOK() override;
    // Emits exitApplication.
    void onCancel() override;
    void onFinishedRendering(int, int) override { }

private:
    struct ImageEntry {
        QString path;
        FilterParameters parameters;
        int seed = 0;
    };

    void MakeDisplayImage();
    // The warning of a file that could not be loaded.
    static void AlertLoadFailure(const QString& message);

    ImagePyramid pyramid;
    FilterObjectLink filterObject;
    std::shared_ptr<QVImageBuffer> input;
    std::shared_ptr<Image<uint8_t>> displayImage;
    std::shared_ptr<ImageIO> currentIO;
    QMap<int, ImageEntry> images;
    int currentId = -1;
    int nextId = 0;
    DisplayColorTransforms displayColor;
};
