// The whole layered enlargement in the stand-in host with a fake filter: sizes and the canvas,
// the plays on every layer, mask and channel with their progress shares, the run's one crop,
// text layers, layer states coming back, the dialog run, failures, and the final cut's retries.
#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/AlertPresenter.h"
#include "base/PlatformHelpers.h"
#include "base/StringTableRegistry.h"
#include "base/TolvanParameterKeys.h"
#include "testing/hostkit/FakeAutomationHost.h"
#include "testing/hostkit/FilterEventPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = FakeLayeredDocument::LayerKind;
using Box = FakeLayeredDocument::Box;
using Texts = std::vector<std::string>;

// The presenter answers 0 to each alert without showing anything, so a run never waits for a user.
// Its list grows over the whole test, across documents, so a count of alerts holds only after the
// list was cleared or at the first use.
class RecordingPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        alerts.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> alerts;
};

// Packs the first four characters with the first one in the top byte, so "SSrw" gives 0x53537277.
// The text must have at least four characters. The step through uint8_t keeps a character above
// 0x7F from spreading its sign bit over the other bytes.
uint32_t Key(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16)
        | (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

DescriptorEntry Float(const char* key, double value) { return { Key(key), DescriptorValue::Float(value) }; }
DescriptorEntry Integer(const char* key, int32_t value) { return { Key(key), DescriptorValue::Integer(value) }; }
DescriptorEntry Boolean(const char* key, bool value) { return { Key(key), DescriptorValue::Boolean(value) }; }

const DescriptorValue& ValueOf(const DescriptorContent& content, const char* key)
{
    static const DescriptorValue missing = DescriptorValue::Text(u"missing");
    const DescriptorValue* value = FindDescriptorValue(content, Key(key));
    EXPECT_NE(value, nullptr) << key;
    return value != nullptr ? *value : missing;
}
// These three readers take one member of the value and do not check its type. A value sent with
// the wrong type is caught only by RenderPlaysSendTheirKeysInOrderWithTheirTypes.
double Number(const DescriptorContent& content, const char* key) { return ValueOf(content, key).number; }
int32_t Whole(const DescriptorContent& content, const char* key) { return ValueOf(content, key).integer; }
bool Flag(const DescriptorContent& content, const char* key) { return ValueOf(content, key).boolean; }

// The event of a run without dialog: a pixel target, resize without crop unless a test says so.
DescriptorContent PixelEvent(double width, double height, int32_t method = TolvanParameterKeys::kResize)
{
    // The order counts: tests replace entries by position, 'SSru' at 2, 'SSa8' at 4 and 'SSrr' at
    // 5. Auto-rotate is switched off explicitly because an event that leaves 'SSa8' out is read as
    // true.
    return { Float("SSrw", width), Float("SSrh", height), Integer("SSru", 0), Integer("SSrm", method),
        Boolean("SSa8", false), { FourCC("SSrr"), DescriptorValue::UnitFloat(kUnitDensity, 300) } };
}

// Sample x + 2y in every plane, so that a scaled copy shows where each sample came from.
void Pattern(FakeDocument& planes, int colourAndAlphaPlanes)
{
    // A step to the right changes the sample by 1 and a step down by 2, so a shift by one pixel
    // shows at once. Distinct places can still share a value: (2, 0) and (0, 1) both hold 2.
    for (int p = 0; p < colourAndAlphaPlanes; ++p)
        for (int y = 0; y < planes.Height(); ++y)
            for (int x = 0; x < planes.Width(); ++x)
                planes.SetSample(p, x, y, (x + 2 * y) % 256);
}

// A document without background starts with one pixel layer; the tests make it a text layer.
void MakeTextLayer(FakeLayeredDocument::Layer& layer)
{
    // Changes the layer where it stands, so its index in the document stays the same. The box is
    // left, top, right, bottom: 6 wide and 4 high.
    layer.kind = Kind::Text;
    layer.name = "Title";
    layer.box = { 4, 4, 10, 8 };
}

// A test builds a document, hands it to Open and calls Run, which sends an event through DoIt. The
// plug-in's filter plays arrive in Filter, and the test then reads the document, the host's plays
// and the player's plays. The filter's script fields keep their values from one Open to the next,
// so a test with several documents has to reset what it changed.
class LayeredEnlargement : public ::testing::Test {
protected:
    // The player holds a reference to the host and the plug-in works through it, so Close destroys
    // the plug-in, then the player, then the host.
    std::unique_ptr<FakeAutomationHost> host;
    std::unique_ptr<FilterEventPlayer> player;
    std::unique_ptr<TolvanAutomationPlugin> plugin;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    // Pauses are written down instead of waited for, so the retry test with its 51 seconds of
    // pauses costs no time. Open does not clear the list.
    std::vector<int> pauses;

    // The fake filter's script.
    int failAtPlay = 0; // the k-th play (from 1) fails
    // What Filter returns for the failing play; the test of a play failing midway expects DoIt to
    // end with this same code.
    int32_t failCode = -25;
    bool cancelDialog = false;
    // What the fake dialog hands back as the user's choices when it is not cancelled.
    DescriptorContent dialogAnswer;
    // The crop the filter places itself when it is free to ('SScp' true), per play; the whole
    // image once the list is used up.
    std::vector<Box> smartCrops;
    // Counts dialog plays as well as renders and runs on across documents. A test that sets
    // failAtPlay sets this to 0 first, or the wrong play fails.
    int playCount = 0;

    void SetUp() override
    {
        SetAlertPresenter(presenter);
        // The function captures the fixture, so TearDown has to take it out again before the
        // fixture is gone.
        SetPauseFunction([this](int milliseconds) { pauses.push_back(milliseconds); });
        StringTableRegistry::Register(kAutomationBundleIdentifier, QStringLiteral(TOLVAN_AUTOLAYER_STRINGS));
    }
    void TearDown() override
    {
        // Close comes first, so the plug-in is destroyed and the host audited while the presenter,
        // the pause function and the strings are still registered.
        Close();
        SetPauseFunction(nullptr);
        SetAlertPresenter(nullptr);
        StringTableRegistry::Unregister(kAutomationBundleIdentifier);
    }

    // The document comes by value: the test keeps its own copy, to compare with the result or to
    // open again from the same start. The Close at the beginning also checks what the previous
    // document's run left behind.
    void Open(FakeLayeredDocument document)
    {
        Close();
        host = std::make_unique<FakeAutomationHost>(std::move(document));
        // The suite pointer is global. It is set before the plug-in is built and, in Close,
        // cleared after the plug-in is gone.
        SetBasicSuite(host->BasicSuite());
        player = std::make_unique<FilterEventPlayer>(
            *host, "TolvanApp", [this](FilterPlay& play) { return Filter(play); });
        plugin = std::make_unique<TolvanAutomationPlugin>(host->PluginRef());
    }
    // Nothing left unreleased, nothing the host or the filter refused.
    void Close()
    {
        // Goes before the audit, so that whatever the plug-in gives back in its destructor counts
        // as released. On the first Open there is no host yet and the checks are skipped.
        plugin.reset();
        if (host) {
            EXPECT_EQ(host->Audit(), "");
            EXPECT_EQ(host->Violations(), Texts {});
            EXPECT_EQ(player->Refusals(), Texts {});
        }
        player.reset();
        host.reset();
        SetBasicSuite(nullptr);
    }

    struct Outcome {
        int32_t result = 0;
        std::optional<DescriptorContent> recorded;
    };
    // Without an event the plug-in gets a null descriptor. The run may replace the descriptor in
    // the parameters, so the one read and freed afterwards is whichever stands there then, not
    // necessarily the one made here.
    Outcome Run(std::optional<DescriptorContent> event, int32_t playInfo = kPlayInfoSilent)
    {
        PIActionParameters parameters { playInfo, 1, nullptr };
        if (event)
            parameters.descriptor = host->Descriptors().Make(*event);
        PSActionsPlugInMessage message {};
        message.d = SPMessageData { host->PluginRef(), nullptr, host->BasicSuite() };
        message.actionParameters = &parameters;
        Outcome outcome;
        outcome.result = plugin->DoIt(&message);
        if (parameters.descriptor != nullptr) {
            // The content is copied out before the descriptor is freed, so the outcome can be used
            // after the run and even after the host is closed.
            if (const DescriptorContent* recorded = host->Descriptors().Content(parameters.descriptor, "event"))
                outcome.recorded = *recorded;
            host->Descriptors().Free(parameters.descriptor);
        }
        return outcome;
    }

    // Records, scales its crop of (0, 0, 'SSow', 'SSoh') to 'SSrw' x 'SSrh' at the top-left
    // (nearest neighbour), reports its share and answers the crop it used.
    int32_t Filter(FilterPlay& play)
    {
        ++playCount;
        // A failing play returns before it touches the planes or the answer.
        if (playCount == failAtPlay)
            return failCode;
        const DescriptorContent& d = play.descriptor;
        // A play with 'QVsf' true stands for the dialog: it only answers or cancels, and renders
        // nothing. The 1 returned on cancel is expected to leave DoIt as kHostErrUserCanceled.
        if (Flag(d, "QVsf")) {
            if (cancelDialog)
                return 1;
            play.answer = dialogAnswer;
            return 0;
        }
        const int ow = Whole(d, "SSow");
        const int oh = Whole(d, "SSoh");
        const int rw = static_cast<int>(Number(d, "SSrw"));
        const int rh = static_cast<int>(Number(d, "SSrh"));
        // The crop is in fractions of the original size. This whole image stays in force for a
        // resize without crop, whatever crop keys were sent.
        Box crop { 0, 0, 1, 1 };
        if (Whole(d, "SSrm") == TolvanParameterKeys::kCropAndResize) {
            if (!Flag(d, "SScp"))
                crop = { Number(d, "Sscl"), Number(d, "Ssct"), Number(d, "Sscr"), Number(d, "Sscb") };
            else if (!smartCrops.empty()) {
                // Each listed crop serves one play that was free to choose. A play with 'SScp'
                // false takes the crop it was sent and leaves the list alone.
                crop = smartCrops.front();
                smartCrops.erase(smartCrops.begin());
            }
        }
        // The fractions become whole pixel edges: 0.1 and 0.9 of a width of 20 give 2 and 18.
        const double left = std::round(crop.left * ow);
        const double top = std::round(crop.top * oh);
        const double right = std::round(crop.right * ow);
        const double bottom = std::round(crop.bottom * oh);
        // The planes are read and written in one place, so the samples come from a copy. Without
        // it an enlargement would read samples it had already overwritten.
        const FakeDocument source = play.planes;
        // A play on a layer with a user mask stops before the mask's plane, which gets its own
        // play later. Scaling it here too would scale the mask twice.
        const int planes = play.target == FilterPlay::Target::Layer && play.planes.UserMaskPlane() >= 0
            ? play.planes.UserMaskPlane()
            : play.planes.PlaneCount();
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) {
                    // Samples are taken at the centre of the target pixel. With the crop 2..18 on
                    // a width of 32, x = 0 reads 2 + floor(0.25) = 2 and x = 31 reads 2 +
                    // floor(15.75) = 17, so the right edge 18 is never read.
                    const int sx = static_cast<int>(left + std::floor((x + 0.5) * (right - left) / rw));
                    const int sy = static_cast<int>(top + std::floor((y + 0.5) * (bottom - top) / rh));
                    play.planes.SetSample(p, x, y, source.Sample(p, sx, sy));
                }
        // Both ends of the share are reported, so the host's bar reaches the share's end even
        // though nothing is reported in between.
        play.progress(Number(d, "Ssps"));
        play.progress(Number(d, "Sspe"));
        // The answer always carries the crop that was used. The plug-in is expected to keep the
        // first one and send it with the later plays of the run.
        play.answer = { Float("Sscl", crop.left), Float("Ssct", crop.top), Float("Sscr", crop.right),
            Float("Sscb", crop.bottom) };
        return 0;
    }

    // The document the host has in front; after a run on a duplicate this is the copy, not the
    // original.
    FakeLayeredDocument& Document() { return host->Document(); }

    // The sizes of the canvas commands, in order.
    std::vector<std::pair<double, double>> CanvasCommands() const
    {
        std::vector<std::pair<double, double>> sizes;
        for (const AutomationPlay& play : host->Plays())
            if (play.event == kEventCanvasSize)
                sizes.emplace_back(Number(play.descriptor, "Wdth"), Number(play.descriptor, "Hght"));
        return sizes;
    }
    int CountPlays(DescriptorEventID event) const
    {
        // Plays that failed count too: the retry test expects 11 canvas commands although ten of
        // them were refused.
        int count = 0;
        for (const AutomationPlay& play : host->Plays())
            count += play.event == event ? 1 : 0;
        return count;
    }
    // Each render's share as (start, end).
    std::vector<std::pair<double, double>> Shares() const
    {
        // Only for runs without a dialog, because the dialog play carries neither 'Ssps' nor
        // 'Sspe' and would be reported as a missing key.
        std::vector<std::pair<double, double>> shares;
        for (const FilterPlay& play : player->Plays())
            shares.emplace_back(Number(play.descriptor, "Ssps"), Number(play.descriptor, "Sspe"));
        return shares;
    }
};

