// The automation event's settings: read from the event's descriptor (missing, odd and hostile
// values), written back in the event's key order, the render record and pixel conversions.
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "testing/hostkit/FakeAutomationHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

using UI = TolvanUIScriptingParameters;

// The array of five characters admits only literals of four characters and the closing zero, so a
// key of the wrong length does not compile. The three helpers after it do the same.
DescriptorEntry Float(const char (&key)[5], double value)
{
    return { FourCC(key), DescriptorValue::Float(value) };
}

DescriptorEntry Integer(const char (&key)[5], int32_t value)
{
    return { FourCC(key), DescriptorValue::Integer(value) };
}

DescriptorEntry Boolean(const char (&key)[5], bool value)
{
    return { FourCC(key), DescriptorValue::Boolean(value) };
}

// The host's texts are UTF-16, while the plug-in's settings hold UTF-8, so lengths in bytes differ
// from the lengths given here.
DescriptorEntry Text(const char (&key)[5], const std::u16string& text)
{
    return { FourCC(key), DescriptorValue::Text(text) };
}

// Only the canvas is set. The targets and settings keep the record's defaults, so that a check on
// them shows what reading the event put there.
UI Document(int32_t width, int32_t height, double resolution = 300.0)
{
    UI p;
    p.documentWidth = width;
    p.documentHeight = height;
    p.documentResolution = resolution;
    return p;
}

// Decoding replaces a broken sequence with U+FFFD, which encodes to other bytes than it came from.
// A text cut in the middle of a character therefore does not survive the round trip.
bool IsValidUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size())).toUtf8().toStdString() == text;
}

// The settings are tested directly through the plug-in's read and write methods, without a run.
// The host is declared before the plug-in, so it is built first and outlives it.
class AutomationScriptParameters : public ::testing::Test {
protected:
    // The size of this document plays no part; the canvas a test works with is the one in its
    // record.
    FakeAutomationHost host { FakeLayeredDocument(8, 8) };
    std::unique_ptr<TolvanAutomationPlugin> plugin;

    void SetUp() override
    {
        SetBasicSuite(host.BasicSuite());
        plugin = std::make_unique<TolvanAutomationPlugin>(host.PluginRef());
    }
    void TearDown() override
    {
        // The plug-in goes before the audit, so that what it releases when destroyed is not
        // counted as left behind.
        plugin.reset();
        SetBasicSuite(nullptr);
        EXPECT_EQ(host.Audit(), "");
    }

    // Reads an event holding content (none when empty) into p; the event's descriptor stays the host's.
    void Read(UI& p, std::optional<DescriptorContent> content)
    {
        PIActionParameters params { 0, 1, content ? host.Descriptors().Make(*content) : nullptr };
        // Frees the descriptor on the way out even when reading throws, as it does with the
        // refused suite. Otherwise the audit in TearDown would report it.
        struct Owned {
            HostDescriptors& store;
            HostDescriptor descriptor;
            ~Owned()
            {
                if (descriptor != nullptr)
                    store.Free(descriptor);
            }
        } event { host.Descriptors(), params.descriptor };
        plugin->ReadScriptParams(&params, &p);
    }
};

