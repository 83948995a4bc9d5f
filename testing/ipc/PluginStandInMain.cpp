// The plug-in stand-in program: one scripted filter run against the application (test support).
#include "testing/ipc/StandInPlugin.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    ipcstandin::StandInScript script;
    try {
        script = ipcstandin::ParseStandInScript(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& failure) {
        ipcstandin::LogLine(std::string("error ") + failure.what());
        return 2;
    }
    ipcstandin::StandInPlugin plugin(script);
    return plugin.Run();
}
