// The product filter: its parameter table, names, geometry and its 8- and 16-bit pipelines.
#pragma once

#include "filter/Filter.h"
#include "render/TolvanRenderPipeline.h"

#include <memory>

// Crops, resizes or stretches the whole image to a target pixel size. Owns one pipeline per
// depth for its whole life; apart from its own parameter map and the pipelines' analysis
// state it does not change after CreateFilter returns.
class Tolvan : public Filter {
public:
    Tolvan();
    ~Tolvan() override;

    bool CapabilityFlag2() const override { return true; }
    bool CapabilityFlag4() const override { return false; }
    bool CapabilityFlag7() const override { return true; }
    // New-layer output of kind 4.
    int NewLayerMode() const override { return 4; }
    bool ChangesImageSize() const override { return true; }
    bool HasInPreviewTool() const override { return true; }

    // Clears out, then every registry default into it: exactly the 42 product keys.
    void GetDefaultParameters(FilterParameters& out) const override;
    // The output rectangle grown by 1000000 on every side: every tile may depend on every
    // source pixel, so the executor's clip always gives the whole image.
    void InputRectForOutputRect(
        const IntRect& output, const FilterParameters& parameters, IntRect& input) const override;
    // Target 'SSrw' × 'SSrh' (the input's side where not positive). The previews of
    // crop-and-resize show the whole image, so they scale the target up by the crop and keep
    // the input's aspect ratio. A non-finite side comes out as -1 and one beyond
    // kMaxRenderSide as kMaxRenderSide + 1, both of which renders refuse.
    void OutputSize(int renderMode, const FilterParameters& parameters, const Vector2<int>& inputSize,
        Vector2<int>& outputSize) const override;

    // "TolvanApp".
    const char* FullName() const override;
    // The product table, then the keys every filter shares.
    void DefineParameters() override;
    // "Tolvan".
    QString ShortName() const override;

    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override;
    std::shared_ptr<RenderPipeline<unsigned short>> Pipeline16() override;

    // Stores the 'CnsP' marker, runs the generic import and, when that succeeds, translates the
    // previous version's encodings (TranslateLegacyTolvanValues).
    bool ImportLegacySetting(const QString& text, FilterParameters& parameters, QString& error) const override;
    // "<XDG data home>/Quorvane/Tolvan 2/Vorpel/" whatever the name; empty without a data home.
    QString LegacySettingsFolder(const QString& folderName) const override;

private:
    // Destroyed in reverse order: the 16-bit pipeline first.
    std::shared_ptr<TolvanRenderPipeline<unsigned char>> pipeline8;
    std::shared_ptr<TolvanRenderPipeline<unsigned short>> pipeline16;
};

// The product factory: a new product filter whose keys are (re)defined in the process-wide
// registry. productIndex 0 is this product. An exception while building leaves no filter.
std::shared_ptr<Filter> CreateFilter(int productIndex);
