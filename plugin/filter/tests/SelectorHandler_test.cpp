// The plug-in's host calls in process: the dispatcher, whole runs against the scripted server in
// the stand-in host, the recorded parameters and the colour services.
#include "base/AlertPresenter.h"
#include "base/FilterParameters.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/PhotoshopSelectorHandler.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/tests/CurrentRecord.h"
#include "testing/ipc/PrivateRuntimeDir.h"
#include "testing/ipc/StagedServerPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Adapter handed to FakeHost::UseEntry, so the fake host reaches the dispatcher through one plain
// function. The dispatcher's fifth argument is fixed at 0 for every test here.
void Entry(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result)
{
    FilterHandleSelector(selector, record, data, result, 0);
}

// Taking the array by reference with length 5 makes the compiler reject a code that is not exactly
// four characters plus the terminator.
DescriptorKeyID Key(const char (&code)[5])
{
    return static_cast<DescriptorKeyID>(FourCharCode(code));
}

class RecordingAlerts : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        // The three texts are joined with '|', so an empty window title shows up as a leading bar,
        // as in "|Error|This filter requires an 8-bit or 16-bit image.".
        alerts.push_back(request.windowTitle.toStdString() + "|" + request.messageText.toStdString() + "|"
            + request.informativeText.toStdString());
        // Returning at once keeps a run from waiting on a user; the callers under test see 0 as
        // the answer to every alert.
        return 0;
    }
    std::vector<std::string> alerts;
};

bool AnyContains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Fixture for whole runs. Each test gets a private product directory that holds the staged server,
// its script and its logs, and TearDown checks that neither a server process nor the run object is
// left over.
class SelectorRuns : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        // The base fixture has to go first, because the product path is built from its
        // runtimeDir().
        PrivateRuntimeDirTest::SetUp();
        product = runtimeDir() + "/product";
        fs::create_directories(product);
        // The variable and the staged package must be in place before a run launches anything;
        // TearDown unsets the variable again, since the environment is shared by the whole test
        // process.
        setenv("TOLVAN_SHARE_DIR", product.c_str(), 1);
        ipctest::StageServerPackage(product, TOLVAN_SCRIPTED_SERVER);
        alerts = std::make_shared<RecordingAlerts>();
        SetAlertPresenter(alerts);
        // Run objects made by the plug-in take these settings instead of the defaults. The factory
        // is process-wide state and stays installed until TearDown replaces it with an empty one.
        PhotoshopSelectorHandler::SetFilterGlobalsFactoryForTests([] {
            ConnectionSettings settings;
            settings.pluginReceiveMs = 20;
            settings.responseWaitMs = 10000;
            settings.lockTimeoutMs = 5000;
            return std::make_unique<FilterGlobals>(settings);
        });
        // Both caches outlive a single test, so an answer learned from an earlier fake host would
        // otherwise be reused here.
        QVPhotoshopUtil::ResetOutputOnNewLayerCacheForTests();
        QVPhotoshopUtil::ResetColorProbesForTests();
    }

    void TearDown() override
    {
        // Servers exit on their own schedule, so reaping is polled: 500 rounds of 10 ms, about 5
        // seconds at most, and no wait at all when the list is already empty.
        for (int wait = 0; wait < 500 && !ServerProxy::ServersNotYetReaped().empty(); ++wait) {
            ServerProxy::ReapFinishedServers();
            usleep(10000);
        }
        const std::vector<int> left = ServerProxy::ServersNotYetReaped();
        EXPECT_TRUE(left.empty()) << "a server process was left";
        // A server that is still there fails the test, but it is also killed and waited for, so it
        // cannot disturb the next test or stay behind as a zombie.
        for (int pid : left) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ServerProxy::ReapFinishedServers();
        // The check comes before the reset. A test that stops short of a complete run must
        // therefore drop the run object itself, as AboutPrepareAndSuites does.
        EXPECT_FALSE(gFilterGlobals) << "the run object outlived the run";
        gFilterGlobals.reset();
        PhotoshopSelectorHandler::SetFilterGlobalsFactoryForTests({});
        PhotoshopSelectorHandler::SetSystemReleaseForTests("");
        SetAlertPresenter(nullptr);
        unsetenv("TOLVAN_SHARE_DIR");
        PrivateRuntimeDirTest::TearDown();
    }

    void Script(const std::vector<std::string>& lines) { ipctest::WriteServerScript(product, lines); }

    // Every log line of every server this test started.
    std::vector<std::string> ServerLogs() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(product)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("server-", 0) == 0) {
                // The offset 7 skips "server-", and atoi stops at the first character that is not
                // a digit, so "server-123.log" gives 123.
                const int pid = std::atoi(file.c_str() + 7);
                for (const std::string& line : ipctest::ReadServerLog(product, pid))
                    lines.push_back(line);
            }
        }
        return lines;
    }
    // The servers end on their own after msgQuit: waits for their last line.
    bool ServerEnded()
    {
        // Reads the logs afresh on each round and gives up after about 5 seconds, so a server that
        // never quits makes the expectation fail instead of hanging the test.
        for (int wait = 0; wait < 500; ++wait) {
            if (AnyContains(ServerLogs(), "end"))
                return true;
            usleep(10000);
        }
        return false;
    }
    int Launches() const
    {
        // Counts log files, not live processes, so a server that has already ended is still
        // counted. The extension check keeps other files with the same prefix out of the total.
        return static_cast<int>(std::count_if(
            fs::directory_iterator(product), fs::directory_iterator(), [](const fs::directory_entry& e) {
                return e.path().filename().string().rfind("server-", 0) == 0
                    && e.path().extension() == ".log";
            }));
    }

    std::string product;
    std::shared_ptr<RecordingAlerts> alerts;
};

