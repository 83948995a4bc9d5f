// The plug-in and a real server process: the scripted server staged as the server package in a
// temporary product folder. Launch and its refusals, attach, detach and quit, the records that
// describe the host, parameters both ways, and the serving loop with a server that ends or dies.
#include "base/FilterParameters.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedObjectNames.h"
#include "plugin/filter/FilterGlobals.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/tests/CurrentRecord.h"
#include "testing/ipc/ConsoleCapture.h"
#include "testing/ipc/PrivateRuntimeDir.h"
#include "testing/ipc/StagedServerPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ipctest::ServerPackageOptions;

// Matches whole lines only, so a log entry with extra payload bytes after the expected text does
// not count as found.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Compares from the first character. The callers end the prefix with a space, as in "recv 9 ", so
// that message numbers such as 90 are not counted too.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
        [&prefix](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; }));
}

// Gives two lower-case digits for each byte, high half first, the form in which the server's log
// shows payloads: the bytes 1a 00 become "1a00".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Copies the four bytes in the machine's own order. The caller must have sized the buffer to at
// least offset + 4, because nothing here grows it.
void Put(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The parameters come in the order left, top, right, bottom, but the record holds left, right,
// top, bottom. Sixteen bytes are written from the offset on.
void PutRect(std::vector<uint8_t>& bytes, size_t offset, int left, int top, int right, int bottom)
{
    Put(bytes, offset, left);
    Put(bytes, offset + 4, right);
    Put(bytes, offset + 8, top);
    Put(bytes, offset + 12, bottom);
}

// Turns an expected exception into text that a single EXPECT_EQ can compare. A call that returns
// normally gives "no failure", so a missing exception shows up as a mismatch. Exceptions not
// derived from std::runtime_error pass through and fail the test by themselves.
std::string FailureText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "no failure";
}

// Gives each test an empty product folder inside the private runtime folder and checks at the end
// that neither server processes nor semaphores remain. Tests create their proxies through Make,
// because the semaphore check only looks for names recorded there or added to the list by hand.
class ServerLink : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the product folder is placed below its runtime folder.
        PrivateRuntimeDirTest::SetUp();
        product = runtimeDir() + "/product";
        fs::create_directories(product);
        setenv("TOLVAN_SHARE_DIR", product.c_str(), 1);
        // These two are globals that outlive a test, so a value set by an earlier test must not
        // carry over.
        show_dialogs = false;
        RemoteResult = 0;
    }

    void TearDown() override
    {
        // Every server this test started has ended and has been reaped.
        for (int wait = 0; wait < 300 && !ServerProxy::ServersNotYetReaped().empty(); ++wait) {
            // Up to 300 rounds with pauses of 10 ms give the servers about three seconds to end by
            // themselves. The second look at the list avoids a pause once the last one is gone.
            ServerProxy::ReapFinishedServers();
            if (!ServerProxy::ServersNotYetReaped().empty())
                usleep(10000);
        }
        const std::vector<int> left = ServerProxy::ServersNotYetReaped();
        EXPECT_TRUE(left.empty()) << "a server process was left";
        for (int pid : left) {
            // A survivor has already failed the test. It is killed and waited for here so that it
            // cannot disturb the tests that follow.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ServerProxy::ReapFinishedServers();
        // Checked only after the processes are gone, because a server that is still running may
        // rightly hold its semaphores.
        EXPECT_EQ(LeftSemaphores(), std::vector<std::string>()) << "semaphores left behind";
        // An empty function takes back the stepping clock that the tests with a killed server
        // install.
        ServerProxy::SetSecondsClockForTests({});
        unsetenv("TOLVAN_SHARE_DIR");
        PrivateRuntimeDirTest::TearDown();
    }

    // The receive time is short so that polling returns quickly, while the ten seconds for a
    // response leave a slow machine enough time to start a real process.
    static ConnectionSettings Settings()
    {
        ConnectionSettings settings;
        settings.pluginReceiveMs = 20;
        settings.responseWaitMs = 10000;
        settings.lockTimeoutMs = 5000;
        return settings;
    }

    // Works for a bare ServerProxy and for FilterGlobals alike. The name is recorded at once, so
    // the semaphore check covers the proxy even if connecting fails or the test stops early.
    template <typename Proxy> std::unique_ptr<Proxy> Make()
    {
        auto proxy = std::make_unique<Proxy>(Settings());
        names.push_back(proxy->serverName());
        return proxy;
    }

    void Stage(const ServerPackageOptions& options = {})
    {
        ipctest::StageServerPackage(product, TOLVAN_SCRIPTED_SERVER, options);
    }
    void Script(const std::vector<std::string>& lines) { ipctest::WriteServerScript(product, lines); }
    std::vector<std::string> Log(int pid) const { return ipctest::ReadServerLog(product, pid); }
    // The canonical path has its symbolic links resolved, so it can be compared with the path that
    // was launched. It throws if the program has not been staged.
    std::string Program() const
    {
        return fs::canonical(product + "/TolvanApp.app/Contents/Linux/TolvanApp").string();
    }

    // Waits until the server has ended, then reaps it.
    static void WaitForEnd(int pid)
    {
        // About three seconds at most. Running out of time is recorded as a failure without an
        // exception, so the test goes on and TearDown still deals with the process.
        for (int wait = 0; wait < 300; ++wait) {
            ServerProxy::ReapFinishedServers();
            const auto running = ServerProxy::ServersNotYetReaped();
            if (std::find(running.begin(), running.end(), pid) == running.end())
                return;
            usleep(10000);
        }
        ADD_FAILURE() << "the server " << pid << " did not end";
    }

    // Semaphores of the channels of this test's server names.
    std::vector<std::string> LeftSemaphores() const
    {
        std::vector<std::string> left;
        std::error_code error;
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            for (const std::string& name : names)
                for (const char* prefix : { "sem.qvipcreq", "sem.qvipcrsp" })
                    if (file.rfind(prefix + name, 0) == 0)
                        left.push_back(file);
        }
        return left;
    }

    std::string product;
    std::vector<std::string> names;
};

