// Launch, attach, detach, disconnect and serving of the plug-in stand-in's end.
#include "testing/ipc/StandInServerProxy.h"

#include "base/Stopwatch.h"
#include "ipc/ProxyChannel.h"

#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <stdexcept>
#include <vector>

// Runs the plug-in's end of a connection on top of ProxyBase, which holds the server name, the
// remote process and the settings. A first run chooses the name, creates the outgoing channel,
// launches or names the peer, and then pings it before opening the incoming channel. The name must
// be set before a launch, because it goes on the started program's command line. After Detach,
// Attach reconnects through the channel that was handed over.
extern char** environ;

namespace ipcstandin {

StandInServerProxy::StandInServerProxy(const ConnectionSettings& settings)
    : ProxyBase(settings)
{
}

StandInServerProxy::~StandInServerProxy() = default;

void StandInServerProxy::ChooseServerName(const std::string& given)
{
    if (!given.empty()) {
        setServerName(given);
        return;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(processId()));
    setServerName(std::to_string(std::rand()));
}

void StandInServerProxy::CreateOwnChannel()
{
    outgoing = std::make_shared<ProxyChannel>(
        requestQueueName(processId()), responseQueueName(processId()), true, settings().lockTimeoutMs);
}

void StandInServerProxy::Launch(const std::string& program, const std::vector<std::string>& extraArguments)
{
    std::vector<std::string> texts
        = { program, "-server:" + serverName(), "-clientpid:" + std::to_string(processId()) };
    texts.insert(texts.end(), extraArguments.begin(), extraArguments.end());
    // argv points into the strings of texts, so texts must be complete before this loop and must
    // outlive the spawn call.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number, so anything but 0 is a failure.
    if (program.empty() || program[0] != '/'
        || posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("Unable to launch server.");
    setRemoteProcess(static_cast<int>(pid), true);
}

void StandInServerProxy::SetPeer(int pid)
{
    setRemoteProcess(pid, false);
}

void StandInServerProxy::PingAndOpenPeerChannel()
{
    callRemoteFunction<msgPing, msgPingResponse>(msgPing());
    incoming = std::make_shared<ProxyChannel>(requestQueueName(remoteProcessId()),
        responseQueueName(remoteProcessId()), false, settings().lockTimeoutMs);
}

void StandInServerProxy::Attach(const std::string& serverName, int pid)
{
    setServerName(serverName);
    setRemoteProcess(pid, false);
    // The channel of the earlier run is dropped first; the ping below goes out before a new one is
    // opened.
    incoming.reset();
    outgoing = std::make_shared<ProxyChannel>(
        requestQueueName(processId()), responseQueueName(processId()), false, settings().lockTimeoutMs);
    PingAndOpenPeerChannel();
}

void StandInServerProxy::Detach()
{
    // Ownership is given up before the peer is told, so this end no longer removes a channel the
    // peer is to keep.
    outgoing->setOwnership(false);
    msgDetaching detaching;
    detaching.seconds = 600;
    sendMessage(detaching);
}

void StandInServerProxy::Disconnect()
{
    sendMessage(msgQuit());
}

// Handlers run inside the receive, so done() is asked again right after each request they serve.
void StandInServerProxy::Serve(const std::function<bool()>& done)
{
    Stopwatch silence;
    silence.Start();
    while (!done()) {
        if (receiveAndRouteRequest(settings().pluginReceiveMs)) {
            silence.Start();
            continue;
        }
        // Silence adds up over several empty receives: with 100 ms receives and a limit of 1000
        // ms, the process is checked once more than 1000 ms have passed. A peer that is quiet but
        // running restarts the count and serving goes on.
        if (silence.ElapsedMilliseconds() > static_cast<uint32_t>(settings().pluginLivenessMs)) {
            if (!isRemoteProcessRunning())
                throw std::runtime_error("The remote process is not running.");
            silence.Start();
        }
    }
}

void StandInServerProxy::SendRaw(const void* bytes, unsigned long length)
{
    // A missing channel and a post that fails within messagePostMs raise the same error.
    if (!outgoing || !outgoing->timedSendRequest(bytes, length, settings().messagePostMs))
        throw std::runtime_error("Unable to send message on outgoing channel.");
}

} // namespace ipcstandin
