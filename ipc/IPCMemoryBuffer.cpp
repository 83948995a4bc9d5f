// Creating, opening, resizing and removing shared files.
#include "ipc/IPCMemoryBuffer.h"

#include "ipc/InterProcessException.h"
#include "ipc/SharedMemoryDir.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kCannotCreate = "IPC cannot create file mapping";
constexpr const char* kCannotSeek = "IPC cannot seek to end of file";
constexpr const char* kCannotInitialize = "IPC cannot initialize file contents";
constexpr const char* kCannotMap = "IPC cannot map view of file";

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : fd(descriptor)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

void* MapShared(int fd, std::size_t length, const std::string& path)
{
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        throw InterProcessException(kCannotMap, path, errno);
    return address;
}

std::size_t MappedLength(int32_t usableSize)
{
    return static_cast<std::size_t>(usableSize) + 4;
}

} // namespace

IPCMemoryBuffer::IPCMemoryBuffer(
    const std::string& prefix, const std::string& suffix, int size, bool numbered)
    : numbered(numbered)
    , prefix(prefix)
    , size(size)
    , owner(true)
    , suffix(suffix)
{
    newBuffer();
}

IPCMemoryBuffer::IPCMemoryBuffer(bool numbered)
    : numbered(numbered)
{
}

IPCMemoryBuffer::~IPCMemoryBuffer()
{
    const bool removeFile = owner && mapping != nullptr;
    Release();
    if (removeFile)
        unlink(path.c_str()); // a failed removal is ignored
}

bool IPCMemoryBuffer::Remove(const std::string& fileName)
{
    if (!IsValidSharedObjectName(fileName))
        return false;
    std::string folder;
    try {
        folder = IPCGetSharedMemoryDir();
    } catch (const std::exception&) {
        return false; // no usable folder, so nothing of ours in it
    }
    return unlink((folder + "/" + fileName).c_str()) == 0;
}

void IPCMemoryBuffer::newBuffer()
{
    if (owner)
        Create();
    else
        Open();
}

void* IPCMemoryBuffer::GetAddress() const
{
    return mapping ? static_cast<char*>(mapping) + 4 : nullptr;
}

int IPCMemoryBuffer::GetSize() const
{
    return mapping ? size : 0;
}

bool IPCMemoryBuffer::ResizeIfNeeded(int newSize)
{
    if (!owner || newSize <= size)
        return false;
    const bool removeFile = mapping != nullptr;
    Release();
    if (removeFile)
        unlink(path.c_str());
    size = newSize;
    newBuffer();
    return true;
}

void IPCMemoryBuffer::Release()
{
    if (mapping != nullptr) {
        munmap(mapping, MappedLength(size));
        mapping = nullptr;
    }
}

void IPCMemoryBuffer::Create()
{
    Release();
    name = prefix + suffix;
    if (numbered)
        name += std::to_string(counter++);
    if (!IsValidSharedObjectName(name))
        throw InterProcessException(kCannotCreate);
    path = IPCGetSharedMemoryDir() + "/" + name;

    // Whatever holds the name (a file a crashed run left, or a planted link) goes first, so the
    // exclusive create below starts from an empty file that only this user can open.
    unlink(path.c_str());
    FileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw InterProcessException(kCannotCreate, path, errno);
    if (fchmod(file.get(), 0600) != 0) {
        const int reason = errno;
        unlink(path.c_str());
        throw InterProcessException(kCannotCreate, path, reason);
    }

    // Each failure keeps errno from the call that failed: the removal below may change it.
    try {
        if (size < 0)
            throw InterProcessException(kCannotSeek, path, "a negative size");
        if (lseek(file.get(), static_cast<off_t>(size) + 4, SEEK_SET) < 0)
            throw InterProcessException(kCannotSeek, path, errno);
        const char zero = 0;
        if (write(file.get(), &zero, 1) != 1)
            throw InterProcessException(kCannotInitialize, path, errno);
        // Reserve the pages now: a sparse file on a full tmpfs would otherwise fault (SIGBUS)
        // in whichever process first touches a page.
        if (const int reason = posix_fallocate(file.get(), 0, static_cast<off_t>(size) + 5); reason != 0)
            throw InterProcessException(kCannotInitialize, path, reason);
        mapping = MapShared(file.get(), MappedLength(size), path);
    } catch (...) {
        unlink(path.c_str());
        throw;
    }
    std::memcpy(mapping, &size, sizeof size);
}

void IPCMemoryBuffer::Open()
{
    Release();
    if (!IsValidSharedObjectName(name))
        throw InterProcessException(kCannotCreate);
    path = IPCGetSharedMemoryDir() + "/" + name;

    FileDescriptor file(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        throw InterProcessException(kCannotCreate, path, errno);
    struct stat info { };
    if (fstat(file.get(), &info) != 0)
        throw InterProcessException(kCannotCreate, path, errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        throw InterProcessException(kCannotCreate, path, "not a regular file of this user");

    // The size word decides how much is mapped: it must describe exactly this file, or the
    // mapping would reach past its end (SIGBUS on access) or wrap.
    int32_t fileSize = 0;
    const ssize_t got = pread(file.get(), &fileSize, sizeof fileSize, 0);
    if (got < 0)
        throw InterProcessException(kCannotMap, path, errno);
    if (got != static_cast<ssize_t>(sizeof fileSize) || fileSize < 0
        || static_cast<long long>(info.st_size) != static_cast<long long>(fileSize) + 5)
        throw InterProcessException(kCannotMap, path, "its size word does not describe the file");

    mapping = MapShared(file.get(), MappedLength(fileSize), path);
    size = fileSize;
}
