// Staging a server package and reading the scripted server's script and log.
#include "testing/ipc/StagedServerPackage.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ipctest {

// Builds a package directory on disk and exchanges plain text files with the scripted server
// through the same product folder. Staging writes Info.ini first and then puts the program at the
// path named there, as a link, as a copy or not at all. The script holds one entry per line, and a
// log is found by the process id in its file name.
void StageServerPackage(
    const std::string& productFolder, const std::string& program, const ServerPackageOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path contents = fs::path(productFolder) / "TolvanApp.app" / "Contents";
    const fs::path target = contents / options.executable;
    // With the default executable this makes Contents/Linux and, on the way, Contents itself,
    // which must exist before Info.ini can be opened.
    fs::create_directories(target.parent_path());
    {
        std::ofstream info(contents / "Info.ini");
        info << "CFBundleName=TolvanApp\n"
             << "CFBundleIdentifier=" << options.identifier << "\n"
             << "CFBundleExecutable=" << options.executable << "\n";
        if (!info)
            throw std::runtime_error("cannot write " + (contents / "Info.ini").string());
    }
    if (options.linkOutside) {
        // Unlike the copy below, which overwrites, this throws when something already stands at
        // target.
        fs::create_symlink(program, target);
        return;
    }
    if (!options.copyProgram)
        return;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target,
        options.executableBit ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

void WriteServerScript(const std::string& productFolder, const std::vector<std::string>& lines)
{
    std::ofstream script(productFolder + "/server-script.txt");
    for (const std::string& line : lines)
        script << line << "\n";
}

std::vector<std::string> ReadServerLog(const std::string& productFolder, int pid)
{
    std::vector<std::string> lines;
    std::ifstream log(productFolder + "/server-" + std::to_string(pid) + ".log");
    std::string line;
    while (std::getline(log, line))
        lines.push_back(line);
    return lines;
}

} // namespace ipctest
