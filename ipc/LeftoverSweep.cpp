// Finding the shared objects of ended runs by their names and removing those nothing alive uses.
#include "ipc/LeftoverSweep.h"

#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageQueue.h"
#include "ipc/ProcessLiveness.h"
#include "ipc/SharedMemoryDir.h"
#include "ipc/SharedObjectNames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr const char* kServerArgument = "-server:";

bool AllDigits(const std::string& text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits after one of prefixes, when name is exactly such a prefix and digits; else empty.
template <std::size_t N> std::string DigitsAfter(const std::string& name, const char* const (&prefixes)[N])
{
    for (const char* prefix : prefixes) {
        const std::string head = prefix;
        if (name.size() > head.size() && name.compare(0, head.size(), head) == 0) {
            const std::string rest = name.substr(head.size());
            if (AllDigits(rest))
                return rest;
        }
    }
    return std::string();
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    return names;
}

// A file of a process that could not be opened (another user's, say) or whose process ended while
// it was read says nothing of this user's objects. One that broke off otherwise leaves the process
// unjudged, and so the whole sweep: it throws.
std::string ReadOfProcess(const std::string& path)
{
    std::string text;
    if (ReadProcessFile(path, text) == ProcessFileRead::Failed)
        throw std::runtime_error("unreadable " + path);
    return text;
}

// What the process table says is alive: the server names processes were started with, and the
// names of the files of folder that processes map.
struct LiveUse {
    std::set<std::string> serverNames;
    std::set<std::string> mappedNames;
};

LiveUse ReadLiveUse(const std::string& procRoot, const std::string& folder)
{
    LiveUse use;
    const std::string mappedPrefix = folder + "/";
    for (const std::string& entry : FolderEntries(procRoot)) {
        if (!AllDigits(entry))
            continue;
        const std::string process = procRoot + "/" + entry;
        // A zombie has neither arguments nor mappings left, and counts as ended.
        const std::string arguments = ReadOfProcess(process + "/cmdline");
        std::size_t start = 0;
        while (start < arguments.size()) {
            std::size_t end = arguments.find('\0', start);
            if (end == std::string::npos)
                end = arguments.size();
            const std::string argument = arguments.substr(start, end - start);
            if (argument.compare(0, std::char_traits<char>::length(kServerArgument), kServerArgument) == 0) {
                const std::string name = argument.substr(std::char_traits<char>::length(kServerArgument));
                if (AllDigits(name))
                    use.serverNames.insert(name);
            }
            start = end + 1;
        }
        std::istringstream maps(ReadOfProcess(process + "/maps"));
        std::string line;
        while (std::getline(maps, line)) {
            const std::size_t path = line.find(mappedPrefix);
            if (path == std::string::npos)
                continue;
            std::string name = line.substr(path + mappedPrefix.size());
            const std::size_t blank = name.find(' ');
            if (blank != std::string::npos)
                name.resize(blank); // " (deleted)"
            use.mappedNames.insert(name);
        }
    }
    return use;
}

// A server that runs (or waits) could own an object whose digits start with its name.
bool MayBelongToLiveServer(const std::string& digits, const LiveUse& use)
{
    for (std::size_t length = 1; length <= digits.size(); ++length)
        if (use.serverNames.count(digits.substr(0, length)) != 0)
            return true;
    return false;
}

bool ChangedLately(const std::string& path, std::int64_t youngSeconds)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        return false;
    const std::int64_t age
        = static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(info.st_mtime);
    return age < youngSeconds;
}

} // namespace

std::vector<std::string> RemoveLeftoversOfEndedServers(const LeftoverSweepSettings& settings)
{
    std::vector<std::string> removed;
    try {
        const std::string folder = IPCGetSharedMemoryDir();
        // The process table names files by their real path.
        std::string realFolder = folder;
        if (char* resolved = realpath(folder.c_str(), nullptr)) {
            realFolder = resolved;
            std::free(resolved);
        }
        const std::vector<std::string> entries = FolderEntries(folder);
        const LiveUse use = ReadLiveUse(settings.procRoot, realFolder);
        const auto inUse = [&](const std::string& name) {
            return use.mappedNames.count(name) != 0
                || ChangedLately(folder + "/" + name, settings.youngSeconds);
        };
        for (const std::string& name : entries) {
            if (const std::string digits = DigitsAfter(name, SharedObjectNames::kQueues); !digits.empty()) {
                if (MayBelongToLiveServer(digits, use) || inUse(name) || inUse(name + "cond"))
                    continue;
                MessageQueue::Remove(name);
                removed.push_back(name);
            } else if (const std::string digits = DigitsAfter(name, SharedObjectNames::kBufferPrefixes);
                       !digits.empty()) {
                if (MayBelongToLiveServer(digits, use) || inUse(name))
                    continue;
                if (IPCMemoryBuffer::Remove(name))
                    removed.push_back(name);
            }
        }
    } catch (...) {
        // Best effort: what could not be judged stays.
    }
    return removed;
}
