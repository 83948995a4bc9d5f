// A temporary product folder holding a server package, for the filter plug-in's launch tests.
#pragma once

#include <string>
#include <vector>

namespace ipctest {

// Creates <productFolder>/TolvanApp.app/Contents/Info.ini and the package's program: a copy of
// `program` at Contents/<executable>, or, with linkOutside, a symbolic link there to `program`
// itself. Each field below can be set to make a package the launcher must refuse.
struct ServerPackageOptions {
    std::string identifier = "com.quorvane.tolvan3";
    std::string executable = "Linux/TolvanApp";
    bool copyProgram = true; // false: the package names a program it does not hold
    bool executableBit = true;
    bool linkOutside = false;
};
void StageServerPackage(
    const std::string& productFolder, const std::string& program, const ServerPackageOptions& options = {});

// Writes the scripted server's script (ScriptedServerMain.cpp) into the product folder.
void WriteServerScript(const std::string& productFolder, const std::vector<std::string>& lines);

// The scripted server's log of process pid in the product folder, line by line; empty when it
// wrote none.
std::vector<std::string> ReadServerLog(const std::string& productFolder, int pid);

} // namespace ipctest