TEST_F(ServerLink, ConnectStartsTheServerWithItsArgumentsAndPings)
{
    Stage();
    auto proxy = Make<ServerProxy>();
    // Capture has to begin before connect, as the line about the launched program is counted
    // further down.
    ipctest::ConsoleCapture console;
    proxy->connect();
    const int pid = proxy->remoteProcessId();
    const std::string self = std::to_string(getpid());

    const ServerProxy::LaunchRequest& launch = proxy->lastLaunch();
    EXPECT_EQ(launch.identifier, "com.quorvane.tolvan3");
    EXPECT_EQ(launch.program, Program());
    // As usual for a process, the first argument is the program itself. The server name and this
    // process's id tell the server which client it belongs to.
    EXPECT_EQ(launch.arguments,
        (std::vector<std::string> { Program(), "-server:" + proxy->serverName(), "-clientpid:" + self }));
    EXPECT_EQ(launch.flags, ServerProxy::kLaunchHidden);
    EXPECT_EQ(ServerProxy::ServersNotYetReaped(), std::vector<int> { pid });

    proxy->disconnect();
    WaitForEnd(pid);
    console.Stop();
    EXPECT_EQ(console.Count("Render server com.quorvane.tolvan3: " + Program()), 1);

    const std::vector<std::string> log = Log(pid);
    // The checks below index the log directly, so a shorter log has to stop the test here.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "args " + Program() + " -server:" + proxy->serverName() + " -clientpid:" + self);
    EXPECT_EQ(log[1], "stdin /dev/null");
    EXPECT_EQ(log[2], "fds 0 1 2") << "a descriptor of the host was inherited";
    // The payload begins with the message number as a little-endian 32-bit value: 24 is
    // hexadecimal 18, hence 18000000.
    EXPECT_TRUE(Contains(log, "recv 24 18000000"));
    EXPECT_EQ(log.back(), "end");

    // A run with dialogs asks for a visible new instance.
    show_dialogs = true;
    // The flag is set before the proxy is made and connected. SetUp clears it again for the next
    // test.
    auto visible = Make<ServerProxy>();
    visible->connect();
    EXPECT_EQ(visible->lastLaunch().flags, ServerProxy::kLaunchWithDialogs);
    visible->disconnect();
    WaitForEnd(visible->remoteProcessId());
}

