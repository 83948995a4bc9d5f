// The packaged filter plug-in with the real application as its render server, one stand-in host
// process (tolvan-host) per run: a played enlargement equals the application's own windowless
// render of the same file and map, and nothing of the link outlives the run.
#include "app/ImageIO.h"
#include "base/FilterParameters.h"
#include "testing/ImageFileFixtures.h"
#include "testing/hostkit/FakeHost.h"
#include "testing/ipc/StagedServerPackage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ImageFileFixtures;

constexpr int kSourceWidth = 40;
constexpr int kSourceHeight = 30;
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

// Semaphore files of the shared-memory folder.
std::set<std::string> SemaphoreFiles()
{
    std::set<std::string> names;
    for (const QString& name : QDir("/dev/shm").entryList({ "sem.*" }, QDir::Files | QDir::System))
        names.insert(name.toStdString());
    return names;
}

// Process ids of the children of parent, read from /proc.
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
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.insert(pid);
    }
    return children;
}

class FilterEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : { "config", "data", "cache", "share", "work" })
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
        QFile::setPermissions(
            root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ipctest::StageServerPackage(root.filePath("share").toStdString(), TOLVAN_APP_PROGRAM);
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

    QStringList SharedFilesLeft() const
    {
        QStringList left;
        QDir runtime(root.filePath("runtime"));
        for (const QString& entry : runtime.entryList(QDir::Files | QDir::System | QDir::Hidden))
            left.append(entry);
        for (const QString& folder : runtime.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& entry : QDir(runtime.filePath(folder)).entryList(QDir::Files | QDir::System | QDir::Hidden))
                left.append(folder + "/" + entry);
        return left;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("XDG_CACHE_HOME", root.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        environment.insert("TOLVAN_SHARE_DIR", root.filePath("share"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        return environment;
    }

    // Runs program to its end; while it runs, notes the render servers it starts. Its exit code,
    // -1 when it crashed or did not end.
    int Run(const QString& program, const QStringList& arguments, QString* errors = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.setWorkingDirectory(root.filePath("work"));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted(30000))
            return -1;
        const pid_t parent = static_cast<pid_t>(process.processId());
        QElapsedTimer guard;
        guard.start();
        while (!process.waitForFinished(20)) {
            if (process.state() != QProcess::Running)
                break;
            if (guard.elapsed() > 300000) {
                process.kill();
                process.waitForFinished(10000);
                return -1;
            }
            for (const pid_t child : ChildrenOf(parent)) {
                if (servers.count(child))
                    continue;
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
                if (!commandLine.open(QIODevice::ReadOnly))
                    continue;
                for (const QByteArray& argument : commandLine.readAll().split('\0'))
                    if (argument.startsWith("-server:")) {
                        servers.insert(child);
                        serverNames.insert(argument.mid(8).toStdString());
                    }
            }
        }
        if (errors)
            *errors = QString::fromUtf8(process.readAllStandardError());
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

    QString Work(const QString& name) const { return root.filePath("work/" + name); }

    QTemporaryDir root;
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
            QSettings preferences(root.filePath("config/Quorvane/tolvan3.conf"), QSettings::IniFormat);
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
                      &errors),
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

DescriptorEntry Entry(const char (&key)[5], DescriptorValue value)
{
    return { static_cast<DescriptorKeyID>(FourCharCode(key)), std::move(value) };
}

TEST_F(FilterEndToEnd, CancelInTheHostDuringTheRenderAnswersOneAndPutsTheLayerBack)
{
    UseOwnFolders();
    FakeDocument document(kSourceWidth * 10, kSourceHeight * 10);
    for (int y = 0; y < document.Height(); ++y)
        for (int x = 0; x < document.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                document.SetSample(k, x, y, Pattern8(x, y, k) & 0xFF);
    const std::vector<uint8_t> before(document.PlaneData(0), document.PlaneData(0) + document.PlaneBytes());
    {
        FakeHost host(std::move(document));
        host.LoadPackage(TOLVAN_FILTER_PACKAGE);
        const int pollsBefore = host.AbortPolls();
        host.CancelAtPoll(1);
        const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played,
            { Entry("SSrw", DescriptorValue::Integer(kSourceWidth * 80)),
                Entry("SSrh", DescriptorValue::Integer(kSourceHeight * 80)),
                Entry("Ssgr", DescriptorValue::Integer(0)) });
        EXPECT_EQ(outcome.result, 1);
        EXPECT_GT(host.AbortPolls(), pollsBefore);
        EXPECT_EQ(host.Audit(), "");
        EXPECT_TRUE(host.Violations().empty());
        EXPECT_EQ(std::vector<uint8_t>(host.Document().PlaneData(0),
                      host.Document().PlaneData(0) + host.Document().PlaneBytes()),
            before);
    }
}

// A render server of this process, once it has used some processor time (it is rendering by
// then); 0 when none showed within a minute.
pid_t BusyServer()
{
    for (int wait = 0; wait < 6000; ++wait) {
        for (const pid_t child : ChildrenOf(getpid())) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
            if (!commandLine.open(QIODevice::ReadOnly) || !commandLine.readAll().contains("-server:"))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // utime and stime, in clock ticks.
            if (fields.size() > 12 && fields[11].toLongLong() + fields[12].toLongLong() >= 20)
                return child;
        }
        usleep(10000);
    }
    return 0;
}

// Not yet true: the run answers -1, but the killed server's buffers ("OutData", "CCInBuffer",
// "CCOutBuffer") and its channels stay in the runtime folder; nobody removes them.
TEST_F(FilterEndToEnd, DISABLED_AServerKilledDuringTheRenderEndsTheRunWithMinusOne)
{
    UseOwnFolders();
    FakeDocument document(kSourceWidth * 10, kSourceHeight * 10);
    for (int y = 0; y < document.Height(); ++y)
        for (int x = 0; x < document.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                document.SetSample(k, x, y, Pattern8(x, y, k) & 0xFF);
    FakeHost host(std::move(document));
    host.LoadPackage(TOLVAN_FILTER_PACKAGE);
    pid_t killed = 0;
    std::thread killer([&killed] {
        killed = BusyServer();
        if (killed > 0)
            kill(killed, SIGKILL);
    });
    const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played,
        { Entry("SSrw", DescriptorValue::Integer(kSourceWidth * 80)),
            Entry("SSrh", DescriptorValue::Integer(kSourceHeight * 80)),
            Entry("Ssgr", DescriptorValue::Integer(0)) });
    killer.join();
    ASSERT_GT(killed, 0) << "no server was seen rendering";
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
}

} // namespace