TEST_F(SelectorRuns, AboutPrepareAndSuites)
{
    {
        FakeHost host(FakeDocument(8, 8));
        host.UseEntry(Entry);
        host.maxSpace = 60 << 20;
        host.PrepareRecord(FakeHost::RunMode::Interactive);
        // 77 is the value the result holds before the call; getting it back shows that the
        // selector left it alone. The next two checks show that it took no suite and made no run
        // object either.
        EXPECT_EQ(host.CallSelector(0, 77), 77) << "about writes no result";
        EXPECT_EQ(host.Acquisitions(kChannelPortsSuiteName, 3), 0);
        EXPECT_FALSE(gFilterGlobals);

        // One suite is refused to show that the call still succeeds without it and that only
        // suites really acquired are given back.
        host.RefuseSuite(kHandleSuiteName, 2);
        EXPECT_EQ(host.CallSelector(2), 0);
        // The host offered 60 << 20, which is 62914560 bytes; the call lowers it to 50 << 20,
        // which is 52428800.
        EXPECT_EQ(host.Record()->maxSpace, 52428800);
        for (const auto& [name, version] : std::vector<std::pair<std::string, int32_t>> {
                 { kChannelPortsSuiteName, 3 }, { kDescriptorRegistrySuiteName, 1 },
                 { kActionDescriptorSuiteName, 2 }, { kColorSpaceSuiteName, 1 }, { kZStringSuiteName, 1 } }) {
            EXPECT_EQ(host.Acquisitions(name, version), 1) << name;
            // One release for one acquisition, counted straight after the call, shows that the
            // suites are not held until the end of the run.
            EXPECT_EQ(host.Releases(name, version), 1) << name;
        }
        EXPECT_EQ(host.Releases(kHandleSuiteName, 2), 0) << "a refused suite is not released";
        // Only single selectors were called here, so nothing else clears the run object and
        // TearDown would report it.
        gFilterGlobals.reset();
        host.FinishRun(0);
    }

    FakeHost small(FakeDocument(8, 8));
    small.UseEntry(Entry);
    small.maxSpace = 10 << 20;
    small.PrepareRecord();
    EXPECT_EQ(small.CallSelector(2), 0);
    // An offer below the 50 << 20 ceiling is left as it is: the limit only ever lowers the value.
    EXPECT_EQ(small.Record()->maxSpace, 10 << 20);

    // The same host and selector succeeded just above, so the simulated release is the only thing
    // that changes the result from 0 to 1.
    PhotoshopSelectorHandler::SetSystemReleaseForTests("3.16.9-generic");
    EXPECT_EQ(small.CallSelector(2), 1);
    // Exactly one alert also shows that none of the earlier calls in this test raised one.
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_TRUE(AnyContains(alerts->alerts, "only works with Linux 3.17 and later"));
    gFilterGlobals.reset();
    small.FinishRun(1);
}

