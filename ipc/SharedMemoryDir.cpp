// Location and checks of the shared-memory folder.
#include "ipc/SharedMemoryDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxPathBytes = 1024;

constexpr const char* kFolderFailure = "Cannot create directory for shared memory file.";

[[noreturn]] void ThrowFolderFailure()
{
    throw std::runtime_error(kFolderFailure);
}

// With the folder and the system's reason, read where the call failed.
[[noreturn]] void ThrowFolderFailure(const std::string& path, int errorNumber)
{
    throw std::runtime_error(
        std::string(kFolderFailure) + " " + path + " (" + std::strerror(errorNumber) + ")");
}

// A real directory of ours that no one else can enter, list or write.
bool IsPrivateDirectory(const std::string& path)
{
    struct stat info { };
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Creates path as a 0700 folder unless it exists, then checks that it is private.
void EnsurePrivateDirectory(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits the owner needs; no other bits can have been added.
        if (chmod(path.c_str(), 0700) != 0)
            ThrowFolderFailure(path, errno);
    } else if (errno != EEXIST) {
        ThrowFolderFailure(path, errno);
    }
    if (!IsPrivateDirectory(path))
        ThrowFolderFailure();
}

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

} // namespace

std::string IPCGetSharedMemoryDir()
{
    std::string parent;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (IsAbsolute(runtimeDir) && IsPrivateDirectory(runtimeDir)) {
        parent = runtimeDir;
    } else {
        const char* temporary = std::getenv("TMPDIR");
        std::string base = IsAbsolute(temporary) ? temporary : "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        parent = (base == "/" ? std::string() : base) + "/tolvan-" + std::to_string(geteuid());
        if (parent.size() > kMaxPathBytes)
            ThrowFolderFailure();
        EnsurePrivateDirectory(parent);
    }
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const std::string folder = (parent == "/" ? std::string() : parent) + "/" + kSharedMemoryFolderName;
    if (folder.size() > kMaxPathBytes)
        ThrowFolderFailure();
    EnsurePrivateDirectory(folder);
    return folder;
}

bool IsValidSharedObjectName(const std::string& name)
{
    if (name.empty() || name.size() > 31)
        return false;
    for (const char c : name) {
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alphanumeric)
            return false;
    }
    return true;
}
