// Addresses of the photo-sharing service.
#include "share/PhotoServiceSettings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

// Reads the service's addresses from an INI file and lets through only values of an accepted form.
// ReadPhotoServiceSettings passes each text to the check for its kind: service endpoints, the
// upload host header or the web site. A rejected value becomes empty instead of raising an error,
// so callers learn of a gap through IsComplete, which leaves the web site out.
const char* const kPhotoServiceGroup = "PhotoSharing";
const char* const kRestEndpointKey = "RestEndpoint";
const char* const kAuthorizationEndpointKey = "AuthorizationEndpoint";
const char* const kUploadEndpointKey = "UploadEndpoint";
const char* const kUploadHostKey = "UploadHost";
const char* const kWebSiteKey = "WebSite";

namespace {

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; another host name gives a null address and is refused
    // without a DNS lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Looser than the endpoint check: a path, a query and plain http to any host are kept, as this
// address only serves links.
QUrl WebSiteFromText(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QUrl();
    return url;
}

} // namespace

bool PhotoServiceEndpoints::IsComplete() const
{
    return !rest.isEmpty() && !authorization.isEmpty() && !upload.isEmpty() && !uploadHost.isEmpty();
}

bool IsUsableServiceEndpoint(const QUrl& endpoint)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return false;
    if (!endpoint.userInfo().isEmpty() || endpoint.hasQuery() || endpoint.hasFragment())
        return false;
    if (!endpoint.path().isEmpty() && endpoint.path() != QLatin1String("/"))
        return false;
    const QString scheme = endpoint.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && IsLoopbackHost(endpoint.host());
}

QUrl ServiceEndpointFromText(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!IsUsableServiceEndpoint(url))
        return QUrl();
    QUrl endpoint;
    endpoint.setScheme(url.scheme().toLower());
    endpoint.setHost(url.host());
    // QUrl reports -1 when no port is written, and setting -1 leaves the port unset.
    endpoint.setPort(url.port());
    return endpoint;
}

QString ValidHostHeader(const QString& text)
{
    // Either a bracketed IPv6 address or a name of letters, digits, dots and hyphens, then up to
    // five port digits. The port's range is not checked.
    static const QRegularExpression hostAndPort(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$"));
    return hostAndPort.match(text).hasMatch() ? text : QString();
}

PhotoServiceSettings ReadPhotoServiceSettings(const QString& iniPath)
{
    PhotoServiceSettings settings;
    QSettings file(iniPath, QSettings::IniFormat);
    // A file that cannot be read or parsed gives all values empty; one that does not exist is no
    // error to QSettings and ends the same way through its absent keys.
    if (file.status() != QSettings::NoError)
        return settings;
    file.beginGroup(QLatin1String(kPhotoServiceGroup));
    // A value with a comma reads as a list in INI files; such a value is never a usable address.
    const auto text = [&file](const char* key) {
        const QVariant value = file.value(QLatin1String(key));
        return value.type() == QVariant::String ? value.toString() : QString();
    };
    settings.endpoints.rest = ServiceEndpointFromText(text(kRestEndpointKey));
    settings.endpoints.authorization = ServiceEndpointFromText(text(kAuthorizationEndpointKey));
    settings.endpoints.upload = ServiceEndpointFromText(text(kUploadEndpointKey));
    // Trimmed first because the pattern accepts no surrounding spaces.
    settings.endpoints.uploadHost = ValidHostHeader(text(kUploadHostKey).trimmed());
    settings.webSite = WebSiteFromText(text(kWebSiteKey));
    return settings;
}
