// Settings documents: the exact document, round trips and their losses, versions, locales,
// headers, refused documents and writes that fail.
#include "settings/SettingsFile.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

// The folder of the stored fixtures, set by the build as a string macro. Tests that compare or
// damage the reviewed document read it from here.
const QString kFixtures = QStringLiteral(TOLVAN_TEST_DATA_DIR);
// A key with no definition. GoldenMap and the round trip insert it to show that an unknown key
// does not come back and does not make a write or read fail.
const int kUndefinedKey = FourCharCode("Zzun");

// Builds a map from locale to text, the shape that the localized keys hold. Texts go through
// fromUtf8 because they contain letters such as the one in "Porträt"; locale codes are plain
// ASCII.
QVariantMap Names(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QVariantMap names;
    for (const auto& entry : entries)
        names.insert(QString::fromLatin1(entry.first), QString::fromUtf8(entry.second));
    return names;
}

// The map behind the reviewed fixture Portrait__Soft.f1s.
FilterParameters GoldenMap()
{
    FilterParameters map = MakeDefaultImageParameters();
    map.insert(kRetargetMethod, kCropAndResize); // a four-character code as an int
    map.insert(kOutputSharpeningRadius, 0.85);
    map.insert(kCropLeft, 1e-7);
    map.insert(kSettingDescription, QStringLiteral("Prints & <proofs>"));
    map.insert(kAutoRotate, false);
    map.insert(kUndefinedKey, 7);
    map.insert(kLocalizedSettingNames, Names({ { "de_DE", "Weich" }, { "en_US", "Soft" } }));
    map.insert(kLocalizedCategoryNames, Names({ { "de_DE", "Porträt" }, { "en_US", "Portrait" } }));
    // Only English has a description here, while the names and categories also have German, so the
    // writer meets a language whose maps are not equally filled.
    map.insert(kLocalizedDescriptions, Names({ { "en_US", "Soft & light" } }));
    // Not written to files: derived names, user state, a never-saved key.
    map.insert(kSettingName, QStringLiteral("Soft"));
    map.insert(kSettingCategory, QStringLiteral("Portrait"));
    map.insert(kIsUserSetting, true);
    map.insert(kSettingModified, true);
    map.insert(kRenderRun, true);
    return map;
}

// Gives each test its own temporary folder, removed with the fixture object, and a French system
// locale. No test document has French texts, so reading under this locale exercises the fallback
// to other languages.
class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ProductFilter();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to paths
        // built on a folder that was never created.
        ASSERT_TRUE(folder.isValid());
    }

    QString PathOf(const QString& name) const { return folder.filePath(name); }

    // The document written to a file and read back with the file reader.
    bool ReadDocumentFile(const QByteArray& document, FilterParameters& parameters)
    {
        // The name is the same for each call, so a later document replaces the earlier one. Tests
        // with several rows must check the result before calling again.
        const QString path = PathOf(QStringLiteral("document.f1s"));
        // EXPECT and not ASSERT: the ASSERT macros return without a value and cannot be used in a
        // function that returns bool.
        EXPECT_TRUE(WriteBytes(path, document));
        return SettingsFile::Read(path, parameters);
    }

    QTemporaryDir folder;
    ScopedSystemLocale locale { QStringLiteral("fr_FR") };
};

// Compares the whole file byte for byte with the stored fixture, so a change in key order,
// indentation, comments or number format fails here. Such a change needs a new fixture, and the
// damaged documents cut from it further down depend on its text too.
TEST_F(SettingsFileTest, WritesTheReviewedDocument)
{
    const QString path = PathOf(QStringLiteral("Portrait__Soft.f1s"));
    ASSERT_TRUE(SettingsFile::Write(path, GoldenMap(), QStringLiteral("Tolvan")));
    const QByteArray expected = FileBytes(kFixtures + QStringLiteral("/Portrait__Soft.f1s"));
    // An empty fixture would make the comparison below worthless, so the test stops here and
    // points at the data folder instead.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(FileBytes(path).toStdString(), expected.toStdString());
    // The folder must hold the setting alone: a helper file left behind by the write would appear
    // in this list.
    EXPECT_EQ(FolderEntries(folder.path()), QStringList { QStringLiteral("Portrait__Soft.f1s") });
}

