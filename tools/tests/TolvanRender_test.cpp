// The developer render tool refuses what would destroy its input or never end, before it renders.
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/XmpMetadata.h"
#include "render/TileSize.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

using namespace ImageFileFixtures;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// The tool is built beside the test programs. fileSizeCap: a file-size limit the tool runs under
// (0: none).
ToolRun RunTool(const QStringList& arguments, rlim_t fileSizeCap = 0)
{
    QProcess process;
    process.setProgram(
        QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render")));
    process.setArguments(QStringList { QStringLiteral("--threads"), QStringLiteral("2") } + arguments);
    bool started = false;
    if (fileSizeCap > 0) {
        const ChildFileSizeCap cap(fileSizeCap);
        process.start();
        started = process.waitForStarted(5000);
    } else {
        process.start();
        started = process.waitForStarted(5000);
    }
    ToolRun run;
    // A tool stuck on its input would hold the test only until this guard (a passing run takes
    // half a second at most under the sanitizers).
    if (!started || !process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    // A signal's death (-1) is no exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class TolvanRenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        input = folder.filePath(QStringLiteral("photo.jpg"));
        JpegSpec spec;
        original = MakeJpeg(spec);
        ASSERT_TRUE(WriteFile(input, original));
    }

    QTemporaryDir folder;
    QString input;
    QByteArray original;
};

TEST_F(TolvanRenderTool, RefusesAnOutputThatIsTheInputUnderAnyName)
{
    const QString symbolic = folder.filePath(QStringLiteral("link.jpg"));
    const QString hard = folder.filePath(QStringLiteral("hard.jpg"));
    ASSERT_TRUE(QFile::link(input, symbolic));
    ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(hard).constData()), 0);
    const QString spelt = folder.path() + QStringLiteral("/./photo.jpg");
    for (const QString& output : { input, spelt, symbolic, hard }) {
        SCOPED_TRACE(output.toStdString());
        const ToolRun run = RunTool({ input, output, QStringLiteral("SSrw=32") });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("the output is the input file"))) << run.errors.toStdString();
        EXPECT_EQ(ReadFile(input), original);
        EXPECT_TRUE(QFileInfo(symbolic).isSymLink());
    }
}

