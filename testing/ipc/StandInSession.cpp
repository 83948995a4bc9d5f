// Starting, connecting and ending a peer-mode plug-in stand-in.
#include "testing/ipc/StandInSession.h"

#include "ipc/ProxyChannel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace ipctest {

StandInSession::StandInSession(const std::string& program, const std::string& serverName,
    const std::vector<std::string>& options, const ConnectionSettings& serverSettings)
{
    std::vector<std::string> arguments = { "--peer=" + std::to_string(getpid()), "--server=" + serverName };
    arguments.insert(arguments.end(), options.begin(), options.end());
    child = std::make_unique<ChildProcess>(program, arguments);
    const auto ready = child->ReadUntil("ready ");
    if (!ready)
        throw std::runtime_error("the stand-in did not start");
    pid = std::stoi(ready->substr(6));
    scriptedServer = std::make_unique<ScriptedServer>(serverName, pid, serverSettings);
    // The stand-in's first request is its ping.
    bool pinged = false;
    for (int attempt = 0; attempt < 3000 && !pinged; ++attempt)
        pinged = scriptedServer->proxy().CheckAndServeOneRequest(20);
    if (!pinged || !child->ReadUntil("connected "))
        throw std::runtime_error("the stand-in did not connect");
}

StandInSession::~StandInSession()
{
    if (child && !child->reaped()) {
        child->Kill(SIGKILL);
        child->Wait();
    }
    // A stand-in that did not end in order leaves its channel: take it over so it is removed.
    if (scriptedServer && scriptedServer->proxy().incomingChannel())
        scriptedServer->proxy().incomingChannel()->setOwnership(true);
}

std::vector<std::string> StandInSession::ServeToEnd()
{
    scriptedServer->ServeUntil([] { return false; });
    child->ReadAll();
    status = child->Wait();
    return child->transcript();
}

} // namespace ipctest
