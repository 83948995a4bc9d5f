// Connections between two real processes: handshake, remote calls and their failures, hand-over.
#include "ipc/ClientProxy.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "ipc/MessageQueue.h"
#include "ipc/NamedCondition.h"
#include "ipc/NamedMutex.h"
#include "ipc/ProxyChannel.h"
#include "ipc/ProxyQueue.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/ConsoleCapture.h"
#include "testing/ipc/PrivateRuntimeDir.h"
#include "testing/ipc/StandInSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ipctest::ChildProcess;
using ipctest::ConsoleCapture;
using ipctest::StandInSession;

namespace {

std::string FailureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The files and semaphores of one process's channel.
std::vector<std::string> ChannelFiles(const std::string& server, int pid)
{
    const std::string suffix = server + std::to_string(pid);
    return { "qvipcreq" + suffix, "qvipcreq" + suffix + "cond", "qvipcrsp" + suffix,
        "qvipcrsp" + suffix + "cond" };
}
std::vector<std::string> ChannelSemaphores(const std::string& server, int pid)
{
    const std::string suffix = server + std::to_string(pid);
    return { "qvipcreq" + suffix + "mutex", "qvipcrsp" + suffix + "mutex" };
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return Sorted(a);
}

msgConvertColor RgbToGray(uint16_t r, uint16_t g, uint16_t b)
{
    msgConvertColor request;
    request.sourceSpace = 0;
    request.targetSpace = 4;
    request.color[0] = r;
    request.color[1] = g;
    request.color[2] = b;
    return request;
}

// A selector no record of the table has.
const int32_t kUnknownCall = 98;

// The stand-in peer process of an end without one: an entry of a process table of its own (in the
// temporary folder, removed with it) that a watch removes kLifetimeMs after it was made. The end's
// liveness check then finds its peer gone, so that any wait of the end (for an answer that never
// comes, for room nobody makes) ends within a liveness interval with "The remote process is not
// running.", and the test fails saying what lasted too long instead of hanging.
class StandInPeerProcess {
public:
    static constexpr int kLifetimeMs = 10000;
    static constexpr int kPid = 1;

    StandInPeerProcess()
    {
        static std::atomic<int> count { 0 };
        const char* temporary = std::getenv("TMPDIR");
        root = std::string(temporary && *temporary ? temporary : "/tmp") + "/tolvan-peer-process-"
            + std::to_string(getpid()) + "-" + std::to_string(++count);
        const std::string folder = root + "/" + std::to_string(kPid);
        EXPECT_EQ(mkdir(root.c_str(), 0700), 0);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        // State S, start time 1.
        std::string stat = std::to_string(kPid) + " (peer) S";
        for (int field = 4; field <= 21; ++field)
            stat += " 0";
        stat += " 1\n";
        statPath = folder + "/stat";
        std::FILE* file = std::fopen(statPath.c_str(), "w");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fputs(stat.c_str(), file);
            std::fclose(file);
        }
        watch = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, std::chrono::milliseconds(kLifetimeMs), [this] { return done; })) {
                ADD_FAILURE() << "an end of this test was still in use after " << kLifetimeMs
                              << " ms: its peer now counts as gone, so that a wait that would not end "
                                 "ends";
                std::remove(statPath.c_str());
            }
        });
    }
    ~StandInPeerProcess()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_all();
        watch.join();
        std::remove(statPath.c_str());
        rmdir((root + "/" + std::to_string(kPid)).c_str());
        rmdir(root.c_str());
    }
    const std::string& procRoot() const { return root; }

private:
    std::string root;
    std::string statPath;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watch;
};

ConnectionSettings WithProcRoot(ConnectionSettings settings, const std::string& procRoot)
{
    settings.procRoot = procRoot;
    return settings;
}

// A connection end without a peer process, whose channel the test makes and spoils directly. Its
// peer is a StandInPeerProcess, so that none of its waits lasts longer than that lives.
class LocalProxy : private StandInPeerProcess, public ProxyBase {
public:
    explicit LocalProxy(const ConnectionSettings& settings = ConnectionSettings())
        : ProxyBase(WithProcRoot(settings, procRoot()))
    {
        setRemoteProcess(kPid, false);
    }
    void UseChannel(const std::string& request, const std::string& response)
    {
        outgoing = std::make_shared<ProxyChannel>(request, response, true, settings().lockTimeoutMs);
    }
    // The peer's channel, made here (and so removed with this end).
    void UsePeerChannel(const std::string& request, const std::string& response)
    {
        incoming = std::make_shared<ProxyChannel>(request, response, true, settings().lockTimeoutMs);
    }
    // The peer's channel, opened where the peer made it.
    void OpenPeerChannel(const ProxyChannel& channel)
    {
        incoming = std::make_shared<ProxyChannel>(
            channel.requestName(), channel.responseName(), false, settings().lockTimeoutMs);
    }
    bool ServeOne(int ms) { return receiveAndRouteRequest(ms); }
    void SetFarewells(std::set<int32_t> selectors) { setFarewellSelectors(std::move(selectors)); }
    std::vector<std::string> logged;
    // Told every line as it is logged, on the thread that logs it.
    std::function<void(const std::string&)> onLogged;

protected:
    void logServing(const std::string& line) override
    {
        logged.push_back(line);
        if (onLogged)
            onLogged(line);
    }
};

// Tells once that a queue's sender has started to wait for room: its condition's first poll.
class FirstWaitLatch {
public:
    explicit FirstWaitLatch(MessageQueue& queue)
        : queue(queue)
    {
        queue.condition().setPollHooks(nullptr, [this](unsigned microseconds) {
            if (!told.exchange(true))
                waiting.set_value();
            usleep(microseconds);
        });
        started = waiting.get_future();
    }
    ~FirstWaitLatch() { queue.condition().setPollHooks(nullptr, nullptr); }
    bool WaitMs(int ms)
    {
        return started.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }

private:
    MessageQueue& queue;
    std::atomic<bool> told { false };
    std::promise<void> waiting;
    std::future<void> started;
};

// Writes value over the readIndex of the named queue's shared header.
void SpoilReadIndex(const std::string& queueName, int32_t value)
{
    IPCMemoryBuffer raw(false);
    raw.SetName(queueName);
    raw.newBuffer();
    std::memcpy(static_cast<char*>(raw.GetAddress()) + 8, &value, 4);
}

class Connection : public ipctest::PrivateRuntimeDirTest {
protected:
    static ConnectionSettings QuickSettings()
    {
        ConnectionSettings settings;
        settings.responseWaitMs = 100;
        settings.messagePostMs = settings.requestPostMs = settings.responsePostMs = 100;
        settings.lockTimeoutMs = 5000;
        return settings;
    }
    std::unique_ptr<StandInSession> Start(
        const std::vector<std::string>& options, const ConnectionSettings& settings = QuickSettings())
    {
        return std::make_unique<StandInSession>(TOLVAN_IPC_PLUGIN_STANDIN, serverName(), options, settings);
    }
};

} // namespace

