// Replacing a file all at once: write a temporary file beside it, then rename it over it.
#pragma once

#include <QFile>
#include <QString>

#include <future>

// Usage: Open(), write through Device(), Finish() (flushes to disk), optionally work on
// TemporaryPath() by name, then Commit(). Until Commit() succeeds the target is untouched,
// and a file that is never committed is removed when the object goes. A replaced file keeps
// its permissions; a new one gets the usual permissions of new files (the umask applies).
// A target that is a symbolic link is followed: the link stays and the file it names is replaced,
// or made when the link names nothing yet (WrittenPath).
class AtomicFile {
public:
    explicit AtomicFile(const QString& targetPath);
    // The file a save to targetPath replaces or makes (absolute): where its chain of symbolic
    // links ends, at the first name that is no link (it may not exist; a relative link is read
    // from the link's folder). A chain of more than 40 links ends where it stands, and the save
    // then fails as the system says.
    static QString WrittenPath(const QString& targetPath);
    // Why a save to targetPath may not replace or make the file it writes, as words that follow a
    // name ("the output exists and is not a regular file"); empty when it may: that file does not
    // exist yet or is a regular file. Refused: a folder, a FIFO, a socket or a device however the
    // path or its links name it (a rename would put a regular file in its place), a chain of links
    // that never ends (a loop), and a path the system cannot look at, each with the system's
    // reason where it has one. Open and Commit refuse the same.
    static QString ReplaceRefusal(const QString& targetPath);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file in the target's folder, open for reading and writing. Its name
    // carries this process's id, so that a later Open in the same folder can tell it was left by a
    // writer that died; Open removes such temporaries (this user's, whose process is gone) first,
    // with the copies the metadata library makes of them while it rewrites one ("<temporary>._00_").
    // Fails without making anything when ReplaceRefusal refuses the target.
    bool Open();
    QFile& Device() { return file; }
    const QString& TemporaryPath() const { return temporaryPath; }
    // Has what was written so far put on the disk, on a thread of its own, once kSyncStepBytes
    // more have been written since the last time and the sync before is done (otherwise does
    // nothing), so that Finish has little left to wait for and the writer never waits for the
    // disk meanwhile. A failure is kept, and Finish reports it.
    void SyncWritten();
    static constexpr qint64 kSyncStepBytes = qint64(8) << 20;
    // Flushes and closes the device, with the data on disk.
    bool Finish();
    // Renames the temporary file over the target, unless the target has meanwhile become something
    // ReplaceRefusal refuses.
    bool Commit();
    // The reason of the last failure.
    const QString& ErrorString() const { return error; }
    // Whether that failure was ReplaceRefusal's (the reason is then its words).
    bool TargetRefused() const { return targetRefused; }

private:
    // Keeps what as the reason; refused: it is ReplaceRefusal's.
    bool Fail(const QString& what, bool refused = false);
    // Waits for the sync SyncWritten started, if any, and keeps its failure; false on a failure.
    bool TakeSyncResult();

    QString target;
    QString temporaryPath;
    QFile file;
    QString error;
    bool targetRefused = false;
    bool committed = false;
    // Where the last sync SyncWritten started stands, the sync itself while it runs (its result:
    // 0 or an errno), and the first error one met (0: none).
    qint64 syncedBytes = 0;
    std::future<int> pendingSync;
    int writebackError = 0;
    // Permission bits a new file gets here (0666 less the umask).
    unsigned newFileMode = 0644;
};
