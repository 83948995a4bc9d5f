// Root, payload and owner checks of the command helper.
#include "installer/helper/HelperPolicy.h"

#include "installer/common/FileTree.h"
#include "installer/common/PathRules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Needs the whole path to exist, and leaves *resolved alone on failure.
bool RealPath(const std::string& path, std::string* resolved)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return false;
    *resolved = buffer;
    return true;
}

// The roots are stored resolved because CheckTarget and CheckSource compare them as text with
// resolved paths; a root kept with a link in it would never match.
std::vector<std::string> ExistingRealPaths(const std::vector<std::string>& folders)
{
    std::vector<std::string> result;
    for (const std::string& folder : folders) {
        std::string resolved;
        if (!folder.empty() && RealPath(folder, &resolved))
            result.push_back(resolved);
    }
    return result;
}

// Accepts digits only, so a sign, a space or an empty text fails.
bool ParseUid(const char* text, uid_t* uid)
{
    if (!text || !*text)
        return false;
    unsigned long long value = 0;
    for (const char* at = text; *at; ++at) {
        // The size test comes before the multiplication, so the 64-bit value cannot wrap however
        // long the text is.
        if (*at < '0' || *at > '9' || value > 0xFFFFFFFFull)
            return false;
        value = value * 10 + static_cast<unsigned>(*at - '0');
    }
    // 4294967295 is refused as well: as a uid_t it is -1, which chown takes as "leave the owner
    // unchanged".
    if (value > 0xFFFFFFFEull)
        return false;
    *uid = static_cast<uid_t>(value);
    return true;
}

CheckedPath Refuse(const std::string& why, const std::string& path)
{
    return CheckedPath { {}, "refused: " + why + ": " + path };
}

// Which root the resolved path lies in; strict unless allowRoot.
bool InsideAny(const std::vector<std::string>& roots, const std::string& resolved, bool allowRoot)
{
    // Strictness applies to each root separately. With the roots "/a" and "/a/b", the path "/a/b"
    // is accepted even without allowRoot, because it lies below "/a".
    for (const std::string& root : roots) {
        if (PathRules::IsWithin(resolved, root) && (allowRoot || resolved != root))
            return true;
    }
    return false;
}

} // namespace

bool MakeHelperPolicy(const std::vector<std::string>& targetRoots,
    const std::vector<std::string>& payloadRoots, const std::string& groupName, bool addHome,
    HelperPolicy* policy, std::string* reason)
{
    uid_t user = ::getuid();
    if (const char* fromTool = std::getenv("PKEXEC_UID")) {
        // A malformed value fails the whole policy instead of falling back to the real user, who
        // may be a different one.
        if (!ParseUid(fromTool, &user)) {
            *reason = "PKEXEC_UID is not a user id";
            return false;
        }
    }
    const passwd* account = ::getpwuid(user);
    if (!account) {
        *reason = "unknown user " + std::to_string(user);
        return false;
    }
    // The policy is filled in step by step, so after a false answer it may be half set and must
    // not be used.
    policy->user = user;
    policy->userName = account->pw_name;
    std::vector<std::string> roots = targetRoots;
    if (addHome && account->pw_dir)
        roots.emplace_back(account->pw_dir);
    // Copied now because the account record belongs to the C library, which may reuse it in a
    // later lookup.
    const gid_t primaryGroup = account->pw_gid;

    const group* owners = groupName.empty() ? ::getgrgid(primaryGroup) : ::getgrnam(groupName.c_str());
    if (!owners) {
        *reason = "unknown group " + (groupName.empty() ? std::to_string(primaryGroup) : groupName);
        return false;
    }
    policy->group = owners->gr_gid;
    policy->groupName = owners->gr_name;
    policy->targetRoots = ExistingRealPaths(roots);
    policy->payloadRoots = ExistingRealPaths(payloadRoots);
    return true;
}

CheckedPath CheckTarget(
    const HelperPolicy& policy, const std::string& path, bool allowRoot, bool missingParents)
{
    if (!PathRules::IsCleanAbsolute(path))
        return Refuse("not a clean absolute path", path);
    const std::vector<std::string> components = PathRules::Components(path);
    // "/" has no components; without this return the subtraction below would wrap around.
    if (components.empty())
        return Refuse("outside the allowed folders", path);
    // Asked about the path as given, because the last component is never resolved further down and
    // a link there would go unnoticed.
    if (FileTree::IsLink(path))
        return Refuse("a symbolic link", path);

    // Resolve the deepest existing folder above the item; the rest is taken as written.
    size_t existing = components.size() - 1;
    std::string resolvedBase;
    // Drops one component at a time until the rest resolves. For "/opt/a/b/c" with only "/opt"
    // present, it tries "/opt/a/b", "/opt/a" and "/opt", then appends "/a/b/c" to the real path of
    // "/opt".
    for (;;) {
        std::string prefix;
        for (size_t i = 0; i < existing; ++i)
            prefix += "/" + components[i];
        if (prefix.empty())
            prefix = "/";
        if (RealPath(prefix, &resolvedBase))
            break;
        // Without missingParents only the direct parent is tried.
        if (!missingParents || existing == 0)
            return Refuse("the parent folder does not exist", path);
        --existing;
    }
    // A base of "/" becomes empty so that the joined path does not start with "//", which would
    // not match any root.
    std::string resolved = resolvedBase == "/" ? std::string() : resolvedBase;
    for (size_t i = existing; i < components.size(); ++i)
        resolved += "/" + components[i];
    if (!InsideAny(policy.targetRoots, resolved, allowRoot)) {
        // The second lookup only picks the wording; the path is refused either way.
        const bool isRoot = InsideAny(policy.targetRoots, resolved, true);
        return Refuse(isRoot ? "an allowed folder itself" : "outside the allowed folders", path);
    }
    return CheckedPath { resolved, {} };
}

CheckedPath CheckSource(const HelperPolicy& policy, const std::string& path)
{
    if (!PathRules::IsCleanAbsolute(path))
        return Refuse("not a clean absolute path", path);
    if (FileTree::IsLink(path))
        return Refuse("a symbolic link", path);
    std::string resolved;
    // Unlike a target, a source must exist, so the whole path is resolved, last component
    // included.
    if (!RealPath(path, &resolved))
        return Refuse("the source does not exist", path);
    // A payload root itself is refused, so a request has to name an item inside it.
    if (!InsideAny(policy.payloadRoots, resolved, false))
        return Refuse("a source outside the payload", path);
    return CheckedPath { resolved, {} };
}