TEST_F(Connection, HandshakeWithAPluginThatGaveItsPid)
{
    auto session = Start({ "--serve" });
    ClientProxy& proxy = session->server().proxy();
    const int standIn = session->standInPid();
    const int own = getpid();
    const std::string server = serverName();
    EXPECT_EQ(proxy.incomingChannel()->requestName(), "qvipcreq" + server + std::to_string(standIn));
    EXPECT_EQ(proxy.incomingChannel()->responseName(), "qvipcrsp" + server + std::to_string(standIn));
    EXPECT_EQ(proxy.outgoingChannel()->requestName(), "qvipcreq" + server + std::to_string(own));
    EXPECT_EQ(proxy.outgoingChannel()->responseName(), "qvipcrsp" + server + std::to_string(own));
    EXPECT_FALSE(proxy.incomingChannel()->isOwner());
    EXPECT_TRUE(proxy.outgoingChannel()->isOwner());
    EXPECT_EQ(SharedFiles(), Joined(ChannelFiles(server, standIn), ChannelFiles(server, own)));
    EXPECT_EQ(TestSemaphores(), Joined(ChannelSemaphores(server, standIn), ChannelSemaphores(server, own)));

    // The stand-in opened this end's channel after its ping: it answers calls.
    const auto answer = proxy.callRemoteFunction<msgConvertColor, msgConvertColor>(RgbToGray(100, 200, 50));
    EXPECT_EQ(answer->color[0], 153);
    EXPECT_EQ(answer->targetSpace, 4);

    proxy.sendMessage(msgOnCancel());
    const std::vector<std::string> lines = session->ServeToEnd();
    EXPECT_EQ(session->server().ReceivedSelectors(), std::vector<int32_t>({ 24 }));
    EXPECT_TRUE(WIFEXITED(session->exitStatus()) && WEXITSTATUS(session->exitStatus()) == 0);
    // The stand-in removed its own channel and nothing of this end's.
    EXPECT_EQ(SharedFiles(), Sorted(ChannelFiles(server, own)));
}

TEST_F(Connection, HandshakeWithAnApplicationThePluginStarted)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> serverRecords;
        const char* result;
    };
    const Case cases[] = {
        { "accepted and rendered", {}, { "2", "3", "9", "6", "7", "13", "11", "22", "24" }, "result 0" },
        { "cancelled", { "--server-arg=--cancel" }, { "2", "3", "9", "6", "24" }, "result 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments
            = { "--launch=" TOLVAN_IPC_TEST_SERVER, "--server=" + serverName(), "--param=SSrw:i:3000" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ChildProcess standIn(TOLVAN_IPC_PLUGIN_STANDIN, arguments);
        const std::vector<std::string> lines = standIn.ReadAll(); // ends when both programs have ended
        const int status = standIn.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        int serverPid = 0;
        for (const std::string& line : lines)
            if (line.rfind("launched ", 0) == 0)
                serverPid = std::stoi(line.substr(9));
        ASSERT_GT(serverPid, 0);
        const std::string server = serverName();
        const std::string standInSuffix = server + std::to_string(standIn.pid());
        const std::string serverSuffix = server + std::to_string(serverPid);
        EXPECT_TRUE(Contains(lines,
            "server ready " + std::to_string(serverPid) + " opened qvipcreq" + standInSuffix + " qvipcrsp"
                + standInSuffix + " created qvipcreq" + serverSuffix + " qvipcrsp" + serverSuffix));
        EXPECT_TRUE(Contains(lines, "connected " + server + " " + std::to_string(serverPid)));

        std::vector<std::string> serverRecords;
        for (const std::string& line : lines)
            if (line.rfind("server recv ", 0) == 0)
                serverRecords.push_back(line.substr(12));
        EXPECT_EQ(serverRecords, c.serverRecords);
        EXPECT_TRUE(Contains(lines, c.result));
        EXPECT_TRUE(Contains(lines, "server end"));
        EXPECT_EQ(SharedFiles(), std::vector<std::string>());
    }
}

TEST_F(Connection, TableOfCallOutcomes)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        // Runs the action; the console lines go to capture.
        std::function<std::string(StandInSession&)> act;
        std::string failure;
        std::vector<std::string> consoleLines; // each must appear
        bool broken;
    };
    const auto call = [](StandInSession& session) {
        return FailureText([&] {
            const auto answer = session.server().proxy().callRemoteFunction<msgConvertColor, msgConvertColor>(
                RgbToGray(0, 1000, 0));
            EXPECT_EQ(answer->color[0], 587);
        });
    };
    const Case cases[] = {
        { "answered", { "--serve" }, call, "", {}, false },
        { "an answer of another record ahead of this call's: dropped, the call takes its own",
            { "--serve", "--wrong-response-on=30" },
            [&](StandInSession& session) {
                const std::string failure = call(session);
                msgPickColor pick;
                pick.color[0] = 7;
                const auto answer
                    = session.server().proxy().callRemoteFunction<msgPickColor, msgPickColor>(pick);
                EXPECT_EQ(answer->status, 0);
                EXPECT_EQ(answer->color[0], 7);
                return failure;
            },
            "", { "Dropped a response to no request of this end (selector 99)." }, false },
        { "peer killed during the wait", { "--serve", "--kill-on=30" }, call,
            "The remote process is not running.", { "The remote process is not running." }, true },
        { "full queue, then calls after broken", { "--serve", "--silent-on=33" },
            [](StandInSession& session) {
                ClientProxy& proxy = session.server().proxy();
                proxy.sendMessage(msgProgressAndAbort());
                EXPECT_EQ(session.standIn().ReadUntil("silent 33"), std::string("silent 33"));
                for (int i = 0; i < 10; ++i)
                    proxy.sendMessage(msgProgressAndAbort());
                const std::string failure = FailureText([&] { proxy.sendMessage(msgProgressAndAbort()); });
                EXPECT_EQ(
                    FailureText([&] { proxy.sendMessage(msgOnOK()); }), "Coms are broken in sendMessage.");
                EXPECT_EQ(FailureText(
                              [&] { proxy.callRemoteFunction<msgPickColor, msgPickColor>(msgPickColor()); }),
                    "Coms are broken");
                // Responses do not consult the flag.
                EXPECT_EQ(FailureText([&] { proxy.sendResponse(msgPingResponse()); }), "");
                return failure;
            },
            "Unable to send message on outgoing channel.", { "Unable to send message on outgoing channel." },
            true },
        { "response queue full", { "--serve" },
            [&](StandInSession& session) {
                ClientProxy& proxy = session.server().proxy();
                for (int i = 0; i < 10; ++i)
                    proxy.sendResponse(msgPingResponse());
                const std::string failure = FailureText([&] { proxy.sendResponse(msgPingResponse()); });
                EXPECT_EQ(call(session), ""); // requests still work
                return failure;
            },
            "Unable to send response", {}, false },
        { "unknown one-way record: logged and left unanswered, serving goes on",
            { "--serve", "--raw=unknown-selector" },
            [&](StandInSession& session) {
                EXPECT_EQ(session.standIn().ReadUntil("send 99", 5000), std::string("send 99"));
                bool served = false;
                const std::string failure
                    = FailureText([&] { served = session.server().proxy().CheckAndServeOneRequest(1000); });
                EXPECT_TRUE(served);
                MessageSlot slot;
                unsigned long size = 0;
                EXPECT_FALSE(session.server().proxy().incomingChannel()->timedReceiveResponse(
                    slot.bytes, sizeof slot.bytes, size, 0))
                    << "answered with selector " << slot.base.selector;
                EXPECT_EQ(call(session), "");
                return failure;
            },
            "", { "Dropped a record with the unknown selector 99: it expects no answer." }, false },
        { "unknown request: answered at once with the failure code", { "--serve", "--raw=unknown-request" },
            [&](StandInSession& session) {
                EXPECT_EQ(session.standIn().ReadUntil("call 98", 5000), std::string("call 98"));
                const std::string failure
                    = FailureText([&] { session.server().proxy().CheckAndServeOneRequest(1000); });
                const auto answered = session.standIn().ReadUntil("answer 99", 5000);
                EXPECT_EQ(answered, std::string("answer 99 -1")) << "the stand-in's call was not answered";
                // A stand-in still waiting for its answer would not serve the call.
                if (answered) {
                    EXPECT_EQ(call(session), "");
                }
                return failure;
            },
            "", { "Refused a request with the unknown selector 98." }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto session = Start(c.options);
        ConsoleCapture console;
        const std::string failure = c.act(*session);
        console.Stop();
        EXPECT_EQ(failure, c.failure);
        for (const std::string& line : c.consoleLines)
            EXPECT_EQ(console.Count(line), 1) << line;
        EXPECT_EQ(session->server().proxy().isBroken(), c.broken);
    }
}

