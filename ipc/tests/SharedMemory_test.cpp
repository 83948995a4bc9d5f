// Shared files, named locks and their folder: layout, ownership, names, permissions and bad input.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/InterProcessException.h"
#include "ipc/NamedMutex.h"
#include "ipc/SharedMemoryDir.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using ipctest::PrivateRuntimeDirTest;

namespace {

// Runs action and answers the text of the failure it threw, or "no failure".
std::string FailureText(const std::function<void()>& action)
{
    // Catches what derives from std::exception; anything else passes through and fails the test by
    // itself.
    try {
        action();
    } catch (const std::exception& failure) {
        // The text is copied into the returned string before the exception object is gone.
        return failure.what();
    }
    // A plain text instead of a flag lets a caller compare with one EXPECT_EQ, and a failure that
    // did not happen shows up as "no failure" in the message.
    return "no failure";
}

// Uses lstat, so for a link it gives the size of the link and not of its target. A missing path
// gives -1, which no real file can have.
long long FileSize(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Keeps the set-id and sticky bits along with the nine access bits, so an unexpected one of these
// fails a comparison with 0700 or 0600. A missing path gives 0.
mode_t Permissions(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A link whose target is gone still counts as existing, because lstat does not follow it.
bool Exists(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Follows links and cuts an existing file to the new contents. The mode of a new file depends on
// the umask, unlike that of a file made by IPCMemoryBuffer.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A shared file of the given length whose size word says sizeWord.
std::vector<unsigned char> FileWithSizeWord(int32_t sizeWord, std::size_t length)
{
    std::vector<unsigned char> bytes(length, 0);
    // The word stands at the start in machine byte order. Copying at most length bytes keeps a
    // file shorter than 4 bytes from being overrun.
    std::memcpy(bytes.data(), &sizeWord, std::min<std::size_t>(4, length));
    return bytes;
}

// Opens the buffer as a peer would: built for nothing, given a name, then mapped. The opener is
// closed again before the text is returned, and as it is not the owner the file stays.
std::string OpenBuffer(const std::string& name)
{
    return FailureText([&] {
        IPCMemoryBuffer opener(false);
        opener.SetName(name);
        opener.newBuffer();
    });
}

// Adds nothing to its base; it gives the tests here a suite name of their own.
class SharedMemory : public PrivateRuntimeDirTest { };

} // namespace

TEST_F(SharedMemory, FolderIsAPrivateSubfolderOfTheRuntimeDir)
{
    EXPECT_EQ(IPCGetSharedMemoryDir(), sharedDir());
    struct stat info { };
    // lstat and not stat, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(lstat(sharedDir().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    // Asking again uses the folder that is there.
    EXPECT_EQ(IPCGetSharedMemoryDir(), sharedDir());
}

TEST_F(SharedMemory, FallsBackToAPerUserFolderUnderTheTemporaryFolder)
{
    const std::string temporary = runtimeDir() + "/tmp";
    // The temporary folder may be open for others to read; the privacy checked below is that of
    // the two folders made inside it.
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    const std::string openRuntime = runtimeDir() + "/shared-runtime";
    ASSERT_EQ(mkdir(openRuntime.c_str(), 0755), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    // The user id in the folder name keeps users who share one temporary folder apart.
    const std::string expected = temporary + "/tolvan-" + std::to_string(geteuid()) + "/com.quorvane.tolvan3";

    struct Case {
        const char* label;
        const char* runtime; // null: unset
    };
    const std::string missing = runtimeDir() + "/missing";
    // Four reasons not to use the runtime folder, and all must lead to the same fallback path. The
    // strings behind missing and openRuntime have to outlive this table, which holds only their
    // pointers.
    const Case cases[] = {
        { "unset", nullptr },
        { "relative", "run/user" },
        { "missing", missing.c_str() },
        { "open to others", openRuntime.c_str() },
    };
    // The first case finds no fallback folder and has it created; the later ones find the folder
    // already there and must accept it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(IPCGetSharedMemoryDir(), expected);
        EXPECT_EQ(Permissions(temporary + "/tolvan-" + std::to_string(geteuid())), 0700u);
        EXPECT_EQ(Permissions(expected), 0700u);
    }
    // The environment belongs to the whole process, so the runtime folder is put back before the
    // test ends.
    setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    unsetenv("TMPDIR");
}

TEST_F(SharedMemory, RefusesALinkOrAFolderOthersCanReach)
{
    // The target is private and belongs to this user, so nothing but the link itself can be the
    // reason for the refusal.
    const std::string target = runtimeDir() + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string kFailure = "Cannot create directory for shared memory file.";

    // A link planted where the folder belongs.
    ASSERT_EQ(symlink(target.c_str(), sharedDir().c_str()), 0);
    EXPECT_EQ(FailureText([] { IPCGetSharedMemoryDir(); }), kFailure);
    EXPECT_EQ(FailureText([] { IPCMemoryBuffer buffer("x", "", 8, false); }), kFailure);
    // The refusal must not have touched the folder behind the link.
    EXPECT_EQ(Permissions(target), 0700u);
    ASSERT_EQ(unlink(sharedDir().c_str()), 0);

    // A folder with group or other access.
    ASSERT_EQ(mkdir(sharedDir().c_str(), 0700), 0);
    // The mode is set with chmod because the one given to mkdir is cut by the umask, while chmod
    // sets exactly these bits.
    ASSERT_EQ(chmod(sharedDir().c_str(), 0750), 0);
    EXPECT_EQ(FailureText([] { IPCGetSharedMemoryDir(); }), kFailure);
    ASSERT_EQ(chmod(sharedDir().c_str(), 0700), 0);

    // A folder of another user (only root can make one).
    if (geteuid() == 0) {
        // 65534 is merely an id other than root's. The folder is given back below so that it
        // belongs to this user again.
        ASSERT_EQ(chown(sharedDir().c_str(), 65534, 65534), 0);
        EXPECT_EQ(FailureText([] { IPCGetSharedMemoryDir(); }), kFailure);
        ASSERT_EQ(chown(sharedDir().c_str(), 0, 0), 0);
    }

    // A link planted as the per-user fallback folder.
    const std::string temporary = runtimeDir() + "/tmp";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    const std::string perUser = temporary + "/tolvan-" + std::to_string(geteuid());
    ASSERT_EQ(symlink(target.c_str(), perUser.c_str()), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    // The fallback is tried only if the runtime folder is of no use, so unsetting this variable
    // leads the call to the planted link.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(FailureText([] { IPCGetSharedMemoryDir(); }), kFailure);
    // Nothing may be created through the link, not even before the failure is reported.
    EXPECT_FALSE(Exists(target + "/com.quorvane.tolvan3"));
    setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    unsetenv("TMPDIR");
}

TEST_F(SharedMemory, NamesOutsideTheAlphabetFailBeforeAnyPathIsBuilt)
{
    // 31 characters are the limit, and the table below has a name of 32 that must fail. The lock
    // name checked next has 8 + 10 + 7 + 5 = 30 characters.
    EXPECT_TRUE(IsValidSharedObjectName(std::string(31, 'a')));
    // The longest name the system makes: a lock of a 10-digit server and a 7-digit process id.
    EXPECT_TRUE(IsValidSharedObjectName("qvipcrsp" + std::string(10, '9') + "4194304" + "mutex"));

    const std::string cases[]
        = { "", "/", "..", "a/b", "../x", std::string(32, 'a'), "ab-c", "a b", "caf\xc3\xa9" };
    for (const std::string& name : cases) {
        SCOPED_TRACE("name \"" + name + "\"");
        EXPECT_FALSE(IsValidSharedObjectName(name));
        // The text ends here, without the path and reason that failed system calls add in the
        // tests below. The name is thus refused before a path exists.
        EXPECT_EQ(FailureText([&] { IPCMemoryBuffer creator(name, "", 16, false); }),
            "IPC cannot create file mapping");
        EXPECT_EQ(OpenBuffer(name), "IPC cannot create file mapping");
        EXPECT_EQ(FailureText([&] { NamedMutex lock(Create_Only(), name); }), "Cannot create NamedMutex");
        EXPECT_EQ(FailureText([&] { NamedMutex lock(Open_Only(), name); }), "Cannot create NamedMutex");
    }
    // Joined to the shared folder, "../x" would have meant this path.
    EXPECT_FALSE(Exists(runtimeDir() + "/x"));
}

TEST_F(SharedMemory, FileLayoutAndSharedData)
{
    const std::string name = UniqueName();
    {
        // A file is a size word of 4 bytes, the data and one byte more. Size 0 therefore makes 5
        // bytes, size 100 makes 105, and even an empty buffer has something to map.
        IPCMemoryBuffer empty(name, "", 0, false);
        EXPECT_EQ(empty.GetSize(), 0);
        ASSERT_NE(empty.GetAddress(), nullptr);
        EXPECT_EQ(FileSize(sharedDir() + "/" + name), 5);
        EXPECT_EQ(ReadFile(sharedDir() + "/" + name), std::vector<unsigned char>(5, 0));
    }
    // The creator owns the file, so leaving the block has removed it.
    EXPECT_FALSE(Exists(sharedDir() + "/" + name));

    IPCMemoryBuffer creator(name, "", 100, false);
    EXPECT_EQ(creator.GetName(), name);
    const std::string path = sharedDir() + "/" + name;
    EXPECT_EQ(FileSize(path), 105);
    EXPECT_EQ(Permissions(path), 0600u);
    const std::vector<unsigned char> bytes = ReadFile(path);
    EXPECT_EQ(bytes, FileWithSizeWord(100, 105)); // all zero apart from the size word

    // An opener built for nothing sees the creator's size and the same memory.
    IPCMemoryBuffer opener(false);
    EXPECT_EQ(opener.GetAddress(), nullptr);
    EXPECT_EQ(opener.GetSize(), 0);
    // The name alone is enough for an opener; it reads the size from the file's size word once
    // newBuffer has mapped it.
    opener.SetName(name);
    opener.newBuffer();
    EXPECT_EQ(opener.GetSize(), 100);
    static_cast<unsigned char*>(creator.GetAddress())[99] = 0xAB;
    EXPECT_EQ(static_cast<unsigned char*>(opener.GetAddress())[99], 0xAB);
    // The data starts after the size word, so data byte 99 is file byte 103, the last one before
    // the extra byte 104.
    EXPECT_EQ(ReadFile(path)[4 + 99], 0xAB);
}

TEST_F(SharedMemory, FilesAndSemaphoresArePrivateWhateverTheUmask)
{
    // With no umask the modes below come from the code that creates the objects alone. The umask
    // holds for the whole process, so the old one is set again at the end.
    const mode_t previous = umask(0);
    const std::string name = UniqueName();
    {
        IPCMemoryBuffer buffer(name, "", 16, false);
        NamedMutex lock(Create_Only(), name + "mutex");
        EXPECT_EQ(Permissions(sharedDir() + "/" + name), 0600u);
        EXPECT_EQ(Permissions(SemaphoreFile(name + "mutex")), 0600u);
    }
    umask(previous);
}

TEST_F(SharedMemory, ResizeMovesANumberedOwnerToItsNextName)
{
    // The name is made of the base, the server name and a counter: "OutData", "12345" and 0.
    IPCMemoryBuffer buffer("OutData", "12345", 64, true);
    EXPECT_EQ(buffer.GetName(), "OutData123450");
    static_cast<unsigned char*>(buffer.GetAddress())[0] = 7;

    // A peer that has the old file open keeps valid memory after the move.
    IPCMemoryBuffer peer(false);
    peer.SetName("OutData123450");
    peer.newBuffer();

    // An equal or smaller size changes nothing: the name, the size and the contents stay as they
    // were.
    EXPECT_FALSE(buffer.ResizeIfNeeded(64));
    EXPECT_FALSE(buffer.ResizeIfNeeded(10));
    EXPECT_EQ(buffer.GetName(), "OutData123450");
    EXPECT_EQ(buffer.GetSize(), 64);
    EXPECT_EQ(static_cast<unsigned char*>(buffer.GetAddress())[0], 7);

    EXPECT_FALSE(peer.ResizeIfNeeded(1000)); // not the owner
    EXPECT_EQ(peer.GetSize(), 64);

    // Growing by one byte makes a new file with the counter at 1 and removes the old one. A peer
    // has to be told the new name, since its mapping does not move along.
    EXPECT_TRUE(buffer.ResizeIfNeeded(65));
    EXPECT_EQ(buffer.GetName(), "OutData123451");
    EXPECT_EQ(buffer.GetSize(), 65);
    EXPECT_FALSE(Exists(sharedDir() + "/OutData123450"));
    EXPECT_EQ(FileSize(sharedDir() + "/OutData123451"), 70);
    // Removing a file's name does not end mappings that exist, so the peer still reads the 7
    // written before the move.
    EXPECT_EQ(static_cast<unsigned char*>(peer.GetAddress())[0], 7);

    // Not numbered: the same name again, with the new size.
    IPCMemoryBuffer plain("Plain", "", 8, false);
    // Without a counter the name cannot change, so the file is made anew under the old one with 20
    // + 5 bytes.
    EXPECT_TRUE(plain.ResizeIfNeeded(20));
    EXPECT_EQ(plain.GetName(), "Plain");
    EXPECT_EQ(FileSize(sharedDir() + "/Plain"), 25);
}

TEST_F(SharedMemory, OnlyTheOwnerRemovesFilesAndSemaphores)
{
    const std::string name = UniqueName();
    const std::string path = sharedDir() + "/" + name;
    // Held by pointers so that the test can choose the moment each one is destroyed.
    auto creator = std::make_unique<IPCMemoryBuffer>(name, "", 32, false);
    auto lock = std::make_unique<NamedMutex>(Create_Only(), name);
    {
        IPCMemoryBuffer opener(false);
        opener.SetName(name);
        opener.newBuffer();
        NamedMutex openedLock(Open_Only(), name);
    }
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Exists(SemaphoreFile(name)));
    // The timeout makes a broken lock fail within a second instead of blocking the test run.
    lock->setTimeout(1000);
    lock->lock(); // still usable
    lock->unlock();

    // Handing the flag over moves the removal with it.
    creator->SetOwner(false);
    lock->setOwner(false);
    // With both flags cleared, destroying the creators closes their objects but leaves the names
    // behind.
    creator.reset();
    lock.reset();
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Exists(SemaphoreFile(name)));
    {
        IPCMemoryBuffer adopted(false);
        adopted.SetName(name);
        adopted.newBuffer();
        // An opener that takes the flag becomes the one that removes the file, although it did not
        // create it.
        adopted.SetOwner(true);
        NamedMutex adoptedLock(Open_Only(), name);
        adoptedLock.setOwner(true);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(SemaphoreFile(name)));
    EXPECT_EQ(OpenBuffer(name), "IPC cannot create file mapping: " + path + " (No such file or directory)");
    EXPECT_EQ(FailureText([&] { NamedMutex lock(Open_Only(), name); }), "Cannot create NamedMutex");
}

// Each failure names the file and the system's reason, read where the call failed (the removal of
// the half-made file after it must not change it).
TEST_F(SharedMemory, CreatorFailuresHaveTheirTextsAndLeaveNothing)
{
    const std::string name = UniqueName();
    const std::string path = sharedDir() + "/" + name;
    // Here the reason in brackets is the buffer's own text, because no system call has failed.
    EXPECT_EQ(FailureText([&] { IPCMemoryBuffer buffer(name, "", -1, false); }),
        "IPC cannot seek to end of file: " + path + " (a negative size)");
    EXPECT_FALSE(Exists(path));

    // A file size limit makes the extending write fail.
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. While it
    // is ignored the write fails with "File too large" instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be set again without
    // special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string text = FailureText([&] { IPCMemoryBuffer buffer(name, "", 100000, false); });
    // The limit and the handler are put back before anything is compared, so output of the test
    // itself does not run into the limit.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(text, "IPC cannot initialize file contents: " + path + " (File too large)");
    EXPECT_FALSE(Exists(path));

    // A folder this user may not write in.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(sharedDir().c_str(), 0500), 0);
        EXPECT_EQ(FailureText([&] { IPCMemoryBuffer buffer(name, "", 16, false); }),
            "IPC cannot create file mapping: " + path + " (Permission denied)");
        ASSERT_EQ(chmod(sharedDir().c_str(), 0700), 0);
    }

    EXPECT_EQ(OpenBuffer(name), "IPC cannot create file mapping: " + path + " (No such file or directory)");
}

TEST_F(SharedMemory, OpenersRefuseFilesThatDoNotDescribeThemselves)
{
    // Creates the folder, because the cases write their files into it directly.
    IPCGetSharedMemoryDir();
    const std::string outside = runtimeDir() + "/outside";
    // A well-formed file, 16 bytes of data and 5 more, so opening it through the link can be
    // refused only because of the link.
    WriteFile(outside, FileWithSizeWord(16, 21));

    struct Case {
        const char* label;
        std::function<void(const std::string& path)> plant;
        const char* failure; // followed by the file and the reason
        const char* reason;
    };
    const char* const kBadSizeWord = "its size word does not describe the file";
    // Size word 17 in 21 bytes is the nearest miss, since 17 + 5 is 22. INT32_MAX shows that
    // adding the 5 bytes must not overflow into a size that seems to fit, and two bytes cannot
    // even hold the size word.
    const Case cases[] = {
        { "size word -1", [](const std::string& p) { WriteFile(p, FileWithSizeWord(-1, 5)); },
            "IPC cannot map view of file", kBadSizeWord },
        { "size word 2^31-1", [](const std::string& p) { WriteFile(p, FileWithSizeWord(INT32_MAX, 64)); },
            "IPC cannot map view of file", kBadSizeWord },
        { "size word one past the end", [](const std::string& p) { WriteFile(p, FileWithSizeWord(17, 21)); },
            "IPC cannot map view of file", kBadSizeWord },
        { "shorter than its size word",
            [](const std::string& p) {
                WriteFile(p, { 1, 0 });
            },
            "IPC cannot map view of file", kBadSizeWord },
        { "link to a file", [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); },
            "IPC cannot create file mapping", "Too many levels of symbolic links" },
        { "folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
            "IPC cannot create file mapping", "Is a directory" },
        { "missing", [](const std::string&) {}, "IPC cannot create file mapping",
            "No such file or directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = UniqueName();
        const std::string path = sharedDir() + "/" + name;
        c.plant(path);
        EXPECT_EQ(OpenBuffer(name), std::string(c.failure) + ": " + path + " (" + c.reason + ")");
        // Works for each kind of plant: it removes a file, the link itself or an empty folder. In
        // the missing case there is nothing to remove and the result is ignored.
        std::remove(path.c_str());
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("file of another user");
        const std::string name = UniqueName();
        const std::string path = sharedDir() + "/" + name;
        // The contents are valid, so the owner of the file is all that can be objected to. Only
        // root can give a file away, hence the condition above.
        WriteFile(path, FileWithSizeWord(16, 21));
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(OpenBuffer(name),
            "IPC cannot create file mapping: " + path + " (not a regular file of this user)");
        std::remove(path.c_str());
    }
    // The file behind the link must be unchanged after all the attempts.
    EXPECT_EQ(ReadFile(outside), FileWithSizeWord(16, 21));
}

TEST_F(SharedMemory, CreatorReplacesWhatWasPlantedUnderItsName)
{
    IPCGetSharedMemoryDir();
    const std::string outside = runtimeDir() + "/outside";
    WriteFile(outside, { 1, 2, 3 });
    const std::string name = UniqueName();
    const std::string path = sharedDir() + "/" + name;
    ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
    {
        IPCMemoryBuffer buffer(name, "", 8, false);
        struct stat info { };
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        // The link has been replaced by a regular file of 8 + 5 bytes. Writing through the link
        // would have left a link here and changed the file outside.
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 13);
    }
    EXPECT_EQ(ReadFile(outside), (std::vector<unsigned char> { 1, 2, 3 }));

