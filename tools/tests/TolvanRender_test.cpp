// The developer render tool refuses what would destroy its input or never end, before it renders.
#include "testing/ImageFileFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ImageFileFixtures;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// The tool is built beside the test programs.
ToolRun RunTool(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(
        QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render")));
    process.setArguments(QStringList { QStringLiteral("--threads"), QStringLiteral("2") } + arguments);
    process.start();
    ToolRun run;
    // A tool stuck on its input would hold the test only until this guard.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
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

TEST_F(TolvanRenderTool, RefusesAnInputThatIsNotARegularFile)
{
    const QString pipe = folder.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString output = folder.filePath(QStringLiteral("out.jpg"));
    for (const QString& source : { pipe, folder.path() }) {
        SCOPED_TRACE(source.toStdString());
        const ToolRun run = RunTool({ source, output });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("the input is not a regular file"))) << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST_F(TolvanRenderTool, RefusesASizeOrResizeModeItCannotUseNamingTheKey)
{
    const QString output = folder.filePath(QStringLiteral("out.jpg"));
    const struct {
        const char* assignment;
        const char* key;
    } cases[] = {
        { "SSrw=0", "SSrw" },
        { "SSrw=-5", "SSrw" },
        { "SSrh=0.5", "SSrh" },
        { "SSrm=ABCD", "SSrm" },
        { "SSrm=7", "SSrm" },
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.assignment);
        const ToolRun run = RunTool({ input, output, QString::fromLatin1(refused.assignment) });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("tolvan-render: %1 must be").arg(QLatin1String(refused.key))))
            << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }

    // What it can use still renders.
    const ToolRun run = RunTool({ input, output, QStringLiteral("SSrw=32"), QStringLiteral("SSrm=SSrt") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const JpegInfo written = ReadJpeg(output);
    EXPECT_EQ(written.width, 32);
}

} // namespace