TEST_F(Connection, ALiveButSilentPeerIsWaitedFor)
{
    auto session = Start({ "--serve", "--silent-on=30" });
    const std::string notResponding = "The remote process is running but is not responding.";
    std::atomic<bool> released { false };
    // Release the stand-in only once this end has logged an empty wait.
    ConsoleCapture console([&](const std::string& line) {
        if (line == notResponding && !released.exchange(true))
            session->standIn().WriteLine("go");
    });
    const auto answer = session->server().proxy().callRemoteFunction<msgConvertColor, msgConvertColor>(
        RgbToGray(0, 0, 1000));
    console.Stop();
    EXPECT_EQ(answer->color[0], 114);
    EXPECT_GE(console.Count(notResponding), 1);
    EXPECT_FALSE(session->server().proxy().isBroken());
}

TEST_F(Connection, DetachHandsThePluginsChannelOver)
{
    auto session = Start({ "--new-layer", "--param=SSrw:i:3000" });
    ipctest::ScriptedServer& server = session->server();
    server.onRecord = [&](const ipctest::ReceivedRecord& record) {
        if (record.selector == msgShowUI::kSelector)
            server.proxy().sendMessage(msgOnOK());
    };
    const std::vector<std::string> lines = session->ServeToEnd();
    EXPECT_EQ(server.ReceivedSelectors(), std::vector<int32_t>({ 2, 3, 9, 6, 7, 13, 11, 27, 26 }));
    const auto detaching
        = ReadRecord<msgDetaching>(reinterpret_cast<const msgBase*>(server.Last(26).slot.data()));
    EXPECT_EQ(detaching.seconds, 600);
    EXPECT_TRUE(Contains(lines, "answer 28 NLdu=0;NLde=1;NLfn=Tolvan;NLfi=Tolvan Enlarge;NLln=Tolvan"));

    // The stand-in has ended and removed nothing; this end now owns both channels.
    const std::string name = serverName();
    EXPECT_EQ(SharedFiles(), Joined(ChannelFiles(name, session->standInPid()), ChannelFiles(name, getpid())));
    EXPECT_EQ(TestSemaphores(),
        Joined(ChannelSemaphores(name, session->standInPid()), ChannelSemaphores(name, getpid())));
    EXPECT_TRUE(server.proxy().incomingChannel()->isOwner());
    session.reset();
    EXPECT_EQ(SharedFiles(), std::vector<std::string>());
    EXPECT_EQ(TestSemaphores(), std::vector<std::string>());
}

TEST_F(Connection, ClientProxyRefusesNamesAndPidsBeforeBuildingNames)
{
    struct Case {
        std::string server;
        int pid;
        const char* failure;
    };
    const Case cases[] = {
        { "12345678901", 1, "Invalid server name or client process id" },
        { "12a", 1, "Invalid server name or client process id" },
        { "../1", 1, "Invalid server name or client process id" },
        { "-1", 1, "Invalid server name or client process id" },
        { "123", 0, "Invalid server name or client process id" },
        { "123", -5, "Invalid server name or client process id" },
        // Accepted, so it goes on to open a channel nobody made.
        { "", 1, "Cannot create NamedMutex" },
        { "0123456789", 1, "Cannot create NamedMutex" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + " / " + std::to_string(c.pid));
        EXPECT_EQ(FailureText([&] { ClientProxy proxy(c.server, c.pid); }), c.failure);
    }
    EXPECT_EQ(SharedFiles(), std::vector<std::string>());
}

TEST(Routing, HandlersAreFoundBySelectorAndReplaced)
{
    LocalProxy proxy;
    MessageSlot slot;
    slot.base.selector = 40;
    EXPECT_EQ(
        FailureText([&] { proxy.routeIncomingRequest(&slot.base); }), "Unknown selector in handleRequest.");
    std::vector<std::string> calls;
    proxy.mapSelectorToFunction(40, [&](msgBase*) { calls.push_back("first"); });
    proxy.mapSelectorToFunction(
        40, [&](msgBase* record) { calls.push_back("second " + std::to_string(record->selector)); });
    proxy.routeIncomingRequest(&slot.base);
    EXPECT_EQ(calls, std::vector<std::string>({ "second 40" }));
    // Without a channel a send is a failed post.
    EXPECT_EQ(
        FailureText([&] { proxy.sendMessage(msgQuit()); }), "Unable to send message on outgoing channel.");
    EXPECT_TRUE(proxy.isBroken());
    EXPECT_EQ(proxy.requestQueueName(77), "qvipcreq77");
}

TEST_F(Connection, QueueFailuresInsideSendsAndCalls)
{
    ConnectionSettings settings;
    settings.lockTimeoutMs = 20;
    settings.responseWaitMs = 20;
    const std::string request = UniqueName();
    const std::string response = UniqueName();
    {
        SCOPED_TRACE("a corrupt queue met while posting is a failed post");
        LocalProxy proxy(settings);
        proxy.UseChannel(request, response);
        SpoilReadIndex(request, 12);
        ConsoleCapture console;
        EXPECT_EQ(FailureText([&] { proxy.sendMessage(msgQuit()); }),
            "Unable to send message on outgoing channel.");
        console.Stop();
        EXPECT_EQ(console.Count("Unable to send message on outgoing channel."), 1);
        EXPECT_TRUE(proxy.isBroken());
    }
    {
        SCOPED_TRACE("a lock that times out while posting a request is a failed post");
        LocalProxy proxy(settings);
        proxy.UseChannel(request, response);
        NamedMutex holder(Open_Only(), request + "mutex");
        holder.lock();
        EXPECT_EQ(FailureText([&] { proxy.callRemoteFunction<msgPing, msgPingResponse>(msgPing()); }),
            "Unable to post message on outgoing channel.");
        holder.unlock();
        EXPECT_TRUE(proxy.isBroken());
    }
    {
        SCOPED_TRACE("a corrupt queue met while receiving is a runtime error for the caller");
        LocalProxy proxy(settings);
        proxy.UseChannel(request, response);
        SpoilReadIndex(response, -3);
        EXPECT_EQ(FailureText([&] { proxy.callRemoteFunction<msgPing, msgPingResponse>(msgPing()); }),
            "IPC message queue is corrupt");
        EXPECT_FALSE(proxy.isBroken());
    }
}

