// The packaged filter plug-in with the real application as its render server, one stand-in host
// process (tolvan-host) per run: a played enlargement equals the application's own windowless
// render of the same file and map, and nothing of the link outlives the run. Runs with the dialog
// use the application's test twin, whose hand presses OK or Cancel; they and the runs that kill
// or cancel the server drive the packaged library in this process, one scenario per test process.
// A host that dies is a tolvan-host process, or the plug-in's stand-in where the moment of its
// death must be exact.
#include "app/ImageIO.h"
#include "base/FilterParameters.h"
#include "ipc/MessageRecords.h"
#include "ipc/ProxyChannel.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TestTimeLimits.h"
#include "testing/hostkit/FakeHost.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/ServerRunFolders.h"
#include "testing/ipc/StagedServerPackage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ImageFileFixtures;

constexpr int kSourceWidth = 40;
constexpr int kSourceHeight = 30;
// An enlargement long enough that a cancel or a kill reaches the render before it ends, even
// with every core busy with other tests.
constexpr int kLongRenderScale = 120;
constexpr int kTargetWidth = 100;
constexpr int kTargetHeight = 75;

// The settings document of a last used setting: the target size and grain off.
QString LastUsedRecord()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">\n"
                          "    <languages><lang locale=\"en_US\" name=\"Test\" category=\"\" desc=\"\"/></languages>\n"
                          "    <parameters>\n"
                          "        <param keyid=\"%1\">%3</param>\n"
                          "        <param keyid=\"%2\">%4</param>\n"
                          "        <param keyid=\"%5\">0</param>\n"
                          "    </parameters>\n"
                          "</setting>\n")
        .arg(FourCharCode("SSrw"))
        .arg(FourCharCode("SSrh"))
        .arg(kTargetWidth)
        .arg(kTargetHeight)
        .arg(FourCharCode("Ssgr"));
}

using ipctest::ChildrenOf;
using ipctest::SemaphoreFiles;

class FilterEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.IsValid());
        // A server whose host process ended is handed to this process, so none can hide.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        semaphoresBefore = SemaphoreFiles();
    }

    void TearDown() override
    {
        // No server outlives its host: whatever was handed to this process has ended.
        for (int wait = 0; wait < 500; ++wait) {
            int status = 0;
            if (waitpid(-1, &status, WNOHANG) < 0)
                break;
            usleep(10000);
        }
        EXPECT_LT(waitpid(-1, nullptr, WNOHANG), 0) << "a server process was left";
        for (const pid_t server : servers)
            EXPECT_NE(kill(server, 0), 0) << "server " << server << " still runs";
        EXPECT_TRUE(SharedFilesLeft().isEmpty()) << SharedFilesLeft().join(' ').toStdString();
        for (const std::string& name : SemaphoreFiles()) {
            if (semaphoresBefore.count(name))
                continue;
            for (const std::string& serverName : serverNames) {
                EXPECT_EQ(name.find(serverName), std::string::npos) << "semaphore " << name << " was left";
            }
        }
    }

    QStringList SharedFilesLeft() const { return folders.RuntimeFilesLeft(); }
    QProcessEnvironment Environment() const { return folders.Environment(); }

    // Runs program to its end; while it runs, notes the render servers it starts. Its exit code,
    // -1 when it crashed or did not end.
    int Run(const QString& program, const QStringList& arguments, QString* errors = nullptr,
        QString* output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.setWorkingDirectory(folders.Path("work"));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted(5000))
            return -1;
        const pid_t parent = static_cast<pid_t>(process.processId());
        QElapsedTimer guard;
        guard.start();
        while (!process.waitForFinished(20)) {
            if (process.state() != QProcess::Running)
                break;
            // A passing run takes 2 s at most under the sanitizers on a busy machine.
            if (guard.elapsed() > 5000) {
                ADD_FAILURE() << program.toStdString() << " was still running after 5 s; killed";
                process.kill();
                process.waitForFinished(3000);
                return -1;
            }
            for (const pid_t child : ChildrenOf(parent)) {
                if (servers.count(child))
                    continue;
                const std::string name = ipctest::ServerNameOf(child);
                if (name.empty())
                    continue;
                servers.insert(child);
                serverNames.insert(name);
            }
        }
        if (errors)
            *errors = QString::fromUtf8(process.readAllStandardError());
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Points this process's folders at the test's own, for a host run in process.
    void UseOwnFolders() const
    {
        const QProcessEnvironment environment = Environment();
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                 "TOLVAN_SHARE_DIR", "QT_QPA_PLATFORM" })
            setenv(name, environment.value(name).toUtf8().constData(), 1);
    }

    QString Work(const QString& name) const { return folders.Path("work/" + name); }

    // Notes, until it is destroyed, the render servers this process starts (runs in process).
    class ServerWatch {
    public:
        explicit ServerWatch(FilterEndToEnd& test)
            : test(test)
            , watcher([this] {
                while (!stop) {
                    Look();
                    usleep(5000);
                }
            })
        {
        }
        ~ServerWatch()
        {
            stop = true;
            watcher.join();
            Look();
        }
        std::set<pid_t> Seen()
        {
            std::lock_guard<std::mutex> hold(lock);
            return seen;
        }

    private:
        void Look()
        {
            for (const pid_t child : ChildrenOf(getpid())) {
                const std::string name = ipctest::ServerNameOf(child);
                if (name.empty())
                    continue;
                std::lock_guard<std::mutex> hold(lock);
                seen.insert(child);
                test.servers.insert(child);
                test.serverNames.insert(name);
            }
        }

        FilterEndToEnd& test;
        std::mutex lock;
        std::set<pid_t> seen;
        std::atomic<bool> stop { false };
        std::thread watcher;
    };

    ipctest::ServerRunFolders folders { QStringLiteral(TOLVAN_APP_PROGRAM) };
    std::set<std::string> semaphoresBefore;
    std::set<pid_t> servers;
    std::set<std::string> serverNames;
};

