// Fuzz target: a host's "Paths" file and the folders derived from it.
#include "installer/PathsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const PathsFileContents contents = ParsePathsFile(bytes);
    for (const char* name : { "Adobe Photoshop CS6", "Adobe Photoshop CC 2015.5" }) {
        const QString hostName = QString::fromLatin1(name);
        HostFoldersFromPathsFile(contents, HostVersionFromDisplayName(hostName),
            HostMinorVersionFromDisplayName(hostName), QStringLiteral("/usr/local/share/Adobe/Plug-Ins/CC"));
    }
    // The bytes as a display name, too: names come from file names on disk.
    const QString asName = QString::fromUtf8(bytes);
    HostVersionFromDisplayName(asName);
    HostMinorVersionFromDisplayName(asName);
    return 0;
}
