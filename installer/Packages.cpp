// Package tests, Info.ini values and the no-follow walk of payload and destination folders.
#include "installer/Packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Packages {

namespace {

    // Classifies file-system items, reads values from a package's Info.ini and walks folders. The
    // walk relies on KindOf, which singles out links and packages so that WalkFolder enters plain
    // folders only. BundleValue hands at most the first 64 KiB of the file to ParseInfoIni.
    // Nothing is cached: each call asks the disk again.
    constexpr qint64 kMaxInfoBytes = 64 * 1024;

    // Returns false when the walk was stopped.
    bool WalkFolder(const QString& folder, const std::function<bool(const QString&, EntryKind)>& visit)
    {
        // Without QDir::System, Qt leaves out broken links, sockets and devices; with it they
        // reach visit as Link or Other.
        const QStringList names = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            const EntryKind kind = KindOf(path);
            // A folder is reported before its contents.
            if (!visit(path, kind))
                return false;
            // A stop at any depth is passed up through each level, so it ends the whole walk and
            // not just the current folder.
            if (kind == EntryKind::Folder && !WalkFolder(path, visit))
                return false;
        }
        return true;
    }

} // namespace

bool IsPackage(const QString& path)
{
    const QFileInfo info(path);
    // isDir() follows links, hence the separate link test.
    return info.isDir() && !info.isSymLink() && QFileInfo(path + QStringLiteral("/Contents")).isDir();
}

bool IsHidden(const QString& path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

QMap<QString, QString> ParseInfoIni(const QByteArray& bytes)
{
    QMap<QString, QString> values;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Drops lines with no "=" or no key before it. The first "=" splits the line, so "A=b=c"
        // gives the key "A" the value "b=c".
        if (equals <= 0)
            continue;
        // Sections are not kept apart, and a repeated key takes its last value.
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

bool CanOpenAsBundle(const QString& path)
{
    return IsPackage(path) && QFileInfo(path + QStringLiteral("/Contents/Info.ini")).isFile();
}

QString BundleValue(const QString& path, const QString& key)
{
    if (!CanOpenAsBundle(path))
        return QString();
    QFile file(path + QStringLiteral("/Contents/Info.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return ParseInfoIni(file.read(kMaxInfoBytes)).value(key);
}

EntryKind KindOf(const QString& path)
{
    const QFileInfo info(path);
    // The link test has to come first: isDir() would accept a link to a folder, and the walk would
    // then enter it.
    if (info.isSymLink())
        return EntryKind::Link;
    if (info.isDir())
        return IsPackage(path) ? EntryKind::Package : EntryKind::Folder;
    if (info.isFile())
        return EntryKind::File;
    return EntryKind::Other;
}

void Walk(const QString& root, const std::function<bool(const QString& path, EntryKind kind)>& visit)
{
    // A root that is missing, a link or a package gives no visits; the root itself is not
    // reported.
    if (KindOf(root) == EntryKind::Folder)
        WalkFolder(QDir::cleanPath(root), visit);
}

} // namespace Packages
