// Packages: folders that hold a "Contents" folder and are handled as one item (applications, plug-ins).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace Packages {

// A folder (not a link to one) that holds a folder named "Contents".
bool IsPackage(const QString& path);
// A name that starts with ".".
bool IsHidden(const QString& path);

// The keys of an Info.ini text: "Key=Value" lines; blank lines, "#" and ";" comments and
// "[section]" lines are skipped; white space around keys and values is dropped.
QMap<QString, QString> ParseInfoIni(const QByteArray& bytes);
// True when path is a package with a readable "Contents/Info.ini".
bool CanOpenAsBundle(const QString& path);
// A value of the package's "Contents/Info.ini"; a null string when it has none or cannot be read.
QString BundleValue(const QString& path, const QString& key);

enum class EntryKind { Package, Folder, File, Link, Other };

// Visits everything below root depth first, entries of a folder in name order: hidden items are
// skipped, packages and links are visited but never entered, unreadable folders are passed by.
// visit answers false to stop the walk.
void Walk(const QString& root, const std::function<bool(const QString& path, EntryKind kind)>& visit);
// The kind of one item, without following a link.
EntryKind KindOf(const QString& path);

} // namespace Packages
