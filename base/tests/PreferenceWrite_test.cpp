// Preference writes: the change lands whole and is seen at once, a write that does not fit keeps the
// old file byte for byte and says why, and each ordering the write depends on (another writer
// before the lock or holding it, a coarse file clock, a temporary folder without room) is forced.
#include "base/AlertPresenter.h"
#include "base/PreferenceWrite.h"
#include "base/WholeFileWrite.h"
#include "testing/FileSizeCap.h"
#include "testing/TemporaryHomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const auto* const homes = TemporaryHomes::Install();

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TooLarge()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

class RecordingPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        lines << ConsoleAlertPresenter::FormatLine(request);
        return 0;
    }
    QStringList lines;
};

TEST(PreferenceWrite, KeepsTheOtherKeysAndEveryReaderOfTheProcessSeesTheNewValueAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder is made as QSettings would make it.
    const QString path = folder.filePath(QStringLiteral("Org/preferences.conf"));
    ASSERT_TRUE(WritePreferenceFile(path, [](QSettings& preferences) {
        preferences.setValue(QStringLiteral("Top"), 7);
        preferences.beginGroup(QStringLiteral("FilterDialog"));
        preferences.setValue(QStringLiteral("geometry"), QByteArray("\x01\x00\xff", 3));
    }));

    // A reader that lives across the writes, and values of one size written in quick succession:
    // QSettings would take the file for unchanged if only its contents differed.
    const QSettings reader(path, QSettings::IniFormat);
    for (const char* value : { "aaaa", "bbbb", "cccc", "dddd" }) {
        QString reason;
        ASSERT_TRUE(WritePreferenceFile(
            path,
            [value](QSettings& preferences) {
                preferences.beginGroup(QStringLiteral("FilterDialog/Tolvan"));
                preferences.setValue(QStringLiteral("last used"), QString::fromLatin1(value));
            },
            &reason))
            << reason.toStdString();
        EXPECT_EQ(
            reader.value(QStringLiteral("FilterDialog/Tolvan/last used")).toString(), QLatin1String(value));
    }
    EXPECT_EQ(reader.value(QStringLiteral("Top")).toInt(), 7);
    EXPECT_EQ(
        reader.value(QStringLiteral("FilterDialog/geometry")).toByteArray(), QByteArray("\x01\x00\xff", 3));

    // Removing a key goes the same way; nothing is left beside the file.
    ASSERT_TRUE(
        WritePreferenceFile(path, [](QSettings& preferences) { preferences.remove(QStringLiteral("Top")); }));
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains(QStringLiteral("Top")));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("Org")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("preferences.conf") });
}

TEST(PreferenceWrite, AWriteThatDoesNotFitKeepsTheOldFileByteForByteAndGivesTheSystemsReason)
{
    // A limit below the old file (the copy fails), and one between the old file and the new one
    // (QSettings' own write is cut short and does not notice).
    for (const rlim_t cap : { rlim_t(200), rlim_t(400) }) {
        SCOPED_TRACE(cap);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("preferences.conf"));
        ASSERT_TRUE(WritePreferenceFile(path, [](QSettings& preferences) {
            preferences.setValue(
                QStringLiteral("FilterDialog/Tolvan/last used"), QString(300, QLatin1Char('o')));
        }));
        const QByteArray old = Contents(path);
        ASSERT_GT(old.size(), 200);
        ASSERT_LT(old.size(), 400);

        QString reason;
        bool written = true;
        {
            const FileSizeCap capped(cap);
            written = WritePreferenceFile(
                path,
                [](QSettings& preferences) {
                    preferences.setValue(QStringLiteral("FilterDialog/Tolvan/split mode"), 1);
                    preferences.setValue(QStringLiteral("FilterDialog/geometry"), QByteArray(200, 'g'));
                },
                &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(reason, TooLarge());
        EXPECT_EQ(Contents(path), old);
        EXPECT_EQ(QSettings(path, QSettings::IniFormat)
                      .value(QStringLiteral("FilterDialog/Tolvan/last used"))
                      .toString(),
            QString(300, QLatin1Char('o')));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("preferences.conf") });
    }
}

