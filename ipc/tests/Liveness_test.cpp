// Whether a peer still runs: the /proc status reader and the connection's liveness rule.
#include "ipc/ProcessLiveness.h"
#include "ipc/ProxyBase.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Checks how a process is judged to be running, first from the text of its stat record and then
// through a connection end that watches a pid. StatText builds such a record and WriteStat puts it
// in a process table in the test's own folder, so that a test can set states and start times at
// will. Watch must come before the question whether the peer runs, because the answer for a reused
// pid depends on the start time found then. Other cases use real children that are running, ended
// but not reaped, or reaped.
extern char** environ;

using ipctest::ChildProcess;

namespace {

// A connection end whose peer the test names directly.
class ProbeProxy : public ProxyBase {
public:
    explicit ProbeProxy(const ConnectionSettings& settings = ConnectionSettings())
        : ProxyBase(settings)
    {
    }
    // Tests pass true for spawned only where they started the peer themselves and leave its
    // reaping to the proxy. Those that use ChildProcess pass false and let that object wait for
    // its child.
    void Watch(int pid, bool spawned) { setRemoteProcess(pid, spawned); }
};

std::string StatText(int pid, const std::string& name, const std::string& state, const std::string& startTime)
{
    std::string text = std::to_string(pid) + " (" + name + ") " + state;
    // Fields 4 to 21 hold their own numbers and the start time is field 22, so a parser that is
    // off by one reads 21 or 23 instead of the expected value.
    for (int field = 4; field <= 21; ++field)
        text += " " + std::to_string(field);
    return text + " " + startTime + " 23 24 25\n";
}

std::string StatText(int pid, const std::string& name, char state, unsigned long long startTime)
{
    return StatText(pid, name, std::string(1, state), std::to_string(startTime));
}

void WriteStat(const std::string& root, int pid, char state, unsigned long long startTime)
{
    std::filesystem::create_directories(root + "/" + std::to_string(pid));
    // Opening the stream empties the old record, and the temporary closes at the end of the
    // statement, so a second call for the same pid replaces the first before the next check reads
    // it. The space in the name would shift the fields for a parser that only splits at blanks.
    std::ofstream(root + "/" + std::to_string(pid) + "/stat")
        << StatText(pid, "tolvan app", state, startTime);
}

std::unique_ptr<ChildProcess> StartSleeper()
{
    // The queue peer waits for commands on its standard input until it is closed.
    return std::make_unique<ChildProcess>(TOLVAN_IPC_QUEUE_PEER, std::vector<std::string>());
}

class Liveness : public ipctest::PrivateRuntimeDirTest { };

} // namespace

TEST(ProcessStat, ParsesFieldsAfterTheLastParenthesis)
{
    const auto plain = ParseProcessStat(StatText(42, "app", 'S', 123456));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->state, 'S');
    EXPECT_EQ(plain->startTime, 123456u);

    // The record starts "42 (a) Z (b) R 4 5". Stopping at the first closing parenthesis would give
    // state Z, a zombie, for a process that runs.
    const auto tricky = ParseProcessStat(StatText(42, "a) Z (b", 'R', 99));
    ASSERT_TRUE(tricky);
    EXPECT_EQ(tricky->state, 'R');
    EXPECT_EQ(tricky->startTime, 99u);

    // In order: no text, no parentheses, a record that ends before field 22, a negative start
    // time, one with trailing letters, and a state of two characters.
    const std::string bad[] = { "", "42 app S 1 2", "42 (app) S 4 5", StatText(42, "app", "S", "-1"),
        StatText(42, "app", "S", "12x"), StatText(42, "app", "SS", "1") };
    for (const std::string& text : bad)
        EXPECT_FALSE(ParseProcessStat(text)) << text;

    const auto own = ReadProcessStatus("/proc", getpid());
    ASSERT_TRUE(own);
    EXPECT_NE(own->state, 'Z');
    EXPECT_FALSE(ReadProcessStatus("/proc", 0));
}

