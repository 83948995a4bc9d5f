// Launching, attaching to and serving the render server, and the headless placeholder window.
#include "plugin/filter/ServerProxy.h"

#include "base/ConsoleWriter.h"
#include "base/StringTableRegistry.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/InterProcessException.h"
#include "ipc/LeftoverSweep.h"
#include "ipc/MessageQueue.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedMemoryDir.h"
#include "ipc/SharedObjectNames.h"
#include "plugin/filter/HostDesktop.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/ServerPackage.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr const char* kPluginBundleIdentifier = "com.quorvane.tolvan3.photoshop";
constexpr const char* kPlaceholderKey
    = "The Quorvane plug-in is running in a different window.\nTo return to "
      "Photoshop, please go to the Quorvane Window\nand press OK or cancel.";
constexpr int32_t kDetachSeconds = 600;

// The servers this process started and has not reaped.
std::vector<pid_t> gServers;
// Every server this process started, by name and process id.
std::set<std::pair<std::string, int>> gLaunchedServers;

// A running number as the server writes it: decimal, no leading zero, at most ten digits.
bool IsRunningNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names of the shared-memory folder that are the shared buffers of server serverName.
std::vector<std::string> ServerBufferNames(const std::string& serverName)
{
    std::vector<std::string> names;
    std::string folder;
    try {
        folder = IPCGetSharedMemoryDir();
    } catch (const std::exception&) {
        return names;
    }
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        for (std::size_t kind = 0; kind < std::size(SharedObjectNames::kBufferPrefixes); ++kind) {
            if (!SharedObjectNames::IsServerBuffer(static_cast<SharedObjectNames::Buffer>(kind)))
                continue;
            const std::string head = SharedObjectNames::kBufferPrefixes[kind] + serverName;
            if (name.compare(0, head.size(), head) == 0 && IsRunningNumber(name.substr(head.size()))) {
                names.push_back(name);
                break;
            }
        }
    }
    closedir(directory);
    return names;
}

ServerProxy::SecondsClock gSecondsClock;

std::int64_t MonotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

std::int64_t Seconds()
{
    return gSecondsClock ? gSecondsClock() : MonotonicSeconds();
}

// The placeholder window and its timer's state, process-wide: one window is up at a time.
struct PlaceholderState {
    ServerProxy* theServer = nullptr;
    bool up = false;
    bool visible = false;
    bool modal = false;
    bool remoteCrash = false;
    bool attentionRequested = true;
    std::int64_t lastTimeChecked = 0; // kept across windows
};
PlaceholderState gWindow;

std::string DrawServerName()
{
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        std::random_device device;
        value = device();
    }
    return std::to_string(value & 0x7FFFFFFFu);
}

// Channels are built here so that a queue the system refuses reaches the host as the runtime
// error every other failure is.
std::shared_ptr<ProxyChannel> MakeChannel(
    const std::string& requestName, const std::string& responseName, bool owner, int lockTimeoutMs)
{
    try {
        return std::make_shared<ProxyChannel>(requestName, responseName, owner, lockTimeoutMs);
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.what());
    }
}

// A user-initiated activity for the length of a wait.
class ActivityScope {
public:
    explicit ActivityScope(ServerProxy& proxy)
        : proxy(proxy)
    {
        proxy.BeginActivity();
    }
    ~ActivityScope() { proxy.EndActivity(); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    ServerProxy& proxy;
};

// Spawn attributes that release what they hold on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ready = posix_spawn_file_actions_init(&actions) == 0;
        if (!ready)
            return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            ready = false;
            return;
        }
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        // The server starts as a fresh application would: its own standard input from the null
        // device, the host's output and error, no other descriptor of the host, no signal
        // blocked and none ignored.
        ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
            && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
            && posix_spawnattr_setsigmask(&attributes, &none) == 0
            && posix_spawnattr_setsigdefault(&attributes, &all) == 0
            && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
        initialised = true;
    }
    ~SpawnSetup()
    {
        if (initialised) {
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ready = false;
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};

private:
    bool initialised = false;
};

} // namespace

