// The product filter: its parameter table and defaults, names, output size and input rectangle.
#include "filter/Tolvan.h"

#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "base/TolvanParameterKeys.h"
#include "render/RenderLimits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TolvanParameterKeys;
using namespace ParameterKeys;

// Checks the filter made by CreateFilter(0) against fixed expectations. The table of these rows
// drives two tests: one compares type, default and name with both the filter's defaults and the
// process-wide registry, the other uses the neverSaved flags to work out which keys are stored.
// The remaining tests cover names, the pipelines for the two sample depths, and the input
// rectangle and output size computed from a parameter set. The size tests rely on width, height,
// crop and retarget method together.
struct ProductKey {
    int key;
    int type;
    QVariant defaultValue;
    const char* name;
    bool neverSaved;
};

// Holds 28 rows, 10 of them never saved. Each default must have exactly the listed type, so a
// Double row needs 100.0 and not 100.
const ProductKey kProductTable[] = {
    { kRenderRun, QMetaType::Bool, false, "Render Run", true },
    { kAutoRotate, QMetaType::Bool, true, "Auto Rotate", false },
    { kScripted, QMetaType::Bool, false, "Scripted", true },
    { kValidHostParameters, QMetaType::Bool, false, "Valid PS parameters", true },
    { kDuplicateImage, QMetaType::Bool, true, "Duplicate Image", true },
    { kMarker, QMetaType::Int, kMarkerValue, "Shhhhhhh", true },
    { kOriginalWidth, QMetaType::Int, -1, "Original Width", true },
    { kOriginalHeight, QMetaType::Int, -1, "Original Height", true },
    { kOriginalResolution, QMetaType::Double, 300.0, "Original Resolution", true },
    { kWidthLastTouched, QMetaType::Bool, true, "Width Last touched", false },
    { kRetargetMethod, QMetaType::Int, FourCharCode("SSrm"), "Retarget Method", false },
    { kWidth, QMetaType::Double, -1.0, "Width", false },
    { kHeight, QMetaType::Double, -1.0, "Height", false },
    { kResizedResolution, QMetaType::Double, 300.0, "Resized Resolution", false },
    { kResizeUnit, QMetaType::Int, 0, "Resize Unit", false },
    { kHeightPercentage, QMetaType::Double, 100.0, "Resized Height Percentage", false },
    { kWidthPercentage, QMetaType::Double, 100.0, "Resized Width Percentage", false },
    { kSharpenAmount, QMetaType::Int, 25, "Sharpen Amount", false },
    { kGrainAmount, QMetaType::Int, 15, "Grain Amount", false },
    { kTextureAmount, QMetaType::Int, 50, "Texture Amount", false },
    { kJpegRepairAmount, QMetaType::Int, 0, "JPEG Repair Amount", false },
    { kOutputSharpeningRadius, QMetaType::Double, 0.85, "Output Sharpening Radius", false },
    { kOutputSharpeningMethod, QMetaType::Int, 1, "Output Sharpening Method", false },
    { kOutputSharpeningAmount, QMetaType::Int, 0, "Output Sharpening Amount", false },
    { kDocumentSizePreset, QMetaType::QString, QStringLiteral("Factory: Default"), "document size", false },
    { kDocumentSizeDisclosure, QMetaType::Bool, false, "size disclosure", false },
    { kSmartCropCenterX, QMetaType::Double, -1.0, "Smart Crop Center X", true },
    { kSmartCropCenterY, QMetaType::Double, -1.0, "Smart Crop Center Y", true },
};

TEST(TolvanTest, DefaultsHoldExactlyTheProductAndSharedKeys)
{
    auto filter = CreateFilter(0);
    FilterParameters defaults;
    SetParameter(defaults, 12345, 7); // not defined: removed by the product's override
    SetParameter(defaults, kWidth, 1200.0); // defined: reset to its default
    filter->GetDefaultParameters(defaults);

    // The 28 product rows plus 14 shared keys. The exact size catches a stray key that the
    // row-by-row checks below would miss.
    EXPECT_EQ(defaults.size(), 42);
    EXPECT_FALSE(defaults.contains(12345));
    EXPECT_FALSE(defaults.contains(kOutputIntensity));
    EXPECT_EQ(defaults.value(kCreateNewLayer), QVariant(true));
    for (const ProductKey& row : kProductTable) {
        EXPECT_EQ(defaults.value(row.key), row.defaultValue) << row.name;
        // QVariant can compare an int equal to a double of the same value, so the stored type is
        // checked separately.
        EXPECT_EQ(defaults.value(row.key).userType(), row.type) << row.name;
        EXPECT_EQ(ParameterRegistry::TypeOf(row.key), row.type) << row.name;
        EXPECT_EQ(ParameterRegistry::NameOf(row.key), QString::fromLatin1(row.name));
    }
    // The table gives this default as a raw four-character code; this ties it to the named
    // constant.
    EXPECT_EQ(GetIntParameter(defaults, kRetargetMethod), kCropAndResize);
}

