// The application's end of a connection to the filter plug-in.
#pragma once

#include "ipc/ProxyBase.h"

#include <string>

// Opens the channel the plug-in created (named by the plug-in's pid), creates this process's own,
// and answers pings. The plug-in's quit and detach are its farewells: a call of this end that
// waits when one of them comes fails (ProxyBase). The server name must be 0 to 10 decimal digits
// and the client pid positive (std::runtime_error "Invalid server name or client process id"
// before any name is built); failures to open or create the channels propagate.
class ClientProxy : public ProxyBase {
public:
    ClientProxy(const std::string& serverName, int clientPid,
        const ConnectionSettings& settings = ConnectionSettings());
    ~ClientProxy() override;

    // Takes one request from the plug-in's channel, waiting up to ms milliseconds when ms > 0, and
    // routes it by the connection's one rule (ProxyBase::receiveAndRouteRequest). True when a
    // request came.
    bool CheckAndServeOneRequest(int ms);
};
