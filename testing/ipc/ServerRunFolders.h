// Own folders for runs with the real application as a render server, and checks that nothing of
// a server outlives its run: processes, runtime files, semaphores.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <sys/types.h>

namespace ipctest {

// Semaphore files of the shared-memory folder.
std::set<std::string> SemaphoreFiles();

// Process ids of the children of parent, read from /proc.
std::set<pid_t> ChildrenOf(pid_t parent);

// The server name of a render server process ("-server:<name>" on its command line); empty for
// any other process or one that is gone.
std::string ServerNameOf(pid_t pid);

// A temporary root holding config, data, cache, work, a 0700 runtime folder and a product folder
// ("share") with the application staged as the server's package.
class ServerRunFolders {
public:
    explicit ServerRunFolders(const QString& serverProgram);

    bool IsValid() const { return valid; }
    QString Path(const QString& name) const { return root.filePath(name); }
    QString Work(const QString& name) const { return root.filePath("work/" + name); }
    // The system environment with the XDG homes, the runtime folder and the product folder
    // pointed here, offscreen, without a display.
    QProcessEnvironment Environment() const;
    // Points this process's folders here, for a host run in process.
    void UseInThisProcess() const;
    // Files under the runtime folder (one level of sub-folders), empty when clean.
    QStringList RuntimeFilesLeft() const;
    // Writes the application's last used setting of the filter, a settings document whose
    // parameters are the given (key, text) pairs.
    bool WriteLastUsedSetting(const std::vector<std::pair<int, QString>>& parameters) const;

private:
    QTemporaryDir root;
    bool valid = false;
};

// Notes, from a thread of its own, the render servers that the children of parent start, until
// it is stopped.
class ServerWatch {
public:
    explicit ServerWatch(pid_t parent);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    void Stop();
    std::set<pid_t> Servers() const;
    std::set<std::string> ServerNames() const;

private:
    void Look();

    pid_t parent;
    std::atomic<bool> stop { false };
    mutable std::mutex mutex;
    std::set<pid_t> servers;
    std::set<std::string> names;
    std::thread watcher;
};

} // namespace ipctest