TEST(SystemVersion, FirstDifferingComponentDecides)
{
    struct Case {
        const char* release;
        bool atLeast;
    };
    // Components are compared from the left: 3.16.99 fails at 16 < 17 whatever follows, and 4.0
    // passes on 4 > 3. A missing component counts as zero, so "3.17" meets 3.17.0, a suffix such
    // as "-18-amd64" does no harm, and empty text is refused.
    for (const Case& c :
        { Case { "3.17.0", true }, Case { "3.16.99", false }, Case { "4.0", true }, Case { "2.99.99", false },
            Case { "6.1.0-18-amd64", true }, Case { "3.17", true }, Case { "", false } })
        EXPECT_EQ(VersionTextAtLeast(c.release, 3, 17, 0), c.atLeast) << c.release;
}

TEST_F(SelectorRuns, StartRefusalsLaunchNothing)
{
    {
        // A missing capability: silently 1.
        FakeHost host(FakeDocument(8, 8));
        host.UseEntry(Entry);
        host.adjustRecord = [](FilterRecord& record) { record.advanceState = nullptr; };
        EXPECT_EQ(host.Run(FakeHost::RunMode::Interactive).result, 1);
    }
    {
        // The third argument is the bit depth; 32 is outside the 8 and 16 that the alert names.
        FakeHost host(FakeDocument(8, 8, 32));
        host.UseEntry(Entry);
        EXPECT_EQ(host.Run(FakeHost::RunMode::Interactive).result, 1);
    }
    // Comparing the whole list also proves that the first run, with the missing capability, added
    // no alert of its own.
    EXPECT_EQ(
        alerts->alerts, std::vector<std::string> { "|Error|This filter requires an 8-bit or 16-bit image." });
    {
        FakeHost host(FakeDocument(8, 8, 32));
        host.UseEntry(Entry);
        EXPECT_EQ(
            host.Run(FakeHost::RunMode::Played, { { Key("SSrw"), DescriptorValue::Integer(4) } }).result, 1);
    }
    EXPECT_EQ(alerts->alerts.size(), 1u) << "a played run shows no alert";
    // Covers all three runs above: each refusal comes before a server is started.
    EXPECT_EQ(Launches(), 0);
}

TEST_F(SelectorRuns, PlayedRunSendsTheSourceRegionAndRecordsWithoutIt)
{
    // Message 22 is the render request. The scripted server answers it with 19, carrying the
    // document's own 16 and 12, and then with 23.
    Script({ "on 22 send 19 0 0 16 12", "on 22 send 23 0" });
    FakeHost host(FakeDocument(16, 12));
    host.UseEntry(Entry);
    // The keys meet different fates: the NL ones must not reach the server, SSow must reach it but
    // is left out of the recording along with SSoh, and SSrw and Titl must survive in the
    // recording.
    const DescriptorContent played
        = { { Key("SSow"), DescriptorValue::Integer(4000) }, { Key("SSoh"), DescriptorValue::Integer(3000) },
              { Key("SSrw"), DescriptorValue::Integer(16) }, { Key("NLrt"), DescriptorValue::Text(u"123") },
              { Key("NLri"), DescriptorValue::Integer(5) }, { Key("NLln"), DescriptorValue::Text(u"layer") },
              { Key("Titl"), DescriptorValue::Text(u"Gr\u00FC\u00DFe") } };
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played, played);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(host.Audit(), "");
    const std::vector<std::string> log = ServerLogs();
    // Without this assertion the loop below would pass on a log that has no "params " line at all.
    ASSERT_TRUE(AnyContains(log, "params ")) << "the map reached the server";
    for (const std::string& line : log) {
        if (line.rfind("params ", 0) != 0)
            continue;
        EXPECT_EQ(line.find("NLrt"), std::string::npos) << line;
        EXPECT_EQ(line.find("NLri"), std::string::npos) << line;
        EXPECT_EQ(line.find("NLln"), std::string::npos) << line;
        EXPECT_NE(line.find("SSow"), std::string::npos) << line;
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the final 'e' would become part of \x9F.
        EXPECT_NE(line.find("Gr\xC3\xBC\xC3\x9F"
                            "e"),
            std::string::npos)
            << "text reaches the server as UTF-8: " << line;
    }
    EXPECT_TRUE(ServerEnded()) << "finish quit the server";
    const DescriptorContent* recorded = host.RecordedDescriptor();
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(FindDescriptorValue(*recorded, Key("SSow")), nullptr);
    EXPECT_EQ(FindDescriptorValue(*recorded, Key("SSoh")), nullptr);
    ASSERT_NE(FindDescriptorValue(*recorded, Key("SSrw")), nullptr);
    EXPECT_EQ(FindDescriptorValue(*recorded, Key("SSrw"))->integer, 16);
    const DescriptorValue* title = FindDescriptorValue(*recorded, Key("Titl"));
    ASSERT_NE(title, nullptr);
    // The title was sent to the server as UTF-8, and the recording holds it as UTF-16 again with
    // both non-ASCII letters intact.
    EXPECT_EQ(title->text, u"Gr\u00FC\u00DFe");
    EXPECT_TRUE(scripting);
}

