// The command helper's fixed verbs: one request of text fields in, an exit status and one line out.
#pragma once

#include "installer/helper/HelperPolicy.h"

#include <string>
#include <vector>

// Exit statuses of the helper.
enum HelperStatus {
    kHelperDone = 0,
    kHelperFailed = 1, // the verb was allowed but the file system refused it
    kHelperUsage = 2,
    kHelperRefused = 3, // the request breaks the policy; nothing was changed
};

struct HelperOutcome {
    int status = kHelperDone;
    std::string message; // one line; empty on success
};

// Verbs and operands (each a separate field, never a shell line):
//   mkdir PATH            create PATH and missing parents, mode 0775
//   chown USER:GROUP PATH give PATH's tree the requesting user and the helper's group
//   chmod MODE PATH       give PATH's tree mode 0775 or 0664
//   rm PATH               remove PATH's tree (a missing PATH is not an error)
//   cp SOURCE PATH        copy SOURCE from the payload to PATH, replacing PATH in one step
//   touch PATH            create an empty file (mode 0664) or update its times
// Writes the request's log line to stderr first.
HelperOutcome RunHelperRequest(const std::vector<std::string>& fields, const HelperPolicy& policy);

// The usage text printed when the helper is started without arguments.
std::string HelperUsage(const char* programName);
