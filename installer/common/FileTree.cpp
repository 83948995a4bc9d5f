// No-follow tree walks: remove, change owner and mode, copy, and replace by an atomic exchange.
#include "installer/common/FileTree.h"

#include "installer/common/PathRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTree {

namespace {

    // Copies, removes and re-labels file trees, and swaps a finished copy into place. The tree
    // walks examine each item with lstat(), so a link is treated as a link and not as its target.
    // ReplaceWithCopy() joins the parts: it clears leftovers, copies to a hidden name beside the
    // destination, exchanges the two and removes the old item. Failures return false with a text
    // in an optional string; the helper here always returns false, so callers can return its
    // result directly. It takes the errno value as an argument, which lets callers save it before
    // a cleanup call changes it.
    bool Fail(std::string* error, const std::string& path, const char* what, int code)
    {
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(code);
        return false;
    }

    // The entry names of a folder, without "." and "..".
    bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error)
    {
        // The names are collected and the folder closed before the caller acts on them.
        // RemoveTree() can thus delete entries without disturbing the listing, and a deep
        // recursion does not hold one folder open per level.
        DIR* folder = ::opendir(path.c_str());
        if (!folder)
            return Fail(error, path, "cannot read", errno);
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names->push_back(name);
        }
        ::closedir(folder);
        return true;
    }

    std::string Child(const std::string& folder, const std::string& name)
    {
        // The root is a case of its own, as "/" and "usr" would otherwise give "//usr".
        return folder == "/" ? "/" + name : folder + "/" + name;
    }

    bool WriteAll(int descriptor, const char* data, size_t size)
    {
        while (size > 0) {
            // write() may take only a part. If 40000 of 65536 bytes go out, the loop continues at
            // offset 40000 with 25536 left.
            const ssize_t written = ::write(descriptor, data, size);
            if (written < 0) {
                // A signal interrupted the call before anything was written, so it is simply
                // repeated.
                if (errno == EINTR)
                    continue;
                // errno is left as write() set it, for the caller to read.
                return false;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    bool CopyFile(const std::string& source, const std::string& destination, mode_t mode, std::string* error)
    {
        // With O_NOFOLLOW the open fails if the source has become a link since CopyTree() examined
        // it.
        const int input = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (input < 0)
            return Fail(error, source, "cannot open", errno);
        // O_EXCL makes this fail when the name is taken, so an existing file is never overwritten.
        const int output
            = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (output < 0) {
            // Saved first, because close() may change errno.
            const int code = errno;
            ::close(input);
            return Fail(error, destination, "cannot create", code);
        }
        std::vector<char> buffer(1 << 16);
        bool ok = true;
        int code = 0;
        for (;;) {
            const ssize_t got = ::read(input, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = false;
                code = errno;
                break;
            }
            if (got == 0)
                break;
            if (!WriteAll(output, buffer.data(), static_cast<size_t>(got))) {
                ok = false;
                code = errno;
                break;
            }
        }
        ::close(input);
        // close() can report a write error that was delayed until now, so its result counts. An
        // earlier error keeps its own code.
        if (::close(output) != 0 && ok) {
            ok = false;
            code = errno;
        }
        // The partial file stays behind; ReplaceWithCopy() removes it along with the rest of its
        // copy.
        if (!ok)
            return Fail(error, destination, "cannot write", code);
        // The umask may have narrowed the mode at creation.
        ::chmod(destination.c_str(), mode);
        return true;
    }

    // A name beside path that nothing uses yet: ".<name>.<tag>-<pid>-<n>".
    std::string UnusedSibling(const std::string& path, const char* tag)
    {
        const std::string folder = PathRules::ParentPath(path);
        const std::string name = PathRules::BaseName(path);
        for (unsigned attempt = 0;; ++attempt) {
            // For "/opt/Plug", tag "new" and process 4321 the first candidate is
            // "/opt/.Plug.new-4321-0". The check does not reserve the name, but CopyTree() fails
            // rather than reuse one taken in the meantime.
            const std::string candidate = Child(folder,
                "." + name + "." + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
            if (!Exists(candidate))
                return candidate;
        }
    }

    // The process of a sibling's name: the <pid> of ".<name>.<tag>-<pid>-<n>", tag "new" or
    // "old", or 0 when entry is not such a sibling of name.
    pid_t SiblingOwner(const std::string& entry, const std::string& name)
    {
        for (const char* tag : { ".new-", ".old-" }) {
            const std::string prefix = "." + name + tag;
            if (entry.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string rest = entry.substr(prefix.size());
            const size_t dash = rest.find('-');
            // Both numbers must be present. At most nine digits are accepted for the process, so
            // the value fits a 32-bit pid_t.
            if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size())
                return 0;
            for (size_t i = 0; i < rest.size(); ++i) {
                // Any other character, a second dash included, means the name was not built by
                // UnusedSibling(), and the entry is left alone.
                if (i != dash && (rest[i] < '0' || rest[i] > '9'))
                    return 0;
            }
            // ".Plug.new-4321-0" leaves "4321-0" as the rest, with the dash at 4, and gives 4321.
            return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        }
        return 0;
    }

    bool ProcessIsGone(pid_t pid)
    {
        // Signal 0 sends nothing and only tests for the process. Just ESRCH proves it is gone;
        // EPERM means it runs under another user. A number reused by a new process counts as
        // running, so that copy waits for a later run.
        return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
    }

    // Removes the copies beside path that a run of this code killed before it could put them in
    // place or remove them left behind: only those of processes that have ended.
    void RemoveCopiesOfEndedRuns(const std::string& path)
    {
        const std::string folder = PathRules::ParentPath(path);
        const std::string name = PathRules::BaseName(path);
        std::vector<std::string> names;
        // This cleanup is optional: failures here and in the removals below are dropped and do not
        // stop the replacement.
        if (!ListFolder(folder, &names, nullptr))
            return;
        for (const std::string& entry : names) {
            const pid_t owner = SiblingOwner(entry, name);
            // 0 means the entry is not one of these copies, and kill() would take it as the
            // caller's own process group.
            if (owner > 0 && ProcessIsGone(owner))
                RemoveTree(Child(folder, entry), nullptr);
        }
    }

} // namespace

bool Exists(const std::string& path)
{
    struct stat info;
    // A link whose target is missing still exists here, so UnusedSibling() does not pick its name.
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool MakeDirectories(const std::string& path, mode_t mode, std::string* error)
{
    std::string prefix;
    for (const std::string& component : PathRules::Components(path)) {
        // "/a/b/c" is handled as "/a", then "/a/b", then "/a/b/c".
        prefix += "/" + component;
        struct stat info;
        // stat() follows links here, so a link to a folder is accepted as part of the path.
        if (::stat(prefix.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return Fail(error, prefix, "not a folder:", ENOTDIR);
            // Folders that were already there keep their mode; only those created below get the
            // requested one.
            continue;
        }
        if (::mkdir(prefix.c_str(), mode) != 0) {
            // Another process may have created the folder since the check above, which is as good
            // as creating it here.
            if (errno == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return Fail(error, prefix, "cannot create folder", errno);
        }
        ::chmod(prefix.c_str(), mode);
    }
    return true;
}

bool RemoveTree(const std::string& path, std::string* error)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? true : Fail(error, path, "cannot examine", errno);
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (!ListFolder(path, &names, error))
            return false;
        for (const std::string& name : names) {
            // The contents go first, since rmdir() takes only empty folders. The first failure
            // ends the walk and leaves the remaining items in place.
            if (!RemoveTree(Child(path, name), error))
                return false;
        }
        if (::rmdir(path.c_str()) != 0)
            return Fail(error, path, "cannot remove", errno);
        return true;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Fail(error, path, "cannot remove", errno);
    return true;
}

bool ChangeOwnerTree(const std::string& path, uid_t owner, gid_t group, std::string* error)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return Fail(error, path, "cannot examine", errno);
    bool ok = true;
    // lchown() changes a link itself and leaves its target alone.
    if (::lchown(path.c_str(), owner, group) != 0)
        ok = Fail(error, path, "cannot change owner of", errno);
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (!ListFolder(path, &names, ok ? error : nullptr))
            return false;
        for (const std::string& name : names) {
            // The walk goes on after a failure to change as much as it can. Once ok is false no
            // string is passed down, so the first error text survives.
            if (!ChangeOwnerTree(Child(path, name), owner, group, ok ? error : nullptr))
                ok = false;
        }
    }
    return ok;
}

bool ChangeModeTree(const std::string& path, mode_t mode, std::string* error)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return Fail(error, path, "cannot examine", errno);
    // chmod() would follow the link and change its target, so links are skipped and count as
    // success.
    if (S_ISLNK(info.st_mode))
        return true;
    bool ok = true;
    // Files and folders get the same mode, and a folder gets it before it is listed. A mode
    // without read and search permission therefore stops an ordinary user's walk at that folder.
    if (::chmod(path.c_str(), mode) != 0)
        ok = Fail(error, path, "cannot change mode of", errno);
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (!ListFolder(path, &names, ok ? error : nullptr))
            return false;
        for (const std::string& name : names) {
            if (!ChangeModeTree(Child(path, name), mode, ok ? error : nullptr))
                ok = false;
        }
    }
    return ok;
}

// The destination must not exist yet. Owners and times are not carried over, and a failed copy
// leaves its partial result for the caller to remove.
bool CopyTree(const std::string& source, const std::string& destination, std::string* error)
{
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0)
        return Fail(error, source, "cannot examine", errno);
    const mode_t mode = info.st_mode & 07777;
    // The set-user, set-group and sticky bits are dropped: a file with mode 04755 is copied as
    // 0755.
    if (S_ISREG(info.st_mode))
        return CopyFile(source, destination, mode & 0777, error);
    if (S_ISLNK(info.st_mode)) {
        // The extra byte reveals a link that has grown. With a size of 10 the buffer holds 11: a
        // result of 10 is complete, while 11 may be cut off and is refused.
        std::vector<char> target(static_cast<size_t>(info.st_size) + 1);
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return Fail(error, source, "cannot read link", length < 0 ? errno : ENAMETOOLONG);
        if (::symlink(std::string(target.data(), static_cast<size_t>(length)).c_str(), destination.c_str())
            != 0)
            return Fail(error, destination, "cannot create link", errno);
        return true;
    }
    if (!S_ISDIR(info.st_mode))
        return Fail(error, source, "not a file, folder or link:", EINVAL);
    // The folder starts as 0700 so that it can be filled even if the source is read-only, and
    // stays closed to others meanwhile. It gets its final mode after its contents are in.
    if (::mkdir(destination.c_str(), 0700) != 0)
        return Fail(error, destination, "cannot create folder", errno);
    std::vector<std::string> names;
    if (!ListFolder(source, &names, error))
        return false;
    for (const std::string& name : names) {
        if (!CopyTree(Child(source, name), Child(destination, name), error))
            return false;
    }
    ::chmod(destination.c_str(), mode & 0777);
    return true;
}

