// A test fixture that gives each test its own XDG_RUNTIME_DIR and checks that nothing shared is left.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ipctest {

// SetUp points XDG_RUNTIME_DIR at a new private temporary folder. Names a test makes start with
// one of namePrefixes() followed by token() (this process's id, seven digits), so tests running
// in parallel never meet. TearDown fails the test when the shared-memory folder still holds a
// file or a semaphore of this test remains, then removes what is left and points XDG_RUNTIME_DIR
// back where it was: whatever looks at the runtime folder between two tests (the next fixture's
// application object, which makes a missing one) must not make the removed folder again.
class PrivateRuntimeDirTest : public ::testing::Test {
public:
    // Seven decimal digits of this process's id.
    static std::string token();

protected:
    void SetUp() override;
    void TearDown() override;

    // The private runtime folder and the shared-memory folder inside it.
    const std::string& runtimeDir() const { return runtime; }
    std::string sharedDir() const;

    // A fresh object name "q" + token() + a letter sequence; at most 15 characters.
    std::string UniqueName();
    // The server name of this test's connections: token().
    static std::string serverName() { return token(); }

    // The files in the shared-memory folder, and this test's semaphores, by name.
    std::vector<std::string> SharedFiles() const;
    static std::vector<std::string> TestSemaphores();

    // The path of a named semaphore's file (Linux keeps them in /dev/shm).
    static std::string SemaphoreFile(const std::string& lockName);

private:
    std::string runtime;
    std::optional<std::string> runtimeBefore;
    int nameCounter = 0;
};

// Removes a folder tree; errors are ignored.
void RemoveTree(const std::string& path);

// A test peer program's path, handed in by the build.
std::string ProgramPath(const char* configured);

} // namespace ipctest
