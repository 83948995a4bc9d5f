// The secret store kept in a file of its own, readable by its owner only.
#pragma once

#include "share/SecretStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// There is no desktop keyring among the dependencies, so the secrets sit in a JSON file (mode
// 0600) inside a folder of mode 0700 that belongs to the user; they are protected by file
// permissions only. Every change rewrites the file atomically. A folder that is a symbolic link,
// belongs to another user or cannot be made private refuses every write.
class FileSecretStore : public SecretStore {
public:
    // folder: where the file lives; DefaultFolder() in the application.
    explicit FileSecretStore(const QString& folder);

    // "<XDG config home>/Quorvane/secrets".
    static QString DefaultFolder();
    // The file within the folder.
    QString FilePath() const;

    QString Get(const QString& group, const QString& key) const override;
    bool Set(const QString& group, const QString& key, const QString& value) override;
    bool Remove(const QString& group, const QString& key) override;

    // Why the last write failed; it names paths, never a value.
    const QString& ErrorString() const { return error; }

    // The entries of a file's bytes: an object of groups, each an object of string values. Bytes
    // that are not such a document give an empty object. Pure.
    static QJsonObject ParseSecrets(const QByteArray& bytes);

private:
    bool PrepareFolder();
    bool Write(const QJsonObject& entries);
    QJsonObject ReadEntries() const;

    QString folder;
    QString error;
};