// A host and its server both killed leave both channels and the server's buffers; the next run's
// start removes them, and what its own server uses stays.
TEST_F(ServerLink, ConnectRemovesWhatAKilledRunLeft)
{
    Stage();
    // The extra digit gives the vanished run a server name that differs from the bare token. It is
    // added to the list by hand because no proxy made by Make carries it.
    const std::string ended = token() + "9";
    names.push_back(ended);
    std::vector<std::string> left;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        // The child exists only to supply the id of a process that has certainly ended. It leaves
        // through _exit so that it neither runs the test program's exit handlers nor flushes its
        // copied output buffers.
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        const std::string suffix = ended + std::to_string(child);
        // The temporary is destroyed at the end of this statement. Giving up ownership first makes
        // it leave its shared objects behind, as a killed process would.
        ProxyChannel("qvipcreq" + suffix, "qvipcrsp" + suffix, true, 1000).setOwnership(false);
        for (const char* prefix : { "qvipcreq", "qvipcrsp" }) {
            left.push_back(prefix + suffix);
            left.push_back(prefix + suffix + "cond");
        }
    }
    for (const char* prefix : { "OutData", "CCOutBuffer", "CCInBuffer" }) {
        IPCMemoryBuffer buffer(prefix, ended, 64, true);
        // Without this the buffer would be removed at the end of the loop body and there would be
        // nothing left to clean up.
        buffer.SetOwner(false);
        left.push_back(buffer.GetName());
    }
    // Both times, last access and last change, go back sixty seconds, so the planted files look
    // older than anything the new run creates.
    const timeval minuteAgo[2] = { { time(nullptr) - 60, 0 }, { time(nullptr) - 60, 0 } };
    for (const std::string& file : left)
        utimes((sharedDir() + "/" + file).c_str(), minuteAgo);

    auto proxy = Make<ServerProxy>();
    proxy->connect();
    const std::vector<std::string> files = SharedFiles();
    for (const std::string& file : left)
        EXPECT_EQ(std::count(files.begin(), files.end(), file), 0) << file << " was left";
    EXPECT_FALSE(files.empty()) << "the new run's own channels stay";
    proxy->disconnect();
    WaitForEnd(proxy->remoteProcessId());
}

TEST_F(ServerLink, LaunchRefusesAnythingButTheServersPackage)
{
    // Each row spoils one thing in an otherwise complete package, so a refusal can be put down to
    // that one thing. A null product folder means the absolute path of the test's own folder.
    struct Case {
        const char* what;
        bool staged;
        ServerPackageOptions options;
        const char* productFolder; // relative to the test's folder, or as it stands when not absolute
    };
    ServerPackageOptions anotherIdentifier;
    anotherIdentifier.identifier = "com.quorvane.tolvan2";
    ServerPackageOptions noProgram;
    noProgram.copyProgram = false;
    ServerPackageOptions notExecutable;
    notExecutable.executableBit = false;
    ServerPackageOptions linkOut;
    linkOut.linkOutside = true;
    ServerPackageOptions pathOut;
    pathOut.executable = "../../TolvanApp";
    const Case cases[] = {
        { "no package", false, {}, nullptr },
        { "another identifier", true, anotherIdentifier, nullptr },
        { "a missing program", true, noProgram, nullptr },
        { "a program that is not executable", true, notExecutable, nullptr },
        { "a link out of the package", true, linkOut, nullptr },
        { "a path out of the package", true, pathOut, nullptr },
        { "a relative product folder", true, {}, "product" },
    };
    for (const Case& c : cases) {
        // Starts from an empty folder so that no program or log from the previous row can
        // influence this one.
        fs::remove_all(product);
        fs::create_directories(product);
        if (c.staged)
            Stage(c.options);
        setenv("TOLVAN_SHARE_DIR", c.productFolder ? c.productFolder : product.c_str(), 1);
        const std::string cwd = fs::current_path().string();
        // From here the relative name "product" does lead to the complete staged package. The
        // refusal in the last row is therefore due to the path being relative and not to a missing
        // folder.
        fs::current_path(runtimeDir()); // where a relative folder would be found
        auto proxy = Make<ServerProxy>();
        EXPECT_EQ(FailureText([&] { proxy->connect(); }), "Unable to launch server.") << c.what;
        fs::current_path(cwd);
        EXPECT_TRUE(proxy->lastLaunch().program.empty()) << c.what;
        EXPECT_EQ(proxy->remoteProcessId(), 0) << c.what;
        EXPECT_TRUE(ServerProxy::ServersNotYetReaped().empty()) << c.what;
        // The scripted server's files in the product folder begin with "server-", so finding one
        // would mean that a process was started despite the error. With a start position of 0,
        // rfind gives npos for every name without that beginning.
        for (const auto& entry : fs::directory_iterator(product))
            EXPECT_EQ(entry.path().filename().string().rfind("server-", 0), std::string::npos)
                << c.what << ": a server ran";
    }
    setenv("TOLVAN_SHARE_DIR", product.c_str(), 1);
}

