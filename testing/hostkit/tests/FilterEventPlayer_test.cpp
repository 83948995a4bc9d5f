// The stand-in host playing a filter's event: a packaged filter run by the filter host protocol
// on a layer, its mask and an extra channel; hidden or locked targets refused; the history.
#include "testing/hostkit/FakeAutomationHost.h"
#include "testing/hostkit/FilterEventPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Kind = FakeLayeredDocument::LayerKind;
using Target = FakeLayeredDocument::ChannelTarget;

// Gives neighbouring samples and planes different values. In the 6 by 4 documents here the largest
// is 50 + 9 + 28 = 87, so the modulo never wraps. A value and its inverse 255 - v can never be
// equal, so a missed or an extra inversion always shows.
void Pattern(FakeDocument& planes, int count)
{
    for (int p = 0; p < count; ++p)
        for (int y = 0; y < planes.Height(); ++y)
            for (int x = 0; x < planes.Width(); ++x)
                planes.SetSample(p, x, y, (10 * x + 3 * y + 7 * p) % 256);
}

// Builds a document whose layer 0 comes from the constructor and whose layer 1 is the target. The
// mask adds a fifth plane to the four of layer 1, so the five-plane pattern can only be drawn
// after AddUserMask.
FakeLayeredDocument Document()
{
    FakeLayeredDocument document(6, 4);
    FakeLayeredDocument::Layer& layer = document.AddLayer(Kind::Pixel, "one");
    Pattern(layer.pixels, 4);
    document.AddUserMask(1);
    Pattern(document.LayerAt(1).pixels, 5);
    Pattern(document.AddChannel("Alpha 1").pixels, 1);
    return document;
}

class FilterEventPlay : public ::testing::Test {
protected:
    FakeAutomationHost host { Document() };
    PackagedFilter invert { TOLVAN_INVERT_PACKAGE };
    // Ties the event name to the filter. The function captures the fixture and calls invert, and
    // the player holds on to host, so both are declared before it and destroyed after it.
    FilterEventPlayer player { host, "TolvanApp", [this](FilterPlay& play) { return invert(play); } };

    // Plays the event through the host with an empty descriptor and no dialogs. The answer may
    // stay null; when there is one it has to be freed here, as TearDown audits the host.
    SuiteError Play()
    {
        HostDescriptor descriptor = host.Descriptors().Make({});
        HostDescriptor answer = nullptr;
        const SuiteError result = host.Play(&answer, host.TypeID("TolvanApp"), descriptor, kPlayInfoSilent);
        host.Descriptors().Free(descriptor);
        if (answer != nullptr)
            host.Descriptors().Free(answer);
        return result;
    }
    void TearDown() override
    {
        EXPECT_EQ(invert.Problems(), std::vector<std::string> {});
        EXPECT_EQ(host.Audit(), "");
    }
};

TEST_F(FilterEventPlay, RunsThePackagedFilterOnTheTargetOnly)
{
    struct Case {
        const char* name;
        Target target;
        // The extra channel's number as the host counts it; 0 also tells the checks that no
        // channel is targeted.
        int channel;
        // Planes of layer 1 that change (colour 0..2, transparency 3, mask 4); -1 for the channel.
        std::vector<int> changed;
    };
    const Case cases[] = {
        { "the layer's colour planes", Target::Composite, 0, { 0, 1, 2 } },
        { "its mask", Target::LayerMask, 0, { 4 } },
        { "an extra channel", Target::Channel, 4, { -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is replaced but the host stays, so the history keeps growing and its length
        // is taken anew for each case.
        host.Document() = Document();
        host.Document().channelTarget = c.target;
        host.Document().targetChannel = c.channel;
        const FakeLayeredDocument before = host.Document();
        const size_t entries = host.HistoryNames().size();
        ASSERT_EQ(Play(), kHostNoError);
        const FakeDocument& was = before.LayerAt(1).pixels;
        const FakeDocument& is = host.Document().LayerAt(1).pixels;
        for (int p = 0; p < 5; ++p) {
            // The -1 of the channel case matches no plane, so there all five planes of the layer
            // must be unchanged.
            const bool inverted = std::find(c.changed.begin(), c.changed.end(), p) != c.changed.end();
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    ASSERT_EQ(is.Sample(p, x, y), inverted ? 255 - was.Sample(p, x, y) : was.Sample(p, x, y))
                        << p << " " << x << "," << y;
        }
        // Sample (2, 1) of the channel is 20 + 3 = 23, and 232 once inverted.
        const double channelSample = host.Document().Channels()[0].pixels.Sample(0, 2, 1);
        const double channelBefore = before.Channels()[0].pixels.Sample(0, 2, 1);
        EXPECT_EQ(channelSample, c.channel != 0 ? 255 - channelBefore : channelBefore);
        EXPECT_EQ(SamePixels(host.Document().LayerAt(0).pixels, before.LayerAt(0).pixels), true);
        EXPECT_EQ(host.HistoryNames().size(), entries + 1);
        EXPECT_EQ(host.HistoryNames().back(), "TolvanApp");
    }
    EXPECT_EQ(player.Refusals(), std::vector<std::string> {});
}

// Each pass sets a single obstacle: 0 hides the layer, 1 locks everything, 2 the colours and 3 the
// transparency. Any one of them has to be enough for a refusal.
TEST_F(FilterEventPlay, RefusesHiddenOrLockedTargetsAndChangesNothing)
{
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(state);
        host.Document() = Document();
        FakeLayeredDocument::Layer& layer = host.Document().LayerAt(1);
        layer.visible = state != 0;
        layer.protectAll = state == 1;
        layer.protectComposite = state == 2;
        layer.protectTransparency = state == 3;
        // Copied after the flags are set, so the comparison covers the whole document including
        // them.
        const FakeLayeredDocument before = host.Document();
        EXPECT_EQ(Play(), kHostErrGeneral);
        EXPECT_EQ(host.Document(), before);
    }
    // The player is shared by the passes: one refusal for each, and no play recorded.
    EXPECT_EQ(player.Refusals().size(), 4u);
    EXPECT_TRUE(player.Plays().empty());
}

} // namespace
