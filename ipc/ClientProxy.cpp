// Connecting the application to the plug-in's channel and answering pings.
#include "ipc/ClientProxy.h"

#include "ipc/ProxyChannel.h"

#include <stdexcept>

ClientProxy::ClientProxy(const std::string& serverName, int clientPid, const ConnectionSettings& settings)
    : ProxyBase(settings)
{
    // Both become parts of file and semaphore names, and a pid of 0 would count as always running.
    if (!IsValidServerName(serverName) || clientPid <= 0)
        throw std::runtime_error("Invalid server name or client process id");
    setServerName(serverName);
    setRemoteProcess(clientPid, false);
    incoming = std::make_shared<ProxyChannel>(
        requestQueueName(clientPid), responseQueueName(clientPid), false, settings.lockTimeoutMs);
    outgoing = std::make_shared<ProxyChannel>(
        requestQueueName(processId()), responseQueueName(processId()), true, settings.lockTimeoutMs);
    mapSelectorToFunction(msgPing::kSelector, [this](msgBase*) { sendResponse(msgPingResponse()); });
    // After these the plug-in serves nothing more of this run.
    setFarewellSelectors({ msgQuit::kSelector, msgDetaching::kSelector });
}

ClientProxy::~ClientProxy() = default;

bool ClientProxy::CheckAndServeOneRequest(int ms)
{
    return receiveAndRouteRequest(ms);
}
