// Private runtime folders for messaging tests and the check that each test cleaned up.
#include "testing/ipc/PrivateRuntimeDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <semaphore.h>
#include <unistd.h>

namespace ipctest {

namespace {

    // Every name the messaging tests make starts with one of these, then the token.
    const char* const kNamePrefixes[] = { "q", "qvipcreq", "qvipcrsp" };

    // With token 0001234, "sem.q0001234a" belongs to this process, while the same name with
    // another token is left to its own process.
    bool IsTestSemaphore(const std::string& fileName)
    {
        const std::string semaphorePrefix = "sem.";
        if (fileName.compare(0, semaphorePrefix.size(), semaphorePrefix) != 0)
            return false;
        const std::string name = fileName.substr(semaphorePrefix.size());
        for (const char* prefix : kNamePrefixes) {
            const std::string expected = std::string(prefix) + PrivateRuntimeDirTest::token();
            if (name.compare(0, expected.size(), expected) == 0)
                return true;
        }
        return false;
    }

} // namespace

void RemoveTree(const std::string& path)
{
    std::error_code error;
    // A folder whose permissions a test has taken away could not be listed or emptied, so the
    // owner's rights are restored first.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(path, error);
}

std::string ProgramPath(const char* configured)
{
    return configured ? configured : "";
}

void PrivateRuntimeDirTest::SetUp()
{
    const char* temporary = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall back to
    // /tmp.
    std::string pattern
        = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/tolvan-ipc-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why pattern is a modifiable
    // string and is read only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    runtime = pattern;
    // Left empty when the variable was unset, so TearDown can tell unsetting it from restoring an
    // empty value.
    if (const char* before = std::getenv("XDG_RUNTIME_DIR"))
        runtimeBefore = before;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

void PrivateRuntimeDirTest::TearDown()
{
    // Checked before RemoveTree, which would delete the evidence. A shared folder that was never
    // made counts as empty.
    EXPECT_EQ(SharedFiles(), std::vector<std::string>()) << "shared files left behind";
    const std::vector<std::string> semaphores = TestSemaphores();
    EXPECT_EQ(semaphores, std::vector<std::string>()) << "semaphores left behind";
    // Removed even though the test has failed already: names start again at the same letter in
    // each test, so a leftover could meet the next one.
    for (const std::string& name : semaphores)
        sem_unlink(("/" + name).c_str());
    RemoveTree(runtime);
    if (runtimeBefore)
        setenv("XDG_RUNTIME_DIR", runtimeBefore->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

std::string PrivateRuntimeDirTest::sharedDir() const
{
    return runtime + "/com.quorvane.tolvan3";
}

std::string PrivateRuntimeDirTest::token()
{
    char digits[16];
    // Padded and cut to seven digits, so names have a fixed length: process 1234 gives 0001234.
    std::snprintf(digits, sizeof digits, "%07d", static_cast<int>(getpid() % 10000000));
    return digits;
}

std::string PrivateRuntimeDirTest::UniqueName()
{
    std::string name = "q" + token();
    int value = nameCounter++;
    // Writes the counter in base 26, lowest digit first: 0 gives a, 25 gives z, 26 gives ab. Seven
    // letters cover any int, which with q and the token makes the 15 characters at most.
    do {
        name += static_cast<char>('a' + value % 26);
        value /= 26;
    } while (value > 0);
    return name;
}

std::vector<std::string> PrivateRuntimeDirTest::SharedFiles() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sharedDir(), error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> PrivateRuntimeDirTest::TestSemaphores()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string fileName = entry.path().filename().string();
        // Skips the four characters of "sem.", leaving the name that sem_unlink takes after a
        // slash.
        if (IsTestSemaphore(fileName))
            names.push_back(fileName.substr(4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string PrivateRuntimeDirTest::SemaphoreFile(const std::string& lockName)
{
    return "/dev/shm/sem." + lockName;
}

} // namespace ipctest