TEST_F(SelectorRuns, CancelRecordsNothingAndQuits)
{
    // The server answers message 6 with 5, which ends the run as a cancel: result 1, with neither
    // a descriptor nor a parameter block left, though the server is still told to quit.
    Script({ "on 6 send 5" });
    FakeHost host(FakeDocument(8, 8));
    host.UseEntry(Entry);
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Interactive);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(host.RecordedDescriptor(), nullptr);
    EXPECT_TRUE(host.ParameterBlock().empty());
    EXPECT_TRUE(ServerEnded());
    EXPECT_EQ(host.Audit(), "");
}

TEST_F(SelectorRuns, LockedTransparencyAlertsOnlyWithDialogsThenRecordsAndQuits)
{
    // Gives the server a parameter value to report.
    Script({ "param SSrw i 20" });
    for (const bool dialogs : { true, false }) {
        // Both passes share one recorder, so the list is emptied for the second pass to count its
        // own alerts.
        alerts->alerts.clear();
        FakeDocument document(8, 8, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent);
        // Has to be set before the document is moved into the host on the next line.
        document.transparencyLocked = true;
        FakeHost host(std::move(document));
        host.UseEntry(Entry);
        const FakeHost::RunOutcome outcome = dialogs
            ? host.Run(FakeHost::RunMode::Interactive)
            : host.Run(FakeHost::RunMode::Played, { { Key("SSrw"), DescriptorValue::Integer(4) } });
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(alerts->alerts.size(), dialogs ? 1u : 0u);
        // The result is 1, as for a cancel, yet here the parameter block is filled; the result
        // alone does not tell whether anything was recorded.
        EXPECT_FALSE(host.ParameterBlock().empty()) << "finish still records";
    }
}

// The host's layer cannot grow: an output it cannot hold is not asked of the server, and the run
// fails as a failed render does. 16.5 makes 17 pixels.
TEST_F(SelectorRuns, AnOutputTheLayerCannotHoldIsNotRenderedAndFailsTheRun)
{
    // The script would answer a render request, so the missing "recv 22 " line below means that
    // the plug-in never asked, not that the server stayed silent.
    Script({ "on 22 send 23 0" });
    FakeHost host(FakeDocument(16, 12));
    host.UseEntry(Entry);
    // The height of 12.0 fits the 12-pixel document exactly, so the width alone causes the
    // failure.
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played,
        { { Key("SSrw"), DescriptorValue::Float(16.5) }, { Key("SSrh"), DescriptorValue::Float(12.0) } });
    // A failure gives -1, unlike the 1 that refusals and cancels return.
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(host.Audit(), "");
    EXPECT_FALSE(AnyContains(ServerLogs(), "recv 22 ")) << "nothing was rendered";
    EXPECT_TRUE(ServerEnded()) << "finish still quit the server";
}

TEST_F(SelectorRuns, SkipFinalRenderingContinuesWithoutARequest)
{
    FakeHost host(FakeDocument(8, 8));
    host.UseEntry(Entry);
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played,
        { { Key("QVsf"), DescriptorValue::Boolean(true) }, { Key("SSrw"), DescriptorValue::Integer(4) } });
    EXPECT_EQ(outcome.result, 0);
    const std::vector<std::string> log = ServerLogs();
    // The trailing space keeps the search from matching a longer message number that starts with
    // 22. ServerEnded below confirms that a server did run, so the line is not missing merely for
    // want of a log.
    EXPECT_FALSE(AnyContains(log, "recv 22 ")) << "nothing was rendered";
    EXPECT_TRUE(ServerEnded());
    EXPECT_NE(host.RecordedDescriptor(), nullptr);
}

