// Checks and small manipulations of POSIX path strings, shared by the installer and its command helper.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace PathRules {

// True for a path that starts with "/" and has no "." or ".." component. Empty components
// ("a//b", a trailing "/") are allowed and mean nothing.
bool IsCleanAbsolute(std::string_view path);

// The non-empty components of path, in order.
std::vector<std::string> Components(std::string_view path);

// The path rebuilt from its components: "/" joined, no trailing or doubled separators.
// "/" for the root. Only meaningful for clean absolute paths.
std::string Normalized(std::string_view path);

// The last component ("" for "/"), and the path without it ("/" for a top-level item).
std::string BaseName(std::string_view path);
std::string ParentPath(std::string_view path);

// True when path equals folder or lies below it; both normalized absolute paths.
bool IsWithin(std::string_view path, std::string_view folder);

} // namespace PathRules