TEST_F(AutomationScriptParameters, ReadFillsTheTargetsFromTheEventAndTheDocument)
{
    // Both texts are 2000 bytes in UTF-8. The limit of 1023 is odd, so it falls between characters
    // in the one-byte text but inside a two-byte character in the other.
    const std::string longText(2000, 'x');
    std::u16string wide;
    for (int i = 0; i < 1000; ++i)
        wide += u"\u00e4"; // two bytes each in UTF-8
    struct Case {
        const char* name;
        UI document;
        std::optional<DescriptorContent> event;
        std::function<void(const UI&)> check;
    };
    const Case cases[] = {
        { "only the width: the height follows the document's proportions in the width's unit",
            Document(4000, 3000), DescriptorContent { Float("SSrw", 3000) },
            [](const UI& p) {
                // 3000 * 3000 / 4000 = 2250: the missing side is worked out from the canvas, not
                // left at the canvas height.
                EXPECT_EQ(p.targetWidth, 3000);
                EXPECT_EQ(p.targetHeight, 2250);
                EXPECT_EQ(p.targetHeightUnit, p.targetWidthUnit);
                EXPECT_EQ(static_cast<uint32_t>(p.targetHeightUnit), kUnitPixels);
                EXPECT_TRUE(p.valid);
            } },
        { "what the event leaves out keeps a run's starting values", Document(4000, 3000),
            DescriptorContent { Float("SSrw", 3000) },
            [](const UI& p) {
                // These are the values a caller gets who sends only a size, so changing one
                // changes what existing short events do.
                EXPECT_EQ(p.retargetMethod, TolvanParameterKeys::kCropAndResize);
                EXPECT_TRUE(p.autoRotate);
                EXPECT_FALSE(p.duplicateImage);
                EXPECT_EQ(p.widthPercent, 100);
                EXPECT_EQ(p.heightPercent, 100);
                EXPECT_EQ(p.outputSharpenMethod, 0);
                EXPECT_EQ(p.sharpenAmount, 0);
                EXPECT_FALSE(p.isUserSetting);
            } },
        { "only the height, with the size unit", Document(4000, 3000),
            DescriptorContent { Float("SSrh", 1500), Integer("SSru", 0) },
            [](const UI& p) {
                // The same rule from the other side: 1500 * 4000 / 3000 = 2000, and the unit of
                // 'SSru' holds for the derived width too.
                EXPECT_EQ(p.targetWidth, 2000);
                EXPECT_EQ(p.targetWidthUnit, 0);
            } },
        { "no descriptor: the targets are the canvas", Document(4000, 3000, 240), std::nullopt,
            [](const UI& p) {
                EXPECT_EQ(p.targetWidth, 4000);
                EXPECT_EQ(p.targetHeight, 3000);
                EXPECT_EQ(p.targetResolution, 240);
                // The targets are filled in either way; valid alone tells whether the event
                // brought anything usable.
                EXPECT_FALSE(p.valid);
            } },
        { "only SEus still makes the event valid", Document(4000, 3000),
            DescriptorContent { Boolean("SEus", true) },
            [](const UI& p) {
                EXPECT_TRUE(p.valid);
                EXPECT_TRUE(p.isUserSetting);
                EXPECT_EQ(p.targetWidth, 4000);
            } },
        { "a value of another type counts as absent", Document(4000, 3000),
            DescriptorContent { Integer("SSrw", 3000), Float("SSha", 5) },
            [](const UI& p) {
                // An integer is not converted to a float or the other way round. With both entries
                // passed over, the event counts as empty and is not valid.
                EXPECT_EQ(p.targetWidth, 4000);
                EXPECT_EQ(p.sharpenAmount, 0);
                EXPECT_FALSE(p.valid);
            } },
        { "a recorded event's widths are unit floats and read as floats", Document(4000, 3000),
            DescriptorContent { { FourCC("SSrw"), DescriptorValue::UnitFloat(0, 5000) } },
            [](const UI& p) {
                // WriteScriptParams records the sizes as unit floats with unit 0, so this form has
                // to be read like a plain float.
                EXPECT_EQ(p.targetWidth, 5000);
                EXPECT_EQ(p.targetHeight, 3750);
            } },
        { "NaN and infinity are absent", Document(4000, 3000),
            DescriptorContent { Float("SSrw", std::nan("")), Float("SSrh", 1500),
                Float("SSso", std::numeric_limits<double>::infinity()) },
            [](const UI& p) {
                // The NaN width is treated as missing, so it is derived from the height instead of
                // spreading into the result.
                EXPECT_EQ(p.targetWidth, 2000);
                EXPECT_EQ(p.targetHeight, 1500);
                EXPECT_EQ(p.outputSharpenRadius, 0);
            } },
        { "a huge width is kept; only conversions to pixels saturate", Document(4000, 3000),
            DescriptorContent { Float("SSrw", 1e12) },
            [](const UI& p) {
                // The record keeps the number as a double and the height still follows it, 1e12 *
                // 0.75 = 7.5e11. The limit applies at the conversion to whole pixels.
                EXPECT_EQ(p.targetWidth, 1e12);
                EXPECT_EQ(p.targetHeight, 7.5e11);
                EXPECT_EQ(
                    TolvanAutomationPlugin::ScriptingUnitsToPixels(p.targetWidth, p.targetWidthUnit, 300, 0),
                    std::numeric_limits<int32_t>::max());
            } },
        { "a resolution below 1 or not finite is absent", Document(4000, 3000, 240),
            DescriptorContent { Float("SSrr", 0.5) },
            [](const UI& p) {
                // The document's resolution stands in for the refused one, and a refused value
                // does not make the event valid.
                EXPECT_EQ(p.targetResolution, 240);
                EXPECT_FALSE(p.valid);
            } },
        { "the resolution drops its unit", Document(4000, 3000, 240),
            DescriptorContent { { FourCC("SSrr"), DescriptorValue::UnitFloat(kUnitDensity, 600) } },
            [](const UI& p) { EXPECT_EQ(p.targetResolution, 600); } },
        { "percent with one percentage gives it to both sides", Document(1000, 800),
            DescriptorContent { Integer("SSru", 1), Float("SSpw", 150) },
            [](const UI& p) {
                // With neither side given in pixels, the one percentage serves width and height,
                // and both units become percent.
                EXPECT_EQ(p.widthPercent, 150);
                EXPECT_EQ(p.heightPercent, 150);
                EXPECT_EQ(p.targetHeightUnit, 1);
                EXPECT_EQ(p.targetWidthUnit, 1);
            } },
        { "2000-byte texts are cut to 1023 bytes on a character boundary", Document(4000, 3000),
            DescriptorContent {
                Text("Ssln", wide), Text("Sslc", std::u16string(longText.begin(), longText.end())) },
            [](const UI& p) {
                // 1023 bytes would end in the middle of the 512th character, so the cut goes back
                // to 511 characters, 1022 bytes. The one-byte text uses the full 1023.
                EXPECT_EQ(p.passThroughLn.size(), 1022u);
                EXPECT_TRUE(IsValidUtf8(p.passThroughLn));
                EXPECT_EQ(p.passThroughLc.size(), 1023u);
            } },
        { "every key of the event", Document(4000, 3000),
            DescriptorContent { Float("SSrw", 6000), Float("SSrh", 4500), Integer("SSru", 0),
                Float("SSpw", 150), Float("SSph", 150), Float("SSrr", 360), Boolean("SSa8", false),
                Boolean("SSdi", true), Integer("SSrm", FourCC("SSrt")), Integer("SSom", 2),
                Integer("SSoa", 80), Float("SSso", 1.5), Integer("SSha", 10), Integer("Ssgr", 20),
                Integer("Ssta", 30), Integer("Ssar", 40), Text("Ssln", u"line"), Text("Sslc", u"caf\u00e9"),
                Boolean("SEus", true) },
            [](const UI& p) {
                EXPECT_EQ(p.targetWidth, 6000);
                EXPECT_EQ(p.targetHeight, 4500);
                EXPECT_EQ(p.targetWidthUnit, 0);
                EXPECT_EQ(p.targetResolution, 360);
                EXPECT_FALSE(p.autoRotate);
                EXPECT_TRUE(p.duplicateImage);
                EXPECT_EQ(p.retargetMethod, static_cast<int32_t>(FourCC("SSrt")));
                EXPECT_EQ(p.outputSharpenMethod, 2);
                EXPECT_EQ(p.outputSharpenAmount, 80);
                EXPECT_EQ(p.outputSharpenRadius, 1.5);
                EXPECT_EQ(p.sharpenAmount, 10);
                EXPECT_EQ(p.grainAmount, 20);
                EXPECT_EQ(p.textureAmount, 30);
                EXPECT_EQ(p.jpegRepairAmount, 40);
                EXPECT_EQ(p.passThroughLn, "line");
                EXPECT_EQ(p.passThroughLc, "caf\xc3\xa9");
                EXPECT_TRUE(p.isUserSetting);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading changes the record in place, so each case works on its own copy.
        UI p = c.document;
        Read(p, c.event);
        c.check(p);
    }

    // Without action parameters at all, the targets are the canvas as well.
    UI p = Document(4000, 3000);
    plugin->ReadScriptParams(nullptr, &p);
    EXPECT_EQ(p.targetWidth, 4000);
    EXPECT_FALSE(p.valid);
}

TEST_F(AutomationScriptParameters, ReadWithoutADescriptorSuiteEndsWithTheSuitesCode)
{
    // The refusal surfaces as an exception carrying the host's own code, not as an event without
    // settings.
    host.RefuseSuite(kActionDescriptorSuiteName, 2, -31);
    UI p = Document(4000, 3000);
    try {
        Read(p, DescriptorContent { Float("SSrw", 3000) });
        FAIL() << "no failure";
    } catch (const AutomationResult& failure) {
        EXPECT_EQ(static_cast<int32_t>(failure.Code()), -31);
    }
}

// The four amounts from 11 to 14 differ from one another, so two keys mixed up in writing or
// reading would show. The target is 150 % of the canvas, in keeping with the percentages, and the
// text holds a three-byte character.
UI Chosen()
{
    UI p = Document(3000, 2000, 300);
    p.targetWidth = 4500;
    p.targetHeight = 3000;
    p.targetWidthUnit = p.targetHeightUnit = 0;
    p.targetResolution = 240;
    p.widthPercent = 150;
    p.heightPercent = 150;
    p.retargetMethod = static_cast<int32_t>(FourCC("SSrs"));
    p.duplicateImage = true;
    p.autoRotate = false;
    p.sharpenAmount = 11;
    p.grainAmount = 12;
    p.textureAmount = 13;
    p.jpegRepairAmount = 14;
    p.outputSharpenMethod = 1;
    p.outputSharpenAmount = 60;
    p.outputSharpenRadius = 0.8;
    p.passThroughLn = "ln \xe2\x82\xac";
    p.passThroughLc = "lc";
    p.isUserSetting = true;
    return p;
}

TEST_F(AutomationScriptParameters, WriteReplacesTheEventsDescriptorInTheEventsKeyOrder)
{
    UI p = Chosen();
    const HostDescriptor old = host.Descriptors().Make({ Float("SSrw", 1) });
    // recordInfo starts at 1 so that the write's change to 0 can be seen.
    PIActionParameters params { 0, 1, old };
    plugin->WriteScriptParams(&params, &p);

    ASSERT_NE(params.descriptor, nullptr);
    EXPECT_NE(params.descriptor, old);
    EXPECT_EQ(params.recordInfo, 0);
    EXPECT_EQ(host.Descriptors().LiveDescriptors(), 1u); // the old one was freed
    const DescriptorContent written = *host.Descriptors().Content(params.descriptor, "test");
    // Pins the order, the types and the values at once. The sizes carry unit 0, 'SSph' goes before
    // 'SSpw', and 1397977715 is the number of 'SSrs', 0x53537273.
    EXPECT_EQ(host.Describe(written),
        "{SSrw: UntF 0x0 4500, SSrh: UntF 0x0 3000, SSrr: doub 240, SSru: long 0, SSph: doub 150, SSpw: doub "
        "150, "
        "SSdi: bool true, SSa8: bool false, SSrm: long 1397977715, SSom: long 1, SSoa: long 60, SSso: doub "
        "0.8, "
        "SSha: long 11, Ssgr: long 12, Ssta: long 13, Ssar: long 14, Ssln: TEXT \"ln \xe2\x82\xac\", "
        "Sslc: TEXT \"lc\", SEus: bool true}");

    // Played again, the event gives the same record.
    UI again = Document(3000, 2000, 300);
    // Read into a fresh record with only the canvas set, so nothing in the comparison can be left
    // over from the first one.
    plugin->ReadScriptParams(&params, &again);
    EXPECT_TRUE(again.valid);
    EXPECT_EQ(again.targetWidth, p.targetWidth);
    EXPECT_EQ(again.targetHeight, p.targetHeight);
    EXPECT_EQ(again.targetWidthUnit, p.targetWidthUnit);
    EXPECT_EQ(again.targetHeightUnit, p.targetHeightUnit);
    EXPECT_EQ(again.targetResolution, p.targetResolution);
    EXPECT_EQ(again.widthPercent, p.widthPercent);
    EXPECT_EQ(again.heightPercent, p.heightPercent);
    EXPECT_EQ(again.retargetMethod, p.retargetMethod);
    EXPECT_EQ(again.duplicateImage, p.duplicateImage);
    EXPECT_EQ(again.autoRotate, p.autoRotate);
    EXPECT_EQ(again.sharpenAmount, p.sharpenAmount);
    EXPECT_EQ(again.grainAmount, p.grainAmount);
    EXPECT_EQ(again.textureAmount, p.textureAmount);
    EXPECT_EQ(again.jpegRepairAmount, p.jpegRepairAmount);
    EXPECT_EQ(again.outputSharpenMethod, p.outputSharpenMethod);
    EXPECT_EQ(again.outputSharpenAmount, p.outputSharpenAmount);
    EXPECT_EQ(again.outputSharpenRadius, p.outputSharpenRadius);
    EXPECT_EQ(again.passThroughLn, p.passThroughLn);
    EXPECT_EQ(again.passThroughLc, p.passThroughLc);
    EXPECT_EQ(again.isUserSetting, p.isUserSetting);
    // The new descriptor belongs to the parameters and so to the caller, who has to free it.
    host.Descriptors().Free(params.descriptor);

    // Without action parameters nothing is handed over, and nothing is left behind.
    plugin->WriteScriptParams(nullptr, &p);
    // The descriptor built for the write has to be released when there is nowhere to put it.
    EXPECT_EQ(host.Descriptors().LiveDescriptors(), 0u);
}

TEST_F(AutomationScriptParameters, AFailedPutEndsTheWriteWithTheHostsCodeAndKeepsTheEvent)
{
    UI p = Chosen();
    const HostDescriptor old = host.Descriptors().Make({ Float("SSrw", 1) });
    PIActionParameters params { 0, 1, old };
    // The failing key lies in the middle of the order, so a half-filled new descriptor exists when
    // the write breaks off.
    host.FailCall("put SSso", 1, -25);
    try {
        plugin->WriteScriptParams(&params, &p);
        FAIL() << "no failure";
    } catch (const HostCallError& failure) {
        EXPECT_EQ(failure.Code(), -25);
    }
    // The caller still holds its old event, unchanged and not freed. The single live descriptor
    // shows that the half-filled one was released.
    EXPECT_EQ(params.descriptor, old);
    EXPECT_EQ(params.recordInfo, 1);
    EXPECT_EQ(host.Descriptors().LiveDescriptors(), 1u);
    host.Descriptors().Free(old);
}

TEST(AutomationScriptingUnits, ConvertToWholePixelsHeldToTheInt32Range)
{
    struct Case {
        double value;
        uint32_t unit;
        double resolution;
        int base;
        int32_t pixels;
    };
    // Halves round upwards, so 99.5 gives 100 and -2.5 gives -2. The base matters only for
    // percent: 150 % of 1000 is 1500, and of 0 is 0. Values outside the int32 range stop at its
    // ends, and NaN gives 0, so no cast of an unfit double takes place.
    const Case cases[] = {
        { 10, kUnitDistance, 300, 0, 42 }, // 41.67 rounded
        { 99.5, kUnitPixels, 72, 0, 100 },
        { 99.49, kUnitPixels, 72, 0, 99 },
        { -2.5, kUnitPixels, 72, 0, -2 },
        { 150, kUnitPercent, 300, 1000, 1500 },
        { 150, kUnitPercent, 300, 0, 0 },
        { 7, 0, 300, 0, 7 }, // a size unit code counts as pixels
        { 1e12, kUnitPixels, 300, 0, std::numeric_limits<int32_t>::max() },
        { -1e12, kUnitDistance, 300, 0, std::numeric_limits<int32_t>::min() },
        { std::nan(""), kUnitPixels, 300, 0, 0 },
        { std::numeric_limits<double>::infinity(), kUnitPixels, 300, 0, std::numeric_limits<int32_t>::max() },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TolvanAutomationPlugin::ScriptingUnitsToPixels(
                      c.value, static_cast<int32_t>(c.unit), c.resolution, c.base),
            c.pixels)
            << c.value << " in " << c.unit;
    }
}

TEST(AutomationRenderRecord, TakeTheTargetInPixelsOrInPercentOfTheCanvas)
{
    UI p = Document(1000, 800);
    // The fractions lie on either side of a half: 1999.5 becomes 2000 and 1600.4 becomes 1600.
    p.targetWidth = 1999.5;
    p.targetHeight = 1600.4;
    p.widthPercent = 150;
    p.heightPercent = 125;
    p.targetResolution = 150;
    p.sharpenAmount = 3;
    p.cropLeft = 0.1;
    p.cropRight = 0.9;
    p.cropBottom = 1;
    p.scripted = true;
    TolvanRenderScriptingParameters r;
    // Set before the copy to values that differ from the interface record's, to show that the copy
    // leaves them alone.
    r.progressStart = 0.25;
    r.progressEnd = 0.5;
    r.cropAreaOnly = true;
    TolvanAutomationPlugin::CopyUIParametersToRenderParameters(p, r);
    EXPECT_EQ(r.originalWidth, 1000);
    EXPECT_EQ(r.originalHeight, 800);
    EXPECT_EQ(r.width, 2000);
    EXPECT_EQ(r.height, 1600);
    EXPECT_EQ(r.resolution, 150);
    EXPECT_EQ(r.sharpenAmount, 3);
    EXPECT_EQ(r.cropLeft, 0.1);
    EXPECT_EQ(r.cropRight, 0.9);
    EXPECT_TRUE(r.scripted);
    // The progress share and the crop-area flag are the caller's.
    EXPECT_EQ(r.progressStart, 0.25);
    EXPECT_EQ(r.progressEnd, 0.5);
    EXPECT_TRUE(r.cropAreaOnly);

    // Percent in the height's unit is enough to switch both sides: 1000 * 1.5 = 1500 and 800 *
    // 1.25 = 1000. The pixel targets are then ignored.
    p.targetHeightUnit = kSizeUnitPercent;
    TolvanAutomationPlugin::CopyUIParametersToRenderParameters(p, r);
    EXPECT_EQ(r.width, 1500);
    EXPECT_EQ(r.height, 1000);

    // A canvas given as a distance is converted at the document's resolution.
    UI points = Document(720, 360, 300);
    // A distance is in points, 72 to the inch: 720 * 300 / 72 = 3000 and 360 * 300 / 72 = 1500.
    points.documentWidthUnit = points.documentHeightUnit = static_cast<int32_t>(kUnitDistance);
    TolvanAutomationPlugin::CopyUIParametersToRenderParameters(points, r);
    EXPECT_EQ(r.originalWidth, 3000);
    EXPECT_EQ(r.originalHeight, 1500);
}

// The sides swap only when one of document and target is wider than high and the other higher than
// wide. A square on either side has no orientation to match, and with autoRotate off nothing
// moves.
TEST(AutomationAutoRotate, TurnsTheTargetToTheDocumentsOrientation)
{
    struct Case {
        int32_t documentWidth, documentHeight;
        double targetWidth, targetHeight;
        bool autoRotate;
        double width, height;
    };
    const Case cases[] = {
        { 3000, 2000, 4000, 6000, true, 6000, 4000 }, // landscape document, portrait target
        { 2000, 3000, 6000, 4000, true, 4000, 6000 }, // portrait document, landscape target
        { 3000, 2000, 6000, 4000, true, 6000, 4000 }, // already the same way
        { 2000, 2000, 4000, 6000, true, 4000, 6000 }, // a square document swaps nothing
        { 3000, 2000, 5000, 5000, true, 5000, 5000 },
        { 3000, 2000, 4000, 6000, false, 4000, 6000 },
    };
    for (const Case& c : cases) {
        UI p = Document(c.documentWidth, c.documentHeight);
        p.targetWidth = c.targetWidth;
        p.targetHeight = c.targetHeight;
        // The two units differ on purpose, so that swapping them together with the values would be
        // noticed.
        p.targetWidthUnit = 0;
        p.targetHeightUnit = 1;
        p.autoRotate = c.autoRotate;
        TolvanAutomationPlugin::AutoRotate(p);
        EXPECT_EQ(p.targetWidth, c.width) << c.documentWidth << "x" << c.documentHeight;
        EXPECT_EQ(p.targetHeight, c.height);
        EXPECT_EQ(p.targetWidthUnit, 0); // only the values swap
        EXPECT_EQ(p.targetHeightUnit, 1);
    }
}

} // namespace