// A run object whose dialog loop fails, as when the link breaks while the dialog is up.
class FailingDialogGlobals : public FilterGlobals {
public:
    using FilterGlobals::FilterGlobals;
    // Throws in place of serving the dialog, so the exception leaves the loop while a launched
    // server is still waiting. The inherited constructors let the factory pass settings as it does
    // for the base class.
    void ShowWindowAndServeCallbacks(long) override
    {
        throw std::runtime_error("The remote process is not running.");
    }
};

TEST_F(SelectorRuns, AFailureWhileTheDialogIsUpEndsTheLaunchedServer)
{
    // Replaces the factory from SetUp entirely, so the short timeouts must be given again;
    // TearDown clears this one too.
    PhotoshopSelectorHandler::SetFilterGlobalsFactoryForTests([] {
        ConnectionSettings settings;
        settings.pluginReceiveMs = 20;
        settings.responseWaitMs = 10000;
        settings.lockTimeoutMs = 5000;
        return std::make_unique<FailingDialogGlobals>(settings);
    });
    FakeHost host(FakeDocument(8, 8));
    host.UseEntry(Entry);
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Interactive);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(host.RecordedDescriptor(), nullptr);
    EXPECT_TRUE(ServerEnded()) << "the launched server was told to quit";
    // Asked before TearDown does any reaping, and ServerEnded only reads logs, so an empty list
    // means that the run itself collected the process.
    EXPECT_TRUE(ServerProxy::ServersNotYetReaped().empty()) << "and was reaped";
}

// ---- Recorded parameters

TEST(ScriptingText, Utf16AndUtf8BothWays)
{
    // The input covers UTF-8 lengths of one to four bytes. The last two units are a surrogate
    // pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    EXPECT_EQ(PhotoshopSelectorHandler::toUtf8({ 0x47, 0xFC, 0x6F22, 0xD83D, 0xDE00 }),
        "G\xC3\xBC\xE6\xBC\xA2\xF0\x9F\x98\x80");
    // An unpaired surrogate, high at the end or low at the start, empties the whole result; the
    // valid 0x41 beside it is not kept.
    EXPECT_EQ(PhotoshopSelectorHandler::toUtf8({ 0x41, 0xD800 }), "");
    EXPECT_EQ(PhotoshopSelectorHandler::toUtf8({ 0xDC00, 0x41 }), "");
    EXPECT_EQ(PhotoshopSelectorHandler::toUnicode("G\xC3\xBC\xF0\x9F\x98\x80"),
        (std::vector<uint16_t> { 0x47, 0xFC, 0xD83D, 0xDE00 }));
    // The other direction is just as strict: a lead byte without its continuation gives no units
    // at all.
    EXPECT_TRUE(PhotoshopSelectorHandler::toUnicode("\xC3").empty());
    EXPECT_TRUE(PhotoshopSelectorHandler::toUnicode("\xC0\x80").empty()) << "an overlong form";
}