// The placeholder window's timer tick.
class PlaceholderTicker {
public:
    static void Tick(std::int64_t livenessSeconds)
    {
        if (gWindow.attentionRequested) {
            HostDesktop::Current().CancelAttentionRequest();
            gWindow.attentionRequested = false;
        }
        ServerProxy& server = *gWindow.theServer;
        const bool served = server.CheckAndServeOneCallback();
        const std::int64_t now = Seconds();
        if (served) {
            gWindow.lastTimeChecked = now;
            // A burst is served within one tick: it ends at the first empty wait after the second
            // of the last request served, or when a request closed the window.
            std::int64_t last = now;
            while (gWindow.modal) {
                if (server.CheckAndServeOneCallback()) {
                    last = Seconds();
                    gWindow.lastTimeChecked = last;
                }
                if (last < Seconds())
                    break;
            }
            return;
        }
        if (now > gWindow.lastTimeChecked + livenessSeconds) {
            gWindow.lastTimeChecked = Seconds();
            if (!server.isRemoteProcessRunning()) {
                ServerProxy::ReapFinishedServers();
                gWindow.remoteCrash = true;
                server.CloseWindow();
            }
        }
    }
};

ServerProxy::ServerProxy(const ConnectionSettings& settings)
    : ProxyBase(settings)
{
    ReapFinishedServers();
    setServerName(DrawServerName());
}

ServerProxy::~ServerProxy()
{
    RemoveDeadServerObjects();
}

void ServerProxy::RemoveDeadServerObjects()
{
    try {
        const int pid = remoteProcessId();
        if (pid <= 0 || serverName().empty() || isRemoteProcessRunning())
            return;
        ReapFinishedServers();
        MessageQueue::Remove(requestQueueName(pid));
        MessageQueue::Remove(responseQueueName(pid));
        // This process's channel of that server name is its own, whoever holds it now: a
        // detached server took it over, and a dead one cannot give it back.
        MessageQueue::Remove(requestQueueName(processId()));
        MessageQueue::Remove(responseQueueName(processId()));
        // Buffers only of a server known to be ours: a name and pid from outside alone could
        // otherwise point this at another server's buffers.
        if (reached || gLaunchedServers.count({ serverName(), pid }) != 0)
            for (const std::string& name : ServerBufferNames(serverName()))
                IPCMemoryBuffer::Remove(name);
    } catch (...) {
        // Cleaning up is best effort; a failure here must not reach the host.
    }
}

std::int64_t ServerProxy::LivenessSeconds() const
{
    return std::max(0, settings().pluginLivenessMs) / 1000;
}

void ServerProxy::connect()
{
    ReapFinishedServers();
    // Runs that ended without cleaning up (a host and its server killed, say) left their
    // channels and buffers; a new run removes what nothing alive can still be using.
    LeftoverSweepSettings sweep;
    sweep.procRoot = settings().procRoot;
    RemoveLeftoversOfEndedServers(sweep);
    outgoing = MakeChannel(
        requestQueueName(processId()), responseQueueName(processId()), true, settings().lockTimeoutMs);
    launchServer();
    try {
        pingServer();
    } catch (...) {
        ReapFinishedServers(); // a server that ended at start
        throw;
    }
    OpenPeerChannel();
}

bool ServerProxy::attach(const std::string& name, int pid)
{
    ReapFinishedServers();
    // Both become parts of file and semaphore names, and a pid of 0 would count as always running.
    if (name.empty() || !IsValidServerName(name) || pid <= 0)
        throw std::runtime_error("Invalid server name or client process id");
    incoming.reset();
    outgoing.reset();
    reached = false;
    setServerName(name);
    setRemoteProcess(pid, false);
    if (!isRemoteProcessRunning())
        throw std::runtime_error("The remote process is not running.");
    outgoing = MakeChannel(
        requestQueueName(processId()), responseQueueName(processId()), false, settings().lockTimeoutMs);
    pingServer();
    reached = true;
    OpenPeerChannel();
    return true;
}

void ServerProxy::OpenPeerChannel()
{
    incoming = MakeChannel(requestQueueName(remoteProcessId()), responseQueueName(remoteProcessId()), false,
        settings().lockTimeoutMs);
}

void ServerProxy::detach()
{
    if (!outgoing)
        throw std::runtime_error("Coms are broken in sendMessage.");
    outgoing->setOwnership(false);
    msgDetaching detaching;
    detaching.seconds = kDetachSeconds;
    sendMessage(detaching);
}

void ServerProxy::disconnect()
{
    sendMessage(msgQuit());
}

void ServerProxy::pingServer()
{
    callRemoteFunction<msgPing, msgPingResponse>(msgPing());
}

