// A host adapter over in-memory images, for tests of code that renders through a host.
#pragma once

#include "app/IHostAdapter.h"

#include <memory>
#include <vector>

// Serves one current image (pixels at the layer's own size only; preview reads at any size,
// resampled), an optional mask filled with one value, an identity display colour correction, and
// collects the output tiles it is given. Result codes can be forced. Everything else answers with
// harmless defaults.
class FakeHostAdapter : public IHostAdapter {
public:
    int bytesPerChannel = 1;
    IntRect documentRect;
    IntRect layerRect;
    IntRect selectionRect;
    PixelOrganization pixelFormat = PixelOrganization::MakeRGB();
    // Source pixels over the layer rectangle; ReadScaledInputPixels serves them at that size.
    std::shared_ptr<QVImageBuffer> image;

    bool hasMask = false;
    int maskReadResult = 0;
    unsigned short maskValue = 0; // written into every mask sample
    std::vector<IntRect> maskReads;

    int writeResult = 0;
    std::vector<IntRect> writtenTiles;
    // When set, written tiles are copied into it.
    std::shared_ptr<QVImageBuffer> output;

    int readResult = 0;
    std::vector<Vector2<int>> readSizes;

    // Preview reads: the layer resampled to the size asked (triangle filter; equal sizes copy),
    // over the destination's bounds. A non-zero previewReadResult is returned instead.
    struct PreviewRead {
        IntRect bounds;
        Vector2<int> size;
        bool usePyramid = false;
    };
    int previewReadResult = 0;
    std::vector<PreviewRead> previewReads;
    // Preview mask reads: the destination filled with maskValue.
    int previewMaskReadResult = 0;
    std::vector<PreviewRead> previewMaskReads;
    // Display colour correction: the identity; into a buffer as blue, green, red, 255 (opaque, as
    // the stand-alone adapter writes it). Every call's block bounds and position are recorded.
    struct Correction {
        IntRect bounds;
        Vector2<int> position;
        bool intoBuffer = false;
    };
    std::vector<Correction> corrections;
    QString documentName;
    int imageSeed = 0;

    int GetBytesPerChannel() override { return bytesPerChannel; }
    IntRect GetDocumentRect() override { return documentRect; }
    QString GetDocumentName() override { return documentName; }
    IntRect GetLayerRect() override { return layerRect; }
    IntRect GetSelectionRect() override { return selectionRect; }
    bool HasMask() override { return hasMask; }
    int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst) override;
    int ReadInputPixels(QVImageBuffer& dst) override;
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override;
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid) override;
    int ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size) override;
    int WriteOutputPixels(const QVImageBuffer& src) override;
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer>) override { return pixelFormat; }
    void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4]) override;
    int PickColor(int*, unsigned short[4]) override { return 1; }
    void GetBackgroundColor(int* status, unsigned short[4]) override { *status = 0; }
    void GetForegroundColor(int* status, unsigned short[4]) override { *status = 0; }
    bool IsOutputOnNewLayerAvailable() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    void ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out) override;
    bool HasMultipleImages() override { return false; }
    int GetImageCount() override { return image ? 1 : 0; }
    int GetCurrentImageID() override { return image ? 0 : -1; }
    bool SetCurrentImage(int id, bool) override { return image && id == 0; }
    void SetImageParameters(int id, const FilterParameters& p) override;
    FilterParameters GetImageParameters(int) override { return imageParameters; }
    QString GetImagePath(int) override { return QString(); }
    int GetImageSeed(int) override { return imageSeed; }
    bool IsStandaloneHost() override { return false; }
    bool HasScriptedParameters() override { return false; }
    void PrepareOutputBuffer(const Vector2<int>&) override { }
    bool HasSelection() override { return false; }
    std::shared_ptr<QVImageBuffer> LoadImage(int, PixelOrganization&) override { return nullptr; }
    QList<int> GetImageIDs() override;
    void RemoveImages(const QList<int>&) override { }
    void AddImageFiles(const QStringList&) override { }
    void onOK() override { }
    void onCancel() override { }
    void onFinishedRendering(int, int) override { }

    FilterParameters imageParameters;
};