// A file of the process table as it reads: whole, absent, or broken off (which never throws).
TEST_F(Liveness, ProcessFilesReadWholeAbsentOrFailed)
{
    std::string text = "stale";
    EXPECT_EQ(ReadProcessFile("/proc/self/maps", text), ProcessFileRead::Read);
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // A process reaped between the open and the read of its files, as any process may be while
    // another reads the table: each read fails with ESRCH, and the process counts as gone.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    std::vector<int> opened;
    // Until it is waited for, an ended child keeps its /proc entries, so these opens succeed
    // whether or not it has exited yet. The waitpid below must come after them.
    for (const char* file : { "stat", "cmdline", "maps" })
        opened.push_back(open(("/proc/" + std::to_string(child) + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
    waitpid(child, nullptr, 0);
    for (const int descriptor : opened) {
        ASSERT_GE(descriptor, 0);
        text = "stale";
        EXPECT_EQ(ReadOpenedProcessFile(descriptor, text), ProcessFileRead::Absent);
        EXPECT_EQ(text, "");
        close(descriptor);
    }
    // Now the path itself is gone, so the open fails instead of the read, with the same answer.
    EXPECT_EQ(ReadProcessFile("/proc/" + std::to_string(child) + "/stat", text), ProcessFileRead::Absent);
    EXPECT_FALSE(ReadProcessStatus("/proc", child));

    text = "stale";
    // A folder can be opened for reading but not read, which stands for a read that breaks off.
    // The old text must not survive as if it had been read.
    EXPECT_EQ(ReadProcessFile(runtimeDir(), text), ProcessFileRead::Failed);
    EXPECT_EQ(text, "");
}

TEST_F(Liveness, TableOfPeers)
{
    {
        SCOPED_TRACE("pid 0 means none known and counts as running");
        ProbeProxy proxy;
        proxy.Watch(0, false);
        EXPECT_TRUE(proxy.isRemoteProcessRunning());
    }
    {
        SCOPED_TRACE("a running child");
        auto child = StartSleeper();
        ProbeProxy proxy;
        proxy.Watch(child->pid(), false);
        EXPECT_TRUE(proxy.isRemoteProcessRunning());
        child->CloseInput();
        child->Wait();
        SCOPED_TRACE("after it exited and was reaped");
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
    }
    {
        SCOPED_TRACE("a zombie");
        auto child = StartSleeper();
        ProbeProxy proxy;
        proxy.Watch(child->pid(), false);
        child->CloseInput();
        // Its pid is still in the table here, so finding an entry is not enough: the state has to
        // be looked at.
        child->WaitUntilEndedNotReaped();
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
    }
    {
        SCOPED_TRACE("a reused pid, through a process table of the test's own");
        ConnectionSettings settings;
        settings.procRoot = runtimeDir() + "/proc";
        ProbeProxy proxy(settings);
        WriteStat(settings.procRoot, 4242, 'S', 1000);
        proxy.Watch(4242, false);
        EXPECT_TRUE(proxy.isRemoteProcessRunning());
        // Same pid, but start time 2000 instead of the 1000 seen by Watch: another process has
        // taken the number.
        WriteStat(settings.procRoot, 4242, 'S', 2000);
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
        WriteStat(settings.procRoot, 4242, 'X', 1000);
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
        // State D is an uninterruptible sleep and counts as running. The earlier answers of false
        // do not stick, since the record is read anew.
        WriteStat(settings.procRoot, 4242, 'D', 1000);
        EXPECT_TRUE(proxy.isRemoteProcessRunning());
        std::filesystem::remove_all(settings.procRoot + "/4242");
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
    }
    {
        SCOPED_TRACE("a peer that was gone when the connection was made");
        ConnectionSettings settings;
        settings.procRoot = runtimeDir() + "/proc";
        ProbeProxy proxy(settings);
        proxy.Watch(4343, false);
        // Start time 0 is the value that would match if the failed read in Watch had been
        // remembered as 0.
        WriteStat(settings.procRoot, 4343, 'S', 0);
        EXPECT_FALSE(proxy.isRemoteProcessRunning());
    }
    std::filesystem::remove_all(runtimeDir() + "/proc");
}

TEST_F(Liveness, AnEndThatStartedItsPeerReapsIt)
{
    char* argv[] = { const_cast<char*>(TOLVAN_IPC_QUEUE_PEER), nullptr };
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0); // reads end of input at once
    ASSERT_EQ(posix_spawn(&pid, TOLVAN_IPC_QUEUE_PEER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    ProbeProxy proxy;
    proxy.Watch(pid, true);
    siginfo_t info {};
    // WNOWAIT waits for the end but leaves the zombie in place, so that the reaping is left to the
    // proxy's check.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(proxy.isRemoteProcessRunning());
    // The check reaped it: no zombie is left.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Asked again, the proxy has no child left to wait for and must still answer false.
    EXPECT_FALSE(proxy.isRemoteProcessRunning());
}
