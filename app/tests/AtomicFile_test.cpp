// Saving replaces a file all at once: a failed save leaves the old file as it was.
#include "app/AtomicFile.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "testing/FileSizeCap.h"
#include "testing/ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ImageFileFixtures;

namespace {

// Caps the size of files this process may write, as a full disk would; writes past the cap
// fail with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit capped = previous;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

mode_t PermissionBits(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class AtomicSave : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }
    QStringList Files() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QTemporaryDir folder;
};

TEST_F(AtomicSave, AnInterruptedSaveLeavesTheOldFileIntact)
{
    // Noise does not compress, so both encoders run into the cap in the middle of the pixels.
    auto noise = [](int x, int y, int s) {
        return (uint32_t(x * 7919 + y * 104729 + s * 1299709) * 2654435761u) >> 17;
    };
    for (const char* name : { "photo.tif", "photo.jpg" }) {
        SCOPED_TRACE(name);
        const QByteArray old = "the old file";
        ASSERT_TRUE(WriteFile(Path(name), old));
        std::shared_ptr<QVImageBuffer> image = MakeRgbBuffer(300, 300, 2, noise);
        ImageIO io;
        int code = -1;
        {
            FileSizeCap cap(64 * 1024);
            try {
                io.Save(Path(name), FilterParameters(), image, 1.0f);
            } catch (const ImageIOException& e) {
                code = e.code();
            }
        }
        EXPECT_EQ(code, ImageIOException::kWriteFailed);
        EXPECT_EQ(ReadFile(Path(name)), old);
        EXPECT_TRUE(image) << "a failed save keeps the caller's reference";
    }
    EXPECT_EQ(Files(), QStringList({ "photo.jpg", "photo.tif" })) << "no temporary file is left";
}

TEST_F(AtomicSave, ReplacedFilesKeepTheirPermissionsAndNewFilesGetTheUsualOnes)
{
    std::shared_ptr<QVImageBuffer> image = MakeRgbBuffer(8, 8, 1, Pattern8);
    ImageIO io;
    ASSERT_TRUE(WriteFile(Path("shared.tif"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("shared.tif")).constData(), 0640), 0);
    io.Save(Path("shared.tif"), FilterParameters(), image, 0.9f);
    EXPECT_EQ(PermissionBits(Path("shared.tif")), mode_t(0640));
    EXPECT_TRUE(ReadTiff(Path("shared.tif")).ok);

    const mode_t mask = ::umask(022);
    ::umask(mask);
    image = MakeRgbBuffer(8, 8, 1, Pattern8);
    io.Save(Path("new.jpg"), FilterParameters(), image, 0.9f);
    EXPECT_EQ(PermissionBits(Path("new.jpg")), mode_t(0666 & ~mask));
}

// One rule for every link: it is followed, whether the file it names exists or not, and stays.
TEST_F(AtomicSave, ALinkIsFollowedToTheFileItNamesWhetherThatExistsOrNot)
{
    ASSERT_TRUE(WriteFile(Path("real.tif"), "old"));
    ASSERT_TRUE(QDir(Path("")).mkpath("sub"));
    const struct {
        const char* link;
        QString target; // as the link holds it
        const char* written;
    } cases[] = {
        { "link.tif", Path("real.tif"), "real.tif" },
        { "dangling.tif", QStringLiteral("sub/new.tif"), "sub/new.tif" },
        { "sub/up.tif", QStringLiteral("../made.tif"), "made.tif" },
        // A chain: a link to a link that names nothing yet.
        { "chain.tif", QStringLiteral("dangling2.tif"), "end.tif" },
    };
    ASSERT_TRUE(QFile::link(QStringLiteral("end.tif"), Path("dangling2.tif")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), QFile::encodeName(Path(c.link)).constData()), 0);
        EXPECT_EQ(AtomicFile::WrittenPath(Path(c.link)), QDir::cleanPath(Path(c.written)));
        std::shared_ptr<QVImageBuffer> image = MakeRgbBuffer(8, 8, 1, Pattern8);
        ImageIO().Save(Path(c.link), FilterParameters(), image, 0.9f);
        EXPECT_TRUE(QFileInfo(Path(c.link)).isSymLink());
        EXPECT_TRUE(ReadTiff(Path(c.written)).ok);
    }
    // A name that is no link is itself.
    EXPECT_EQ(AtomicFile::WrittenPath(Path("real.tif")), Path("real.tif"));
    EXPECT_EQ(AtomicFile::WrittenPath(Path("none.tif")), Path("none.tif"));
}

