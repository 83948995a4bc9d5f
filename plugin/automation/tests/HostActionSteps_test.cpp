// The automation's host steps on layered documents in the stand-in host: the commands as the host
// receives them, the property reads, layer states coming back, lagging hosts, the canvas command's
// pauses, the history, and failing host calls with their alerts.
#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/AlertPresenter.h"
#include "base/PlatformHelpers.h"
#include "base/StringTableRegistry.h"
#include "testing/hostkit/FakeAutomationHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = FakeLayeredDocument::LayerKind;
using Plugin = TolvanAutomationPlugin;
using Texts = std::vector<std::string>;

// Stands in for the real alert window: it stores each request in order and answers 0 at once, so a
// failing step runs on without waiting for a user and a test can read the texts afterwards.
class RecordingPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        alerts.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> alerts;
};

// A background, three layers (the second with a mask, the third a text layer and the target)
// and one alpha channel, with a selection.
FakeLayeredDocument Layered(uint32_t mode = FourCC("RGBC"))
{
    // The background is index 0 and the layers count up from 1 in the order they are added, so the
    // mask sits on layer 2 and the text layer is 3. In RGBC the alpha channel comes after three
    // colour channels, which makes it channel 4. Many expected command texts below depend on these
    // numbers.
    FakeLayeredDocument document(40, 30, mode);
    document.AddLayer(Kind::Pixel, "Layer 1");
    document.AddLayer(Kind::Pixel, "Layer 2");
    document.AddUserMask(2);
    document.AddLayer(Kind::Text, "Title", { 4, 4, 20, 10 });
    document.AddChannel("Alpha 1");
    document.selection = IntRect(2, 2, 10, 10);
    return document;
}

// Holds one host and one plug-in object at a time. Tests hand a document to Open, run steps on the
// plug-in, and compare the recorded plays and the live document. Close then audits the host, so
// leftovers fail even a test that does not look for them.
class AutomationHostSteps : public ::testing::Test {
protected:
    // Declared before the plug-in object, so that member destruction, which runs in reverse order,
    // also drops the plug-in first.
    std::unique_ptr<FakeAutomationHost> host;
    std::unique_ptr<Plugin> plugin;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    // The requested waits in milliseconds, in order. They are recorded instead of slept, so the
    // retry tests take no real time.
    std::vector<int> pauses;

    void SetUp() override
    {
        SetAlertPresenter(presenter);
        // The function captures the fixture, so TearDown has to take it away before the fixture is
        // destroyed.
        SetPauseFunction([this](int milliseconds) { pauses.push_back(milliseconds); });
        StringTableRegistry::Register(kAutomationBundleIdentifier, QStringLiteral(TOLVAN_AUTOLAYER_STRINGS));
    }
    void TearDown() override
    {
        // Comes first, while the presenter, the pause function and the strings are still in place
        // for whatever the plug-in does as it goes.
        Close();
        SetPauseFunction(nullptr);
        SetAlertPresenter(nullptr);
        StringTableRegistry::Unregister(kAutomationBundleIdentifier);
    }

    // Takes the document by value, so callers build it, set it up and move it in; later changes go
    // through Document(). A host that is still open is closed and audited first, so a test may
    // call Open several times in a row.
    void Open(FakeLayeredDocument document)
    {
        Close();
        host = std::make_unique<FakeAutomationHost>(std::move(document));
        // Installed before the plug-in object is built, so the suites can be reached from its
        // constructor on.
        SetBasicSuite(host->BasicSuite());
        plugin = std::make_unique<Plugin>(host->PluginRef());
    }
    // Drops the plug-in object (its suites go back) and checks that nothing was left or broken.
    void Close()
    {
        // Has to come before the audit: suites still held by a living plug-in object would
        // otherwise be counted as left over.
        plugin.reset();
        // There is no host before the first Open or after an earlier Close. The check lets tests
        // close by themselves and TearDown close again.
        if (host) {
            EXPECT_EQ(host->Audit(), "");
            EXPECT_EQ(host->Violations(), Texts {});
        }
        host.reset();
        SetBasicSuite(nullptr);
    }
    // Refers into the current host, so a reference taken from it ends with the next Open or Close.
    FakeLayeredDocument& Document() { return host->Document(); }

    // The code a step ends with: 0, a host's code, or a suite's code.
    static int32_t CodeOf(const std::function<void()>& step)
    {
        // Turns both kinds of failure into one number that tests can compare. An exception of
        // another type is not caught here and fails the test through the framework.
        try {
            step();
            return 0;
        } catch (const HostCallError& failure) {
            return failure.Code();
        } catch (const AutomationResult& failure) {
            return static_cast<int32_t>(failure.Code());
        }
    }
};

