// The one symbol the filter plug-in's library exports.
#include "base/StringTableRegistry.h"
#include "plugin/filter/PhotoshopSelectorHandler.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace {

// The package's string table: <package>/Contents/Resources beside Contents/Linux/<library>.
void RegisterOwnStrings()
{
    static std::once_flag once;
    // An early return still uses up the flag, so a missing table is not looked for again; an
    // exception leaves it unset and the next call retries.
    std::call_once(once, [] {
        Dl_info info {};
        // The address of a function in this library makes dladdr name the library's own file, not
        // the host's program.
        if (dladdr(reinterpret_cast<void*>(&RegisterOwnStrings), &info) == 0 || info.dli_fname == nullptr)
            return;
        const QFileInfo library(QString::fromLocal8Bit(info.dli_fname));
        const QDir resources(library.absoluteDir().absoluteFilePath(QStringLiteral("../Resources")));
        if (QFileInfo(resources.filePath(QStringLiteral("Localizable.json"))).isFile())
            StringTableRegistry::Register("com.quorvane.tolvan3.photoshop", resources.canonicalPath());
    });
}

} // namespace

extern "C" __attribute__((visibility("default"))) void TolvanEntryPoint(
    int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result)
{
    // A failure to register the strings is dropped, so the selector is still handled.
    try {
        RegisterOwnStrings();
    } catch (...) {
    }
    FilterHandleSelector(selector, record, data, result, 0);
}
