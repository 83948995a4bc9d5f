// The upgrade of the previous version's settings through the real reader and writer, in temporary
// data, configuration and factory folders: which files are written, which are skipped, the exact
// report and the preference that records the run.
#include "settings/SettingsUpgrade.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "filter/LegacySettingImport.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

// Runs UpgradeSettingsFolders on files in a temporary home and checks its return value, its
// report, its log on stderr and the files in the user's folder. The fixture redirects the data,
// configuration and factory folders, creates the general filter, asks it for the user and legacy
// folders and writes a factory default. A test then fills the legacy folder and runs the upgrade.
// The stored imported flag decides the wording: while it is unset the run counts as automatic, and
// once it is set the run answers as if started from the button.
const QString kFixtures = QStringLiteral(TOLVAN_TEST_DATA_DIR "/legacy/");
// Opens each section of a report, so a report with two sections holds it twice.
const QString kHeader = QStringLiteral("<p style=\"font-size : large;\">Results for folder \"Tolvan\":</p>");

class SettingsUpgradeTest : public testing::Test {
protected:
    // The order matters: the environment and the QSettings path are changed before the filter is
    // created and asked for its folders, so that paths worked out from them lie under home.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const QString config = home.filePath(QStringLiteral("config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // setPath affects only QSettings objects created afterwards, so it has to come before
        // anything opens the preferences.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        // A QSettings object made without arguments builds its file name from these two names.
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));

        const QString factoryRoot = home.filePath(QStringLiteral("factory"));
        ASSERT_TRUE(QDir().mkpath(factoryRoot + QStringLiteral("/Tolvan")));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));

        generalFilter = CreateGeneralFilter(nullptr, 0);
        // A fatal failure here ends SetUp and skips the test body, so nothing below goes through
        // gGeneralFilter without a filter.
        ASSERT_NE(generalFilter, nullptr);
        userFolder = gGeneralFilter->UserSettingsFolder() + QStringLiteral("/Tolvan/");
        legacyFolder = gGeneralFilter->GetFilter()->LegacySettingsFolder(QStringLiteral("Tolvan"));

        // The factory default, named in two languages, with a description and a grain amount of its own.
        FilterParameters factory = ProductDefaults();
        // A known amount that can be followed through the conversion: the Soft setting is later
        // expected to hold 40, twice this.
        factory.insert(kGrainAmount, 20);
        // en_US is the locale the fixture injects; the de_DE entry is there to show what happens
        // to texts in other languages.
        factory.insert(kLocalizedSettingNames,
            QVariantMap { { QStringLiteral("en_US"), QStringLiteral("Factory Default") },
                { QStringLiteral("de_DE"), QStringLiteral("Werkseinstellung") } });
        factory.insert(kLocalizedCategoryNames,
            QVariantMap { { QStringLiteral("en_US"), QString() }, { QStringLiteral("de_DE"), QString() } });
        factory.insert(kLocalizedDescriptions,
            QVariantMap { { QStringLiteral("en_US"), QStringLiteral("Balanced for most photographs") },
                { QStringLiteral("de_DE"), QStringLiteral("Ausgewogen") } });
        ASSERT_TRUE(SettingsFile::Write(
            factoryRoot + QStringLiteral("/Tolvan/Factory Default.f1s"), factory, QStringLiteral("Tolvan")));
    }

    // Runs before the members are destroyed, so the filter goes while the temporary folders and
    // the injected locale are still there.
    void TearDown() override
    {
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
    }

    // SetUp leaves the legacy folder uncreated, so a test that never calls this runs without one.
    // The names are appended directly, so legacyFolder has to end in a slash. QFile::copy does not
    // overwrite, so a name can be added only once per test.
    void AddLegacyFixtures(const QStringList& names)
    {
        ASSERT_TRUE(QDir().mkpath(legacyFolder));
        for (const QString& name : names)
            ASSERT_TRUE(QFile::copy(kFixtures + name, legacyFolder + name)) << name.toStdString();
    }

    // The user setting read back through the current reader over the defaults.
    FilterParameters ReadUserSetting(const QString& fileName)
    {
        FilterParameters map = ProductDefaults();
        EXPECT_TRUE(SettingsFile::Read(userFolder + fileName, map)) << fileName.toStdString();
        return map;
    }

    // Hidden entries are listed too, so a temporary file left behind by the writer would break the
    // comparisons. A folder that does not exist gives an empty list.
    QStringList UserFiles() const { return FolderEntries(userFolder); }

    QTemporaryDir home;
    IGeneralFilter* generalFilter = nullptr;
    QString userFolder;
    QString legacyFolder;
    // Built before SetUp runs, so the filter and the factory default are already made under en_US.
    // Being declared last, it is the first member destroyed and puts the previous source back.
    const ScopedSystemLocale locale { QStringLiteral("en_US") };
};

