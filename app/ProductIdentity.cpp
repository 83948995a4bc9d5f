// Product and maker names, the product's folders and its resources.
#include "app/ProductIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

#ifndef TOLVAN_SHARE_DIR
#error "TOLVAN_SHARE_DIR names the installed product data folder"
#endif

// Outside any namespace, as the resource initialiser requires.
static void InitializeProductResourceData()
{
    Q_INIT_RESOURCE(ProductResources);
}

static void CleanUpProductResourceData()
{
    Q_CLEANUP_RESOURCE(ProductResources);
}

namespace {

const char* const kProductName = "Tolvan";
// The product folder name, the translation file base name and the preference identifier all derive
// from this string, so changing it moves all three at once.
const char* const kProductNameAndVersion = "Tolvan 3";
const char* const kCompanyName = "Quorvane";
const char* const kApplicationContext = "BaseGraphicsApplication";

// An absolute, cleaned folder path; empty for an empty path and for the file-system root, where
// nothing of ours is ever written.
QString UsableFolder(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Cleaning comes before the comparison, so a spelling such as "/usr/.." is recognised as the
    // root too.
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return cleaned == QLatin1String("/") ? QString() : cleaned;
}

QString CompanyAndProductFolder()
{
    return GetCompanyName() + QLatin1Char('/') + GetProductFolderName();
}

// Guards the count below and is held during the resource calls themselves, so a second thread
// cannot return from registering before the resources are in place.
std::mutex gResourceMutex;
int gResourceRegistrations = 0;

} // namespace

QString GetProductName()
{
    return QString::fromLatin1(kProductName);
}

QString GetTranslatedProductName(bool otherProduct)
{
    if (otherProduct)
        return QCoreApplication::translate("QObject", "Unknown");
    return QCoreApplication::translate(kApplicationContext, "Tolvan");
}

QString GetProductNameAndVersion()
{
    return QString::fromLatin1(kProductNameAndVersion);
}

QString GetProductFolderName()
{
    return GetProductNameAndVersion();
}

QString GetTranslationFileBaseName()
{
    return GetProductNameAndVersion();
}

QString GetCompanyName()
{
    return QString::fromLatin1(kCompanyName);
}

QString MakeIdentifier(const QString& text)
{
    // Compiled once, on the first call. Without the Unicode option \d matches ASCII digits only,
    // and accented letters are dropped rather than converted.
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^a-zA-Z\\d]"));
    QString identifier = text;
    identifier.remove(notAlphanumeric);
    return identifier.toLower();
}

QString GetApplicationIdentifier()
{
    return MakeIdentifier(GetProductNameAndVersion());
}

QString GetFactoryDefaultCategory()
{
    return QString();
}

QString GetFactoryDefaultSettingName()
{
    return QCoreApplication::translate(kApplicationContext, "Factory Default");
}

QString GetCopyrightText()
{
    return QCoreApplication::translate(kApplicationContext,
        "Copyright \u00a9 2025 Quorvane. All rights reserved. Tolvan is a trademark of Quorvane.");
}

QString GetProductDataFolder()
{
    // Read again on each call. A variable set to an empty string counts as unset, and a relative
    // path is resolved against the current directory.
    QString folder = qEnvironmentVariable("TOLVAN_SHARE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(TOLVAN_SHARE_DIR);
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString GetSystemApplicationSupportFolder()
{
    const QString data = GetProductDataFolder();
    const QString tail = QLatin1Char('/') + CompanyAndProductFolder();
    // "/usr/share/Quorvane/Tolvan 3" gives "/usr/share". The size test rejects a path that
    // consists of the tail alone, which would leave an empty prefix.
    if (!data.endsWith(tail) || data.size() == tail.size())
        return QString();
    return data.left(data.size() - tail.size());
}

QString GetUserApplicationSupportFolder()
{
    const QString folder
        = UsableFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be created
    // ends here.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return folder;
}

QString GetUserProductDataFolder()
{
    const QString root = GetUserApplicationSupportFolder();
    if (root.isEmpty())
        return QString();
    const QString folder = root + QLatin1Char('/') + CompanyAndProductFolder();
    return QDir().mkpath(folder) ? folder : QString();
}

void RegisterProductResources()
{
    std::lock_guard<std::mutex> lock(gResourceMutex);
    // Only the step from 0 to 1 loads the resources; nested calls just raise the count.
    if (gResourceRegistrations++ == 0)
        InitializeProductResourceData();
}

void UnregisterProductResources()
{
    std::lock_guard<std::mutex> lock(gResourceMutex);
    // The count is tested before it is lowered, so a surplus call does nothing and the count
    // cannot become negative.
    if (gResourceRegistrations > 0 && --gResourceRegistrations == 0)
        CleanUpProductResourceData();
}
