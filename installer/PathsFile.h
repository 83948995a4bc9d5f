// Reading a host's "Paths" file and a host's version from its display name: pure functions.
#pragma once

#include <QByteArray>
#include <QString>

// A "Paths" file is the host's application folder, a NUL byte and its plug-in folder, both UTF-8.
struct PathsFileContents {
    bool longEnough = false; // at least 8 bytes; nothing else is read from a shorter file
    QByteArray firstString; // from byte 0 to the first NUL after byte 0, or to the end
    QByteArray secondString; // after that NUL, to the next NUL or the end
};

PathsFileContents ParsePathsFile(const QByteArray& bytes);

// The folders a host uses, derived from its "Paths" file and its version.
struct HostFolders {
    QString appPath; // empty when the file names none or names an unusable one
    QString plugInPath;
    bool usable = false; // both folders are absolute and have no "." or ".." component
};

// sharedPlugInFolder is the plug-in folder of the year-numbered hosts from 2015.5 on, which
// take it whatever their file says.
HostFolders HostFoldersFromPathsFile(const PathsFileContents& contents, quint32 version, quint32 minorVersion,
    const QString& sharedPlugInFolder);

// Version and minor version from a display name such as "Adobe Photoshop CC 2015.5":
// Elements names give the number after " Elements", CS names the number after " CS", CC names
// the four characters from four after " CC" (7 when fewer follow), anything else 0.
quint32 HostVersionFromDisplayName(const QString& hostName);
quint32 HostMinorVersionFromDisplayName(const QString& hostName);

// UTF-8 decoding that answers a null string for bytes that are not valid UTF-8.
QString DecodeUtf8Strictly(const QByteArray& bytes);
