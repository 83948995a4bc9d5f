// Loads a filter plug-in library from a package or a path and finds its entry point.
#pragma once

#include "plugin/hostabi/HostInterface.h"

#include <string>

// A package is a folder whose Contents/Info.ini names the library (CFBundleExecutable, a path
// inside Contents/) and its entry symbol (EntryPoint), standing in for the host resource that
// names them; CFBundleIdentifier is read as well. The library is opened with
// RTLD_NOW | RTLD_LOCAL and stays loaded as long as the loader lives. Failures throw
// std::runtime_error with the reason.
class PluginLoader {
public:
    static PluginLoader FromPackage(const std::string& packagePath);
    static PluginLoader FromLibrary(const std::string& libraryPath, const std::string& symbol);

    PluginLoader(PluginLoader&& other) noexcept;
    PluginLoader& operator=(PluginLoader&& other) noexcept;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    ~PluginLoader();

    FilterEntryProc Entry() const { return entry; }
    const std::string& LibraryPath() const { return libraryPath; }
    // The package's CFBundleIdentifier; empty for a plain library.
    const std::string& Identifier() const { return identifier; }

private:
    PluginLoader() = default;
    void Open(const std::string& path, const std::string& symbol);

    void* library = nullptr;
    FilterEntryProc entry = nullptr;
    std::string libraryPath;
    std::string identifier;
};
