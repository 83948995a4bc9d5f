// Product identity: names and the identifier rule, the installation's values, the product's
// folders under temporary homes, and the compiled-in resources.
#include "app/InstallationSettings.h"
#include "app/ProductIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The folder name, the name with version and the translation file base name come from three
// functions that must all give "Tolvan 3". The fixture below spells out the same folder name in
// its paths, and the identifier is what MakeIdentifier makes of that text.
TEST(ProductIdentityTest, NamesAndIdentifier)
{
    EXPECT_EQ(GetProductName(), "Tolvan");
    EXPECT_EQ(GetTranslatedProductName(false), "Tolvan");
    EXPECT_EQ(GetTranslatedProductName(true), "Unknown");
    EXPECT_EQ(GetProductFolderName(), "Tolvan 3");
    EXPECT_EQ(GetProductNameAndVersion(), "Tolvan 3");
    EXPECT_EQ(GetTranslationFileBaseName(), "Tolvan 3");
    EXPECT_EQ(GetCompanyName(), "Quorvane");
    EXPECT_EQ(GetApplicationIdentifier(), "tolvan3");
    EXPECT_EQ(GetFactoryDefaultSettingName(), "Factory Default");
    EXPECT_TRUE(GetFactoryDefaultCategory().isEmpty());
    EXPECT_TRUE(GetCopyrightText().contains("Quorvane"));
}

TEST(ProductIdentityTest, MakeIdentifierKeepsAsciiLettersAndDigitsLowerCased)
{
    // In the fifth row the Ä, hyphen, underscore, space, dot and ² all go, which leaves b, C, 9
    // and x, lower-cased to "bc9x". A letter test for the whole of Unicode would keep the Ä and
    // fail that row.
    const struct {
        const char* text;
        const char* identifier;
    } cases[] = {
        { "Tolvan 3", "tolvan3" },
        { "", "" },
        { "  ", "" },
        { "ABC-def_123", "abcdef123" },
        { "Ä-b_C 9.x²", "bc9x" }, // letters and digits outside ASCII go too
        { "tab\there\nnewline", "tabherenewline" },
    };
    // EXPECT keeps the loop going after a mismatch, and the streamed text tells which row failed.
    for (const auto& test : cases)
        EXPECT_EQ(MakeIdentifier(QString::fromUtf8(test.text)), test.identifier) << test.text;
}

// A product data folder and an XDG data home below one temporary folder, for one test.
class ProductFoldersTest : public testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test's body, so no test runs against a
    // half-built folder.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both variables are read before the first qputenv, since TearDown can only put back what
        // was saved here.
        previousShare = qgetenv("TOLVAN_SHARE_DIR");
        previousData = qgetenv("XDG_DATA_HOME");
        shareRoot = home.filePath(QStringLiteral("prefix/share"));
        // The last two parts are the maker's and the product's folder.
        // GetSystemApplicationSupportFolder must find exactly these at the end and cut them off,
        // which leaves shareRoot.
        dataFolder = shareRoot + QStringLiteral("/Quorvane/Tolvan 3");
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(dataFolder));
        // The data home is only named, not created: the test of the first use needs it to be
        // absent at the start.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    }
    // The environment belongs to the whole process. Without this, later tests would look for their
    // folders below a temporary folder that is already deleted.
    void TearDown() override
    {
        qputenv("TOLVAN_SHARE_DIR", previousShare);
        qputenv("XDG_DATA_HOME", previousData);
    }

    // A second call within one test replaces the first file's text. The file is closed when this
    // method returns, so the text is on disk before a getter reads it. A failed ASSERT leaves only
    // this method, not the calling test.
    void WriteInstallationFile(const QByteArray& text)
    {
        QFile file(dataFolder + QStringLiteral("/installation.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // Each test has its own fixture object and so its own folder, which is deleted with its
    // contents when that object is destroyed, after TearDown.
    QTemporaryDir home;
    QString shareRoot;
    QString dataFolder;
    QByteArray previousShare;
    QByteArray previousData;
};

TEST_F(ProductFoldersTest, TheProductDataFolderIsTheOverrideAndTheSupportFolderMatchesIt)
{
    EXPECT_EQ(GetProductDataFolder(), dataFolder);
    EXPECT_EQ(GetSystemApplicationSupportFolder(), shareRoot);
    EXPECT_EQ(GetSystemApplicationSupportFolder() + "/Quorvane/Tolvan 3", GetProductDataFolder());
    EXPECT_EQ(InstallationSettingsPath(), dataFolder + "/installation.ini");

    // An override that does not end in the maker's and the product's folders has no support folder.
    const QString elsewhere = home.filePath(QStringLiteral("factory"));
    // The variable changes in the middle of the test and the next call must follow it, so the
    // getter may not keep its first answer.
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(elsewhere));
    EXPECT_EQ(GetProductDataFolder(), elsewhere);
    EXPECT_TRUE(GetSystemApplicationSupportFolder().isEmpty());
}

TEST_F(ProductFoldersTest, TheUserFoldersAreCreatedOnFirstUse)
{
    const QString dataHome = home.filePath(QStringLiteral("data"));
    // Without this check a folder that was there already would let the test pass although nothing
    // had been created.
    ASSERT_FALSE(QFileInfo::exists(dataHome));
    EXPECT_EQ(GetUserApplicationSupportFolder(), dataHome);
    EXPECT_TRUE(QFileInfo(dataHome).isDir());
    EXPECT_EQ(GetUserProductDataFolder(), dataHome + "/Quorvane/Tolvan 3");
    EXPECT_TRUE(QFileInfo(dataHome + "/Quorvane/Tolvan 3").isDir());
}

TEST_F(ProductFoldersTest, AnUnusableDataHomeGivesNoUserFolder)
{
    // A data home that is a file cannot hold folders.
    const QString file = home.filePath(QStringLiteral("plain-file"));
    // Opening for writing is enough to create an empty file of that name.
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(file));
    EXPECT_TRUE(GetUserApplicationSupportFolder().isEmpty());
    EXPECT_TRUE(GetUserProductDataFolder().isEmpty());

    // Nothing is ever placed at the file-system root.
    qputenv("XDG_DATA_HOME", "/");
    EXPECT_TRUE(GetUserApplicationSupportFolder().isEmpty());
    EXPECT_TRUE(GetUserProductDataFolder().isEmpty());
    // The empty answers above do not prove that nothing was made: a process allowed to write to
    // the root could have created the folder and still returned an empty string.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Quorvane")));
}