TEST_F(ServerLink, AWaitingServerIsAttachedAndKeepsThePluginsChannel)
{
    Stage();
    std::string name;
    int pid = 0;
    {
        auto first = Make<ServerProxy>();
        first->connect();
        name = first->serverName();
        pid = first->remoteProcessId();
        // The proxy is destroyed right after this at the end of the block, so the checks below
        // also show that its destructor neither ends the server nor removes the channel.
        first->detach();
    }
    // The channel's name is made of the prefix, the server name and the id of the plug-in's
    // process, which here is the test itself.
    const std::string ownChannel = sharedDir() + "/qvipcreq" + name + std::to_string(getpid());
    EXPECT_TRUE(fs::exists(ownChannel)) << "the detached channel was removed";

    auto second = Make<ServerProxy>();
    EXPECT_TRUE(second->attach(name, pid));
    EXPECT_EQ(second->serverName(), name);
    EXPECT_TRUE(second->lastLaunch().program.empty()) << "attach launched a server";
    // The process is still a child of this test, so it stays on the list of servers to be reaped
    // although another proxy now talks to it.
    EXPECT_EQ(ServerProxy::ServersNotYetReaped(), std::vector<int> { pid });
    second->disconnect();
    // The proxy is destroyed before the folder is examined, so that nothing it may still hold is
    // mistaken for something the server left.
    second.reset();
    WaitForEnd(pid);
    EXPECT_EQ(SharedFiles(), std::vector<std::string>()) << "the server left the plug-in's channel";

    const std::vector<std::string> log = Log(pid);
    // Two little-endian values: 1a000000 is the message number 26, and 58020000 is hexadecimal
    // 258, which is 600.
    EXPECT_TRUE(Contains(log, "recv 26 1a00000058020000")) << "detach with 600 seconds";
    EXPECT_EQ(log.back(), "end");

    auto third = Make<ServerProxy>();
    EXPECT_EQ(FailureText([&] { third->attach(name, pid); }), "The remote process is not running.");
    EXPECT_TRUE(third->lastLaunch().program.empty());
    EXPECT_TRUE(ServerProxy::ServersNotYetReaped().empty());
    // The letter in the name leads to a different message from the one for an ended process,
    // although the process id is that of the same ended server.
    EXPECT_EQ(FailureText([&] { third->attach("12a", pid); }), "Invalid server name or client process id");
}

