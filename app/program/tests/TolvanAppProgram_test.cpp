// The built program as a user or the filter plug-in starts it: own XDG folders, no display,
// standard input closed. The command line's quick exits, the windowless batch (every row of its
// output table, every refusal, a failing image, a cancel, its settings, folder scans), the system's
// quit command, and server mode against the plug-in stand-in.
#include "render/TileSize.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/TestTimeLimits.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstdio>
#include <semaphore.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();
// The programs started here take SIGHUP at its default, as from a terminal, even when the test runs
// under nohup.
const bool gHangupAtItsDefault = std::signal(SIGHUP, SIG_DFL) != SIG_ERR;

const QString kProgram = QStringLiteral(TOLVAN_APP_PROGRAM);

// A command line the program cannot use ends it at its first turn of the event loop: under 0.5 s
// from its start under the sanitizers on a busy machine.
constexpr int kQuickExitMs = 5000;
// The longest a run of these tests may take: a few small images rendered in a windowless batch
// (6.5 s at most under the sanitizers on a busy machine; longer allowed there, for a small one).
constexpr int kRunLimitMs = test_time::LimitMs(10000);
// What a program needs to start, to install its signal handlers or to write its first line: well
// under a second.
constexpr int kStartLimitMs = 5000;

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors; // standard error
};

// Codes of the resize mode ('SSrm') and the key of auto rotate, as a settings document holds them.
constexpr int kCropAndResizeCode = 1397977709;
constexpr int kResizeCode = 1397977716;
constexpr int kStretchCode = 1397977715;
constexpr int kAutoRotateKey = 1397973304;

// The settings document a window writes as its last used setting, asking for a size in pixels,
// with the mode and auto rotate when given (else the defaults: Crop & Resize, auto rotate).
QString LastUsedRecord(int width, int height, int mode = 0, int autoRotate = -1)
{
    QString more;
    if (mode != 0)
        more += QStringLiteral("        <param keyid=\"1397977709\">%1</param>\n").arg(mode);
    if (autoRotate >= 0)
        more += QStringLiteral("        <param keyid=\"%1\">%2</param>\n")
                    .arg(kAutoRotateKey)
                    .arg(autoRotate ? "true" : "false");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">\n"
                          "    <languages><lang locale=\"en_US\" name=\"Test\" category=\"\" desc=\"\"/></languages>\n"
                          "    <parameters>\n"
                          "        <param keyid=\"1397977719\">%1</param>\n"
                          "        <param keyid=\"1397977704\">%2</param>\n"
                          "%3"
                          "    </parameters>\n"
                          "</setting>\n")
        .arg(width)
        .arg(height)
        .arg(more);
}

// Whether the process has installed a handler for the signal (its /proc status lists it as caught),
// so that sending it tests the program rather than the default action.
bool Catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (signalNumber - 1))) != 0;
    }
    return false;
}

// Waits (turning nothing but the clock) until the process catches the signal or has ended.
bool WaitUntilCatching(QProcess& process, int signalNumber)
{
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < kStartLimitMs) {
        if (process.state() != QProcess::Running)
            return false;
        if (Catches(process.processId(), signalNumber))
            return true;
        process.waitForFinished(10);
    }
    return false;
}

class TolvanAppProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : { "config", "data", "cache", "share", "work" })
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
        QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString Work(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? root.filePath("work") : root.filePath("work/" + relative);
    }

    QString WriteJpeg(const QString& relative, int width, int height)
    {
        JpegSpec spec;
        spec.width = width;
        spec.height = height;
        spec.quality = 90;
        const QString path = Work(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteFile(path, MakeJpeg(spec)));
        return path;
    }

    void WriteLastUsed(int width, int height, int mode = 0, int autoRotate = -1)
    {
        QSettings preferences(root.filePath("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
        preferences.setValue("FilterDialog/Tolvan/last used", LastUsedRecord(width, height, mode, autoRotate));
        preferences.sync();
        ASSERT_EQ(preferences.status(), QSettings::NoError);
    }

    QProcessEnvironment Environment() const
    {
        return ChildProgramEnvironment(root.path());
    }

    void Start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(Work());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(kProgram, arguments);
        ASSERT_TRUE(process.waitForStarted(kStartLimitMs));
    }

    // Waits at most limitMs for the program to end; one that is still running then fails the
    // test with what it wrote so far and is killed.
    Outcome Finish(QProcess& process, int limitMs = kRunLimitMs)
    {
        Outcome outcome;
        outcome.finished = process.waitForFinished(limitMs);
        outcome.errors = QString::fromUtf8(process.readAllStandardError());
        if (!outcome.finished) {
            ADD_FAILURE() << "the program was still running after " << limitMs / 1000
                          << " s; its standard error so far:\n"
                          << outcome.errors.toStdString();
            process.kill();
            process.waitForFinished(3000);
        }
        outcome.exitCode = process.exitCode();
        outcome.status = process.exitStatus();
        return outcome;
    }

    Outcome Run(const QStringList& arguments, int limitMs = kRunLimitMs)
    {
        return Run(arguments, Environment(), limitMs);
    }
    Outcome Run(const QStringList& arguments, const QProcessEnvironment& environment, int limitMs = kRunLimitMs)
    {
        QProcess process;
        Start(process, arguments, environment);
        return Finish(process, limitMs);
    }

    // Every file below the work folder with its bytes.
    QMap<QString, QByteArray> Snapshot() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator entries(Work(), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            files.insert(QDir(Work()).relativeFilePath(path), QFileInfo(path).isFile() ? ReadFile(path) : "folder");
        }
        return files;
    }

    QTemporaryDir root;
};

