// Addresses of the photo-sharing service, read from the installation's configuration file.
#pragma once

#include <QString>
#include <QUrl>

// Where the client sends its requests. Each service address is a scheme and host (and port);
// the client adds the fixed paths. An empty address counts as missing.
struct PhotoServiceEndpoints {
    QUrl rest;
    QUrl authorization;
    QUrl upload;
    // The "Host" header of uploads.
    QString uploadHost;

    // True when all four values are present.
    bool IsComplete() const;
};

struct PhotoServiceSettings {
    PhotoServiceEndpoints endpoints;
    // The service's web site, for links shown to the user.
    QUrl webSite;
};

// The group of the installation file that holds the photo-sharing values, and its keys. The same
// group holds "ApiKey", "SharedSecret" and "GroupId", which the product identity reads.
extern const char* const kPhotoServiceGroup;
extern const char* const kRestEndpointKey;
extern const char* const kAuthorizationEndpointKey;
extern const char* const kUploadEndpointKey;
extern const char* const kUploadHostKey;
extern const char* const kWebSiteKey;

// Reads the addresses from the INI file at iniPath. A missing file, key or unusable value reads
// as empty: see ServiceEndpointFromText, ValidHostHeader and the web site's http(s) form.
PhotoServiceSettings ReadPhotoServiceSettings(const QString& iniPath);

// The service address written in text, reduced to scheme, host and port, or an empty URL when it
// is not usable: https with a host, or plain http only to a loopback host (127.0.0.0/8, ::1,
// "localhost"), so that a token or a signature never crosses the network unencrypted. User
// information, a query, a fragment or a path other than "/" make it unusable too.
QUrl ServiceEndpointFromText(const QString& text);
// The same test for an address already parsed.
bool IsUsableServiceEndpoint(const QUrl& endpoint);

// The text when it is a plain host name or address with an optional port, else empty: a value
// that could carry a line break into the request is never sent as a header.
QString ValidHostHeader(const QString& text);
