// The command helper, run as a real child process (its test build, whose roots lie in the build
// tree): each verb works inside its roots, and each refused request changes nothing on disk.
#include "installer/common/HelperProtocol.h"
#include "installer/common/PathRules.h"
#include "installer/tests/support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the helper binary as a child process and checks its exit code, its two output streams and
// what it did on disk, then tests the path rules and the frame codec by direct calls. The fixture
// gives a test its own root, payload and outside folders, and the tests build in them the files,
// links and leftovers a verb will meet. Refusals are checked by comparing listings of the folders
// taken before and after. The session tests feed encoded frames to the child's standard input and
// decode the replies from its standard output.
struct HelperRun {
    int exitCode = -1;
    QString standardError;
    QByteArray standardOutput;
};

// Starts the binary directly, with no shell, so arguments arrive exactly as listed. The waits are
// EXPECTs, as ASSERT cannot be used in a function that returns a value; after a timeout the caller
// still gets whatever was collected.
HelperRun RunHelper(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral(TOLVAN_HELPER_TEST_BINARY), arguments);
    EXPECT_TRUE(process.waitForStarted(5000));
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel gives the child its end of input; without it a session would go on
    // waiting for requests and the wait below would time out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(5000));
    return HelperRun { process.exitCode(), QString::fromUtf8(process.readAllStandardError()),
        process.readAllStandardOutput() };
}

// Uses lstat, so a link gives its own mode and not its target's. The mask 07777 drops the file
// type but keeps the setuid, setgid and sticky bits beside the permissions. A path that is not
// there gives 0.
mode_t Mode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every path below folder with its type, size, mode and link target: what "nothing changed" compares.
QStringList Snapshot(const QString& folder)
{
    QStringList lines;
    // Hidden is needed to see names that begin with a dot, and System to see broken links. Links
    // are listed but not followed, so a link that leads outside does not pull that folder into the
    // listing.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The size of a link is written as 0 because QFileInfo would give the size of its target.
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(path)
                     .arg(info.isSymLink()  ? "link"
                             : info.isDir() ? "dir"
                                            : "file")
                     .arg(info.isSymLink() ? 0 : info.size())
                     .arg(Mode(path), 0, 8)
                     .arg(info.symLinkTarget());
    }
    // The iterator promises no order, so two listings compare equal only once sorted.
    lines.sort();
    return lines;
}

// Makes the parent folders first, so a test can name a deep path at once. A failed ASSERT here
// ends only this function; the calling test is marked failed but runs on.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping the run.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the "user:group" operand of chown from the account running the test and its primary
// group, an owner the files can be given without root.
QString Owner()
{
    const passwd* account = ::getpwuid(::getuid());
    const group* primary = ::getgrgid(account->pw_gid);
    return QString::fromLocal8Bit(account->pw_name) + QLatin1Char(':')
        + QString::fromLocal8Bit(primary->gr_name);
}

// Each test gets new folders with unique endings, removed when it finishes. Creation can fail, for
// instance when the parent folder does not exist, so tests that rely on a folder assert isValid()
// first.
class CommandHelper : public testing::Test {
protected:
    QTemporaryDir root { QStringLiteral(TOLVAN_HELPER_TEST_ROOT "/helper-XXXXXX") };
    QTemporaryDir payload { QStringLiteral(TOLVAN_HELPER_TEST_PAYLOAD "/helper-XXXXXX") };
    QTemporaryDir outside { QStringLiteral(TOLVAN_HELPER_TEST_OUTSIDE "/helper-XXXXXX") };

