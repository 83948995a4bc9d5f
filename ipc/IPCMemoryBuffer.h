// A named, file-backed block of memory that two processes of one user map together.
#pragma once

#include <cstdint>
#include <string>

// File layout, in the shared-memory folder (IPCGetSharedMemoryDir) under the buffer's name:
//   int32 N (the usable size) | N data bytes | one zero byte that gives the file its length
// so the file is N + 5 bytes. Both sides map the first N + 4 bytes; the data starts after the
// size word.
//
// The creator (owner) builds the name from prefix + suffix, plus a running number when the
// buffer is numbered, and removes the file when destroyed. An opener sets a name and maps the
// file the creator made; it reads N from the file and never removes it. The owner flag may be
// handed over (a channel changes hands this way).
//
// Failures throw InterProcessException with "IPC cannot create file mapping" (a bad name, or a
// file that cannot be created or opened, is a link, or is not a regular file of this user),
// "IPC cannot seek to end of file" (negative size), "IPC cannot initialize file contents" (a full
// folder, a file-size limit) or "IPC cannot map view of file" (including a size word that
// disagrees with the file's length), whose what() names the file and the system's reason (all
// but a bad name); the folder's own failure is a runtime error. After a failure nothing is mapped.
class IPCMemoryBuffer {
public:
    // The creator: stores the arguments, becomes owner and creates the file (newBuffer).
    IPCMemoryBuffer(const std::string& prefix, const std::string& suffix, int size, bool numbered);
    // An empty opener: not owner, size 0, nothing mapped. Set a name, then call newBuffer.
    explicit IPCMemoryBuffer(bool numbered);
    ~IPCMemoryBuffer();

    IPCMemoryBuffer(const IPCMemoryBuffer&) = delete;
    IPCMemoryBuffer& operator=(const IPCMemoryBuffer&) = delete;

    // Owner: creates a fresh file under the next name (an earlier file of that name, or a link
    // planted there, is removed first) and maps it. Not owner: opens the named file and maps it,
    // releasing any earlier mapping first.
    void newBuffer();

    // The data (mapping + 4), or null when nothing is mapped.
    void* GetAddress() const;
    // N, or 0 when nothing is mapped.
    int GetSize() const;

    // Owner only: when size is larger than N, removes the file and creates it again with the
    // new size (under the next running number when numbered) and answers true. A peer that
    // still maps the old file keeps valid memory until it re-opens. Otherwise changes nothing
    // and answers false.
    bool ResizeIfNeeded(int size);

    // Removes the shared file of that name, whoever made it: for a peer that died owning it.
    // True when a file was removed; a name outside IsValidSharedObjectName, or an unusable folder,
    // removes nothing. Never throws.
    static bool Remove(const std::string& fileName);

    const std::string& GetName() const { return name; }
    // For openers, before newBuffer.
    void SetName(const std::string& fileName) { name = fileName; }
    bool IsOwner() const { return owner; }
    void SetOwner(bool isOwner) { owner = isOwner; }

private:
    void Create();
    void Open();
    void Release();

    bool numbered = false;
    std::string name;
    std::string prefix;
    int32_t size = 0;
    bool owner = false;
    std::string suffix;
    int32_t counter = 0;
    void* mapping = nullptr;
    // Path of the mapped file, kept so that removal does not depend on the environment later.
    std::string path;
};