void ServerProxy::launchServer()
{
    LaunchRequest request;
    request.identifier = kServerBundleIdentifier;
    std::string reason;
    request.program = FindServerProgram(ServerProductFolder(), &reason);
    QV_WriteToConsole(("Render server " + request.identifier + ": "
        + (request.program.empty() ? "not found, " + reason : request.program))
                          .c_str());
    if (request.program.empty())
        throw std::runtime_error("Unable to launch server.");
    request.arguments
        = { request.program, "-server:" + serverName(), "-clientpid:" + std::to_string(processId()) };
    request.flags = show_dialogs ? kLaunchWithDialogs : kLaunchHidden;

    SpawnSetup setup;
    if (!setup.ready)
        throw std::runtime_error("Unable to launch server.");
    std::vector<char*> argv;
    for (std::string& argument : request.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
        != 0)
        throw std::runtime_error("Unable to launch server.");
    gServers.push_back(pid);
    gLaunchedServers.insert({ serverName(), static_cast<int>(pid) });
    reached = true;
    // This end reaps its servers itself (ReapFinishedServers), so the liveness check must not.
    setRemoteProcess(static_cast<int>(pid), false);
    launch = std::move(request);
}

bool ServerProxy::CheckAndServeOneCallback()
{
    return receiveAndRouteRequest(settings().pluginReceiveMs);
}

void ServerProxy::BringServerToFront()
{
    sendMessage(msgBringToFront());
}

void ServerProxy::serveCallbacksUntilDone()
{
    ActivityScope activity(*this);
    std::int64_t last = Seconds();
    serving = true;
    for (;;) {
        const bool served = CheckAndServeOneCallback();
        std::int64_t now = Seconds();
        if (!served) {
            if (now > last + LivenessSeconds()) {
                now = Seconds();
                if (!isRemoteProcessRunning()) {
                    ReapFinishedServers();
                    throw std::runtime_error("The remote process is not running.");
                }
            } else {
                now = last;
            }
        }
        if (!serving)
            return;
        last = now;
    }
}

void ServerProxy::ShowWindowAndServeCallbacks(long)
{
    if (gWindow.up)
        throw std::runtime_error("A placeholder window is already up");
    ActivityScope activity(*this);
    gWindow.theServer = this;
    gWindow.remoteCrash = false;
    gWindow.up = true;
    gWindow.visible = true;
    gWindow.modal = true;
    gWindow.attentionRequested = true;
    QV_WriteToConsole(PlaceholderText().c_str());

    struct Closer {
        ~Closer()
        {
            gWindow.up = false;
            gWindow.visible = false;
            gWindow.modal = false;
            gWindow.theServer = nullptr;
        }
    } closer;
    const std::int64_t livenessSeconds = LivenessSeconds();
    while (gWindow.modal)
        PlaceholderTicker::Tick(livenessSeconds);
    if (gWindow.remoteCrash)
        throw std::runtime_error("The remote process is not running.");
}

bool ServerProxy::DialogUp() const
{
    return gWindow.up && gWindow.modal && gWindow.theServer == this;
}

void ServerProxy::CloseWindow()
{
    if (gWindow.up)
        gWindow.modal = false;
}

void ServerProxy::HideWindow()
{
    if (gWindow.up)
        gWindow.visible = false;
}

void ServerProxy::ShowWindow()
{
    if (gWindow.up)
        gWindow.visible = true;
}

void ServerProxy::ProcessHostEvents() { }

void ServerProxy::BeginActivity()
{
    if (activityDepth++ == 0)
        HostDesktop::Current().BeginActivity();
}

void ServerProxy::EndActivity()
{
    if (activityDepth > 0 && --activityDepth == 0)
        HostDesktop::Current().EndActivity();
}

void ServerProxy::ReapFinishedServers()
{
    gServers.erase(std::remove_if(gServers.begin(), gServers.end(),
                       [](pid_t pid) {
                           int status = 0;
                           const pid_t answer = waitpid(pid, &status, WNOHANG);
                           // Reaped now, or not a child to wait for (already reaped elsewhere, or
                           // the host has children reaped for it).
                           return answer == pid || (answer < 0 && errno == ECHILD);
                       }),
        gServers.end());
}

std::vector<int> ServerProxy::ServersNotYetReaped()
{
    return std::vector<int>(gServers.begin(), gServers.end());
}

ServerProxy::WindowState ServerProxy::PlaceholderWindow()
{
    WindowState state;
    state.up = gWindow.up;
    state.visible = gWindow.visible;
    return state;
}

std::string ServerProxy::PlaceholderText()
{
    const QString key = QString::fromUtf8(kPlaceholderKey);
    return StringTableRegistry::Lookup(kPluginBundleIdentifier, QStringLiteral("Localizable"), key)
        .value_or(key)
        .toStdString();
}

void ServerProxy::SetSecondsClockForTests(SecondsClock clock)
{
    gSecondsClock = std::move(clock);
}
