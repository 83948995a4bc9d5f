// The secret store kept in a private file.
#include "share/FileSecretStore.h"

#include "base/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stores secrets as one JSON object of groups, each an object of keys and string values. Nothing
// is cached: a lookup reads the file, and a change reads it, alters one value and writes the whole
// of it back. Both kinds of change call PrepareFolder before Write, and when either step fails it
// leaves its reason in error.
const char* const kFileName = "secrets.json";
// A secrets file is a few lines; anything far larger is not ours.
const qint64 kMaximumFileSize = 1 << 20;

// Reads errno, so it must be called before another system call can change it.
QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// The folder is made absolute once, so a later change of the working directory does not move the
// store.
FileSecretStore::FileSecretStore(const QString& folder)
    : folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

QString FileSecretStore::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quorvane/secrets");
}

QString FileSecretStore::FilePath() const
{
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

// Keeps only strings inside objects: {"a":{"k":"v","n":1},"b":2} becomes {"a":{"k":"v"}}. Broken
// JSON gives an empty object.
QJsonObject FileSecretStore::ParseSecrets(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    QJsonObject entries;
    const QJsonObject root = document.object();
    for (auto group = root.begin(); group != root.end(); ++group) {
        if (!group.value().isObject())
            continue;
        QJsonObject values;
        const QJsonObject stored = group.value().toObject();
        for (auto value = stored.begin(); value != stored.end(); ++value) {
            if (value.value().isString())
                values.insert(value.key(), value.value());
        }
        if (!values.isEmpty())
            entries.insert(group.key(), values);
    }
    return entries;
}

QJsonObject FileSecretStore::ReadEntries() const
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumFileSize)
        return QJsonObject();
    // The bound on the read holds even if the file grows after its size was checked.
    return ParseSecrets(file.read(kMaximumFileSize));
}

// A missing file, group or key each ends in an empty string, as Qt's JSON lookups return undefined
// values that convert to empty ones.
QString FileSecretStore::Get(const QString& group, const QString& key) const
{
    return ReadEntries().value(group).toObject().value(key).toString();
}

bool FileSecretStore::Set(const QString& group, const QString& key, const QString& value)
{
    if (!PrepareFolder())
        return false;
    QJsonObject entries = ReadEntries();
    // This is a copy, empty for a new group, so it has to be inserted again after the change.
    QJsonObject values = entries.value(group).toObject();
    values.insert(key, value);
    entries.insert(group, values);
    return Write(entries);
}

bool FileSecretStore::Remove(const QString& group, const QString& key)
{
    QJsonObject entries = ReadEntries();
    QJsonObject values = entries.value(group).toObject();
    // Removing what is not there succeeds without creating the folder or writing the file.
    if (!values.contains(key))
        return true;
    if (!PrepareFolder())
        return false;
    values.remove(key);
    // The last key takes its group with it, so no empty group is written.
    if (values.isEmpty())
        entries.remove(group);
    else
        entries.insert(group, values);
    return Write(entries);
}

bool FileSecretStore::PrepareFolder()
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QByteArray path = QFile::encodeName(folder);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        error = QStringLiteral("%1: %2").arg(folder, SystemError());
        return false;
    }
    // Not followed through a link, and never another user's folder made ours.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = QStringLiteral("%1 is not a folder of this user").arg(folder);
        return false;
    }
    // Comes after the checks above because chmod follows links. A folder with mode 0755, for
    // example, is narrowed to 0700; one that already has 0700 is left alone.
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        error = QStringLiteral("%1: %2").arg(folder, SystemError());
        return false;
    }
    return true;
}

bool FileSecretStore::Write(const QJsonObject& entries)
{
    // Owner only before the first byte is written; the rename keeps the mode. A short write keeps
    // the old file, so a full disk never loses the entries already stored.
    QString reason;
    if (!WriteWholeFile(FilePath(), QJsonDocument(entries).toJson(QJsonDocument::Indented), &reason,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("%1: %2").arg(FilePath(), reason);
        return false;
    }
    return true;
}
