// File operations with the user's own rights, behind an interface that tests can make fail.
#pragma once

#include <QByteArray>
#include <QString>

class FileOperations {
public:
    virtual ~FileOperations();
    // Creates path and its missing parents with mode.
    virtual bool createDirectory(const QString& path, int mode) = 0;
    // Gives one item (not what a link points at) the owner, group and mode; failures are ignored.
    virtual void setAttributes(const QString& path, const QString& owner, const QString& group, int mode) = 0;
    // Removes an item and, for a folder, its tree.
    virtual bool removeItem(const QString& path) = 0;
    // Puts a copy of source (a file or a whole folder) at destination; an existing destination
    // is replaced only once the copy is complete, and stays as it was when the copy fails.
    virtual bool copyItem(const QString& source, const QString& destination) = 0;
    // Replaces the file's contents all at once; a failed write leaves the old file as it was and
    // puts the system's reason in *reason (when given).
    virtual bool writeFile(const QString& path, const QByteArray& contents, QString* reason) = 0;
};

class LocalFileOperations : public FileOperations {
public:
    bool createDirectory(const QString& path, int mode) override;
    void setAttributes(const QString& path, const QString& owner, const QString& group, int mode) override;
    bool removeItem(const QString& path) override;
    bool copyItem(const QString& source, const QString& destination) override;
    bool writeFile(const QString& path, const QByteArray& contents, QString* reason) override;
};