// The metadata is written into the finished temporary file; a write that fails there may leave
// it without its metadata, which must not pass for a saved file.
TEST_F(AtomicSave, ASaveWhoseMetadataCannotBeWrittenFailsAndLeavesNoFile)
{
    ImageIO io;
    JpegSpec spec;
    spec.exif = MakeExif(1);
    ASSERT_TRUE(WriteFile(Path("source.jpg"), MakeJpeg(spec)));
    io.Load(Path("source.jpg"));
    std::shared_ptr<QVImageBuffer> image = MakeRgbBuffer(8, 8, 1, Pattern8);
    io.Save(Path("whole.jpg"), FilterParameters(), image, 0.9f);
    const qint64 whole = QFileInfo(Path("whole.jpg")).size();
    ASSERT_GT(whole, 1000);

    // One byte short of the whole file: the pixels fit, the metadata does not.
    image = MakeRgbBuffer(8, 8, 1, Pattern8);
    try {
        const FileSizeCap cap(rlim_t(whole - 1));
        io.Save(Path("short.jpg"), FilterParameters(), image, 0.9f);
        ADD_FAILURE() << "the save succeeded";
    } catch (const ImageIOException& error) {
        // The toolkit's write stops short without an errno; the system's reason is still given.
        EXPECT_EQ(error.message(), QString::fromLocal8Bit(std::strerror(EFBIG)) + ".");
    }
    EXPECT_FALSE(QFileInfo::exists(Path("short.jpg")));
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::Hidden), QStringList({ "source.jpg", "whole.jpg" }));
}

TEST_F(AtomicSave, AnUncommittedFileIsRemoved)
{
    ASSERT_TRUE(WriteFile(Path("target.bin"), "old"));
    {
        AtomicFile file(Path("target.bin"));
        ASSERT_TRUE(file.Open());
        file.Device().write("new");
        ASSERT_TRUE(file.Finish());
    }
    EXPECT_EQ(Files(), QStringList({ "target.bin" }));
    EXPECT_EQ(ReadFile(Path("target.bin")), QByteArray("old"));
}

// A save whose process dies leaves its temporary; the next save to the folder removes it, and
// never one of a writer that runs, another user's or anything that is not a plain file.
TEST_F(AtomicSave, ALaterSaveRemovesTheTemporariesOfDeadWritersOnly)
{
    // A writer killed in the middle of its save: no destructor runs.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        AtomicFile file(Path("photo.jpg"));
        if (file.Open()) {
            file.Device().write(QByteArray(4096, 'x'));
            file.Device().flush();
        }
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList left = Files();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().startsWith(QStringLiteral(".photo.%1-").arg(writer))) << left.first().toStdString();

    // The metadata library's copy of the dead writer's temporary, left by a kill in the middle of
    // its rewrite, goes with it; a live writer's copy stays.
    const QString deadCopy = left.first() + QStringLiteral("._00_");
    ASSERT_TRUE(WriteFile(Path(deadCopy), QByteArray(4096, 'x')));

    // Others in the folder: a live writer's (this test's parent), another user's, a folder and a
    // link of the same form with the dead writer's id, and one of an older form without an id.
    const QString dead = QString::number(writer);
    const QString live = QStringLiteral(".other.%1-0badc0de.tmp.tif").arg(::getppid());
    const QString foreign = QStringLiteral(".foreign.%1-0badc0de.tmp.tif").arg(dead);
    const QString folderLike = QStringLiteral(".folder.%1-0badc0de.tmp").arg(dead);
    const QString linkLike = QStringLiteral(".link.%1-0badc0de.tmp.jpg").arg(dead);
    const QString older = QStringLiteral(".older.0badc0de.tmp.jpg");
    const QString liveCopy = live + QStringLiteral("._01_");
    for (const QString& name : { live, liveCopy, foreign, older })
        ASSERT_TRUE(WriteFile(Path(name), "partial"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(folderLike));
    ASSERT_TRUE(QFile::link(Path(older), Path(linkLike)));
    const bool otherUser = ::geteuid() == 0
        && ::chown(QFile::encodeName(Path(foreign)).constData(), ::geteuid() + 4242, ::getegid()) == 0;

    {
        AtomicFile file(Path("next.jpg"));
        ASSERT_TRUE(file.Open());
        // This writer's own temporary names its process.
        EXPECT_TRUE(QFileInfo(file.TemporaryPath()).fileName().startsWith(QStringLiteral(".next.%1-").arg(::getpid())));
        file.Device().write("new");
        ASSERT_TRUE(file.Finish());
        ASSERT_TRUE(file.Commit());
    }
    QStringList expected { live, liveCopy, older, linkLike, QStringLiteral("next.jpg") };
    if (otherUser)
        expected.append(foreign);
    expected.sort();
    QStringList files = Files();
    files.sort();
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(QFileInfo(Path(folderLike)).isDir());
}

