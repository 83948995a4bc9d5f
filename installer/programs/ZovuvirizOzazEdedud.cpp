// The installer's command helper: the only code that runs as root. It performs a few fixed file
// verbs inside folders fixed at build time, for the user who started it through the privilege tool.
#include "HelperBuildConfig.h"

#include "base/posix/ProcessSignals.h"
#include "installer/helper/HelperCommand.h"
#include "installer/helper/HelperPolicy.h"
#include "installer/helper/HelperSession.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> List(const char* const* entries)
{
    std::vector<std::string> result;
    for (; *entries; ++entries)
        result.emplace_back(*entries);
    return result;
}

// The payload shipped beside this executable.
std::string OwnPayloadFolder()
{
    char buffer[PATH_MAX];
    if (!::realpath("/proc/self/exe", buffer))
        return {};
    std::string path = buffer;
    return path.substr(0, path.rfind('/')) + "/payload";
}

} // namespace

int main(int argc, char** argv)
{
    // A failed write (a file-size limit, a reader that has gone) fails its verb with the system's
    // reason and the helper's failure status.
    IgnoreWriteFailureSignals();
    if (argc < 2) {
        std::fputs(HelperUsage(argv[0]).c_str(), stderr);
        return kHelperUsage;
    }
    std::vector<std::string> payloadRoots = List(HelperBuildConfig::kPayloadRoots);
    if (payloadRoots.empty())
        payloadRoots.push_back(OwnPayloadFolder());

    HelperPolicy policy;
    std::string reason;
    if (!MakeHelperPolicy(List(HelperBuildConfig::kTargetRoots), payloadRoots, HelperBuildConfig::kOwnerGroup,
            HelperBuildConfig::kHomeIsRoot, &policy, &reason)) {
        std::fprintf(stderr, "ZovuvirizOzazEdedud: %s\n", reason.c_str());
        return kHelperFailed;
    }

    if (std::string(argv[1]) == "--session") {
        if (argc != 2) {
            std::fputs(HelperUsage(argv[0]).c_str(), stderr);
            return kHelperUsage;
        }
        return RunHelperSession(STDIN_FILENO, STDOUT_FILENO, policy);
    }

    const HelperOutcome outcome = RunHelperRequest(std::vector<std::string>(argv + 1, argv + argc), policy);
    if (!outcome.message.empty())
        std::fprintf(stderr, "ZovuvirizOzazEdedud: %s\n", outcome.message.c_str());
    return outcome.status;
}
