// Every program the build makes, started as a user starts it (folders of its own, no display,
// nothing on standard input), under faults: outputs that are not regular files through both
// programs that write photographs, and a file-size limit and a reader that has gone through every
// program.
#include "app/PixelMemory.h"
#include "app/program/WindowlessBatch.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "render/TileSize.h"
#include "settings/SettingsFile.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/TestTimeLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace ImageFileFixtures;

const QString kApp = QStringLiteral(TOLVAN_APP_PROGRAM);
const QString kRender = QStringLiteral(TOLVAN_RENDER_PROGRAM);
const QString kHost = QStringLiteral(TOLVAN_HOST_PROGRAM);
const QString kInstaller = QStringLiteral(TOLVAN_INSTALLER_PROGRAM);
const QString kHelper = QStringLiteral(TOLVAN_HELPER_TEST_PROGRAM);

// The helper's exit status for a verb the file system refused (HelperCommand.h).
constexpr int kHelperFailed = 1;

// Where a program's standard output and error go: back to the test, or into a pipe whose reader
// has gone (`program 2>&1 | head -1` once head has ended).
enum class Streams { Captured, ReaderGone };

struct Outcome {
    bool finished = false;
    bool signalled = false;
    int exitCode = -1;
    int signal = 0;
    QString errors; // standard output and error, when captured

    std::string Describe() const
    {
        if (!finished)
            return "still running: " + errors.toStdString();
        return (signalled ? "killed by signal " + std::to_string(signal) : "exit " + std::to_string(exitCode))
            + ", said: " + errors.toStdString();
    }
};

// A started program. SIGPIPE and SIGXFSZ start at their default actions whatever this test's are,
// as from a shell, so a program that does not see to them itself dies of them; so does SIGHUP,
// unless it is started as nohup starts it (hangupIgnored).
class Started {
public:
    Started(const QString& program, const QStringList& arguments, const QString& folder,
        const QProcessEnvironment& environment, Streams streams, rlim_t fileSizeCap = 0,
        bool hangupIgnored = false)
    {
        std::vector<std::string> words { program.toStdString() };
        for (const QString& argument : arguments)
            words.push_back(QFile::encodeName(argument).toStdString());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (const QString& entry : environment.toStringList())
            variables.push_back(QFile::encodeName(entry).toStdString());
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int streamPipe[2] = { -1, -1 };
        if (::pipe2(streamPipe, O_CLOEXEC) != 0)
            return;
        if (streams == Streams::ReaderGone) {
            ::close(streamPipe[0]);
            streamPipe[0] = -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, streamPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, streamPipe[1], 2);
        const QByteArray where = QFile::encodeName(folder);
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        if (!hangupIgnored)
            sigaddset(&defaults, SIGHUP);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // The cap holds for this process only while the program starts (it inherits it); this
        // process writes nothing meanwhile.
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        if (fileSizeCap > 0) {
            rlimit capped = previous;
            capped.rlim_cur = fileSizeCap;
            ::setrlimit(RLIMIT_FSIZE, &capped);
        }
        // An ignored signal stays ignored in the program; this process ignores SIGHUP only while it
        // starts.
        struct sigaction hangup { };
        if (hangupIgnored) {
            struct sigaction ignore { };
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGHUP, &ignore, &hangup);
        }
        if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;
        if (hangupIgnored)
            ::sigaction(SIGHUP, &hangup, nullptr);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(streamPipe[1]);
        reader = streamPipe[0];
    }
    ~Started()
    {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (reader >= 0)
            ::close(reader);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t Pid() const { return pid; }

    // Waits at most limitMs for the program to say text (on either stream); false when it ended
    // or the time ran out first. What it said is kept for the outcome.
    bool WaitUntilSaid(const QByteArray& text, int limitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!said.contains(text) && std::chrono::steady_clock::now() < deadline) {
            if (!Drain())
                return said.contains(text);
            QThread::msleep(5);
        }
        return said.contains(text);
    }

    // Waits at most limitMs for the program to end; one still running then is killed.
    Outcome Finish(int limitMs)
    {
        Outcome outcome;
        if (pid <= 0) {
            outcome.errors = QStringLiteral("could not be started");
            return outcome;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        int status = 0;
        while (true) {
            Drain();
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                outcome.finished = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            QThread::msleep(10);
        }
        if (!outcome.finished) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        reaped = true;
        Drain();
        outcome.errors = QString::fromLocal8Bit(said);
        outcome.signalled = WIFSIGNALED(status);
        outcome.signal = outcome.signalled ? WTERMSIG(status) : 0;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

private:
    // Reads what the program has said so far without waiting; false once its streams have closed.
    bool Drain()
    {
        if (reader < 0)
            return false;
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(reader, chunk, sizeof chunk);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            said.append(chunk, int(got));
        }
    }

    pid_t pid = -1;
    int reader = -1;
    bool reaped = false;
    QByteArray said;
};