TEST_F(Connection, APostThatMayBeDroppedIsDroppedAtOnceOnAFullQueueAndBreaksNothing)
{
    // As shipped, such a post does not wait for room at all; the quick settings keep that.
    EXPECT_EQ(ConnectionSettings().postOrDropMs, 0);
    ASSERT_EQ(QuickSettings().postOrDropMs, ConnectionSettings().postOrDropMs);
    LocalProxy proxy(QuickSettings());
    proxy.UseChannel(UniqueName(), UniqueName());
    int posted = 0;
    while (posted < 20 && proxy.postOrDrop(msgProgressAndAbort()))
        ++posted;
    EXPECT_EQ(posted, 10); // the queue's slots, then nothing more
    EXPECT_FALSE(proxy.isBroken());
    unsigned long size = 0;
    MessageSlot slot;
    ASSERT_TRUE(proxy.outgoingChannel()->tryReceiveRequest(slot.bytes, sizeof slot.bytes, size));
    EXPECT_TRUE(proxy.postOrDrop(msgProgressAndAbort()));
}

TEST_F(Connection, AResponseGoesOutWhileARequestWaitsForRoomInAFullQueue)
{
    ConnectionSettings settings = QuickSettings();
    settings.messagePostMs = 60000; // the request waits until the test frees a slot
    LocalProxy proxy(settings);
    proxy.UseChannel(UniqueName(), UniqueName());
    proxy.UsePeerChannel(UniqueName(), UniqueName());
    ProxyChannel& own = *proxy.outgoingChannel();
    for (int i = 0; i < 10; ++i)
        proxy.sendMessage(msgProgressAndAbort());

    FirstWaitLatch latch(own.requestQueue().queue());
    std::string requestFailure = "not sent";
    std::thread request([&] { requestFailure = FailureText([&] { proxy.sendMessage(msgOnOK()); }); });
    EXPECT_TRUE(latch.WaitMs(5000)) << "the request did not start to wait for room";
    // Posts on the same queue still go one at a time: one that may be dropped is.
    EXPECT_FALSE(proxy.postOrDrop(msgProgressAndAbort()));
    auto response = std::async(
        std::launch::async, [&] { return FailureText([&] { proxy.sendResponse(msgPingResponse()); }); });
    EXPECT_EQ(response.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the response waited behind the request's post";

    // A slot comes free: the waiting request goes in.
    MessageSlot slot;
    unsigned long size = 0;
    EXPECT_TRUE(own.tryReceiveRequest(slot.bytes, sizeof slot.bytes, size));
    request.join();
    EXPECT_EQ(requestFailure, "");
    EXPECT_EQ(response.get(), "");
    EXPECT_FALSE(proxy.isBroken());
    ASSERT_TRUE(proxy.incomingChannel()->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 0));
    EXPECT_EQ(slot.base.selector, msgPingResponse::kSelector);
}

