// The automation plug-in's entry: loaded from its package into the stand-in host (routing, the
// object of a load, suites refused or missing, what the package holds), and in process with
// objects of the test's own (allocation failures, handler results and exceptions, deletion).
#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationEntry.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/PlatformHelpers.h"
#include "base/StringTableRegistry.h"
#include "testing/hostkit/FakeAutomationHost.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// This must stay above kLibrary, which is built from it: constants in one source file are
// initialised in the order they are defined.
const std::string kPackage = TOLVAN_AUTOLAYER_PACKAGE;
const std::string kLibrary = kPackage + "/Contents/Linux/libTolvanAutoLayer.so";

// Makes a result readable in a failure message. The code is split into four bytes, highest first,
// and quoted when all of them are printable ASCII; otherwise it is printed as a decimal number. So
// 0x61626364 gives 'abcd', while -30 is 0xFFFFFFE2, whose first byte 0xFF is not printable, and
// gives -30.
std::string CodeText(int32_t code)
{
    const uint32_t c = static_cast<uint32_t>(code);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>((c >> shift) & 0xFF);
        // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
        // (they are above 0x7E).
        if (ch < 0x20 || ch > 0x7E)
            return std::to_string(code);
        text.push_back(ch);
    }
    return "'" + text + "'";
}

class AutomationPackage : public ::testing::Test {
protected:
    FakeAutomationHost host { FakeLayeredDocument(40, 30) };

    void SetUp() override
    {
        host.LoadPackage(kPackage);
        // Do It enlarges the document through the filter's event: a filter that changes nothing
        // and answers the whole image as its crop.
        host.otherEvents = [](const AutomationPlay&, DescriptorContent& answer) {
            answer = { { FourCC("Sscl"), DescriptorValue::Float(0) }, { FourCC("Ssct"), DescriptorValue::Float(0) },
                { FourCC("Sscr"), DescriptorValue::Float(1) }, { FourCC("Sscb"), DescriptorValue::Float(1) } };
            return kHostNoError;
        };
    }
    void TearDown() override
    {
        // A test may end with the object alive or with the basic suite withdrawn. The suite is
        // offered again and Unload sent before the audit, so that what the object still holds is
        // not counted as left over.
        if (host.globals != nullptr) {
            host.offerBasicSuite = true;
            EXPECT_EQ(host.Send(kAutomationCallerAccess, kAutomationSelectorUnload), 0);
        }
        EXPECT_EQ(host.globals, nullptr);
        EXPECT_EQ(host.Audit(), "");
        EXPECT_TRUE(host.Violations().empty());
    }
};

TEST_F(AutomationPackage, RoutesEveryMessageAndKeepsItsObjectUntilUnload)
{
    struct Case {
        const char* caller;
        const char* selector;
        int32_t result;
    };
    // Unload from "SP Access" is left out because it would delete the object that each row expects
    // to find unchanged. The "about" row shows that selectors are matched with their case.
    const Case cases[] = {
        { "SP Interface", "About", 0 },
        { "SP Interface", "Startup", 0 },
        { "SP Interface", "Shutdown", 0 },
        { "SP Interface", "Unload", kResultUnknownMessage },
        { "SP Interface", "about", kResultUnknownMessage },
        { "SP Access", "Reload", 0 },
        { "SP Access", "Startup", kResultUnknownMessage },
        { "PS Photoshop", "Do It", 0 },
        { "PS Photoshop", "About", kResultUnknownMessage },
        { "SP Caller", "Do It", kResultUnknownMessage },
        { nullptr, "About", kResultUnknownMessage },
        { "SP Interface", nullptr, kResultUnknownMessage },
    };
    // The very first message, whatever it is, creates the object.
    ASSERT_EQ(host.Send("SP Interface", "About"), 0);
    // Kept only to compare addresses: a second object made during the loop would show as a
    // different pointer.
    void* const object = host.globals;
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.caller ? c.caller : "(null)") + " / " + (c.selector ? c.selector : "(null)"));
        // Both null checks come first, since building a std::string from a null pointer is
        // undefined. Do It needs the host's own sender, which also takes the event's descriptor,
        // here none.
        const bool doIt = c.caller != nullptr && c.selector != nullptr
            && std::string(c.caller) == "PS Photoshop" && std::string(c.selector) == "Do It";
        const int32_t result = doIt ? host.SendDoIt(std::nullopt).result : host.Send(c.caller, c.selector);
        EXPECT_EQ(CodeText(result), CodeText(c.result));
        EXPECT_EQ(host.globals, object);
    }

    // Unload deletes the object; the next Do It makes a new one and checks the host's suites again.
    EXPECT_EQ(host.Send("SP Access", "Unload"), 0);
    EXPECT_EQ(host.globals, nullptr);
    // One Do It has run so far, and the other messages of the table added no acquisition.
    EXPECT_EQ(host.Acquisitions(kBufferSuiteName, 1), 1);
    EXPECT_EQ(host.SendDoIt(DescriptorContent {}).result, 0);
    EXPECT_NE(host.globals, nullptr);
    EXPECT_EQ(host.Acquisitions(kBufferSuiteName, 1), 2);
    // Acquisitions and releases match while the new object is still alive, so this suite is given
    // back without waiting for Unload.
    EXPECT_EQ(host.Releases(kBufferSuiteName, 1), 2);
}