TEST_F(ServerLink, TheEnvironmentAndTheImageByteForByte)
{
    FakeDocument document(64, 48, 16, kImageModeRGB48, FakeDocument::Layer::Transparent);
    document.SelectRect(IntRect(10, 20, 30, 40));
    document.name = u"Bild \u00DC";
    CurrentRecord current(std::move(document));
    Stage();
    auto run = Make<FilterGlobals>();
    run->maskBuffer = std::make_unique<QVImageBuffer>(IntRect(10, 20, 30, 40), 1, 2);
    run->maskFromTransparency = true;
    scripting = true;
    run->connect();
    run->SendEnvironment();
    run->SendImage(IntRect(0, 0, 64, 48), IntRect(0, 0, 4000, 3000));
    // The name is changed in the host's document between two otherwise equal calls, so the second
    // record shows that it is read anew for each image. In UTF-16 it takes 600 bytes, more than
    // the 512 of the record's name field.
    current.host.Document().name = std::u16string(300, u'a'); // 600 bytes
    run->SendImage(IntRect(0, 0, 64, 48), IntRect(0, 0, 4000, 3000));
    run->disconnect();
    const int pid = run->remoteProcessId();
    WaitForEnd(pid);
    // SetUp does not reset this global, so the test does it itself.
    scripting = false;

    // The vector starts as zeros, so each byte not set below is expected to arrive as zero,
    // padding included. The first four bytes repeat the message number, as they do in the image
    // record.
    std::vector<uint8_t> environment(32);
    Put(environment, 0, 2);
    environment[5] = environment[6] = 1;
    environment[11] = 1;
    environment[12] = 1; // mask from transparency
    environment[13] = 1; // scripting
    environment[14] = 1;
    // Sets bytes 24, 26, 28 and 30 and leaves the odd ones at zero, which gives four pairs of ff
    // 00.
    for (size_t i = 24; i < 32; i += 2)
        environment[i] = 255;

    std::vector<uint8_t> image(576);
    Put(image, 0, 3);
    Put(image, 4, 1);
    image[8] = 2; // bytes per channel
    image[9] = 1; // has a mask
    image[10] = 1; // a selection exists
    // The name is expected in UTF-8, where the last letter takes two bytes: five characters before
    // it and two bytes make seven. The rest of the field stays zero.
    std::memcpy(image.data() + 11, "Bild \xC3\x9C", 7);
    // The name field covers bytes 11 to 522 and byte 523 stays zero. The three rectangles then
    // follow at steps of sixteen: 524, 540 and 556, ending at 572.
    PutRect(image, 524, 0, 0, 64, 48);
    PutRect(image, 540, 0, 0, 4000, 3000);
    PutRect(image, 556, 10, 20, 30, 40);
    image[572] = 0; // RGB
    image[573] = 3;
    image[574] = 1; // transparency
    std::vector<uint8_t> unnamed = image;
    // A name too long for the field is expected to leave it entirely zero, not to be cut off. All
    // other bytes must equal those of the first record.
    std::fill(unnamed.begin() + 11, unnamed.begin() + 523, uint8_t(0));

    const std::vector<std::string> log = Log(pid);
    EXPECT_TRUE(Contains(log, "recv 2 " + Hex(environment)));
    EXPECT_TRUE(Contains(log, "recv 3 " + Hex(image)));
    EXPECT_TRUE(Contains(log, "recv 3 " + Hex(unnamed)));
}

TEST_F(ServerLink, ParametersBothWays)
{
    Stage();
    // One entry for each kind of value: whole number, text, fraction and truth value. The
    // comparison below therefore checks the types as well as the contents.
    Script({ "param SSow i 4000", "param SEna s Tolvan Enlarge", "param SSso d 0.85", "param SSwl b 1" });
    auto run = Make<FilterGlobals>();
    run->connect();
    const PluginParameters expected
        = { { FourCharCode("SSow"), int32_t(4000) }, { FourCharCode("SEna"), std::string("Tolvan Enlarge") },
              { FourCharCode("SSso"), 0.85 }, { FourCharCode("SSwl"), true } };
    EXPECT_EQ(run->GetParameters(), expected);

    run->SetParameters({});
    run->SetParameters({ { FourCharCode("SSrw"), 12.5 }, { FourCharCode("SEna"), std::string("x") } });
    // The buffers that carried parameters must be gone while the connection is still open, not
    // only after disconnect.
    for (const std::string& file : SharedFiles())
        EXPECT_EQ(file.find("Params"), std::string::npos) << file << " outlived its request";
    run->disconnect();
    const int pid = run->remoteProcessId();
    WaitForEnd(pid);

    const std::vector<std::string> log = Log(pid);
    // SetParameters was called twice, so a count of one shows that the empty map caused no
    // message.
    EXPECT_EQ(CountPrefix(log, "recv 9 "), 1) << "an empty map was sent";
    EXPECT_TRUE(Contains(log, "params SEna=x;SSrw=12.5"));
}

TEST_F(ServerLink, ParameterRepliesThatGiveAnEmptyMap)
{
    Stage();
    // Each script has a parameter to offer, so an empty result comes from its second line: a size
    // of zero, a failing status, or a size of 2 MiB.
    const std::vector<std::vector<std::string>> scripts = {
        { "param SSow i 4000", "size 0" },
        { "param SSow i 4000", "status 1" },
        { "param SSow i 4000", "size 2097152" },
    };
    for (const auto& script : scripts) {
        Script(script);
        auto run = Make<FilterGlobals>();
        run->connect();
        // Capture begins after connect, so the launch message stays out of it.
        ipctest::ConsoleCapture console;
        EXPECT_TRUE(run->GetParameters().empty()) << script.back();
        console.Stop();
        if (script.back() == "size 2097152") {
            EXPECT_EQ(console.Count("The server's parameters of 2097152 bytes are not read"), 1);
        }
        run->disconnect();
        WaitForEnd(run->remoteProcessId());
    }
}

