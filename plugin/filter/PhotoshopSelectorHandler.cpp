// The selector dispatcher and the three steps of a filter run.
#include "plugin/filter/PhotoshopSelectorHandler.h"

#include "base/ConsoleWriter.h"
#include "base/DebugUtil.h"
#include "base/FilterParameters.h"
#include "base/PlatformHelpers.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/QVCopyMask.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/ServerRequestChecks.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/utsname.h>
#include <unistd.h>

// Turns each host selector into one step of a filter run. FilterHandleSelector stores the record,
// acquires the suites, makes the run object if there is none, calls the step and turns exceptions
// into result codes. DoStart builds the mask, reads the recorded parameters, attaches to a waiting
// server or launches one, and may show the dialog; DoContinue renders; DoFinish records the
// answered parameters and disconnects. The run object, selector_result and the linked and launched
// flags carry state from call to call, so start must come before continue and finish. EndRun
// clears the run object and both flags.
std::unique_ptr<FilterGlobals> gFilterGlobals;
int16_t selector_result = 0;

namespace {

constexpr int32_t kMaxSpace = 52428800; // 50 MiB
constexpr const char* kRequirementText
    = "This program only works with Linux 3.17 and later.  Please check the published system requirements.";
constexpr const char* kTransparencyText = "This filter requires editable transparency.  Please turn off Lock "
                                          "Transparent Pixels in the Layers palette.";
constexpr const char* kDepthText = "This filter requires an 8-bit or 16-bit image.";
constexpr const char* kRenderFailedText = "A general error occurred while rendering the effect.";
constexpr const char* kRenderMemoryText
    = "The filter ran out of available memory while rendering the effect.";

std::function<std::unique_ptr<FilterGlobals>()> gGlobalsFactory;
std::string gReleaseForTests;

// What this run did with its server: reached it (connect or attach succeeded), launched it.
bool gLinked = false;
// Set only after connect returns. An attached server leaves it false, so EndRun does not end a
// process this run did not start.
bool gLaunched = false;

std::unique_ptr<FilterGlobals> MakeGlobals()
{
    if (gGlobalsFactory)
        return gGlobalsFactory();
    return std::make_unique<FilterGlobals>();
}

// Gives a pointer into the map, valid only while the entry stays there. A missing key and a value
// of another type both give null; nothing is converted.
template <typename T> const T* Find(const PluginParameters& parameters, const char (&key)[5])
{
    const auto found = parameters.find(FourCharCode(key));
    return found == parameters.end() ? nullptr : std::get_if<T>(&found->second);
}

// A number the map holds under key, whatever its numeric type.
std::optional<double> FindNumber(const PluginParameters& parameters, const char (&key)[5])
{
    // Each type is tried in turn because Find matches the stored type exactly: a width stored as
    // int32 800 fails this test and comes back from the next one as 800.0.
    if (const double* value = Find<double>(parameters, key))
        return *value;
    if (const int32_t* value = Find<int32_t>(parameters, key))
        return double(*value);
    if (const int64_t* value = Find<int64_t>(parameters, key))
        return double(*value);
    return std::nullopt;
}

// The original size 'SSow' x 'SSoh' the map gives (the canvas was grown for the output) at the
// layer's top-left, held to the layer: the part of the layer the server reads. Nothing when the
// map gives none, and the server reads the whole layer.
std::optional<IntRect> OriginalArea(const PluginParameters& parameters)
{
    const IntRect layer = QVPhotoshopUtil::LayerArea();
    const int32_t* width = Find<int32_t>(parameters, "SSow");
    const int32_t* height = Find<int32_t>(parameters, "SSoh");
    // Both sides must be present as int32 and positive. 'SSow' 800 and 'SSoh' 700 on a layer of
    // 1000 x 600 give 800 x 600.
    if (width != nullptr && height != nullptr && *width > 0 && *height > 0)
        return IntRect(0, 0, std::min(*width, layer.Width()), std::min(*height, layer.Height()));
    return std::nullopt;
}

// A waiting server's name: 1 to 10 decimal digits.
bool IsServerNameText(const std::string& text)
{
    // The test for empty text is needed because all_of answers true when there are no characters.
    return !text.empty() && text.size() <= 10
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ends a server this run launched: msgQuit while the link works, else SIGTERM; then reaps it.
void EndLaunchedServer(FilterGlobals& globals)
{
    // Read before the disconnect, so the wait below does not depend on what the object reports
    // afterwards.
    const int pid = globals.remoteProcessId();
    bool quitSent = false;
    if (!globals.isBroken()) {
        try {
            globals.disconnect();
            // Reached only when disconnect returns. If it throws, the flag stays false and the
            // loop sends SIGTERM on its first pass.
            quitSent = true;
        } catch (...) {
        }
    }
    // kill with zero or a negative id addresses process groups, so without a real id there is
    // nothing to signal or wait for.
    if (pid <= 0)
        return;
    // 200 passes of 10 ms bound the wait to about two seconds, so a server that does not exit
    // cannot hold the host longer.
    for (int wait = 0; wait < 200; ++wait) {
        ServerProxy::ReapFinishedServers();
        const std::vector<int> left = ServerProxy::ServersNotYetReaped();
        if (std::find(left.begin(), left.end(), pid) == left.end())
            return;
        // Without a quit, SIGTERM goes out on pass 0, and setting quitSent stops it from repeating
        // on each pass. Pass 100, about one second in, sends it in either case. The list check
        // above comes first, so only an id still waiting to be reaped is signalled.
        if (!quitSent || wait == 100) {
            kill(pid, SIGTERM);
            quitSent = true;
        }
        usleep(10000);
    }
}

// Forgets the run: ends a server it launched when it failed, deletes the run object.
void EndRun(int16_t result)
{
    // Only -1 takes this path. A cancel (1) or -108 goes straight to deleting the run object, and
    // so does a detached run.
    if (gFilterGlobals && result == -1 && gLaunched && !gFilterGlobals->detached)
        EndLaunchedServer(*gFilterGlobals);
    gFilterGlobals.reset();
    gLinked = false;
    gLaunched = false;
}

} // namespace

// Reads up to three numbers separated by dots and stops at the first character that fits neither.
// "6.1.0-18-amd64" gives 6, 1, 0, which passes 3.17.0 on the first component; "3.17-rc1" gives 3,
// 17, 0 and passes because all three are equal.
bool VersionTextAtLeast(const std::string& release, int major, int minor, int third)
{
    int parts[3] = { 0, 0, 0 };
    size_t position = 0;
    for (int& part : parts) {
        if (position >= release.size() || !std::isdigit(static_cast<unsigned char>(release[position])))
            break;
        long value = 0;
        while (position < release.size() && std::isdigit(static_cast<unsigned char>(release[position]))) {
            // The cap is applied after each digit, so a long run of digits cannot overflow: the
            // largest intermediate value is 1000000 * 10 + 9.
            value = std::min(value * 10 + (release[position] - '0'), 1000000L);
            ++position;
        }
        part = static_cast<int>(value);
        if (position >= release.size() || release[position] != '.')
            break;
        ++position;
    }
    if (parts[0] != major)
        return parts[0] > major;
    if (parts[1] != minor)
        return parts[1] > minor;
    return parts[2] >= third;
}

bool MacOSVersionNumberAtLeast(int major, int minor, int third)
{
    std::string release = gReleaseForTests;
    if (release.empty()) {
        utsname name {};
        // If uname fails, the text stays empty, every part reads as 0 and the 3.17 requirement
        // counts as not met.
        if (uname(&name) == 0)
            release = name.release;
    }
    return VersionTextAtLeast(release, major, minor, third);
}

// ---- Suites

namespace {

template <typename Suite> void AcquireOne(const Suite*& suite, const char* name, int32_t version)
{
    const void* pointer = nullptr;
    // A success code with a null pointer also counts as refused, so users need to test only the
    // suite pointer.
    if (s_SPBasic->AcquireSuite(name, version, &pointer) != 0 || pointer == nullptr)
        suite = nullptr;
    else
        suite = static_cast<const Suite*>(pointer);
}

template <typename Suite> void ReleaseOne(const Suite*& suite, const char* name, int32_t version)
{
    // A refused suite is null and is skipped, so a release is sent only for a suite that was
    // acquired.
    if (suite != nullptr && s_SPBasic != nullptr)
        s_SPBasic->ReleaseSuite(name, version);
    suite = nullptr;
}

} // namespace

void PhotoshopSelectorHandler::AcquireSuites()
{
    s_SPBasic = gFilterRecord != nullptr ? gFilterRecord->sSPBasic : nullptr;
    // The other suite pointers need no reset here: they start null, and ReleaseSuites nulls them
    // at the end of each call.
    if (s_SPBasic == nullptr)
        return;
    AcquireOne(s_SPChannelPorts, kChannelPortsSuiteName, 3);
    AcquireOne(s_SPRegistry, kDescriptorRegistrySuiteName, 1);
    AcquireOne(s_PSActionDescriptor, kActionDescriptorSuiteName, 2);
    AcquireOne(s_PSHandleSuite, kHandleSuiteName, 2);
    AcquireOne(s_PSColorSpace, kColorSpaceSuiteName, 1);
    AcquireOne(s_ASZString, kZStringSuiteName, 1);
}

void PhotoshopSelectorHandler::ReleaseSuites()
{
    // Names and versions must stay the same as in AcquireSuites, since the host is told by them
    // which suite is given back.
    ReleaseOne(s_SPChannelPorts, kChannelPortsSuiteName, 3);
    ReleaseOne(s_SPRegistry, kDescriptorRegistrySuiteName, 1);
    ReleaseOne(s_PSActionDescriptor, kActionDescriptorSuiteName, 2);
    ReleaseOne(s_PSHandleSuite, kHandleSuiteName, 2);
    ReleaseOne(s_PSColorSpace, kColorSpaceSuiteName, 1);
    ReleaseOne(s_ASZString, kZStringSuiteName, 1);
    // Cleared last because ReleaseOne calls through it.
    s_SPBasic = nullptr;
}

// ---- Dispatcher

void FilterHandleSelector(short selector, FilterRecord* record, intptr_t*, short* result, int initArgument)
{
    if (selector == 0)
        return;
    auto answer = [result](int16_t value) {
        if (result != nullptr)
            *result = value;
    };
    gFilterRecord = record;
    PhotoshopSelectorHandler::AcquireSuites();
    // A failure out of start or finish ends the run; continue's failure ends it at finish.
    const bool endsRunOnFailure = selector == 3 || selector == 5;
    try {
        QVPhotoshopUtil::Enable32BitCoordinates();
        QVPhotoshopUtil::Host_Can_Convert_Colors(0, 0);
        // The object survives between selectors, so the steps of a run work on the same one.
        // initArgument matters only to the call that makes it.
        if (!gFilterGlobals) {
            gFilterGlobals = MakeGlobals();
            gFilterGlobals->Init(initArgument);
        }
        switch (selector) {
        case 1:
            answer(PhotoshopSelectorHandler::DoParameters());
            break;
        case 2:
            answer(PhotoshopSelectorHandler::DoPrepare());
            break;
        case 3: {
            const int16_t started = PhotoshopSelectorHandler::DoStart();
            answer(started);
            if (started != 0) {
                // Must be set before DoFinish, which passes it to EndRun, where -1 ends a launched
                // server. DoFinish's own return value is dropped, as the host already has the
                // answer from start.
                selector_result = started;
                PhotoshopSelectorHandler::DoFinish();
            }
            break;
        }
        case 4:
            // Kept as well as answered: DoFinish returns this code later and decides by it whether
            // to record parameters and disconnect.
            selector_result = PhotoshopSelectorHandler::DoContinue();
            answer(selector_result);
            break;
        case 5:
            answer(PhotoshopSelectorHandler::DoFinish());
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the catch-all, which would turn -108 into -1.
        answer(-108);
        if (endsRunOnFailure) {
            EndRun(-108);
            gFilterRecord = nullptr;
        }
    } catch (...) {
        // The host learns only -1; what failed (a runtime folder that is full, say) goes to the
        // console.
        try {
            // Rethrown to sort it by type: only a std::exception has a text to log, and the inner
            // catch-all holds back the rest.
            throw;
        } catch (const std::exception& failure) {
            QV_WriteToConsole((std::string("The filter failed: ") + failure.what()).c_str());
        } catch (...) {
        }
        answer(-1);
        if (endsRunOnFailure) {
            EndRun(-1);
            gFilterRecord = nullptr;
        }
    }
    // Runs after success and after a caught failure alike. It works from s_SPBasic, because
    // DoFinish may already have set the record to null.
    PhotoshopSelectorHandler::ReleaseSuites();
}

// ---- Steps

int16_t PhotoshopSelectorHandler::DoParameters()
{
    return 0;
}

int16_t PhotoshopSelectorHandler::DoPrepare()
{
    if (!CheckRequirements())
        return 1;
    // A smaller host value is kept: 20 MiB stays 20 MiB, while 200 MiB becomes 50 MiB.
    if (gFilterRecord != nullptr)
        gFilterRecord->maxSpace = std::min(gFilterRecord->maxSpace, kMaxSpace);
    return 0;
}

bool PhotoshopSelectorHandler::CheckRequirements()
{
    if (MacOSVersionNumberAtLeast(3, 17, 0))
        return true;
    DisplayErrorMessage(kRequirementText);
    return false;
}

void PhotoshopSelectorHandler::DisplayErrorMessage(const std::string& text)
{
    DisplayAlert("Error", text);
}

bool PhotoshopSelectorHandler::CanProcess(const IntRect&, bool, bool quiet)
{
    const FilterRecord* record = gFilterRecord;
    if (record == nullptr)
        throw std::runtime_error("No filter record.");
    bool can = true;
    if (record->filterCase == 6 || record->filterCase == 7)
        can = false;
    else
        can = QVPhotoshopUtil::In_Alpha(record) == QVPhotoshopUtil::Out_Alpha(record);
    if (!can && !quiet)
        DisplayErrorMessage(kTransparencyText);
    return can;
}

int16_t PhotoshopSelectorHandler::DoStart()
{
    FilterGlobals& globals = *gFilterGlobals;
    // Cleared first, so that an early return below reaches DoFinish with gLinked false; it then
    // records nothing and does not disconnect.
    gLinked = false;
    gLaunched = false;
    selector_result = 0;
    // A played run must not leave its scripted flag or progress share to the next run.
    scripting = false;
    ProgressStart = 0.0;
    ProgressEnd = 1.0;

    if (!QVPhotoshopUtil::Verify_Host_Capabilities(false))
        return 1;
    const int bits = QVPhotoshopUtil::BitsPerChannel();
    if (bits != 8 && bits != 16) {
        if (QVPhotoshopUtil::ShowUserInterface())
            DisplayErrorMessage(kDepthText);
        return 1;
    }
    // Built before any server is reached, so a failure here leaves no process to end. The false
    // rules out a mask from transparency: the result is the host's selection, or no mask with the
    // uniform flag set.
    const QVResult mask = QVCopyMask::CopyWholeMask(
        globals.maskBuffer, false, globals.maskFromTransparency, globals.maskIsUniform);
    if (!mask.Succeeded())
        return static_cast<int16_t>(mask.Code());
    // Turns off the host's own masking of the filter's output by the selection.
    gFilterRecord->autoMask = 0;

    PluginParameters parameters;
    // The block must be read first: it replaces the whole map and would discard what the
    // descriptor had put there.
    ReadParametersFromHostParameterBlock(parameters);
    ReadParametersFromHostScriptingSystem(parameters);

    bool needServer = true;
    // Replay takes over a waiting server only when its name and process id are both present and
    // well formed. Otherwise it launches its own, as any other run does.
    if (globals.automation) {
        const std::string* name = Find<std::string>(parameters, "NLrt");
        const int32_t* pid = Find<int32_t>(parameters, "NLri");
        if (name != nullptr && pid != nullptr && IsServerNameText(*name) && *pid > 0) {
            globals.attach(*name, *pid);
            gLinked = true;
            needServer = false;
        }
    }
    // Erased only after the attach, because name and pid point into the map. A launched server
    // therefore does not receive these keys.
    parameters.erase(FourCharCode("NLrt"));
    parameters.erase(FourCharCode("NLri"));
    parameters.erase(FourCharCode("NLln"));

    show_dialogs = QVPhotoshopUtil::ShowUserInterface() && !globals.automation;

    if (needServer) {
        globals.connect();
        gLinked = true;
        gLaunched = true;
        globals.SendEnvironment();
        // Starts as cancelled: if the dialog closes and no result was reported, this 1 is what
        // start returns.
        RemoteResult = 1;
        IntRect layerArea = QVPhotoshopUtil::LayerArea();
        IntRect documentArea = QVPhotoshopUtil::DocumentArea();
        if (const std::optional<IntRect> source = OriginalArea(parameters)) {
            layerArea = *source;
            documentArea = *source;
        }
        globals.SendImage(layerArea, documentArea);
        globals.SetParameters(parameters);
    }

    // Start can still fail here with a server linked. The 1 is not -1, so DoFinish can still close
    // the link in the ordinary way.
    if (!CanProcess(QVPhotoshopUtil::GetFilterRect(), false, !show_dialogs))
        return 1;

    if (show_dialogs) {
        try {
            QVPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, false);
            globals.ShowUI();
            globals.ShowWindowAndServeCallbacks(QVPhotoshopUtil::GetHostWindowID());
            // DoFinish records parameters only while this is true, so a cancelled dialog leaves
            // what the host recorded earlier as it was.
            globals.dialogAccepted = RemoteResult == 0;
            if (RemoteResult != 0) {
                QVPhotoshopUtil::ClearImageRequests();
                return static_cast<int16_t>(RemoteResult);
            }
        } catch (...) {
            // Any exception becomes -1 here, even std::bad_alloc. DoFinish then skips the
            // disconnect and leaves a launched server to EndRun.
            globals.dialogAccepted = false;
            QVPhotoshopUtil::ClearImageRequests();
            return -1;
        }
    }

    // Asked from the server because the dialog may have changed them. An attached server was never
    // sent the map, so its answer is the only full source.
    const PluginParameters answered = globals.GetParameters();
    const bool* newLayer = Find<bool>(answered, "NLnl");
    // A missing key, or one that does not hold a bool, counts as no new layer.
    globals.detached = newLayer != nullptr && *newLayer && QVPhotoshopUtil::OutputOnNewLayerAvailable();
    // The host's layer cannot grow: an output larger than the layer is not rendered at all, rather
    // than have its tiles beyond the layer refused one by one.
    // The same sides tell which rows the render's result must deliver before its end counts.
    const std::optional<double> targetWidth = FindNumber(answered, "SSrw");
    const std::optional<double> targetHeight = FindNumber(answered, "SSrh");
    // Taken from the host's map, not the server's answer, so that it matches the area SendImage
    // was given.
    const IntRect source = OriginalArea(parameters).value_or(QVPhotoshopUtil::LayerArea());
    // A refusal is only stored here and start still returns 0; DoContinue logs it and answers -1
    // without rendering.
    globals.outputRefusal = ServerRequestChecks::CheckOutputFitsLayer(
        targetWidth, targetHeight, source, QVPhotoshopUtil::LayerArea());
    globals.renderArea = ServerRequestChecks::RenderOutputArea(targetWidth, targetHeight, source);
    if (globals.detached)
        globals.detach();
    QVPhotoshopUtil::StillWorking();
    return 0;
}

int16_t PhotoshopSelectorHandler::DoContinue()
{
    FilterGlobals& globals = *gFilterGlobals;
    QVPhotoshopUtil::ClearImageRequests();
    // Nothing is rendered into the host's layer in these two cases. The 0 lets DoFinish go on to
    // record the parameters.
    if (globals.detached || globals.skipFinalRendering)
        return 0;
    int32_t r = 0;
    if (globals.outputRefusal) {
        QV_WriteToConsole(("The render was not started: " + *globals.outputRefusal + ".").c_str());
        r = -1;
    } else {
        try {
            if (show_dialogs) {
                // Bringing the host's process forward has no counterpart here.
            }
            globals.TriggerRendering();
            globals.serveCallbacksUntilDone();
            // Read only after serving ends, since the request handlers write it while the
            // callbacks are served.
            r = RemoteResult;
        } catch (...) {
            r = -1;
        }
    }
    QVPhotoshopUtil::ClearImageRequests();
    // Only a replay shows an alert here; other runs pass the code on without one.
    if (globals.automation && r == -1) {
        DisplayErrorMessage(kRenderFailedText);
        return -1;
    }
    if (globals.automation && r == -108) {
        DisplayErrorMessage(kRenderMemoryText);
        // After its alert, running out of memory is answered as 1, while a general failure keeps
        // -1 and so keeps DoFinish from using the link.
        return 1;
    }
    return static_cast<int16_t>(r);
}

int16_t PhotoshopSelectorHandler::DoFinish()
{
    if (gFilterGlobals) {
        FilterGlobals& globals = *gFilterGlobals;
        // After -1 the link is not used again: nothing is recorded or disconnected here, and
        // EndRun ends a launched server.
        bool quit = gLinked && selector_result != -1;
        if (quit && globals.dialogAccepted) {
            try {
                PluginParameters parameters = globals.GetParameters();
                if (globals.detached && QVPhotoshopUtil::ShowUserInterface()) {
                    // These are the two keys DoStart looks for, so a later replay can attach to
                    // this server instead of launching one.
                    parameters[FourCharCode("NLrt")] = globals.serverName();
                    parameters[FourCharCode("NLri")] = static_cast<int32_t>(globals.remoteProcessId());
                }
                // The source region is the document's own: a replay on another document must
                // read that document whole.
                parameters.erase(FourCharCode("SSow"));
                parameters.erase(FourCharCode("SSoh"));
                WriteParametersToHostScriptingSystem(parameters);
                WriteParametersToHostParameterBlock(parameters);
            } catch (const std::bad_alloc&) {
                // Clearing quit also skips the disconnect below. Other exceptions are not caught
                // here; they reach the dispatcher, which ends the run with -1.
                selector_result = -108;
                quit = false;
            }
        }
        // A detached run with a user interface keeps its link open, because the name and id
        // recorded above must still lead to a running server.
        if (quit && !(globals.detached && QVPhotoshopUtil::ShowUserInterface())) {
            try {
                globals.disconnect();
            } catch (const std::bad_alloc&) {
                selector_result = -108;
            }
        }
    }
    const int16_t result = selector_result;
    EndRun(result);
    gFilterRecord = nullptr;
    return result;
}

// ---- Test seams

void PhotoshopSelectorHandler::SetFilterGlobalsFactoryForTests(
    std::function<std::unique_ptr<FilterGlobals>()> factory)
{
    // Takes effect when the next run object is made; one that already exists stays until EndRun
    // deletes it.
    gGlobalsFactory = std::move(factory);
}

void PhotoshopSelectorHandler::SetSystemReleaseForTests(const std::string& release)
{
    gReleaseForTests = release;
}

bool PhotoshopSelectorHandler::RunLinkedForTests()
{
    return gLinked;
}