TEST_F(TolvanAppProgram, ACommandLineItCannotUseQuitsAtOnceWithTheUsage)
{
    WriteJpeg("a.jpg", 32, 24);
    const QMap<QString, QByteArray> before = Snapshot();
    const QList<QStringList> cases = {
        { "-server:" },
        { "-server:abc" },
        { "-server:12345678901" },
        { "-server:12/../x" },
        { "-clientpid:abc" },
        { "-clientpid:0" },
        { "-clientpid:-4" },
        { "a.jpg", "-s:one.jpg", "-s:two.jpg" },
    };
    for (const QStringList& arguments : cases) {
        const Outcome outcome = Run(arguments, kQuickExitMs);
        ASSERT_TRUE(outcome.finished) << arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.status, QProcess::NormalExit) << arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.errors.contains("Usage: TolvanApp")) << outcome.errors.toStdString();
    }
    EXPECT_EQ(Snapshot(), before);
}

// A missing file among good ones no longer ends the run: its box (also written to stderr) names
// it with the system's reason, and the editor goes on to the others (the box waits for a person).
TEST_F(TolvanAppProgram, AMissingFileAmongGoodOnesIsNamedAndTheEditorStaysForTheOthers)
{
    WriteJpeg("photo.jpg", 32, 24);
    QProcess process;
    Start(process, { "missing.jpg", "photo.jpg" }, Environment());
    QString errors;
    QElapsedTimer guard;
    guard.start();
    while (!errors.contains('\n') && process.state() == QProcess::Running
        && guard.elapsed() < kStartLimitMs) {
        process.waitForReadyRead(100);
        errors += QString::fromUtf8(process.readAllStandardError());
    }
    EXPECT_EQ(process.state(), QProcess::Running) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Tolvan: Cannot open these files: missing.jpg: No such file or directory"))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("photo.jpg")) << errors.toStdString();
    process.kill();
    process.waitForFinished(3000);
}

// A start with nothing to open says how to start the program instead of waiting or opening an
// empty window; --help prints the same on stdout and ends with 0, with or without a display.
TEST_F(TolvanAppProgram, StartsWithNothingToOpenSayHowToStart)
{
    const struct {
        const char* name;
        QStringList arguments;
        bool display;
        int exitCode;
        bool onStdout;
    } cases[] = {
        { "no argument", {}, false, 2, false },
        { "-no-ui alone", { "-no-ui" }, false, 2, false },
        { "-no-ui with an output only", { "-no-ui", "-s:out.jpg" }, false, 2, false },
        { "--help", { "--help" }, false, 0, true },
        { "-h", { "-h" }, false, 0, true },
        { "--help without any platform", { "--help" }, true, 0, true },
    };
    const QMap<QString, QByteArray> before = Snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = Environment();
        if (c.display) {
            // No platform plugin can start here: the answer must come before the toolkit.
            environment.remove("QT_QPA_PLATFORM");
            environment.insert("DISPLAY", ":99999");
        }
        QProcess process;
        Start(process, c.arguments, environment);
        const Outcome outcome = Finish(process, kQuickExitMs);
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        const QString& usage = c.onStdout ? output : outcome.errors;
        EXPECT_TRUE(usage.contains("Usage: TolvanApp")) << usage.toStdString();
        EXPECT_TRUE(usage.contains("-no-ui")) << usage.toStdString();
        if (c.onStdout) {
            EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.toStdString();
        }
    }
    EXPECT_EQ(Snapshot(), before);
}

// The editor on a photograph where no window can be shown (no platform chosen, no display) says
// so in one line and ends with 2 before the toolkit starts, instead of the toolkit's abort; the
// windowless batch renders there, and a platform of the user's choosing is left to the toolkit.
TEST_F(TolvanAppProgram, TheEditorWithoutADisplaySaysSoInOneLineAndEndsWith2)
{
    WriteJpeg("a.jpg", 32, 24);
    QProcessEnvironment environment = Environment();
    environment.remove("QT_QPA_PLATFORM");
    const QMap<QString, QByteArray> before = Snapshot();
    for (const QStringList& arguments : { QStringList { "a.jpg" }, QStringList { "-f:a.jpg" } }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = Run(arguments, environment, kQuickExitMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.errors.count('\n'), 1) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.startsWith("TolvanApp: the editor needs a display")) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains("-no-ui")) << outcome.errors.toStdString();
    }
    EXPECT_EQ(Snapshot(), before);

    // Offscreen is a platform of its own: the editor starts there (and waits for a person).
    QProcess process;
    Start(process, { "a.jpg" }, Environment());
    EXPECT_FALSE(process.waitForFinished(1000)) << process.readAllStandardError().toStdString();
    process.kill();
    process.waitForFinished(3000);
}