TEST_F(TolvanRenderTool, RefusesAnInputOrOutputThatIsNotARegularFile)
{
    const QString pipe = folder.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString named = folder.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.jpg")));
    const QString output = folder.filePath(QStringLiteral("out.jpg"));
    const struct {
        QString source;
        QString output;
        const char* message;
    } cases[] = {
        { pipe, output, "the input is not a regular file" },
        { folder.path(), output, "the input is not a regular file" },
        // Opened for writing, a FIFO would block the tool; a folder cannot be replaced.
        { input, pipe, "the output exists and is not a regular file" },
        { input, named, "the output exists and is not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.source + " -> " + c.output).toStdString());
        const ToolRun run = RunTool({ c.source, c.output, QStringLiteral("SSrw=32") });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    EXPECT_TRUE(QFileInfo(named).isDir());
}

TEST_F(TolvanRenderTool, RefusesASizeOrResizeModeItCannotUseNamingTheKey)
{
    const QString output = folder.filePath(QStringLiteral("out.jpg"));
    const struct {
        const char* assignment;
        const char* message;
    } cases[] = {
        { "SSrw=0", "SSrw must be a number of pixels from 1 to 300000, got \"0\"" },
        { "SSrw=-5", "SSrw must be a number of pixels from 1 to 300000" },
        { "SSrh=0.5", "SSrh must be a number of pixels from 1 to 300000" },
        { "SSrw=300001", "SSrw must be a number of pixels from 1 to 300000, got \"300001\"" },
        { "SSrh=1e9", "SSrh must be a number of pixels from 1 to 300000" },
        { "SSrm=ABCD", "SSrm must be SSrm, SSrt or SSrs" },
        { "SSrm=7", "SSrm must be SSrm, SSrt or SSrs" },
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.assignment);
        const ToolRun run = RunTool({ input, output, QString::fromLatin1(refused.assignment) });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("tolvan-render: ") + QString::fromLatin1(refused.message)))
            << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }

    // What it can use still renders.
    const ToolRun run = RunTool({ input, output, QStringLiteral("SSrw=32"), QStringLiteral("SSrm=SSrt") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const JpegInfo written = ReadJpeg(output);
    EXPECT_EQ(written.width, 32);
}

TEST_F(TolvanRenderTool, RefusesAResultThisComputerCannotHoldBeforeItsRender)
{
    // The result takes 251.5 GB; enlarged that far (18750x) from 16 x 16 pixels, the strips'
    // working images reach over the whole result besides it.
    const int64_t memory = GetPhysicalMemoryBytes();
    if (memory <= 0 || memory >= int64_t(1006) << 30)
        GTEST_SKIP() << "this computer holds " << memory << " bytes";
    const QString output = folder.filePath(QStringLiteral("big.tif"));
    const ToolRun run
        = RunTool({ input, output, QStringLiteral("SSrw=300000"), QStringLiteral("SSrh=300000"), QStringLiteral("SSrm=SSrs") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors,
        QStringLiteral("tolvan-render: The result is too large for this computer: 300000 x 300000 pixels need 1005.9 GB; "
                       "this computer has %1 GB.\n")
            .arg(double(memory) / double(int64_t(1) << 30), 0, 'f', 1));
    EXPECT_FALSE(QFileInfo::exists(output));
}

// A JPEG side past the codec's limit is refused with the other size checks, before anything is
// rendered or held; the same result to a TIFF is not the JPEG's concern.
TEST_F(TolvanRenderTool, RefusesAResultItsOutputsFormatCannotHoldBeforeItsRender)
{
    const QString output = folder.filePath(QStringLiteral("wide.jpg"));
    const ToolRun run = RunTool(
        { input, output, QStringLiteral("SSrw=66000"), QStringLiteral("SSrh=5000"), QStringLiteral("SSrm=SSrs") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors.toStdString(),
        "tolvan-render: The result is too large for JPEG: 66000 x 5000 pixels, and a JPEG file holds at most 65500 "
        "pixels a side.\n");
    EXPECT_FALSE(QFileInfo::exists(output));
}

// An input it cannot read: its path and one sentence that says what is wrong, the codec's reason
// in it once; never a count of bytes no file holds.
TEST_F(TolvanRenderTool, NamesTheCodecsReasonOnce)
{
    QFile twelveBit(
        QDir::cleanPath(QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../app/tests/data/twelve-bit.jpg")));
    ASSERT_TRUE(twelveBit.open(QIODevice::ReadOnly)) << twelveBit.fileName().toStdString();
    // Its one strip's offset moved 1000 bytes past the end of the file.
    QByteArray pastTheEnd = MakeDirectoryFirstTiff(32, 32);
    const int stripOffsets = pastTheEnd.indexOf(QByteArray("\x11\x01\x04\x00\x01\x00\x00\x00", 8));
    ASSERT_GT(stripOffsets, 0);
    const uint32_t beyond = uint32_t(pastTheEnd.size()) + 1000;
    std::memcpy(pastTheEnd.data() + stripOffsets + 8, &beyond, sizeof beyond); // little-endian file and host
    const struct {
        const char* name;
        QByteArray bytes;
        QString said; // the whole of stderr after the path; empty: the truncated JPEG's own row
    } cases[] = {
        { "photo.jpg", original.left(original.size() / 2), QString() },
        { "twelve.jpg", twelveBit.readAll(),
            QStringLiteral("The image is a 12-bit JPEG; only 8-bit JPEG photographs can be read.\n") },
        { "strip.tif", pastTheEnd,
            QStringLiteral(
                "The file is damaged or incomplete (strip 0 begins past the end of the file).\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const ToolRun run = RunTool({ path, folder.filePath(QStringLiteral("out.jpg")) });
        EXPECT_EQ(run.exitCode, 1);
        if (c.said.isEmpty())
            EXPECT_EQ(run.errors.count(QStringLiteral("premature end"), Qt::CaseInsensitive), 1)
                << run.errors.toStdString();
        else
            EXPECT_EQ(run.errors.toStdString(), ("tolvan-render: " + path + ": " + c.said).toStdString());
    }
}

// A compressed TIFF's strips are read as the render comes to them: a damaged one far down the
// picture fails the render with the message its load gives, and no file is left.
TEST_F(TolvanRenderTool, ADamagedStripFailsTheRenderAsItsLoadWouldAndLeavesNoFile)
{
    const QString damaged = folder.filePath(QStringLiteral("damaged.tif"));
    TiffSpec spec;
    spec.width = 64;
    spec.height = 400;
    spec.compression = COMPRESSION_LZW;
    spec.rowsPerStrip = 8;
    ASSERT_TRUE(WriteTiff(damaged, spec));
    // The strip of rows 320 to 327 turned into codes beyond any LZW table.
    uint64_t offset = 0, byteCount = 0;
    {
        TIFF* tif = TIFFOpen(damaged.toLocal8Bit().constData(), "r");
        ASSERT_TRUE(tif);
        offset = TIFFGetStrileOffset(tif, 40);
        byteCount = TIFFGetStrileByteCount(tif, 40);
        TIFFClose(tif);
    }
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(qint64(offset)));
    ASSERT_EQ(file.write(QByteArray(int(byteCount), char(0xFF))), qint64(byteCount));
    file.close();
    QString expected;
    try {
        ImageIO io;
        io.Load(damaged);
        FAIL() << "the damaged strip loads";
    } catch (const ImageIOException& error) {
        expected = QStringLiteral("tolvan-render: %1: %2").arg(damaged, error.message());
    }

    for (const char* name : { "out.tif", "out.jpg" }) {
        SCOPED_TRACE(name);
        const QString output = folder.filePath(QString::fromLatin1(name));
        const ToolRun run = RunTool({ damaged, output, QStringLiteral("SSrw=256") });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.startsWith(expected)) << run.errors.toStdString() << "\n" << expected.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { QStringLiteral("damaged.tif"), QStringLiteral("photo.jpg") }));
    }
}

TEST_F(TolvanRenderTool, AFileSizeLimitFailsTheSaveWithTheSystemsReason)
{
    // Detail in every pixel, so that even the JPEG's pixels pass the limit.
    JpegSpec spec;
    spec.width = 128;
    spec.height = 96;
    spec.sample = Detail8;
    ASSERT_TRUE(WriteFile(input, MakeJpeg(spec)));
    for (const char* name : { "out.jpg", "out.tif" }) {
        SCOPED_TRACE(name);
        const QString output = folder.filePath(QString::fromLatin1(name));
        const ToolRun run = RunTool({ input, output, QStringLiteral("SSrw=256") }, 4096);
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("tolvan-render: %1: File too large").arg(output)))
            << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST_F(TolvanRenderTool, AnOutputThatIsALinkWritesTheFileItNames)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("made")));
    const QString link = folder.filePath(QStringLiteral("link.jpg"));
    ASSERT_EQ(::symlink("made/new.jpg", QFile::encodeName(link).constData()), 0);
    ToolRun run = RunTool({ input, link, QStringLiteral("SSrw=32") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadJpeg(folder.filePath(QStringLiteral("made/new.jpg"))).width, 32);

    // A link into a folder that does not exist is refused before the render.
    const QString nowhere = folder.filePath(QStringLiteral("nowhere.jpg"));
    ASSERT_EQ(::symlink("missing/new.jpg", QFile::encodeName(nowhere).constData()), 0);
    run = RunTool({ input, nowhere, QStringLiteral("SSrw=32") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("the output's folder does not exist"))) << run.errors.toStdString();
}

// The command line as command-line users expect it: --help and -h answer on stdout and end with 0;
// an unknown option, or too few arguments, is refused with the usage on stderr and 2, and an
// unknown option is never taken for a file's name.
TEST_F(TolvanRenderTool, HelpAnswersOnStdoutAndAnUnknownOptionIsRefusedWithTheUsage)
{
    const QString output = folder.filePath(QStringLiteral("out.jpg"));
    const struct {
        QStringList arguments;
        int exitCode;
        const char* problem; // on stderr before the usage; null: the usage on stdout
    } cases[] = {
        { { "--help" }, 0, nullptr },
        { { "-h" }, 0, nullptr },
        { { input, output, "--help" }, 0, nullptr },
        { { "-q", input, output }, 2, "tolvan-render: unknown option \"-q\"" },
        { { input, output, "--frobnicate" }, 2, "tolvan-render: unknown option \"--frobnicate\"" },
        { { "--threads", "0", input, output }, 2, "tolvan-render: --threads needs a positive number" },
        { { input }, 2, "tolvan-render: no OUTPUT given" },
        { {}, 2, "tolvan-render: no INPUT and OUTPUT given" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.start(QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render")),
            c.arguments);
        ASSERT_TRUE(process.waitForFinished(5000)) << "the tool did not end within 5 s";
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
        if (!c.problem) {
            EXPECT_TRUE(out.startsWith(QStringLiteral("usage: tolvan-render [--threads N]"))) << out.toStdString();
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(errors.startsWith(QString::fromLatin1(c.problem) + QStringLiteral("\nusage: tolvan-render")))
                << errors.toStdString();
            EXPECT_FALSE(errors.contains(QStringLiteral("No such file"))) << errors.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

// A save that fails beside the render stops it well before its end: under a file-size limit the
// tool says the system's reason, and its progress (a line per whole percent) stops short of half
// way: a render that went on polling nothing, or started its next tiles, would reach 100.
TEST_F(TolvanRenderTool, AFailedSaveStopsTheRenderWellBeforeItsEnd)
{
    JpegSpec spec;
    spec.width = 128;
    spec.height = 96;
    spec.sample = Detail8;
    ASSERT_TRUE(WriteFile(input, MakeJpeg(spec)));
    for (const char* name : { "out.jpg", "out.tif" }) {
        SCOPED_TRACE(name);
        const QString output = folder.filePath(QString::fromLatin1(name));
        // Several full-width bands of a tile's area: 2000 pixels wide, 6000 rows.
        const ToolRun run = RunTool({ "--progress", input, output, QStringLiteral("SSrw=2000"),
                                        QStringLiteral("SSrh=6000"), QStringLiteral("SSrm=SSrs") },
            16 << 10);
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("tolvan-render: %1: File too large").arg(output)))
            << run.errors.toStdString();
        int last = -1;
        const QRegularExpression line(QStringLiteral("^tolvan-render: (\\d+)%$"), QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(run.errors); match.hasNext();)
            last = match.next().captured(1).toInt();
        EXPECT_LT(last, 50) << "the render ran on after its save had failed:\n" << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

// A stop (SIGTERM, SIGINT, SIGHUP) that comes once the render is done, before the save is
// committed, still abandons the save: the old file stays, nothing is left beside it, and the tool
// ends with 130. The tool holds at that moment for the test (TOLVAN_RENDER_HOLD_BEFORE_SAVE) and
// says so.
TEST_F(TolvanRenderTool, AStopBetweenTheRendersEndAndTheSavesCommitKeepsTheOldFile)
{
    // The tool is started with SIGHUP at its default, as from a terminal (a runner under nohup
    // would hand its own ignored SIGHUP on, and the tool keeps an ignored one ignored).
    ::signal(SIGHUP, SIG_DFL);
    for (const char* name : { "old.jpg", "old.tif" }) {
        for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
            SCOPED_TRACE(std::string(name) + ", " + ::strsignal(signalNumber));
            const QString output = folder.filePath(QString::fromLatin1(name));
            ASSERT_TRUE(WriteFile(output, "the old file"));
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TOLVAN_RENDER_HOLD_BEFORE_SAVE"), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
            process.start(QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath())
                              .filePath(QStringLiteral("tolvan-render")),
                { "--threads", "2", input, output, "SSrw=64" });
            QString errors;
            QElapsedTimer guard;
            guard.start();
            while (!errors.contains(QStringLiteral("tolvan-render: rendered\n")) && guard.elapsed() < 5000
                && process.state() != QProcess::NotRunning) {
                process.waitForReadyRead(100);
                errors += QString::fromLocal8Bit(process.readAllStandardError());
            }
            ASSERT_TRUE(errors.contains(QStringLiteral("tolvan-render: rendered\n")))
                << "waited 5 s for the render's end: " << errors.toStdString();
            ::kill(pid_t(process.processId()), signalNumber);
            ASSERT_TRUE(process.waitForFinished(5000)) << "the tool did not end within 5 s of the signal";
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 130) << (errors + process.readAllStandardError()).toStdString();
            EXPECT_EQ(ReadFile(output), QByteArray("the old file"));
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("old")).join(' ').toStdString(),
                name);
            QFile::remove(output);
        }
    }
}

} // namespace

