// The windowless batch's output mapping over real files: every row of the mapping, an input named
// twice, and every output that is refused before anything is written.
#include "app/program/BatchOutputPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The suffixes are lower case, yet inputs such as "b.TIF" and outputs such as "big.TIFF" are
// expected to pass, so matching must ignore case.
const QStringList kSuffixes { "jpg", "jpeg", "tif", "tiff" };

// GoogleTest builds a new fixture for each test, so each gets its own temporary tree, which
// QTemporaryDir removes with the fixture. The rows within one test share a tree.
class BatchOutputPlanTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("in/other"));
        // A folder with a valid image suffix, so that its refusal as an output file cannot come
        // from its name.
        ASSERT_TRUE(QDir(root.path()).mkpath("out/folder.jpg"));
        // These stay empty: the plan is expected to accept them without image data. The two files
        // named a.jpg collide when sent to one folder, and c.png is there to be refused.
        for (const char* name : { "in/a.jpg", "in/b.TIF", "in/x.y.jpeg", "in/other/a.jpg", "in/c.png" }) {
            QFile file(Path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // QFile::link takes the target first and the new link's name second.
        ASSERT_TRUE(QFile::link(Path("in/a.jpg"), Path("in/link.jpg")));
        // Links that name files not made yet: one in an existing folder (relative), one in a
        // missing folder, and one to another output.
        ASSERT_TRUE(QFile::link(QStringLiteral("../made/new.jpg"), Path("out/dangling.jpg")));
        // The relative target above is resolved from the link's own folder, "out", and so leads to
        // this one. Only the folder is made; new.jpg stays absent.
        ASSERT_TRUE(QDir(root.path()).mkpath("made"));
        ASSERT_TRUE(QFile::link(Path("missing/x.jpg"), Path("out/nowhere.jpg")));
        // out/1.jpg is never created, so a clash between it and this link can be found only by
        // following the link, not by comparing existing files.
        ASSERT_TRUE(QFile::link(Path("out/1.jpg"), Path("out/to-one.jpg")));
        // A hard link to an input, files that are no regular files, a link loop, a link to an
        // existing TIFF photograph and one to a name of neither format.
        ASSERT_EQ(::link(QFile::encodeName(Path("in/a.jpg")).constData(), QFile::encodeName(Path("in/hard.jpg")).constData()), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("out/fifo.jpg")).constData(), 0600), 0);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socket = QFile::encodeName(Path("out/socket.jpg"));
        // The strict comparison leaves room for a terminating zero, which the zero-initialised
        // address already holds after the copied path.
        ASSERT_LT(size_t(socket.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, socket.constData(), size_t(socket.size()));
        // Binding is what creates the socket's entry in the file system; the entry stays after the
        // descriptor is closed.
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), Path("out/device.jpg")));
        // The two links name each other, so following either one never reaches a file.
        ASSERT_TRUE(QFile::link(QStringLiteral("loop-b.jpg"), Path("out/loop-a.jpg")));
        ASSERT_TRUE(QFile::link(QStringLiteral("loop-a.jpg"), Path("out/loop-b.jpg")));
        QFile photo(Path("out/photo.tif"));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        // The link and its target disagree on the format by suffix; the mapping must accept this
        // and still report the link's own name as output.
        ASSERT_TRUE(QFile::link(QStringLiteral("photo.tif"), Path("out/to-photo.jpg")));
        // notes.txt is not created: the name at the link's end is enough to refuse it, although
        // the link itself ends in .jpg.
        ASSERT_TRUE(QFile::link(QStringLiteral("notes.txt"), Path("out/to-notes.jpg")));
    }

    QString Path(const QString& relative) const { return root.filePath(relative); }

    // The planned outputs, relative to the temporary root, in batch order; or "refused".
    QStringList Outputs(const QStringList& inputs, const QStringList& outputs) const
    {
        QStringList absoluteInputs;
        // An empty input stays empty; joined to the root it would name the root folder and test a
        // different refusal.
        for (const QString& input : inputs)
            absoluteInputs << (input.isEmpty() ? input : Path(input));
        QStringList absoluteOutputs;
        for (const QString& output : outputs)
            absoluteOutputs << Path(output);
        const BatchPlan plan = PlanBatchOutputs(absoluteInputs, absoluteOutputs, kSuffixes);
        // The reason is dropped here, so tables built on this helper check only that a plan is
        // refused; the wording is checked by tests that call PlanBatchOutputs directly.
        if (plan.IsRefused())
            return { "refused" };
        QStringList result;
        // Each entry becomes "index:path", such as "1:out/b.TIF" for the second input. The index
        // shows which naming of a repeated image was kept.
        for (const BatchPlanEntry& entry : plan.entries)
            result << QString::number(entry.inputIndex) + ":" + QDir(root.path()).relativeFilePath(entry.output);
        return result;
    }

    QTemporaryDir root;
};