TEST(ScriptingDescriptor, ProgressShareAndAutomationMarker)
{
    struct Case {
        const char* what;
        DescriptorContent content;
        double start;
        double end;
    };
    // A share is taken only when both ends are present, finite, in order and within 0 to 1. Any
    // other input leaves the full range 0 to 1, never one end alone.
    const Case cases[] = {
        { "both",
            { { Key("Ssps"), DescriptorValue::Float(0.25) }, { Key("Sspe"), DescriptorValue::Float(0.5) } },
            0.25, 0.5 },
        { "start only", { { Key("Ssps"), DescriptorValue::Float(0.25) } }, 0.0, 1.0 },
        { "reversed",
            { { Key("Ssps"), DescriptorValue::Float(0.75) }, { Key("Sspe"), DescriptorValue::Float(0.5) } },
            0.0, 1.0 },
        { "beyond the bar",
            { { Key("Ssps"), DescriptorValue::Float(0.5) }, { Key("Sspe"), DescriptorValue::Float(1.5) } },
            0.0, 1.0 },
        { "not finite",
            { { Key("Ssps"), DescriptorValue::Float(0.0) }, { Key("Sspe"), DescriptorValue::Float(NAN) } },
            0.0, 1.0 },
    };
    for (const Case& c : cases) {
        // The share lives in globals, so it is set back to the full range before each case;
        // otherwise the 0.25 and 0.5 of the first case could show up in the second.
        ProgressStart = 0.0;
        ProgressEnd = 1.0;
        CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Played, c.content);
        gFilterGlobals = std::make_unique<FilterGlobals>();
        // A marker entry that no descriptor here contains: whether it is still there after the
        // call tells a replaced map from a kept one.
        PluginParameters parameters { { FourCharCode("Keep"), int32_t(1) } };
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(parameters);
        EXPECT_DOUBLE_EQ(ProgressStart, c.start) << c.what;
        EXPECT_DOUBLE_EQ(ProgressEnd, c.end) << c.what;
        EXPECT_EQ(parameters.count(FourCharCode("Keep")), 0u)
            << c.what << ": the descriptor replaces the map";
        gFilterGlobals.reset();
    }

    // 'NLap' with the automation's registry entry: automation mode, the block's map kept.
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Played,
        { { Key("NLap"), DescriptorValue::Boolean(true) }, { Key("QVsf"), DescriptorValue::Boolean(true) } },
        {}, [](FakeHost& host) { host.RegisterEntry("Running from TolvanAutoLayer", {}); });
    gFilterGlobals = std::make_unique<FilterGlobals>();
    PluginParameters parameters { { FourCharCode("Keep"), int32_t(1) } };
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(parameters);
    EXPECT_TRUE(gFilterGlobals->automation);
    // The descriptor does carry QVsf as true, so false here shows that its values are not applied
    // in automation mode.
    EXPECT_FALSE(gFilterGlobals->skipFinalRendering);
    EXPECT_EQ(parameters.count(FourCharCode("Keep")), 1u);
    gFilterGlobals.reset();
}

TEST(ParameterBlock, EmptyMapLeavesNoBlockAndEmptyTextStaysInTheBlock)
{
    CurrentRecord current(FakeDocument(4, 4));
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(
        { { FourCharCode("Text"), std::string() } });
    // An entry with empty text still counts as content, so a block is made; only a map without
    // entries, as written below, clears the pointer.
    ASSERT_NE(current.record->parameters, nullptr);
    // Starts empty, so the entry found afterwards can only have come from the block.
    PluginParameters back;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(back);
    ASSERT_EQ(back.count(FourCharCode("Text")), 1u);
    EXPECT_EQ(std::get<std::string>(back.at(FourCharCode("Text"))), "");
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock({});
    EXPECT_EQ(current.record->parameters, nullptr);
}

// ---- Colour services

