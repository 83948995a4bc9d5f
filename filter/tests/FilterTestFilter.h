// A minimal concrete filter for the base-class tests.
#pragma once

#include "filter/Filter.h"

// A Filter whose new-layer mode and output-intensity support come from the constructor, so that a
// test can choose which shared keys DefineParameters registers. Its pipelines are null, so it
// serves definitions, names and geometry but cannot render.
class TestFilter : public Filter {
public:
    TestFilter(int newLayerMode, bool outputIntensity)
        : m_newLayerMode(newLayerMode)
        , m_outputIntensity(outputIntensity)
    {
    }

    int NewLayerMode() const override { return m_newLayerMode; }
    bool SupportsOutputIntensity() const override { return m_outputIntensity; }
    const char* FullName() const override { return "TestFilterApp"; }
    // Adds no keys of its own, which lets a test compare the registry's size with the shared keys.
    void DefineParameters() override { DefineBaseParameters(); }
    QString ShortName() const override { return "TestFilter"; }
    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override { return nullptr; }
    std::shared_ptr<RenderPipeline<unsigned short>> Pipeline16() override { return nullptr; }
    QString LegacySettingsFolder(const QString& folderName) const override
    {
        return QStringLiteral("/legacy/") + folderName + QLatin1Char('/');
    }

private:
    int m_newLayerMode;
    bool m_outputIntensity;
};
