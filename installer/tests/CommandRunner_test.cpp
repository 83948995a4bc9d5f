// Running tools plainly and through the privilege tool's command helper session.
#include "installer/HelperSessionRunner.h"
#include "installer/OneLineTasks.h"
#include "installer/tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes an executable shell script.
QString WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

int CountLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

TEST(OneLineTasks, PlainRunsGiveOutputWarningsAndStartFailures)
{
    TaskError error;
    error.code = 99;
    EXPECT_EQ(stringByLaunchingPath("/bin/echo", { "one two", "three" }, &error), "one two three\n");
    EXPECT_EQ(error.code, 0);

    // A tool that warns on its standard error still gives its output, with the -2 error.
    EXPECT_EQ(stringByLaunchingPath("/bin/sh", { "-c", "echo out; echo warned >&2" }, &error), "out\n");
    EXPECT_EQ(error.code, kTaskWroteToStandardError);
    EXPECT_EQ(error.standardError, "warned\n");

    // Arguments are never read by a shell.
    EXPECT_EQ(stringByLaunchingPath("/bin/echo", { "$(id)" }, nullptr), "$(id)\n");

    const QString missing = stringByLaunchingPath("/nonexistent/tool", {}, &error);
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(error.code, kTaskCouldNotStart);
    EXPECT_FALSE(error.description.isEmpty());
}

TEST(PrivilegedRunner, ErrorCodeIsTheStatusLow16BitsSigned)
{
    const std::pair<qint32, int> cases[] = {
        { 0, 0 },
        { kAuthorizationCanceledStatus, 5530 },
        { kAuthorizationDeniedStatus, 5531 },
        { -59996, 5540 },
        { -60031, 5505 },
        { 65536, 0 },
        { -1, -1 },
        { 0x8000, -32768 },
    };
    for (const auto& [status, code] : cases)
        EXPECT_EQ(ErrorCodeFromStatus(status), code) << status;
}

class HelperSession : public testing::Test {
protected:
    // Scripts are run, so they live in the build tree rather than a temporary folder that may be noexec.
    QTemporaryDir scripts { QStringLiteral(TOLVAN_TEST_TOOLS_DIR "/runner-XXXXXX") };
    QTemporaryDir root { QStringLiteral(TOLVAN_HELPER_TEST_ROOT "/runner-XXXXXX") };

    QString Script(const QString& name) const { return scripts.path() + QLatin1Char('/') + name; }
    // A stand-in privilege tool: counts its starts, then runs what it was given.
    QString CountingTool()
    {
        return WriteScript(
            Script("tool"), "echo started >> '" + Script("starts").toUtf8() + "'\nexec \"$@\"\n");
    }
};

TEST_F(HelperSession, DismissedAndRefusedPasswordsGiveFatalCodesAndAreNotAskedAgain)
{
    const std::pair<QByteArray, int> cases[] = { { "126", 5530 }, { "127", 5531 } };
    for (const auto& [exitCode, errorCode] : cases) {
        const QString starts = Script("starts-" + exitCode);
        const QString tool = WriteScript(
            Script("tool-" + exitCode), "echo started >> '" + starts.toUtf8() + "'\nexit " + exitCode + "\n");
        HelperSessionRunner runner(tool, QStringLiteral(TOLVAN_HELPER_TEST_BINARY));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const PrivilegedResult result = runner.run({ "mkdir", { root.path() + "/never" } });
            EXPECT_EQ(result.errorCode, errorCode);
            EXPECT_FALSE(result.succeeded());
        }
        EXPECT_EQ(CountLines(starts), 1);
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/never"));
    }
}