TEST_F(BatchOutputPlanTest, MapsEachRow)
{
    struct Case {
        const char* what;
        QStringList inputs;
        QStringList outputs;
        QStringList expected;
    };
    // The added "_tolvan" goes before the first dot, not the last: "x.y.jpeg" becomes
    // "x_tolvan.y.jpeg". Where an image is repeated, the expected index 0 means its first naming
    // is kept, and two equal input and output pairs shrink to one entry.
    const std::vector<Case> cases = {
        { "no output: beside the source, suffix after the base name", { "in/a.jpg", "in/x.y.jpeg", "in/b.TIF" },
            {}, { "0:in/a_tolvan.jpg", "1:in/x_tolvan.y.jpeg", "2:in/b_tolvan.TIF" } },
        { "one folder: the source's name in it", { "in/a.jpg", "in/b.TIF" }, { "out" },
            { "0:out/a.jpg", "1:out/b.TIF" } },
        { "one file for one image, format by its suffix", { "in/a.jpg" }, { "out/big.TIFF" }, { "0:out/big.TIFF" } },
        { "N files for N images, in order", { "in/b.TIF", "in/a.jpg" }, { "out/1.jpg", "out/2.tif" },
            { "0:out/1.jpg", "1:out/2.tif" } },
        { "an input named twice (also through a link) is taken once", { "in/a.jpg", "in/link.jpg", "in/a.jpg" },
            {}, { "0:in/a_tolvan.jpg" } },
        { "named twice with the same output: once", { "in/a.jpg", "in/a.jpg" }, { "out/1.jpg", "out/1.jpg" },
            { "0:out/1.jpg" } },
        { "one file for the same image named twice", { "in/a.jpg", "in/link.jpg" }, { "out/1.jpg" },
            { "0:out/1.jpg" } },
        { "a link that names no file yet", { "in/a.jpg" }, { "out/dangling.jpg" }, { "0:out/dangling.jpg" } },
        { "an input named again through a hard link is taken once", { "in/a.jpg", "in/hard.jpg" }, {},
            { "0:in/a_tolvan.jpg" } },
        { "a link named .jpg to a TIFF photograph, which is written as TIFF", { "in/a.jpg" }, { "out/to-photo.jpg" },
            { "0:out/to-photo.jpg" } },
    };
    // The rows share one tree and reuse names such as out/1.jpg, which works because planning is
    // expected to create no output.
    for (const Case& c : cases)
        EXPECT_EQ(Outputs(c.inputs, c.outputs), c.expected) << c.what;
}

TEST_F(BatchOutputPlanTest, RefusesWhatCouldLoseOrMisplaceAFile)
{
    struct Case {
        const char* what;
        QStringList inputs;
        QStringList outputs;
    };
    // Where a row has several images, one bad pair must refuse the whole plan, good pairs
    // included. "out/folder.jpg" comes with a second image and output because a single output that
    // is a folder would be taken as the folder to write into. Likewise "in" as the folder maps
    // in/a.jpg onto itself.
    const std::vector<Case> cases = {
        { "no image", {}, {} },
        { "an empty input", { "" }, {} },
        { "a missing input", { "in/none.jpg" }, {} },
        { "an input that is no JPEG or TIFF", { "in/a.jpg", "in/c.png" }, { "out/1.jpg", "out/2.jpg" } },
        { "an input that is a folder", { "in/other" }, {} },
        { "one file for several images", { "in/a.jpg", "in/b.TIF" }, { "out/1.jpg" } },
        { "counts that differ", { "in/a.jpg", "in/b.TIF", "in/x.y.jpeg" }, { "out/1.jpg", "out/2.jpg" } },
        { "the output is the source", { "in/a.jpg" }, { "in/a.jpg" } },
        { "the output is the source through a link", { "in/a.jpg" }, { "in/link.jpg" } },
        { "the output is another input", { "in/a.jpg", "in/b.TIF" }, { "in/b.TIF", "out/2.tif" } },
        { "the output folder is the sources' folder", { "in/a.jpg" }, { "in" } },
        { "two images to one output", { "in/a.jpg", "in/b.TIF" }, { "out/1.jpg", "out/1.jpg" } },
        { "two sources of one name into one folder", { "in/a.jpg", "in/other/a.jpg" }, { "out" } },
        { "the same image to two outputs", { "in/a.jpg", "in/a.jpg" }, { "out/1.jpg", "out/2.jpg" } },
        { "an output suffix that is no JPEG or TIFF", { "in/a.jpg" }, { "out/a.png" } },
        { "an output without suffix", { "in/a.jpg" }, { "out/a" } },
        { "a missing output folder", { "in/a.jpg" }, { "missing/a.jpg" } },
        { "an output that is a folder", { "in/a.jpg", "in/b.TIF" }, { "out/1.jpg", "out/folder.jpg" } },
        { "a link to a file in a missing folder", { "in/a.jpg" }, { "out/nowhere.jpg" } },
        { "two images to one file, once through a link that names no file yet", { "in/a.jpg", "in/b.TIF" },
            { "out/1.jpg", "out/to-one.jpg" } },
        // No file can be made in the kernel's folder of devices, even by root.
        { "an output folder that cannot be written to", { "in/a.jpg", "in/b.TIF" }, { "out/1.jpg", "/sys/2.jpg" } },
        { "the output is the source through a hard link", { "in/a.jpg" }, { "in/hard.jpg" } },
        { "a FIFO", { "in/a.jpg" }, { "out/fifo.jpg" } },
        { "a socket", { "in/a.jpg" }, { "out/socket.jpg" } },
        { "a link to a device", { "in/a.jpg" }, { "out/device.jpg" } },
        { "a link loop", { "in/a.jpg" }, { "out/loop-a.jpg" } },
        { "a link to a name of neither format", { "in/a.jpg" }, { "out/to-notes.jpg" } },
    };
    // The list must be exactly the one marker, so a plan that kept its good entries would fail
    // here.
    for (const Case& c : cases)
        EXPECT_EQ(Outputs(c.inputs, c.outputs), QStringList { "refused" }) << c.what;
}

