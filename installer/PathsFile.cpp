// The "Paths" file parser and the version rules of host display names.
#include "installer/PathsFile.h"

#include "installer/common/PathRules.h"

#include <QDir>

#include <climits>

namespace {

// The integer at the start of text, as a C-style reader takes it: leading white space, an
// optional sign, then digits; 0 when there are none; held to the int range.
int LeadingInteger(const QString& text)
{
    int at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    long long value = 0;
    while (at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9')) {
        value = value * 10 + (text.at(at).unicode() - '0');
        // Holding the value at 2147483648 after each digit keeps the multiplication from
        // overflowing, however long the number is. The limit is one above INT_MAX because its
        // negative is INT_MIN, a valid result.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
        ++at;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

QString FirstWord(const QString& text)
{
    return text.trimmed().section(QLatin1Char(' '), 0, 0);
}

const QString kElements = QStringLiteral(" Elements");
const QString kCS = QStringLiteral(" CS");
const QString kCC = QStringLiteral(" CC");

} // namespace

PathsFileContents ParsePathsFile(const QByteArray& bytes)
{
    PathsFileContents contents;
    if (bytes.size() < 8)
        return contents;
    contents.longEnough = true;
    int firstEnd = bytes.indexOf('\0', 1);
    if (firstEnd < 0)
        firstEnd = bytes.size();
    contents.firstString = bytes.left(firstEnd);
    // Without a separating NUL, firstEnd equals the size and the second string stays empty.
    if (firstEnd < bytes.size()) {
        const int secondStart = firstEnd + 1;
        int secondEnd = bytes.indexOf('\0', secondStart);
        if (secondEnd < 0)
            secondEnd = bytes.size();
        contents.secondString = bytes.mid(secondStart, secondEnd - secondStart);
    }
    return contents;
}

QString DecodeUtf8Strictly(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    // Decoding puts replacement characters where bytes are invalid, so the text no longer encodes
    // to the same bytes and the comparison fails.
    if (text.toUtf8() != bytes)
        return QString();
    return text;
}

HostFolders HostFoldersFromPathsFile(const PathsFileContents& contents, quint32 version, quint32 minorVersion,
    const QString& sharedPlugInFolder)
{
    HostFolders folders;
    if (!contents.longEnough)
        return folders;
    const QString appPath
        = contents.firstString.isEmpty() ? QString() : DecodeUtf8Strictly(contents.firstString);
    QString plugInPath;
    bool plugInFromFile = false;
    // "CC 2015.5" gives 2015 and 5 and takes the shared folder, as does any later year; "CC 2015"
    // has minor version 0 and goes on to the file's second string, or to "Plug-Ins" below the
    // application folder.
    if (version > 2015 || (version == 2015 && minorVersion >= 5)) {
        plugInPath = sharedPlugInFolder;
    } else if (!contents.secondString.isEmpty()) {
        plugInPath = DecodeUtf8Strictly(contents.secondString);
        plugInFromFile = true;
    } else if (!appPath.isEmpty()) {
        plugInPath = QDir::cleanPath(appPath + QStringLiteral("/Plug-Ins"));
    }
    // A folder from the file is used only when it cannot lead anywhere but where it says.
    const bool appUsable = PathRules::IsCleanAbsolute(appPath.toStdString());
    // Only a folder taken from the file is tested here. The shared one comes from the caller, and
    // the default one is built on appPath, which has its own test.
    const bool plugInUsable = !plugInFromFile || PathRules::IsCleanAbsolute(plugInPath.toStdString());
    // Cleaning comes after the test, because cleanPath resolves ".." components and would hide
    // them from it.
    if (appUsable)
        folders.appPath = QDir::cleanPath(appPath);
    // A rejected plug-in folder still leaves appPath filled, so callers have to look at usable and
    // not just at appPath.
    if (appUsable && plugInUsable && !plugInPath.isEmpty())
        folders.plugInPath = QDir::cleanPath(plugInPath);
    folders.usable = appUsable && plugInUsable;
    return folders;
}

// The order of the tests decides for names with several markers: Elements first, then CS, then CC.
// "Photoshop Elements 15 Editor" leaves " 15 Editor", whose first word gives 15.
quint32 HostVersionFromDisplayName(const QString& hostName)
{
    const int elements = hostName.indexOf(kElements);
    if (elements >= 0)
        return static_cast<quint32>(LeadingInteger(FirstWord(hostName.mid(elements + kElements.size()))));
    const int cs = hostName.indexOf(kCS);
    if (cs >= 0)
        return static_cast<quint32>(LeadingInteger(hostName.mid(cs + kCS.size())));
    const int cc = hostName.indexOf(kCC);
    if (cc >= 0) {
        // The year takes the characters from cc + 4 to cc + 7. In "Adobe Photoshop CC" cc is 15
        // and the size 18, less than 23, so the answer is 7; with " 2015.5" added the size is 25
        // and the four characters are "2015".
        if (hostName.size() < cc + 8)
            return 7;
        return static_cast<quint32>(LeadingInteger(FirstWord(hostName.mid(cc + 4, 4))));
    }
    return 0;
}

quint32 HostMinorVersionFromDisplayName(const QString& hostName)
{
    const int cc = hostName.indexOf(kCC);
    if (cc < 0)
        return 0;
    // For "Adobe Photoshop CC 2015.5" the tail is "2015.5" and the part after the dot gives 5. A
    // name that ends at "CC" has an empty tail and gives 0.
    const QString tail = hostName.mid(cc + 4);
    const int dot = tail.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    return static_cast<quint32>(LeadingInteger(tail.mid(dot + 1)));
}
