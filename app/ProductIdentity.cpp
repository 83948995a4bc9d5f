// Product and maker names.
#include "app/ProductIdentity.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const char* const kProductName = "Tolvan";
const char* const kProductNameAndVersion = "Tolvan 3";
const char* const kCompanyName = "Quorvane";
const char* const kApplicationContext = "BaseGraphicsApplication";

} // namespace

QString GetProductName() { return QString::fromLatin1(kProductName); }

QString GetTranslatedProductName(bool otherProduct)
{
    if (otherProduct)
        return QCoreApplication::translate("QObject", "Unknown");
    return QCoreApplication::translate(kApplicationContext, "Tolvan");
}

QString GetProductNameAndVersion() { return QString::fromLatin1(kProductNameAndVersion); }

QString GetProductFolderName() { return GetProductNameAndVersion(); }

QString GetTranslationFileBaseName() { return GetProductNameAndVersion(); }

QString GetCompanyName() { return QString::fromLatin1(kCompanyName); }

QString MakeIdentifier(const QString& text)
{
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^a-zA-Z\\d]"));
    QString identifier = text;
    identifier.remove(notAlphanumeric);
    return identifier.toLower();
}

QString GetApplicationIdentifier() { return MakeIdentifier(GetProductNameAndVersion()); }

QString GetFactoryDefaultCategory() { return QString(); }

QString GetFactoryDefaultSettingName() { return QCoreApplication::translate(kApplicationContext, "Factory Default"); }