namespace {

// A source whose XMP holds what no camera or editor writes, a nest 20000 levels deep or an array
// of 200000 items, in a TIFF's tag or a JPEG's standard or extended part, took the metadata
// toolkit minutes and gigabytes to save. The tool leaves the packet out, says so in one line,
// and saves at once in little memory. All runs go at the same time and are given 8 s together.
TEST(TolvanRenderXmp, ASourcePacketBeyondTheBoundsIsLeftOutSaidAndSavedAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    JpegSpec plain;
    plain.width = 64;
    plain.height = 48;
    const QByteArray jpeg = MakeJpeg(plain);
    const QByteArray deep = MakeSubjectBag(1, 20000);
    const QByteArray flat = MakeSubjectBag(200000, 1);
    const auto tiff = [](const QByteArray& packet) {
        TiffSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.xmpPacket = packet;
        return spec;
    };
    JpegSpec deepStandard = plain;
    // As deep as a standard packet of 64 KB can nest.
    deepStandard.xmpPacket = MakeXmpPacketAround(MakeSubjectBag(1, 1700));
    ASSERT_TRUE(WriteTiff(folder.filePath("deep.tif"), tiff(MakeXmpPacketAround(deep))));
    ASSERT_TRUE(WriteTiff(folder.filePath("flat.tif"), tiff(MakeXmpPacketAround(flat))));
    ASSERT_TRUE(WriteFile(folder.filePath("deep.jpg"), MakeJpeg(deepStandard)));
    ASSERT_TRUE(WriteFile(folder.filePath("deep-extended.jpg"), WithExtendedXmp(jpeg, deep)));
    ASSERT_TRUE(WriteFile(folder.filePath("flat-extended.jpg"), WithExtendedXmp(jpeg, flat)));
    const struct {
        const char* source;
        const char* beyond;
    } cases[] = {
        { "deep.tif", "is nested 40004 levels deep" },
        { "flat.tif", "holds 200011 properties" },
        { "deep.jpg", "is nested 3404 levels deep" },
        { "deep-extended.jpg", "is nested 40004 levels deep" },
        { "flat-extended.jpg", "holds 200017 properties" },
    };
    const QString tool
        = QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render"));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const auto& c : cases) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(tool,
            { "--threads", "1", folder.filePath(c.source), folder.filePath(QStringLiteral("out-") + c.source), "SSrw=96" });
    }
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].source);
        QProcess& run = *runs[i];
        if (!run.waitForFinished(int(std::max<qint64>(1, 8000 - clock.elapsed())))) {
            ADD_FAILURE() << "the save was still running after 8 s";
            run.kill();
            run.waitForFinished();
            continue;
        }
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        const QString summary = QString::fromLocal8Bit(run.readAllStandardOutput());
        EXPECT_EQ(run.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(errors.toStdString(),
            QStringLiteral("tolvan-render: %1: the XMP metadata %2 (at most %3 are read); the result is saved without it\n")
                .arg(folder.filePath(cases[i].source), QString::fromLatin1(cases[i].beyond),
                    QString::fromLatin1(std::strstr(cases[i].beyond, "deep") ? "100" : "20000"))
                .toStdString());
        XmpMetadata saved;
        ASSERT_TRUE(XmpMetadata::ReadFile(folder.filePath(QStringLiteral("out-") + cases[i].source), saved));
        EXPECT_FALSE(saved.Has(XmpMetadata::kDublinCoreNamespace, "subject"));
        // Modest memory: the tool's own peak, which a packet beyond the bounds once took to gigabytes.
        const QRegularExpressionMatch peak
            = QRegularExpression(QStringLiteral("peak_rss_mib=([0-9.]+)")).match(summary);
        ASSERT_TRUE(peak.hasMatch()) << summary.toStdString();
        EXPECT_LT(peak.captured(1).toDouble(), 512.0);
    }
}

} // namespace