TEST_F(AutomationPackage, AnObjectThisLoadDidNotCreateIsAnsweredAndNeverTouched)
{
    // What another load left in the slot: never called, never deleted, never cleared.
    alignas(16) static char foreign[64] = {};
    // One selector that would call the object and one that would delete it; both have to be
    // answered with the same error.
    for (const char* selector : { "About", "Unload" }) {
        host.globals = foreign;
        const char* caller = std::string(selector) == "Unload" ? "SP Access" : "SP Interface";
        EXPECT_EQ(CodeText(host.Send(caller, selector)), CodeText(kResultBadParameter)) << selector;
        EXPECT_EQ(host.globals, static_cast<void*>(foreign));
    }
    // The slot is emptied by hand so that TearDown skips its Unload, which would be answered with
    // kResultBadParameter and fail the test.
    host.globals = nullptr;
}

TEST_F(AutomationPackage, ASuiteTheHostRefusesGivesTheHostsCode)
{
    // The code has to come back from Do It unchanged. The object survives the failure, so TearDown
    // still unloads it.
    host.RefuseSuite(kBufferSuiteName, 1, -30);
    EXPECT_EQ(host.SendDoIt(DescriptorContent {}).result, -30);
    EXPECT_NE(host.globals, nullptr);
}

TEST_F(AutomationPackage, WithoutABasicSuiteMessagesRouteAndSuitesFailWithParm)
{
    // Messages that need no suite keep their usual answers. Do It fails before it asks for any
    // buffer suite, which the acquisition count of 0 confirms.
    host.offerBasicSuite = false;
    EXPECT_EQ(host.Send("SP Interface", "Startup"), 0);
    EXPECT_EQ(host.Send("SP Interface", "Other"), kResultUnknownMessage);
    EXPECT_EQ(CodeText(host.SendDoIt(std::nullopt).result), CodeText(kResultNoBasicSuite));
    EXPECT_EQ(host.Acquisitions(kBufferSuiteName, 1), 0);
}

TEST(AutomationStagedPackage, HoldsTheLibraryItsDescriptionAndItsStrings)
{
    const QString contents = QString::fromStdString(kPackage) + "/Contents";
    QSettings info(contents + "/Info.ini", QSettings::IniFormat);
    EXPECT_EQ(info.value("CFBundleIdentifier").toString(), kAutomationBundleIdentifier);
    // The path is relative to the Contents folder, in step with how kLibrary is put together
    // above.
    EXPECT_EQ(info.value("CFBundleExecutable").toString(), "Linux/libTolvanAutoLayer.so");
    EXPECT_EQ(info.value("EntryPoint").toString(), "AutoPluginMain");
    // QSettings reads this as the key StringID in the section [Event] of the file.
    EXPECT_FALSE(info.value("Event/StringID").toString().isEmpty());

    // The library exports its entry and nothing else, so it can share a process with the filter.
    QProcess nm;
    // Lists the dynamic symbols the library defines itself; those it only imports are left out.
    nm.start("nm", { "-D", "--defined-only", QString::fromStdString(kLibrary) });
    ASSERT_TRUE(nm.waitForFinished(5000));
    QStringList exported;
    for (const QString& line :
        QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // A defined symbol is printed as address, type and name, so "0000000000001139 T
        // AutoPluginMain" yields the third field. Type A marks absolute symbols, such as the names
        // of version nodes, which are not functions or data.
        if (fields.size() == 3 && fields[1] != "A")
            exported << fields[2];
    }
    EXPECT_EQ(exported, QStringList { "AutoPluginMain" });

    // The staged strings are the bundle's: the alert title and texts 3 to 5 are there.
    ASSERT_TRUE(RegisterBundleStrings(kLibrary));
    for (int id : { kStringAlertTitle, kStringSmartObjectAlert, kStringColorModeAlert, kStringCanvasAlert }) {
        const std::string text = GetStringResource(id, kAutomationBundleIdentifier);
        // Both the text "can't find" and an empty text count as a missing string.
        EXPECT_NE(text, "can't find") << id;
        EXPECT_FALSE(text.empty()) << id;
    }
    // The registered table belongs to the whole process, so it is removed before other tests run.
    StringTableRegistry::Unregister(kAutomationBundleIdentifier);
    EXPECT_FALSE(RegisterBundleStrings("/nonexistent/Contents/Linux/lib.so"));
}

