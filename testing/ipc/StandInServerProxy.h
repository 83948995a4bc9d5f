// The plug-in's end of a connection, for the plug-in stand-in.
#pragma once

#include "ipc/ProxyBase.h"

#include <functional>
#include <string>
#include <vector>

namespace ipcstandin {

// Creates its own channel named by its own pid, starts or is given the application, pings it and
// opens the application's channel. Detaching hands its channel to the application.
class StandInServerProxy : public ProxyBase {
public:
    explicit StandInServerProxy(const ConnectionSettings& settings);
    ~StandInServerProxy() override;

    // The given server name, or the decimal text of rand() seeded from the clock when empty.
    void ChooseServerName(const std::string& given);
    // Creates this end's channel, as owner.
    void CreateOwnChannel();
    // Starts program (an absolute path, never searched for) with "-server:<name>",
    // "-clientpid:<own pid>" and the extra arguments, the environment inherited, and records it as
    // the peer; throws std::runtime_error "Unable to launch server." when it cannot be started.
    void Launch(const std::string& program, const std::vector<std::string>& extraArguments = {});
    // Names an application that is already running as the peer.
    void SetPeer(int pid);
    // Pings the peer (msgPing) and then opens its channel as non-owner.
    void PingAndOpenPeerChannel();
    // Re-uses an application left running by a detached run: re-opens this end's channel as
    // non-owner, pings, opens the application's channel.
    void Attach(const std::string& serverName, int pid);
    // Hands this end's channel over and sends msgDetaching with 600 seconds.
    void Detach();
    // Sends msgQuit.
    void Disconnect();
    // Serves the application's requests with pluginReceiveMs receives until done() answers true;
    // after more than pluginLivenessMs without a request it checks the peer and throws
    // "The remote process is not running." when it has gone.
    void Serve(const std::function<bool()>& done);
    // Posts bytes as they are on this end's request queue (malformed records for tests).
    void SendRaw(const void* bytes, unsigned long length);
};

} // namespace ipcstandin
