// Loading filter plug-in libraries with dlopen.
#include "testing/hostkit/PluginLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

// Turns a package folder or a library path into an open library and a typed entry pointer.
// FromPackage takes the names from Info.ini and FromLibrary takes them from its caller; both end
// in Open, which sets the library, entry and path or throws with nothing left open. The loader
// owns the dlopen handle, so a pointer got from Entry must not be called after the loader holding
// the library is gone.
PluginLoader PluginLoader::FromPackage(const std::string& packagePath)
{
    const QString contents = QDir(QString::fromStdString(packagePath)).filePath(QStringLiteral("Contents"));
    const QString infoPath = QDir(contents).filePath(QStringLiteral("Info.ini"));
    if (!QFileInfo(infoPath).isFile())
        throw std::runtime_error("The package " + packagePath + " has no Contents/Info.ini");
    QSettings info(infoPath, QSettings::IniFormat);
    const QString executable = info.value(QStringLiteral("CFBundleExecutable")).toString();
    const QString symbol = info.value(QStringLiteral("EntryPoint")).toString();
    if (executable.isEmpty() || symbol.isEmpty())
        throw std::runtime_error("The package " + packagePath + " names no CFBundleExecutable or EntryPoint");
    // The library must lie inside the package, whatever the file names.
    const QString contentsRoot = QFileInfo(contents).canonicalFilePath();
    // The canonical path has links and ".." resolved and is empty for a file that does not exist.
    // An executable of "../other.so" resolves to a place beside Contents and fails the prefix test
    // below.
    const QString library = QFileInfo(QDir(contents).filePath(executable)).canonicalFilePath();
    if (library.isEmpty() || !library.startsWith(contentsRoot + QLatin1Char('/'))
        || !QFileInfo(library).isFile())
        throw std::runtime_error(
            "The package " + packagePath + " has no library " + executable.toStdString());
    PluginLoader loader;
    // A missing identifier is no error; it reads as an empty string.
    loader.identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString().toStdString();
    loader.Open(library.toStdString(), symbol.toStdString());
    return loader;
}

PluginLoader PluginLoader::FromLibrary(const std::string& libraryPath, const std::string& symbol)
{
    PluginLoader loader;
    loader.Open(libraryPath, symbol);
    return loader;
}

void PluginLoader::Open(const std::string& path, const std::string& symbol)
{
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("Cannot load " + path + ": " + (reason ? reason : "unknown reason"));
    }
    dlerror();
    void* found = dlsym(library, symbol.c_str());
    // The handle is reset before the throw, because the loader being unwound runs its destructor
    // and would otherwise close the library a second time.
    if (found == nullptr) {
        dlclose(library);
        library = nullptr;
        throw std::runtime_error("The library " + path + " has no entry point " + symbol);
    }
    entry = reinterpret_cast<FilterEntryProc>(found);
    libraryPath = path;
}

// The members start out null by their initialisers, so the assignment finds no library of its own
// to close.
PluginLoader::PluginLoader(PluginLoader&& other) noexcept
{
    *this = std::move(other);
}

PluginLoader& PluginLoader::operator=(PluginLoader&& other) noexcept
{
    if (this != &other) {
        if (library != nullptr)
            dlclose(library);
        // Leaving null behind keeps the other loader's destructor from closing the library that
        // now belongs here.
        library = std::exchange(other.library, nullptr);
        entry = std::exchange(other.entry, nullptr);
        libraryPath = std::move(other.libraryPath);
        identifier = std::move(other.identifier);
    }
    return *this;
}

PluginLoader::~PluginLoader()
{
    if (library != nullptr)
        dlclose(library);
}