// ---- In process

// An object whose handlers do what the test says, and which counts its deletions.
class ScriptedPlugin : public AutomationPlugin {
public:
    using AutomationPlugin::AutomationPlugin;
    // Counting here lets a test see a deletion without touching the object that is gone.
    ~ScriptedPlugin() override { ++deleted; }

    int32_t DoIt(PSActionsPlugInMessage*) override { return doIt(); }
    int32_t ReloadPlugin(SPInterfaceMessage*) override { return reload(); }
    int32_t UnloadPlugin(SPInterfaceMessage* message) override
    {
        // A non-zero result from the test's function is returned at once and the base class's
        // unloading is skipped; with 0 the base class decides the answer.
        const int32_t result = unload();
        return result != 0 ? result : AutomationPlugin::UnloadPlugin(message);
    }

    // These are static because the entry creates the object itself: a test must set the behaviour
    // before any object exists and read the count after it is deleted. SetUp fills all three,
    // since calling an empty std::function throws.
    static inline std::function<int32_t()> doIt;
    static inline std::function<int32_t()> reload;
    static inline std::function<int32_t()> unload;
    static inline int deleted = 0;
};

AutomationPlugin* AllocateScripted(SPPlugin* pluginRef)
{
    return new ScriptedPlugin(pluginRef);
}

// Calls the entry directly, without loading a package. One message serves the whole test, and its
// globals slot carries the object from one call to the next.
class AutomationEntryInProcess : public ::testing::Test {
protected:
    FakeAutomationHost host { FakeLayeredDocument(8, 8) };
    PSActionsPlugInMessage message {};

    void SetUp() override
    {
        ScriptedPlugin::doIt = [] { return 0; };
        ScriptedPlugin::reload = [] { return 0; };
        ScriptedPlugin::unload = [] { return 0; };
        ScriptedPlugin::deleted = 0;
        // The null in the middle is the globals slot, so the first message sent has to create the
        // object.
        message.d = SPMessageData { host.PluginRef(), nullptr, host.BasicSuite() };
    }
    void TearDown() override
    {
        if (message.d.globals != nullptr) {
            // A test may have left a function that fails or throws; the last Unload has to go
            // through the normal path.
            ScriptedPlugin::unload = [] { return 0; };
            Send(kAutomationCallerAccess, kAutomationSelectorUnload);
        }
        // The basic suite belongs to this test's host, which ends with the fixture, so the process
        // must not keep a pointer to it.
        SetBasicSuite(nullptr);
        EXPECT_EQ(host.Audit(), "");
    }

    int32_t Send(const char* caller, const char* selector, PluginAllocator allocate = AllocateScripted)
    {
        return RunAutomationEntry(caller, selector, &message, allocate);
    }
    int32_t DoIt() { return Send(kAutomationCallerActions, kAutomationSelectorDoIt); }
};

TEST_F(AutomationEntryInProcess, AnObjectThatCannotBeMadeGivesMem)
{
    // A null return and std::bad_alloc are the two ways an allocator can fail, and both give the
    // same code. The slot stays null, so a later message can try again, as the third one does.
    EXPECT_EQ(Send("SP Interface", "About", [](SPPlugin*) -> AutomationPlugin* { return nullptr; }),
        kResultNoMemory);
    EXPECT_EQ(Send("SP Interface", "About", [](SPPlugin*) -> AutomationPlugin* { throw std::bad_alloc(); }),
        kResultNoMemory);
    EXPECT_EQ(message.d.globals, nullptr);
    // The product's own object is made by AllocatePlugin.
    EXPECT_EQ(Send("SP Interface", "About", AllocatePlugin), 0);
    // The slot is a void pointer, which dynamic_cast does not accept, so it is first turned back
    // into the base class pointer.
    EXPECT_NE(
        dynamic_cast<TolvanAutomationPlugin*>(static_cast<AutomationPlugin*>(message.d.globals)), nullptr);
    EXPECT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorUnload), 0);
    // With no message there is no slot to look in, so the answer is an error and not a new object.
    EXPECT_EQ(RunAutomationEntry("SP Interface", "About", nullptr, AllocateScripted), kResultBadParameter);
}