TEST_F(AutomationHostSteps, EveryCommandReachesTheHostAsItExpectsIt)
{
    struct Case {
        const char* name;
        // Changes the document before it is opened, for steps that need another starting point,
        // such as a hidden layer that is to be shown.
        std::function<void(FakeLayeredDocument&)> prepare;
        std::function<void(Plugin&)> step;
        Texts plays;
        std::function<void(const FakeLayeredDocument&)> effect;
    };
    const auto none = [](FakeLayeredDocument&) {};
    // For commands whose effect is not checked on the document; their text alone is compared.
    const auto nothing = [](const FakeLayeredDocument&) {};
    const std::string select2 = "slct {null: obj [Lyr #2], MkVs: bool false} option 2";
    const Case cases[] = {
        { "flatten", none, [](Plugin& p) { p.PlayFlattenDocument(); }, { "FltI - option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_EQ(d.LayerCount(), 0); } },
        { "delete the current history state", none,
            [](Plugin& p) {
                // The flatten makes a history state that can be removed. Selecting the current
                // state afterwards brings the three layers back, so the expected count is 3, not
                // 0.
                p.PlayFlattenDocument();
                p.PlayDeleteCurrentHistoryState();
            },
            { "FltI - option 2", "slct {null: obj [HstS.CrnH]} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_EQ(d.LayerCount(), 3); } },
        { "history steps", none,
            [](Plugin& p) {
                // Back undoes the flatten and forward does it again, so the count ends at 0. The
                // play texts prove that both moves really reached the host.
                p.PlayFlattenDocument();
                p.PlayHistoryStepBackwards();
                p.PlayHistoryStepForwards();
            },
            { "FltI - option 2", "slct {null: obj [HstS Ordn Prvs]} option 2",
                "slct {null: obj [HstS Ordn Nxt]} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_EQ(d.LayerCount(), 0); } },
        { "duplicate", none, [](Plugin& p) { p.PlayDuplicateImage(); },
            { "Dplc {null: obj [Dcmn Ordn Frst]} option 2" }, nothing },
        { "deselect", none, [](Plugin& p) { p.PlayDeselect(); },
            { "setd {null: obj [Chnl.fsel], T: enum Ordn None} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_FALSE(d.selection.has_value()); } },
        { "select a layer", none, [](Plugin& p) { p.PlaySelectLayer(2); }, { select2 },
            [](const FakeLayeredDocument& d) { EXPECT_EQ(d.target, 2); } },
        { "select the layer's mask", none,
            [](Plugin& p) {
                // Layer 2 is the one with a mask, while the document opens with layer 3 as its
                // target, so the layer has to be selected before its mask.
                p.PlaySelectLayer(2);
                p.PlaySelectLayerMask();
            },
            { select2, "slct {null: obj [Chnl Chnl Msk], MkVs: bool false} option 2" },
            [](const FakeLayeredDocument& d) {
                EXPECT_EQ(d.channelTarget, FakeLayeredDocument::ChannelTarget::LayerMask);
            } },
        { "select a channel", none, [](Plugin& p) { p.PlaySelectChannel(4); },
            { "slct {null: obj [Chnl #4], MkVs: bool false} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_EQ(d.targetChannel, 4); } },
        { "select the colour channels", none, [](Plugin& p) { p.PlaySelectColorChannels(); },
            { "slct {null: obj [Chnl Chnl RGB], MkVs: bool false} option 2" }, nothing },
        { "move", none, [](Plugin& p) { p.PlayMoveLayer(-100, 0); },
            { "move {null: obj [Lyr Ordn Trgt], T: Objc Ofst {Hrzn: UntF #Pxl -100, Vrtc: UntF #Pxl 0}} "
              "option 2" },
            [](const FakeLayeredDocument& d) {
                // The box reads left, top, right, bottom. Moving by -100 across turns 4 and 20
                // into -96 and -80 and leaves 4 and 10 alone; a layer may lie wholly outside the
                // canvas.
                EXPECT_EQ(d.LayerAt(3).box, (FakeLayeredDocument::Box { -96, 4, -80, 10 }));
            } },
        { "scale", none, [](Plugin& p) { p.PlayScaleLayerPath(2, 1.5); },
            { "Trnf {null: obj [Lyr Ordn Trgt], FTcs: enum QCSt Qcsa, Pstn: Objc Pnt {Hrzn: UntF #Pxl 0, "
              "Vrtc: UntF #Pxl 0}, Wdth: UntF #Prc 200, Hght: UntF #Prc 150} option 2" },
            [](const FakeLayeredDocument& d) {
                // Scaling is about the point 0, 0, so the position grows with the size: 4 and 20
                // times 2 give 8 and 40, and 4 and 10 times 1.5 give 6 and 15. The factors reach
                // the host as percentages, 200 and 150.
                EXPECT_EQ(d.LayerAt(3).box, (FakeLayeredDocument::Box { 8, 6, 40, 15 }));
            } },
        { "canvas size", none, [](Plugin& p) { EXPECT_EQ(p.PlayResizeCanvas(80, 60, 0), 0); },
            { "CnvS {Wdth: UntF #Pxl 80, Hght: UntF #Pxl 60, Hrzn: enum HrzL Left, Vrtc: enum VrtL Top, "
              "\"canvasExtensionColorType\": enum \"canvasExtensionColorType\" Wht} option 2" },
            [](const FakeLayeredDocument& d) {
                EXPECT_EQ(d.Width(), 80);
                EXPECT_EQ(d.Height(), 60);
            } },
        { "image size", none, [](Plugin& p) { p.PlayResampleLayer(80, 60, 150); },
            { "ImgS {Wdth: UntF #Pxl 80, Hght: UntF #Pxl 60, Rslt: UntF #Rsl 150, Intr: enum Intp Bcbc} "
              "option 2" },
            [](const FakeLayeredDocument& d) {
                EXPECT_EQ(d.Width(), 80);
                EXPECT_EQ(d.resolution, 150);
            } },
        { "hide another layer: it is made current first", none,
            [](Plugin& p) { p.SetLayerVisibility(1, false); },
            { "slct {null: obj [Lyr #1], MkVs: bool false} option 2",
                "Hd {null: VlLs (obj [Lyr #1])} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_FALSE(d.LayerAt(1).visible); } },
        { "show the current layer", [](FakeLayeredDocument& d) { d.LayerAt(3).visible = false; },
            [](Plugin& p) { p.SetLayerVisibility(3, true); }, { "Shw {null: VlLs (obj [Lyr #3])} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_TRUE(d.LayerAt(3).visible); } },
        { "protect all", none, [](Plugin& p) { p.SetLayerProtectAll(3, true); },
            { "setd {null: obj [Lyr #3], T: Objc Lyr {\"layerLocking\": Objc \"layerLocking\" "
              "{\"protectAll\": bool true}}} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_TRUE(d.LayerAt(3).protectAll); } },
        { "protect composite", none, [](Plugin& p) { p.SetLayerProtectComposite(3, true); },
            { "setd {null: obj [Lyr #3], T: Objc Lyr {\"layerLocking\": Objc \"layerLocking\" "
              "{\"protectComposite\": bool true}}} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_TRUE(d.LayerAt(3).protectComposite); } },
        { "protect opacity", none, [](Plugin& p) { p.SetLayerProtectOpacity(3, true); },
            { "setd {null: obj [Lyr #3], T: Objc Lyr {\"layerLocking\": Objc \"layerLocking\" "
              "{\"protectTransparency\": bool true}}} option 2" },
            [](const FakeLayeredDocument& d) { EXPECT_TRUE(d.LayerAt(3).protectTransparency); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the effects of one command cannot help or hide those
        // of the next.
        FakeLayeredDocument document = Layered();
        c.prepare(document);
        Open(std::move(document));
        EXPECT_EQ(CodeOf([&] { c.step(*plugin); }), 0);
        EXPECT_EQ(host->PlayTexts(), c.plays);
        c.effect(Document());
        Close();
    }
}

TEST_F(AutomationHostSteps, ALoneBackgroundHasNoLayersToSelectAndNoLocks)
{
    Open(FakeLayeredDocument(40, 30));
    EXPECT_EQ(plugin->GetLayerCount(), 0);
    EXPECT_TRUE(plugin->DocumentHasBackgroundLayer());
    EXPECT_EQ(plugin->GetIndexOfCurrentLayer(), 0);
    // Layer 0 of a document without layers is accepted as it is: no exception, and no select among
    // the plays checked at the end.
    plugin->PlaySelectLayer(0);
    // Each flag starts as the opposite of the expected answer, so a flag that GetLayerState left
    // unwritten would show.
    Plugin::LayerState state { false, true, true, true };
    plugin->GetLayerState(0, state);
    EXPECT_EQ(state, (Plugin::LayerState { true, false, false, false }));
    // Nothing to show or unlock: the setters read and play nothing.
    plugin->SetLayerStateForFilter(0);
    EXPECT_EQ(host->PlayTexts(), Texts {});
}

// The host's number counts the background as an item, while the plug-in's layer index starts at 0
// for the background. The same host number therefore means two different indexes, and the plug-in
// has to ask whether there is a background.
TEST_F(AutomationHostSteps, TheCurrentLayersIndexCountsTheBackground)
{
    // 'ItmI' 4 is layer 3 above a background, layer 4 without one.
    for (const bool background : { true, false }) {
        FakeLayeredDocument document(40, 30, FourCC("RGBC"), background);
        // Loops up to the wanted count instead of adding a fixed number, so it does not matter how
        // many layers the constructor starts with.
        while (document.LayerCount() < 4)
            document.AddLayer(Kind::Pixel, "Layer");
        document.target = background ? 3 : 4;
        Open(std::move(document));
        EXPECT_EQ(plugin->DocumentHasBackgroundLayer(), background);
        EXPECT_EQ(plugin->GetIndexOfCurrentLayer(), background ? 3 : 4);
        Close();
    }
}

TEST_F(AutomationHostSteps, ReadsTellTheKindsOfLayers)
{
    // The layers get the indexes 1 to 6 in the order added below, and the tables further down rely
    // on that order.
    FakeLayeredDocument document(40, 30);
    document.AddLayer(Kind::GroupStart, "Group");
    document.AddLayer(Kind::Pixel, "Inside");
    document.AddLayer(Kind::GroupEnd, "</Group>");
    document.AddLayer(Kind::SmartObject, "Placed");
    document.AddLayer(Kind::Text, "Caption");
    document.AddLayer(Kind::Shape, "Frame");
    document.AddUserMask(2);
    Open(std::move(document));

    // The tables have seven entries so that the layer index can be used directly; entry 0 stands
    // for the background and is not read by the loop.
    const bool markers[] = { false, true, false, true, false, false, false };
    const bool smart[] = { false, false, false, false, true, false, false };
    const bool masks[] = { false, false, true, false, false, false, false };
    for (uint32_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(plugin->GetLayerIsLayerGroupSectionMarker(i), markers[i]) << i;
        EXPECT_EQ(plugin->GetIsLayerSmartObject(i), smart[i]) << i;
        EXPECT_EQ(plugin->LayerHasLayerMask(i), masks[i]) << i;
    }
    EXPECT_FALSE(plugin->GetIsLayerSmartObject(0));
    // Set straight on the host's document, without a select. The new answer shows that the plug-in
    // asks the host each time and does not remember the last one.
    Document().target = 5;
    EXPECT_TRUE(plugin->CurrentLayerHasText());
    Document().target = 6;
    EXPECT_FALSE(plugin->CurrentLayerHasText());

    // A smart-object read that fails answers false; a failed mask read ends the step.
    host->FailCall("get \"smartObject\"", 1, -25);
    EXPECT_FALSE(plugin->GetIsLayerSmartObject(4));
    host->FailCall("get UsrM", 1, -25);
    EXPECT_EQ(CodeOf([&] { plugin->LayerHasLayerMask(2); }), -25);
    EXPECT_EQ(host->PlayTexts(), Texts {});
}

// The answers fit this count: take the number of paths, subtract those readable before the first
// unreadable one, and subtract one for a work path; a rest above zero is the layer's own path.
// Three paths with two readable leave 1, but 0 when there is a work path. In the fourth case 2 - 0
// - 1 leaves 1, and with no paths at all the work path alone gives no layer path.
TEST_F(AutomationHostSteps, APathNeitherSavedNorTheWorkPathBelongsToTheCurrentLayer)
{
    struct Case {
        std::vector<bool> paths; // readable by index or not
        bool workPath;
        bool hasPath;
    };
    const Case cases[] = {
        { { true, true, false }, false, true },
        { { true, true, false }, true, false },
        { { true, true, true }, false, false },
        { { false, true }, true, true }, // counting stops at the first unreadable path
        { {}, true, false },
    };
    for (const Case& c : cases) {
        FakeLayeredDocument document = Layered();
        document.paths = c.paths;
        document.workPath = c.workPath;
        Open(std::move(document));
        EXPECT_EQ(plugin->CurrentLayerHasPath(), c.hasPath)
            << c.paths.size() << " paths, work path " << c.workPath;
        Close();
    }
    Open(Layered());
    host->FailCall("get NmbP", 1, -25);
    // A path count that cannot be read ends the step with the host's code instead of answering
    // false, which would look like a layer without a path.
    EXPECT_EQ(CodeOf([&] { plugin->CurrentLayerHasPath(); }), -25);
}

TEST_F(AutomationHostSteps, EachModeHasItsColourChannelsAndComposite)
{
    struct Case {
        const char* mode;
        int32_t colourChannels;
        const char* composite; // null: the select ends with -1 and plays nothing
    };
    const Case cases[] = {
        { "RGBC", 3, "RGB" },
        { "RGBF", 3, "RGB" },
        { "CMSF", 4, "CMYK" },
        { "ECMY", 4, "CMYK" },
        { "LbCl", 3, "Lab" },
        { "LbCF", 3, "Lab" },
        { "GryX", 1, "Gry" },
        { "Gryc", 1, "Gry" },
        { "Grys", 1, "Gry" },
        { "Dtn ", 1, "RGB" },
        { "Indx", 0, nullptr },
        { "MltC", 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Put together at run time from the table's text, so each mode needs exactly four
        // characters; the space at the end of "Dtn " is part of the code.
        const uint32_t mode = HOST_FOURCC(c.mode[0], c.mode[1], c.mode[2], c.mode[3]);
        Open(Layered(mode));
        EXPECT_EQ(plugin->GetDocumentColorMode(), mode);
        EXPECT_EQ(plugin->GetColorChannelCount(), c.colourChannels);
        // The one extra channel is the alpha channel. The colour part comes from the document and
        // not from the table, whose count is 0 for Indx and MltC.
        EXPECT_EQ(plugin->GetTotalChannelCount(), Document().ColourChannels() + 1);
        const int32_t code = CodeOf([&] { plugin->PlaySelectColorChannels(); });
        if (c.composite != nullptr) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(host->PlayTexts(),
                Texts { std::string("slct {null: obj [Chnl Chnl ") + c.composite
                    + "], MkVs: bool false} option 2" });
        } else {
            // A mode without a composite name ends with an exception carrying -1 before anything
            // is played, so the host's channel selection is not touched.
            EXPECT_EQ(code, -1);
            EXPECT_EQ(host->PlayTexts(), Texts {});
        }
        Close();
    }
}

// The host reports the canvas in the document's own unit, and the plug-in turns it back into
// pixels for the comparison. For a distance that takes the resolution: 9.6 points times 300 / 72
// is 40 pixels. At 72 per inch, points and pixels are equal.
TEST_F(AutomationHostSteps, TheCanvasIsReadInItsUnitAndComparedInPixels)
{
    struct Case {
        uint32_t unit;
        double resolution;
        double reportedWidth;
        bool correct;
    };
    const Case cases[] = {
        { kUnitPixels, 300, 40, true },
        { kUnitDistance, 300, 9.6, true }, // 40 pixels at 300 per inch are 9.6 points
        { kUnitDistance, 72, 40, true },
        { kUnitPercent, 300, 100, false }, // a percentage of nothing is no size
    };
    for (const Case& c : cases) {
        FakeLayeredDocument document = Layered();
        document.canvasUnit = c.unit;
        document.resolution = c.resolution;
        Open(std::move(document));
        double width = 0;
        double height = 0;
        int32_t widthUnit = 0;
        int32_t heightUnit = 0;
        plugin->GetCanvasSize(width, widthUnit, height, heightUnit);
        EXPECT_DOUBLE_EQ(width, c.reportedWidth);
        EXPECT_EQ(static_cast<uint32_t>(widthUnit), c.unit);
        EXPECT_EQ(static_cast<uint32_t>(heightUnit), c.unit);
        EXPECT_EQ(plugin->IsCanvasSizeCorrect(40, 30), c.correct) << c.unit;
        // One pixel too many has to be refused in each unit, so a comparison that accepts too much
        // cannot pass.
        EXPECT_FALSE(plugin->IsCanvasSizeCorrect(41, 30));
        double resolution = 0;
        EXPECT_EQ(plugin->GetResolution(resolution), 0);
        EXPECT_EQ(resolution, c.resolution);
        Close();
    }
    // A resolution that cannot be read leaves a distance unconvertible, and keeps the value.
    FakeLayeredDocument document = Layered();
    document.canvasUnit = kUnitDistance;
    Open(std::move(document));
    host->FailCall("get Rslt", 1, -25);
    EXPECT_FALSE(plugin->IsCanvasSizeCorrect(40, 30));
    // The comparison answers only true or false, so the reason for the failure is read from
    // LastError.
    EXPECT_EQ(plugin->LastError(), -25);
    // A different code from the one before, so that a remembered -25 could not pass for the answer
    // of this call.
    host->FailCall("get Rslt", 1, -26);
    double resolution = 123;
    EXPECT_EQ(plugin->GetResolution(resolution), -26);
    EXPECT_EQ(resolution, 123);
}

// Goes through the 16 combinations of visibility and three locks on layer 2, which is not the
// current layer. Each one is read, replaced by the visible and unlocked state a filter needs, and
// put back.
TEST_F(AutomationHostSteps, EveryLayerStateComesBackAfterTheFiltersState)
{
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit is one flag, in the order named in the trace below: bits 5, which is 1 + 4,
        // gives a visible layer with its opacity protected and the other two locks off.
        const Plugin::LayerState saved { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 };
        SCOPED_TRACE("visible " + std::to_string(saved.visible) + ", composite "
            + std::to_string(saved.protectComposite) + ", opacity " + std::to_string(saved.protectOpacity)
            + ", all " + std::to_string(saved.protectAll));
        FakeLayeredDocument document = Layered();
        // Refers into the local document, so it must not be used after the document is moved into
        // Open.
        FakeLayeredDocument::Layer& layer = document.LayerAt(2);
        layer.visible = saved.visible;
        layer.protectComposite = saved.protectComposite;
        layer.protectTransparency = saved.protectOpacity;
        layer.protectAll = saved.protectAll;
        Open(std::move(document));

        Plugin::LayerState read;
        plugin->GetLayerState(2, read);
        EXPECT_EQ(read, saved);
        plugin->SetLayerStateForFilter(2);
        // Read from the host's document and not through the plug-in, so an error shared by its
        // getter and setter could not hide here.
        const FakeLayeredDocument::Layer& forFilter = Document().LayerAt(2);
        EXPECT_TRUE(forFilter.visible && !forFilter.protectAll && !forFilter.protectComposite
            && !forFilter.protectTransparency);
        plugin->SetLayerState(2, saved);
        Plugin::LayerState restored;
        plugin->GetLayerState(2, restored);
        EXPECT_EQ(restored, saved);
        Close();
    }
}

TEST_F(AutomationHostSteps, SettersAtTheirValuePlayNothingAndTheBackgroundGetsNoLocks)
{
    Open(Layered());
    plugin->SetLayerProtectAll(3, false);
    plugin->SetLayerVisibility(3, true);
    // A default state is visible and without locks, which is how Layered leaves layer 3, so there
    // is nothing to change.
    plugin->SetLayerState(3, Plugin::LayerState {});
    EXPECT_EQ(host->PlayTexts(), Texts {});

    plugin->SetLayerState(0, Plugin::LayerState { false, true, true, true });
    // The locks asked for are dropped and only the hiding is played. No select comes before it,
    // unlike hiding layer 1 in the command table.
    EXPECT_EQ(host->PlayTexts(), Texts { "Hd {null: VlLs (obj [Lyr #0])} option 2" });
    EXPECT_FALSE(Document().LayerAt(0).visible);
    EXPECT_FALSE(Document().LayerAt(0).protectAll);
}

TEST_F(AutomationHostSteps, ASelectIsRepeatedForALaggingHostThreeTimesAtMost)
{
    const std::string select = "slct {null: obj [Lyr #1], MkVs: bool false} option 2";
    Open(Layered());
    // With two selects ignored by the host, the third takes effect, so the same command appears
    // three times and the step still succeeds.
    host->LagSelects(2);
    EXPECT_EQ(CodeOf([&] { plugin->PlaySelectLayer(1); }), 0);
    EXPECT_EQ(host->PlayTexts(), Texts(3, select));
    EXPECT_EQ(Document().target, 1);

    host->ClearPlays();
    host->LagSelects(3);
    // When the third select lags too, the step gives up with -1 and layer 1, from the step before,
    // stays current.
    EXPECT_EQ(CodeOf([&] { plugin->PlaySelectLayer(2); }), -1);
    EXPECT_EQ(host->PlayTexts(), Texts(3, "slct {null: obj [Lyr #2], MkVs: bool false} option 2"));
    EXPECT_EQ(Document().target, 1);

    // A group marker never becomes current; one select is enough.
    FakeLayeredDocument grouped = Layered();
    grouped.AddLayer(Kind::GroupStart, "Group");
    grouped.target = 1;
    Open(std::move(grouped));
    // More lagging than three tries could overcome. If the plug-in checked whether the marker had
    // become current, it would repeat the select and end with -1; success after a single play
    // shows that it does not wait for that.
    host->LagSelects(5);
    EXPECT_EQ(CodeOf([&] { plugin->PlaySelectLayer(4); }), 0);
    EXPECT_EQ(host->Plays().size(), 1u);
}

// The last argument is the number of the retry, and each pause lasts 125 ms times that number:
// none on the first try, then 125, 250 and 375. An undisturbed command has eight pauses. Failures
// come back as the return value, not as an exception.
TEST_F(AutomationHostSteps, TheCanvasCommandPausesBeforeEachOfItsStepsOnARetry)
{
    Open(Layered());
    EXPECT_EQ(plugin->PlayResizeCanvas(80, 60, 0), 0);
    EXPECT_EQ(pauses, std::vector<int> {});
    EXPECT_EQ(plugin->PlayResizeCanvas(40, 30, 3), 0);
    EXPECT_EQ(pauses, std::vector<int>(8, 375));
    EXPECT_EQ(Document().Width(), 40);

    // A failing step answers its code at once: no further pause, nothing played.
    pauses.clear();
    host->ClearPlays();
    host->FailCall("put Hght", 1, -25);
    EXPECT_EQ(plugin->PlayResizeCanvas(80, 60, 2), -25);
    // The number of pauses tells how far the command got: the height is written after the second
    // pause, so its failure leaves two.
    EXPECT_EQ(pauses, std::vector<int>(2, 250));
    EXPECT_EQ(host->Plays().size(), 0u);

    pauses.clear();
    // The name is looked up twice, once as the key and once as the type of its value. Failing the
    // second lookup stops the command later, after six pauses.
    host->FailCall("id canvasExtensionColorType", 2, -26);
    EXPECT_EQ(plugin->PlayResizeCanvas(80, 60, 1), -26);
    EXPECT_EQ(pauses, std::vector<int>(6, 125));

    // Here the arguments are complete and the play itself is refused; the canvas keeps the 40
    // pixels set by the earlier resize.
    host->FailCall("play CnvS", 1, -27);
    EXPECT_EQ(plugin->PlayResizeCanvas(80, 60, 0), -27);
    EXPECT_EQ(Document().Width(), 40);
}

TEST_F(AutomationHostSteps, FlattenAndThenDeletingTheCurrentHistoryStateGivesBackTheLayers)
{
    FakeLayeredDocument document = Layered();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Uneven samples and a half-transparent right side give the layer content of its own,
            // so the comparison at the end covers pixels as well as the list of layers. The
            // remainder keeps samples within 0 to 255: at x 39, y 29 it is 302 - 256 = 46.
            FakeDocument& pixels = document.LayerAt(1).pixels;
            pixels.SetSample(0, x, y, (x * 7 + y) % 256);
            pixels.SetSample(pixels.TransparencyPlane(), x, y, x < 20 ? 255 : 128);
        }
    document.LayerAt(2).visible = false;
    // A copy taken before the move, since the host works on the original from then on.
    const FakeLayeredDocument layered = document;
    Open(std::move(document));

    plugin->PlayFlattenDocument();
    EXPECT_EQ(Document().LayerCount(), 0);
    // Makes sure that flattening changed the document; otherwise the equality below would prove
    // nothing.
    EXPECT_NE(Document(), layered);
    plugin->PlayDeleteCurrentHistoryState();
    EXPECT_EQ(Document(), layered);
    // The flatten's own state is gone too, leaving the history as it was when the document was
    // opened.
    EXPECT_EQ(host->HistoryNames(), Texts { "Open" });
}

TEST_F(AutomationHostSteps, AFailingHostCallEndsItsStepWithItsCodeAndKeepsWhatWasPlayed)
{
    Open(Layered());
    // The first setd, for full protection, goes through and the second, for the composite lock,
    // fails. Steps already played are not rolled back, so a caller that gets a code may find the
    // layer partly changed.
    host->FailCall("play setd", 2, -25);
    EXPECT_EQ(CodeOf([&] {
        plugin->SetLayerState(1, Plugin::LayerState { false, true, false, true });
    }),
        -25);
    // Made current, hidden and fully protected before the composite lock failed.
    const FakeLayeredDocument::Layer& layer = Document().LayerAt(1);
    EXPECT_EQ(Document().target, 1);
    EXPECT_FALSE(layer.visible);
    EXPECT_TRUE(layer.protectAll);
    EXPECT_FALSE(layer.protectComposite);
    // The select, the hide and two setd commands. The refused one is recorded as well, with its
    // code as the result.
    EXPECT_EQ(host->Plays().size(), 4u);
    EXPECT_EQ(host->Plays().back().result, -25);

    struct Case {
        const char* failing;
        const char* description;
    };
    const Case reads[] = {
        { "get NmbL", "layer count" },
        { "get ItmI", "current layer" },
        { "make reference", "a reference" },
        { "id layerLocking", "a long name" },
    };
    for (const Case& c : reads) {
        host->FailCall(c.failing, 1, -108);
        // This one step needs each of the calls in the table, so it serves for all four failures.
        // The code reaches the caller unchanged.
        EXPECT_EQ(CodeOf([&] { plugin->SetLayerProtectAll(2, true); }), -108) << c.description;
    }
    // These failures only throw. Alerts belong to the history and canvas steps in the next test.
    EXPECT_TRUE(presenter->alerts.empty());

    // Suites the host refuses, or a host without a basic suite.
    Close();
    Open(Layered());
    // Refused after the plug-in object was built and still felt by the next step, so this suite is
    // fetched when it is first needed and not in the constructor.
    host->RefuseSuite(kActionControlSuiteName, 2, -30);
    EXPECT_EQ(CodeOf([&] { plugin->GetLayerCount(); }), -30);
    SetBasicSuite(nullptr);
    EXPECT_EQ(CodeOf([&] { plugin->PlayFlattenDocument(); }), kResultNoBasicSuite);
    // Put back before the test ends, because the plug-in object returns its suites through it when
    // Close drops it, and the audit expects none left.
    SetBasicSuite(host->BasicSuite());
}

TEST_F(AutomationHostSteps, HistoryAndCanvasFailuresShowTheBundleTitleAndTheCode)
{
    const std::string title = GetStringResource(kStringAlertTitle, kAutomationBundleIdentifier);
    // This text is the answer for a string that is not found. Without the check, a missing title
    // could match itself in the comparisons below and go unnoticed.
    ASSERT_NE(title, "can't find");
    struct Case {
        const char* failing;
        std::function<void(Plugin&)> step;
        const char* text;
    };
    const Case cases[] = {
        { "play FltI", [](Plugin& p) { p.PlayFlattenDocument(); },
            "sPSActionControl->Play(eventFlattenImage) failed in PlayFlattenDocument(). error = -25" },
        { "play slct", [](Plugin& p) { p.PlayDeleteCurrentHistoryState(); },
            "sPSActionControl->Play(eventSelect) failed in PlayDeleteCurrentHistoryState(). error = -25" },
        { "play slct", [](Plugin& p) { p.PlayHistoryStepBackwards(); },
            "sPSActionControl->Play(eventSelect) failed in PlayHistoryStepBackwards(). error = -25" },
        { "play slct", [](Plugin& p) { p.PlayHistoryStepForwards(); },
            "sPSActionControl->Play(eventSelect) failed in PlayHistoryStepForwards(). error = -25" },
        { "get Wdth",
            [](Plugin& p) {
                // Left without values on purpose: the first read fails and the step ends by
                // exception, so nothing looks at them.
                double w, h;
                int32_t wu, hu;
                p.GetCanvasSize(w, wu, h, hu);
            },
            "PIUGetInfo(keyWidth) failed in GetCanvasSize(). error = -25" },
        { "get Hght", [](Plugin& p) { p.IsCanvasSizeCorrect(40, 30); },
            "PIUGetInfo(keyHeight) failed in GetCanvasSize(). error = -25" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Open(Layered());
        // The presenter belongs to the fixture and outlives each host, so alerts of the previous
        // case have to be dropped before counting.
        presenter->alerts.clear();
        host->FailCall(c.failing, 1, -25);
        // The alert does not replace the failure: the step shows it and still ends with the host's
        // code. The canvas comparison reads through GetCanvasSize, which is why its alert names
        // that method.
        EXPECT_EQ(CodeOf([&] { c.step(*plugin); }), -25);
        // An ASSERT, because the lines below read the first alert and must not run on an empty
        // list.
        ASSERT_EQ(presenter->alerts.size(), 1u);
        EXPECT_EQ(presenter->alerts[0].messageText.toStdString(), title);
        EXPECT_EQ(presenter->alerts[0].informativeText.toStdString(), c.text);
        Close();
    }
}

} // namespace
