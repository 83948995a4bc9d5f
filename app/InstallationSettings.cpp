// Reading and checking the installation's configuration file.
#include "app/InstallationSettings.h"

#include "app/ProductIdentity.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <QVariant>

// Turns the text of an INI file into checked settings and hands them out one by one. Each value
// goes through TextValue and then a checker for its form, which gives an empty string for anything
// that does not fit, so callers test for empty rather than for errors. The getters at the end keep
// no state: each call reads the file again. Only the domain and the manual's address have a
// fallback; the photo-sharing values stay empty.
const char* const kInstallationFileName = "installation.ini";
const char* const kProductGroup = "Product";
const char* const kDomainKey = "Domain";
const char* const kManualAddressKey = "ManualAddress";
const char* const kPhotoSharingGroup = "PhotoSharing";
const char* const kApiKeyKey = "ApiKey";
const char* const kSharedSecretKey = "SharedSecret";
const char* const kGroupIdKey = "GroupId";

namespace {

const char* const kExampleDomain = "example.com";
// The translation context of the manual's address, shared with the product's names.
const char* const kManualContext = "BaseGraphicsApplication";

// The value as text; a list (an INI value with a comma) or anything else is no usable value.
QString TextValue(const QSettings& file, const char* key)
{
    // The key is looked up in the group open at that moment. A missing key gives an invalid
    // variant, which fails the type test below and so also reads as empty.
    const QVariant value = file.value(QLatin1String(key));
    return value.type() == QVariant::String ? value.toString().trimmed() : QString();
}

QString Matching(const QString& text, const QRegularExpression& form)
{
    // hasMatch also accepts a match inside the text, so each pattern must carry its own ^ and $ to
    // check the whole value.
    return form.match(text).hasMatch() ? text : QString();
}

QString DomainFromText(const QString& text)
{
    // The lookahead bounds the whole name, the rest each label: 1 to 63 characters with no hyphen
    // at either end. "a-b.example" passes; "-a.example" and "a.example." do not.
    static const QRegularExpression form(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return Matching(text, form).toLower();
}

QString AddressFromText(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QString();
    return url.toString();
}

QString HexFromText(const QString& text, int digits)
{
    // Built on each call because the length varies: 32 digits give "^[0-9A-Fa-f]{32}$".
    const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{%1}$").arg(digits));
    return Matching(text, form).toLower();
}

QString GroupIdFromText(const QString& text)
{
    // Unlike the domain and the hexadecimal values, the identifier keeps its case.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9@_-]{1,64}$"));
    return Matching(text, form);
}

} // namespace

QString InstallationSettingsPath()
{
    return GetProductDataFolder() + QLatin1Char('/') + QLatin1String(kInstallationFileName);
}

InstallationSettings ReadInstallationSettings(const QString& iniPath)
{
    InstallationSettings settings;
    QSettings file(iniPath, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return settings;

    file.beginGroup(QLatin1String(kProductGroup));
    settings.domain = DomainFromText(TextValue(file, kDomainKey));
    settings.manualAddress = AddressFromText(TextValue(file, kManualAddressKey));
    // Without closing this group, the next beginGroup would nest inside it and look for
    // "Product/PhotoSharing".
    file.endGroup();

    file.beginGroup(QLatin1String(kPhotoSharingGroup));
    settings.photoSharingApiKey = HexFromText(TextValue(file, kApiKeyKey), 32);
    settings.photoSharingSharedSecret = HexFromText(TextValue(file, kSharedSecretKey), 16);
    settings.photoSharingGroupId = GroupIdFromText(TextValue(file, kGroupIdKey));
    file.endGroup();
    return settings;
}

QString GetOrganizationDomain()
{
    const QString domain = ReadInstallationSettings(InstallationSettingsPath()).domain;
    return domain.isEmpty() ? QString::fromLatin1(kExampleDomain) : domain;
}

QString GetDocumentationURL()
{
    const QString address = ReadInstallationSettings(InstallationSettingsPath()).manualAddress;
    if (!address.isEmpty())
        return address;
    return QCoreApplication::translate(kManualContext, "https://www.%1/docs/tolvan3")
        .arg(GetOrganizationDomain());
}

QString GetPhotoSharingApiKey()
{
    return ReadInstallationSettings(InstallationSettingsPath()).photoSharingApiKey;
}

QString GetPhotoSharingSharedSecret()
{
    return ReadInstallationSettings(InstallationSettingsPath()).photoSharingSharedSecret;
}

QString GetPhotoSharingGroupId()
{
    return ReadInstallationSettings(InstallationSettingsPath()).photoSharingGroupId;
}