// WriteString keeps the user-setting and modified flags, which the file form drops, as the round
// trip below shows. The filter argument goes into the header as given, and a null one still yields
// an empty filter attribute.
TEST_F(SettingsFileTest, TextFormKeepsUserStateAndNamesTheFilterItIsGiven)
{
    QString text;
    ASSERT_TRUE(SettingsFile::WriteString(text, GoldenMap(), QStringLiteral("Tolvan")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">")));
    ASSERT_TRUE(SettingsFile::WriteString(text, GoldenMap(), QString()));
    EXPECT_TRUE(text.contains(QStringLiteral("<setting set=\"Tolvan 3\" filter=\"\" qvxml_version=\"1\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("        <!--Is a User Setting-->\n"
                                             "        <param keyid=\"1397060979\">true</param>\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("        <!--Setting has been modified-->\n"
                                             "        <param keyid=\"1397058927\">true</param>\n")));

    FilterParameters read = ProductDefaults();
    // The text read here has an empty filter attribute, so ReadString does not insist on a filter
    // name; ReadHeader does.
    ASSERT_TRUE(SettingsFile::ReadString(text, read));
    EXPECT_EQ(read.value(kIsUserSetting), QVariant(true));
    EXPECT_EQ(read.value(kSettingModified), QVariant(true));
}

// Each row writes one value, sets a different one in the receiving map and reads over it. The
// prior value tells a key that was read from one that was left alone: an empty string leaves
// "Factory: Default" standing, while 1 under a bool key turns true into false.
TEST_F(SettingsFileTest, RoundTripKeepsWhatTheFormatHoldsAndLosesTheRest)
{
    const struct {
        const char* label;
        int key;
        QVariant written;
        QVariant prior; // the reader's value before the read
        // An invalid QVariant means that the key is removed before the read.
        QVariant expected;
    } rows[] = {
        { "bool false", kAutoRotate, false, true, false },
        { "bool true", kDocumentSizeDisclosure, true, false, true },
        { "int", kSharpenAmount, 73, 25, 73 },
        { "int code", kRetargetMethod, kResize, kCropAndResize, kResize },
        { "negative int", kResizeUnit, -2, 0, -2 },
        { "double", kWidth, 1234.5, -1.0, 1234.5 },
        { "double, 15 digits", kOutputSharpeningRadius, 1.0 / 3.0, 0.85, 0.333333333333333 },
        { "small double", kCropLeft, 1e-7, 0.0, 1e-7 },
        { "large double", kResizedResolution, 1e300, 300.0, 1e300 },
        { "string", kDocumentSizePreset, QString::fromUtf8("User: a & b <c> \"d\" 'e' ü"), QString(),
            QString::fromUtf8("User: a & b <c> \"d\" 'e' ü") },
        { "blanks kept", kSettingDescription, QStringLiteral("  two\nlines  "), QString(),
            QStringLiteral("  two\nlines  ") },
        // Losses.
        { "empty string", kDocumentSizePreset, QString(), QStringLiteral("Factory: Default"),
            QStringLiteral("Factory: Default") },
        { "undefined key", kUndefinedKey, 7, QVariant(), QVariant() },
        { "int 1 under a bool key", kWidthLastTouched, 1, true, false },
        { "42.9 under an int key", kGrainAmount, 42.9, 15, 42 },
        { "-3.7 under an int key", kTextureAmount, -3.7, 50, -3 },
        { "never saved", kRenderRun, true, false, false },
        { "user setting, file form", kIsUserSetting, true, false, false },
        { "modified, file form", kSettingModified, true, false, false },
        { "name, derived", kSettingName, QStringLiteral("Chosen"), QString(), QStringLiteral("Round") },
    };

    // Rows that share a key are written and read one document at a time.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        FilterParameters written = ProductDefaults();
        // A document without a name makes Read return false, so each row needs one. It is also the
        // "Round" that the last row expects in place of the written "Chosen", because the name is
        // derived from these texts on reading.
        written.insert(kLocalizedSettingNames, Names({ { "en_US", "Round" } }));
        written.insert(row.key, row.written);
        const QString path = PathOf(QStringLiteral("round.f1s"));
        ASSERT_TRUE(SettingsFile::Write(path, written, QStringLiteral("Tolvan")));

        // Reading goes over an existing map: keys that the document does not supply keep what the
        // map had, so the start values are part of the expectation.
        FilterParameters read = ProductDefaults();
        if (row.prior.isValid())
            read.insert(row.key, row.prior);
        else
            read.remove(row.key);
        ASSERT_TRUE(SettingsFile::Read(path, read));
        EXPECT_EQ(read.value(row.key), row.expected);
        // QVariant compares numbers across types, so 42 equals 42.0. The type check proves that
        // 42.9 under an int key came back as an int and not as a double.
        EXPECT_EQ(read.value(row.key).userType(), row.expected.userType());
    }
}