TEST(ColourServices, FallbacksWithoutTheHost)
{
    // Probe answers are cached across tests, and one gained from a host with colour services would
    // hide the fallbacks.
    QVPhotoshopUtil::ResetColorProbesForTests();
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Interactive, {},
        [](FilterRecord& record) { record.colorServices = nullptr; });
    struct Case {
        short from;
        std::array<short, 4> in;
        short to;
        std::array<short, 4> out;
    };
    // Values run from 0 to 255, with CMYK inverted so that 255 means no ink. RGB to Gray gives the
    // mean, (30 + 60 + 90) / 3 = 60. CMYK to RGB scales by the fourth value: 128 * 128 / 255 = 64.
    // RGB to CMYK puts the largest component, 30, in the fourth place and 255 - (30 - 10) = 235 in
    // the first. The HSB and Lab rows come back unchanged.
    const Case cases[] = {
        { kColorServicesGray, { 100, 7, 7, 7 }, kColorServicesRGB, { 100, 100, 100, 0 } },
        { kColorServicesRGB, { 30, 60, 90, 0 }, kColorServicesGray, { 60, 0, 0, 0 } },
        { kColorServicesCMYK, { 255, 128, 0, 128 }, kColorServicesRGB, { 128, 64, 0, 0 } },
        { kColorServicesGray, { 255, 0, 0, 0 }, kColorServicesCMYK, { 255, 255, 255, 255 } },
        { kColorServicesRGB, { 40, 90, 255, 0 }, kColorServicesCMYK, { 40, 90, 255, 255 } },
        { kColorServicesRGB, { 10, 20, 30, 0 }, kColorServicesCMYK, { 235, 245, 255, 30 } },
        { kColorServicesHSB, { 1, 2, 3, 4 }, kColorServicesRGB, { 1, 2, 3, 4 } },
        { kColorServicesLab, { 9, 8, 7, 6 }, kColorServicesLab, { 9, 8, 7, 6 } },
    };
    for (const Case& c : cases) {
        // Starts at zero, so an expected 0 also holds for a component that the conversion leaves
        // untouched.
        short out[4] = { 0, 0, 0, 0 };
        QVPhotoshopUtil::Convert_Color(c.from, c.in.data(), c.to, out);
        EXPECT_EQ((std::array<short, 4> { out[0], out[1], out[2], out[3] }), c.out) << c.from << "->" << c.to;
    }
    // White through Gray, CMYK and back to RGB stays white; so do grays from RGB.
    short gray[4] = { 255, 0, 0, 0 };
    short cmyk[4] = {};
    short rgb[4] = {};
    QVPhotoshopUtil::Convert_Color(kColorServicesGray, gray, kColorServicesCMYK, cmyk);
    QVPhotoshopUtil::Convert_Color(kColorServicesCMYK, cmyk, kColorServicesRGB, rgb);
    EXPECT_EQ((std::array<short, 3> { rgb[0], rgb[1], rgb[2] }), (std::array<short, 3> { 255, 255, 255 }));
    // For a gray all components equal the largest, so CMYK becomes 255, 255, 255, g, and scaling
    // back gives 255 * g / 255 = g without rounding loss.
    for (short g : { 0, 77, 200 }) {
        short in[4] = { g, g, g, 0 };
        QVPhotoshopUtil::Convert_Color(kColorServicesRGB, in, kColorServicesCMYK, cmyk);
        QVPhotoshopUtil::Convert_Color(kColorServicesCMYK, cmyk, kColorServicesRGB, rgb);
        EXPECT_EQ((std::array<short, 3> { rgb[0], rgb[1], rgb[2] }), (std::array<short, 3> { g, g, g })) << g;
    }
    EXPECT_FALSE(QVPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesRGB, kColorServicesCMYK));
    QVPhotoshopUtil::ResetColorProbesForTests();
}

TEST(ColourServices, HostConvertsTheProbedPairsOnly)
{
    QVPhotoshopUtil::ResetColorProbesForTests();
    // The fake host refuses a single pair, Gray to CMYK, so the checks can tell a refused pair
    // from one that works.
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Interactive, {}, {},
        [](FakeHost& host) { host.ColorServices().Refuse(kColorServicesGray, kColorServicesCMYK); });
    EXPECT_TRUE(QVPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesRGB, kColorServicesGray));
    EXPECT_FALSE(QVPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesGray, kColorServicesCMYK));
    EXPECT_FALSE(QVPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesHSB, kColorServicesRGB));
    // Taken after the three queries, this is the baseline for the count below; the probing for all
    // of them comes to nine host calls.
    const size_t probes = current.host.ColorServices().Calls().size();
    EXPECT_EQ(probes, 9u);

    short rgb[4] = { 100, 150, 200, 0 };
    short out[4] = {};
    QVPhotoshopUtil::Convert_Color(kColorServicesRGB, rgb, kColorServicesGray, out);
    // The weighted sum is (140750 + 500) / 1000 = 141, while the fallback's mean of 100, 150 and
    // 200 would be 150, so the value shows who did the conversion.
    EXPECT_EQ(out[0], (299 * 100 + 587 * 150 + 114 * 200 + 500) / 1000) << "the host's rule";
    short hsb[4] = { 1, 2, 3, 0 };
    QVPhotoshopUtil::Convert_Color(kColorServicesHSB, hsb, kColorServicesRGB, out);
    // The one extra call is the RGB to Gray conversion above; the HSB request adds none.
    EXPECT_EQ(current.host.ColorServices().Calls().size(), probes + 1) << "HSB is never sent to the host";
    // Drops the answers learned from this host, which is destroyed at the end of the test.
    QVPhotoshopUtil::ResetColorProbesForTests();
}

} // namespace
