// The installation's service addresses: what is read, and which values count as missing.
#include "share/PhotoServiceSettings.h"
#include "testing/share/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PhotoServiceSettings, UsableEndpoints)
{
    const struct {
        const char* text;
        const char* endpoint;
    } cases[] = {
        { "https://api.service.test", "https://api.service.test" },
        { "https://api.service.test/", "https://api.service.test" },
        { "  HTTPS://api.service.test:8443  ", "https://api.service.test:8443" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://127.5.6.7", "http://127.5.6.7" },
        { "http://[::1]:9000", "http://[::1]:9000" },
        { "http://localhost:9000", "http://localhost:9000" },
        // Plain text to any other host would carry the token and signatures unencrypted.
        { "http://api.service.test", "" },
        { "http://10.0.0.1", "" },
        { "http://127.0.0.1.service.test", "" },
        { "ftp://api.service.test", "" },
        { "https://user:pass@api.service.test", "" },
        { "https://api.service.test/services/rest/", "" },
        { "https://api.service.test/?a=b", "" },
        { "https://api.service.test/#f", "" },
        { "https://", "" },
        { "api.service.test", "" },
        { "", "" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ServiceEndpointFromText(QString::fromUtf8(test.text)).toString(),
            QString::fromUtf8(test.endpoint))
            << test.text;
    }
}

TEST(PhotoServiceSettings, HostHeaders)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        { "up.service.test", true },
        { "up.service.test:8443", true },
        { "[::1]:80", true },
        { "", false },
        { "up.service.test\r\nX-Injected: 1", false },
        { "up service", false },
        { "up.service.test:port", false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ValidHostHeader(QString::fromUtf8(test.text)).isEmpty(), !test.valid) << test.text;
}

TEST(PhotoServiceSettings, ReadsTheInstallationFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("installation.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PhotoSharing]\n"
               "ApiKey=00112233445566778899aabbccddeeff\n"
               "RestEndpoint=https://api.service.test\n"
               "AuthorizationEndpoint=https://www.service.test/\n"
               "UploadEndpoint=http://up.service.test\n"
               "UploadHost=up.service.test\n"
               "WebSite=https://www.service.test/\n");
    file.close();

    const PhotoServiceSettings settings = ReadPhotoServiceSettings(path);
    EXPECT_EQ(settings.endpoints.rest, QUrl(QStringLiteral("https://api.service.test")));
    EXPECT_EQ(settings.endpoints.authorization, QUrl(QStringLiteral("https://www.service.test")));
    // Plain http to a host that is not this machine counts as missing.
    EXPECT_TRUE(settings.endpoints.upload.isEmpty());
    EXPECT_EQ(settings.endpoints.uploadHost, "up.service.test");
    EXPECT_EQ(settings.webSite, QUrl(QStringLiteral("https://www.service.test/")));
    EXPECT_FALSE(settings.endpoints.IsComplete());

    const PhotoServiceSettings missing
        = ReadPhotoServiceSettings(folder.filePath(QStringLiteral("absent.ini")));
    EXPECT_TRUE(missing.endpoints.rest.isEmpty());
    EXPECT_TRUE(missing.endpoints.authorization.isEmpty());
    EXPECT_TRUE(missing.endpoints.upload.isEmpty());
    EXPECT_TRUE(missing.endpoints.uploadHost.isEmpty());
    EXPECT_TRUE(missing.webSite.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("absent.ini"))));
}

TEST(PhotoServiceSettings, AWebSiteIsAnHttpAddress)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("installation.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "[PhotoSharing]\nWebSite=file:///etc/passwd\nRestEndpoint=\"https://a.test,https://b.test\"\n");
    file.close();

    const PhotoServiceSettings settings = ReadPhotoServiceSettings(path);
    EXPECT_TRUE(settings.webSite.isEmpty());
    EXPECT_TRUE(settings.endpoints.rest.isEmpty());
}

} // namespace
