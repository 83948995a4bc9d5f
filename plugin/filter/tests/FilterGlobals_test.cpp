// The run object in process: server names, the host facts it reads, and the placeholder window.
#include "ipc/MessageFields.h"
#include "plugin/filter/HostDesktop.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/tests/CurrentRecord.h"
#include "plugin/filter/tests/LoopbackGlobals.h"
#include "testing/ipc/ConsoleCapture.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two run objects alive together must differ in name. The name is digits only, so it holds neither
// a sign nor a separator.
TEST(FilterGlobals, EachRunDrawsItsOwnServerName)
{
    const FilterGlobals first;
    const FilterGlobals second;
    for (const std::string& name : { first.serverName(), second.serverName() }) {
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 10u);
        EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
        // Ten digits could spell 9999999999, so the length check alone does not keep the number
        // within a signed 32-bit integer.
        EXPECT_LE(std::stoll(name), 0x7FFFFFFFLL);
    }
    EXPECT_NE(first.serverName(), second.serverName());
}

TEST(FilterGlobals, ColourCorrectionGoesThroughKnownHostsFromVersionTwelve)
{
    struct Case {
        std::string identity;
        int32_t version;
        bool throughHost;
    };
    // An identity of 4096 bytes is read; one of 4097 is not, and counts as an unknown host.
    const std::string elements = ".com.adobe.PhotoshopElements";
    // The major version sits above the low 16 bits: 0xC0000 is 12, and 0xBFFFF is the last value
    // below it. Case is ignored. The Photoshop identity must match as a whole, so the suffix .Beta
    // makes it unknown, while the Elements identity may stand inside a longer text. The padded
    // names end in it: 4 + 4064 + 28 bytes make 4096, and one more x makes 4097.
    const Case cases[] = {
        { "org." + std::string(4096 - 4 - elements.size(), 'x') + elements, 0xD0000, true },
        { "org." + std::string(4097 - 4 - elements.size(), 'x') + elements, 0xD0000, false },
        { "com.adobe.Photoshop", 0xC0000, true },
        { "COM.Adobe.photoshop", 0xC0000, true },
        { "com.adobe.Photoshop", 0xBFFFF, false },
        { "org.example.COM.ADOBE.PHOTOSHOPELEMENTS.Editor", 0xD0000, true },
        { "com.adobe.Photoshop.Beta", 0xC0000, false },
        { "org.tolvan.standin-host", 0xC0000, false },
    };
    for (const Case& c : cases) {
        // The record must be current before the run object is built, because the flag is set
        // during construction. The lambda gives the host its identity and version in time for
        // that.
        CurrentRecord current(
            FakeDocument(4, 4), FakeHost::RunMode::Interactive, {}, {}, [&c](FakeHost& host) {
                host.hostIdentity = c.identity;
                host.hostVersion = c.version;
            });
        const FilterGlobals run;
        EXPECT_EQ(run.colorCorrectThroughHost, c.throughHost) << c.identity << " " << std::hex << c.version;
        current.ReleaseSuites();
        EXPECT_EQ(current.host.Audit(), "") << "the property handle was left";
    }
    // The last record went out of scope with the loop, so this run object has no host to ask and
    // the flag is false.
    const FilterGlobals outsideAHostCall;
    EXPECT_FALSE(outsideAHostCall.colorCorrectThroughHost);
}

