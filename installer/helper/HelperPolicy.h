// What the command helper may touch and for whom: its roots, its payload and the one owner it gives.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct HelperPolicy {
    // Real paths (no links) of the folders below which the helper may change anything.
    std::vector<std::string> targetRoots;
    // Real paths of the folders from which it may copy.
    std::vector<std::string> payloadRoots;
    // The user on whose behalf it runs, and the group of the owner it gives.
    uid_t user = 0;
    std::string userName;
    gid_t group = 0;
    std::string groupName;

    // The owner operand it accepts: "<user name>:<group name>".
    std::string OwnerOperand() const { return userName + ":" + groupName; }
};

// Builds the policy of this process. The user is PKEXEC_UID when the privilege tool set it, else
// the real user. The group is groupName, or the user's primary group when groupName is empty.
// Roots that do not exist are left out; the user's home folder is added when addHome is set.
// Answers false with a reason when the user or the group is unknown.
bool MakeHelperPolicy(const std::vector<std::string>& targetRoots,
    const std::vector<std::string>& payloadRoots, const std::string& groupName, bool addHome,
    HelperPolicy* policy, std::string* reason);

// A path checked against the policy, resolved so that no link before its last component remains.
struct CheckedPath {
    std::string resolved; // empty when refused
    std::string refusal; // one line, empty when accepted
};

// For paths the helper changes. The path must be clean and absolute, its last component must
// not be a link, and it must lie strictly below a target root (or be one, when allowRoot).
// With missingParents, the parent folders need not exist yet.
CheckedPath CheckTarget(
    const HelperPolicy& policy, const std::string& path, bool allowRoot, bool missingParents);
// For copy sources: an existing item strictly below a payload root, not a link.
CheckedPath CheckSource(const HelperPolicy& policy, const std::string& path);