TEST(TolvanTest, ThirtyKeysAreSaved)
{
    auto filter = CreateFilter(0);
    FilterParameters defaults;
    filter->GetDefaultParameters(defaults);

    QList<int> neverSaved;
    for (const ProductKey& row : kProductTable)
        if (row.neverSaved)
            neverSaved << row.key;
    // These two are not in the table but are unsaved as well. With the table's 10 that makes 12,
    // and 42 - 12 leaves the 30 expected below.
    neverSaved << kCreateNewLayer << kSuppressFinalRendering;

    int saved = 0;
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        // Asking with kDoNotSave as the mode leaves out only keys that are never saved; a key
        // hidden in some other mode still counts as saved.
        const bool isSaved = ParameterRegistry::IsSavedInMode(it.key(), kDoNotSave);
        EXPECT_EQ(isSaved, !neverSaved.contains(it.key())) << FourCharCodeText(it.key()).toStdString();
        saved += isSaved ? 1 : 0;
    }
    EXPECT_EQ(saved, 30);
}

// Both filters use the one process-wide registry, so creating the second must not disturb the
// defaults reported through it.
TEST(TolvanTest, ASecondFilterLeavesTheDefaultsAsTheyWere)
{
    auto first = CreateFilter(0);
    FilterParameters before;
    first->GetDefaultParameters(before);
    auto second = CreateFilter(0);
    FilterParameters after;
    second->GetDefaultParameters(after);
    EXPECT_EQ(before, after);
}

TEST(TolvanTest, NamesAndCapabilities)
{
    auto filter = CreateFilter(0);
    EXPECT_STREQ(filter->FullName(), "TolvanApp");
    EXPECT_EQ(filter->ShortName(), QStringLiteral("Tolvan"));
    EXPECT_EQ(filter->NewLayerMode(), 4);
    EXPECT_TRUE(filter->ChangesImageSize());
    EXPECT_TRUE(filter->HasInPreviewTool());
    EXPECT_EQ(filter->GetProductIndex(), 0);
}

TEST(TolvanTest, EachDepthHasItsOwnPipelineBackedByTheFilter)
{
    auto filter = CreateFilter(0);
    auto pipeline8 = std::dynamic_pointer_cast<TolvanRenderPipeline<unsigned char>>(filter->Pipeline8());
    auto pipeline16 = std::dynamic_pointer_cast<TolvanRenderPipeline<unsigned short>>(filter->Pipeline16());
    // ASSERT rather than EXPECT, because the lines below dereference both pointers. A null here
    // means the pipeline has another sample type.
    ASSERT_TRUE(pipeline8);
    ASSERT_TRUE(pipeline16);
    EXPECT_EQ(pipeline8->filter, filter.get());
    EXPECT_EQ(pipeline16->filter, filter.get());
    EXPECT_EQ(filter->Pipeline8(), pipeline8); // the same one every time
    EXPECT_EQ(pipeline8->Stages().size(), 2u);
    EXPECT_EQ(pipeline16->Stages().size(), 2u);
}

TEST(TolvanTest, InputRectangleIsTheWholeImage)
{
    auto filter = CreateFilter(0);
    IntRect input;
    // The output rectangle is grown by 1000000 on every side: 10 - 1000000 = -999990 on the left
    // and 30 + 1000000 = 1000030 on the right. The parameter set is empty, so the result may not
    // depend on it.
    filter->InputRectForOutputRect(IntRect(10, 20, 30, 40), FilterParameters(), input);
    EXPECT_EQ(input, IntRect(-999990, -999980, 1000030, 1000040));
}