// A signal mask of a running process's /proc status ("SigIgn:" the signals it ignores, "SigCgt:"
// those it has handlers for); 0 when it cannot be read.
unsigned long long SignalMask(pid_t pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

unsigned long long IgnoredSignals(pid_t pid)
{
    return SignalMask(pid, "SigIgn:");
}

bool InMask(unsigned long long mask, int signalNumber)
{
    return (mask & (1ULL << (signalNumber - 1))) != 0;
}

class ProgramsUnderFaults : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : { "config", "data", "cache", "share", "home", "work/out" })
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
        QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Detail in every pixel, so that every program's output passes a small file-size limit.
        JpegSpec spec;
        spec.width = 400;
        spec.height = 300;
        spec.quality = 90;
        spec.sample = Detail8;
        ASSERT_TRUE(WriteFile(Work("a.jpg"), MakeJpeg(spec)));
    }

    QString Work(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? root.filePath("work") : root.filePath("work/" + relative);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = ChildProgramEnvironment(root.path());
        environment.insert("HOME", root.filePath("home"));
        return environment;
    }

    Outcome Run(const QString& program, const QStringList& arguments, Streams streams = Streams::Captured,
        rlim_t fileSizeCap = 0)
    {
        Started started(program, arguments, Work(), Environment(), streams, fileSizeCap);
        return started.Finish(kRunLimitMs);
    }

    // A run that renders one small photograph ends well within this on a busy machine (a few
    // seconds at most), longer under the sanitizers; a run still going then fails the test.
    static constexpr int kRunLimitMs = test_time::LimitMs(10000);
    QTemporaryDir root;
};