TEST_F(SettingsUpgradeTest, AutomaticRunWithoutPreviousFolderIsSilent)
{
    // The unset flag is what makes the first run an automatic one.
    ASSERT_FALSE(UserSettingsImported());
    QString report;
    EXPECT_FALSE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    EXPECT_EQ(report, QString());
    EXPECT_EQ(UserFiles(), QStringList());
    // The flag is set even though there was nothing to upgrade, which is why the next run, with
    // the same empty folders, does report.
    EXPECT_TRUE(UserSettingsImported());

    // A run from the button afterwards says that nothing new was found.
    EXPECT_FALSE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    EXPECT_EQ(
        report, kHeader + QStringLiteral("<p style=\"font-size : large;\">No new settings were found.</p>"));
}

TEST_F(SettingsUpgradeTest, AFactoryDefaultThatCannotBeReadIsReportedOnce)
{
    const QString factoryDefault = home.filePath(QStringLiteral("factory/Tolvan/Factory Default.f1s"));
    QFile factory(factoryDefault);
    ASSERT_TRUE(factory.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The document breaks off inside a tag, so no XML reader can accept it.
    factory.write("<?xml version=\"1.0\"?><setting set=");
    // Closing flushes the buffered bytes, so the upgrade sees the broken document and not an empty
    // file.
    factory.close();
    QString report;
    UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report);
    // With no legacy folder the automatic run adds nothing else, so this message is the whole
    // report; a repeated message would fail the comparison.
    EXPECT_EQ(report,
        QStringLiteral("<p style=\"font-size : large;\">The factory default setting \"%1\" cannot be read; the "
                       "defaults are used in its place.</p>")
            .arg(factoryDefault));
}

TEST_F(SettingsUpgradeTest, AutomaticRunReportsFailedAndUpgradedFiles)
{
    AddLegacyFixtures(
        { QStringLiteral("Soft.f1s"), QStringLiteral("Broken.f1s"), QStringLiteral("Hard.f1s") });
    // Neither settings nor hidden files: ignored.
    ASSERT_TRUE(QDir().mkpath(legacyFolder + QStringLiteral("Folder.f1s")));
    // Both this copy and the next hold a document that does upgrade, so picking one up by mistake
    // would show in the report.
    ASSERT_TRUE(
        QFile::copy(kFixtures + QStringLiteral("Soft.f1s"), legacyFolder + QStringLiteral(".Hidden.f1s")));
    ASSERT_TRUE(
        QFile::copy(kFixtures + QStringLiteral("Soft.f1s"), legacyFolder + QStringLiteral("Soft.txt")));

    QString report;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    const std::string log = testing::internal::GetCapturedStderr();

    // Failures come before successes, each section under its own header. The names are in
    // alphabetical order, although the fixtures were added as Soft, Broken, Hard.
    EXPECT_EQ(report,
        kHeader
            + QStringLiteral("<p style=\"font-size : large;\">The automated settings upgrader failed on the "
                             "following settings:</p><br> Broken.f1s<br><br>")
            + kHeader
            + QStringLiteral("<p style=\"font-size : large;\">The following settings were automatically "
                             "upgraded:</p><br> Hard.f1s<br> Soft.f1s<br><br>"));
    // The new file name comes from the category and name inside the document: Portraits and Soft
    // give Portraits__Soft.f1s, while Hard has no category and gets no prefix.
    EXPECT_EQ(
        UserFiles(), (QStringList { QStringLiteral("Hard.f1s"), QStringLiteral("Portraits__Soft.f1s") }));
    EXPECT_EQ(log,
        (legacyFolder + QStringLiteral("Broken.f1s: Error found while trying to read setting\n"))
            .toStdString());
    // One failed file does not keep the flag unset, so a later run is no longer automatic.
    EXPECT_TRUE(UserSettingsImported());
}