TEST_F(AutomationEntryInProcess, HandlerResultsAndFailuresBecomeTheAnswer)
{
    struct Case {
        const char* name;
        std::function<int32_t()> doIt;
        int32_t result;
    };
    // Codes thrown as AutomationResult come back as they are: -30 travels as 0xFFFFFFE2 and is -30
    // again on return. HostCallError is treated like any foreign exception, so its -25 is replaced
    // by kResultBadParameter.
    const Case cases[] = {
        { "a code", [] { return -42; }, -42 },
        { "a four-character code", [] { return static_cast<int32_t>(FourCC("abcd")); },
            static_cast<int32_t>(FourCC("abcd")) },
        { "a result thrown", []() -> int32_t { throw AutomationResult(FourCC("!TVM")); },
            kResultBadColorMode },
        { "a suite's code thrown", []() -> int32_t { throw AutomationResult(static_cast<uint32_t>(-30)); },
            -30 },
        { "out of memory", []() -> int32_t { throw std::bad_alloc(); }, kResultNoMemory },
        { "a foreign exception", []() -> int32_t { throw std::runtime_error("lost"); }, kResultBadParameter },
        { "a host code that escaped its step", []() -> int32_t { throw HostCallError(-25); },
            kResultBadParameter },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlugin::doIt = c.doIt;
        // Null in the first round only, where Do It itself creates the object; from then on each
        // round must find the same one.
        void* const before = message.d.globals;
        EXPECT_EQ(CodeText(DoIt()), CodeText(c.result));
        // A failed Do It keeps the object.
        EXPECT_NE(message.d.globals, nullptr);
        if (before != nullptr) {
            EXPECT_EQ(message.d.globals, before);
        }
        EXPECT_EQ(ScriptedPlugin::deleted, 0);
    }
}

TEST_F(AutomationEntryInProcess, FailedUnloadOrReloadDeletesTheObjectASuccessfulReloadKeepsIt)
{
    // This first Reload also creates the object; the second has to leave it in place.
    ASSERT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorReload), 0);
    void* const object = message.d.globals;
    EXPECT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorReload), 0);
    EXPECT_EQ(message.d.globals, object);

    // The handler's -7 is passed on, yet the object is deleted and the slot cleared.
    ScriptedPlugin::reload = [] { return -7; };
    EXPECT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorReload), -7);
    EXPECT_EQ(message.d.globals, nullptr);
    EXPECT_EQ(ScriptedPlugin::deleted, 1);

    // The failed Reload emptied the slot, so this Unload first makes a second object and then
    // loses it when the handler throws, which brings the count to 2.
    ScriptedPlugin::unload = []() -> int32_t { throw std::bad_alloc(); };
    EXPECT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorUnload), kResultNoMemory);
    EXPECT_EQ(message.d.globals, nullptr);
    EXPECT_EQ(ScriptedPlugin::deleted, 2);

    // After the failed unload the next message makes a new object of this load.
    ScriptedPlugin::unload = [] { return 0; };
    EXPECT_EQ(Send("SP Interface", "Startup"), 0);
    EXPECT_NE(message.d.globals, nullptr);
}

TEST_F(AutomationEntryInProcess, DeletingTheObjectGivesBackEverySuiteSoTheNextOneAcquiresAfresh)
{
    // The control suite is asked for twice, but only one acquisition is expected, because the
    // first one is kept and used again.
    ScriptedPlugin::doIt = [] {
        DescriptorSuite();
        ControlSuite();
        ReferenceSuite();
        ControlSuite();
        return 0;
    };
    ASSERT_EQ(DoIt(), 0);
    EXPECT_EQ(host.Acquisitions(kActionControlSuiteName, 2), 1);
    // The audit names one suite per line, and not in the order of acquisition: the descriptor
    // suite was asked for first. A change in its wording or order breaks this comparison.
    EXPECT_EQ(host.Audit(),
        "the suite \"" kActionControlSuiteName "\" version 2 is held 1 time(s)\n"
        "the suite \"" kActionDescriptorSuiteName "\" version 2 is held 1 time(s)\n"
        "the suite \"" kActionReferenceSuiteName "\" version 2 is held 1 time(s)\n");
    EXPECT_EQ(Send(kAutomationCallerAccess, kAutomationSelectorUnload), 0);
    EXPECT_EQ(host.Audit(), "");
    ASSERT_EQ(DoIt(), 0);
    // The count rises from 1 to 2, so the new object did not reuse a pointer that had been given
    // back.
    EXPECT_EQ(host.Acquisitions(kActionControlSuiteName, 2), 2);

    // A suite the host refuses keeps the host's code in its holder.
    ScriptedPlugin::doIt = [] {
        ListSuite();
        return 0;
    };
    // No earlier step of this test asked for the list suite, so the refusal meets its first
    // acquisition. The handler itself would answer 0; the -31 comes from the host.
    host.RefuseSuite(kActionListSuiteName, 1, -31);
    EXPECT_EQ(DoIt(), -31);
    EXPECT_EQ(LastSuiteError(kActionListSuiteName), -31);
}

} // namespace