// The version is compared as a number, so "1.0" and "1e0" pass as 1. Another number, a word or a
// missing attribute refuses the document, and the map stays equal to its copy from before.
TEST_F(SettingsFileTest, OnlyVersionOneIsRead)
{
    const struct {
        const char* attribute;
        bool read;
    } rows[] = {
        { " qvxml_version=\"1\"", true },
        { " qvxml_version=\"1.0\"", true },
        { " qvxml_version=\"1e0\"", true },
        { " qvxml_version=\"2\"", false },
        { " qvxml_version=\"0\"", false },
        { " qvxml_version=\"one\"", false },
        { "", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attribute);
        // The header, names and one parameter are otherwise valid, so the attribute alone decides
        // the result. The keyid is that of kSharpenAmount.
        const QByteArray document = QByteArray("<setting set=\"Tolvan 3\" filter=\"Tolvan\"") + row.attribute
            + "><languages><lang locale=\"en_US\" name=\"N\" category=\"\" desc=\"\"/></languages>"
              "<parameters><param keyid=\"1397975137\">60</param></parameters></setting>";
        const FilterParameters before = ProductDefaults();
        FilterParameters read = before;
        EXPECT_EQ(ReadDocumentFile(document, read), row.read);
        if (row.read)
            EXPECT_EQ(GetIntParameter(read, kSharpenAmount), 60);
        else
            EXPECT_EQ(read, before);
    }
}

// A false result does not always mean an unchanged map. Without names the keys are still loaded,
// the amount becomes 60, and the old setting name is cleared rather than kept.
TEST_F(SettingsFileTest, DocumentWithoutNamesLoadsItsKeysAndFails)
{
    FilterParameters written = ProductDefaults();
    written.insert(kSharpenAmount, 60);
    // The plain name is not stored in the document, so neither "Lost" nor the earlier "Before" may
    // be found after the read.
    written.insert(kSettingName, QStringLiteral("Lost"));
    QString text;
    SettingsFile::WriteString(text, written, QString());
    EXPECT_TRUE(text.contains(QStringLiteral("<languages/>")));

    FilterParameters read = ProductDefaults();
    read.insert(kSettingName, QStringLiteral("Before"));
    EXPECT_FALSE(SettingsFile::ReadString(text, read));
    EXPECT_EQ(GetIntParameter(read, kSharpenAmount), 60);
    EXPECT_EQ(GetStringParameter(read, kSettingName), QString());
    // ReadDocument tells apart what the bool forms merge into false: a document loaded without
    // names and a refused one that changed nothing.
    EXPECT_EQ(SettingsFile::ReadDocument(text.toUtf8(), read), SettingsFile::ReadStatus::ReadWithoutNames);
}