// A display that is set but does not answer (a leftover of a closed session: no X server at
// DISPLAY, a Wayland socket that is gone) is said in the same one line, naming it, and ends with 2
// before the toolkit would abort; a Wayland display alone that answers is no refusal: the editor
// starts (here on the platform the toolkit falls back to) and a stop ends it with 130.
TEST_F(TolvanAppProgram, AnEditorWhoseDisplayDoesNotAnswerSaysSoInOneLineAndAWaylandOneStarts)
{
    WriteJpeg("a.jpg", 32, 24);
    // An X display number with no server: no socket in the X folder, abstract or not.
    int number = 59;
    for (; number < 200; ++number) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
        const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool abstract = ::connect(probe, reinterpret_cast<sockaddr*>(&address),
                                  socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size())))
            == 0;
        ::close(probe);
        if (!abstract && !QFileInfo::exists(QString::fromLatin1(path)))
            break;
    }
    const QString display = QStringLiteral(":%1").arg(number);
    const QString enoent = QString::fromLocal8Bit(std::strerror(ENOENT));
    const QMap<QString, QByteArray> before = Snapshot();
    const struct {
        const char* name;
        const char* variable;
        QString value;
        QString said;
    } cases[] = {
        { "an X display with no server", "DISPLAY", display,
            "TolvanApp: the editor needs a display, and DISPLAY=" + display + " could not be opened (" + enoent
                + "); TolvanApp -no-ui renders without one.\n" },
        { "a Wayland socket that is gone", "WAYLAND_DISPLAY", "wayland-gone",
            "TolvanApp: the editor needs a display, and WAYLAND_DISPLAY=wayland-gone could not be opened (" + enoent
                + "); TolvanApp -no-ui renders without one.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = Environment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert(c.variable, c.value);
        const Outcome outcome = Run({ "a.jpg" }, environment, kQuickExitMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.errors.toStdString(), c.said.toStdString());
        // With nothing to open, no box is tried on it either.
        const Outcome bare = Run({}, environment, kQuickExitMs);
        ASSERT_TRUE(bare.finished);
        EXPECT_EQ(bare.status, QProcess::NormalExit);
        EXPECT_EQ(bare.exitCode, 2) << bare.errors.toStdString();
    }
    EXPECT_EQ(Snapshot(), before);

    // A Wayland session without X: a listening socket in the runtime folder.
    const QString socketPath = root.filePath("runtime/wayland-test");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    QProcessEnvironment environment = Environment();
    environment.remove("DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    environment.insert("WAYLAND_DISPLAY", "wayland-test");
    // Wayland first; without its platform plug-in the toolkit falls back to offscreen.
    environment.insert("QT_QPA_PLATFORM", "wayland;offscreen");
    QProcess process;
    Start(process, { "a.jpg" }, environment);
    ASSERT_TRUE(WaitUntilCatching(process, SIGTERM)) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Outcome outcome = Finish(process);
    ::close(listening);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 130) << outcome.errors.toStdString();
    EXPECT_FALSE(outcome.errors.contains("needs a display")) << outcome.errors.toStdString();
}

// An argument that starts with '-' and is no option is refused as an unknown option with the usage
// and 2, by the batch and the editor alike, never looked for as a file.
TEST_F(TolvanAppProgram, AnUnknownOptionIsRefusedWithTheUsageNeverTakenForAFile)
{
    WriteJpeg("a.jpg", 32, 24);
    const QMap<QString, QByteArray> before = Snapshot();
    for (const QStringList& arguments : { QStringList { "-no-ui", "-q", "a.jpg" }, QStringList { "-no-ui", "a.jpg", "--frobnicate" },
             QStringList { "-q", "a.jpg" } }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const QString option = arguments.contains("-q") ? "-q" : "--frobnicate";
        const Outcome outcome = Run(arguments, kQuickExitMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.startsWith("TolvanApp: Unknown option '" + option + "'")) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains("Usage: TolvanApp")) << outcome.errors.toStdString();
        EXPECT_FALSE(outcome.errors.contains("Cannot find")) << outcome.errors.toStdString();
    }
    EXPECT_EQ(Snapshot(), before);

    // The usage says where the batch's size comes from, and how to choose one from a terminal.
    QProcess process;
    Start(process, { "--help" }, Environment());
    ASSERT_TRUE(process.waitForFinished(kQuickExitMs));
    const QString usage = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(usage.contains("The batch renders at the editor's last used setting")) << usage.toStdString();
    EXPECT_TRUE(usage.contains("FilterDialog/Tolvan/last used")) << usage.toStdString();
}

// Without XDG_RUNTIME_DIR the program's own line is the first a user reads: the toolkit's notice of
// the runtime folder it makes itself is left out.
TEST_F(TolvanAppProgram, WithoutARuntimeFolderTheFirstLineIsTheProgramsOwn)
{
    WriteJpeg("a.jpg", 32, 24);
    QProcessEnvironment environment = Environment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", root.filePath("runtime"));
    const Outcome outcome = Run({ "-no-ui", "a.jpg" }, environment);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.startsWith("Settings: ")) << outcome.errors.toStdString();
    EXPECT_FALSE(outcome.errors.contains("XDG_RUNTIME_DIR")) << outcome.errors.toStdString();
}

// The batch's progress: into a log, a line at each tenth (and the image's own announcement); on a
// terminal, one line per image rewritten in place with a bar and the percent.
TEST_F(TolvanAppProgram, TheBatchsProgressIsALineAtEachTenthInALogAndOneLineOnATerminal)
{
    WriteJpeg("a.jpg", 400, 300);
    WriteJpeg("b.jpg", 400, 300);
    WriteLastUsed(1600, 1200);
    const Outcome logged = Run({ "-no-ui", "a.jpg", "b.jpg" });
    ASSERT_TRUE(logged.finished);
    EXPECT_EQ(logged.exitCode, 0) << logged.errors.toStdString();
    for (const char* image : { "1/2", "2/2" }) {
        SCOPED_TRACE(image);
        QList<int> tenths;
        const QRegularExpression line(QStringLiteral("^%1 (\\d+)%$").arg(image), QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(logged.errors); match.hasNext();)
            tenths.append(match.next().captured(1).toInt() / 10);
        EXPECT_FALSE(tenths.isEmpty()) << logged.errors.toStdString();
        // A fraction of a second an image (a few seconds under the sanitizers): no quiet while of
        // 5 s, so each tenth once at most.
        for (int i = 1; i < tenths.size(); ++i)
            EXPECT_LT(tenths[i - 1], tenths[i]) << logged.errors.toStdString();
    }
    EXPECT_TRUE(logged.errors.contains("1/2 a.jpg -> a_tolvan.jpg\n")) << logged.errors.toStdString();

    // A terminal: stderr into a pseudo-terminal the test reads.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    QFile::remove(Work("a_tolvan.jpg"));
    QFile::remove(Work("b_tolvan.jpg"));
    QProcess process;
    process.setStandardErrorFile(terminal);
    // Under the sanitizers, the leak checker's list of the suppressions it used would follow the
    // program's own lines on the terminal.
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        environment.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":print_suppressions=0"));
    Start(process, { "-no-ui", "a.jpg", "b.jpg" }, environment);
    // Read as it comes, so that the program never waits on a full terminal.
    QByteArray said;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto drain = [&] {
        char chunk[4096];
        for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;)
            said.append(chunk, int(got));
    };
    QElapsedTimer guard;
    guard.start();
    bool ended = false;
    while (!ended && guard.elapsed() < kRunLimitMs) {
        ended = process.waitForFinished(20);
        drain();
    }
    drain();
    ::close(master);
    ASSERT_TRUE(ended) << "the batch was still running after " << kRunLimitMs / 1000 << " s: " << said.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << said.toStdString();
    // The terminal turns each line end into "\r\n": one line of settings, one per image.
    const QStringList lines = QString::fromUtf8(said).split("\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << said.toStdString();
    for (const QString& image : { QStringLiteral("1/2 a.jpg -> a_tolvan.jpg"), QStringLiteral("2/2 b.jpg -> b_tolvan.jpg") }) {
        SCOPED_TRACE(image.toStdString());
        const QString line = lines[image.startsWith("1/2") ? 1 : 2];
        EXPECT_TRUE(line.contains("\r" + image + "  [")) << line.toStdString();
        EXPECT_TRUE(line.contains("[####################] 100%\x1b[K")) << line.toStdString();
    }
}