TEST_F(Connection, ServingARequestFollowsOneRule)
{
    ConnectionSettings settings = QuickSettings();
    settings.lockTimeoutMs = 50;
    settings.responsePostMs = 5000; // how long a refusal may wait for room
    LocalProxy proxy(settings);
    const std::string peerRequests = UniqueName();
    proxy.UsePeerChannel(peerRequests, UniqueName());
    ProxyChannel& peer = *proxy.incomingChannel();
    std::vector<int32_t> routed;
    proxy.mapSelectorToFunction(30, [&](msgBase* record) { routed.push_back(record->selector); });
    proxy.mapSelectorToFunction(31, [](msgBase*) { throw std::runtime_error("handler failed"); });
    proxy.mapSelectorToFunction(33, [&](msgBase* record) { routed.push_back(record->selector); });
    // A raw post of length bytes (the length of the selector's record by default).
    const auto post = [&](int32_t selector, std::size_t length = 0) {
        std::vector<unsigned char> bytes(
            std::max<std::size_t>(4, length ? length : RecordLengthOfSelector(selector)));
        std::memcpy(bytes.data(), &selector, 4);
        EXPECT_TRUE(peer.timedSendRequest(bytes.data(), bytes.size(), 1000));
    };
    // The peer's next answer as selector and value, or nothing.
    const auto answer = [&]() -> std::vector<int32_t> {
        MessageSlot slot;
        unsigned long size = 0;
        if (!peer.timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 0))
            return {};
        return { slot.base.selector, ReadRecord<msgValueRecord<0>>(&slot.base).value };
    };

    EXPECT_FALSE(proxy.ServeOne(0));
    {
        SCOPED_TRACE("a selector with a handler is routed, and nothing is answered for it");
        post(30);
        EXPECT_TRUE(proxy.ServeOne(0));
        EXPECT_EQ(routed, std::vector<int32_t>({ 30 }));
        EXPECT_EQ(answer(), std::vector<int32_t>());
    }
    {
        SCOPED_TRACE("a record without a handler: answered only when someone waits for the answer");
        const int32_t none = 0; // no answer
        struct Row {
            int32_t selector;
            bool marked; // posted as this system's ends post a call
            int32_t answer;
            const char* line;
        };
        const Row rows[] = {
            { 4, false, none, "Dropped a record with the unknown selector 4: it expects no answer." },
            { 4, true, 5, "Refused a request with the unknown selector 4." },
            { 16, false, none, "Dropped a record with the unknown selector 16: it expects no answer." },
            { 98, false, none, "Dropped a record with the unknown selector 98: it expects no answer." },
            { 98, true, 99, "Refused a request with the unknown selector 98." },
            // A call of the selector table, from an end that does not mark its calls.
            { 15, false, 16, "Refused a request with the unknown selector 15." },
            { 29, true, 30, "Refused a request with the unknown selector 29." },
            { INT32_MAX, true, INT32_MIN, "Refused a request with the unknown selector 2147483647." },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.selector) + (row.marked ? " marked" : ""));
            proxy.logged.clear();
            if (row.marked) {
                const MessageSlot slot = SlotToPost(&row.selector, 4, true);
                EXPECT_TRUE(peer.timedSendRequest(slot.bytes, sizeof slot.bytes, 1000));
            } else {
                post(row.selector);
            }
            EXPECT_TRUE(proxy.ServeOne(0));
            EXPECT_EQ(answer(),
                row.answer == none ? std::vector<int32_t>() : std::vector<int32_t>({ row.answer, -1 }));
            EXPECT_EQ(proxy.logged, std::vector<std::string>({ row.line }));
        }
        EXPECT_EQ(routed.size(), 1u);
    }
    {
        SCOPED_TRACE("a record whose length is not its type's is never routed, and answered when a call");
        struct Row {
            int32_t selector;
            std::size_t length; // of a raw post; 0: posted in a whole slot whose trailer says 20
            bool routed;
            const char* line; // nothing when routed
        };
        const Row rows[] = {
            { 30, 4, false, "Refused a record with selector 30 of 4 bytes, not the 24 of its type." },
            { 30, 25, false, "Refused a record with selector 30 of 25 bytes, not the 24 of its type." },
            { 30, 768, false, "Refused a record with selector 30 of 768 bytes, not the 24 of its type." },
            { 30, 0, false, "Refused a record with selector 30 of 20 bytes, not the 24 of its type." },
            { 33, 8, false, "Dropped a record with selector 33 of 8 bytes, not the 16 of its type." },
            { 33, 16, true, nullptr },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.selector) + " of " + std::to_string(row.length));
            proxy.logged.clear();
            routed.clear();
            if (row.length == 0) {
                const MessageSlot slot = SlotToPost(&row.selector, 20, true);
                EXPECT_TRUE(peer.timedSendRequest(slot.bytes, sizeof slot.bytes, 1000));
            } else {
                post(row.selector, row.length);
            }
            EXPECT_TRUE(proxy.ServeOne(0));
            EXPECT_EQ(routed.size(), row.routed ? 1u : 0u);
            const bool call = KindOfSelector(row.selector) == RecordKind::Call;
            EXPECT_EQ(answer(),
                !row.routed && call ? std::vector<int32_t>({ row.selector + 1, -1 })
                                    : std::vector<int32_t>());
            EXPECT_EQ(
                proxy.logged, row.line ? std::vector<std::string>({ row.line }) : std::vector<std::string>());
        }
        routed.clear();
        routed.push_back(30); // as the rows before left it
    }
    {
        SCOPED_TRACE("a refusal the peer's full response queue cannot take waits for room, and serving "
                     "goes on meanwhile");
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(peer.timedSendResponse(&i, 4, 0));
        proxy.logged.clear();
        const MessageSlot slot = SlotToPost(&kUnknownCall, 4, true);
        EXPECT_TRUE(peer.timedSendRequest(slot.bytes, sizeof slot.bytes, 1000));
        EXPECT_EQ(FailureText([&] { EXPECT_TRUE(proxy.ServeOne(0)); }), "");
        EXPECT_EQ(proxy.logged,
            std::vector<std::string>({ "Refused a request with the unknown selector 98; the refusal waits "
                                       "for room in the peer's queue." }));
        post(30);
        EXPECT_TRUE(proxy.ServeOne(0)) << "the held refusal held up the serving";
        EXPECT_EQ(routed.size(), 2u);
        // The peer reads its queue: the next turn of the serving posts the refusal, once.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(answer().size(), 2u);
        EXPECT_EQ(answer(), std::vector<int32_t>());
        EXPECT_FALSE(proxy.ServeOne(0));
        EXPECT_EQ(answer(), std::vector<int32_t>({ kUnknownCall + 1, -1 }));
        EXPECT_FALSE(proxy.ServeOne(0));
        EXPECT_EQ(answer(), std::vector<int32_t>());
        routed.pop_back();
    }
    {
        SCOPED_TRACE("a refusal waits for room no longer than an answer does");
        ConnectionSettings noWait = settings;
        noWait.responsePostMs = 0;
        LocalProxy impatient(noWait);
        impatient.OpenPeerChannel(peer);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(peer.timedSendResponse(&i, 4, 0));
        const MessageSlot slot = SlotToPost(&kUnknownCall, 4, true);
        EXPECT_TRUE(peer.timedSendRequest(slot.bytes, sizeof slot.bytes, 1000));
        EXPECT_TRUE(impatient.ServeOne(0));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(answer().size(), 2u);
        // The next turn finds room, but the refusal's time is up: none is posted.
        EXPECT_FALSE(impatient.ServeOne(0));
        EXPECT_EQ(answer(), std::vector<int32_t>());
        EXPECT_EQ(impatient.logged,
            std::vector<
                std::string>({ "Refused a request with the unknown selector 98; the refusal waits for "
                               "room in the peer's queue.",
                "Dropped the refusal with selector 99: the peer's queue had no room for it within 0 ms." }));
    }
    {
        SCOPED_TRACE("a handler's exception propagates");
        post(31);
        EXPECT_EQ(FailureText([&] { proxy.ServeOne(0); }), "handler failed");
    }
    {
        SCOPED_TRACE("a lock that stays taken is logged and counts as no request");
        post(30);
        proxy.logged.clear();
        NamedMutex holder(Open_Only(), peerRequests + "mutex");
        holder.lock();
        EXPECT_FALSE(proxy.ServeOne(0));
        holder.unlock();
        EXPECT_EQ(proxy.logged,
            std::vector<std::string>({ "No request received: Timed out waiting for NamedMutex" }));
        EXPECT_TRUE(proxy.ServeOne(0)) << "the request waited";
        EXPECT_EQ(routed.size(), 2u);
    }
    {
        SCOPED_TRACE("a corrupt queue is a runtime error with its text");
        SpoilReadIndex(peerRequests, 12);
        try {
            proxy.ServeOne(0);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "IPC message queue is corrupt");
        }
        SpoilReadIndex(peerRequests, 0);
    }
}

TEST_F(Connection, ACallTakesOnlyTheAnswerToItsOwnRequest)
{
    LocalProxy proxy(QuickSettings());
    proxy.UseChannel(UniqueName(), UniqueName());
    ProxyChannel& own = *proxy.outgoingChannel();
    // Left from before the call: the peer's refusal of a one-way record it did not know, and the
    // late answer of an earlier call of the same kind that failed.
    const int32_t refusal[2] = { 100, -1 };
    ASSERT_TRUE(own.timedSendResponse(refusal, sizeof refusal, 0));
    msgConvertColor late = RgbToGray(0, 0, 0);
    late.color[0] = 1;
    ASSERT_TRUE(own.timedSendResponse(&late, sizeof late, 0));
    // The peer answers the request once it is there.
    std::thread peer([&] {
        MessageSlot slot;
        unsigned long size = 0;
        if (!own.timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 5000))
            return;
        msgConvertColor answer = ReadRecord<msgConvertColor>(&slot.base);
        answer.color[0] = 587;
        own.timedSendResponse(&answer, sizeof answer, 1000);
    });
    ConsoleCapture console;
    uint16_t gray = 0;
    const std::string failure = FailureText([&] {
        gray = proxy.callRemoteFunction<msgConvertColor, msgConvertColor>(RgbToGray(0, 1000, 0))->color[0];
    });
    console.Stop();
    peer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(gray, 587);
    EXPECT_EQ(console.Count("Dropped a response to no request of this end (selector 100)."), 1);
    EXPECT_EQ(console.Count("Dropped a response to no request of this end (selector 30)."), 1);
}

// Two ends in this process: the caller's own channel, and a server end that serves it and answers
// pings.
class TwoEnds : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        ipctest::PrivateRuntimeDirTest::SetUp();
        caller.UseChannel(UniqueName(), UniqueName());
        server.OpenPeerChannel(*caller.outgoingChannel());
        server.mapSelectorToFunction(
            msgPing::kSelector, [this](msgBase*) { server.sendResponse(msgPingResponse()); });
    }
    void TearDown() override
    {
        ends.reset();
        ipctest::PrivateRuntimeDirTest::TearDown();
    }
    static ConnectionSettings Settings()
    {
        ConnectionSettings settings;
        settings.messagePostMs = settings.requestPostMs = settings.responsePostMs = 100;
        settings.responseWaitMs = 100;
        return settings;
    }
    // What is left in the caller's response queue, by selector.
    std::vector<int32_t> LeftForTheCaller()
    {
        std::vector<int32_t> left;
        MessageSlot slot;
        unsigned long size = 0;
        while (caller.outgoingChannel()->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 0))
            left.push_back(slot.base.selector);
        return left;
    }

    struct Ends {
        LocalProxy caller { Settings() };
        LocalProxy server { Settings() };
    };
    // Gone before TearDown looks for leftovers.
    std::optional<Ends> ends { std::in_place };
    LocalProxy& caller = ends->caller;
    LocalProxy& server = ends->server;
};

