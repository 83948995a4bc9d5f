// What runs that ended without cleaning up leave, and what the sweep takes of it: the objects of
// an ended run go; those a running server was started for, those a process maps and those just
// made stay, and so does every other name.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/LeftoverSweep.h"
#include "ipc/MessageQueue.h"
#include "ipc/NamedCondition.h"
#include "ipc/SharedObjectNames.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every kind of shared buffer a run makes, as its maker names it: after the render server, or
// after the plug-in's process.
struct BufferKind {
    const char* prefix;
    bool namedByServer;
};
const BufferKind kBufferKinds[] = { { "OutData", true }, { "CCOutBuffer", true }, { "CCInBuffer", true },
    { "In", true }, { "MaskBuffer", true }, { "GetParams", false }, { "SetParams", false } };

// The id of a process that has ended and been reaped.
int EndedProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<int>(child);
}

// A process that runs as a server started for name would (its arguments carry "-server:<name>").
pid_t StartServerLookalike(const std::string& name)
{
    const std::string argument = "-server:" + name;
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own, so that its sleep goes with it; no descriptor of the test.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            dup2(null, descriptor);
        execl("/bin/sh", "sh", "-c", "sleep 60; :", argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

class LeftoverSweep : public ipctest::PrivateRuntimeDirTest {
protected:
    // A queue as a killed process leaves it: file, condition and lock, no one to remove them.
    void LeaveQueue(const std::string& name)
    {
        MessageQueue queue(Create_Only(), name.c_str(), 10, 768);
        queue.setOwnership(false);
        made.push_back(name);
    }
    void LeaveBuffer(const std::string& prefix, const std::string& suffix)
    {
        IPCMemoryBuffer buffer(prefix, suffix, 64, true);
        buffer.SetOwner(false);
        buffers.push_back(buffer.GetName());
    }
    // Everything in the folder so far looks a minute old.
    void AgeEverything() const
    {
        for (const std::string& file : SharedFiles())
            Age(file);
    }
    void Age(const std::string& file) const
    {
        const timeval minuteAgo[2] = { { time(nullptr) - 60, 0 }, { time(nullptr) - 60, 0 } };
        utimes((sharedDir() + "/" + file).c_str(), minuteAgo);
    }
    static bool LockExists(const std::string& queue)
    {
        struct stat info { };
        return stat(SemaphoreFile(queue + "mutex").c_str(), &info) == 0;
    }
    void TearDown() override
    {
        for (const std::string& name : made)
            MessageQueue::Remove(name);
        for (const std::string& name : buffers)
            IPCMemoryBuffer::Remove(name);
        PrivateRuntimeDirTest::TearDown();
    }

    std::vector<std::string> made;
    std::vector<std::string> buffers;
};

TEST_F(LeftoverSweep, EveryKindOfBufferARunMakesHasAFixtureHere)
{
    using namespace SharedObjectNames;
    for (std::size_t kind = 0; kind < static_cast<std::size_t>(Buffer::Count); ++kind) {
        const char* prefix = BufferPrefix(static_cast<Buffer>(kind));
        SCOPED_TRACE(prefix);
        const auto fixture = std::find_if(std::begin(kBufferKinds), std::end(kBufferKinds),
            [&](const BufferKind& known) { return std::string(known.prefix) == prefix; });
        ASSERT_NE(fixture, std::end(kBufferKinds)) << "a kind of buffer no sweep test plants";
        EXPECT_EQ(fixture->namedByServer, IsServerBuffer(static_cast<Buffer>(kind)));
    }
    EXPECT_EQ(std::size(kBufferKinds), static_cast<std::size_t>(Buffer::Count));
}

TEST_F(LeftoverSweep, RemovesWhatEndedRunsLeftAndNothingAliveMayUse)
{
    const std::string ended = token() + "1";
    const std::string waiting = token() + "2";
    const std::string mapped = token() + "3";
    const std::string host = std::to_string(EndedProcessId());
    const std::string server = std::to_string(EndedProcessId());

    // A host and its server both killed: both channels and one buffer of every kind.
    const std::vector<std::string> endedQueues = { "qvipcreq" + ended + host, "qvipcrsp" + ended + host,
        "qvipcreq" + ended + server, "qvipcrsp" + ended + server };
    for (const std::string& name : endedQueues)
        LeaveQueue(name);
    std::vector<std::string> endedBuffers;
    for (const BufferKind& kind : kBufferKinds) {
        LeaveBuffer(kind.prefix, kind.namedByServer ? ended : host);
        endedBuffers.push_back(buffers.back());
    }
    // A server waiting to be attached again, whose host has gone: it owns the host's channel.
    LeaveQueue("qvipcreq" + waiting + host);
    LeaveBuffer("OutData", waiting);
    const pid_t lookalike = StartServerLookalike(waiting);
    // A channel some process still maps (this one).
    LeaveQueue("qvipcreq" + mapped + host);
    MessageQueue held(Open_Only(), ("qvipcreq" + mapped + host).c_str());
    // Names the sweep does not know.
    for (const std::string& other : { "OutData" + ended + "x", "Other" + ended + "0" }) {
        FILE* file = std::fopen((sharedDir() + "/" + other).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        buffers.push_back(other);
    }
    AgeEverything();

    // The look-alike must have its arguments before the sweep looks.
    bool started = false;
    for (int wait = 0; wait < 300 && !started; ++wait) {
        FILE* arguments = std::fopen(("/proc/" + std::to_string(lookalike) + "/cmdline").c_str(), "r");
        char text[64] = {};
        const std::size_t length = arguments ? std::fread(text, 1, sizeof text - 1, arguments) : 0;
        if (arguments)
            std::fclose(arguments);
        started = length > 3 && std::string(text, 2) == "sh";
        if (!started)
            usleep(10000);
    }
    if (!started) {
        kill(-lookalike, SIGKILL);
        waitpid(lookalike, nullptr, 0);
        FAIL() << "the server look-alike did not start";
    }
    // A run making its channel right now.
    LeaveQueue("qvipcreq" + ended + "77");
    std::vector<std::string> removed = RemoveLeftoversOfEndedServers();
    kill(-lookalike, SIGKILL);
    waitpid(lookalike, nullptr, 0);

    std::vector<std::string> expectedRemoved = endedQueues;
    expectedRemoved.insert(expectedRemoved.end(), endedBuffers.begin(), endedBuffers.end());
    std::sort(removed.begin(), removed.end());
    std::sort(expectedRemoved.begin(), expectedRemoved.end());
    EXPECT_EQ(removed, expectedRemoved);

    std::vector<std::string> left = SharedFiles();
    std::vector<std::string> expectedLeft
        = { "qvipcreq" + waiting + host, "qvipcreq" + waiting + host + "cond", "OutData" + waiting + "0",
              "qvipcreq" + mapped + host, "qvipcreq" + mapped + host + "cond", "OutData" + ended + "x",
              "Other" + ended + "0", "qvipcreq" + ended + "77", "qvipcreq" + ended + "77cond" };
    std::sort(left.begin(), left.end());
    std::sort(expectedLeft.begin(), expectedLeft.end());
    EXPECT_EQ(left, expectedLeft);
    for (const std::string& name : endedQueues)
        EXPECT_FALSE(LockExists(name)) << name;
    for (const std::string& name : { "qvipcreq" + waiting + host, "qvipcreq" + mapped + host })
        EXPECT_TRUE(LockExists(name)) << name;

    // Once the waiting server has gone too, a later sweep takes its objects.
    AgeEverything();
    removed = RemoveLeftoversOfEndedServers();
    EXPECT_NE(std::find(removed.begin(), removed.end(), "qvipcreq" + waiting + host), removed.end());
    EXPECT_NE(std::find(removed.begin(), removed.end(), "OutData" + waiting + "0"), removed.end());
}

// A queue is one file, its condition file and its lock: while its condition file alone is mapped
// or was just changed, something may still use the queue, and all three stay.
TEST_F(LeftoverSweep, AQueueStaysWhileItsConditionFileAloneIsMappedOrYoung)
{
    const std::string host = std::to_string(EndedProcessId());
    const std::string conditionMapped = "qvipcreq" + token() + "4" + host;
    const std::string conditionYoung = "qvipcrsp" + token() + "5" + host;
    const std::string unused = "qvipcreq" + token() + "6" + host;
    for (const std::string& name : { conditionMapped, conditionYoung, unused })
        LeaveQueue(name);
    AgeEverything();
    NamedCondition waiter(Open_Only(), conditionMapped + "cond");
    // A change to the condition file alone (as its counter file is rewritten, say).
    const timeval now[2] = { { time(nullptr), 0 }, { time(nullptr), 0 } };
    utimes((sharedDir() + "/" + conditionYoung + "cond").c_str(), now);

    const std::vector<std::string> removed = RemoveLeftoversOfEndedServers();
    EXPECT_EQ(removed, std::vector<std::string>({ unused }));
    for (const std::string& name : { conditionMapped, conditionYoung }) {
        SCOPED_TRACE(name);
        const std::vector<std::string> left = SharedFiles();
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 1);
        EXPECT_EQ(std::count(left.begin(), left.end(), name + "cond"), 1);
        EXPECT_TRUE(LockExists(name));
    }
    EXPECT_FALSE(LockExists(unused));
}

// The sweep reads every process's arguments and mappings: one that ended on the way says nothing,
// one whose mappings cannot be read leaves the sweep unable to judge, and everything stays.
TEST_F(LeftoverSweep, AProcessThatCannotBeReadLeavesEverythingOneThatEndedNothing)
{
    const std::string leftover = "qvipcreq" + token() + "8" + std::to_string(EndedProcessId());
    LeaveQueue(leftover);
    AgeEverything();
    LeftoverSweepSettings settings;
    settings.procRoot = runtimeDir() + "/proc";
    const std::string process = settings.procRoot + "/4242";
    ASSERT_EQ(mkdir(settings.procRoot.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(process.c_str(), 0700), 0);
    // Mappings that break off as they are read (here: a folder where the file should be).
    ASSERT_EQ(mkdir((process + "/maps").c_str(), 0700), 0);
    EXPECT_EQ(RemoveLeftoversOfEndedServers(settings), std::vector<std::string>());
    EXPECT_TRUE(LockExists(leftover));

    // The same process gone, and another one whose files went with it: nothing stops the sweep.
    ASSERT_EQ(rmdir((process + "/maps").c_str()), 0);
    ASSERT_EQ(mkdir((settings.procRoot + "/4343").c_str(), 0700), 0);
    EXPECT_EQ(RemoveLeftoversOfEndedServers(settings), std::vector<std::string>({ leftover }));
    EXPECT_FALSE(LockExists(leftover));
    ipctest::RemoveTree(settings.procRoot);
}

} // namespace