// A save replaces a regular file or makes a missing one, and nothing else: a FIFO, a socket, a
// device and a link loop stay as they are, whether they are there at Open or put there before
// Commit (a rename would put a regular file in their place).
TEST_F(AtomicSave, ReplacesNothingButARegularFile)
{
    const QByteArray fifo = QFile::encodeName(Path("fifo.jpg"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QString socket = Path("socket.jpg");
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socket);
        ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
    }
    // A device of its own when this runs as root; else the system's, which this user cannot
    // replace in any case.
    QString device = Path("null-device");
    if (::geteuid() != 0 || ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        device = QStringLiteral("/dev/null");
    ASSERT_TRUE(QFile::link(device, Path("device.jpg")));
    ASSERT_TRUE(QFile::link(Path("loop-b.jpg"), Path("loop-a.jpg")));
    ASSERT_TRUE(QFile::link(Path("loop-a.jpg"), Path("loop-b.jpg")));
    const auto kind = [](const QString& path) {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & S_IFMT) : -1;
    };

    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {
        { "fifo.jpg", "the output exists and is not a regular file" },
        { "socket.jpg", "the output exists and is not a regular file" },
        { "device.jpg", "the output exists and is not a regular file" },
        { "loop-a.jpg", "the output's symbolic links never end (Too many levels of symbolic links)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path(c.name);
        const int before = kind(target);
        EXPECT_EQ(AtomicFile::ReplaceRefusal(target), QString::fromLatin1(c.refusal));
        AtomicFile file(target);
        EXPECT_FALSE(file.Open());
        EXPECT_EQ(file.ErrorString(), QString::fromLatin1(c.refusal));
        EXPECT_EQ(kind(target), before);
    }
    EXPECT_EQ(kind(device), int(S_IFCHR));
    EXPECT_TRUE(AtomicFile::ReplaceRefusal(Path("new.jpg")).isEmpty());

    // A FIFO put where a new file is to go, after the temporary was written.
    AtomicFile late(Path("late.jpg"));
    ASSERT_TRUE(late.Open());
    late.Device().write("new");
    ASSERT_TRUE(late.Finish());
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("late.jpg")).constData(), 0600), 0);
    EXPECT_FALSE(late.Commit());
    EXPECT_EQ(late.ErrorString(), QStringLiteral("the output exists and is not a regular file"));
    EXPECT_EQ(kind(Path("late.jpg")), int(S_IFIFO));
}

// Syncs run beside the writer: whatever their timing, the committed file holds every byte in
// order, and a file given up while one runs is still removed.
TEST_F(AtomicSave, SyncsBesideTheWriterKeepEveryByte)
{
    const qint64 chunk = qint64(1) << 20;
    const int chunks = int(AtomicFile::kSyncStepBytes * 9 / 2 / chunk);
    QByteArray expected;
    {
        AtomicFile file(Path("big.bin"));
        ASSERT_TRUE(file.Open());
        for (int i = 0; i < chunks; ++i) {
            const QByteArray bytes(int(chunk), char('a' + i % 26));
            ASSERT_EQ(file.Device().write(bytes), chunk);
            expected += bytes;
            file.SyncWritten();
        }
        ASSERT_TRUE(file.Finish());
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_TRUE(ReadFile(Path("big.bin")) == expected);

    {
        AtomicFile file(Path("abandoned.bin"));
        ASSERT_TRUE(file.Open());
        file.Device().write(QByteArray(int(AtomicFile::kSyncStepBytes), 'x'));
        file.SyncWritten();
    }
    EXPECT_EQ(Files(), QStringList({ "big.bin" }));
}

} // namespace
