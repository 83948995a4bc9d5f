// Replacing a file's whole contents at once: the old file stays until the new one is complete on disk.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes contents to a temporary file beside path, checks that every byte reached the file and
// renames it over path. On any failure (a short write on a full disk or past a size limit, a
// flush or sync that fails, a rename that fails) the temporary goes, path keeps what it held,
// false is returned and *reason (when given) holds the system's reason. A non-zero permissions
// is given to the temporary before the first byte is written, so the file never exists with a
// wider mode.
bool WriteWholeFile(const QString& path, const QByteArray& contents, QString* reason = nullptr,
    QFileDevice::Permissions permissions = {});