// One row for OutputSize. A width or height of -1 means no target on that side. The crop is given
// in fractions of the image, and as it starts at (0, 0), its right and bottom are also its width
// and height.
struct OutputSizeCase {
    const char* what;
    int renderMode;
    double width, height;
    double cropRight, cropBottom; // crop from (0, 0)
    Vector2<int> input;
    Vector2<int> expected;
};

TEST(TolvanTest, OutputSizeFollowsTheTargetAndThePreviewAspect)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Modes 1 and 2 are the previews here. For the wide target, 2000 x 1000 over a crop of 0.5
    // scales up to 4000 x 2000; that is wider than the input's 4:3, so the width leads and the
    // height becomes 3000. For the tall one the height leads: 2000 x 4000 / 3000 = 2666.7, rounded
    // to 2667. Rounding comes before the limit check, and a side that is too large is reported as
    // one past the limit, which keeps it distinct from one that just fits.
    const OutputSizeCase cases[] = {
        { "no target keeps the input", 0, -1, -1, 1, 1, { 4000, 3000 }, { 4000, 3000 } },
        { "target rounds", 0, 1999.5, 1000.4, 1, 1, { 4000, 3000 }, { 2000, 1000 } },
        { "one side given", 4, 640, -1, 1, 1, { 4000, 3000 }, { 640, 3000 } },
        { "final render ignores the crop", 0, 2000, 1000, 0.5, 0.5, { 4000, 3000 }, { 2000, 1000 } },
        // The preview shows the whole image: the crop's target scaled up, the input's aspect kept.
        { "preview, wide target", 2, 2000, 1000, 0.5, 0.5, { 4000, 3000 }, { 4000, 3000 } },
        { "preview, tall target", 1, 1000, 2000, 1, 1, { 4000, 3000 }, { 2667, 2000 } },
        { "preview of an empty input", 2, 2000, 1000, 1, 1, { 0, 0 }, { 2000, 0 } },
        { "beyond the limit", 0, 400000, 100, 1, 1, { 10, 10 }, { kMaxRenderSide + 1, 100 } },
        { "rounds to the limit", 0, kMaxRenderSide + 0.49, 100, 1, 1, { 10, 10 }, { kMaxRenderSide, 100 } },
        { "rounds one past the limit", 0, 100, kMaxRenderSide + 0.5, 1, 1, { 10, 10 },
            { 100, kMaxRenderSide + 1 } },
        { "infinite", 0, inf, 100, 1, 1, { 10, 10 }, { -1, -1 } },
        { "not a number", 2, 100, std::numeric_limits<double>::quiet_NaN(), 1, 1, { 10, 10 }, { -1, -1 } },
    };
    auto filter = CreateFilter(0);
    for (const OutputSizeCase& c : cases) {
        FilterParameters parameters;
        // Starts each case from fresh defaults, so nothing carries over from the row before and
        // the retarget method is crop-and-resize, on which the preview rows depend.
        filter->GetDefaultParameters(parameters);
        SetParameter(parameters, kWidth, c.width);
        SetParameter(parameters, kHeight, c.height);
        SetParameter(parameters, kCropRight, c.cropRight);
        SetParameter(parameters, kCropBottom, c.cropBottom);
        Vector2<int> output;
        filter->OutputSize(c.renderMode, parameters, c.input, output);
        EXPECT_EQ(output.x, c.expected.x) << c.what;
        EXPECT_EQ(output.y, c.expected.y) << c.what;
    }
}

// With kStretch the preview does not restore the input's aspect. For a square input, the
// crop-and-resize rule would turn 300 x 100 into 300 x 300; here the target stays as given. Only
// three parameters are set, so OutputSize has to cope with the others being absent.
TEST(TolvanTest, PreviewOfAResizeKeepsTheTarget)
{
    auto filter = CreateFilter(0);
    FilterParameters parameters;
    SetParameter(parameters, kRetargetMethod, kStretch);
    SetParameter(parameters, kWidth, 300.0);
    SetParameter(parameters, kHeight, 100.0);
    Vector2<int> output;
    filter->OutputSize(2, parameters, Vector2<int>(1000, 1000), output);
    EXPECT_EQ(output.x, 300);
    EXPECT_EQ(output.y, 100);
}

} // namespace