// More one-way records of selectors the server does not handle than the caller's response queue has
// slots, with no call between: none is answered, so none fills that queue or holds up the serving,
// and the call after them gets its answer.
TEST_F(TwoEnds, TwentyUnknownOneWayRecordsThenACall)
{
    // One-way records of the table the server has no handler for, and selectors outside it.
    const std::vector<int32_t> selectors = { 4, 5, 19, 23, 2, 99, 21, 25, 1000, -7 };
    std::atomic<int> served { 0 };
    std::atomic<bool> servingEnded { false };
    std::string servingFailure;
    std::thread serving([&] {
        servingFailure = FailureText([&] {
            for (int idle = 0; served < 21 && idle < 50;)
                served += server.ServeOne(100) ? 1 : (++idle, 0);
        });
        servingEnded = true;
    });
    ConsoleCapture console;
    std::string callerFailure = FailureText([&] {
        for (int i = 0; i < 20; ++i) {
            msgValueRecord<0> record;
            record.selector = selectors[i % selectors.size()];
            caller.sendMessage(record);
        }
    });
    // The call comes only once all twenty are served: nothing of the caller's drains its response
    // queue before.
    for (int wait = 0; wait < 300 && served < 20 && !servingEnded; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(served, 20) << "the serving stopped before the twenty were served";
    // Without a server the call would wait for ever: this end's peer counts as running.
    if (callerFailure.empty() && !servingEnded)
        callerFailure = FailureText([&] { caller.callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    serving.join();
    console.Stop();
    EXPECT_EQ(callerFailure, "");
    EXPECT_EQ(servingFailure, "");
    EXPECT_EQ(served, 21);
    EXPECT_EQ(server.logged.size(), 20u);
    for (const std::string& line : server.logged)
        EXPECT_NE(line.find("it expects no answer."), std::string::npos) << line;
    EXPECT_EQ(console.Count("Dropped a response to no request of this end (selector 100)."), 0);
    EXPECT_EQ(LeftForTheCaller(), std::vector<int32_t>());
    EXPECT_FALSE(caller.isBroken());
}

// A third process posts a call the server does not know into the caller's request queue; its
// refusal lands on the caller's response queue while one of the caller's threads waits there for
// the answer to its own call, which comes after it.
TEST_F(TwoEnds, ARefusalLandingWhileAnotherThreadWaitsIsNotThatCallsAnswer)
{
    const MessageSlot stray = SlotToPost(&kUnknownCall, 4, true);
    ASSERT_TRUE(caller.outgoingChannel()->timedSendRequest(stray.bytes, sizeof stray.bytes, 0));
    FirstWaitLatch waiting(caller.outgoingChannel()->responseQueue().queue());
    ConsoleCapture console;
    std::string failure = "not called";
    std::thread call([&] {
        failure = FailureText([&] { caller.callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    });
    const bool callWaited = waiting.WaitMs(5000);
    EXPECT_TRUE(callWaited) << "the call did not start to wait for its answer";
    // The stray call first, then the ping.
    EXPECT_TRUE(server.ServeOne(1000));
    EXPECT_TRUE(server.ServeOne(1000));
    call.join();
    console.Stop();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(server.logged, std::vector<std::string>({ "Refused a request with the unknown selector 98." }));
    EXPECT_EQ(console.Count("Dropped a response to no request of this end (selector 99)."), 1);
    EXPECT_EQ(LeftForTheCaller(), std::vector<int32_t>());
}

// A call of this end that the server does not know gets its refusal at once: a value record's
// answer carries the failure code; an answer of the request's own record type is a failure.
TEST_F(TwoEnds, ACallTheServerDoesNotKnowIsRefusedAtOnce)
{
    std::thread serving([&] {
        for (int i = 0; i < 2; ++i)
            server.ServeOne(5000);
    });
    int32_t value = 0;
    EXPECT_EQ(FailureText([&] {
        value = caller
                    .callRemoteFunction<msgGetParametersSize, msgGetParametersSizeResponse>(
                        msgGetParametersSize())
                    ->value;
    }),
        "");
    EXPECT_EQ(value, -1);
    auto pick = std::async(std::launch::async, [&] {
        return FailureText([&] { caller.callRemoteFunction<msgPickColor, msgPickColor>(msgPickColor()); });
    });
    if (pick.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ADD_FAILURE() << "the refusal did not end the call within 3 s";
        // This end's peer counts as running: without an answer the call would wait for ever.
        const msgPickColor rescue;
        caller.outgoingChannel()->timedSendResponse(&rescue, sizeof rescue, 1000);
    }
    EXPECT_EQ(pick.get(), "Unexpected selector received.");
    serving.join();
    EXPECT_FALSE(caller.isBroken());
}

// The liveness of the peer is checked every second of a response wait, as shipped: a peer that died
// is seen long before a live peer's silence would be reported.
TEST_F(Connection, APeerThatDiesDuringALongWaitIsSeenWithinTheLivenessInterval)
{
    ConnectionSettings settings = QuickSettings();
    settings.responseWaitMs = 8000;
    settings.livenessCheckMs = ConnectionSettings().livenessCheckMs;
    auto session = Start({ "--serve", "--kill-on=30" }, settings);
    ConsoleCapture console;
    auto failure = std::async(std::launch::async, [&] {
        return FailureText([&] {
            session->server().proxy().callRemoteFunction<msgConvertColor, msgConvertColor>(
                RgbToGray(1, 2, 3));
        });
    });
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(4)), std::future_status::ready)
        << "the dead peer was not noticed within 4 s";
    console.Stop();
    EXPECT_EQ(failure.get(), "The remote process is not running.");
    EXPECT_EQ(console.Count("The remote process is running but is not responding."), 0);
    EXPECT_TRUE(session->server().proxy().isBroken());
}

// ---- Waits that meet: an end that waits on its peer takes the peer's requests meanwhile.

// Both ends of a connection in this process: the caller's channel and the peer's, each end
// reading the other's. The test plays the peer by hand on its channel.
class WaitingEnds : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        ipctest::PrivateRuntimeDirTest::SetUp();
        ConnectionSettings settings;
        settings.responseWaitMs = 100;
        settings.messagePostMs = settings.requestPostMs = settings.responsePostMs = 2000;
        settings.lockTimeoutMs = 2000;
        caller.emplace(settings);
        caller->UseChannel(UniqueName(), UniqueName());
        caller->UsePeerChannel(UniqueName(), UniqueName());
        caller->mapSelectorToFunction(msgProgressAndAbort::kSelector,
            [this](msgBase* record) { served.push_back(ReadRecord<msgProgressAndAbort>(record).done); });
    }
    void TearDown() override
    {
        caller.reset();
        ipctest::PrivateRuntimeDirTest::TearDown();
    }
    ProxyChannel& own() { return *caller->outgoingChannel(); }
    ProxyChannel& peer() { return *caller->incomingChannel(); }

    // The peer posts a record on its request queue as an end of this system posts it.
    template <typename T> void PeerPosts(const T& record, bool call)
    {
        const MessageSlot slot = SlotToPost(&record, sizeof record, call);
        ASSERT_TRUE(peer().timedSendRequest(slot.bytes, sizeof slot.bytes, 1000));
    }
    static msgProgressAndAbort Progress(int32_t done)
    {
        msgProgressAndAbort record;
        record.done = done;
        record.total = 1000;
        return record;
    }
    // The peer's next answer of its own calls, within three seconds: selector and value.
    std::vector<int32_t> PeerAnswer()
    {
        MessageSlot slot;
        unsigned long size = 0;
        if (!peer().timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 3000))
            return {};
        return { slot.base.selector, ReadRecord<msgValueRecord<0>>(&slot.base).value };
    }

    std::optional<LocalProxy> caller;
    std::vector<int32_t> served;
};