TEST(FilterGlobals, DocumentNameAsUtf8OrNothing)
{
    struct Case {
        const char* what;
        std::u16string name;
        int size;
        std::string expected;
    };
    // A name is taken whole or not at all, never shortened. 255 units are 510 bytes of UTF-16,
    // within the 511. 300 units would fit the field as UTF-8 but are refused for their 600 bytes
    // of UTF-16. 200 units of U+6F22 are only 400 bytes there, but 600 in UTF-8, too many for 512.
    // A size of 5 holds abcd and its terminator.
    const Case cases[] = {
        { "plain", u"Untitled-1", 512, "Untitled-1" },
        { "beyond ASCII", u"Bild \u00DC \U0001F600", 512, "Bild \xC3\x9C \xF0\x9F\x98\x80" },
        { "255 units", std::u16string(255, u'a'), 512, std::string(255, 'a') },
        // 512 bytes of UTF-16, one past the 511 a host's name may take.
        { "256 units", std::u16string(256, u'a'), 1024, "" },
        { "600 bytes of UTF-16", std::u16string(300, u'a'), 512, "" },
        { "an unpaired surrogate", std::u16string(u"ab") + char16_t(0xD800), 512, "" },
        { "UTF-8 beyond the field", std::u16string(200, u'\u6F22'), 512, "" },
        { "exactly the caller's size less one", u"abcd", 5, "abcd" },
        { "beyond the caller's size", u"abcde", 5, "" },
    };
    for (const Case& c : cases) {
        FakeDocument document(4, 4);
        document.name = c.name;
        CurrentRecord current(std::move(document));
        // Filled with x so that the zeros checked below must come from the call, which clears the
        // field to its end. A refused name leaves it all zero.
        std::vector<char> field(static_cast<size_t>(c.size), 'x');
        FilterGlobals::GetDocumentName(field.data(), c.size);
        EXPECT_EQ(std::string(field.data()), c.expected) << c.what;
        for (size_t i = c.expected.size(); i < field.size(); ++i)
            ASSERT_EQ(field[i], 0) << c.what << ": byte " << i;
        current.ReleaseSuites();
        EXPECT_EQ(current.host.Audit(), "") << c.what << ": the name's handle was left";
    }
}

TEST(FilterGlobals, ColourModelsAsHostImageModes)
{
    // HSB and Unspecified share mode 3 with RGB, so a mode cannot be turned back into one colour
    // model.
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::RGB), 3);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::HSB), 3);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::CMYK), 4);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::Lab), 9);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::Gray), 1);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::Duotone), 8);
    EXPECT_EQ(FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace::Unspecified), 3);
}

class RecordingDesktop : public HostDesktop {
public:
    void CancelAttentionRequest() override { events.push_back("attention cancelled"); }
    void BeginActivity() override { events.push_back("activity begun"); }
    void EndActivity() override { events.push_back("activity ended"); }
    std::vector<std::string> events;
};

class Loopback : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        PrivateRuntimeDirTest::SetUp();
        HostDesktop::SetForTests(&desktop);
        ConnectionSettings settings;
        settings.pluginReceiveMs = 0;
        run = std::make_unique<LoopbackGlobals>(UniqueName(), UniqueName(), settings);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the run object goes while its desktop and its
        // runtime directory are still there.
        run.reset();
        HostDesktop::SetForTests(nullptr);
        PrivateRuntimeDirTest::TearDown();
    }

    RecordingDesktop desktop;
    std::unique_ptr<LoopbackGlobals> run;
};

TEST_F(Loopback, ThePlaceholderWindowServesUntilTheDialogEnds)
{
    std::vector<ServerProxy::WindowState> seen;
    // A request served while the window is up hides and shows it, as the colour picker does.
    run->mapSelectorToFunction(msgPickColor::kSelector, [&](msgBase*) {
        seen.push_back(ServerProxy::PlaceholderWindow());
        run->HideWindow();
        seen.push_back(ServerProxy::PlaceholderWindow());
        run->ShowWindow();
        seen.push_back(ServerProxy::PlaceholderWindow());
    });
    // Everything is queued before the loop starts, because the loop runs on this thread and holds
    // it until the OK is served.
    run->Post(msgPickColor());
    run->Post(msgOnOK());
    run->Post(msgProgressAndAbort()); // after OK: left for the next loop
    // A value that neither ending gives: OK sets 0 and cancel sets 1, so the 0 below shows that
    // the OK was served.
    RemoteResult = -1;

    ipctest::ConsoleCapture console;
    run->ShowWindowAndServeCallbacks(run->GetHostWindowID());
    console.Stop();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].up && seen[0].visible);
    EXPECT_TRUE(seen[1].up && !seen[1].visible);
    EXPECT_TRUE(seen[2].up && seen[2].visible);
    EXPECT_FALSE(ServerProxy::PlaceholderWindow().up);
    EXPECT_EQ(RemoteResult, 0);
    // After an OK the server is told to hide its interface; after a cancel, in the next test, it
    // is told to quit.
    EXPECT_EQ(LoopbackGlobals::SelectorOf(run->TakeMessage().value()), msgHideUI::kSelector);
    EXPECT_EQ(console.Count("and press OK or cancel."), 1);
    EXPECT_EQ(ServerProxy::PlaceholderText(),
        "The Quorvane plug-in is running in a different window.\nTo return to Photoshop, please go to the "
        "Quorvane Window\nand press OK or cancel.");
    EXPECT_EQ(desktop.events,
        (std::vector<std::string> { "activity begun", "attention cancelled", "activity ended" }));
    EXPECT_TRUE(run->CheckAndServeOneCallback()) << "the request after OK waits for the next loop";

    // Without a window these change nothing.
    run->CloseWindow();
    run->HideWindow();
    run->ShowWindow();
    EXPECT_FALSE(ServerProxy::PlaceholderWindow().up);
}