// A parameter blob of 1 MiB is read; one of a byte more is not asked for.
TEST_F(ServerLink, TheLargestParameterBlobIsReadAndOneByteMoreIsNot)
{
    Stage();
    // The sizes are 1048576 and 1048577, the last one accepted and the first one refused.
    for (const int size : { 1 << 20, (1 << 20) + 1 }) {
        SCOPED_TRACE(size);
        Script({ "param SSow i 4000", "size " + std::to_string(size) });
        auto run = Make<FilterGlobals>();
        run->connect();
        ipctest::ConsoleCapture console;
        const PluginParameters read = run->GetParameters();
        console.Stop();
        const std::string refusal
            = "The server's parameters of " + std::to_string(size) + " bytes are not read";
        if (size == 1 << 20) {
            // (The scripted server writes its few entries at the start of the buffer it was given.)
            ASSERT_EQ(read.count(FourCharCode("SSow")), 1u);
            EXPECT_EQ(read.at(FourCharCode("SSow")), PluginParameters::mapped_type(int32_t(4000)));
            EXPECT_EQ(console.Count(refusal), 0);
        } else {
            EXPECT_TRUE(read.empty());
            EXPECT_EQ(console.Count(refusal), 1);
        }
        run->disconnect();
        WaitForEnd(run->remoteProcessId());
    }
}

TEST_F(ServerLink, TheServingLoopEndsAfterTheRequestThatClearsTheFlag)
{
    CurrentRecord current(FakeDocument(8, 8));
    Stage();
    // All four messages answer the same request 22. The third is the one that ends the loop, so
    // the fourth is still waiting when the loop returns.
    Script(
        { "on 22 send 33 500 1000", "on 22 send 19 0 0 8 8", "on 22 send 23 0", "on 22 send 33 700 1000" });
    auto run = Make<FilterGlobals>();
    run->connect();
    run->SendImage(IntRect(0, 0, 8, 8), IntRect(0, 0, 8, 8));
    run->renderArea = IntRect(0, 0, 8, 8);
    // SetUp leaves this at 0, so it has to be something else beforehand for the 0 after the loop
    // to prove that a request cleared it.
    RemoteResult = 1;
    run->TriggerRendering();
    run->serveCallbacksUntilDone();
    EXPECT_EQ(RemoteResult, 0);
    ASSERT_EQ(current.host.Progress().size(), 1u);
    // The server's pair 500 and 1000 reaches the host as parts of ten thousand: 500 / 1000 * 10000
    // = 5000. In the same way 700 becomes 7000 below.
    EXPECT_EQ(current.host.Progress()[0].done, 5000);

    bool served = false;
    // The loop may have returned before the last message arrived, so an attempt that serves
    // nothing is repeated.
    for (int attempt = 0; attempt < 500 && !served; ++attempt)
        served = run->CheckAndServeOneCallback();
    EXPECT_TRUE(served) << "the progress after the end was lost";
    ASSERT_EQ(current.host.Progress().size(), 2u);
    EXPECT_EQ(current.host.Progress()[1].done, 7000);
    run->disconnect();
    WaitForEnd(run->remoteProcessId());
}

class KilledServer : public ServerLink {
protected:
    // Starts a server, kills it, and lets the seconds clock step on with every reading.
    std::unique_ptr<FilterGlobals> StartAndKill()
    {
        Stage();
        auto run = Make<FilterGlobals>();
        run->connect();
        // Installed after connect, so that starting the server still runs on real time. Every
        // reading returns one second more, 1000, 1001 and so on, so waits measured with this clock
        // run out after a few readings.
        ServerProxy::SetSecondsClockForTests([seconds = std::int64_t(1000)]() mutable { return seconds++; });
        // The test does not reap the process here. Noticing its end and collecting it is left to
        // the run under test.
        kill(run->remoteProcessId(), SIGKILL);
        return run;
    }
    // The run ends; the dead server's channel goes with it.
    static void CleanUp(std::unique_ptr<FilterGlobals> run) { run.reset(); }