TEST_F(HelperSession, ThreeRequestsStartTheToolOnce)
{
    ASSERT_TRUE(root.isValid());
    {
        HelperSessionRunner runner(CountingTool(), QStringLiteral(TOLVAN_HELPER_TEST_BINARY));
        const PrivilegedResult made = runner.run({ "mkdir", { root.path() + "/a/b" } });
        EXPECT_TRUE(made.succeeded()) << made.output.toStdString();
        const PrivilegedResult touched = runner.run({ "touch", { root.path() + "/a/b/file" } });
        EXPECT_TRUE(touched.succeeded()) << touched.output.toStdString();
        // A refusal is the helper's own status, not an authorization failure.
        const PrivilegedResult refused = runner.run({ "rm", { "relative" } });
        EXPECT_EQ(refused.errorCode, 0);
        EXPECT_EQ(refused.exitStatus, 3);
        EXPECT_TRUE(refused.output.contains("not a clean absolute path"));
    }
    EXPECT_EQ(CountLines(Script("starts")), 1);
    EXPECT_TRUE(QFileInfo(root.path() + "/a/b/file").isFile());
}

TEST_F(HelperSession, LongRepliesSplitInsideACharacterComeBackWhole)
{
    // After the 6 header bytes, the first 64-byte read ends inside the 29th "é".
    const QString expected = QStringLiteral("a") + QString(100, QChar(0x00E9));
    const QByteArray bytes = expected.toUtf8();
    const QString helper = WriteScript(Script("stand-in-helper"),
        "printf '0\\n5\\nready'\nread -r count\nprintf '0\\n" + QByteArray::number(bytes.size()) + "\\n%s' '"
            + bytes + "'\ncat > /dev/null\n");
    HelperSessionRunner runner(CountingTool(), helper);
    const PrivilegedResult result = runner.run({ "touch", { "/x" } });
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, expected);
}

// A helper that ends in the middle of a session fails the request as an authorization that no
// longer works, whichever side of the request it ends on, and nothing more is sent to it or asked
// of the user: the request written to a helper that no longer reads, one it read and never
// answered, and one answered only in part.
TEST_F(HelperSession, AHelperThatEndsMidSessionFailsTheRequestOnEitherSideOfIt)
{
    const std::pair<const char*, QByteArray> helpers[] = {
        { "stops reading before the request", "exec 0<&-\nprintf '0\\n5\\nready'\nexit 0\n" },
        { "reads the request and ends", "printf '0\\n5\\nready'\nread -r count\nexit 0\n" },
        { "answers in part and ends",
            "printf '0\\n5\\nready'\nread -r count\nprintf '0\\n9\\npart'\nexit 0\n" },
    };
    int index = 0;
    for (const auto& [name, body] : helpers) {
        SCOPED_TRACE(name);
        const QString starts = Script(QStringLiteral("starts-%1").arg(index));
        const QString tool = WriteScript(Script(QStringLiteral("tool-%1").arg(index)),
            "echo started >> '" + starts.toUtf8() + "'\nexec \"$@\"\n");
        const QString helper = WriteScript(Script(QStringLiteral("helper-%1").arg(index)), body);
        ++index;
        HelperSessionRunner runner(tool, helper);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const PrivilegedResult result = runner.run({ "touch", { root.path() + "/never" } });
            EXPECT_EQ(result.errorCode, ErrorCodeFromStatus(kAuthorizationToolExecuteFailureStatus))
                << attempt;
            EXPECT_FALSE(result.succeeded());
        }
        EXPECT_EQ(CountLines(starts), 1);
    }
}

TEST_F(HelperSession, AMissingToolOrHelperIsNotAvailable)
{
    const QString tool = CountingTool();
    EXPECT_TRUE(HelperSessionRunner::IsAvailable(tool, QStringLiteral(TOLVAN_HELPER_TEST_BINARY)));
    EXPECT_FALSE(
        HelperSessionRunner::IsAvailable(Script("missing"), QStringLiteral(TOLVAN_HELPER_TEST_BINARY)));
    EXPECT_FALSE(HelperSessionRunner::IsAvailable(tool, Script("missing")));
    EXPECT_FALSE(HelperSessionRunner::IsAvailable("tool", QStringLiteral(TOLVAN_HELPER_TEST_BINARY)));
}

} // namespace