// The server's cancel ends the dialog as a cancel, and tells the server to quit; records after
// it wait for the next loop.
TEST_F(Loopback, ACancelEndsTheDialogAndTheServer)
{
    run->Post(msgOnCancel());
    run->Post(msgOnOK()); // after the cancel: no dialog is up for it
    RemoteResult = -1;
    ipctest::ConsoleCapture console;
    run->ShowWindowAndServeCallbacks(run->GetHostWindowID());
    EXPECT_EQ(RemoteResult, 1);
    EXPECT_EQ(LoopbackGlobals::SelectorOf(run->TakeMessage().value()), msgQuit::kSelector);
    // The OK is served outside the dialog: the call returns true, but the result keeps the
    // cancel's 1 and no message goes out. The capture must run until after this call, which prints
    // the line counted below.
    EXPECT_TRUE(run->CheckAndServeOneCallback());
    console.Stop();
    EXPECT_EQ(RemoteResult, 1);
    EXPECT_FALSE(run->TakeMessage().has_value());
    EXPECT_EQ(console.Count("Dropped the server's OK: no dialog is up."), 1);
}

TEST_F(Loopback, NewLayerAnswersStayInsideTheirFields)
{
    // The server's answer, every byte of it set.
    msgGetNewLayerParametersResponse answer;
    // No byte is left for a terminator, so the reader has to stop at the field's end by itself.
    std::memset(answer.productName, 'p', sizeof answer.productName);
    WriteTextField(answer.fullName, "Tolvan Enlarge");
    answer.newLayerMode3 = 0;
    answer.newLayerMode4 = 7;
    std::fill(std::begin(answer.layerName), std::end(answer.layerName), u'L');
    AnswerOnRequest server(*run->outgoingChannel(), msgGetNewLayerParameters::kSelector, answer);

    // Each flag starts as the opposite of its answer, so both must be written: 0 gives false, and
    // 7 gives true just as 1 would.
    bool first = true;
    bool second = false;
    std::string firstName;
    std::string secondName;
    // 64 units and a terminator take 65 * 2 = 130 bytes. The ten bytes behind them are a margin
    // that shows a write past the end.
    std::vector<char> layerName(140, 'x');
    run->GetNewLayerParams(first, second, firstName, secondName, layerName.data());

    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(firstName, std::string(32, 'p'));
    EXPECT_EQ(secondName, "Tolvan Enlarge");
    // Copied out because a char buffer need not be aligned for char16_t. The 65th unit has to be
    // the terminator, or building the string would read past the array.
    char16_t units[65];
    std::memcpy(units, layerName.data(), sizeof units);
    EXPECT_EQ(std::u16string(units), std::u16string(64, u'L'));
    EXPECT_EQ(layerName[130], 'x') << "written past the 130 bytes";
    // The server took the request (else it fails the test) and nothing else was posted.
    EXPECT_FALSE(run->TakeMessage().has_value());
}

} // namespace