    // Creates an empty file in the shared-memory folder.
    void Plant(const std::string& name) const
    {
        FILE* file = std::fopen((sharedDir() + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr) << name;
        std::fclose(file);
    }
};

TEST_F(KilledServer, EndsTheServingLoop)
{
    auto run = StartAndKill();
    EXPECT_EQ(FailureText([&] { run->serveCallbacksUntilDone(); }), "The remote process is not running.");
    EXPECT_TRUE(ServerProxy::ServersNotYetReaped().empty()) << "the dead server was not reaped";
    CleanUp(std::move(run));
}

TEST_F(KilledServer, ClosesThePlaceholderWindow)
{
    auto run = StartAndKill();
    EXPECT_EQ(
        FailureText([&] { run->ShowWindowAndServeCallbacks(0); }), "The remote process is not running.");
    // The window's state belongs to the class and not to the run, so it can be checked while the
    // run still exists, and it must be down although the call was left by an exception.
    EXPECT_FALSE(ServerProxy::PlaceholderWindow().up);
    EXPECT_TRUE(ServerProxy::ServersNotYetReaped().empty());
    CleanUp(std::move(run));
}

// The dead server cannot remove what it made: the run removes its channel and its buffers
// (prefix, server name, running number) and leaves every other name alone.
TEST_F(KilledServer, TheRunsEndRemovesTheDeadServersChannelAndBuffers)
{
    auto run = StartAndKill();
    const std::string name = run->serverName();
    // Numbers of one and two digits, each written without a leading zero, are the form in which a
    // running number is accepted.
    const std::vector<std::string> buffers = { "OutData" + name + "0", "CCOutBuffer" + name + "12",
        "CCInBuffer" + name + "3", "In" + name + "0", "MaskBuffer" + name + "4" };
    // Near misses that must survive: a letter in place of the number, a number with a leading
    // zero, an unknown prefix, and no number at all.
    const std::vector<std::string> others
        = { "OutData" + name + "x", "OutData" + name + "01", "Other" + name + "0", "OutData" + name };
    // One of every kind of buffer a server makes.
    for (std::size_t kind = 0; kind < static_cast<std::size_t>(SharedObjectNames::Buffer::Count); ++kind) {
        if (!SharedObjectNames::IsServerBuffer(static_cast<SharedObjectNames::Buffer>(kind)))
            continue;
        const std::string head = SharedObjectNames::kBufferPrefixes[kind] + name;
        EXPECT_TRUE(std::any_of(buffers.begin(), buffers.end(),
            [&](const std::string& file) {
                return file.compare(0, head.size(), head) == 0
                    && std::isdigit(static_cast<unsigned char>(file[head.size()]));
            }))
            << "no fixture of " << head;
    }
    for (const auto& file : buffers)
        Plant(file);
    for (const auto& file : others)
        Plant(file);
    EXPECT_EQ(FailureText([&] { run->serveCallbacksUntilDone(); }), "The remote process is not running.");
    // The failed loop has only reported the dead server. The files are checked once the run itself
    // has been destroyed.
    run.reset();
    std::vector<std::string> left = SharedFiles();
    std::vector<std::string> expected = others;
    // The order of a folder's entries is not defined, so both lists are sorted. Comparing them
    // whole also shows that the server's channel is gone.
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const auto& file : others)
        std::remove((sharedDir() + "/" + file).c_str());
}

// A server left waiting that died: the next run's attach fails, and its end removes the server's
// channel and the plug-in's own, which the server had taken over.
TEST_F(KilledServer, AWaitingServerThatDiedLeavesNothingOnceTheAttachFailed)
{
    // StartAndKill is not used here, because the server has to be detached before it is killed.
    Stage();
    std::string name;
    int pid = 0;
    {
        auto first = Make<ServerProxy>();
        first->connect();
        name = first->serverName();
        pid = first->remoteProcessId();
        first->detach();
    }
    kill(pid, SIGKILL);
    // The dead process must be reaped before the attach. Until then its id would still exist as a
    // zombie.
    WaitForEnd(pid);
    // Stands in for a pixel buffer that the server had made before it died, so the final check
    // covers buffers as well as channels.
    Plant("OutData" + name + "0");
    auto second = Make<ServerProxy>();
    EXPECT_EQ(FailureText([&] { second->attach(name, pid); }), "The remote process is not running.");
    // The failed attach has to leave the proxy knowing the dead server's name, since the cleanup
    // is checked after its destruction.
    second.reset();
    EXPECT_EQ(SharedFiles(), std::vector<std::string>());
}

} // namespace
