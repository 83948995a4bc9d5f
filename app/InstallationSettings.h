// The installation's own small configuration file and the values read from it: the maker's web
// domain, the manual's address and the photo-sharing credentials.
#pragma once

#include <QString>

// The file is "installation.ini" in the product data folder. Groups and keys:
//   [Product]       Domain, ManualAddress
//   [PhotoSharing]  ApiKey, SharedSecret, GroupId (the photo-sharing client reads its service
//                   addresses from the same group)
// Every value is checked where it is read; a missing file, key or unusable value reads as empty.
struct InstallationSettings {
    // A host name such as "quorvane.example": letters, digits, '-' and '.', at most 253 characters.
    QString domain;
    // An absolute http or https address without user information.
    QString manualAddress;
    // 32 hexadecimal digits, lower-cased.
    QString photoSharingApiKey;
    // 16 hexadecimal digits, lower-cased. Never logged or shown.
    QString photoSharingSharedSecret;
    // The service's group identifier: letters, digits, '@', '_' and '-', at most 64 characters.
    QString photoSharingGroupId;
};

extern const char* const kInstallationFileName;
extern const char* const kProductGroup;
extern const char* const kDomainKey;
extern const char* const kManualAddressKey;
extern const char* const kPhotoSharingGroup;
extern const char* const kApiKeyKey;
extern const char* const kSharedSecretKey;
extern const char* const kGroupIdKey;

// The installation file of the current product data folder (GetProductDataFolder).
QString InstallationSettingsPath();

// Reads the file at iniPath; see InstallationSettings for what counts as usable.
InstallationSettings ReadInstallationSettings(const QString& iniPath);

// The maker's web domain: the installation file's [Product] Domain, else the reserved example
// domain "example.com".
QString GetOrganizationDomain();
// The online manual: the installation file's [Product] ManualAddress, else
// "https://www.<domain>/docs/tolvan3" (translated, so that a translation can name a localised page).
QString GetDocumentationURL();

// The photo-sharing service's application key (32 lower-case hexadecimal digits), shared secret
// (16 digits) and the maker's group, from the installation file's [PhotoSharing] group; empty
// when missing or malformed. The secret is never to be logged or shown.
QString GetPhotoSharingApiKey();
QString GetPhotoSharingSharedSecret();
QString GetPhotoSharingGroupId();