// The caller's call waits while the peer posts two one-way records and then a call of its own, and
// answers the caller only once its call is answered: the caller refuses the peer's call as busy,
// gets its own answer, and serves the kept records afterwards, first and in their order.
TEST_F(WaitingEnds, ACallRefusesThePeersCallAsBusyAndKeepsItsRecordsInOrder)
{
    PeerPosts(Progress(1), false);
    PeerPosts(Progress(2), false);
    PeerPosts(RgbToGray(1, 2, 3), true);
    std::vector<int32_t> refusal;
    std::thread peerEnd([&] {
        refusal = PeerAnswer();
        // Answers the caller's ping whatever came, so that a caller that did not refuse still ends.
        MessageSlot slot;
        unsigned long size = 0;
        if (own().timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 3000))
            own().timedSendResponse(&msgPingResponse::kSelector, 4, 1000);
    });
    const std::string failure
        = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    peerEnd.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(refusal, std::vector<int32_t>({ msgConvertColor::kSelector + 1, -1 }));
    EXPECT_EQ(caller->logged,
        std::vector<std::string>(
            { "Refused a request with selector 30 while this end waits for the peer." }));
    EXPECT_TRUE(served.empty()) << "a kept record was served inside the wait";
    PeerPosts(Progress(3), false);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(caller->ServeOne(0));
    EXPECT_FALSE(caller->ServeOne(0));
    EXPECT_EQ(served, std::vector<int32_t>({ 1, 2, 3 }));
}

// A post that waits for room in the caller's full queue waits on the peer too: the peer's call is
// refused meanwhile, and the post goes out once the peer takes a record.
TEST_F(WaitingEnds, APostWaitingForRoomRefusesThePeersCallAsBusy)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(caller->postOrDrop(Progress(i)));
    ASSERT_FALSE(caller->postOrDrop(Progress(10))) << "the queue is not full";
    PeerPosts(RgbToGray(1, 2, 3), true);
    std::vector<int32_t> refusal;
    std::thread peerEnd([&] {
        refusal = PeerAnswer();
        // Makes room whatever came.
        MessageSlot slot;
        unsigned long size = 0;
        own().timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 0);
    });
    const std::string failure = FailureText([&] { caller->sendMessage(Progress(11)); });
    peerEnd.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(refusal, std::vector<int32_t>({ msgConvertColor::kSelector + 1, -1 }));
    EXPECT_FALSE(caller->isBroken());
}

// A farewell of the peer (it quits: it answers nothing more) ends a call's wait and makes later
// calls and posts fail at once, until the peer's next record comes; the farewell itself is served
// in its turn.
TEST_F(WaitingEnds, APeersFarewellEndsTheWaitAndTheCallsAfterIt)
{
    caller->SetFarewells({ msgQuit::kSelector });
    std::vector<std::string> quits;
    caller->mapSelectorToFunction(msgQuit::kSelector, [&](msgBase*) { quits.push_back("quit"); });
    PeerPosts(Progress(1), false);
    PeerPosts(msgQuit(), false);
    const std::string wait
        = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    EXPECT_EQ(wait, "The remote process has ended the exchange.");
    EXPECT_TRUE(caller->peerHasLeft());
    EXPECT_FALSE(caller->isBroken());
    // The ping of the ended wait is taken away, as the peer would never have read it.
    MessageSlot slot;
    unsigned long size = 0;
    ASSERT_TRUE(own().timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 0));
    EXPECT_EQ(FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); }),
        "The remote process has ended the exchange.");
    EXPECT_EQ(
        FailureText([&] { caller->sendMessage(Progress(5)); }), "The remote process has ended the exchange.");
    EXPECT_FALSE(own().timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 0)) << "something was posted";
    EXPECT_TRUE(caller->ServeOne(0));
    EXPECT_TRUE(caller->ServeOne(0));
    EXPECT_EQ(served, std::vector<int32_t>({ 1 }));
    EXPECT_EQ(quits.size(), 1u);
    EXPECT_TRUE(caller->peerHasLeft());
    // A record of the peer after its farewell: it is back.
    PeerPosts(Progress(2), false);
    EXPECT_TRUE(caller->ServeOne(0));
    EXPECT_FALSE(caller->peerHasLeft());
    EXPECT_EQ(FailureText([&] { caller->sendMessage(Progress(6)); }), "");
}

// The peer answers the caller's ping once it has read it, whatever came before.
void AnswerThePing(ProxyChannel& own)
{
    MessageSlot slot;
    unsigned long size = 0;
    if (own.timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 3000))
        own.timedSendResponse(&msgPingResponse::kSelector, 4, 1000);
}

// A call of another thread than the serving one (a render's, a preview's) waits while the serving
// thread is free: the peer's call that comes meanwhile is the serving thread's to answer, not
// refused as busy by the other thread's wait.
TEST_F(WaitingEnds, AnotherThreadsWaitLeavesThePeersCallToTheServingThread)
{
    caller->mapSelectorToFunction(msgConvertColor::kSelector, [this](msgBase* record) {
        msgConvertColor answer = ReadRecord<msgConvertColor>(record);
        answer.color[0] = 587;
        caller->sendResponse(answer);
    });
    PeerPosts(RgbToGray(1, 2, 3), true);
    FirstWaitLatch waiting(own().responseQueue().queue());
    std::string failure = "not called";
    std::thread render([&] {
        failure = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    });
    EXPECT_TRUE(waiting.WaitMs(3000)) << "the render thread's call did not start to wait for its answer";
    // This thread made the end: it serves.
    EXPECT_TRUE(caller->ServeOne(1000)) << "the peer's call was not left to the serving thread";
    MessageSlot slot;
    unsigned long size = 0;
    ASSERT_TRUE(peer().timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 3000))
        << "the peer's call was not answered";
    EXPECT_EQ(slot.base.selector, msgConvertColor::kSelector) << "the peer's call was refused";
    EXPECT_EQ(ReadRecord<msgConvertColor>(&slot.base).color[0], 587);
    AnswerThePing(own());
    render.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(caller->logged, std::vector<std::string>());
}