// What each output names, and what the batch and the render tool make of it. Neither ever puts a
// regular file in place of a device, a FIFO, a socket or a link loop (as root, a link to /dev/null
// once replaced the system's /dev/null), nor writes over its input through a hard link; a link
// named ".jpg" to an existing TIFF photograph gets TIFF bytes, as the file's own name says.
TEST_F(ProgramsUnderFaults, SpecialOutputsAreRefusedByBothToolsWithOneRule)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Work("fifo.jpg")).constData(), 0600), 0);
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(Work("socket.jpg"));
        ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
    }
    // As root a null device of the test's own, never the system's; another user cannot replace
    // /dev/null whatever the programs do.
    QString device = QStringLiteral("/dev/null");
    if (::geteuid() == 0) {
        device = Work("null-device");
        ASSERT_EQ(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    ASSERT_TRUE(QFile::link(device, Work("device.jpg")));
    ASSERT_TRUE(QFile::link("loop-b.jpg", Work("loop-a.jpg")));
    ASSERT_TRUE(QFile::link("loop-a.jpg", Work("loop-b.jpg")));
    ASSERT_EQ(::link(QFile::encodeName(Work("a.jpg")).constData(), QFile::encodeName(Work("hard.jpg")).constData()), 0);
    ASSERT_TRUE(QFile::link("notes.txt", Work("notes.jpg")));
    const auto kind = [](const QString& path) {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & S_IFMT) : -1;
    };

    const struct {
        const char* output;
        const char* refusal; // empty: written
    } cases[] = {
        { "device.jpg", "the output exists and is not a regular file" },
        { "fifo.jpg", "the output exists and is not a regular file" },
        { "socket.jpg", "the output exists and is not a regular file" },
        { "loop-a.jpg", "the output's symbolic links never end (Too many levels of symbolic links)" },
        { "notes.jpg", "the output is a link to '%1', whose name does not end in .jpg, .jpeg, .tif or .tiff" },
        { "hard.jpg", nullptr }, // the input: each tool says so in its own words
        { "photo.jpg", "" },
    };
    const QByteArray original = ReadFile(Work("a.jpg"));
    for (const bool batch : { true, false }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(batch ? "TolvanApp -no-ui -> " : "tolvan-render -> ") + c.output);
            const bool written = c.refusal && *c.refusal == '\0';
            if (written) {
                // A link named ".jpg" to the TIFF photograph it replaces.
                TiffSpec tiff;
                ASSERT_TRUE(WriteTiff(Work("photo.tif"), tiff));
                QFile::remove(Work("photo.jpg"));
                ASSERT_TRUE(QFile::link("photo.tif", Work("photo.jpg")));
            }
            const int before = kind(Work(c.output));
            const Outcome outcome = batch
                ? Run(kApp, { "-no-ui", "-f:a.jpg", QStringLiteral("-s:") + c.output })
                : Run(kRender, { "--threads", "2", "a.jpg", c.output, "SSrw=64" });
            ASSERT_TRUE(outcome.finished && !outcome.signalled) << outcome.Describe();
            if (written) {
                EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
                EXPECT_TRUE(ReadTiff(Work("photo.tif")).ok);
                EXPECT_TRUE(QFileInfo(Work("photo.jpg")).isSymLink());
                continue;
            }
            EXPECT_EQ(outcome.exitCode, batch ? 2 : 1) << outcome.Describe();
            // The batch names an output by its absolute path, the tool as it was given.
            const QString name = batch ? Work(c.output) : QString::fromLatin1(c.output);
            QString reason = c.refusal ? QString::fromLatin1(c.refusal) : QString();
            if (reason.contains(QLatin1String("%1")))
                reason = reason.arg(Work("notes.txt"));
            QString said;
            if (!c.refusal)
                said = batch ? "TolvanApp: Cannot write '" + name + "': it is one of the images to enlarge."
                             : "tolvan-render: " + name + ": the output is the input file";
            else
                said = batch ? "TolvanApp: Cannot write '" + name + "': " + reason + "."
                             : "tolvan-render: " + name + ": " + reason;
            EXPECT_TRUE(outcome.errors.contains(said)) << said.toStdString() << "\n" << outcome.Describe();
            EXPECT_EQ(kind(Work(c.output)), before);
        }
    }
    EXPECT_EQ(kind(device), int(S_IFCHR));
    EXPECT_EQ(ReadFile(Work("a.jpg")), original);
    EXPECT_FALSE(QFileInfo::exists(Work("notes.txt")));
}

