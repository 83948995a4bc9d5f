// Base behaviour of filters and the parameter definitions every filter shares.
#include "filter/Filter.h"

#include "base/ParameterKeys.h"
#include "filter/LegacySettingImport.h"
#include "filter/ParameterRegistry.h"

#include <mutex>

namespace {

// Guards gCurrentParametersSource, which is read and replaced only while this is held.
std::mutex gSourceMutex;
Filter::CurrentParametersSource gCurrentParametersSource;

FilterParameters CurrentParameters()
{
    Filter::CurrentParametersSource source;
    {
        // Only the copy is made under the lock. The source runs after its release, so it may
        // itself call DisplayName or SetCurrentParametersSource without deadlocking on this
        // non-recursive mutex, and a replacement meanwhile cannot destroy the callable being run.
        std::lock_guard<std::mutex> lock(gSourceMutex);
        source = gCurrentParametersSource;
    }
    // Calling an empty std::function would throw, so no installed source yields an empty map.
    return source ? source() : FilterParameters();
}

void Define(int key, int type, const QVariant& defaultValue, const char* name, bool neverSaved = false)
{
    ParameterRegistry::DefineParameter(key, type, defaultValue, QString::fromLatin1(name));
    if (neverSaved)
        ParameterRegistry::AddAttribute(key, ParameterKeys::kDoNotSave);
}

} // namespace

// The map starts from the image defaults; the registry's defaults are fetched separately through
// GetDefaultParameters.
Filter::Filter()
    : m_parameters(MakeDefaultImageParameters())
{
}

Filter::~Filter() = default;

void Filter::GetDefaultParameters(FilterParameters& out) const
{
    // The local map keeps both iterators on the same container for the whole loop.
    const QMap<int, ParameterDefinition> definitions = ParameterRegistry::Definitions();
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it)
        SetParameter(out, it.key(), it.value().defaultValue);
}

void Filter::InputRectForOutputRect(const IntRect& output, const FilterParameters&, IntRect& input) const
{
    input = output;
}

void Filter::OutputSize(int, const FilterParameters&, const Vector2<int>& inputSize, Vector2<int>& outputSize) const
{
    outputSize = inputSize;
}

QString Filter::DisplayName() const
{
    // One snapshot supplies both names, so they cannot come from two different states of the
    // current map.
    const FilterParameters current = CurrentParameters();
    // One pass over both placeholders, so a "%2" inside the host-supplied layer name stays text.
    return QStringLiteral("%1 - %2")
        .arg(GetStringParameter(current, ParameterKeys::kNewLayerFilterName),
            GetStringParameter(current, ParameterKeys::kSettingName));
}

bool Filter::ImportLegacySetting(const QString& text, FilterParameters& parameters, QString& error) const
{
    return ImportLegacySettingDocument(text, parameters, error);
}

void Filter::AfterLegacyImport(FilterParameters&, const QString&) const
{
}

QStringList Filter::LegacyFilterNames() const
{
    return QStringList { ShortName() };
}

Filter::CurrentParametersSource Filter::SetCurrentParametersSource(CurrentParametersSource source)
{
    std::lock_guard<std::mutex> lock(gSourceMutex);
    // After the swap the parameter holds the previous source, which is handed back so that a
    // caller can reinstall it later.
    std::swap(source, gCurrentParametersSource);
    return source;
}

void Filter::DefineBaseParameters()
{
    using namespace ParameterKeys;
    // These virtual calls need the finished derived object; run from the base constructor they
    // would give the base answers and define no new-layer keys. Output intensity depends on both:
    // a filter that supports it but has mode 0 gets no such key.
    if (NewLayerMode() != 0) {
        Define(kCreateNewLayer, QMetaType::Bool, true, "Create New Layer", true);
        if (SupportsOutputIntensity())
            Define(kOutputIntensity, QMetaType::Int, 100, "Output Intensity");
    }
    // The final true marks the key as not to be saved, as for the new-layer switch above; the
    // setting's identity and crop keys below carry no such mark.
    Define(kSuppressFinalRendering, QMetaType::Bool, false, "Suppress final rendering", true);
    Define(kSettingName, QMetaType::QString, QString(), "Setting Name");
    Define(kSettingCategory, QMetaType::QString, QString(), "Setting Category");
    Define(kSettingDescription, QMetaType::QString, QString(), "Setting Description");
    Define(kIsUserSetting, QMetaType::Bool, false, "Is a User Setting");
    Define(kSettingModified, QMetaType::Bool, false, "Setting has been modified");
    Define(kLocalizedSettingNames, QMetaType::QVariantMap, QVariantMap(), "Multi-language Setting Name");
    Define(kLocalizedCategoryNames, QMetaType::QVariantMap, QVariantMap(), "Multi-language Category Name");
    Define(kLocalizedDescriptions, QMetaType::QVariantMap, QVariantMap(), "Multi-language Description");
    // The default crop runs from 0 to 1 on both axes.
    Define(kCropLeft, QMetaType::Double, 0.0, "Crop Left");
    Define(kCropTop, QMetaType::Double, 0.0, "Crop Top");
    Define(kCropRight, QMetaType::Double, 1.0, "Crop Right");
    Define(kCropBottom, QMetaType::Double, 1.0, "Crop Bottom");
}