// The exact locale wins, then English, then the language that is there. The description differs: a
// stored one gives way only to a text of the matching locale, with "C" counting as English. So
// French gets the name "Soft" but keeps "Stored", while "C" gets "Gentle".
TEST_F(SettingsFileTest, TextsFollowTheSystemLocale)
{
    const QByteArray germanAndEnglish
        = "<setting qvxml_version=\"1\"><languages>"
          "<lang locale=\"de_DE\" name=\"Weich\" category=\"Porträt\" desc=\"Sanft\"/>"
          "<lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"Gentle\"/>"
          "</languages><parameters><param keyid=\"1397056613\">Stored</param></parameters></setting>";
    // No English and no stored description, so the Japanese texts are used for both German and
    // "C", description included.
    const QByteArray japaneseOnly = "<setting qvxml_version=\"1\"><languages>"
                                    "<lang locale=\"ja_JP\" name=\"柔\" category=\"人\" desc=\"説明\"/>"
                                    "</languages><parameters/></setting>";
    const struct {
        const char* locale;
        const QByteArray* document;
        const char* name;
        const char* category;
        const char* description;
    } rows[] = {
        { "de_DE", &germanAndEnglish, "Weich", "Porträt", "Sanft" },
        // Without the locale: the English texts, and the stored description stays.
        { "fr_FR", &germanAndEnglish, "Soft", "Portrait", "Stored" },
        { "ja_JP", &germanAndEnglish, "Soft", "Portrait", "Stored" },
        { "C", &germanAndEnglish, "Soft", "Portrait", "Gentle" },
        { "de_DE", &japaneseOnly, "柔", "人", "説明" },
        { "C", &japaneseOnly, "柔", "人", "説明" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        // Replaces the fixture's French locale for this row only. It must exist before the read,
        // since the texts are chosen while the document is read.
        ScopedSystemLocale rowLocale(QString::fromLatin1(row.locale));
        FilterParameters read = ProductDefaults();
        ASSERT_TRUE(ReadDocumentFile(*row.document, read));
        EXPECT_EQ(GetStringParameter(read, kSettingName), QString::fromUtf8(row.name));
        EXPECT_EQ(GetStringParameter(read, kSettingCategory), QString::fromUtf8(row.category));
        EXPECT_EQ(GetStringParameter(read, kSettingDescription), QString::fromUtf8(row.description));
    }
}

// A language needs both a locale and a name; lacking either, its category and description are
// dropped as well. Missing category or desc attributes are accepted and give empty entries, so the
// three maps keep the same locales.
TEST_F(SettingsFileTest, LanguageWithoutANameIsSkippedWhole)
{
    const QByteArray document = "<setting qvxml_version=\"1\"><languages>"
                                "<lang locale=\"de_DE\" name=\"\" category=\"K\" desc=\"D\"/>"
                                "<lang locale=\"\" name=\"N\" category=\"K\" desc=\"D\"/>"
                                "<lang locale=\"en_US\" name=\"Soft\"/>"
                                "</languages></setting>";
    FilterParameters read = ProductDefaults();
    ASSERT_TRUE(ReadDocumentFile(document, read));
    EXPECT_EQ(read.value(kLocalizedSettingNames).toMap(), Names({ { "en_US", "Soft" } }));
    EXPECT_EQ(read.value(kLocalizedCategoryNames).toMap(), Names({ { "en_US", "" } }));
    EXPECT_EQ(read.value(kLocalizedDescriptions).toMap(), Names({ { "en_US", "" } }));
}

// ReadHeader checks product, filter and version and picks the texts, without a parameter map. Its
// outputs follow a pattern on failure: a wrong version or an unopened file leaves them alone, the
// other refusals clear name and category, and the description changes only on success.
TEST_F(SettingsFileTest, HeaderBelongsToThisProductAndFilter)
{
    // The keyid "x" is not a number, yet the first row must succeed: the header's result does not
    // depend on the parameters.
    const auto document = [](const char* setting) {
        return QByteArray("<?xml version=\"1.0\"?>") + setting
            + "<languages><lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"Gentle\"/>"
              "</languages><parameters><param keyid=\"x\">ignored</param></parameters></setting>";
    };
    const struct {
        const char* label;
        // For the truncated row, the XML declaration takes 21 bytes, the setting tag 58 and the
        // languages tag 11, which makes 90. Cutting at 150 therefore ends inside the desc
        // attribute of the lang element, before that element is complete.
        QByteArray document;
        bool result;
        const char* name; // outputs afterwards; they start as "old"
        const char* category;
        const char* description;
    } rows[] = {
        { "ours", document("<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">"), true, "Soft",
            "Portrait", "Gentle" },
        { "other version of the product",
            document("<setting set=\"Tolvan 2\" filter=\"Tolvan\" qvxml_version=\"1\">"), false, "", "",
            "old" },
        { "other filter", document("<setting set=\"Tolvan 3\" filter=\"Size-Presets\" qvxml_version=\"1\">"),
            false, "", "", "old" },
        { "version 2", document("<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"2\">"), false,
            "old", "old", "old" },
        { "no names",
            "<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\"><languages/></setting>", false,
            "", "", "old" },
        { "truncated", document("<setting set=\"Tolvan 3\" filter=\"Tolvan\" qvxml_version=\"1\">").left(150),
            false, "", "", "old" },
        { "no setting element", "<other><lang locale=\"en_US\" name=\"Soft\"/></other>", false, "", "",
            "old" },
    };
    // Hides the fixture's French locale, so the English texts in the documents are the exact
    // match.
    ScopedSystemLocale english(QStringLiteral("en_US"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString path = PathOf(QStringLiteral("header.f1s"));
        ASSERT_TRUE(WriteBytes(path, row.document));
        // Set again for each row, because some refusals clear the outputs and others leave them;
        // "old" shows which happened.
        QString name = QStringLiteral("old");
        QString category = QStringLiteral("old");
        QString description = QStringLiteral("old");
        EXPECT_EQ(SettingsFile::ReadHeader(path, QStringLiteral("Tolvan"), name, category, description),
            row.result);
        EXPECT_EQ(name, QString::fromLatin1(row.name));
        EXPECT_EQ(category, QString::fromLatin1(row.category));
        EXPECT_EQ(description, QString::fromLatin1(row.description));
    }

    QString name = QStringLiteral("old");
    QString category = QStringLiteral("old");
    QString description = QStringLiteral("old");
    EXPECT_FALSE(SettingsFile::ReadHeader(
        PathOf(QStringLiteral("missing.f1s")), QStringLiteral("Tolvan"), name, category, description));
    // Joined into one comparison: nothing may be touched when there is no file to read.
    EXPECT_EQ(name + category + description, QStringLiteral("oldoldold"));
}

// A refusal is all or nothing: however far into the document the error lies, the caller's map must
// equal its copy. Each document goes through a file and, unless size is the reason, through
// ReadDocument as bytes.
TEST_F(SettingsFileTest, RefusedDocumentsLeaveTheMapAsItWas)
{
    const QByteArray golden = FileBytes(kFixtures + QStringLiteral("/Portrait__Soft.f1s"));
    ASSERT_FALSE(golden.isEmpty());
    QByteArray withLetterInKey = golden;
    // The replacement does nothing if the fixture lacks this exact text. The row would then hold
    // the intact document, be read, and fail the test, so a changed fixture cannot go unnoticed.
    withLetterInKey.replace("keyid=\"1397977967\"", "keyid=\"13979x7967\"");
    QByteArray notWellFormed = golden;
    // Breaks one closing tag in the middle of the parameters, so earlier keys have already been
    // met when the error appears. The pattern includes the fixture's line break and indentation.
    notWellFormed.replace("</param>\n        <!--Auto Rotate-->", "</parm>\n        <!--Auto Rotate-->");
    // Each level repeats the one before 16 times: b holds 16 copies of a, c 256 and d 4096. Eight
    // references to d would expand to 32768 copies from a document of about a kilobyte, so a limit
    // on file size does not catch it. The row after the next shows that even one short entity
    // declaration is refused.
    const QByteArray entityBomb
        = "<?xml version=\"1.0\"?>\n"
          "<!DOCTYPE setting [\n"
          " <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
          " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
          " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
          " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
          "]>\n"
          "<setting qvxml_version=\"1\"><languages>"
          "<lang locale=\"en_US\" name=\"N\"/></languages><parameters>"
          "<param keyid=\"1397056613\">&d;&d;&d;&d;&d;&d;&d;&d;</param>"
          "</parameters></setting>";
    // A comment after the root element keeps the document well formed, so its size is the only
    // reason to refuse it.
    QByteArray twoMebibytes = golden;
    twoMebibytes.append("<!--").append(QByteArray(2 << 20, 'x')).append("-->\n");

    const struct {
        const char* label;
        QByteArray document;
        bool fileOnly = false; // refused for its size, which only the file forms limit
    } rows[] = {
        { "letter in a keyid", withLetterInKey },
        { "not well formed", notWellFormed },
        { "truncated", golden.left(golden.size() / 2) },
        { "empty", QByteArray() },
        { "entity bomb", entityBomb },
        { "declared but harmless entity",
            "<!DOCTYPE setting [<!ENTITY n \"N\">]><setting qvxml_version=\"1\">"
            "<languages><lang locale=\"en_US\" name=\"&n;\"/></languages></setting>" },
        { "two roots", golden + "<setting qvxml_version=\"1\"/>" },
        { "2 MiB file", twoMebibytes, true },
    };

    FilterParameters before = ProductDefaults();
    before.insert(kSettingName, QStringLiteral("Current"));
    // An Italian name that no document here contains, so clearing or merging the localized maps
    // before the refusal would show.
    before.insert(kLocalizedSettingNames, Names({ { "it_IT", "Attuale" } }));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        FilterParameters read = before;
        EXPECT_FALSE(ReadDocumentFile(row.document, read));
        EXPECT_EQ(read, before);
        // ReadDocument takes bytes and has no size limit, so it would accept this document.
        if (row.fileOnly)
            continue;
        FilterParameters fromBytes = before;
        EXPECT_EQ(SettingsFile::ReadDocument(row.document, fromBytes), SettingsFile::ReadStatus::Refused);
        EXPECT_EQ(fromBytes, before);
    }

    // Not a regular file.
    FilterParameters read = before;
    EXPECT_FALSE(SettingsFile::Read(folder.path(), read));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it without care would hang the test instead of failing it.
    const QString fifo = PathOf(QStringLiteral("fifo.f1s"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(SettingsFile::Read(fifo, read));
    EXPECT_FALSE(SettingsFile::Read(QString(), read));
    // One check covers the folder, the pipe and the empty path, since the same map was passed to
    // the three reads.
    EXPECT_EQ(read, before);
}

// A setting file of the largest size is read; one byte more is refused unread.
TEST_F(SettingsFileTest, AFileOfTheLargestSizeIsReadAndOneByteMoreIsNot)
{
    const QByteArray golden = FileBytes(kFixtures + QStringLiteral("/Portrait__Soft.f1s"));
    ASSERT_FALSE(golden.isEmpty());
    // The two sizes lie on either side of the limit, which itself is still allowed.
    for (const qint64 size : { SettingsFile::kMaxFileSize, SettingsFile::kMaxFileSize + 1 }) {
        SCOPED_TRACE(size);
        QByteArray document = golden;
        document.append("<!--");
        // The filler makes up what is missing after the opening "<!--" and before the 3 bytes of
        // "-->". With 1000 bytes of fixture and a target of 10000, the document is at 1004, the
        // filler is 8993, and the closing brings it to 10000.
        document.append(QByteArray(static_cast<int>(size - document.size() - 3), 'x'));
        document.append("-->");
        ASSERT_EQ(document.size(), size);
        FilterParameters read = ProductDefaults();
        EXPECT_EQ(ReadDocumentFile(document, read), size == SettingsFile::kMaxFileSize);
        // Guards against a read that reports success without loading anything, and against a
        // refusal that has already changed the map.
        EXPECT_EQ(read != ProductDefaults(), size == SettingsFile::kMaxFileSize);
    }
}

// A number that is not finite, does not fit or is no number is skipped, not clamped, and the key
// keeps its default. Unlike a bad keyid, it does not refuse the document.
TEST_F(SettingsFileTest, NumbersThatDoNotConvertLeaveTheirKey)
{
    const struct {
        const char* label;
        int key;
        const char* text;
    } rows[] = {
        { "nan double", kWidth, "nan" },
        { "inf double", kWidth, "inf" },
        { "overflowing double", kWidth, "1e400" },
        { "nan int", kSharpenAmount, "nan" },
        { "-inf int", kSharpenAmount, "-inf" },
        { "1e300 int", kSharpenAmount, "1e300" },
        { "int beyond 32 bits", kSharpenAmount, "2147483648" },
        { "int below 32 bits", kSharpenAmount, "-2147483649" },
        { "letters for an int", kSharpenAmount, "many" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QByteArray document = QByteArray("<setting qvxml_version=\"1\"><languages>"
                                               "<lang locale=\"en_US\" name=\"N\"/></languages><parameters>")
            + "<param keyid=\"" + QByteArray::number(row.key) + "\">" + row.text + "</param>"
            + "<param keyid=\"1400072050\">12</param></parameters></setting>";
        const FilterParameters defaults = ProductDefaults();
        FilterParameters read = defaults;
        EXPECT_TRUE(ReadDocumentFile(document, read));
        EXPECT_EQ(read.value(row.key), defaults.value(row.key));
        EXPECT_EQ(GetIntParameter(read, kGrainAmount), 12); // the next key is still read
    }

    // The int range's ends are read, truncated toward zero.
    FilterParameters read = ProductDefaults();
    // There are no languages, so this read reports false although its keys are loaded; only the
    // values are checked. The value -2147483648.9 lies below the int range but truncates to its
    // lowest value, while -2147483649 above is out of range.
    ReadDocumentFile(
        "<setting qvxml_version=\"1\"><parameters><param keyid=\"1397975137\">-2147483648.9</param>"
        "<param keyid=\"1400072050\">2147483647</param></parameters></setting>",
        read);
    EXPECT_EQ(read.value(kSharpenAmount), QVariant(INT_MIN));
    EXPECT_EQ(read.value(kGrainAmount), QVariant(INT_MAX));
}

// 5692942433 is 4294967296 + 1397975137, so its low 32 bits name the same key as the first
// parameter. The later value replaces the earlier one and 31 remains, not 30. The undefined -5 is
// passed over and the key after it is still read.
TEST_F(SettingsFileTest, KeyIdsAreDecimalWithTheirLow32Bits)
{
    // 'SSha' as unsigned, as 2^32 + 'SSha', and an undefined key with its top bit set, written negative.
    const QByteArray document = "<setting qvxml_version=\"1\"><languages><lang locale=\"en_US\" name=\"N\"/>"
                                "</languages><parameters>"
                                "<param keyid=\"1397975137\">30</param>"
                                "<param keyid=\"5692942433\">31</param>"
                                "<param keyid=\"-5\">1</param>"
                                "<param keyid=\"1400072050\">12</param>"
                                "</parameters></setting>";
    FilterParameters read = ProductDefaults();
    ASSERT_TRUE(ReadDocumentFile(document, read));
    EXPECT_EQ(GetIntParameter(read, kSharpenAmount), 31);
    EXPECT_EQ(GetIntParameter(read, kGrainAmount), 12);
    EXPECT_FALSE(read.contains(-5));
}

// Adds a check for writes that fail over an existing file: a good document goes in first, so the
// test can tell an untouched file from one that was emptied, cut short or removed.
class SettingsFileWriteFailureTest : public SettingsFileTest {
protected:
    // Writes map over an existing file at path and expects the write to fail with the old
    // file byte-identical and nothing else in its folder.
    void ExpectFailedWriteKeepsOldFile(const FilterParameters& map)
    {
        const QString path = PathOf(QStringLiteral("kept.f1s"));
        ASSERT_TRUE(SettingsFile::Write(path, GoldenMap(), QStringLiteral("Tolvan")));
        const QByteArray old = FileBytes(path);
        EXPECT_FALSE(SettingsFile::Write(path, map, QStringLiteral("Tolvan")));
        EXPECT_EQ(FileBytes(path), old);
        EXPECT_EQ(FolderEntries(folder.path()), QStringList { QStringLiteral("kept.f1s") });
    }
};

TEST_F(SettingsFileWriteFailureTest, NameTooLongForTheFileSystem)
{
    // The name has 296 + 4 = 300 characters, over the 255 bytes that common file systems allow. No
    // file under a shortened name may appear either.
    const QString path = PathOf(QString(296, QLatin1Char('n')) + QStringLiteral(".f1s"));
    EXPECT_FALSE(SettingsFile::Write(path, GoldenMap(), QStringLiteral("Tolvan")));
    EXPECT_TRUE(FolderEntries(folder.path()).isEmpty());
}

// Covers paths that cannot be written because of what already stands there: a plain file used as a
// folder, a folder with the target's own name, and an empty path. The plain file must keep its
// content.
TEST_F(SettingsFileWriteFailureTest, FolderThatIsAFile)
{
    const QString notAFolder = PathOf(QStringLiteral("Tolvan"));
    ASSERT_TRUE(WriteBytes(notAFolder, "plain"));
    EXPECT_FALSE(
        SettingsFile::Write(notAFolder + QStringLiteral("/x.f1s"), GoldenMap(), QStringLiteral("Tolvan")));
    EXPECT_EQ(FileBytes(notAFolder), QByteArray("plain"));
    EXPECT_EQ(FolderEntries(folder.path()), QStringList { QStringLiteral("Tolvan") });

    // A folder where the file should be.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("x.f1s")));
    EXPECT_FALSE(SettingsFile::Write(PathOf(QStringLiteral("x.f1s")), GoldenMap(), QStringLiteral("Tolvan")));
    EXPECT_FALSE(SettingsFile::Write(QString(), GoldenMap(), QStringLiteral("Tolvan")));
}

TEST_F(SettingsFileWriteFailureTest, TextThatXmlCannotHold)
{
    // The stream writer reports an error for a control character.
    FilterParameters map = GoldenMap();
    // U+0007 is not allowed in XML 1.0, not even as a character reference, so the text cannot be
    // stored. The error arises in the middle of the document, after part of it has been produced.
    map.insert(kSettingDescription, QStringLiteral("bell ") + QChar(0x07));
    ExpectFailedWriteKeepsOldFile(map);
}

// Tries two sizes because the error can surface at different moments: a small document may sit in
// a buffer until it is flushed, while a large one fails during the writing itself. Both must
// report false, give the reason and keep the old file.
TEST_F(SettingsFileWriteFailureTest, DataThatDoesNotReachTheDisk)
{
    // A file-size limit makes every write past it fail, as a full disk does, even for root.
    FilterParameters small = GoldenMap();
    FilterParameters large = GoldenMap();
    large.insert(kSettingDescription, QString(100000, QLatin1Char('d'))); // larger than any write buffer

    const QString path = PathOf(QStringLiteral("kept.f1s"));
    // The good file has to be written before the limit is set, or there would be nothing to
    // preserve.
    ASSERT_TRUE(SettingsFile::Write(path, GoldenMap(), QStringLiteral("Tolvan")));
    const QByteArray old = FileBytes(path);

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return EFBIG, which is the error to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. At 64 bytes, even the small document does not fit.
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString smallReason;
    QString largeReason;
    // Results are only stored here and checked after the limit is lifted, because the limit
    // applies to the whole process and would also cut off a test report written to a file.
    const bool smallWritten = SettingsFile::Write(path, small, QStringLiteral("Tolvan"), &smallReason);
    const bool largeWritten = SettingsFile::Write(path, large, QStringLiteral("Tolvan"), &largeReason);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(smallWritten);
    EXPECT_FALSE(largeWritten);
    // The reason must be the system's text for the write error itself, not that of a later cleanup
    // step that changed errno.
    EXPECT_EQ(smallReason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(largeReason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(FileBytes(path), old);
    // The unfinished output of both attempts must be gone as well, so the folder lists the old
    // file alone.
    EXPECT_EQ(FolderEntries(folder.path()), QStringList { QStringLiteral("kept.f1s") });
}

} // namespace
