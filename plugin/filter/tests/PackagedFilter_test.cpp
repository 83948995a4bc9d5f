// The packaged filter plug-in loaded by the stand-in host: what the library exports, and a played
// run against the scripted server.
#include "base/FilterParameters.h"
#include "plugin/filter/ServerProxy.h"
#include "testing/hostkit/FakeHost.h"
#include "testing/ipc/PrivateRuntimeDir.h"
#include "testing/ipc/StagedServerPackage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than 511 characters arrives in pieces, which the appending joins again. If
        // the pipe does not open, the text stays empty and the caller's comparison fails.
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST(PackagedFilter, ThePackageNamesTheLibraryAndItExportsOnlyTheEntry)
{
    std::ifstream info(std::string(TOLVAN_FILTER_PACKAGE) + "/Contents/Info.ini");
    std::stringstream text;
    text << info.rdbuf();
    // The newline is part of the search, so a longer identifier that merely starts this way does
    // not match. A missing file leaves the text empty and fails here too.
    EXPECT_NE(text.str().find("CFBundleIdentifier=com.quorvane.tolvan3.photoshop\n"), std::string::npos);
    EXPECT_NE(text.str().find("EntryPoint=TolvanEntryPoint\n"), std::string::npos);
    EXPECT_TRUE(
        fs::is_regular_file(std::string(TOLVAN_FILTER_PACKAGE) + "/Contents/Resources/Localizable.json"));

    const std::string library = std::string(TOLVAN_FILTER_PACKAGE) + "/Contents/Linux/libTolvanFilter.so";
    ASSERT_TRUE(fs::is_regular_file(library));
    // nm prints the name and then the type letter. The upper-case letters kept by awk mark global
    // symbols, so a single exported name besides the entry point breaks the comparison.
    const std::string symbols
        = Shell("nm -D --defined-only --format=posix '" + library + "' | awk '$2 ~ /[TWDBVR]/ {print $1}'");
    EXPECT_EQ(symbols, "TolvanEntryPoint\n");
}

class PackagedRun : public ipctest::PrivateRuntimeDirTest { };

TEST_F(PackagedRun, APlayedRunRendersAndQuitsTheServer)
{
    const std::string product = runtimeDir() + "/product";
    fs::create_directories(product);
    // Set before the plug-in is loaded and run, so that the run can find the package staged here.
    setenv("TOLVAN_SHARE_DIR", product.c_str(), 1);
    ipctest::StageServerPackage(product, TOLVAN_SCRIPTED_SERVER);
    ipctest::WriteServerScript(product, { "param SSrw i 8", "on 22 send 19 0 0 8 8", "on 22 send 23 0" });
    {
        FakeHost host(FakeDocument(8, 8));
        host.LoadPackage(TOLVAN_FILTER_PACKAGE);
        EXPECT_EQ(host.Loader()->Identifier(), "com.quorvane.tolvan3.photoshop");
        const FakeHost::RunOutcome outcome = host.Run(FakeHost::RunMode::Played,
            { { static_cast<DescriptorKeyID>(FourCharCode("SSrw")), DescriptorValue::Integer(8) } });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(host.Audit(), "");
        EXPECT_TRUE(host.Violations().empty());
        ASSERT_NE(host.RecordedDescriptor(), nullptr);
    }
    // The server got msgQuit and ends; the host process reaps it (its child) while it waits.
    int left = -1;
    // At most 500 rounds of 10 ms, about five seconds. waitpid gives 0 while a child still runs
    // and its id once it is reaped, and both go round again. A negative result, with no child
    // left, sets left to 0.
    for (int wait = 0; wait < 500; ++wait) {
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done < 0) {
            left = 0;
            break;
        }
        usleep(10000);
    }
    EXPECT_EQ(left, 0) << "a server process was left";
    unsetenv("TOLVAN_SHARE_DIR");
}

} // namespace
