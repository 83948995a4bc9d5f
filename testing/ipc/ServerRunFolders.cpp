// Own folders for runs with the real application as a render server, and the watch on servers.
#include "testing/ipc/ServerRunFolders.h"

#include "testing/TemporaryHomes.h"
#include "testing/ipc/StagedServerPackage.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <chrono>
#include <cstdlib>

namespace ipctest {

// Sets up temporary folders for a run and finds what its processes leave behind. ServerRunFolders
// makes the folder tree and stages the server package, then offers the paths as an environment or
// sets them in this process; check IsValid first. ServerWatch polls /proc on its own thread
// through ChildrenOf and ServerNameOf and collects servers under a mutex, keeping them listed
// after they end. SemaphoreFiles and RuntimeFilesLeft list what exists at the moment of the call.
std::set<std::string> SemaphoreFiles()
{
    std::set<std::string> names;
    for (const QString& name : QDir("/dev/shm").entryList({ "sem.*" }, QDir::Files | QDir::System))
        names.insert(name.toStdString());
    return names;
}

std::set<pid_t> ChildrenOf(pid_t parent)
{
    std::set<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "41 (a b) S 7 ..." the fields start at "S", so index 1 is the parent, 7. If the
        // process ended before the read, empty text gives a single field, which the size test
        // turns away.
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.insert(pid);
    }
    return children;
}

std::string ServerNameOf(pid_t pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!commandLine.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& argument : commandLine.readAll().split('\0'))
        if (argument.startsWith("-server:"))
            return argument.mid(8).toStdString();
    return {};
}

// Each early return leaves valid false; it turns true only after the package is staged.
ServerRunFolders::ServerRunFolders(const QString& serverProgram)
{
    if (!root.isValid())
        return;
    for (const char* folder : { "config", "data", "cache", "share", "work", "runtime" })
        if (!QDir(root.path()).mkpath(folder))
            return;
    QFile::setPermissions(
        root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    StageServerPackage(root.filePath("share").toStdString(), serverProgram.toStdString());
    valid = true;
}

QProcessEnvironment ServerRunFolders::Environment() const
{
    return ChildProgramEnvironment(root.path());
}

// Overwrites these variables for the whole process. setenv isn't thread-safe, so call this before
// starting threads that use the environment.
void ServerRunFolders::UseInThisProcess() const
{
    const QProcessEnvironment environment = Environment();
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
             "TOLVAN_SHARE_DIR", "QT_QPA_PLATFORM" })
        setenv(name, environment.value(name).toUtf8().constData(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

QStringList ServerRunFolders::RuntimeFilesLeft() const
{
    QStringList left;
    QDir runtime(root.filePath("runtime"));
    // QDir::System brings in sockets and pipes, which QDir::Files alone leaves out.
    for (const QString& entry : runtime.entryList(QDir::Files | QDir::System | QDir::Hidden))
        left.append(entry);
    for (const QString& folder : runtime.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& entry :
            QDir(runtime.filePath(folder)).entryList(QDir::Files | QDir::System | QDir::Hidden))
            left.append(folder + "/" + entry);
    return left;
}

bool ServerRunFolders::WriteLastUsedSetting(const std::vector<std::pair<int, QString>>& parameters) const
{
    QString record = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">\n"
        "    <languages><lang locale=\"en_US\" name=\"Test\" category=\"\" desc=\"\"/></languages>\n"
        "    <parameters>\n");
    // The cast through uint32_t writes a negative key as its unsigned value, -1 as 4294967295. The
    // text goes in last, so a "%1" inside it isn't taken for a placeholder.
    for (const auto& [key, text] : parameters)
        record += QStringLiteral("        <param keyid=\"%1\">%2</param>\n")
                      .arg(static_cast<qlonglong>(static_cast<uint32_t>(key)))
                      .arg(text.toHtmlEscaped());
    record += QStringLiteral("    </parameters>\n</setting>\n");
    QSettings preferences(root.filePath("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
    preferences.setValue("FilterDialog/Tolvan/last used", record);
    // sync writes the file now, so the status below covers the write.
    preferences.sync();
    return preferences.status() == QSettings::NoError;
}

// watcher is the last member declared, so the thread starts only when the mutex, the flag and the
// sets exist; keep it last.
ServerWatch::ServerWatch(pid_t parent)
    : parent(parent)
    , watcher([this] { Look(); })
{
}

ServerWatch::~ServerWatch()
{
    Stop();
}

// Can be called again, as a joined thread is no longer joinable; the destructor relies on that
// after an explicit Stop.
void ServerWatch::Stop()
{
    stop = true;
    if (watcher.joinable())
        watcher.join();
}

std::set<pid_t> ServerWatch::Servers() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return servers;
}

std::set<std::string> ServerWatch::ServerNames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return names;
}

void ServerWatch::Look()
{
    while (!stop) {
        for (const pid_t child : ChildrenOf(parent)) {
            {
                // The lock covers only the sets and not the reads of /proc, so callers of Servers
                // and ServerNames aren't held up by a scan.
                std::lock_guard<std::mutex> lock(mutex);
                if (servers.count(child))
                    continue;
            }
            const std::string name = ServerNameOf(child);
            // A child that hasn't yet started the server program has no name; it isn't noted, so
            // the next pass looks at it again.
            if (name.empty())
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            servers.insert(child);
            names.insert(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace ipctest