TEST_F(ProductFoldersTest, InstallationValuesComeFromTheInstallationFile)
{
    // The domain and the API key are written with capitals on purpose. They must come back in
    // lower case, "Quorvane.Example" as "quorvane.example" and "AABB" as "aabb".
    WriteInstallationFile("[Product]\n"
                          "Domain=Quorvane.Example\n"
                          "ManualAddress=https://help.quorvane.example/manual/tolvan3\n"
                          "[PhotoSharing]\n"
                          "ApiKey=00112233445566778899AABBCCDDEEFF\n"
                          "SharedSecret=0123456789abcdef\n"
                          "GroupId=12345678@N00\n"
                          "RestEndpoint=https://api.service.test\n");
    EXPECT_EQ(GetOrganizationDomain(), "quorvane.example");
    EXPECT_EQ(GetDocumentationURL(), "https://help.quorvane.example/manual/tolvan3");
    EXPECT_EQ(GetPhotoSharingApiKey(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(GetPhotoSharingSharedSecret(), "0123456789abcdef");
    EXPECT_EQ(GetPhotoSharingGroupId(), "12345678@N00");

    // Without a manual address the manual lies on the maker's site.
    WriteInstallationFile("[Product]\nDomain=quorvane.example\n");
    EXPECT_EQ(GetDocumentationURL(), "https://www.quorvane.example/docs/tolvan3");
}

TEST_F(ProductFoldersTest, MissingOrMalformedValuesGiveTheExampleDomainAndNoCredentials)
{
    // No file at all.
    EXPECT_EQ(GetOrganizationDomain(), "example.com");
    EXPECT_EQ(GetDocumentationURL(), "https://www.example.com/docs/tolvan3");
    EXPECT_TRUE(GetPhotoSharingApiKey().isEmpty());
    EXPECT_TRUE(GetPhotoSharingSharedSecret().isEmpty());
    EXPECT_TRUE(GetPhotoSharingGroupId().isEmpty());

    // Each value breaks a rule of its own: the domain carries a path and a query, the manual
    // address is not a web address, and the key has 16 digits where the accepted one above has 32.
    WriteInstallationFile("[Product]\n"
                          "Domain=evil.example/path?x=1\n"
                          "ManualAddress=javascript:alert(1)\n"
                          "[PhotoSharing]\n"
                          "ApiKey=0011223344556677\n" // too short
                          "SharedSecret=0123456789abcdeg\n" // not hexadecimal
                          "GroupId=\"a,b\"\n"); // a list
    EXPECT_EQ(GetOrganizationDomain(), "example.com");
    EXPECT_EQ(GetDocumentationURL(), "https://www.example.com/docs/tolvan3");
    // Reading the settings directly shows where the fallback lies: the reader leaves a rejected
    // value empty, and example.com appears only in the getters' answers.
    const InstallationSettings settings = ReadInstallationSettings(InstallationSettingsPath());
    EXPECT_TRUE(settings.domain.isEmpty());
    EXPECT_TRUE(settings.manualAddress.isEmpty());
    EXPECT_TRUE(settings.photoSharingApiKey.isEmpty());
    EXPECT_TRUE(settings.photoSharingSharedSecret.isEmpty());
    EXPECT_TRUE(settings.photoSharingGroupId.isEmpty());
}

TEST(ProductResourcesTest, ThePicturesTheWindowsNameAreThere)
{
    // The ":/" paths below can be opened only while the resources are registered.
    RegisterProductResources();
    const char* const pictures[] = { ":/product_logo.png", ":/company_logo.png", ":/Flickr-header.png",
        ":/icons/Question.png", ":/icons/BatchThumbnailBase_Normal.png",
        ":/icons/BatchThumbnailBase_Selected.png", ":/icons/hand_24_normal.png", ":/icons/hand_24_active.png",
        ":/icons/magnifying_glass_24_normal.png", ":/icons/magnifying_glass_zoom_in_24_active.png",
        ":/icons/magnifying_glass_zoom_out_24_normal.png", ":/icons/inpreview_24_normal.png",
        ":/icons/help_24_active.png", ":/icons/flickr_24_active.png", ":/icons/flickr_24_inactive.png",
        ":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
        ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
        ":/icons/split_vertical_AB_24_normal.png", ":/icons/color_picker_menu_16_normal.png",
        ":/icons/eyedropper_16_normal.png", ":/icons/L-Arrow-Side-Passive", ":/icons/R-Arrow-Side-Hover",
        ":/icons/U-Arrow-Side-Passive", ":/icons/D-Arrow-Side-Hover", ":/icons/Flip-Button",
        ":/icons/Reset-Button", ":/icons/chain", ":/icons/green_dot", ":/icons/grey_dot",
        ":/cursors/arrow_16_cursor.png", ":/cursors/magnifying_glass_zoom_in_16_cursor.png",
        ":/cursors/magnifying_glass_zoom_out_16_cursor.png", ":/cursors/HorizToolCursor",
        ":/cursors/VertToolCursor", ":/cursors/L-DiagToolCursor", ":/cursors/R-DiagToolCursor",
        ":/cursors/MoveToolCursor" };
    // A null image means that the path is missing or that its data cannot be decoded, so loading
    // proves more than a check that the file exists.
    for (const char* name : pictures)
        EXPECT_FALSE(QImage(QString::fromLatin1(name)).isNull()) << name;

    // The shadow corner continues the preview's fourteen straight grey rings round the corner.
    const QImage corner(QStringLiteral(":/corner.png"));
    // The pixel checks below go up to column and row 29, so a smaller picture has to end the test
    // here.
    ASSERT_EQ(corner.size(), QSize(30, 30));
    // Ring n lies at 15 + n, counted from the left or from the top: ring 0 at 15, ring 13 at 28.
    // That leaves 29 as the first position beyond the rings.
    EXPECT_EQ(corner.pixel(15, 3), qRgb(144, 144, 144)); // ring 0, beside the image's right edge
    EXPECT_EQ(corner.pixel(28, 3), qRgb(190, 190, 190)); // ring 13
    EXPECT_EQ(corner.pixel(3, 15), qRgb(144, 144, 144)); // ring 0, below the image's bottom edge
    EXPECT_EQ(qAlpha(corner.pixel(3, 3)), 0); // under the image
    EXPECT_EQ(qAlpha(corner.pixel(29, 29)), 0); // beyond the last ring
    UnregisterProductResources();
}

TEST(ProductResourcesTest, RegisteredResourcesCanBeRead)
{
    RegisterProductResources();
    // The second call raises the count to two, so the first Unregister below must leave the
    // resources in place.
    RegisterProductResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/credits.txt")));
    UnregisterProductResources();
    // Still registered: every Register is balanced by its own Unregister.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/credits.txt")));
    UnregisterProductResources();
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/credits.txt")));
    // One more Unregister than Register changes nothing.
    UnregisterProductResources();
    // Had the surplus Unregister taken the count below zero, this call would only bring it back to
    // zero and the file would still be missing.
    RegisterProductResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/credits.txt")));
    UnregisterProductResources();
}

} // namespace