// Each program that writes files, doing its work: under a file-size limit the write fails with the
// system's reason and the program's failure status; with its output and error streams into a pipe
// whose reader has gone, it does all its work and ends as it would otherwise.
TEST_F(ProgramsUnderFaults, EveryProgramReportsAFailedWriteAndOutlivesItsReader)
{
    // The command helper copies from its payload root into its target root.
    QTemporaryDir payload(QStringLiteral(TOLVAN_HELPER_TEST_DIR "/payload/faults-XXXXXX"));
    QTemporaryDir target(QStringLiteral(TOLVAN_HELPER_TEST_DIR "/root/faults-XXXXXX"));
    ASSERT_TRUE(payload.isValid() && target.isValid());
    ASSERT_TRUE(WriteFile(payload.filePath("plugin.bin"), QByteArray(256 * 1024, 'p')));

    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        QString output; // what a whole run makes
        int failedWrite; // the exit status under the file-size limit
        int readerGone; // the exit status with the streams' reader gone
    };
    const std::vector<Case> cases = {
        { "TolvanApp -no-ui", kApp, { "-no-ui", "a.jpg", "-s:out/app.jpg" }, Work("out/app.jpg"), 1, 0 },
        { "tolvan-render", kRender, { "--threads", "2", "a.jpg", "out/render.jpg" }, Work("out/render.jpg"), 1, 0 },
        { "tolvan-host", kHost, { TOLVAN_INVERT_PACKAGE, "a.jpg", "out/host.jpg" }, Work("out/host.jpg"), 1, 0 },
        { "the command helper", kHelper, { "cp", payload.filePath("plugin.bin"), target.filePath("plugin.bin") },
            target.filePath("plugin.bin"), kHelperFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome capped = Run(c.program, c.arguments, Streams::Captured, 4096);
        ASSERT_TRUE(capped.finished) << capped.Describe();
        EXPECT_FALSE(capped.signalled) << capped.Describe();
        EXPECT_EQ(capped.exitCode, c.failedWrite) << capped.Describe();
        EXPECT_TRUE(capped.errors.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << capped.Describe();
        QFile::remove(c.output);

        const Outcome unread = Run(c.program, c.arguments, Streams::ReaderGone);
        ASSERT_TRUE(unread.finished) << unread.Describe();
        EXPECT_FALSE(unread.signalled) << unread.Describe();
        EXPECT_EQ(unread.exitCode, c.readerGone) << unread.Describe();
        EXPECT_TRUE(QFileInfo(c.output).isFile()) << c.output.toStdString();
    }

    // The helper's session answers on its standard output: with no reader there it ends with its
    // failure status, not by the signal.
    const Outcome session = Run(kHelper, { "--session" }, Streams::ReaderGone);
    ASSERT_TRUE(session.finished) << session.Describe();
    EXPECT_FALSE(session.signalled) << session.Describe();
    EXPECT_EQ(session.exitCode, kHelperFailed) << session.Describe();
}

// The developer tools stopped by SIGTERM, SIGINT or SIGHUP (a closed terminal) while their
// temporary file is being written end as the batch does: with 130, the file they would have
// replaced as it was, no temporary left. Started under nohup, they leave SIGHUP ignored and still
// stop on SIGTERM.
TEST_F(ProgramsUnderFaults, BothToolsStoppedWhileTheySaveKeepTheOldFileAndLeaveNothing)
{
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
    };
    // Outputs large enough that their temporary is there for a good while: the render tool's for
    // its whole render, the host's for its save of a large canvas.
    const Case cases[] = {
        { "tolvan-render", kRender, { "--threads", "2", "a.jpg", "out/big.tif", "SSrw=8000", "SSrh=6000" } },
        { "tolvan-host", kHost, { "--canvas", "4000x3000", TOLVAN_INVERT_PACKAGE, "a.jpg", "out/big.tif" } },
    };
    struct Stop {
        const char* name;
        int signalNumber;
        bool hangupIgnored; // started as nohup starts it
    };
    const Stop stops[] = {
        { "SIGTERM", SIGTERM, false },
        { "SIGINT", SIGINT, false },
        { "SIGHUP", SIGHUP, false },
        { "SIGTERM under nohup", SIGTERM, true },
    };
    for (const Case& c : cases) {
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(c.name) + ", " + stop.name);
            ASSERT_TRUE(WriteFile(Work("out/big.tif"), "the old file"));
            Started started(
                c.program, c.arguments, Work(), Environment(), Streams::Captured, 0, stop.hangupIgnored);
            const auto temporaries = [this] {
                return QDir(Work("out")).entryList({ ".*.tmp*" }, QDir::Files | QDir::Hidden);
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (temporaries().isEmpty() && std::chrono::steady_clock::now() < deadline)
                QThread::usleep(500);
            ASSERT_FALSE(temporaries().isEmpty()) << "waited 10 s for the temporary file";
            // Its handlers are in place before it writes anything.
            EXPECT_EQ(InMask(IgnoredSignals(started.Pid()), SIGHUP), stop.hangupIgnored);
            EXPECT_EQ(InMask(SignalMask(started.Pid(), "SigCgt:"), SIGHUP), !stop.hangupIgnored);
            ::kill(started.Pid(), stop.signalNumber);
            const Outcome outcome = started.Finish(kRunLimitMs);
            ASSERT_TRUE(outcome.finished) << outcome.Describe();
            EXPECT_FALSE(outcome.signalled) << outcome.Describe();
            EXPECT_EQ(outcome.exitCode, 130) << outcome.Describe();
            EXPECT_EQ(QDir(Work("out")).entryList(QDir::Files | QDir::Hidden), QStringList { "big.tif" });
            EXPECT_EQ(ReadFile(Work("out/big.tif")), QByteArray("the old file"));
        }
    }
}