// Samples of the top-left width x height of a loaded image, rows packed.
QByteArray TopLeft(const QVImageBuffer& image, int width, int height)
{
    QByteArray bytes;
    for (int y = 0; y < height; ++y)
        bytes.append(reinterpret_cast<const char*>(image.PixelAddress(image.bounds.left, image.bounds.top + y)),
            width * image.pixelBytes);
    return bytes;
}

// Renders a bits-deep photograph twice: alone with the map as the last used setting, and played
// into the filter at the top-left of a larger canvas. Null images when a run failed.
struct TwoRenders {
    std::shared_ptr<QVImageBuffer> reference;
    std::shared_ptr<QVImageBuffer> hosted;
};

class PlayedRun : public FilterEndToEnd {
protected:
    TwoRenders RenderBoth(int bits)
    {
        TiffSpec spec;
        spec.width = kSourceWidth;
        spec.height = kSourceHeight;
        spec.bitsPerSample = bits;
        spec.sample = bits == 8 ? Pattern8 : Pattern16;
        const QString source = Work(QStringLiteral("photo%1.tif").arg(bits));
        EXPECT_TRUE(WriteTiff(source, spec));
        {
            QSettings preferences(folders.Path("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
            preferences.setValue("FilterDialog/Tolvan/last used", LastUsedRecord());
            preferences.sync();
        }
        TwoRenders renders;
        const QString reference = Work(QStringLiteral("reference%1.tif").arg(bits));
        QString errors;
        EXPECT_EQ(Run(TOLVAN_APP_PROGRAM, { "-no-ui", source, "-s:" + reference }, &errors), 0)
            << errors.toStdString();
        const QString hosted = Work(QStringLiteral("hosted%1.tif").arg(bits));
        EXPECT_EQ(Run(TOLVAN_HOST_PROGRAM,
                      { "--canvas", QStringLiteral("%1x%2").arg(kTargetWidth + 20).arg(kTargetHeight + 10),
                          "--play", TOLVAN_FILTER_PACKAGE, source, hosted,
                          QStringLiteral("SSrw=%1").arg(kTargetWidth), QStringLiteral("SSrh=%1").arg(kTargetHeight),
                          QStringLiteral("SSow=%1").arg(kSourceWidth), QStringLiteral("SSoh=%1").arg(kSourceHeight),
                          "Ssgr=0" },
                      &errors, &hostOutput),
            0)
            << errors.toStdString();
        if (QFileInfo::exists(reference)) {
            ImageIO io;
            io.Load(reference);
            renders.reference = io.Input();
        }
        if (QFileInfo::exists(hosted)) {
            ImageIO io;
            io.Load(hosted);
            renders.hosted = io.Input();
        }
        return renders;
    }

    // What the last played run's host printed.
    QString hostOutput;
};

TEST_F(PlayedRun, RendersThroughTheApplicationAtBothDepthsAndLeavesNoServer)
{
    for (const int bits : { 8, 16 }) {
        SCOPED_TRACE(bits);
        const TwoRenders renders = RenderBoth(bits);
        ASSERT_TRUE(renders.reference && renders.hosted);
        EXPECT_EQ(renders.reference->bounds, IntRect(0, 0, kTargetWidth, kTargetHeight));
        EXPECT_EQ(renders.hosted->bounds, IntRect(0, 0, kTargetWidth + 20, kTargetHeight + 10));
        EXPECT_EQ(renders.hosted->bytesPerSample, bits / 8);
        EXPECT_EQ(renders.hosted->bytesPerSample, renders.reference->bytesPerSample);
        // The enlargement covers the target size; beyond the source's own 40 x 30 the canvas was
        // white.
        const int full = bits == 8 ? 255 : 32768;
        int coloured = 0;
        for (int y = kSourceHeight; y < kTargetHeight; ++y)
            for (int x = kSourceWidth; x < kTargetWidth; ++x) {
                const uint8_t* pixel = renders.hosted->PixelAddress(x, y);
                for (int k = 0; k < 3; ++k) {
                    int value = pixel[k];
                    if (bits == 16) {
                        uint16_t sample = 0;
                        std::memcpy(&sample, pixel + 2 * k, 2);
                        value = sample;
                    }
                    if (value < full) {
                        ++coloured;
                        break;
                    }
                }
            }
        EXPECT_GT(coloured, (kTargetHeight - kSourceHeight) * (kTargetWidth - kSourceWidth) / 2);
        // The render moved the host's progress bar.
        EXPECT_TRUE(hostOutput.contains(QRegularExpression("progress: [1-9][0-9]* updates")))
            << hostOutput.toStdString();
    }
    EXPECT_EQ(servers.size(), 2u);
}

// The played map names a few keys only; the server keeps the filter's defaults for the rest, as
// the windowless batch does for its last used setting.
TEST_F(PlayedRun, EqualsTheWindowlessRenderSampleForSample)
{
    for (const int bits : { 8, 16 }) {
        SCOPED_TRACE(bits);
        const TwoRenders renders = RenderBoth(bits);
        ASSERT_TRUE(renders.reference && renders.hosted);
        EXPECT_TRUE(TopLeft(*renders.hosted, kTargetWidth, kTargetHeight)
            == TopLeft(*renders.reference, kTargetWidth, kTargetHeight));
    }
}

// The host's layer cannot grow: a target the layer cannot hold is not rendered, and the run fails
// rather than reporting a render it did not make. A fractional target counts as the render rounds
// it, half up: 60.5 x 45.25 makes 61 x 45.
TEST_F(PlayedRun, AnOutputTheLayerCannotHoldFailsTheRun)
{
    TiffSpec spec;
    spec.width = kSourceWidth;
    spec.height = kSourceHeight;
    spec.sample = Pattern8;
    const QString source = Work(QStringLiteral("small.tif"));
    ASSERT_TRUE(WriteTiff(source, spec));
    const struct {
        const char* label;
        QStringList canvas;
        bool fits;
    } cases[] = {
        { "the layer itself", {}, false },
        { "a canvas a pixel short", { "--canvas", "60x45", "SSow=40", "SSoh=30" }, false },
        { "a canvas of the rounded size", { "--canvas", "61x45", "SSow=40", "SSoh=30" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString hosted = Work(QStringLiteral("hosted-small.tif"));
        QFile::remove(hosted);
        QStringList arguments;
        if (!c.canvas.isEmpty())
            arguments << c.canvas[0] << c.canvas[1];
        arguments << "--play" << TOLVAN_FILTER_PACKAGE << source << hosted << "SSrw=60.5"
                  << "SSrh=45.25";
        if (!c.canvas.isEmpty())
            arguments << c.canvas[2] << c.canvas[3];
        QString errors;
        const int code = Run(TOLVAN_HOST_PROGRAM, arguments, &errors, &hostOutput);
        if (c.fits) {
            EXPECT_EQ(code, 0) << errors.toStdString();
            continue;
        }
        EXPECT_EQ(code, 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("the filter answered -1")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("does not fit the layer")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Refused request")) << "no tile was sent: " << errors.toStdString();
    }
}

// A shared object that cannot be made fails the run with -1, and the program that met it says
// which and why, instead of blaming the installation: the server under a file-size limit its 2 MiB
// tile buffer exceeds, the plug-in without a usable runtime folder.
TEST_F(PlayedRun, AFailedSharedObjectIsNamedWithTheSystemsReason)
{
    TiffSpec spec;
    spec.width = kSourceWidth;
    spec.height = kSourceHeight;
    spec.sample = Pattern8;
    const QString source = Work(QStringLiteral("small.tif"));
    ASSERT_TRUE(WriteTiff(source, spec));
    const QString shared = folders.Path("runtime/com.quorvane.tolvan3");
    const QStringList arguments = { "--play", TOLVAN_FILTER_PACKAGE, source,
        Work(QStringLiteral("hosted.tif")), "SSrw=60", "SSrh=45" };
    QString errors;
    {
        SCOPED_TRACE("a file-size limit");
        int code = 0;
        {
            const ChildFileSizeCap cap(1 << 20);
            code = Run(TOLVAN_HOST_PROGRAM, arguments, &errors);
        }
        EXPECT_EQ(code, 1) << errors.toStdString();
        const QRegularExpression named(QStringLiteral("IPC cannot initialize file contents: %1/OutData[0-9]+ "
                                                      "\\(File too large\\)")
                                           .arg(QRegularExpression::escape(shared)));
        EXPECT_TRUE(named.match(errors).hasMatch()) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Reinstalling")) << errors.toStdString();
    }
    {
        SCOPED_TRACE("no usable runtime folder");
        QDir(shared).removeRecursively();
        ASSERT_TRUE(WriteFile(shared, "not a folder"));
        EXPECT_EQ(Run(TOLVAN_HOST_PROGRAM, arguments, &errors), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("The filter failed: Cannot create directory for shared memory file."))
            << errors.toStdString();
        QFile::remove(shared);
    }
}

DescriptorEntry Entry(const char (&key)[5], DescriptorValue value)
{
    return { static_cast<DescriptorKeyID>(FourCharCode(key)), std::move(value) };
}

// A render long enough to be stopped in the middle: a photograph of 400 x 300 at the top-left of a
// canvas grown to its enlargement, as the automation grows it before it plays the filter. Its
// sharpening is strong, as at the default the engine enlarges it in about a tenth of a second on
// a many-core machine, before a cancel answered at the first poll can reach it.
FakeDocument LongRenderDocument()
{
    FakeDocument document(kSourceWidth * kLongRenderScale, kSourceHeight * kLongRenderScale);
    for (int y = 0; y < kSourceHeight * 10; ++y)
        for (int x = 0; x < kSourceWidth * 10; ++x)
            for (int k = 0; k < 3; ++k)
                document.SetSample(k, x, y, Pattern8(x, y, k) & 0xFF);
    return document;
}

DescriptorContent LongRenderMap()
{
    return { Entry("SSow", DescriptorValue::Integer(kSourceWidth * 10)),
        Entry("SSoh", DescriptorValue::Integer(kSourceHeight * 10)),
        Entry("SSrw", DescriptorValue::Integer(kSourceWidth * kLongRenderScale)),
        Entry("SSrh", DescriptorValue::Integer(kSourceHeight * kLongRenderScale)),
        Entry("Ssgr", DescriptorValue::Integer(0)), Entry("SSha", DescriptorValue::Integer(60)) };
}

TEST_F(FilterEndToEnd, CancelInTheHostDuringTheRenderAnswersOneAndPutsTheLayerBack)
{
    UseOwnFolders();
    FakeDocument document = LongRenderDocument();
    const std::vector<uint8_t> before(document.PlaneData(0), document.PlaneData(0) + document.PlaneBytes());
    {
        ServerWatch watch(*this);
        FakeHost host(std::move(document));
        host.LoadPackage(TOLVAN_FILTER_PACKAGE);
        const int pollsBefore = host.AbortPolls();
        host.CancelAtPoll(1);
        const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played, LongRenderMap());
        EXPECT_EQ(outcome.result, 1);
        EXPECT_GT(host.AbortPolls(), pollsBefore);
        EXPECT_EQ(host.Audit(), "");
        EXPECT_TRUE(host.Violations().empty());
        EXPECT_EQ(std::vector<uint8_t>(host.Document().PlaneData(0),
                      host.Document().PlaneData(0) + host.Document().PlaneBytes()),
            before);
    }
}

constexpr const char* kNewLayerAutomationEntry = "13EA872F-9089-4cda-B2A0-C3E62A4EF52B";
constexpr const char* kAutomationRunningEntry = "Running from TolvanAutoLayer";

// The samples of a document's first plane.
std::vector<uint8_t> FirstPlane(const FakeDocument& document)
{
    return std::vector<uint8_t>(document.PlaneData(0), document.PlaneData(0) + document.PlaneBytes());
}

// Runs with the dialog: the application's test twin is the server, and its hand presses what
// Answer said. The remembered setting asks for the target size with grain off; the layer is a
// photograph at the top-left of a white canvas of about that size.
class TwinRun : public FilterEndToEnd {
protected:
    void SetUp() override
    {
        FilterEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        ipctest::StageServerPackage(folders.Path("share").toStdString(), TOLVAN_TWIN_PROGRAM);
        UseOwnFolders();
        QSettings preferences(folders.Path("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
        preferences.setValue("FilterDialog/Tolvan/last used", LastUsedRecord());
        preferences.sync();
    }

    void TearDown() override
    {
        unsetenv("TOLVAN_TWIN_ANSWER");
        FilterEndToEnd::TearDown();
    }

    static void Answer(const char* answer) { setenv("TOLVAN_TWIN_ANSWER", answer, 1); }

    void SetPreference(const QString& key, const QVariant& value)
    {
        QSettings preferences(folders.Path("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
        preferences.setValue(key, value);
        preferences.sync();
    }

    static FakeDocument Photograph()
    {
        FakeDocument document(kTargetWidth + 20, kTargetHeight + 15);
        for (int plane = 0; plane < 3; ++plane)
            document.FillPlane(plane, 255);
        for (int y = 0; y < kSourceHeight; ++y)
            for (int x = 0; x < kSourceWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    document.SetSample(k, x, y, Pattern8(x, y, k) & 0xFF);
        return document;
    }
};

const DescriptorValue* Recorded(const FakeHost& host, const char (&key)[5])
{
    const DescriptorContent* recorded = host.RecordedDescriptor();
    return recorded ? FindDescriptorValue(*recorded, static_cast<DescriptorKeyID>(FourCharCode(key))) : nullptr;
}

TEST_F(TwinRun, OkRendersIntoTheLayerAndRecordsTheSettings)
{
    Answer("ok");
    FakeHost host(Photograph());
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    const std::vector<uint8_t> before = FirstPlane(host.Document());
    FakeHost::RunOutcome outcome;
    {
        ServerWatch watch(*this);
        outcome = host.Run(FakeHost::RunMode::Interactive);
        EXPECT_EQ(watch.Seen().size(), 1u);
    }
    EXPECT_EQ(outcome.result, 0);
    EXPECT_NE(FirstPlane(host.Document()), before);
    EXPECT_FALSE(host.Progress().empty());
    // The dialog's settings are recorded for actions and the next run; the server is not kept.
    EXPECT_NE(Recorded(host, "SSrw"), nullptr);
    EXPECT_NE(Recorded(host, "SSrh"), nullptr);
    EXPECT_EQ(Recorded(host, "NLrt"), nullptr);
    EXPECT_FALSE(host.ParameterBlock().empty());
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
}

TEST_F(TwinRun, CancelAnswersOneAndRecordsNothing)
{
    Answer("cancel");
    FakeHost host(Photograph());
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    const std::vector<uint8_t> before = FirstPlane(host.Document());
    FakeHost::RunOutcome outcome;
    {
        ServerWatch watch(*this);
        outcome = host.Run(FakeHost::RunMode::Interactive);
        EXPECT_EQ(watch.Seen().size(), 1u);
    }
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(FirstPlane(host.Document()), before);
    EXPECT_EQ(host.RecordedDescriptor(), nullptr);
    EXPECT_TRUE(host.ParameterBlock().empty());
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
}

// Output on a new layer spans two runs of one host: the run with the dialog leaves the server
// waiting with the image, and the automation's replay re-attaches to it and renders.
TEST_F(TwinRun, ANewLayerRunLeavesTheServerWaitingAndTheAutomationReplayRendersWithIt)
{
    Answer("ok");
    SetPreference("FilterDialog/Output On New Layer", true);
    FakeHost host(Photograph());
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    host.RegisterEntry(kNewLayerAutomationEntry, {});
    const std::vector<uint8_t> before = FirstPlane(host.Document());

    ServerWatch watch(*this);
    const FakeHost::RunOutcome detached = host.Run(FakeHost::RunMode::Interactive);
    EXPECT_EQ(detached.result, 0);
    EXPECT_EQ(FirstPlane(host.Document()), before) << "the detached run rendered";
    const DescriptorValue* name = Recorded(host, "NLrt");
    const DescriptorValue* pid = Recorded(host, "NLri");
    ASSERT_TRUE(name && pid);
    const std::set<pid_t> launched = watch.Seen();
    ASSERT_EQ(launched.size(), 1u);
    const pid_t server = *launched.begin();
    EXPECT_EQ(pid->integer, server);
    EXPECT_EQ(serverNames.count(std::string(name->text.begin(), name->text.end())), 1u);
    EXPECT_EQ(kill(server, 0), 0) << "the server did not wait";
    EXPECT_EQ(host.Audit(), "");

    // The automation replays the recorded run: its registry entry, 'NLap', the block kept.
    host.RegisterEntry(kAutomationRunningEntry, {});
    const FakeHost::RunOutcome replayed = host.Run(
        FakeHost::RunMode::Played, { Entry("NLap", DescriptorValue::Boolean(true)) });
    EXPECT_EQ(replayed.result, 0);
    EXPECT_EQ(watch.Seen(), launched) << "the replay launched a server";
    EXPECT_NE(FirstPlane(host.Document()), before) << "the replay rendered nothing";
    EXPECT_FALSE(host.Progress().empty());
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
    // The server quits once the replay is done.
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 300 && ended == 0; ++wait) {
        ended = waitpid(server, &status, WNOHANG);
        if (ended == 0)
            usleep(10000);
    }
    EXPECT_TRUE(ended == server || (ended < 0 && kill(server, 0) != 0)) << "the server still runs";
}

// What is going on in the server when its host dies, and how the host is brought to die then.
struct HostDeathCase {
    const char* label;
    const char* answer; // TOLVAN_TWIN_ANSWER; null: the twin is TolvanApp
    bool filterInHost; // the packaged filter in tolvan-host, else the stand-in
    std::vector<std::string> options;
    std::string line; // the host is killed once this has come; "kill ...": it kills itself then
};

std::ostream& operator<<(std::ostream& out, const HostDeathCase& c)
{
    return out << c.label;
}

// One row a test: the children of each row have the whole of their test's span.
class TwinRunHostDeath : public TwinRun, public testing::WithParamInterface<HostDeathCase> { };

TEST_P(TwinRunHostDeath, TheServerEndsWithinSecondsAndLeavesNothing)
{
    // The silence rule's 3 s, then a program's end under the sanitizers on a busy machine.
    constexpr int kEndLimitMs = 8000;
    const HostDeathCase& c = GetParam();
    TiffSpec spec;
    spec.width = kSourceWidth;
    spec.height = kSourceHeight;
    spec.sample = Pattern8;
    const QString photo = Work(QStringLiteral("photo.tif"));
    ASSERT_TRUE(WriteTiff(photo, spec));
    const std::vector<std::string> hostArguments
        = { TOLVAN_FILTER_PACKAGE, photo.toStdString(), Work(QStringLiteral("out.tif")).toStdString() };
    const std::vector<std::string> standIn = { "--launch=" TOLVAN_TWIN_PROGRAM, "--size=64x48" };
    if (c.answer)
        Answer(c.answer);
    else
        unsetenv("TOLVAN_TWIN_ANSWER");
    std::vector<std::string> arguments = c.filterInHost ? hostArguments : standIn;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ipctest::ChildProcess host(c.filterInHost ? TOLVAN_HOST_PROGRAM : TOLVAN_IPC_PLUGIN_STANDIN, arguments);
    // The server's start, under the sanitizers too.
    pid_t server = 0;
    if (!c.filterInHost) {
        const auto launched = host.ReadUntil("launched ", 10000);
        ASSERT_TRUE(launched.has_value());
        server = std::stoi(launched->substr(9));
    }
    const auto line = host.ReadUntil(c.line, 10000);
    ASSERT_EQ(line, c.line);
    for (const pid_t child : ChildrenOf(host.pid()))
        if (!ipctest::ServerNameOf(child).empty())
            server = child;
    ASSERT_GT(server, 0) << "no server runs";
    servers.insert(server);
    serverNames.insert(ipctest::ServerNameOf(server));
    if (c.line.rfind("kill ", 0) != 0)
        host.Kill(SIGKILL);
    host.Wait();

    // The server is this process's child now.
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < kEndLimitMs / 10 && ended == 0; ++wait) {
        ended = waitpid(server, &status, WNOHANG);
        if (ended == 0)
            usleep(10000);
    }
    if (ended != server) {
        ADD_FAILURE() << "the server still ran " << kEndLimitMs / 1000 << " s after its host's death";
        kill(server, SIGKILL);
        waitpid(server, &status, 0);
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(SharedFilesLeft().isEmpty()) << SharedFilesLeft().join(' ').toStdString();
    // What the server said after the kill: a box it closed was answered with no choice.
    const std::vector<std::string> rest = host.ReadAll(5000);
    const auto closed = std::find_if(rest.begin(), rest.end(),
        [](const std::string& said) { return said.rfind("TolvanApp twin: box closed: ", 0) == 0; });
    if (std::string(c.answer ? c.answer : "") == "box") {
        ASSERT_NE(closed, rest.end()) << "the question did not close";
        EXPECT_NE(*closed, "TolvanApp twin: box closed: yes");
    }
}

// A server whose host has died has nobody to answer a box or take a result: whatever it shows or
// does, it ends within seconds (the silence rule allows 3 s before the host's process is looked
// at), with no box waiting for a person, and leaves nothing in the runtime folder, the dead host's
// channel included (TearDown checks the folder and the semaphores).
INSTANTIATE_TEST_SUITE_P(WhateverItDoes, TwinRunHostDeath,
    testing::Values(HostDeathCase { "the dialog", "wait", true, {}, "TolvanApp twin: window up" },
        HostDeathCase { "a question over the dialog", "box", true, {}, "TolvanApp twin: box up" },
        HostDeathCase { "the dialog's first read of the layer", nullptr, false, { "--kill-on=15" }, "kill 15" },
        HostDeathCase { "the preview's colour correction", nullptr, false, { "--kill-on=31" }, "kill 31" },
        HostDeathCase { "the render, a tile waiting for its answer", nullptr, false,
            { "--no-dialog", "--param=SSrw:d:128", "--param=SSrh:d:96", "--kill-on=19" }, "kill 19" }),
    [](const testing::TestParamInfo<HostDeathCase>& info) {
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The host's progress procedure, noting that the plug-in has passed on the server's progress:
// the server is rendering from then on.
std::atomic<bool> gRenderProgressSeen { false };
ProgressProc gHostProgress = nullptr;

void NoteRenderProgress(int32_t done, int32_t total)
{
    gRenderProgressSeen = true;
    gHostProgress(done, total);
}

// The render server of this process once the host has had the render's first progress report;
// 0 when none showed within five seconds (a passing run sees it within one and a half).
pid_t RenderingServer()
{
    for (int wait = 0; wait < 500; ++wait) {
        if (gRenderProgressSeen) {
            for (const pid_t child : ChildrenOf(getpid()))
                if (!ipctest::ServerNameOf(child).empty())
                    return child;
        }
        usleep(10000);
    }
    return 0;
}

// The host gets -1, and the plug-in removes what the dead server can no longer remove: its
// buffers, its channel and the plug-in's own (TearDown checks the folders).
TEST_F(FilterEndToEnd, AServerKilledDuringTheRenderEndsTheRunWithMinusOneAndLeavesNothing)
{
    UseOwnFolders();
    FakeDocument document = LongRenderDocument();
    const std::vector<uint8_t> before(document.PlaneData(0), document.PlaneData(0) + document.PlaneBytes());
    FakeHost host(std::move(document));
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    gRenderProgressSeen = false;
    host.adjustRecord = [](FilterRecord& record) {
        gHostProgress = record.progressProc;
        record.progressProc = NoteRenderProgress;
    };
    pid_t killed = 0;
    std::string killedName;
    FakeHost::RunOutcome outcome;
    {
        ServerWatch watch(*this);
        // The watch may be part-way through a scan of the processes when the server dies, and a
        // dead server has no command line: the killer notes the name itself, before the kill.
        std::thread killer([&killed, &killedName] {
            killed = RenderingServer();
            if (killed > 0) {
                killedName = ipctest::ServerNameOf(killed);
                kill(killed, SIGKILL);
            }
        });
        outcome = host.Run(FakeHost::RunMode::Played, LongRenderMap());
        killer.join();
    }
    ASSERT_GT(killed, 0) << "no server was seen rendering";
    servers.insert(killed);
    if (!killedName.empty())
        serverNames.insert(killedName);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(std::vector<uint8_t>(host.Document().PlaneData(0),
                  host.Document().PlaneData(0) + host.Document().PlaneBytes()),
        before);
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
    EXPECT_FALSE(serverNames.empty());
}

// ---- Stray records: a record the server did not send, posted into the queue the plug-in serves
// (the server's own request queue), or into the queue the plug-in takes its answers from, at a
// stage of a run, must never leave the plug-in and its server waiting on each other, nor end the
// run with success and another picture: each run ends within seconds, either whole (the layer the
// run without the record gives) or failed (the host puts its layer back), and leaves nothing
// behind (TearDown checks the processes, files and semaphores).

enum class StrayStage {
    BeforeTheRender, // the start has returned; the continue takes the record right after its render request
    TheRendersFirstRead, // the server waits in its first read of the layer
    DuringTheRender, // the host has had the render's first progress report
    BeforeTheFinish, // the continue has returned; the finish asks for the parameters
    TheDialogsFirstRead, // the dialog's run: the server waits in its first read of the layer
    TheParameterSet, // the plug-in has made the buffer of the map it hands the server (a played run)
};

// Where the frames go: the queue the plug-in serves, or the one its calls take their answers from.
enum class StrayQueue { ServersRequests, PluginsAnswers };

// The length of the record of a selector, 8 for one outside the table.
std::size_t RecordLength(int32_t selector)
{
    const std::size_t length = RecordLengthOfSelector(selector);
    return length ? length : 8;
}

using Frames = std::vector<std::vector<uint8_t>>;

Frames Frame(int32_t selector, std::size_t length, uint8_t fill = 0, std::size_t copies = 1)
{
    std::vector<uint8_t> frame(length, fill);
    std::memcpy(frame.data(), &selector, sizeof selector);
    return Frames(copies, frame);
}

// Frames of 0xFF after the selector, one of every selector from 0 to 33 at its record's length
// and one that fills a whole slot.
Frames GarbageFrames()
{
    Frames frames;
    for (int32_t selector = 0; selector <= 33; ++selector)
        frames.push_back(Frame(selector, RecordLength(selector), 0xFF).front());
    frames.push_back(Frame(msgFinishedRenderingImage::kSelector, kMessageSlotSize, 0xFF).front());
    return frames;
}

// A render's end of an image with a result.
Frames RenderEnd(int32_t image, int32_t result)
{
    msgFinishedRenderingImage end;
    end.imageId = image;
    end.result = result;
    std::vector<uint8_t> frame(sizeof end);
    std::memcpy(frame.data(), &end, sizeof end);
    return { frame };
}

struct StrayCase {
    const char* label;
    StrayStage stage;
    Frames frames;
    std::set<int> results; // what the host may get; empty: any result
    StrayQueue queue = StrayQueue::ServersRequests;
};

std::ostream& operator<<(std::ostream& out, const StrayCase& c)
{
    return out << c.label;
}

// Posts frames into a queue of this process's render server's link: what fits at once at the
// moment of Post, the rest from a thread of its own (each waits up to a second for room, and the
// first that gets none ends the posting). Joined on destruction.
class StrayPoster {
public:
    StrayPoster(Frames frames, StrayQueue queue)
        : frames(std::move(frames))
        , queue(queue)
    {
    }
    ~StrayPoster()
    {
        if (rest.joinable())
            rest.join();
    }

    void Post()
    {
        if (posted.exchange(true))
            return;
        // The server of this run: a server of an earlier run can still be on its way out (a
        // sanitizer's leak check at its exit takes a while), and its channels are gone, so each
        // server child is tried until one's channel opens.
        bool serverFound = false;
        std::string failure;
        for (const pid_t child : ChildrenOf(getpid())) {
            const std::string name = ipctest::ServerNameOf(child);
            if (name.empty())
                continue;
            serverFound = true;
            // The server's channel carries its requests; the plug-in's (named after this process)
            // the answers to the plug-in's calls.
            const std::string suffix
                = name + std::to_string(queue == StrayQueue::ServersRequests ? child : getpid());
            try {
                channel = std::make_shared<ProxyChannel>("qvipcreq" + suffix, "qvipcrsp" + suffix, false);
                break;
            } catch (const std::exception& error) {
                failure = "the channel " + suffix + " cannot be opened: " + error.what();
            }
        }
        if (!serverFound) {
            ADD_FAILURE() << "no server runs to post to";
            return;
        }
        if (!channel) {
            ADD_FAILURE() << failure;
            return;
        }
        const auto send = [this](const std::vector<uint8_t>& frame, int ms) {
            return queue == StrayQueue::ServersRequests
                ? channel->timedSendRequest(frame.data(), frame.size(), ms)
                : channel->timedSendResponse(frame.data(), frame.size(), ms);
        };
        std::size_t next = 0;
        while (next < frames.size() && send(frames[next], 0))
            ++next;
        postedAtOnce = next;
        rest = std::thread([this, next, send] {
            for (std::size_t i = next; i < frames.size(); ++i)
                if (!send(frames[i], 1000))
                    return;
        });
    }

    bool Posted() const { return posted; }
    std::size_t PostedAtOnce() const { return postedAtOnce; }

private:
    Frames frames;
    StrayQueue queue;
    std::atomic<bool> posted { false };
    std::size_t postedAtOnce = 0;
    std::shared_ptr<ProxyChannel> channel;
    std::thread rest;
};

// Kills this process's render servers when a run has not ended within its limit, so that a run
// that froze fails the test instead of hanging it.
class FreezeGuard {
public:
    explicit FreezeGuard(int limitMs)
        : guard([this, limitMs] {
            std::unique_lock<std::mutex> hold(lock);
            if (ended.wait_for(hold, std::chrono::milliseconds(limitMs), [this] { return done; }))
                return;
            froze = true;
            for (const pid_t child : ChildrenOf(getpid()))
                if (!ipctest::ServerNameOf(child).empty())
                    kill(child, SIGKILL);
        })
    {
    }
    // Ends the guard; true when the run froze.
    bool End()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        ended.notify_all();
        if (guard.joinable())
            guard.join();
        return froze;
    }
    ~FreezeGuard() { End(); }

private:
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> froze { false };
    std::thread guard;
};

// Posts as soon as a parameter buffer of the plug-in appears in the shared-memory folder: the
// plug-in is about to send its map, and waits for the answer right after. Gives up after limitMs.
class ParameterSetWatch {
public:
    ParameterSetWatch(QString folder, StrayPoster& poster, int limitMs)
        : watcher([this, folder = std::move(folder), &poster, limitMs] {
            QElapsedTimer waited;
            waited.start();
            while (!stop && waited.elapsed() < limitMs) {
                if (!QDir(folder).entryList({ QStringLiteral("SetParams*") }, QDir::Files).isEmpty()) {
                    poster.Post();
                    return;
                }
                usleep(200);
            }
        })
    {
    }
    ~ParameterSetWatch()
    {
        stop = true;
        watcher.join();
    }

private:
    std::atomic<bool> stop { false };
    std::thread watcher;
};

StrayPoster* gStrayPoster = nullptr;
StrayStage gStrayStage = StrayStage::BeforeTheRender;
int gCurrentSelector = 0;
AdvanceStateProc gHostAdvanceState = nullptr;

void PostAtFirstProgress(int32_t done, int32_t total)
{
    if (gStrayPoster && gStrayStage == StrayStage::DuringTheRender)
        gStrayPoster->Post();
    gHostProgress(done, total);
}

HostError PostAtFirstRead()
{
    const bool wanted
        = (gStrayStage == StrayStage::TheRendersFirstRead && gCurrentSelector == kFilterSelectorContinue)
        || (gStrayStage == StrayStage::TheDialogsFirstRead && gCurrentSelector == kFilterSelectorStart);
    // The plug-in is serving the server's read: the server waits for its answer.
    if (gStrayPoster && wanted)
        gStrayPoster->Post();
    return gHostAdvanceState();
}

// Every sample of a document, plane after plane.
std::vector<uint8_t> AllPlanes(const FakeDocument& document)
{
    std::vector<uint8_t> samples;
    for (int plane = 0; plane < document.PlaneCount(); ++plane)
        samples.insert(
            samples.end(), document.PlaneData(plane), document.PlaneData(plane) + document.PlaneBytes());
    return samples;
}

class StrayRecord : public TwinRun, public testing::WithParamInterface<StrayCase> { };

TEST_P(StrayRecord, NeitherFreezesTheHostNorEndsWithAnotherPicture)
{
    // A passing run takes a second or two, a few under the sanitizers on a busy machine; a run
    // that froze is ended after this, and its plug-in then finds its server gone within seconds.
    constexpr int kRunLimitMs = test_time::LimitMs(10000);
    const StrayCase& c = GetParam();
    const bool dialog = c.stage == StrayStage::TheDialogsFirstRead;
    if (dialog)
        Answer("ok");
    const DescriptorContent map = { Entry("SSow", DescriptorValue::Integer(kSourceWidth)),
        Entry("SSoh", DescriptorValue::Integer(kSourceHeight)),
        Entry("SSrw", DescriptorValue::Integer(kTargetWidth)),
        Entry("SSrh", DescriptorValue::Integer(kTargetHeight)), Entry("Ssgr", DescriptorValue::Integer(0)) };
    const auto run = [&map, dialog](FakeHost& host) {
        return dialog ? host.Run(FakeHost::RunMode::Interactive) : host.Run(FakeHost::RunMode::Played, map);
    };
    // The same run without the record first, for its layer.
    std::vector<uint8_t> clean;
    {
        ServerWatch watch(*this);
        FakeHost reference(Photograph());
        reference.LoadPackage(TOLVAN_FILTER_PACKAGE);
        FreezeGuard guard(kRunLimitMs);
        const int result = run(reference).result;
        ASSERT_FALSE(guard.End()) << "the run without the record had not ended " << kRunLimitMs / 1000
                                  << " s after it began";
        ASSERT_EQ(result, 0) << "the run without the record failed";
        clean = AllPlanes(reference.Document());
    }
    FakeHost host(Photograph());
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    const std::vector<uint8_t> before = AllPlanes(host.Document());
    StrayPoster poster(c.frames, c.queue);
    gStrayPoster = &poster;
    gStrayStage = c.stage;
    host.adjustRecord = [](FilterRecord& record) {
        gHostProgress = record.progressProc;
        record.progressProc = PostAtFirstProgress;
        gHostAdvanceState = record.advanceState;
        record.advanceState = PostAtFirstRead;
    };
    host.beforeSelector = [&poster, &c](int16_t selector) {
        gCurrentSelector = selector;
        if ((c.stage == StrayStage::BeforeTheRender && selector == kFilterSelectorContinue)
            || (c.stage == StrayStage::BeforeTheFinish && selector == kFilterSelectorFinish))
            poster.Post();
    };
    FakeHost::RunOutcome outcome;
    bool froze = false;
    {
        ServerWatch watch(*this);
        std::optional<ParameterSetWatch> parameterSet;
        if (c.stage == StrayStage::TheParameterSet)
            parameterSet.emplace(folders.Path("runtime/com.quorvane.tolvan3"), poster, kRunLimitMs);
        FreezeGuard guard(kRunLimitMs);
        outcome = run(host);
        froze = guard.End();
    }
    gStrayPoster = nullptr;
    EXPECT_FALSE(froze) << "the run had not ended " << kRunLimitMs / 1000 << " s after it began";
    EXPECT_TRUE(poster.Posted()) << "the run never reached the stage";
    if (!c.results.empty()) {
        EXPECT_EQ(c.results.count(outcome.result), 1u) << "the host got " << outcome.result;
    }
    // Whole, or failed with the layer as it was: never success with another picture.
    if (outcome.result == 0) {
        EXPECT_TRUE(AllPlanes(host.Document()) == clean) << "a run that succeeded left another layer";
    } else {
        EXPECT_TRUE(AllPlanes(host.Document()) == before) << "a run that failed left its layer changed";
    }
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
}

// A render's end of no image (or another) is dropped wherever it comes. One of the image being
// rendered that reports success fails the run while rows of the result are missing, and means
// nothing where no render is awaited. Thirty answers to a parameter set the plug-in has not yet
// made end its call early: the server, which then cannot read the map, renders nothing, and the
// run fails rather than render with the server's own settings.
const StrayCase kStrayCases[] = {
    { "a cancel before the render", StrayStage::BeforeTheRender, Frame(5, 4), { 0 } },
    { "an 8-byte cancel before the render", StrayStage::BeforeTheRender, Frame(5, 8), { 0 } },
    { "an OK before the render", StrayStage::BeforeTheRender, Frame(4, 4), { 0 } },
    { "a render's end of no image before the render", StrayStage::BeforeTheRender, RenderEnd(0, 0), { 0 } },
    { "a render's end of the image before the render", StrayStage::BeforeTheRender, RenderEnd(1, 0), { -1 } },
    { "garbage before the render", StrayStage::BeforeTheRender, GarbageFrames(), {} },
    { "a cancel at the render's first read", StrayStage::TheRendersFirstRead, Frame(5, 4), { 0 } },
    { "an OK at the render's first read", StrayStage::TheRendersFirstRead, Frame(4, 4), { 0 } },
    { "a render's end of no image at the render's first read", StrayStage::TheRendersFirstRead,
        RenderEnd(0, 0), { 0 } },
    { "a render's end of the image at the render's first read", StrayStage::TheRendersFirstRead,
        RenderEnd(1, 0), { -1 } },
    { "garbage at the render's first read", StrayStage::TheRendersFirstRead, GarbageFrames(), {} },
    { "a cancel during the render", StrayStage::DuringTheRender, Frame(5, 4), { 0 } },
    { "an OK during the render", StrayStage::DuringTheRender, Frame(4, 4), { 0 } },
    { "a render's end of no image during the render", StrayStage::DuringTheRender, RenderEnd(0, 0), { 0 } },
    { "a render's end of another image during the render", StrayStage::DuringTheRender, RenderEnd(2, 0),
        { 0 } },
    // The small render's one tile may have reached the host before its first progress report.
    { "a render's end of the image during the render", StrayStage::DuringTheRender, RenderEnd(1, 0),
        { 0, -1 } },
    { "garbage during the render", StrayStage::DuringTheRender, GarbageFrames(), {} },
    { "a cancel before the finish", StrayStage::BeforeTheFinish, Frame(5, 4), { 0 } },
    { "a render's end of the image before the finish", StrayStage::BeforeTheFinish, RenderEnd(1, 0), { 0 } },
    { "garbage before the finish", StrayStage::BeforeTheFinish, GarbageFrames(), { 0 } },
    // In the dialog OK and Cancel mean what they say.
    { "a cancel at the dialog's first read", StrayStage::TheDialogsFirstRead, Frame(5, 4), { 1 } },
    { "an 8-byte cancel at the dialog's first read", StrayStage::TheDialogsFirstRead, Frame(5, 8), { 0 } },
    { "an OK at the dialog's first read", StrayStage::TheDialogsFirstRead, Frame(4, 4), { 0 } },
    { "a render's end of the image at the dialog's first read", StrayStage::TheDialogsFirstRead,
        RenderEnd(1, 0), { 0 } },
    { "garbage at the dialog's first read", StrayStage::TheDialogsFirstRead, GarbageFrames(), {} },
    // (The server's own answer comes a timer tick after the request, the strays at once; should it
    // still come first, they are dropped and the run is whole.)
    { "answers to a parameter set", StrayStage::TheParameterSet,
        Frame(msgSetParametersResponse::kSelector, 8, 0, 30), { 0, -1 }, StrayQueue::PluginsAnswers },
};

INSTANTIATE_TEST_SUITE_P(AtEveryStage, StrayRecord, testing::ValuesIn(kStrayCases),
    [](const testing::TestParamInfo<StrayCase>& info) {
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
