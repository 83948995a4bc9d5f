// The file-backed secret store: round trips, owner-only permissions, refused folders, and a token
// that never reaches the preference file.
#include "share/FileSecretStore.h"
#include "testing/FileSizeCap.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/TestCredentials.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString kGroup = QStringLiteral("Flickr");
const QString kKey = QStringLiteral("token");

unsigned Mode(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileSecretStore, RoundTripInAnOwnerOnlyFileApartFromThePreferences)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString configHome = home.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));

    FileSecretStore store(FileSecretStore::DefaultFolder());
    EXPECT_EQ(FileSecretStore::DefaultFolder(), configHome + QStringLiteral("/Quorvane/secrets"));
    EXPECT_TRUE(store.Get(kGroup, kKey).isEmpty());
    ASSERT_TRUE(store.Set(kGroup, kKey, TestToken()));
    ASSERT_TRUE(store.Set(QStringLiteral("Other"), kKey, QString::fromUtf8("second \"value\" é")));

    // A second store, as the next run of the application would open it.
    const FileSecretStore reopened(FileSecretStore::DefaultFolder());
    EXPECT_EQ(reopened.Get(kGroup, kKey), TestToken());
    EXPECT_EQ(reopened.Get(QStringLiteral("Other"), kKey), QString::fromUtf8("second \"value\" é"));
    EXPECT_TRUE(reopened.Get(kGroup, QStringLiteral("username")).isEmpty());
    EXPECT_EQ(Mode(store.FilePath()), 0600u);
    EXPECT_EQ(Mode(FileSecretStore::DefaultFolder()), 0700u);

    // The preferences of the same account live in the ordinary settings file.
    {
        QSettings preferences(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
            QStringLiteral("tolvan3"));
        preferences.setValue(QStringLiteral("Flickr/username"), QStringLiteral("someone"));
        preferences.sync();
        ASSERT_TRUE(preferences.fileName().startsWith(configHome)) << preferences.fileName().toStdString();
    }
    QStringList holders;
    QDirIterator files(configHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (Contents(path).contains(TestToken().toUtf8()))
            holders << path;
    }
    EXPECT_EQ(holders, QStringList { store.FilePath() });

    EXPECT_TRUE(store.Remove(kGroup, kKey));
    EXPECT_TRUE(store.Remove(kGroup, kKey));
    EXPECT_TRUE(store.Get(kGroup, kKey).isEmpty());
    EXPECT_EQ(store.Get(QStringLiteral("Other"), kKey), QString::fromUtf8("second \"value\" é"));
    EXPECT_FALSE(Contents(store.FilePath()).contains(TestToken().toUtf8()));
    EXPECT_EQ(Mode(store.FilePath()), 0600u);
}

TEST(FileSecretStore, TightensItsFolderAndItsFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("secrets"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    FileSecretStore store(folder);
    QFile old(store.FilePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{ not json");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(store.FilePath()).constData(), 0644), 0);

    // An unreadable file holds nothing; writing replaces it with a sound one.
    EXPECT_TRUE(store.Get(kGroup, kKey).isEmpty());
    ASSERT_TRUE(store.Set(kGroup, kKey, TestToken()));
    EXPECT_EQ(store.Get(kGroup, kKey), TestToken());
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(store.FilePath()), 0600u);
}

TEST(FileSecretStore, RefusesAFolderReachedThroughALink)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString link = home.filePath(QStringLiteral("secrets"));
    ASSERT_TRUE(QFile::link(elsewhere, link));

    FileSecretStore store(link);
    EXPECT_FALSE(store.Set(kGroup, kKey, TestToken()));
    EXPECT_FALSE(store.ErrorString().isEmpty());
    EXPECT_FALSE(store.ErrorString().contains(TestToken()));
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(FileSecretStore, ReadsOnlyGroupsOfTexts)
{
    const QJsonObject entries = FileSecretStore::ParseSecrets(
        R"({"Flickr": {"token": "t", "count": 3}, "loose": "x", "empty": {}, "list": [1]})");
    EXPECT_EQ(entries.keys(), QStringList { "Flickr" });
    EXPECT_EQ(entries.value("Flickr").toObject().keys(), QStringList { "token" });
    EXPECT_TRUE(FileSecretStore::ParseSecrets("[1, 2]").isEmpty());
    EXPECT_TRUE(FileSecretStore::ParseSecrets("").isEmpty());
}

TEST(FileSecretStore, AWriteThatDoesNotFitKeepsTheStoredEntries)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    FileSecretStore store(home.filePath(QStringLiteral("secrets")));
    ASSERT_TRUE(store.Set(kGroup, kKey, TestToken()));
    const QByteArray old = Contents(store.FilePath());

    bool stored = true;
    {
        // Room for less than the old file: a full disk, as far as the store can tell.
        const FileSizeCap cap(static_cast<rlim_t>(old.size() / 2));
        stored = store.Set(QStringLiteral("Other"), kKey, QString(400, QLatin1Char('v')));
    }
    EXPECT_FALSE(stored);
    EXPECT_TRUE(store.ErrorString().contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << store.ErrorString().toStdString();
    EXPECT_EQ(Contents(store.FilePath()), old);
    EXPECT_EQ(FileSecretStore(home.filePath(QStringLiteral("secrets"))).Get(kGroup, kKey), TestToken());
}

TEST(FileSecretStore, AFileOfMoreThanOneMebibyteIsNotOurs)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    FileSecretStore store(home.path());
    const QByteArray entries = R"({"Flickr": {"token": "t"}})";
    // Blanks after the document keep it valid at any size.
    for (const qint64 size : { qint64(1) << 20, (qint64(1) << 20) + 1 }) {
        QFile file(store.FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entries + QByteArray(static_cast<int>(size - entries.size()), ' '));
        file.close();
        ASSERT_EQ(QFileInfo(store.FilePath()).size(), size);
        EXPECT_EQ(store.Get(kGroup, kKey), size <= (1 << 20) ? QStringLiteral("t") : QString()) << size;
    }
}

} // namespace