TEST_F(TolvanAppProgram, TerminatingARunWithAWindowChangesNoFile)
{
    WriteJpeg("a.jpg", 64, 48);
    const QMap<QString, QByteArray> before = Snapshot();
    QProcess process;
    Start(process, { "a.jpg" }, Environment());
    ASSERT_TRUE(WaitUntilCatching(process, SIGTERM));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Outcome outcome = Finish(process);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, QProcess::NormalExit);
    // Told to end, the editor says so: not the 0 of an OK that wrote every photograph.
    EXPECT_EQ(outcome.exitCode, 130);
    EXPECT_EQ(Snapshot(), before);
}

// SIGTERM while a box waits for a person (the command line's, a load failure's before the window,
// the one that says nothing is left) ends the program within seconds, cancelled (130), or with
// the failure it had already met (1), and changes no file.
TEST_F(TolvanAppProgram, TerminatingWhileABoxIsUpEndsTheRunAndChangesNoFile)
{
    WriteJpeg("photo.jpg", 32, 24);
    ASSERT_TRUE(WriteFile(Work("garbage.jpg"), "not a photograph"));
    const QMap<QString, QByteArray> before = Snapshot();
    struct Case {
        const char* box;
        QStringList arguments;
        QString line; // written as the box comes up
        int exitCode;
    };
    const Case cases[] = {
        { "a missing file", { "missing.jpg", "photo.jpg" }, "Tolvan: Cannot open these files", 130 },
        { "a load failure", { "garbage.jpg", "photo.jpg" }, "Tolvan: Unable to load", 130 },
        { "nothing left", { "garbage.jpg" }, "Tolvan: There is no image left to open.", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QProcess process;
        Start(process, c.arguments, Environment());
        QString errors;
        QElapsedTimer guard;
        guard.start();
        while (!errors.contains(c.line) && process.state() == QProcess::Running
            && guard.elapsed() < kStartLimitMs) {
            process.waitForReadyRead(100);
            errors += QString::fromUtf8(process.readAllStandardError());
        }
        ASSERT_TRUE(errors.contains(c.line)) << "the box's line did not come: " << errors.toStdString();
        ASSERT_TRUE(WaitUntilCatching(process, SIGTERM));
        // The box is shown right after its line.
        process.waitForFinished(300);
        ASSERT_EQ(process.state(), QProcess::Running) << "the box waits for a person";
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        const Outcome outcome = Finish(process, kQuickExitMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << (errors + outcome.errors).toStdString();
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(TolvanAppProgram, WindowlessBatchWritesEachRowOfTheOutputTable)
{
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList outputs; // relative to the work folder
        bool tiff;
    };
    const std::vector<Case> cases = {
        { "no output: beside the source", { "-no-ui", "a.jpg", "-f:b.jpg" }, { "a_tolvan.jpg", "b_tolvan.jpg" },
            false },
        { "one folder", { "-no-ui", "a.jpg", "b.jpg", "-s:out" }, { "out/a.jpg", "out/b.jpg" }, false },
        { "one file for one image, format by its suffix", { "-no-ui", "a.jpg", "-s:out/big.TIF" }, { "out/big.TIF" },
            true },
        { "N files for N images", { "-no-ui", "b.jpg", "a.jpg", "-s:out/1.jpg", "-s:out/2.jpg" },
            { "out/1.jpg", "out/2.jpg" }, false },
    };
    WriteJpeg("a.jpg", 48, 32);
    WriteJpeg("b.jpg", 40, 30);
    ASSERT_TRUE(QDir(Work()).mkpath("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Run(c.arguments);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        for (const QString& output : c.outputs) {
            if (c.tiff)
                EXPECT_TRUE(ReadTiff(Work(output)).ok) << output.toStdString();
            else
                EXPECT_TRUE(ReadJpeg(Work(output)).ok) << output.toStdString();
            QFile::remove(Work(output));
        }
    }
    // The N-to-N row kept the order: b went to 1, a to 2 (the defaults keep each size).
    const Outcome again = Run({ "-no-ui", "b.jpg", "a.jpg", "-s:out/1.jpg", "-s:out/2.jpg" });
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(ReadJpeg(Work("out/1.jpg")).width, 40);
    EXPECT_EQ(ReadJpeg(Work("out/2.jpg")).width, 48);
    EXPECT_TRUE(again.errors.contains("1/2 b.jpg -> out/1.jpg")) << again.errors.toStdString();
    EXPECT_TRUE(again.errors.contains("2/2 a.jpg -> out/2.jpg")) << again.errors.toStdString();
}

TEST_F(TolvanAppProgram, WindowlessBatchRefusesBeforeAnyRenderAndWritesNothing)
{
    WriteJpeg("a.jpg", 32, 24);
    WriteJpeg("b.jpg", 32, 24);
    ASSERT_TRUE(WriteFile(Work("c.png"), "not used"));
    ASSERT_TRUE(QDir(Work()).mkpath("out"));
    ASSERT_TRUE(QDir(Work()).mkpath("empty"));
    const QMap<QString, QByteArray> before = Snapshot();
    const std::vector<std::pair<const char*, QStringList>> cases = {
        { "output is the input", { "-no-ui", "a.jpg", "-s:a.jpg" } },
        { "output folder is the input's", { "-no-ui", "a.jpg", "-s:." } },
        { "two outputs are one file", { "-no-ui", "a.jpg", "b.jpg", "-s:out/o.jpg", "-s:out/o.jpg" } },
        { "output suffix", { "-no-ui", "a.jpg", "-s:out/a.png" } },
        { "missing output folder", { "-no-ui", "a.jpg", "-s:missing/a.jpg" } },
        { "output folder that cannot be written to", { "-no-ui", "a.jpg", "b.jpg", "-s:out/1.jpg", "-s:/sys/2.jpg" } },
        { "an unusable file argument", { "-no-ui", "a.jpg", "c.png", "b.jpg", "-s:out/1.jpg", "-s:out/2.jpg" } },
        { "an unusable -f: file", { "-no-ui", "-f:c.png" } },
        { "a missing -f: file", { "-no-ui", "-f:missing.jpg" } },
        { "a missing path", { "-no-ui", "a.jpg", "missing.jpg" } },
        { "two outputs for one image", { "-no-ui", "a.jpg", "-s:out/1.jpg", "-s:out/2.jpg" } },
        { "one output file for two images", { "-no-ui", "a.jpg", "b.jpg", "-s:out/one.jpg" } },
        { "a folder without images", { "-no-ui", "empty" } },
    };
    for (const auto& [what, arguments] : cases) {
        SCOPED_TRACE(what);
        const Outcome outcome = Run(arguments);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains("TolvanApp: ")) << outcome.errors.toStdString();
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(TolvanAppProgram, AnImageThatCannotBeLoadedFailsAloneAndIsNamedInTheLog)
{
    WriteJpeg("1.jpg", 32, 24);
    ASSERT_TRUE(WriteFile(Work("2.jpg"), QByteArray("this is no JPEG file")));
    WriteJpeg("3.jpg", 32, 24);
    JpegSpec grey;
    grey.components = 1;
    ASSERT_TRUE(WriteFile(Work("4.jpg"), MakeJpeg(grey)));
    ASSERT_TRUE(QFile::copy(
        QDir::cleanPath(QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../tests/data/twelve-bit.jpg")),
        Work("5.jpg")));
    const Outcome outcome = Run({ "-no-ui", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(ReadJpeg(Work("1_tolvan.jpg")).ok);
    EXPECT_FALSE(QFileInfo::exists(Work("2_tolvan.jpg")));
    EXPECT_TRUE(ReadJpeg(Work("3_tolvan.jpg")).ok);
    EXPECT_FALSE(QFileInfo::exists(Work("4_tolvan.jpg")));
    // A photograph of another colour model or sample depth says what it is and what is accepted.
    EXPECT_TRUE(outcome.errors.contains(
        "4.jpg': The image is a grayscale JPEG; only RGB photographs can be enlarged.\n"))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(
        "5.jpg': The image is a 12-bit JPEG; only 8-bit JPEG photographs can be read.\n"))
        << outcome.errors.toStdString();
    // The path and the image file's own reason, never a bare exception name.
    const QStringList lines = outcome.errors.split('\n');
    const auto line = std::find_if(lines.begin(), lines.end(),
        [](const QString& l) { return l.startsWith("Unable to load '") && l.contains("2.jpg': "); });
    ASSERT_NE(line, lines.end()) << outcome.errors.toStdString();
    EXPECT_FALSE(line->contains("std::exception"));
    EXPECT_TRUE(line->endsWith("': '2.jpg' is not a JPEG or TIFF image.")) << line->toStdString();
}

TEST_F(TolvanAppProgram, AnOutputFolderThatCannotBeWrittenToIsRefusedWithTheSystemsReason)
{
    WriteJpeg("a.jpg", 32, 24);
    const Outcome outcome = Run({ "-no-ui", "a.jpg", "-s:/sys/a.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.errors.contains("TolvanApp: Cannot write '/sys/a.jpg': its folder cannot be written to "
                                        "(Permission denied)."))
        << outcome.errors.toStdString();
    EXPECT_FALSE(outcome.errors.contains("1/1")) << "nothing was rendered";
}

// Ctrl+C, or the SIGHUP of a closed terminal, during the second of three images.
TEST_F(TolvanAppProgram, InterruptingTheSecondOfThreeImagesKeepsTheFirstAndStartsNoThird)
{
    // Big enough that each image takes a while to render.
    WriteLastUsed(2400, 1600);
    for (const char* name : { "1.jpg", "2.jpg", "3.jpg" })
        WriteJpeg(name, 600, 400);
    for (const int signalNumber : { SIGINT, SIGHUP }) {
        SCOPED_TRACE(signalNumber == SIGINT ? "SIGINT" : "SIGHUP");
        ASSERT_TRUE(QDir(Work("out")).removeRecursively());
        ASSERT_TRUE(QDir(Work()).mkpath("out"));
        QProcess process;
        Start(process, { "-no-ui", "1.jpg", "2.jpg", "3.jpg", "-s:out" }, Environment());
        QString errors;
        QElapsedTimer guard;
        guard.start();
        while (!errors.contains("2/3 ") && process.state() == QProcess::Running
            && guard.elapsed() < kRunLimitMs) {
            process.waitForReadyRead(100);
            errors += QString::fromUtf8(process.readAllStandardError());
        }
        ASSERT_TRUE(errors.contains("2/3 ")) << errors.toStdString();
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        const Outcome outcome = Finish(process);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 130) << (errors + outcome.errors).toStdString();

        const JpegInfo first = ReadJpeg(Work("out/1.jpg"));
        EXPECT_TRUE(first.ok);
        EXPECT_EQ(first.width, 2400);
        if (QFileInfo::exists(Work("out/2.jpg"))) {
            EXPECT_EQ(ReadJpeg(Work("out/2.jpg")).width, 2400);
        }
        EXPECT_FALSE(QFileInfo::exists(Work("out/3.jpg")));
        // No temporary file of an abandoned save.
        for (const QString& name : QDir(Work("out")).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name == "1.jpg" || name == "2.jpg") << name.toStdString();
    }
}

TEST_F(TolvanAppProgram, TheLastUsedSettingSetsTheOutputSize)
{
    WriteLastUsed(96, 64);
    WriteJpeg("a.jpg", 48, 32);
    const Outcome outcome = Run({ "-no-ui", "a.jpg", "-s:big.jpg" });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const JpegInfo output = ReadJpeg(Work("big.jpg"));
    EXPECT_EQ(output.width, 96);
    EXPECT_EQ(output.height, 64);
}

// The mean squared difference of each sample from the next one in its row, over rows first to
// last of an RGB image: large where the picture has detail, small where it is flat.
double RowDetail(const JpegInfo& image, int first, int last)
{
    double sum = 0;
    int count = 0;
    for (int y = first; y < last; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            const int at = (y * image.width + x) * 3;
            const double d = double(image.samples[at]) - double(image.samples[at + 3]);
            sum += d * d;
            ++count;
        }
    return count > 0 ? sum / count : 0;
}

TEST_F(TolvanAppProgram, EachPhotographGetsTheLastSettingInItsOwnOrientationAroundItsOwnCentre)
{
    WriteLastUsed(422, 338, kCropAndResizeCode, 1);
    WriteJpeg("landscape.jpg", 400, 300);
    // A portrait whose detail lies in its top sixth; the rest is flat grey.
    JpegSpec portrait;
    portrait.width = 225;
    portrait.height = 400;
    portrait.quality = 95;
    portrait.sample = [](int x, int y, int) -> uint32_t { return y < 64 ? ((x / 3 + y / 3) % 2) * 255 : 128; };
    ASSERT_TRUE(WriteFile(Work("portrait.jpg"), MakeJpeg(portrait)));
    ASSERT_TRUE(QDir(Work()).mkpath("out"));

    const Outcome outcome = Run({ "-no-ui", "landscape.jpg", "portrait.jpg", "-s:out" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.startsWith(
        "Settings: the last used settings. 422 x 338 px, Crop & Resize, auto-rotate\n"))
        << outcome.errors.toStdString();

    const JpegInfo wide = ReadJpeg(Work("out/landscape.jpg"));
    EXPECT_EQ(wide.width, 422);
    EXPECT_EQ(wide.height, 338);
    const JpegInfo tall = ReadJpeg(Work("out/portrait.jpg"));
    ASSERT_EQ(tall.width, 338);
    ASSERT_EQ(tall.height, 422);
    // The crop keeps the whole width and 70 % of the height. Placed around the portrait's own
    // centre it starts at the top, so the detail fills the output's top sixth; placed in the
    // middle it would start at source row 59, leaving only the output's first rows detailed.
    const double top = RowDetail(tall, 20, 60);
    const double bottom = RowDetail(tall, tall.height - 40, tall.height - 2);
    EXPECT_GT(top, 50 * (bottom + 1)) << "top " << top << ", bottom " << bottom;
}

TEST_F(TolvanAppProgram, ASizeThisComputerCannotHoldIsRefusedBeforeItsRender)
{
    // 300000 x 300000 pixels of 8-bit RGB need 251.5 GB; a Resize of a 4:3 photograph into that
    // box 188.6 GB, and its render 190.2 GB with its source and its strips' working memory.
    const int64_t memory = GetPhysicalMemoryBytes();
    if (memory <= 0 || memory >= int64_t(191) << 30)
        GTEST_SKIP() << "this computer holds " << memory << " bytes";
    const QString has = QStringLiteral("this computer has %1 GB.").arg(double(memory) / double(int64_t(1) << 30), 0, 'f', 1);
    WriteJpeg("a.jpg", 400, 300);
    WriteJpeg("b.jpg", 40, 30);
    const QMap<QString, QByteArray> before = Snapshot();

    // Every photograph would get that size: the run is refused before any is read.
    WriteLastUsed(300000, 300000, kCropAndResizeCode);
    Outcome outcome = Run({ "-no-ui", "a.jpg", "b.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(
        "TolvanApp: The result is too large for this computer: 300000 x 300000 pixels need 251.5 GB; " + has))
        << outcome.errors.toStdString();
    EXPECT_FALSE(outcome.errors.contains("1/2")) << "nothing was read";
    EXPECT_EQ(Snapshot(), before);

    // A Resize depends on each photograph: each is judged once it has loaded, before its render.
    WriteLastUsed(300000, 300000, kResizeCode);
    outcome = Run({ "-no-ui", "a.jpg", "-s:a.tif" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains("Unable to render 'a.jpg'"
                                        ": The result is too large for this computer: 300000 x 225000 pixels need 190.2 GB; " + has))
        << outcome.errors.toStdString();
    EXPECT_EQ(Snapshot(), before);
}

// A result its output's format cannot hold (a JPEG side past 65500 pixels) is refused with the
// other size checks, before its render: of the whole batch when every image gets it, else of
// each image once it has loaded.
TEST_F(TolvanAppProgram, AResultItsOutputsFormatCannotHoldIsRefusedBeforeItsRender)
{
    WriteJpeg("a.jpg", 40, 30);
    const QMap<QString, QByteArray> before = Snapshot();
    WriteLastUsed(66000, 200, kStretchCode);
    Outcome outcome = Run({ "-no-ui", "a.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
    // Named as the setting has it, whichever way round the photograph lies (auto-rotate would turn
    // the target to a portrait's).
    EXPECT_EQ(outcome.errors.count("TolvanApp: The result is too large for JPEG: 66000 x 200 pixels, and a JPEG file "
                                   "holds at most 65500 pixels a side.\n"),
        1)
        << outcome.errors.toStdString();
    EXPECT_EQ(Snapshot(), before);
    WriteJpeg("portrait.jpg", 30, 40);
    outcome = Run({ "-no-ui", "portrait.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains("TolvanApp: The result is too large for JPEG: 66000 x 200 pixels"))
        << outcome.errors.toStdString();
    QFile::remove(Work("portrait.jpg"));

    WriteLastUsed(66000, 66000, kResizeCode);
    outcome = Run({ "-no-ui", "a.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral(
        "Unable to render 'a.jpg': The result is too large for JPEG: 66000 x 49500 pixels, and a JPEG file holds at "
        "most 65500 pixels a side.")))
        << outcome.errors.toStdString();
    EXPECT_EQ(Snapshot(), before);
}

// A side the render cannot make, in the setting the window last accepted, is refused before any
// photograph is read, in the render tool's words, whatever the mode.
TEST_F(TolvanAppProgram, ASideOutsideTheRenderersRangeIsRefusedBeforeAnyImageIsRead)
{
    WriteJpeg("a.jpg", 40, 30);
    const QMap<QString, QByteArray> before = Snapshot();
    const struct {
        int width;
        int height;
        int mode;
        const char* message;
    } cases[] = {
        { 300001, 10, kCropAndResizeCode, "The setting's width must be a number of pixels from 1 to 300000, got 300001." },
        { 300001, 10, kResizeCode, "The setting's width must be a number of pixels from 1 to 300000, got 300001." },
        { 10, 300001, kResizeCode, "The setting's height must be a number of pixels from 1 to 300000, got 300001." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        WriteLastUsed(c.width, c.height, c.mode);
        const Outcome outcome = Run({ "-no-ui", "a.jpg" });
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains(QStringLiteral("TolvanApp: ") + c.message)) << outcome.errors.toStdString();
        EXPECT_FALSE(outcome.errors.contains("1/1")) << "nothing was read";
        EXPECT_EQ(Snapshot(), before);
    }
}

// A photograph whose XMP is beyond what is read is enlarged and saved without it, and the log
// says so in one line.
TEST_F(TolvanAppProgram, APhotographWhoseXmpIsBeyondTheBoundsIsSavedWithoutItAndSaysSo)
{
    JpegSpec spec;
    spec.width = 48;
    spec.height = 32;
    spec.xmpPacket = MakeXmpPacketAround(MakeSubjectBag(1, 1700));
    ASSERT_TRUE(WriteFile(Work("deep.jpg"), MakeJpeg(spec)));
    const Outcome outcome = Run({ "-no-ui", "deep.jpg" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_TRUE(ReadJpeg(Work("deep_tolvan.jpg")).ok);
    EXPECT_EQ(outcome.errors.count("the XMP metadata is nested 3404 levels deep (at most 100 are read); "
                                   "the result is saved without it"),
        1)
        << outcome.errors.toStdString();
}

TEST_F(TolvanAppProgram, AFileSizeLimitFailsTheSaveWithTheSystemsReasonInsteadOfKillingTheBatch)
{
    WriteJpeg("a.jpg", 400, 300);
    ASSERT_TRUE(QDir(Work()).mkpath("out"));
    const QMap<QString, QByteArray> before = Snapshot();
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        // The folder given with a trailing slash: one slash in the output's name.
        { { "-no-ui", "a.jpg", "-s:out/" }, "Unable to save '" + Work("out/a.jpg") + "': File too large.\n" },
        // The render writes a TIFF's pixels into the file itself: the system says why it stopped.
        { { "-no-ui", "a.jpg", "-s:out/a.tif" }, "Unable to save '" + Work("out/a.tif") + "': File too large." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        {
            const ChildFileSizeCap cap(4096);
            Start(process, c.arguments, Environment());
        }
        const Outcome outcome = Finish(process);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains(c.message)) << outcome.errors.toStdString();
        EXPECT_FALSE(outcome.errors.contains("//")) << outcome.errors.toStdString();
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(TolvanAppProgram, AnOutputThatIsALinkWritesTheFileItNamesAndKeepsTheLink)
{
    WriteJpeg("a.jpg", 48, 32);
    ASSERT_TRUE(QDir(Work()).mkpath("real"));
    ASSERT_TRUE(WriteFile(Work("real/old.jpg"), "old"));
    ASSERT_TRUE(QFile::link(Work("real/old.jpg"), Work("to-old.jpg")));
    // A link that names a file not made yet, relative to its own folder.
    ASSERT_EQ(::symlink("real/new.jpg", QFile::encodeName(Work("to-new.jpg")).constData()), 0);
    for (const char* link : { "to-old.jpg", "to-new.jpg" }) {
        SCOPED_TRACE(link);
        const Outcome outcome = Run({ "-no-ui", "a.jpg", QStringLiteral("-s:") + link });
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        EXPECT_TRUE(QFileInfo(Work(link)).isSymLink());
    }
    EXPECT_EQ(ReadJpeg(Work("real/old.jpg")).width, 48);
    EXPECT_EQ(ReadJpeg(Work("real/new.jpg")).width, 48);
}

TEST_F(TolvanAppProgram, WorksWithoutAnyPlatformSetting)
{
    WriteJpeg("a.jpg", 32, 24);
    QProcessEnvironment environment = Environment();
    environment.remove("QT_QPA_PLATFORM");
    const Outcome outcome = Run({ "-no-ui", "a.jpg" }, environment);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_TRUE(ReadJpeg(Work("a_tolvan.jpg")).ok);
}

TEST_F(TolvanAppProgram, AFolderGivesItsJpegFilesByNameThenItsSubfolders)
{
    WriteJpeg("photos/b.jpeg", 32, 24);
    WriteJpeg("photos/A.JPG", 32, 24);
    WriteJpeg("photos/sub/d.jpg", 32, 24);
    TiffSpec tiff;
    ASSERT_TRUE(WriteTiff(Work("photos/c.tif"), tiff));
    // A link back up makes a loop that the scan must leave.
    ASSERT_TRUE(QFile::link(Work("photos"), Work("photos/sub/loop")));
    const Outcome outcome = Run({ "-no-ui", "photos" });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const int first = outcome.errors.indexOf("1/3 photos/A.JPG -> photos/A_tolvan.JPG");
    const int second = outcome.errors.indexOf("2/3 photos/b.jpeg -> photos/b_tolvan.jpeg");
    const int third = outcome.errors.indexOf("3/3 photos/sub/d.jpg -> photos/sub/d_tolvan.jpg");
    EXPECT_GE(first, 0) << outcome.errors.toStdString();
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    EXPECT_FALSE(QFileInfo::exists(Work("photos/c_tolvan.tif")));
    EXPECT_TRUE(ReadJpeg(Work("photos/sub/d_tolvan.jpg")).ok);
}

// ---------------------------------------------------------------------------------------------
// Server mode: the plug-in stand-in starts the program, as the filter plug-in does.

class TolvanAppServer : public ipctest::PrivateRuntimeDirTest {
protected:
    static void SetUpTestSuite()
    {
        // The stand-in starts the program and may end first: the program then becomes this
        // process's child, so that its exit status can be read.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    std::unique_ptr<ipctest::ChildProcess> Launch(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments
            = { "--launch=" + std::string(TOLVAN_APP_PROGRAM), "--server=" + token(), "--size=64x48" };
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto standIn = std::make_unique<ipctest::ChildProcess>(TOLVAN_IPC_PLUGIN_STANDIN, arguments);
        const auto launched = standIn->ReadUntil("launched ");
        EXPECT_TRUE(launched.has_value());
        applicationPid = launched ? std::stoi(launched->substr(9)) : -1;
        return standIn;
    }

    // The program's exit code; -1 when it did not end normally.
    int ApplicationExitCode()
    {
        int status = 0;
        if (applicationPid <= 0 || waitpid(applicationPid, &status, 0) != applicationPid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static int Count(const ipctest::ChildProcess& standIn, const std::string& prefix)
    {
        int count = 0;
        for (const std::string& line : standIn.transcript())
            count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return count;
    }

    // Removes the shared files and semaphores whose names carry the process id.
    void RemoveLeftoversOf(pid_t pid)
    {
        const std::string id = std::to_string(pid);
        for (const std::string& name : SharedFiles())
            if (name.find(id) != std::string::npos)
                std::remove((sharedDir() + "/" + name).c_str());
        for (const std::string& name : TestSemaphores())
            if (name.find(id) != std::string::npos)
                sem_unlink(("/" + name).c_str());
    }

    pid_t applicationPid = -1;
};

TEST_F(TolvanAppServer, RendersThePluginsImageIntoTheHostAndQuitsWhenTold)
{
    auto standIn = Launch({ "--no-dialog", "--param=SSrw:d:128", "--param=SSrh:d:96" });
    standIn->ReadAll();
    EXPECT_EQ(standIn->Wait(), 0);
    EXPECT_EQ(ApplicationExitCode(), 0);
    EXPECT_GT(Count(*standIn, "recv 19 "), 0) << "no tile arrived";
    EXPECT_EQ(Count(*standIn, "recv 23 "), 1);
    EXPECT_EQ(Count(*standIn, "recv 23 image=1 result=0"), 1);
}

TEST_F(TolvanAppServer, EndsInOrderWhenTerminated)
{
    auto standIn = Launch({ "--no-dialog", "--silent-at=render-all" });
    ASSERT_TRUE(standIn->ReadUntil("silent render-all").has_value());
    ::kill(applicationPid, SIGTERM);
    // The stand-in is stopped where it waits, so that it cannot reap the program first; what it
    // leaves is its own, and is removed here. The program must leave nothing.
    standIn->Kill(SIGKILL);
    standIn->Wait();
    EXPECT_EQ(ApplicationExitCode(), 0);
    RemoveLeftoversOf(standIn->pid());
}

TEST_F(TolvanAppServer, WithoutAPeerShowsTheAlertLineAndEndsWith255)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TOLVAN_APP_PROGRAM),
        { QString::fromStdString("-server:" + token()), QStringLiteral("-clientpid:%1").arg(getpid()) });
    ASSERT_TRUE(process.waitForFinished(kQuickExitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 255);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    const QStringList lines = errors.split('\n');
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("Quorvane: ") && line.contains("   A general error occurred at runtime. Please try again.");
    })) << errors.toStdString();
}

} // namespace
