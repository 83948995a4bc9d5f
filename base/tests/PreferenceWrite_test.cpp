// Preference writes: the change lands whole and is seen at once, a write that does not fit keeps the
// old file byte for byte and says why.
#include "base/AlertPresenter.h"
#include "base/PreferenceWrite.h"
#include "testing/FileSizeCap.h"
#include "testing/TemporaryHomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

} // namespace