TEST_F(SettingsUpgradeTest, ConvertedSettingsReadBackWithTheFactoryDefaultsOtherTexts)
{
    AddLegacyFixtures({ QStringLiteral("Soft.f1s"), QStringLiteral("Hard.f1s") });
    QString report;
    ASSERT_TRUE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));

    const FilterParameters soft = ReadUserSetting(QStringLiteral("Portraits__Soft.f1s"));
    EXPECT_EQ(GetStringParameter(soft, kSettingName), QStringLiteral("Soft"));
    EXPECT_EQ(GetStringParameter(soft, kSettingCategory), QStringLiteral("Portraits"));
    // No description of its own: the factory default's travels with it.
    EXPECT_EQ(GetStringParameter(soft, kSettingDescription), QStringLiteral("Balanced for most photographs"));
    // The old setting replaces only the en_US name; the German one is still the factory default's,
    // although it names another setting.
    EXPECT_EQ(soft.value(kLocalizedSettingNames).toMap().value(QStringLiteral("de_DE")),
        QStringLiteral("Werkseinstellung"));
    EXPECT_EQ(soft.value(kLocalizedDescriptions).toMap().value(QStringLiteral("de_DE")),
        QStringLiteral("Ausgewogen"));
    EXPECT_EQ(soft.value(kSharpenAmount), QVariant(24));
    EXPECT_EQ(soft.value(kOutputSharpeningMethod), QVariant(3));
    EXPECT_EQ(soft.value(kRetargetMethod), QVariant(kResize));
    EXPECT_EQ(soft.value(kGrainAmount), QVariant(40)); // the factory default's 20, doubled

    const FilterParameters hard = ReadUserSetting(QStringLiteral("Hard.f1s"));
    EXPECT_EQ(GetStringParameter(hard, kSettingName), QStringLiteral("Hard"));
    EXPECT_EQ(GetStringParameter(hard, kSettingCategory), QString());
    EXPECT_EQ(GetStringParameter(hard, kSettingDescription), QStringLiteral("Crisp edges"));
    EXPECT_EQ(hard.value(kResizeUnit), QVariant(2));
    EXPECT_EQ(hard.value(kWidth), QVariant(1500.0));

    // What the file holds: the user's state is left out, the product's own keys are in.
    const QByteArray bytes = FileBytes(userFolder + QStringLiteral("Hard.f1s"));
    EXPECT_TRUE(bytes.contains("filter=\"Tolvan\""));
    // The key is a number, so the search is for its decimal digits anywhere in the file.
    EXPECT_FALSE(bytes.contains(QByteArray::number(kIsUserSetting)));
}

TEST_F(SettingsUpgradeTest, ExistingSettingsAreSkippedAndListedNowhere)
{
    ASSERT_TRUE(QDir().mkpath(userFolder));
    // The content is no setting at all, which shows that an existing file is skipped because it is
    // there, whatever it holds.
    ASSERT_TRUE(WriteBytes(userFolder + QStringLiteral("Portraits__Soft.f1s"), "the user's own"));
    AddLegacyFixtures({ QStringLiteral("Soft.f1s"), QStringLiteral("Hard.f1s") });
    // With the flag set, the report says "upgraded successfully" where an automatic run says
    // "automatically upgraded".
    SetUserSettingsImported(true);

    QString report;
    // True because Hard is new; the skipped Soft appears in neither the successes nor the
    // failures.
    EXPECT_TRUE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    EXPECT_EQ(report,
        kHeader
            + QStringLiteral("<p style=\"font-size : large;\">The following settings were upgraded "
                             "successfully:</p><br> Hard.f1s<br><br>"));
    EXPECT_EQ(FileBytes(userFolder + QStringLiteral("Portraits__Soft.f1s")), QByteArray("the user's own"));

    // Everything is there now: a second run finds nothing new.
    report.clear();
    EXPECT_FALSE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    EXPECT_EQ(
        report, kHeader + QStringLiteral("<p style=\"font-size : large;\">No new settings were found.</p>"));
}

