// The upgrade of the previous major version's user settings.
#include "settings/SettingsUpgrade.h"

#include "app/ProductIdentity.h"
#include "base/ConsoleWriter.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "filter/Filter.h"
#include "filter/LegacySettingImport.h"
#include "filter/SystemLocale.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParameterKeys;

namespace {

const QString kImportedPreference = QLatin1String(PreferenceKeys::kFilterDialogGroup) + QLatin1Char('/')
    + QLatin1String(PreferenceKeys::kUserSettingsImported);

enum class SourceStatus { Read, CannotOpen, TooLarge };

// The whole file, when it is a regular file of at most kMaxLegacySettingSize bytes.
SourceStatus ReadSource(const QString& path, QByteArray& bytes)
{
    // Non-blocking, so that a FIFO among the old settings cannot hang the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return SourceStatus::CannotOpen;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return SourceStatus::CannotOpen;
    }
    if (info.st_size > kMaxLegacySettingSize) {
        ::close(fd);
        return SourceStatus::TooLarge;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return SourceStatus::CannotOpen;
    }
    // The file may have grown since fstat.
    bytes = file.read(kMaxLegacySettingSize + 1);
    if (file.error() != QFileDevice::NoError)
        return SourceStatus::CannotOpen;
    return bytes.size() > kMaxLegacySettingSize ? SourceStatus::TooLarge : SourceStatus::Read;
}

// One file of a report list: a blank, the name and a line break. File names are outside text, so
// they are escaped before they join the markup.
QString ListEntry(const QString& fileName)
{
    return QLatin1Char(' ') + fileName.toHtmlEscaped() + QStringLiteral("<br>");
}

// The import's lines as one line of the diagnostic log.
QString OneLine(const QString& lines)
{
    QString line = lines.trimmed();
    line.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return line;
}

QString LocalizedText(const FilterParameters& parameters, int key, const QString& locale)
{
    return parameters.value(key).toMap().value(locale).toString();
}

} // namespace

bool UserSettingsImported()
{
    return ReadBoolPreference(QSettings(), kImportedPreference, false);
}

void SetUserSettingsImported(bool imported)
{
    WritePreferences(
        [imported](QSettings& preferences) { preferences.setValue(kImportedPreference, imported); });
}

bool UpgradeSettingsFolder(const Filter* filter, const QString& folderName, QString& report)
{
    if (!filter)
        return false;
    const QString shortName = filter->ShortName();
    const bool alreadyImported = UserSettingsImported();

    // Every document is converted over the defaults and the factory's default setting.
    FilterParameters base = MakeDefaultImageParameters();
    filter->GetDefaultParameters(base);
    SettingsFile::Read(SettingFilePath(GetFactoryDefaultCategory(), GetFactoryDefaultSettingName(),
                           FactorySettingsRoot(), shortName),
        base);

    const QString legacyPath = filter->LegacySettingsFolder(folderName);
    QDir legacyFolder;
    QStringList fileNames;
    QString userRoot;
    if (!legacyPath.isEmpty()) {
        legacyFolder.setPath(legacyPath);
        // The user root is asked for (and so created) only when there is something to convert.
        if (legacyFolder.exists())
            userRoot = UserSettingsRoot();
        if (!userRoot.isEmpty())
            fileNames
                = legacyFolder.entryList(QStringList { QStringLiteral("*.f1s") }, QDir::Files, QDir::Name);
    }

    QString failed;
    QString upgraded;
    for (const QString& fileName : fileNames) {
        QDir().mkpath(userRoot + QLatin1Char('/') + shortName);

        const QString source = legacyFolder.absolutePath() + QLatin1Char('/') + fileName;
        QByteArray bytes;
        const SourceStatus status = ReadSource(source, bytes);
        if (status != SourceStatus::Read) {
            QV_WriteToConsole(status == SourceStatus::TooLarge
                    ? QStringLiteral("Could not open original file %1: it is larger than 1 MiB").arg(source)
                    : QStringLiteral("Could not open original file %1").arg(source));
            failed += ListEntry(fileName);
            continue;
        }

        FilterParameters converted = base;
        QString error;
        const bool imported
            = filter->ImportLegacySetting(DecodeLegacySettingDocument(bytes), converted, error);
        filter->AfterLegacyImport(converted, folderName);
        if (!imported) {
            QV_WriteToConsole(QStringLiteral("%1: %2").arg(source, OneLine(error)));
            failed += ListEntry(fileName);
            continue;
        }

        // The names the setting has in the user's language; no other language stands in for them.
        const QString locale = GetSystemLocaleName();
        const QString target = SettingFilePath(LocalizedText(converted, kLocalizedCategoryNames, locale),
            LocalizedText(converted, kLocalizedSettingNames, locale), userRoot, shortName);
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink())
            continue; // converted before, or a setting of the user's own: never replaced
        QString reason;
        if (SettingsFile::Write(target, converted, shortName, &reason)) {
            upgraded += ListEntry(fileName);
        } else {
            QV_WriteToConsole(QStringLiteral("Error while writing file %1: %2").arg(target, reason));
            failed += ListEntry(fileName);
        }
    }

    const QString header = QCoreApplication::translate(
        "PreferencesDialog", "<p style=\"font-size : large;\">Results for folder \"%1\":</p>")
                               .arg(folderName.toHtmlEscaped());
    if (!failed.isEmpty()) {
        report += header;
        report += (alreadyImported
                ? QCoreApplication::translate("PreferencesDialog",
                    "<p style=\"font-size : large;\">The following settings could not be "
                    "upgraded:</p><br>%1<br>")
                : QCoreApplication::translate("PreferencesDialog",
                    "<p style=\"font-size : large;\">The automated settings upgrader failed on "
                    "the following settings:</p><br>%1<br>"))
                      .arg(failed);
    }
    if (!upgraded.isEmpty()) {
        report += header;
        report += (alreadyImported
                ? QCoreApplication::translate("PreferencesDialog",
                    "<p style=\"font-size : large;\">The following settings were upgraded "
                    "successfully:</p><br>%1<br>")
                : QCoreApplication::translate("PreferencesDialog",
                    "<p style=\"font-size : large;\">The following settings were automatically "
                    "upgraded:</p><br>%1<br>"))
                      .arg(upgraded);
    } else if (alreadyImported) {
        report += header;
        report += QCoreApplication::translate(
            "PreferencesDialog", "<p style=\"font-size : large;\">No new settings were found.</p>");
    }
    return !upgraded.isEmpty();
}

bool UpgradeSettingsFolders(const Filter* filter, QString& report)
{
    if (!filter)
        return false;
    // An installed factory default that cannot be read is said once, before the folders' results:
    // the settings are then converted over the defaults alone.
    const QString factoryDefault = SettingFilePath(GetFactoryDefaultCategory(),
        GetFactoryDefaultSettingName(), FactorySettingsRoot(), filter->ShortName());
    FilterParameters probe;
    if (!factoryDefault.isEmpty() && QFileInfo::exists(factoryDefault) && !SettingsFile::Read(factoryDefault, probe))
        report += QCoreApplication::translate("PreferencesDialog",
            "<p style=\"font-size : large;\">The factory default setting \"%1\" cannot be read; the defaults "
            "are used in its place.</p>")
                      .arg(QDir::toNativeSeparators(factoryDefault).toHtmlEscaped());
    bool written = false;
    const QStringList names = filter->LegacyFilterNames();
    for (const QString& name : names) {
        if (UpgradeSettingsFolder(filter, name, report))
            written = true;
    }
    SetUserSettingsImported(true);
    return written;
}
