// The product filter's parameter table, names, output size, input rectangle and pipelines.
#include "filter/Tolvan.h"

#include "base/ParameterKeys.h"
#include "filter/LegacySettingImport.h"
#include "filter/ParameterRegistry.h"
#include "base/TolvanParameterKeys.h"
#include "render/RenderLimits.h"

#include <QMetaType>
#include <QStandardPaths>

#include <cmath>

using namespace TolvanParameterKeys;

namespace {

// The output rectangle's growth that stands for "the whole image".
constexpr int kWholeImageApron = 1000000;

// Supplies the product filter's parameter table, size rule and import of older settings.
// CreateFilter builds the object and then calls DefineParameters, which passes each product key
// through Define into the process-wide registry, so the table is shared by all instances.
// OutputSize reads the target sides from the parameter map with TargetSide, adjusts them for
// previews and turns them into pixels with RoundSide. ImportLegacySetting fills a map with the
// generic import before translating the old encodings in it.
void Define(int key, int type, const QVariant& defaultValue, const char* name, bool neverSaved)
{
    ParameterRegistry::DefineParameter(key, type, defaultValue, QString::fromLatin1(name));
    if (neverSaved)
        ParameterRegistry::AddAttribute(key, ParameterKeys::kDoNotSave);
}

bool IsPreview(int renderMode)
{
    // FilterOutputSize asks with mode 0, so the size in a render plan never takes the preview
    // branch of OutputSize.
    return renderMode == 1 || renderMode == 2;
}

// floor(v + 0.5) as a pixel count: -1 when not finite, kMaxRenderSide + 1 beyond the limit.
int RoundSide(double v)
{
    // Catches NaN only; infinities are left to the range tests below.
    if (std::isnan(v))
        return -1;
    // Halves round up: 2.5 gives 3 and -0.5 gives 0. Both range tests must precede the cast,
    // because converting a double that does not fit an int is undefined.
    const double rounded = std::floor(v + 0.5);
    if (rounded > kMaxRenderSide)
        return kMaxRenderSide + 1;
    if (rounded < -1)
        return -1;
    return static_cast<int>(rounded);
}

// A target side: the stored value when positive, else the input's side. A stored value that is
// not finite gives NaN, so that the size comes out refused rather than quietly replaced.
double TargetSide(const FilterParameters& parameters, int key, int inputSide)
{
    bool isNumber = false;
    // A missing key leaves isNumber false and goes on to the ordinary getter below.
    const double stored = parameters.value(key).toDouble(&isNumber);
    if (isNumber && !std::isfinite(stored))
        return std::nan("");
    const double side = GetDoubleParameter(parameters, key);
    // The default of -1 and a stored 0 both select the input's side, so an untouched setting keeps
    // the image size.
    return side > 0 ? side : inputSide;
}

} // namespace

// The pipelines receive this filter's address before its construction has finished and before
// DefineParameters has run, so their constructors must not call back into the filter or expect its
// keys.
Tolvan::Tolvan()
    : pipeline8(std::make_shared<TolvanRenderPipeline<unsigned char>>(this))
    , pipeline16(std::make_shared<TolvanRenderPipeline<unsigned short>>(this))
{
}

Tolvan::~Tolvan()
{
    // Releasing the pipelines in the body drops them while the Tolvan object they were given a
    // pointer to is still whole.
    pipeline16.reset();
    pipeline8.reset();
}

void Tolvan::GetDefaultParameters(FilterParameters& out) const
{
    out.clear();
    Filter::GetDefaultParameters(out);
}

void Tolvan::InputRectForOutputRect(const IntRect& output, const FilterParameters&, IntRect& input) const
{
    input = output.Expanded(kWholeImageApron);
}

void Tolvan::OutputSize(int renderMode, const FilterParameters& parameters, const Vector2<int>& inputSize,
    Vector2<int>& outputSize) const
{
    double w = TargetSide(parameters, kWidth, inputSize.x);
    double h = TargetSide(parameters, kHeight, inputSize.y);
    // One unusable side refuses both, before the aspect-ratio step could replace it with a value
    // derived from the other side.
    if (std::isnan(w) || std::isnan(h)) {
        outputSize = Vector2<int>(-1, -1);
        return;
    }

    if (IsPreview(renderMode) && GetIntParameter(parameters, kRetargetMethod) == kCropAndResize) {
        const double cropWidth = GetDoubleParameter(parameters, ParameterKeys::kCropRight)
            - GetDoubleParameter(parameters, ParameterKeys::kCropLeft);
        const double cropHeight = GetDoubleParameter(parameters, ParameterKeys::kCropBottom)
            - GetDoubleParameter(parameters, ParameterKeys::kCropTop);
        // An empty or inverted crop skips only the enlargement, which also keeps the division from
        // meeting zero; the aspect-ratio step still runs.
        if (cropWidth > 0 && cropHeight > 0) {
            // For a 6000 by 4000 input, a 3000 by 3000 target and a crop 0.5 wide and 0.75 high,
            // the factor is 1 / 0.75, so both sides become 4000. The width stays, and the height
            // becomes 4000 * 4000 / 6000, rounded to 2667. The cropped part of that preview is
            // then 2000 by 2000, square like the target.
            const double enlarge = 1.0 / std::max(cropWidth, cropHeight);
            w *= enlarge;
            h *= enlarge;
        }
        // The larger side stays; the other follows the input's aspect ratio.
        if (w >= h)
            h = inputSize.x > 0 ? inputSize.y * w / inputSize.x : 0.0;
        else
            w = inputSize.y > 0 ? inputSize.x * h / inputSize.y : 0.0;
    }
    // Outside the preview case the sides are rounded independently, so the target may have a
    // different aspect ratio from the input.
    outputSize = Vector2<int>(RoundSide(w), RoundSide(h));
}