// The working canvas takes the larger of the document's and the target's size on each side, and
// the final one is the target. From 30 x 20 to 20 x 30 that is 30 x 30 and then 20 x 30. The
// selection is dropped only in the cases where the final canvas is smaller than the working one.
TEST_F(LayeredEnlargement, SizesDecideTheWorkingCanvasTheDeselectAndTheFinalCut)
{
    struct Case {
        const char* name;
        int width, height;
        DescriptorContent event;
        std::vector<std::pair<double, double>> canvas; // working, then final
        bool deselect;
    };
    // The pixel target of 0 x 0 must play no part once the unit is percent: 150 % of 10 x 8 is 15
    // x 12.
    DescriptorContent percent = PixelEvent(0, 0);
    percent[2] = Integer("SSru", kSizeUnitPercent);
    percent.push_back(Float("SSpw", 150));
    percent.push_back(Float("SSph", 150));
    // Turned to the document's landscape side, the 20 x 30 target becomes 30 x 20, the document's
    // own size, so nothing is cut.
    DescriptorContent rotated = PixelEvent(20, 30);
    rotated[4] = Boolean("SSa8", true);
    const Case cases[] = {
        { "enlarge", 20, 15, PixelEvent(40, 30), { { 40, 30 }, { 40, 30 } }, false },
        { "shrink", 40, 30, PixelEvent(20, 15), { { 40, 30 }, { 20, 15 } }, true },
        { "portrait target, no auto-rotate", 30, 20, PixelEvent(20, 30), { { 30, 30 }, { 20, 30 } }, true },
        { "portrait target, auto-rotate", 30, 20, rotated, { { 30, 20 }, { 30, 20 } }, false },
        { "150 percent", 10, 8, percent, { { 15, 12 }, { 15, 12 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLayeredDocument document(c.width, c.height);
        Pattern(document.LayerAt(0).pixels, 3);
        // A selection has to exist before the run for its loss, or its survival, to be seen.
        document.selection = IntRect(1, 1, 4, 4);
        const FakeDocument original = document.LayerAt(0).pixels;
        Open(document);
        EXPECT_EQ(Run(c.event).result, 0);
        EXPECT_EQ(CanvasCommands(), c.canvas);
        EXPECT_EQ(Document().selection.has_value(), !c.deselect);
        EXPECT_EQ(Document().Width(), c.canvas.back().first);
        EXPECT_EQ(Document().Height(), c.canvas.back().second);
        ASSERT_EQ(player->Plays().size(), 1u);
        // The background holds its original scaled up or down, nearest neighbour.
        const FakeDocument& result = Document().LayerAt(0).pixels;
        // The steps from result to original, by the same centre rule as Filter. In the portrait
        // case fx is 30 / 20 = 1.5, so the last column reads floor(19.5 * 1.5) = 29, the
        // original's last column.
        const double fx = double(c.width) / Document().Width();
        const double fy = double(c.height) / Document().Height();
        for (int y = 0; y < Document().Height(); ++y)
            for (int x = 0; x < Document().Width(); ++x)
                ASSERT_EQ(result.Sample(1, x, y),
                    original.Sample(1, int(std::floor((x + 0.5) * fx)), int(std::floor((y + 0.5) * fy))))
                    << x << "," << y;
        // The document opens with one history entry and the whole run adds just one, so a single
        // undo step takes back canvas changes and render together.
        EXPECT_EQ(host->HistoryNames().back(), "TolvanFilter");
        EXPECT_EQ(host->HistoryNames().size(), 2u);
    }
}

// A share is one part in the number of layers, group markers and extra channels. Three layers and
// one channel give quarters.
TEST_F(LayeredEnlargement, EveryLayerMaskAndExtraChannelGetsItsShareOfProgress)
{
    struct Case {
        const char* name;
        std::function<void(FakeLayeredDocument&)> build;
        std::vector<std::pair<double, double>> shares;
        std::vector<FilterPlay::Target> targets;
    };
    using T = FilterPlay::Target;
    const Case cases[] = {
        { "background, two layers and an alpha channel",
            [](FakeLayeredDocument& d) {
                d.AddLayer(Kind::Pixel, "one");
                d.AddLayer(Kind::Pixel, "two");
                d.AddChannel("Alpha 1");
            },
            { { 0, 0.25 }, { 0.25, 0.5 }, { 0.5, 0.75 }, { 0.75, 1 } }, { T::Layer, T::Layer, T::Layer, T::Channel } },
        { "a lone background", [](FakeLayeredDocument&) {}, { { 0, 1 } }, { T::Layer } },
        { "group markers skipped yet advancing",
            [](FakeLayeredDocument& d) {
                // Layers are added from the bottom up, so the end marker goes in before the
                // group's content. The markers take places 1 and 3 of 4: the inner layer gets 0.5
                // to 0.75 and no render reaches 1.
                d.AddLayer(Kind::GroupEnd, "</Group>");
                d.AddLayer(Kind::Pixel, "inside");
                d.AddLayer(Kind::GroupStart, "Group");
            },
            { { 0, 0.25 }, { 0.5, 0.75 } }, { T::Layer, T::Layer } },
        { "a masked layer played twice in one share",
            [](FakeLayeredDocument& d) {
                d.AddLayer(Kind::Pixel, "masked");
                d.AddUserMask(1);
            },
            { { 0, 0.5 }, { 0.5, 1 }, { 0.5, 1 } }, { T::Layer, T::Layer, T::LayerMask } },
        { "a Lab document plays no colour channel again",
            [](FakeLayeredDocument& d) { d.AddChannel("Alpha 1"); },
            { { 0, 0.5 }, { 0.5, 1 } }, { T::Layer, T::Channel } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Lab case is picked by its name, so renaming it without "Lab" would turn it into a
        // second RGB case.
        FakeLayeredDocument document(20, 16, std::string(c.name).find("Lab") != std::string::npos
                ? FourCC("LbCl") : FourCC("RGBC"));
        c.build(document);
        Open(document);
        DescriptorContent event = PixelEvent(40, 32);
        // Two settings that belong to pixels of layers. Masks and channels must get 0 for both,
        // which the loop over the plays checks.
        event.push_back(Integer("Ssar", 40));
        event.push_back(Integer("Ssgr", 7));
        ASSERT_EQ(Run(event).result, 0);
        EXPECT_EQ(Shares(), c.shares);
        std::vector<FilterPlay::Target> targets;
        for (const FilterPlay& play : player->Plays())
            targets.push_back(play.target);
        EXPECT_EQ(targets, c.targets);
        for (const FilterPlay& play : player->Plays()) {
            const bool layer = play.target == T::Layer;
            EXPECT_EQ(Whole(play.descriptor, "Ssar"), layer ? 40 : 0);
            EXPECT_EQ(Whole(play.descriptor, "Ssgr"), layer ? 7 : 0);
        }
        // Shares follow each other without overlap; a mask repeats its layer's share.
        auto shares = Shares();
        // Removes only neighbours that are equal, which is enough because a mask is played right
        // after its layer.
        shares.erase(std::unique(shares.begin(), shares.end()), shares.end());
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        for (size_t k = 1; k < shares.size(); ++k)
            EXPECT_LE(shares[k - 1].second, shares[k].first + 1e-12);
        // A mask run starts its layer's share again; the host's bar holds its highest value.
        const std::vector<double>& bar = player->Bar();
        EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
        ASSERT_FALSE(bar.empty());
        EXPECT_EQ(bar.back(), c.shares.back().second);
        // Plays on masks and channels need another channel target, so the run has to put the
        // composite back at the end.
        EXPECT_EQ(Document().channelTarget, FakeLayeredDocument::ChannelTarget::Composite);
        EXPECT_EQ(Document().Width(), 40);
    }
}

// The list is compared as a whole, so an added, dropped or moved key fails as well as a wrong
// type. The original size travels as integers, the target size as floats.
TEST_F(LayeredEnlargement, RenderPlaysSendTheirKeysInOrderWithTheirTypes)
{
    FakeLayeredDocument document(20, 16);
    Open(document);
    ASSERT_EQ(Run(PixelEvent(40, 32)).result, 0);
    ASSERT_EQ(player->Plays().size(), 1u);
    const DescriptorContent& d = player->Plays()[0].descriptor;
    const DescriptorTypeID i = kDescriptorTypeInteger;
    const DescriptorTypeID f = kDescriptorTypeFloat;
    const DescriptorTypeID b = kDescriptorTypeBoolean;
    const std::vector<std::pair<std::string, DescriptorTypeID>> expected { { "SSow", i }, { "SSoh", i },
        { "SSrw", f }, { "SSrh", f }, { "SSrr", f }, { "SSrm", i }, { "SSom", i }, { "SSoa", i }, { "SSso", f },
        { "SSha", i }, { "Ssta", i }, { "Ssar", i }, { "Ssgr", i }, { "Ssps", f }, { "Sspe", f },
        { "SSsh", i }, { "QVsf", b }, { "SScp", b }, { "Sscx", b }, { "Sscy", b }, { "Sscl", f },
        { "Ssct", f }, { "Sscr", f }, { "Sscb", f } };
    std::vector<std::pair<std::string, DescriptorTypeID>> sent;
    for (const DescriptorEntry& entry : d)
        sent.emplace_back(host->IdText(entry.key), entry.value.type);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Whole(d, "SSsh"), TolvanParameterKeys::kMarkerValue);
    EXPECT_EQ(Whole(d, "SSow"), 20);
    EXPECT_EQ(Number(d, "SSrw"), 40);
    // The run's first render leaves the crop to the filter, here even for a resize without crop.
    EXPECT_TRUE(Flag(d, "SScp"));
}

TEST_F(LayeredEnlargement, TextLayersFollowTheRunsOneCrop)
{
    // No background and no dialog: the text layer comes before any crop is known and waits for
    // the first render's answer; every later play sends that crop with 'SScp' false.
    FakeLayeredDocument document(20, 16, FourCC("RGBC"), false);
    // Without a background the first layer has index 1, so the layers added below are 2 and 3.
    MakeTextLayer(document.LayerAt(1));
    document.AddLayer(Kind::Pixel, "masked");
    document.AddUserMask(2);
    document.AddLayer(Kind::Text, "Masked title", { 1, 1, 3, 3 });
    document.AddUserMask(3);
    document.AddChannel("Alpha 1");
    Open(document);
    // The second crop is there to catch a mistake: it would turn up in the plays and in the
    // title's box if a later play were free to place its own crop.
    smartCrops = { { 0.1, 0, 0.9, 1 }, { 0.3, 0.3, 0.6, 0.6 } };
    ASSERT_EQ(Run(PixelEvent(32, 32, TolvanParameterKeys::kCropAndResize)).result, 0);

    // Layer 1 (pixels), its mask, layer 3 (a text layer with a mask) and its mask, the channel.
    const std::vector<FilterPlay>& plays = player->Plays();
    ASSERT_EQ(plays.size(), 5u);
    EXPECT_TRUE(Flag(plays[0].descriptor, "SScp"));
    for (size_t k = 1; k < plays.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(Flag(plays[k].descriptor, "SScp"));
        // Compared exactly, since the crop has to be handed on as answered, without going through
        // pixels and back.
        EXPECT_EQ(Number(plays[k].descriptor, "Sscl"), 0.1);
        EXPECT_EQ(Number(plays[k].descriptor, "Sscr"), 0.9);
        EXPECT_EQ(Number(plays[k].descriptor, "Sscb"), 1.0);
    }
    EXPECT_EQ(plays[2].index, 3);
    // Crop (0.1, 0, 0.9, 1) of 20 x 16 is 2..18 x 0..16; to 32 x 32 it is moved by (-2, 0) and
    // scaled 200 %.
    EXPECT_EQ(Document().LayerAt(1).box, (Box { 4, 8, 16, 16 }));
    // A text layer with a mask is rendered like a pixel layer instead of being moved and scaled,
    // so its box stays as it was.
    EXPECT_EQ(Document().LayerAt(3).box, (Box { 1, 1, 3, 3 }));
}

TEST_F(LayeredEnlargement, TextLayerWithoutRenderTakesTheWholeCanvas)
{
    FakeLayeredDocument document(20, 16, FourCC("RGBC"), false);
    MakeTextLayer(document.LayerAt(1));
    Open(document);
    ASSERT_EQ(Run(PixelEvent(40, 32, TolvanParameterKeys::kCropAndResize)).result, 0);
    EXPECT_TRUE(player->Plays().empty());
    // With no render there is no crop answer, so the whole 20 x 16 canvas is used and the box is
    // simply doubled.
    EXPECT_EQ(Document().LayerAt(1).box, (Box { 8, 8, 20, 16 }));
}

TEST_F(LayeredEnlargement, HiddenLockedLayersComeBackExactly)
{
    // The three low bits of the counter are the three locks, so the eight rounds cover every
    // combination of them.
    for (int locks = 0; locks < 8; ++locks) {
        SCOPED_TRACE(locks);
        FakeLayeredDocument document(20, 16);
        FakeLayeredDocument::Layer& layer = document.AddLayer(Kind::Pixel, "locked");
        document.AddUserMask(1);
        layer.visible = false;
        layer.protectAll = (locks & 1) != 0;
        layer.protectComposite = (locks & 2) != 0;
        layer.protectTransparency = (locks & 4) != 0;
        const FakeLayeredDocument::Layer before = layer;
        Open(document);
        ASSERT_EQ(Run(PixelEvent(40, 32)).result, 0);
        // Background, layer and mask: a hidden or locked layer is rendered all the same, so its
        // state has to be changed for the play and restored.
        EXPECT_EQ(player->Plays().size(), 3u);
        const FakeLayeredDocument::Layer& after = Document().LayerAt(1);
        EXPECT_EQ(after.visible, before.visible);
        EXPECT_EQ(after.protectAll, before.protectAll);
        EXPECT_EQ(after.protectComposite, before.protectComposite);
        EXPECT_EQ(after.protectTransparency, before.protectTransparency);
    }
}

TEST_F(LayeredEnlargement, DialogRunReadsTheChoicesBackAndTheRecordedEventReplaysThem)
{
    FakeLayeredDocument document(20, 16);
    document.AddLayer(Kind::Pixel, "one");
    document.AddLayer(Kind::Pixel, "two");
    // The active layer before the run; it has to be active again afterwards.
    document.target = 1;
    Open(document);
    // The choices differ from a run's starting values, so that the renders and the recorded event
    // show whether they were read back. 50 x 40 is 250 % of the document.
    dialogAnswer = { Float("SSrw", 50), Float("SSrh", 40), Float("SSpw", 250), Float("SSph", 250),
        Integer("SSru", 0), Float("SSrr", 300), Boolean("SSdi", false), Boolean("SSa8", true),
        Integer("SSrm", TolvanParameterKeys::kResize), Integer("SSom", 1), Integer("SSoa", 60),
        Float("SSso", 1.5), Integer("SSha", 30), Integer("Ssgr", 5), Integer("Ssta", 2), Integer("Ssar", 9),
        Boolean("SSwl", true), Float("Sscl", 0), Float("Ssct", 0), Float("Sscr", 1), Float("Sscb", 1) };
    const Outcome first = Run(std::nullopt, kPlayInfoDisplayDialogs);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(host->PlayTexts().front(), "FltI - option 2");
    const FilterPlay& dialog = player->Plays().front();
    EXPECT_EQ(dialog.playInfo, kPlayInfoDisplayDialogs);
    EXPECT_TRUE(Flag(dialog.descriptor, "QVsf"));
    EXPECT_EQ(Whole(dialog.descriptor, "SSow"), 20);
    std::vector<std::string> dialogKeys;
    for (const DescriptorEntry& entry : dialog.descriptor)
        dialogKeys.push_back(host->IdText(entry.key));
    // The dialog gets neither a progress share nor crop edges, and its keys come in another order
    // than a render's.
    EXPECT_EQ(dialogKeys, (Texts { "SScp", "SSpv", "SSow", "SSoh", "SSor", "SSrw", "SSrh", "SSrr", "SSdi",
                              "SSa8", "SSrm", "SSom", "SSoa", "SSso", "SSha", "Ssgr", "Ssta", "Ssar", "SSsh", "QVsf" }));
    EXPECT_EQ(Document().LayerCount(), 2);
    EXPECT_EQ(Document().target, 1);
    EXPECT_EQ(Document().Width(), 50);
    EXPECT_EQ(Document().Height(), 40);
    ASSERT_TRUE(first.recorded.has_value());
    EXPECT_EQ(Number(*first.recorded, "SSrw"), 50);
    EXPECT_EQ(Whole(*first.recorded, "SSha"), 30);

    // Leaves the dialog play out, so that a run with a dialog and one without can be compared. It
    // looks at the current player, so it must be called before the next Open to see the earlier
    // run.
    auto renders = [this] {
        std::vector<std::vector<double>> seen;
        for (const FilterPlay& play : player->Plays())
            if (!Flag(play.descriptor, "QVsf"))
                seen.push_back({ Number(play.descriptor, "SSrw"), Number(play.descriptor, "SSrh"),
                    double(Whole(play.descriptor, "SSha")), double(Whole(play.descriptor, "Ssar")),
                    double(Whole(play.descriptor, "SSoa")), Number(play.descriptor, "SSso") });
        return seen;
    };
    const auto withDialog = renders();
    ASSERT_EQ(withDialog.size(), 3u);
    EXPECT_EQ(withDialog[0], (std::vector<double> { 50, 40, 30, 9, 60, 1.5 }));

    // The replay starts from the same untouched document and shows no dialog; equal renders prove
    // that the recorded event carries these choices.
    Open(document);
    const Outcome replay = Run(first.recorded, kPlayInfoSilent);
    ASSERT_EQ(replay.result, 0);
    EXPECT_EQ(renders(), withDialog);
}

TEST_F(LayeredEnlargement, FailuresEndTheRunWithTheirCodes)
{
    {
        SCOPED_TRACE("smart object");
        FakeLayeredDocument document(20, 16);
        document.AddLayer(Kind::SmartObject, "smart");
        Open(document);
        const Texts history = host->HistoryNames();
        // The layer is found before anything is sent: no play, no history entry and an unchanged
        // document, with one alert to explain it.
        EXPECT_EQ(Run(PixelEvent(40, 32)).result, kHostErrUserCanceled);
        EXPECT_EQ(Document(), document);
        EXPECT_EQ(host->HistoryNames(), history);
        EXPECT_TRUE(host->Plays().empty());
        ASSERT_EQ(presenter->alerts.size(), 1u);
    }
    {
        SCOPED_TRACE("bad mode");
        presenter->alerts.clear();
        FakeLayeredDocument document(20, 16, FourCC("Idxd"));
        Open(document);
        // This failure's code is a four-character code taken as a signed number, not one of the
        // host's errors.
        EXPECT_EQ(Run(PixelEvent(40, 32)).result, static_cast<int32_t>(FourCC("!TVM")));
        EXPECT_EQ(Document(), document);
        EXPECT_EQ(presenter->alerts.size(), 1u);
    }
    {
        SCOPED_TRACE("cancelled dialog");
        cancelDialog = true;
        Open(FakeLayeredDocument(20, 16));
        const DescriptorContent event = PixelEvent(40, 32);
        const Outcome outcome = Run(event, kPlayInfoDisplayDialogs);
        EXPECT_EQ(outcome.result, kHostErrUserCanceled);
        ASSERT_TRUE(outcome.recorded.has_value());
        // Cancelling must leave the caller's event as it was, so that the recorded step keeps its
        // old settings.
        EXPECT_EQ(*outcome.recorded, event);
        cancelDialog = false;
    }
    {
        SCOPED_TRACE("a play failing midway");
        FakeLayeredDocument document(20, 16);
        document.AddLayer(Kind::Pixel, "one");
        document.AddLayer(Kind::Pixel, "two");
        Open(document);
        playCount = 0;
        // The second play is the layer "one": the background has already been rendered when the
        // run fails.
        failAtPlay = 2;
        const size_t entries = host->HistoryNames().size();
        EXPECT_EQ(Run(PixelEvent(40, 32)).result, failCode);
        // Unlike a refusal before the start, a failure midway leaves one named history entry, by
        // which the partial work can be undone.
        EXPECT_EQ(host->HistoryNames().size(), entries + 1);
        EXPECT_EQ(host->HistoryNames().back(), "TolvanFilter");
        failAtPlay = 0;
    }
    {
        SCOPED_TRACE("a target beyond the render's limit");
        Open(FakeLayeredDocument(20, 16));
        EXPECT_EQ(Run(PixelEvent(300001, 32)).result, kHostErrGeneral);
        // The size is checked before the first canvas command, so the document is not resized for
        // a render that cannot follow.
        EXPECT_EQ(CountPlays(kEventCanvasSize), 0);
    }
    {
        SCOPED_TRACE("a canvas reported in percent");
        FakeLayeredDocument document(20, 16);
        document.canvasUnit = kUnitPercent;
        Open(document);
        EXPECT_EQ(Run(PixelEvent(40, 32)).result, kHostErrGeneral);
        EXPECT_TRUE(player->Plays().empty());
    }
}

TEST_F(LayeredEnlargement, ResolutionAndDuplicate)
{
    {
        SCOPED_TRACE("equal resolution");
        Open(FakeLayeredDocument(20, 16));
        ASSERT_EQ(Run(PixelEvent(40, 32)).result, 0);
        EXPECT_EQ(CountPlays(kEventImageSize), 0);
    }
    {
        SCOPED_TRACE("another resolution");
        Open(FakeLayeredDocument(20, 16));
        DescriptorContent event = PixelEvent(40, 32);
        event[5] = { FourCC("SSrr"), DescriptorValue::UnitFloat(kUnitDensity, 240) };
        ASSERT_EQ(Run(event).result, 0);
        // One image size command sets the resolution, and the pixel size stays 40 x 32, so nothing
        // is resampled.
        EXPECT_EQ(CountPlays(kEventImageSize), 1);
        EXPECT_EQ(Document().resolution, 240);
        EXPECT_EQ(Document().Width(), 40);
        EXPECT_EQ(Document().Height(), 32);
    }
    {
        SCOPED_TRACE("duplicate");
        FakeLayeredDocument document(20, 16);
        Open(document);
        DescriptorContent event = PixelEvent(40, 32);
        event.push_back(Boolean("SSdi", true));
        ASSERT_EQ(Run(event).result, 0);
        ASSERT_EQ(host->DocumentCount(), 2u);
        EXPECT_EQ(host->DocumentAt(0), document);
        EXPECT_EQ(Document().Width(), 40);
    }
}

TEST_F(LayeredEnlargement, FinalCutIsRetriedWithGrowingPauses)
{
    {
        SCOPED_TRACE("failing once");
        Open(FakeLayeredDocument(20, 16));
        // The first canvas command makes the working canvas, so the final cut's first attempt is
        // the second call.
        host->FailCall("play CnvS", 2, -30);
        pauses.clear();
        ASSERT_EQ(Run(PixelEvent(40, 32)).result, 0);
        // 500 ms once, and 1125 ms for the one failed attempt, given in nine slices of 125.
        EXPECT_EQ(pauses, (std::vector<int> { 500, 125, 125, 125, 125, 125, 125, 125, 125, 125 }));
        EXPECT_EQ(Document().Width(), 40);
    }
    {
        SCOPED_TRACE("failing always");
        Open(FakeLayeredDocument(20, 16));
        for (int call = 2; call <= 10; ++call)
            host->FailCall("play CnvS", call, -30);
        // The last attempt fails with another code, to show that the run ends with the code of the
        // last failure and not of the first.
        host->FailCall("play CnvS", 11, -31);
        pauses.clear();
        EXPECT_EQ(Run(PixelEvent(40, 32)).result, -31);
        // 51125 is 500 + 1125 * (1 + 2 + ... + 9): the pause grows by 1125 ms with each failed
        // attempt, and none follows the tenth.
        EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), 0), 51125);
        EXPECT_EQ(CountPlays(kEventCanvasSize), 11);
        EXPECT_EQ(host->HistoryNames().back(), "TolvanFilter");
    }
}

} // namespace