// A stop while the stand-in host's filter runs is the host's own cancel: the filter's next abort
// check answers stop, the filter answers its cancel (-128) and the host ends with 130, saying so,
// and writes nothing. The host holds before the filter's first tile for the test
// (TOLVAN_HOST_HOLD_WHILE_FILTERING); the filter has 35 tiles left then, and a host whose cancel
// did not follow the stop would see it run them all and answer 0.
TEST_F(ProgramsUnderFaults, TheHostStoppedWhileItsFilterRunsCancelsTheFilter)
{
    QProcessEnvironment environment = Environment();
    environment.insert("TOLVAN_HOST_HOLD_WHILE_FILTERING", "1");
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(::strsignal(signalNumber));
        Started started(kHost, { TOLVAN_INVERT_PACKAGE, "a.jpg", "out/host.tif" }, Work(), environment,
            Streams::Captured);
        ASSERT_TRUE(started.WaitUntilSaid("tolvan-host: filtering\n", kRunLimitMs))
            << "waited for the host to hold before the first tile: " << started.Finish(0).Describe();
        ::kill(started.Pid(), signalNumber);
        const Outcome outcome = started.Finish(kRunLimitMs);
        ASSERT_TRUE(outcome.finished) << outcome.Describe();
        EXPECT_FALSE(outcome.signalled) << outcome.Describe();
        EXPECT_EQ(outcome.exitCode, 130) << outcome.Describe();
        EXPECT_TRUE(outcome.errors.contains("tolvan-host: stopped; the filter answered -128; nothing was written\n"))
            << outcome.Describe();
        EXPECT_TRUE(QDir(Work("out")).isEmpty());
    }
}

// A batch of several photographs into `| head -1`: the first line is read, the others have nowhere
// to go, and every photograph is still rendered.
TEST_F(ProgramsUnderFaults, TheBatchRendersEveryPhotographAfterItsReaderHasGone)
{
    ASSERT_TRUE(QDir(Work()).mkpath("many"));
    for (const char* name : { "1.jpg", "2.jpg", "3.jpg" })
        ASSERT_TRUE(QFile::copy(Work("a.jpg"), Work(QStringLiteral("many/") + name)));
    const Outcome outcome = Run(kApp, { "-no-ui", "many" }, Streams::ReaderGone);
    ASSERT_TRUE(outcome.finished) << outcome.Describe();
    EXPECT_FALSE(outcome.signalled) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
    for (const char* name : { "1_tolvan.jpg", "2_tolvan.jpg", "3_tolvan.jpg" })
        EXPECT_TRUE(ReadJpeg(Work(QStringLiteral("many/") + name)).ok) << name;
}