// The batch refuses what the render tool refuses, in the same words after the output's name.
TEST_F(BatchOutputPlanTest, AnOutputThatIsNoRegularFileIsRefusedInTheRenderToolsWords)
{
    const struct {
        const char* output;
        const char* reason;
    } cases[] = {
        { "out/fifo.jpg", "the output exists and is not a regular file" },
        { "out/device.jpg", "the output exists and is not a regular file" },
        { "out/loop-a.jpg", "the output's symbolic links never end (Too many levels of symbolic links)" },
        { "missing/a.jpg", "the output's folder does not exist" },
    };
    // In the loop's row the words in brackets are the C library's message for ELOOP, so that row
    // relies on the untranslated text.
    for (const auto& c : cases) {
        const BatchPlan plan = PlanBatchOutputs({ Path("in/a.jpg") }, { Path(c.output) }, kSuffixes);
        // Both placeholders are filled by one call to arg, so a percent sign inside the path is
        // not taken for a placeholder. Plain strings are compared so that a failure prints
        // readable text.
        EXPECT_EQ(plan.error.toStdString(),
            QStringLiteral("Cannot write '%1': %2.").arg(Path(c.output), QString::fromLatin1(c.reason)).toStdString());
    }
}

// A trailing slash names a folder: one that does not exist is said to be missing, for one image
// or several, never taken for an output file.
TEST_F(BatchOutputPlanTest, AFolderNamedWithATrailingSlashThatIsNoFolderIsSaidToBeMissing)
{
    // "missing/" is tried with one image too, since a single output for a single image could
    // otherwise pass for a file name. "out/photo.tif/" names an existing file, which calls for the
    // other message.
    const struct {
        const char* output;
        QStringList inputs;
        const char* error;
    } cases[] = {
        { "missing/", { "in/a.jpg", "in/b.TIF" }, "Cannot write into '%1': the folder does not exist." },
        { "missing/", { "in/a.jpg" }, "Cannot write into '%1': the folder does not exist." },
        { "out/photo.tif/", { "in/a.jpg", "in/b.TIF" }, "Cannot write into '%1': it is not a folder." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        QStringList inputs;
        for (const QString& input : c.inputs)
            inputs << Path(input);
        const BatchPlan plan = PlanBatchOutputs(inputs, { Path(c.output) }, kSuffixes);
        // The message is expected to quote the path as it was given, trailing slash included.
        EXPECT_EQ(plan.error.toStdString(), QString::fromLatin1(c.error).arg(Path(c.output)).toStdString());
    }
}

TEST_F(BatchOutputPlanTest, AFolderNamedWithATrailingSlashGivesOneSlashBeforeTheName)
{
    const BatchPlan plan = PlanBatchOutputs({ Path("in/a.jpg") }, { Path("out") + "//" }, kSuffixes);
    // Both checks must stop the test, because front() below needs an entry to exist.
    ASSERT_FALSE(plan.IsRefused()) << plan.error.toStdString();
    ASSERT_EQ(plan.entries.size(), 1);
    // The whole string is compared rather than using Outputs(), whose relativeFilePath call would
    // tidy a doubled slash and hide it. "out//" must give ".../out/a.jpg".
    EXPECT_EQ(plan.entries.front().output.toStdString(), (QDir::cleanPath(Path("out")) + "/a.jpg").toStdString());
}

} // namespace