// Under a limit too small for QSettings' own lock file it writes nothing at all, so the copy
// holds none of the keys: the reason is still the system's.
TEST(PreferenceWrite, ALimitBelowQSettingsLockFileGivesTheSystemsReason)
{
    for (const rlim_t cap : { rlim_t(1), rlim_t(64) }) {
        SCOPED_TRACE(cap);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("preferences.conf"));
        QString reason;
        bool written = true;
        {
            const FileSizeCap capped(cap);
            written = WritePreferenceFile(
                path, [](QSettings& preferences) { preferences.setValue(QStringLiteral("a"), 1); }, &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(reason, TooLarge());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(PreferenceWrite, AChangeThatLeavesTheFileAsItWasTouchesNothingInItsFolder)
{
    // Not even a lock file: on a full disk such a change must not fail.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("preferences.conf"));
    const auto setToOne = [](QSettings& preferences) { preferences.setValue(QStringLiteral("a"), 1); };
    ASSERT_TRUE(WritePreferenceFile(path, setToOne));
    const QByteArray folderPath = QFile::encodeName(folder.path());
    const timespec longAgo[2] = { { 1000, 0 }, { 1000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, folderPath.constData(), longAgo, 0), 0);

    ASSERT_TRUE(WritePreferenceFile(path, setToOne));
    struct stat info;
    ASSERT_EQ(::stat(folderPath.constData(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000);
}

TEST(PreferenceWrite, AFolderThatCannotBeMadeGivesTheSystemsReason)
{
    QString reason;
    EXPECT_FALSE(WritePreferenceFile(
        QStringLiteral("/dev/null/Org/preferences.conf"),
        [](QSettings& preferences) { preferences.setValue(QStringLiteral("key"), 1); }, &reason));
    EXPECT_EQ(reason, QStringLiteral("/dev/null/Org: ") + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

TEST(PreferenceWrite, TheApplicationsPreferencesReportAFailureWithTheFileAndTheReason)
{
    EXPECT_EQ(ApplicationPreferenceFile(), homes->PreferenceFile());
    // Larger than the lock file that is written first.
    ASSERT_TRUE(WritePreferences([](QSettings& preferences) {
        preferences.setValue(QStringLiteral("kept"), QString(300, QLatin1Char('k')));
    }));
    const QByteArray old = Contents(homes->PreferenceFile());

    auto presenter = std::make_shared<RecordingPresenter>();
    SetAlertPresenter(presenter);
    bool written = true;
    {
        const FileSizeCap capped(static_cast<rlim_t>(old.size() + 10));
        written = WritePreferences([](QSettings& preferences) {
            preferences.setValue(
                QStringLiteral("FilterDialog/Tolvan/last used"), QString(100, QLatin1Char('n')));
        });
    }
    SetAlertPresenter(nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(Contents(homes->PreferenceFile()), old);
    ASSERT_EQ(presenter->lines.size(), 1);
    EXPECT_EQ(presenter->lines[0].toStdString(),
        QStringLiteral("Cannot save the preferences to '%1': %2. The earlier preferences are kept.")
            .arg(homes->PreferenceFile(), TooLarge())
            .toStdString());
    EXPECT_EQ(QSettings().value(QStringLiteral("kept")).toString(), QString(300, QLatin1Char('k')));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("FilterDialog/Tolvan/last used")));
}

// --- Orderings a write depends on

std::string ValueIn(const QString& path, const char* key)
{
    return QSettings(path, QSettings::IniFormat).value(QLatin1String(key)).toString().toStdString();
}

TEST(PreferenceWrite, AnotherProgramsWriteBetweenTheFirstReadAndTheLockIsKept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("preferences.conf"));
    ASSERT_TRUE(WritePreferenceFile(path, [](QSettings& preferences) {
        preferences.setValue(QStringLiteral("theirs"), QStringLiteral("old"));
    }));
    const QByteArray before = Contents(path);
    struct stat first;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);

    // While the change is built on the copy, another program replaces the file with one of the
    // same size, within the same tick of the file clock (a size or time check would take it for
    // the file read first).
    int runs = 0;
    QString reason;
    ASSERT_TRUE(WritePreferenceFile(
        path,
        [&](QSettings& preferences) {
            if (++runs == 1) {
                QByteArray theirs = before;
                theirs.replace("=old", "=new");
                ASSERT_EQ(theirs.size(), before.size());
                ASSERT_TRUE(WriteWholeFile(path, theirs));
                const timespec sameTime[2] = { first.st_atim, first.st_mtim };
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), sameTime, 0), 0);
            }
            preferences.setValue(QStringLiteral("mine"), 1);
        },
        &reason))
        << reason.toStdString();
    EXPECT_EQ(runs, 2) << "the change is made again on what the other program wrote";
    EXPECT_EQ(ValueIn(path, "theirs"), "new");
    EXPECT_EQ(ValueIn(path, "mine"), "1");
}

TEST(PreferenceWrite, TwoChangesOfOneSizeWithinOneTickOfTheFileClockAreBothSeen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("preferences.conf"));
    const QByteArray nativePath = QFile::encodeName(path);
    const auto setTo = [](const char* value) {
        return [value](QSettings& preferences) {
            preferences.setValue(QStringLiteral("last used"), QString::fromLatin1(value));
        };
    };
    ASSERT_TRUE(WritePreferenceFile(path, setTo("aaaa")));
    const QSettings reader(path, QSettings::IniFormat);
    ASSERT_EQ(reader.value(QStringLiteral("last used")).toString(), QStringLiteral("aaaa"));

    // The file system's clock has not moved since the first file: the second one, of the same
    // size, gets the same time, to the nanosecond.
    struct stat first;
    ASSERT_EQ(::stat(nativePath.constData(), &first), 0);
    SetPreferenceFileReplacedHookForTests([&](const QString& replaced) {
        const timespec sameTime[2] = { first.st_atim, first.st_mtim };
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(replaced).constData(), sameTime, 0), 0);
    });
    const bool written = WritePreferenceFile(path, setTo("bbbb"));
    SetPreferenceFileReplacedHookForTests(nullptr);
    ASSERT_TRUE(written);
    ASSERT_EQ(Contents(path).size(), static_cast<int>(first.st_size));

    EXPECT_EQ(ValueIn(path, "last used"), "bbbb") << "the next reader";
    EXPECT_EQ(reader.value(QStringLiteral("last used")).toString().toStdString(), "bbbb")
        << "a reader that lives across the writes";
}

