// A plug-in stand-in started in peer mode against a ScriptedServer in the test process.
#pragma once

#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/ScriptedServer.h"

#include <memory>
#include <string>
#include <vector>

namespace ipctest {

// Starts the stand-in program with "--peer=<this pid> --server=<serverName>" and the options,
// waits for its "ready" line, connects the server and answers the stand-in's ping. Destroying the
// session kills a stand-in that still runs and takes over a channel it left behind, so nothing
// stays in the shared folder.
class StandInSession {
public:
    StandInSession(const std::string& program, const std::string& serverName,
        const std::vector<std::string>& options,
        const ConnectionSettings& serverSettings = ConnectionSettings());
    ~StandInSession();

    ScriptedServer& server() { return *scriptedServer; }
    ChildProcess& standIn() { return *child; }
    int standInPid() const { return pid; }

    // Serves until the stand-in has ended, then answers its whole output and reaps it.
    std::vector<std::string> ServeToEnd();
    // The stand-in's exit status after ServeToEnd (the raw wait status).
    int exitStatus() const { return status; }

private:
    std::unique_ptr<ChildProcess> child;
    std::unique_ptr<ScriptedServer> scriptedServer;
    int pid = 0;
    int status = 0;
};

} // namespace ipctest