TEST_F(SettingsUpgradeTest, UnreadableAndUnwritableFilesFail)
{
    AddLegacyFixtures({ QStringLiteral("Soft.f1s") });
    // Over 1 MiB: not read at all, however well formed.
    QByteArray large = FileBytes(kFixtures + QStringLiteral("Hard.f1s"));
    // Blanks after the root element are legal XML, so the size is the only reason left to refuse
    // this file.
    large.append(QByteArray(SettingsFile::kMaxFileSize, ' '));
    ASSERT_TRUE(WriteBytes(legacyFolder + QStringLiteral("Large.f1s"), large));
    // A file where the user's settings folder belongs: nothing can be written.
    ASSERT_TRUE(WriteBytes(QDir::cleanPath(userFolder), "not a folder"));
    SetUserSettingsImported(true);

    QString report;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    const std::string log = testing::internal::GetCapturedStderr();
    // Soft fails when written and Large when read, yet both share one list. Since nothing was
    // upgraded, the second section says so and the call returns false.
    EXPECT_EQ(report,
        kHeader
            + QStringLiteral("<p style=\"font-size : large;\">The following settings could not be "
                             "upgraded:</p><br> Large.f1s<br> Soft.f1s<br><br>")
            + kHeader + QStringLiteral("<p style=\"font-size : large;\">No new settings were found.</p>"));
    // Opening a path below a plain file fails with ENOTDIR. Its text is taken from strerror, so
    // the check does not depend on the language of the system.
    EXPECT_EQ(log,
        (QStringLiteral("Could not open original file %1Large.f1s: it is larger than 1 MiB\n"
                        "Error while writing file %2Portraits__Soft.f1s: %3\n")
                .arg(legacyFolder, userFolder, QString::fromLocal8Bit(std::strerror(ENOTDIR))))
            .toStdString());
}

TEST_F(SettingsUpgradeTest, DocumentsKeepTheirNamesUnderTheCLocale)
{
    // Nests inside the fixture's own locale: when the test ends, this object puts the en_US source
    // back before the fixture restores the earlier one.
    const ScopedSystemLocale cLocale(QStringLiteral("C"));
    AddLegacyFixtures({ QStringLiteral("Soft.f1s"), QStringLiteral("Hard.f1s") });
    QString report;
    EXPECT_TRUE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    // The factory default has texts for en_US and de_DE but none for C; the file names must still
    // be the same as under en_US.
    EXPECT_EQ(
        UserFiles(), (QStringList { QStringLiteral("Hard.f1s"), QStringLiteral("Portraits__Soft.f1s") }));
}

TEST_F(SettingsUpgradeTest, NamesOfTheFilesAreEscapedInTheReport)
{
    ASSERT_TRUE(QDir().mkpath(legacyFolder));
    // The content cannot be read as a setting, so the name is sure to be listed, here among the
    // failures.
    ASSERT_TRUE(WriteBytes(legacyFolder + QStringLiteral("<b>R&D.f1s"), "not a document"));
    QString report;
    testing::internal::CaptureStderr();
    UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report);
    // The log is not compared, but the capture has to be ended, since googletest allows only one
    // at a time for stderr.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report.contains(QStringLiteral("<br> &lt;b&gt;R&amp;D.f1s<br>"))) << report.toStdString();
}

// The largest old setting that is read is 1 MiB exactly; one byte more is refused unread.
TEST_F(SettingsUpgradeTest, AnOldSettingOfTheLargestSizeIsUpgradedAndOneByteMoreIsNot)
{
    ASSERT_TRUE(QDir().mkpath(legacyFolder));
    // Pads a fixture to an exact size with an XML comment, which may follow the root element. The
    // opening "<!--" is already counted in document.size(), so only the 3 bytes of "-->" are
    // subtracted. For a fixture of 1000 bytes and a size of 1048576, 1048576 - 1004 - 3 = 1047569
    // filler bytes are added, and 1004 + 1047569 + 3 is 1048576 again.
    const auto padded = [](const QString& fixture, qint64 size) {
        QByteArray document = FileBytes(kFixtures + fixture);
        document.append("<!--");
        document.append(QByteArray(static_cast<int>(size - document.size() - 3), 'x'));
        document.append("-->");
        EXPECT_EQ(document.size(), size);
        return document;
    };
    ASSERT_TRUE(
        WriteBytes(legacyFolder + QStringLiteral("Hard.f1s"), padded("Hard.f1s", kMaxLegacySettingSize)));
    // Still well formed, so the one byte over the limit is all that can make it fail.
    ASSERT_TRUE(
        WriteBytes(legacyFolder + QStringLiteral("Soft.f1s"), padded("Soft.f1s", kMaxLegacySettingSize + 1)));

    QString report;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report));
    const std::string log = testing::internal::GetCapturedStderr();
    // Had Soft been converted, it would appear here as Portraits__Soft.f1s.
    EXPECT_EQ(UserFiles(), QStringList { QStringLiteral("Hard.f1s") });
    EXPECT_EQ(log,
        QStringLiteral("Could not open original file %1Soft.f1s: it is larger than 1 MiB\n")
            .arg(legacyFolder)
            .toStdString());
}

} // namespace
