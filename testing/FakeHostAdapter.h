// A host adapter over in-memory images, for tests of code that renders through a host.
#pragma once

#include "app/IHostAdapter.h"

#include <memory>
#include <vector>

// Serves one current image (pixels at the layer's own size only), an optional mask filled
// with one value, and collects the output tiles it is given. Result codes can be forced.
// Everything else answers with harmless defaults.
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

    int GetBytesPerChannel() override { return bytesPerChannel; }
    IntRect GetDocumentRect() override { return documentRect; }
    QString GetDocumentName() override { return QString(); }
    IntRect GetLayerRect() override { return layerRect; }
    IntRect GetSelectionRect() override { return selectionRect; }
    bool HasMask() override { return hasMask; }
    int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst) override;
    int ReadInputPixels(QVImageBuffer& dst) override;
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override;
    int ReadPreviewInputPixels(Image<unsigned char>&, const Vector2<int>&, bool) override { return 0; }
    int ReadPreviewMaskPixels(Image<unsigned char>&, const Vector2<int>&) override { return 0; }
    int WriteOutputPixels(const QVImageBuffer& src) override;
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer>) override { return pixelFormat; }
    void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4]) override;
    int PickColor(int*, unsigned short[4]) override { return 1; }
    void GetBackgroundColor(int* status, unsigned short[4]) override { *status = 0; }
    void GetForegroundColor(int* status, unsigned short[4]) override { *status = 0; }
    bool IsOutputOnNewLayerAvailable() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    void ColorCorrect(Image<unsigned char>&, Vector2<int>, unsigned char*) override { }
    bool HasMultipleImages() override { return false; }
    int GetImageCount() override { return image ? 1 : 0; }
    int GetCurrentImageID() override { return image ? 0 : -1; }
    bool SetCurrentImage(int id, bool) override { return image && id == 0; }
    void SetImageParameters(int id, const FilterParameters& p) override;
    FilterParameters GetImageParameters(int) override { return imageParameters; }
    QString GetImagePath(int) override { return QString(); }
    int GetImageSeed(int) override { return 0; }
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