    // Joins text only and cleans nothing, so a path such as "keep/../x" reaches the helper with
    // its dots intact.
    QString InRoot(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    QString InPayload(const QString& relative) const { return payload.path() + QLatin1Char('/') + relative; }
};

// The helper counts its arguments before it builds its policy, so this result does not depend on
// the configured roots.
TEST(CommandHelperUsage, WithoutArgumentsPrintsUsageAndExitsWith2)
{
    const HelperRun run = RunHelper({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("usage: "))) << run.standardError.toStdString();
}

// The steps build on one another: the folder made first holds the file, the copies and the bundle
// that later steps change, and the final rm takes them all away. A new step that leaves something
// in "a" also changes the listing expected near the end.
TEST_F(CommandHelper, EachVerbWorksInsideTheRoots)
{
    ASSERT_TRUE(root.isValid() && payload.isValid());
    const HelperRun made = RunHelper({ "mkdir", InRoot("a/b/c") });
    EXPECT_EQ(made.exitCode, 0) << made.standardError.toStdString();
    EXPECT_TRUE(QFileInfo(InRoot("a/b/c")).isDir());
    // The parent made on the way is checked as well as the last folder. The exact value matters: a
    // plain mkdir under a umask of 022 would leave 0755.
    EXPECT_EQ(Mode(InRoot("a/b")), 0775u);
    EXPECT_EQ(Mode(InRoot("a/b/c")), 0775u);
    // The request is logged with its verb.
    EXPECT_TRUE(made.standardError.contains(
        QStringLiteral("Quorvane Installer sent command \"mkdir\" to ZovuvirizOzazEdedud")));

    EXPECT_EQ(RunHelper({ "touch", InRoot("a/guid") }).exitCode, 0);
    EXPECT_TRUE(QFileInfo(InRoot("a/guid")).isFile());
    EXPECT_EQ(Mode(InRoot("a/guid")), 0664u);

    // chmod on a folder reaches what is below it: the file goes from 0664 to 0775 though only "a"
    // was named. The next call names the file itself and sets it back.
    EXPECT_EQ(RunHelper({ "chmod", "0775", InRoot("a") }).exitCode, 0);
    EXPECT_EQ(Mode(InRoot("a/guid")), 0775u);
    EXPECT_EQ(RunHelper({ "chmod", "0664", InRoot("a/guid") }).exitCode, 0);
    EXPECT_EQ(Mode(InRoot("a/guid")), 0664u);

    // Names the parent and checks a folder two levels down.
    const HelperRun owned = RunHelper({ "chown", Owner(), InRoot("a") });
    EXPECT_EQ(owned.exitCode, 0) << owned.standardError.toStdString();
    EXPECT_EQ(QFileInfo(InRoot("a/b/c")).ownerId(), ::getuid());

    // cp: a new file, a replaced file, and a folder exchanged for the old one.
    Write(InPayload("plugin.bin"), "new plug-in");
    Write(InPayload("Bundle.app/Contents/Info.ini"), "CFBundleVersion=2\n");
    EXPECT_EQ(RunHelper({ "cp", InPayload("plugin.bin"), InRoot("a/plugin.bin") }).exitCode, 0);
    EXPECT_EQ(Read(InRoot("a/plugin.bin")), "new plug-in");
    Write(InPayload("plugin.bin"), "newer plug-in");
    EXPECT_EQ(RunHelper({ "cp", InPayload("plugin.bin"), InRoot("a/plugin.bin") }).exitCode, 0);
    EXPECT_EQ(Read(InRoot("a/plugin.bin")), "newer plug-in");
    // This file is in the old bundle but not in the payload's. A copy that merged the folders
    // would keep it, so its absence below shows that the whole folder was exchanged.
    Write(InRoot("a/Bundle.app/Contents/Old.txt"), "old");
    EXPECT_EQ(RunHelper({ "cp", InPayload("Bundle.app"), InRoot("a/Bundle.app") }).exitCode, 0);
    EXPECT_EQ(Read(InRoot("a/Bundle.app/Contents/Info.ini")), "CFBundleVersion=2\n");
    EXPECT_FALSE(QFileInfo::exists(InRoot("a/Bundle.app/Contents/Old.txt")));
    // No temporary copy is left beside the item.
    QStringList left = QDir(InRoot("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList { "Bundle.app", "b", "guid", "plugin.bin" }));

    EXPECT_EQ(RunHelper({ "rm", InRoot("a") }).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(InRoot("a")));
    // Removing what is not there is not an error.
    EXPECT_EQ(RunHelper({ "rm", InRoot("a") }).exitCode, 0);
}

// A leftover's name carries the item's name, "new" or "old", the number of the run that made it
// and a counter. A copy removes those of its own item whose run has ended and leaves the rest.
TEST_F(CommandHelper, ACopyRemovesTheCopiesThatKilledRunsLeftBesideIt)
{
    ASSERT_TRUE(root.isValid() && payload.isValid());
    // The number of a helper run that has ended, as a killed one's would be.
    QProcess ended;
    ended.start(QStringLiteral(TOLVAN_HELPER_TEST_BINARY), { "mkdir", InRoot("a") });
    ASSERT_TRUE(ended.waitForStarted(5000));
    // Read while the process is still running, because QProcess gives 0 once it has finished.
    const QString gone = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(5000));
    // The test's own process is sure to be running during the copy, so its number stands for a run
    // still going.
    const QString alive = QString::number(::getpid());

    Write(InPayload("plugin.bin"), "new plug-in");
    Write(InRoot("a/.plugin.bin.new-" + gone + "-0"), QByteArray(1 << 20, 'x'));
    // A leftover may be a folder with contents, so removing it has to go all the way down.
    Write(InRoot("a/.plugin.bin.new-" + gone + "-3/Contents/Info.ini"), "half a copy");
    Write(InRoot("a/.plugin.bin.old-" + gone + "-0"), "stepped aside");
    // A copy of a run still going, names that are not such copies, and another item's copy stay.
    Write(InRoot("a/.plugin.bin.new-" + alive + "-0"), "in progress");
    // This name lacks the counter and the next has a letter after it; a match on the beginning of
    // the name alone would wrongly remove both.
    Write(InRoot("a/.plugin.bin.new-" + gone), "not a copy's name");
    Write(InRoot("a/.plugin.bin.new-" + gone + "-1x"), "not a copy's name");
    Write(InRoot("a/.other.bin.new-" + gone + "-0"), "another item's");

    const HelperRun copied = RunHelper({ "cp", InPayload("plugin.bin"), InRoot("a/plugin.bin") });
    EXPECT_EQ(copied.exitCode, 0) << copied.standardError.toStdString();
    EXPECT_EQ(Read(InRoot("a/plugin.bin")), "new plug-in");
    QStringList left = QDir(InRoot("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    // Of the seven names planted, the three with the ended run's number and a proper counter are
    // gone. The other four remain, beside the newly copied item.
    QStringList kept { ".other.bin.new-" + gone + "-0", ".plugin.bin.new-" + gone, ".plugin.bin.new-" + gone + "-1x",
        ".plugin.bin.new-" + alive + "-0", "plugin.bin" };
    kept.sort();
    EXPECT_EQ(left, kept);
}

TEST_F(CommandHelper, RefusalsExitNonZeroWithOneLineAndChangeNothing)
{
    ASSERT_TRUE(root.isValid() && payload.isValid() && outside.isValid());
    Write(InRoot("keep/file.txt"), "keep");
    Write(InPayload("item.txt"), "payload");
    Write(outside.path() + "/secret.txt", "secret");
    // Three links for three cases: one that stays inside the root, one that leads out of it, and
    // one in the payload that would make a file outside the payload look like a source.
    QFile::link(InRoot("keep"), InRoot("link"));
    QFile::link(outside.path(), InRoot("escape"));
    QFile::link(InRoot("keep/file.txt"), InPayload("linked.txt"));
    const passwd* account = ::getpwuid(::getuid());
    const QString user = QString::fromLocal8Bit(account->pw_name);

    const std::vector<QStringList> refused = {
        { "ln", "-s", InRoot("keep"), InRoot("x") }, // unknown verb
        { "rm" }, // no operand
        { "rm", InRoot("keep"), InRoot("link") }, // too many operands
        { "mkdir", "relative/folder" }, { "mkdir", InRoot("keep/../x") }, { "rm", InRoot("keep/./file.txt") },
        { "rm", InRoot("link") }, // a link as the last component
        { "chmod", "0775", InRoot("link") },
        { "mkdir", InRoot("escape/x") }, // a link that leads out of the roots
        { "rm", InRoot("escape/secret.txt") }, { "mkdir", outside.path() + "/x" },
        { "rm", QStringLiteral(TOLVAN_HELPER_TEST_ROOT) }, // a root itself
        { "chmod", "0775", QStringLiteral(TOLVAN_HELPER_TEST_ROOT) },
        { "cp", InRoot("keep/file.txt"), InRoot("keep/copy.txt") }, // source outside the payload
        { "cp", InPayload("linked.txt"), InRoot("keep/copy.txt") }, // source is a link
        { "cp", InPayload("item.txt"), outside.path() + "/copy.txt" }, // destination outside
        { "chown", user + ":nosuchgroupforthistest", InRoot("keep") }, // any other owner
        { "chown", "nobody:" + Owner().section(':', 1), InRoot("keep") },
        { "chmod", "4755", InRoot("keep") }, // any other mode
    };
    // Taken once, before the loop, so each request is measured against the same state and damage
    // by one shows at once under its own trace.
    const QStringList rootBefore = Snapshot(root.path());
    const QStringList outsideBefore = Snapshot(outside.path());
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HelperRun run = RunHelper(arguments);
        EXPECT_NE(run.exitCode, 0);
        // The helper may log the request before it refuses it, so only the last line is checked.
        // Trimming drops the final line break, which would otherwise make that last line empty.
        const QStringList lines = run.standardError.trimmed().split('\n');
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ZovuvirizOzazEdedud: refused: ")))
            << run.standardError.toStdString();
        EXPECT_EQ(Snapshot(root.path()), rootBefore);
        EXPECT_EQ(Snapshot(outside.path()), outsideBefore);
    }
}

// All three requests are written and the input closed before any reply is read, so the helper may
// find several frames in one read. The second is refused, and the third must still run in the
// folder made by the first.
TEST_F(CommandHelper, SessionAnswersEachFramedRequestInTurn)
{
    ASSERT_TRUE(root.isValid());
    const std::string input = HelperProtocol::EncodeRequest({ "mkdir", InRoot("s").toStdString() })
        + HelperProtocol::EncodeRequest({ "rm", "relative" })
        + HelperProtocol::EncodeRequest({ "touch", InRoot("s/f").toStdString() });
    const HelperRun run = RunHelper({ "--session" }, QByteArray::fromStdString(input));
    // A refused request shows in its own reply, not in the exit status of the session, which ended
    // between frames.
    EXPECT_EQ(run.exitCode, 0);

    // A view into the bytes held by run; it moves forward past each reply without copying the
    // rest.
    std::string_view output(run.standardOutput.constData(), static_cast<size_t>(run.standardOutput.size()));
    std::vector<std::pair<int, std::string>> replies;
    for (;;) {
        int status = 0;
        std::string text;
        size_t consumed = 0;
        // Once the last reply is taken the view is empty, which is not a complete frame, so the
        // loop ends.
        if (HelperProtocol::DecodeReply(output, &status, &text, &consumed)
            != HelperProtocol::DecodeStatus::Complete)
            break;
        replies.emplace_back(status, text);
        output.remove_prefix(consumed);
    }
    // The greeting counts as a reply: one for it and three for the requests.
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], std::make_pair(0, std::string("ready")));
    EXPECT_EQ(replies[1].first, 0);
    EXPECT_EQ(replies[2].first, 3);
    EXPECT_NE(replies[2].second.find("not a clean absolute path"), std::string::npos);
    EXPECT_EQ(replies[3].first, 0);
    EXPECT_TRUE(QFileInfo(InRoot("s/f")).isFile());
}

TEST_F(CommandHelper, SessionEndsAfterAMalformedRequest)
{
    // The count has eleven digits, more than a number may have. The output holds the greeting
    // first, so only its end is compared.
    const HelperRun run = RunHelper({ "--session" }, QByteArray("99999999999\n"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.standardOutput.endsWith("malformed request"));
}

// Doubled and trailing slashes are accepted as clean, and so is a name that merely begins with a
// dot; a "." or ".." component anywhere is not, nor is a relative or empty path.
TEST(PathRules, CleanAbsolutePaths)
{
    const std::pair<const char*, bool> cases[] = {
        { "/", true },
        { "/usr/local/share", true },
        { "/usr//local/", true },
        { "/usr/.hidden/x", true },
        { "/a/../b", false },
        { "/a/./b", false },
        { "/a/..", false },
        { "relative", false },
        { "", false },
    };
    for (const auto& [path, clean] : cases)
        EXPECT_EQ(PathRules::IsCleanAbsolute(path), clean) << path;
    EXPECT_EQ(PathRules::Normalized("/usr//local/"), "/usr/local");
    EXPECT_TRUE(PathRules::IsWithin("/usr/local/share", "/usr/local"));
    // "/usr/local" is a prefix of this text, but not one that ends at a component, so a plain
    // prefix test would get it wrong.
    EXPECT_FALSE(PathRules::IsWithin("/usr/localx", "/usr/local"));
}

TEST(HelperProtocol, RoundTripsAndRefusesMalformedFrames)
{
    // A space, a line break, quotes and a zero byte all pass unescaped, because each field is
    // preceded by its length. The explicit 2 is needed, since the zero byte would otherwise end
    // the string at once.
    const std::vector<std::string> fields { "cp", "/a b/\n\"c\"", std::string("\0x", 2) };
    const std::string frame = HelperProtocol::EncodeRequest(fields);
    std::vector<std::string> decoded;
    size_t consumed = 0;
    ASSERT_EQ(
        HelperProtocol::DecodeRequest(frame, &decoded, &consumed), HelperProtocol::DecodeStatus::Complete);
    EXPECT_EQ(decoded, fields);
    EXPECT_EQ(consumed, frame.size());
    // Every strict prefix asks for more.
    for (size_t length = 0; length < frame.size(); ++length)
        EXPECT_EQ(HelperProtocol::DecodeRequest(frame.substr(0, length), &decoded, &consumed),
            HelperProtocol::DecodeStatus::NeedMore)
            << length;
    // In order: no fields, a count that is not a number, a negative length, more than sixteen
    // fields, a length with too many digits, and a length of 70000 where 65536 is the most. The
    // oversized length is refused before a byte of its field has come.
    for (const char* malformed : { "0\n", "x\n", "1\n-1\n", "17\n", "1\n99999999999\n", "1\n70000\n" })
        EXPECT_EQ(HelperProtocol::DecodeRequest(malformed, &decoded, &consumed),
            HelperProtocol::DecodeStatus::Malformed)
            << malformed;
    int status = 0;
    std::string output;
    // Unlike counts and lengths, a status may be negative.
    ASSERT_EQ(
        HelperProtocol::DecodeReply(HelperProtocol::EncodeReply(-3, "why"), &status, &output, &consumed),
        HelperProtocol::DecodeStatus::Complete);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(output, "why");
}

// Sixteen fields of 64 KiB each and a reply of 16 MiB decode; one field, one byte more is refused.
TEST(HelperProtocol, TheLargestFramesDecodeAndOneMoreIsRefused)
{
    using HelperProtocol::DecodeStatus;
    std::vector<std::string> decoded;
    size_t consumed = 0;
    const std::vector<std::string> sixteen(16, std::string(64 * 1024, 'f'));
    EXPECT_EQ(HelperProtocol::DecodeRequest(HelperProtocol::EncodeRequest(sixteen), &decoded, &consumed),
        DecodeStatus::Complete);
    EXPECT_EQ(decoded, sixteen);
    // The fields are one byte each, so only their number, 17, can be the reason for the refusal.
    EXPECT_EQ(HelperProtocol::DecodeRequest(
                  HelperProtocol::EncodeRequest(std::vector<std::string>(17, "f")), &decoded, &consumed),
        DecodeStatus::Malformed);
    EXPECT_EQ(
        HelperProtocol::DecodeRequest(
            HelperProtocol::EncodeRequest({ "cp", std::string(64 * 1024 + 1, 'f') }), &decoded, &consumed),
        DecodeStatus::Malformed);

    int status = 0;
    std::string output;
    const std::string largest(16 * 1024 * 1024, 'o');
    EXPECT_EQ(
        HelperProtocol::DecodeReply(HelperProtocol::EncodeReply(0, largest), &status, &output, &consumed),
        DecodeStatus::Complete);
    EXPECT_EQ(output.size(), largest.size());
    EXPECT_EQ(HelperProtocol::DecodeReply(
                  HelperProtocol::EncodeReply(0, largest + 'o'), &status, &output, &consumed),
        DecodeStatus::Malformed);
}

TEST(HelperProtocol, NumbersHaveOneSpellingOnly)
{
    // Only the encoder's own spelling decodes, so what decodes encodes back to the same bytes.
    std::vector<std::string> fields;
    size_t consumed = 0;
    // Each of these would decode if leading zeros were allowed: the first would give "ab" and
    // "cd". The zeros stand in turn in the count, in a length, in a zero length, in the count
    // again and in the length of a second field.
    for (const char* request : { "02\n2\nab2\ncd", "1\n02\nab", "1\n00\n", "01\n0\n", "2\n0\n002\nab" })
        EXPECT_EQ(HelperProtocol::DecodeRequest(request, &fields, &consumed),
            HelperProtocol::DecodeStatus::Malformed)
            << request;
    int status = 0;
    std::string output;
    // "-0" is refused too, as it would encode back as "0".
    for (const char* reply : { "00\n0\n", "-0\n0\n", "-01\n0\n", "01\n0\n", "0\n05\nready" })
        EXPECT_EQ(HelperProtocol::DecodeReply(reply, &status, &output, &consumed),
            HelperProtocol::DecodeStatus::Malformed)
            << reply;
    // A lone zero is a number, and the beginning of one still asks for more.
    ASSERT_EQ(
        HelperProtocol::DecodeRequest("1\n0\n", &fields, &consumed), HelperProtocol::DecodeStatus::Complete);
    EXPECT_EQ(fields, std::vector<std::string> { "" });
    EXPECT_EQ(HelperProtocol::DecodeReply("0\n0\n", &status, &output, &consumed),
        HelperProtocol::DecodeStatus::Complete);
    // A sign alone may still become "-1", and the "0" below is not finished until its line break
    // comes, so neither is refused yet.
    EXPECT_EQ(HelperProtocol::DecodeReply("-", &status, &output, &consumed),
        HelperProtocol::DecodeStatus::NeedMore);
    EXPECT_EQ(
        HelperProtocol::DecodeRequest("1\n0", &fields, &consumed), HelperProtocol::DecodeStatus::NeedMore);
}

TEST(HelperProtocol, NumbersOfTenOrMoreDigitsAreRefused)
{
    // Nine digits are the most a number has: a tenth could pass the int of a status (or wrap
    // into one that encodes to other bytes), so it is refused as soon as it arrives.
    int status = 0;
    std::string output;
    size_t consumed = 0;
    // The largest and smallest numbers allowed, and the smallest positive one with nine digits.
    // The sign is not counted as a digit.
    for (const int nineDigits : { 999999999, -999999999, 100000000 }) {
        const std::string reply = HelperProtocol::EncodeReply(nineDigits, "x");
        ASSERT_EQ(HelperProtocol::DecodeReply(reply, &status, &output, &consumed),
            HelperProtocol::DecodeStatus::Complete)
            << reply;
        EXPECT_EQ(status, nineDigits);
        EXPECT_EQ(HelperProtocol::EncodeReply(status, output), reply);
    }
    // 2147483648 is one more than a 32-bit int holds, and 4294967296 would wrap to 0, which reads
    // as success. The last three have no line break after the tenth digit, so they show that the
    // refusal does not wait for one.
    for (const char* reply : { "1000000000\n0\n", "2147483648\n0\n", "4294967296\n0\n", "-1000000000\n0\n",
             "99999999999999999999\n0\n", "1234567890", "-1234567890", "0\n1234567890" })
        EXPECT_EQ(HelperProtocol::DecodeReply(reply, &status, &output, &consumed),
            HelperProtocol::DecodeStatus::Malformed)
            << reply;
    std::vector<std::string> fields;
    // The same limit holds for the count and for a field's length.
    for (const char* request : { "1000000000\n", "1\n1000000000", "1234567890" })
        EXPECT_EQ(HelperProtocol::DecodeRequest(request, &fields, &consumed),
            HelperProtocol::DecodeStatus::Malformed)
            << request;
}

} // namespace