// Sets an environment variable for the object's lifetime.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name(name)
        , had(qEnvironmentVariableIsSet(name))
        , previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }

private:
    const char* name;
    bool had;
    QByteArray previous;
};

TEST(PreferenceWrite, ATemporaryFolderWithoutRoomStopsNoWriteWhileTheRuntimeFolderHasRoom)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("preferences.conf"));
    ASSERT_TRUE(WritePreferenceFile(path, [](QSettings& preferences) { preferences.setValue("a", 1); }));
    // A temporary folder in which no folder can be made, as on a full disk.
    const QString notAFolder = folder.filePath(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(WriteWholeFile(notAFolder, "a file"));
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    ASSERT_FALSE(runtime.isEmpty());
    const QStringList runtimeBefore = QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QString reason;
    bool written = false;
    {
        const ScopedEnvironment temporary("TMPDIR", QFile::encodeName(notAFolder));
        ASSERT_EQ(QDir::tempPath(), notAFolder);
        written = WritePreferenceFile(
            path, [](QSettings& preferences) { preferences.setValue("b", 2); }, &reason);
    }
    EXPECT_TRUE(written) << reason.toStdString();
    EXPECT_EQ(ValueIn(path, "b"), "2");
    EXPECT_EQ(QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), runtimeBefore)
        << "the scratch copy is gone";
}

// Another writer of the file, on a thread of its own: it takes the file's lock and gives it back
// when told, or by itself after holdMilliseconds.
class LockHolder {
public:
    LockHolder(const QString& lockPath, int holdMilliseconds)
        : thread([this, lockPath, holdMilliseconds] {
            QLockFile lock(lockPath);
            {
                std::unique_lock<std::mutex> guard(mutex);
                taken = lock.tryLock(0);
                changed.notify_all();
                changed.wait_for(
                    guard, std::chrono::milliseconds(holdMilliseconds), [this] { return release; });
            }
            lock.unlock();
        })
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return taken.has_value(); });
    }
    ~LockHolder()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            release = true;
        }
        changed.notify_all();
        thread.join();
    }
    bool Taken() const { return taken.value_or(false); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> taken;
    bool release = false;
    std::thread thread;
};

TEST(PreferenceWrite, AWriterWaitsForABriefHolderOfTheLockAndGivesUpOnOneThatKeepsItSeconds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("preferences.conf"));
    const QString lockPath = path + QStringLiteral(".lock");
    ASSERT_TRUE(WritePreferenceFile(path, [](QSettings& preferences) { preferences.setValue("a", 1); }));
    const QByteArray old = Contents(path);

    // A holder that writes for a moment, as QSettings and this writer do, is waited for.
    {
        const LockHolder brief(lockPath, 150);
        ASSERT_TRUE(brief.Taken());
        QString reason;
        EXPECT_TRUE(WritePreferenceFile(
            path, [](QSettings& preferences) { preferences.setValue("b", 2); }, &reason))
            << reason.toStdString();
    }
    EXPECT_EQ(ValueIn(path, "b"), "2");

    // One that keeps it for three seconds is stuck: the write fails as a failed write does, the
    // file as it was, rather than hold a window's thread until the holder lets go.
    const QByteArray written = Contents(path);
    QString reason;
    bool wrote = true;
    {
        const LockHolder stuck(lockPath, 3000);
        ASSERT_TRUE(stuck.Taken());
        wrote = WritePreferenceFile(
            path, [](QSettings& preferences) { preferences.setValue("c", 3); }, &reason);
    }
    EXPECT_FALSE(wrote) << "the write waited three seconds for the lock";
    EXPECT_EQ(reason.toStdString(),
        QStringLiteral("another program is writing it (it holds '%1')").arg(lockPath).toStdString());
    EXPECT_EQ(Contents(path), written);
    EXPECT_NE(written, old);
}

} // namespace