// The peer's call is refused as busy while the peer's response queue is full (of answers a third
// process's records drew, say): the refusal waits for room and reaches the peer once it reads
// its queue, so that the peer's call ends instead of waiting for ever.
TEST_F(WaitingEnds, ABusyRefusalWaitsForRoomInThePeersFullQueue)
{
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t stale[2] = { 100, i };
        ASSERT_TRUE(peer().timedSendResponse(stale, sizeof stale, 0));
    }
    PeerPosts(RgbToGray(1, 2, 3), true);
    std::promise<void> held;
    std::future<void> heldFuture = held.get_future();
    std::atomic<bool> told { false };
    caller->onLogged = [&](const std::string& line) {
        if (line.find("waits for room") != std::string::npos && !told.exchange(true))
            held.set_value();
    };
    std::vector<int32_t> refusal;
    bool wasHeld = false;
    std::thread peerEnd([&] {
        wasHeld = heldFuture.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        // The peer's wait reads its queue: the ten answers of no call of its own, then its refusal.
        for (int i = 0; i < 10; ++i)
            PeerAnswer();
        refusal = PeerAnswer();
        AnswerThePing(own());
    });
    const std::string failure
        = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    peerEnd.join();
    EXPECT_TRUE(wasHeld) << "the refusal was not held for room within 3 s";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(refusal, std::vector<int32_t>({ msgConvertColor::kSelector + 1, -1 }))
        << "the refusal did not reach the peer";
    EXPECT_EQ(caller->logged,
        std::vector<std::string>({ "Refused a request with selector 30 while this end waits for the peer; "
                                   "the refusal waits for room in the peer's queue." }));
}

// A wait keeps at most 64 one-way records of the peer for the serving after it; a 65th is dropped
// with a line. The peer's call after the records tells, by its refusal, that the wait has taken
// them all before the peer answers.
TEST_F(WaitingEnds, AWaitKeepsAtMost64RecordsForTheServingAfterIt)
{
    const std::string busy = "Refused a request with selector 30 while this end waits for the peer.";
    const std::string dropped
        = "Dropped a record with selector 33: too many records wait for the end of this end's wait.";
    for (const int count : { 64, 65 }) {
        SCOPED_TRACE(std::to_string(count) + " records");
        served.clear();
        caller->logged.clear();
        std::vector<int32_t> refusal;
        std::thread peerEnd([&] {
            for (int i = 1; i <= count; ++i)
                PeerPosts(Progress(i), false);
            PeerPosts(RgbToGray(1, 2, 3), true);
            refusal = PeerAnswer();
            AnswerThePing(own());
        });
        const std::string failure
            = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
        peerEnd.join();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(refusal, std::vector<int32_t>({ msgConvertColor::kSelector + 1, -1 }));
        EXPECT_EQ(caller->logged,
            count > 64 ? std::vector<std::string>({ dropped, busy }) : std::vector<std::string>({ busy }));
        for (int turn = 0; turn <= count && caller->ServeOne(0); ++turn) { }
        std::vector<int32_t> expected(64);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(served, expected);
    }
}

// The peer answers the call and then says farewell, and both are there when the call's wait looks:
// the answer, which came first, is the call's.
TEST_F(WaitingEnds, AnAnswerThatCameBeforeTheFarewellIsTheCallsAnswer)
{
    caller->SetFarewells({ msgQuit::kSelector });
    caller->mapSelectorToFunction(msgQuit::kSelector, [](msgBase*) {});
    // The caller's queue is full, so that its post waits for room. At the post's first poll the
    // peer takes a record, answers and says farewell: the wait for the answer then finds both.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(caller->postOrDrop(Progress(i)));
    NamedCondition& room = own().requestQueue().queue().condition();
    std::atomic<bool> peerActed { false };
    room.setPollHooks(nullptr, [&](unsigned microseconds) {
        if (!peerActed.exchange(true)) {
            MessageSlot slot;
            unsigned long size = 0;
            own().timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 0);
            own().timedSendResponse(&msgPingResponse::kSelector, 4, 0);
            PeerPosts(msgQuit(), false);
        }
        usleep(microseconds);
    });
    const std::string failure
        = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
    room.setPollHooks(nullptr, nullptr);
    EXPECT_TRUE(peerActed) << "the call's post did not wait for room";
    EXPECT_EQ(failure, "") << "the answer that came before the farewell was thrown away";
    EXPECT_TRUE(caller->peerHasLeft());
}

// A record of a farewell's selector but not of its length is no farewell, whether served or taken
// by a call's wait: the peer has not left, and the record is dropped with a line.
TEST_F(WaitingEnds, AFarewellOfTheWrongLengthIsNoFarewell)
{
    caller->SetFarewells({ msgQuit::kSelector });
    int quits = 0;
    caller->mapSelectorToFunction(msgQuit::kSelector, [&](msgBase*) { ++quits; });
    const msgValueRecord<msgQuit::kSelector> longQuit;
    {
        SCOPED_TRACE("served");
        PeerPosts(longQuit, false);
        EXPECT_TRUE(caller->ServeOne(0));
        EXPECT_FALSE(caller->peerHasLeft());
    }
    {
        SCOPED_TRACE("taken by a call's wait");
        // There before the call: its wait takes it before it looks for the answer.
        PeerPosts(longQuit, false);
        std::thread peerEnd([&] { AnswerThePing(own()); });
        const std::string failure
            = FailureText([&] { caller->callRemoteFunction<msgPing, msgPingResponse>(msgPing()); });
        peerEnd.join();
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(caller->peerHasLeft());
        EXPECT_TRUE(caller->ServeOne(0));
    }
    EXPECT_EQ(quits, 0);
    const std::string dropped = "Dropped a record with selector 24 of 8 bytes, not the 4 of its type.";
    EXPECT_EQ(caller->logged, std::vector<std::string>({ dropped, dropped }));
}

// Two real ends whose calls meet: the stand-in asks for the parameters' size after the dialog's OK,
// and this end, before it answers, asks the stand-in to convert a colour. The stand-in's wait
// refuses that call as busy, this end then answers, and the run goes on to its end.
TEST_F(Connection, CallsOfTwoProcessesThatMeetNeverWaitOnEachOther)
{
    auto session = Start({ "--size=8x6" });
    ipctest::ScriptedServer& server = session->server();
    ClientProxy& proxy = server.proxy();
    server.onRecord = [&proxy](const ipctest::ReceivedRecord& record) {
        if (record.selector == msgShowUI::kSelector) {
            proxy.sendMessage(msgOnOK());
        } else if (record.selector == msgRenderAll::kSelector) {
            msgFinishedRenderingImage finished;
            finished.imageId = 1;
            proxy.sendMessage(finished);
        }
    };
    std::string failure = "the stand-in did not ask";
    const int standIn = session->standInPid();
    proxy.mapSelectorToFunction(msgGetParametersSize::kSelector, [&](msgBase*) {
        // A stand-in that never answers is killed after three seconds, so that a mutual wait fails
        // the test instead of hanging it.
        std::atomic<bool> answered { false };
        std::thread guard([&] {
            for (int wait = 0; wait < 300 && !answered; ++wait)
                usleep(10000);
            if (!answered)
                kill(standIn, SIGKILL);
        });
        failure = FailureText(
            [&] { proxy.callRemoteFunction<msgConvertColor, msgConvertColor>(RgbToGray(1, 2, 3)); });
        answered = true;
        guard.join();
        proxy.sendResponse(msgGetParametersSizeResponse());
    });
    const std::vector<std::string> lines = session->ServeToEnd();
    EXPECT_EQ(failure, "Unexpected selector received.")
        << "the stand-in's refusal of a call that met its own";
    EXPECT_TRUE(Contains(lines, "answer 14 0"));
    EXPECT_TRUE(Contains(lines, "result 0"));
    EXPECT_TRUE(WIFEXITED(session->exitStatus()) && WEXITSTATUS(session->exitStatus()) == 0);
    EXPECT_FALSE(proxy.isBroken());
}