    // A stale file of an earlier run starts empty.
    WriteFile(path, std::vector<unsigned char>(50, 0xEE));
    // None of the 50 old bytes may remain: the file is cut to 13 bytes, zero apart from the size
    // word.
    IPCMemoryBuffer fresh(name, "", 8, false);
    EXPECT_EQ(ReadFile(path), FileWithSizeWord(8, 13));
}

TEST_F(SharedMemory, LockWaitsAreBoundedAndStaleSemaphoresDoNotCarryOver)
{
    const std::string name = UniqueName();
    // A semaphore left at 0 (locked) by a creator that died.
    sem_t* stale = sem_open(("/" + name).c_str(), O_CREAT, 0600, 0u);
    ASSERT_NE(stale, SEM_FAILED);
    // Closing does not remove the name, so the semaphore stays behind at 0 as it would after its
    // creator died.
    sem_close(stale);

    // The creator has to replace the old semaphore. Had it opened the one left at 0, the lock
    // below would wait the 5 seconds and fail.
    NamedMutex lock(Create_Only(), name);
    lock.setTimeout(5000);
    lock.lock(); // a fresh semaphore: free

    NamedMutex other(Open_Only(), name);
    // Short, because this wait is meant to run out while the first lock is held. The bound is per
    // object, so the first lock keeps its 5 seconds.
    other.setTimeout(20);
    EXPECT_EQ(FailureText([&] { other.lock(); }), "Timed out waiting for NamedMutex");
    lock.unlock();
    // Succeeds only if the timed-out attempt above left the semaphore's count as it was.
    other.lock();
    other.unlock();
}
