// The abstract filter: its names, parameter definitions and defaults, output geometry and the
// render pipelines that produce its pixels.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "base/Vector2.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

template <class T>
class RenderPipeline;

// Filters are built by a product factory, which runs DefineParameters once, and are held through
// std::shared_ptr<Filter>. Built and asked on the GUI thread; render tasks only call OutputSize.
class Filter {
public:
    Filter();
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Capability queries nothing asks yet; they only have to answer.
    virtual bool CapabilityFlag2() const { return false; }
    virtual bool CapabilityFlag3() const { return false; }
    virtual bool CapabilityFlag4() const { return true; }
    virtual bool CapabilityFlag5() const { return false; }
    virtual bool CapabilityFlag6() const { return true; }
    virtual bool CapabilityFlag7() const { return true; }
    virtual bool CapabilityFlag8() const { return true; }
    virtual bool CapabilityFlag9() const { return false; }
    virtual bool CapabilityFlag10() const { return false; }
    virtual bool CapabilityFlag11() const { return true; }

    // 3: the preview fits the image once it is shown.
    virtual int InitialZoomMode() const { return 3; }
    // 0: no new-layer output; the host adapter asks whether it is 3 or 4.
    virtual int NewLayerMode() const { return 0; }
    virtual bool SupportsOutputIntensity() const { return false; }
    virtual bool CapabilityFlag15() const { return false; }

    // Every default of the registry into `out`, in ascending key order; keys without a definition
    // keep their values.
    virtual void GetDefaultParameters(FilterParameters& out) const;
    // The input rectangle an output rectangle needs; the base needs the same rectangle.
    virtual void InputRectForOutputRect(const IntRect& output, const FilterParameters& parameters,
        IntRect& input) const;
    virtual bool ChangesImageSize() const { return false; }
    // The output size for an input size; the base keeps it. Render mode: 0 final, 1 low- and
    // 2 full-resolution preview, 4 batch thumbnail.
    virtual void OutputSize(int renderMode, const FilterParameters& parameters, const Vector2<int>& inputSize,
        Vector2<int>& outputSize) const;

    virtual const char* FullName() const = 0;
    // "<'NLfn'> - <'SEna'>" of the process-wide current map.
    virtual QString DisplayName() const;
    // Defines the filter's keys in the registry; ends with DefineBaseParameters.
    virtual void DefineParameters() = 0;
    // Names the filter's settings folder and settings group, and the "filter" of settings files.
    virtual QString ShortName() const = 0;

    // The pipeline that renders this filter at 8 or 16 bits per sample.
    virtual std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() = 0;
    virtual std::shared_ptr<RenderPipeline<unsigned short>> Pipeline16() = 0;
    // Pipeline8 or Pipeline16 by sample type, for code templated on it.
    template <class T>
    std::shared_ptr<RenderPipeline<T>> Pipeline();

    // --- The previous major version's settings, as the settings upgrade converts them: per name of
    // LegacyFilterNames, the documents in LegacySettingsFolder(name), each through
    // ImportLegacySetting and then AfterLegacyImport.

    // Converts one previous-version document into `parameters`, which holds the current defaults;
    // one line per fault is appended to `error`. True when the document was read to its end
    // without a fatal fault; after false the map is partly converted and is to be discarded. The
    // base reads the document generically (ImportLegacySettingDocument).
    virtual bool ImportLegacySetting(const QString& text, FilterParameters& parameters, QString& error) const;
    // Runs after each import, whatever it returned; the base does nothing.
    virtual void AfterLegacyImport(FilterParameters& parameters, const QString& folderName) const;
    // The folder holding the previous settings of a name of LegacyFilterNames, ending in "/";
    // empty when there is none.
    virtual QString LegacySettingsFolder(const QString& folderName) const = 0;
    // The names whose previous settings are upgraded; the base gives ShortName alone.
    virtual QStringList LegacyFilterNames() const;

    virtual bool HasInPreviewTool() const { return false; }

    // The filter's own map: the defaults of a new image at first, then the map of the last
    // successful final render.
    const FilterParameters& GetParameters() const { return m_parameters; }
    void SetParameters(const FilterParameters& parameters) { m_parameters = parameters; }
    // 0 is this product.
    int GetProductIndex() const { return m_productIndex; }
    void SetProductIndex(int productIndex) { m_productIndex = productIndex; }

    // Where DisplayName finds the process-wide current map; the process-wide filter object installs
    // it. Without one, DisplayName reads an empty map. Returns the previous source.
    using CurrentParametersSource = std::function<FilterParameters()>;
    static CurrentParametersSource SetCurrentParametersSource(CurrentParametersSource source);

protected:
    // Registers the keys every filter shares: new-layer keys by NewLayerMode and
    // SupportsOutputIntensity, then the suppress-render flag, setting identity and crop keys.
    void DefineBaseParameters();

private:
    FilterParameters m_parameters;
    int m_productIndex = 0;
};

template <>
inline std::shared_ptr<RenderPipeline<unsigned char>> Filter::Pipeline<unsigned char>()
{
    return Pipeline8();
}

template <>
inline std::shared_ptr<RenderPipeline<unsigned short>> Filter::Pipeline<unsigned short>()
{
    return Pipeline16();
}