// The stand-in host's command line as the render tool's: --help answers with the usage and 0, an
// unknown option is refused with the usage and 2, and no option is taken for a path.
TEST_F(ProgramsUnderFaults, TheHostAnswersHelpAndRefusesAnUnknownOptionWithTheUsage)
{
    const struct {
        QStringList arguments;
        int exitCode;
        const char* first; // the first line said
    } cases[] = {
        { { "--help" }, 0, "usage: tolvan-host [--entry SYMBOL]" },
        { { "-h" }, 0, "usage: tolvan-host [--entry SYMBOL]" },
        { { "-q", TOLVAN_INVERT_PACKAGE, "a.jpg", "out/host.jpg" }, 2, "tolvan-host: unknown option \"-q\"" },
        { { "--frobnicate", TOLVAN_INVERT_PACKAGE, "a.jpg", "out/host.jpg" }, 2,
            "tolvan-host: unknown option \"--frobnicate\"" },
        { { "--canvas" }, 2, "tolvan-host: --canvas needs a value" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = Run(kHost, c.arguments);
        ASSERT_TRUE(outcome.finished && !outcome.signalled) << outcome.Describe();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.Describe();
        EXPECT_TRUE(outcome.errors.startsWith(QString::fromLatin1(c.first))) << outcome.Describe();
        EXPECT_TRUE(outcome.errors.contains("usage: tolvan-host")) << outcome.Describe();
        EXPECT_FALSE(QFileInfo::exists(Work("out/host.jpg")));
    }
}

// Every caller of the memory judgement against the figure it must reach on a machine of a known
// thread count (this one's, as the toolkit counts it, three at least): the render tool
// judges on its --threads, or without it on the machine's count, as the batch does; no caller
// counts 0 threads as one. The figures are worked out here with the thread count spelt out, and
// the rows check that one thread would give another figure, so that each row can tell.
TEST_F(ProgramsUnderFaults, EveryCallerOfTheMemoryJudgementCountsTheThreadsItRendersOn)
{
    // The count the toolkit gives, which the programs started here see as well.
    const int machine = QThread::idealThreadCount();
    if (machine < 3)
        GTEST_SKIP() << "this computer runs fewer than three threads at once";

    using namespace TolvanParameterKeys;
    const std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters defaults;
    filter->GetDefaultParameters(defaults);

    // The render tool: a 4x Stretch of a 500 x 375 photograph, which it renders and whose judged
    // need it reports (judged_mib).
    JpegSpec spec;
    spec.width = 500;
    spec.height = 375;
    ASSERT_TRUE(WriteFile(Work("tool.jpg"), MakeJpeg(spec)));
    const auto toolNeedMiB = [&](int threads) {
        RenderMemoryImage image;
        image.sourceSize = Vector2<int>(500, 375);
        image.resultSize = Vector2<int>(2000, 1500);
        image.parameters = defaults;
        SetParameter(image.parameters, kOriginalWidth, 500.0);
        SetParameter(image.parameters, kOriginalHeight, 375.0);
        SetParameter(image.parameters, kWidth, 2000);
        SetParameter(image.parameters, kHeight, 1500);
        SetParameter(image.parameters, kRetargetMethod, int(kStretch));
        image.threads = threads;
        return double(RenderMemoryNeed(image)) / (1024.0 * 1024.0);
    };
    ASSERT_GT(toolNeedMiB(machine) - toolNeedMiB(1), 1.0) << "the strips' memory grows with their threads";
    // 0 threads, what the batch and the editor pass, is the machine's count.
    EXPECT_EQ(toolNeedMiB(0), toolNeedMiB(machine));
    const struct {
        const char* name;
        QStringList options;
        int threads; // what the judgement must count
    } toolRows[] = {
        { "tolvan-render --threads 1", { "--threads", "1" }, 1 },
        { "tolvan-render --threads 2", { "--threads", "2" }, 2 },
        { "tolvan-render", {}, machine },
    };
    for (const auto& row : toolRows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome
            = Run(kRender, row.options + QStringList { "tool.jpg", "out/tool.tif", "SSrw=2000", "SSrh=1500", "SSrm=SSrs" });
        ASSERT_TRUE(outcome.finished && outcome.exitCode == 0) << outcome.Describe();
        const QRegularExpressionMatch judged = QRegularExpression("judged_mib=([0-9.]+)").match(outcome.errors);
        ASSERT_TRUE(judged.hasMatch()) << outcome.Describe();
        EXPECT_NEAR(judged.captured(1).toDouble(), toolNeedMiB(row.threads), 0.051) << outcome.Describe();
    }

    // The batch: a Crop & Resize of a 2000 x 1500 photograph to 120000 pixels wide, as tall as one
    // thread's strips would just fit beside the result and the source but the machine's do not;
    // the batch must refuse it before any render with the machine's need in its sentence. (A
    // batch that counted one thread would start the render: its save meets a file-size limit at
    // once.)
    JpegSpec large;
    large.width = 2000;
    large.height = 1500;
    ASSERT_TRUE(WriteFile(Work("large.jpg"), MakeJpeg(large)));
    const auto document = [](int height) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">\n"
                              "    <languages><lang locale=\"en_US\" name=\"Test\" category=\"\" desc=\"\"/></languages>\n"
                              "    <parameters>\n"
                              "        <param keyid=\"1397977719\">120000</param>\n"
                              "        <param keyid=\"1397977704\">%1</param>\n"
                              "    </parameters>\n"
                              "</setting>\n")
            .arg(height);
    };
    // The setting as the batch reads it (ReadBatchParameters): the image's and the filter's
    // defaults, read over by the document; its render as the batch judges it, on a given count.
    const auto batchImage = [&](int height, int threads) {
        FilterParameters setting = MakeDefaultImageParameters();
        filter->GetDefaultParameters(setting);
        SettingsFile::ReadDocument(document(height).toUtf8(), setting);
        std::vector<RenderMemoryImage> images = BatchRenderMemoryImages(*filter, { Work("large.jpg") }, { setting },
            [](const FilterParameters& given, const Vector2<int>& size) {
                return BatchParametersForImage(given, QSize(size.x, size.y), QPointF(0.5, 0.5));
            },
            { Work("out/a.tif") });
        RenderMemoryImage image = images.empty() ? RenderMemoryImage() : images[0];
        image.threads = threads;
        return image;
    };
    const std::int64_t memory = GetPhysicalMemoryBytes();
    ASSERT_GT(memory, 0);
    // The tallest result whose render one thread's strips would fit.
    int low = 1;
    int high = 300000;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (RenderMemoryNeed(batchImage(middle, 1)) <= std::uint64_t(memory))
            low = middle;
        else
            high = middle - 1;
    }
    if (low >= 300000 || RenderMemoryNeed(batchImage(low, machine)) <= std::uint64_t(memory))
        GTEST_SKIP() << "no height tells one thread from " << machine << " on this computer";
    const QString expected = RenderMemoryShortfalls({ batchImage(low, machine) }).value(0);
    ASSERT_FALSE(expected.isEmpty());
    QSettings preferences(root.filePath("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
    preferences.setValue("FilterDialog/Tolvan/last used", document(low));
    preferences.sync();
    ASSERT_EQ(preferences.status(), QSettings::NoError);
    const Outcome batch = Run(kApp, { "-no-ui", "large.jpg", "-s:out/a.tif" }, Streams::Captured, 64 << 10);
    ASSERT_TRUE(batch.finished) << batch.Describe();
    EXPECT_EQ(batch.exitCode, 2) << batch.Describe();
    EXPECT_TRUE(batch.errors.contains("TolvanApp: " + expected + "\n")) << expected.toStdString() << "\n"
                                                                         << batch.Describe();
}

// The installer's window waits for its user: it ignores both signals from its start, as every
// program the build makes does (the others are seen to above by what they do).
TEST_F(ProgramsUnderFaults, TheInstallersWindowIgnoresBothSignals)
{
    Started installer(kInstaller, {}, Work(), Environment(), Streams::Captured);
    ASSERT_GT(installer.Pid(), 0);
    // It sets them as its first step: what it ignores within a few seconds is what it ignores.
    unsigned long long ignored = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        ignored = IgnoredSignals(installer.Pid());
        if (InMask(ignored, SIGPIPE) && InMask(ignored, SIGXFSZ))
            break;
        QThread::msleep(20);
    }
    EXPECT_TRUE(InMask(ignored, SIGPIPE)) << "SigIgn " << std::hex << ignored;
    EXPECT_TRUE(InMask(ignored, SIGXFSZ)) << "SigIgn " << std::hex << ignored;
}

} // namespace
