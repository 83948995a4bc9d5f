// File tree operations that never follow a symbolic link below the path they are given,
// shared by the installer (with the user's rights) and its command helper (as root).
#pragma once

#include <string>

#include <sys/types.h>

// Every function answers true on success; on failure it answers false and, when error is
// given, sets it to one line naming the path and the reason. Links met inside a tree are
// handled as links: never entered, never changed through, copied as links.
namespace FileTree {

// True when path exists (a link counts, whatever it points at).
bool Exists(const std::string& path);
// True when path is a symbolic link.
bool IsLink(const std::string& path);

// Creates path and its missing parents, each with exactly mode (the umask does not apply).
// Existing parents may be reached through links; an existing path that is not a folder fails.
bool MakeDirectories(const std::string& path, mode_t mode, std::string* error);

// Removes path and, for a folder, everything below it. A missing path is not an error.
bool RemoveTree(const std::string& path, std::string* error);

// Gives path and everything below it the owner and group (links themselves, not their targets).
// Goes on past errors and reports the first.
bool ChangeOwnerTree(const std::string& path, uid_t owner, gid_t group, std::string* error);

// Gives path and everything below it the mode; links are left alone. Goes on past errors.
bool ChangeModeTree(const std::string& path, mode_t mode, std::string* error);

// Copies source (a file, a link or a whole folder) to destination, which must not exist.
// Copies get their source's permission bits and new modification times.
bool CopyTree(const std::string& source, const std::string& destination, std::string* error);

// Puts a copy of source at destination. Until the copy is complete under a temporary name in
// destination's folder, an existing destination is untouched; then the copy takes its place in
// one step (a folder is exchanged and the old one removed). A failed copy leaves the old item.
// Temporary copies of destination left by runs that were killed, and whose process has ended,
// are removed first.
bool ReplaceWithCopy(const std::string& source, const std::string& destination, std::string* error);

// Creates an empty file with mode, or updates the times of an existing item.
bool Touch(const std::string& path, mode_t mode, std::string* error);

} // namespace FileTree