bool ReplaceWithCopy(const std::string& source, const std::string& destination, std::string* error)
{
    RemoveCopiesOfEndedRuns(destination);
    const std::string fresh = UnusedSibling(destination, "new");
    // The destination is untouched until the copy is complete, so a failure here costs only the
    // temporary tree.
    if (!CopyTree(source, fresh, error)) {
        RemoveTree(fresh, nullptr);
        return false;
    }
    struct stat existing;
    // Nothing to replace: a plain rename is enough.
    if (::lstat(destination.c_str(), &existing) != 0) {
        if (::rename(fresh.c_str(), destination.c_str()) != 0) {
            const int code = errno;
            RemoveTree(fresh, nullptr);
            return Fail(error, destination, "cannot move into place", code);
        }
        return true;
    }
    // The exchange swaps both names in one step, so the destination is never missing, and it works
    // for folders with contents, which rename() cannot replace. If removing the old item then
    // fails, the result is false although the new one is in place.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
        // The old item now has the temporary name.
        if (!RemoveTree(fresh, error))
            return false;
        return true;
    }
    // These three codes mean the exchange is not supported and lead to the fallback; any other
    // error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        const int code = errno;
        RemoveTree(fresh, nullptr);
        return Fail(error, destination, "cannot exchange", code);
    }
    // No exchange on this file system. Two non-folders still replace in one rename; otherwise
    // the old item steps aside first and comes back if the new one cannot take its place.
    struct stat copied;
    ::lstat(fresh.c_str(), &copied);
    // rename() replaces one non-folder by another in a single step, but refuses to put a file over
    // a folder or a folder over a file.
    if (!S_ISDIR(existing.st_mode) && !S_ISDIR(copied.st_mode)) {
        if (::rename(fresh.c_str(), destination.c_str()) != 0) {
            const int code = errno;
            RemoveTree(fresh, nullptr);
            return Fail(error, destination, "cannot move into place", code);
        }
        return true;
    }
    // On this path the destination is missing for a moment, between the two renames.
    const std::string old = UnusedSibling(destination, "old");
    if (::rename(destination.c_str(), old.c_str()) != 0) {
        const int code = errno;
        RemoveTree(fresh, nullptr);
        return Fail(error, destination, "cannot move aside", code);
    }
    if (::rename(fresh.c_str(), destination.c_str()) != 0) {
        // Saved before the old item is moved back, so that the message gives the reason of the
        // failed rename.
        const int code = errno;
        ::rename(old.c_str(), destination.c_str());
        RemoveTree(fresh, nullptr);
        return Fail(error, destination, "cannot move into place", code);
    }
    // The new item is already in place, so false here means only that the old one could not be
    // fully removed.
    return RemoveTree(old, error);
}

bool Touch(const std::string& path, mode_t mode, std::string* error)
{
    if (Exists(path)) {
        // The null times stand for the current time. A link gets the new times itself, and mode is
        // not applied to an item that already exists.
        if (::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0)
            return Fail(error, path, "cannot touch", errno);
        return true;
    }
    // If the name is taken after the check above, O_EXCL makes this fail instead of opening the
    // other file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
        return Fail(error, path, "cannot create", errno);
    ::close(descriptor);
    ::chmod(path.c_str(), mode);
    return true;
}

} // namespace FileTree