const char* Tolvan::FullName() const
{
    return "TolvanApp";
}

QString Tolvan::ShortName() const
{
    return QStringLiteral("Tolvan");
}

void Tolvan::DefineParameters()
{
    constexpr int kBool = QMetaType::Bool;
    constexpr int kInt = QMetaType::Int;
    constexpr int kDouble = QMetaType::Double;
    constexpr int kString = QMetaType::QString;
    constexpr bool kNeverSaved = true;
    constexpr bool kSaved = false;

    Define(kRenderRun, kBool, false, "Render Run", kNeverSaved);
    Define(kAutoRotate, kBool, true, "Auto Rotate", kSaved);
    Define(kScripted, kBool, false, "Scripted", kNeverSaved);
    Define(kValidHostParameters, kBool, false, "Valid PS parameters", kNeverSaved);
    Define(kDuplicateImage, kBool, true, "Duplicate Image", kNeverSaved);
    Define(kMarker, kInt, kMarkerValue, "Shhhhhhh", kNeverSaved);
    Define(kOriginalWidth, kInt, -1, "Original Width", kNeverSaved);
    Define(kOriginalHeight, kInt, -1, "Original Height", kNeverSaved);
    Define(kOriginalResolution, kDouble, 300.0, "Original Resolution", kNeverSaved);
    Define(kWidthLastTouched, kBool, true, "Width Last touched", kSaved);
    Define(kRetargetMethod, kInt, kCropAndResize, "Retarget Method", kSaved);
    // The negative defaults make TargetSide fall back to the input's own width and height.
    Define(kWidth, kDouble, -1.0, "Width", kSaved);
    Define(kHeight, kDouble, -1.0, "Height", kSaved);
    Define(kResizedResolution, kDouble, 300.0, "Resized Resolution", kSaved);
    // Uses the numbering that TranslateLegacyTolvanValues writes: 0 for pixels, 1 for percentages,
    // 2 for inch sizes.
    Define(kResizeUnit, kInt, 0, "Resize Unit", kSaved);
    Define(kHeightPercentage, kDouble, 100.0, "Resized Height Percentage", kSaved);
    Define(kWidthPercentage, kDouble, 100.0, "Resized Width Percentage", kSaved);
    Define(kSharpenAmount, kInt, 25, "Sharpen Amount", kSaved);
    Define(kGrainAmount, kInt, 15, "Grain Amount", kSaved);
    Define(kTextureAmount, kInt, 50, "Texture Amount", kSaved);
    Define(kJpegRepairAmount, kInt, 0, "JPEG Repair Amount", kSaved);
    Define(kOutputSharpeningRadius, kDouble, 0.85, "Output Sharpening Radius", kSaved);
    // Method and amount are indexes into the code lists of TranslateLegacyTolvanValues, so 1 is
    // screen and the 0 below is low. Reordering those lists would change what the defaults mean.
    Define(kOutputSharpeningMethod, kInt, 1, "Output Sharpening Method", kSaved);
    Define(kOutputSharpeningAmount, kInt, 0, "Output Sharpening Amount", kSaved);
    // A reference to the factory preset "Default" of the document-size preset group.
    Define(kDocumentSizePreset, kString, QStringLiteral("Factory: Default"), "document size", kSaved);
    Define(kDocumentSizeDisclosure, kBool, false, "size disclosure", kSaved);
    Define(kSmartCropCenterX, kDouble, -1.0, "Smart Crop Center X", kNeverSaved);
    Define(kSmartCropCenterY, kDouble, -1.0, "Smart Crop Center Y", kNeverSaved);

    // A later definition replaces an earlier one, so a key named in both tables would end up with
    // the shared definition.
    DefineBaseParameters();
}

std::shared_ptr<RenderPipeline<unsigned char>> Tolvan::Pipeline8()
{
    // Holding the returned pointer extends the life of the pipeline, not of the filter whose
    // address it was built with.
    return pipeline8;
}

std::shared_ptr<RenderPipeline<unsigned short>> Tolvan::Pipeline16()
{
    return pipeline16;
}

bool Tolvan::ImportLegacySetting(const QString& text, FilterParameters& parameters, QString& error) const
{
    // The marker lets the generic import accept a 'CnsP' value, and stands for "not 1" when the
    // document has none.
    SetParameter(parameters, kLegacyConstrainProportions, kLegacyProportionsMarker);
    // On failure the map may hold a mix of defaults and values still in the old encodings, so a
    // caller should not use it as a finished setting.
    if (!Filter::ImportLegacySetting(text, parameters, error))
        return false;
    // Must run once per import, as doubling is not repeatable: a sharpen amount of 30 becomes 60,
    // and a second pass would make it 100.
    return TranslateLegacyTolvanValues(parameters, error);
}

QString Tolvan::LegacySettingsFolder(const QString&) const
{
    // Built with "/" from the start: a backslash is an ordinary character of a path here.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this test the result would be an absolute path starting at the file system's root.
    if (dataHome.isEmpty())
        return QString();
    return dataHome + QStringLiteral("/Quorvane/Tolvan 2/Vorpel/");
}

std::shared_ptr<Filter> CreateFilter(int productIndex)
{
    auto filter = std::make_shared<Tolvan>();
    filter->SetProductIndex(productIndex);
    // Called here because the constructor does not define the keys. Each further filter overwrites
    // the same definitions and adds another copy of the never-saved attribute, which leaves
    // IsSavedInMode unchanged.
    filter->DefineParameters();
    return filter;
}
