// Path string checks shared by the installer and its command helper.
#include "installer/common/PathRules.h"

namespace PathRules {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". A relative "a/b" gives the same two, so
// the leading slash has to be checked separately.
std::vector<std::string> Components(std::string_view path)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool IsCleanAbsolute(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // A zero byte would end the path early once it is passed on as a C string, so the path checked
    // would differ from the path used.
    if (path.find('\0') != std::string_view::npos)
        return false;
    // Whole components are compared, so names such as "..a" or "a.b" pass.
    for (const std::string& component : Components(path)) {
        if (component == "." || component == "..")
            return false;
    }
    return true;
}

std::string Normalized(std::string_view path)
{
    std::string result;
    for (const std::string& component : Components(path)) {
        result += '/';
        result += component;
    }
    return result.empty() ? std::string("/") : result;
}

std::string BaseName(std::string_view path)
{
    const std::vector<std::string> components = Components(path);
    return components.empty() ? std::string() : components.back();
}

// Both "/a" and "/" give "/", so a caller walking upwards must stop there by itself.
std::string ParentPath(std::string_view path)
{
    std::vector<std::string> components = Components(path);
    if (!components.empty())
        components.pop_back();
    std::string result;
    for (const std::string& component : components) {
        result += '/';
        result += component;
    }
    return result.empty() ? std::string("/") : result;
}

bool IsWithin(std::string_view path, std::string_view folder)
{
    // The root needs its own case: it already ends in the separator that the last test looks for
    // after the folder's name.
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The separator test keeps siblings apart: "/opt/app2" begins with "/opt/app" but does not lie
    // in it.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace PathRules
