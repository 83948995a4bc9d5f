// A minimal application end for launch-mode tests: started by the plug-in stand-in as
// "PROGRAM -server:S -clientpid:P [--cancel]", it answers pings and requests, accepts the dialog
// at once (or cancels it with --cancel), finishes a render at once (image 1, result 0) and serves
// until msgQuit. Lines on standard output start with "server ".
#include "ipc/ProxyChannel.h"
#include "testing/ipc/ScriptedServer.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void Say(const std::string& text)
{
    const std::string line = "server " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::string serverName;
    int clientPid = 0;
    bool cancel = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-server:", 0) == 0)
            serverName = argument.substr(8);
        else if (argument.rfind("-clientpid:", 0) == 0)
            clientPid = std::atoi(argument.c_str() + 11);
        else if (argument == "--cancel")
            cancel = true;
    }
    try {
        bool quit = false;
        {
            ipctest::ScriptedServer server(serverName, clientPid);
            ClientProxy& proxy = server.proxy();
            Say("ready " + std::to_string(proxy.processId()) + " opened "
                + proxy.incomingChannel()->requestName() + " " + proxy.incomingChannel()->responseName()
                + " created " + proxy.outgoingChannel()->requestName() + " "
                + proxy.outgoingChannel()->responseName());
            server.onRecord = [&](const ipctest::ReceivedRecord& record) {
                Say("recv " + std::to_string(record.selector));
                if (record.selector == msgShowUI::kSelector && cancel) {
                    proxy.sendMessage(msgOnCancel());
                    Say("send 5");
                } else if (record.selector == msgShowUI::kSelector) {
                    proxy.sendMessage(msgOnOK());
                    Say("send 4");
                } else if (record.selector == msgRenderAll::kSelector) {
                    msgFinishedRenderingImage finished;
                    finished.imageId = 1;
                    proxy.sendMessage(finished);
                    Say("send 23");
                } else if (record.selector == msgQuit::kSelector) {
                    quit = true;
                }
            };
            server.ServeUntil([&] { return quit; }, 100);
        }
        Say(quit ? "end" : "end plug-in gone");
        return quit ? 0 : 1;
    } catch (const std::exception& failure) {
        Say(std::string("error ") + failure.what());
        return 1;
    }
}
