// Previous-version settings documents: the generic import by the map's value types, the product's
// translations of its old encodings, the document's text encoding and the previous folder.
#include "filter/LegacySettingImport.h"

#include "FilterTestFilter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/SystemLocale.h"
#include "filter/Tolvan.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace ParameterKeys;
using namespace TolvanParameterKeys;

// Keys of the generic cases, one per value type.
constexpr int kBoolKey = 1;
// The small numbers appear as they are in the expected messages, such as "for key 2".
constexpr int kIntKey = 2;
constexpr int kDoubleKey = 3;
constexpr int kStringKey = 4;

// Replaces the process-wide locale source for the lifetime of the object and restores the earlier
// one on every way out of the scope. It must be a named local: a temporary would undo the change
// at the end of its own statement.
class LocaleOverride {
public:
    // Installing the new source and saving the old one are a single step, as SetSystemLocaleSource
    // returns what it replaced. The lambda captures the name by value because it is called after
    // the argument may be gone.
    explicit LocaleOverride(const QString& name)
        : previous(SetSystemLocaleSource([name] { return name; }))
    {
    }
    ~LocaleOverride() { SetSystemLocaleSource(previous); }

private:
    SystemLocaleSource previous;
};

// Builds a locale-to-text map from UTF-8 literals. If a locale is repeated, the last entry wins.
QVariantMap Names(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QVariantMap map;
    for (const auto& entry : entries)
        map.insert(QString::fromUtf8(entry.first), QString::fromUtf8(entry.second));
    return map;
}

// The starting map of the generic cases. The import converts each param to the type its key
// already has in the map, so the values put in here decide whether a text is read as a bool, int,
// double or string.
FilterParameters GenericDefaults()
{
    FilterParameters map = MakeDefaultImageParameters();
    map.insert(kBoolKey, true);
    map.insert(kIntKey, 5);
    map.insert(kDoubleKey, 0.5);
    map.insert(kStringKey, QStringLiteral("default"));
    // Present as an empty string so that a description param finds its key and is not reported as
    // unknown.
    map.insert(kSettingDescription, QString());
    // The French entry shows that imported names are merged into the map: after a version 0 import
    // it stands beside the en_US one.
    map.insert(kLocalizedSettingNames, Names({ { "fr_FR", "Doux" } }));
    return map;
}

// Writes one param element. The text goes in unescaped, so a case can pass entities or CDATA
// sections. The key is printed as unsigned, so a negative one becomes its 32-bit value, -1 being
// 4294967295. Both arguments are filled in by a single arg call, so a "%2" inside the text is not
// taken for a placeholder.
QString Param(int key, const char* text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>")
        .arg(QString::number(static_cast<quint32>(key)), QString::fromUtf8(text));
}

// Wraps the body in a version 1 document. The body is joined with + and not through arg, which
// leaves any percent sign in it untouched.
QString VersionOne(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><setting qvxml_version=\"1\"><parameters>") + body
        + QStringLiteral("</parameters></setting>");
}

// One document with its full outcome: the return value, the exact error text (empty for none) and
// the values that differ from GenericDefaults. A failing row can still list changes, since values
// read before the failure stay in the map.
struct GenericCase {
    const char* label;
    QString document;
    bool imported;
    const char* error;
    // Keys whose values the import must leave as shown (all others as the defaults).
    std::vector<std::pair<int, QVariant>> changed;
};

TEST(LegacySettingImportTest, GenericImportConvertsByTheMapsValueTypes)
{
    // Version 0 documents store their names under the system locale, so without a fixed one the
    // expected maps would depend on the machine.
    const LocaleOverride locale(QStringLiteral("en_US"));
    // Has no version attribute, which makes it version 0, and is left open so that each row can
    // add params before closing it.
    const QString setting0 = QStringLiteral("<setting name=\"Soft\" category=\"Portraits\">");
    // An unknown key is skipped and the import goes on, while an unreadable value, a bad keyid or
    // broken XML ends it. In the row cut to 80 characters, the text before the param takes 60, so
    // the cut falls inside the closing tag of the param; its 7 has been read by then and is
    // expected in the map although the import fails.
    const std::vector<GenericCase> cases = {
        { "version 0 names the setting in the system locale",
            setting0 + Param(kIntKey, "7") + QStringLiteral("</setting>"), true, "",
            { { kIntKey, 7 }, { kLocalizedSettingNames, Names({ { "en_US", "Soft" }, { "fr_FR", "Doux" } }) },
                { kLocalizedCategoryNames, Names({ { "en_US", "Portraits" } }) },
                { kLocalizedDescriptions, Names({ { "en_US", "" } }) } } },
        { "a version that is not a number reads as 0",
            QStringLiteral("<setting qvxml_version=\"x\" name=\"Soft\"/>"), true, "",
            { { kLocalizedSettingNames, Names({ { "en_US", "Soft" }, { "fr_FR", "Doux" } }) },
                { kLocalizedCategoryNames, Names({ { "en_US", "" } }) },
                { kLocalizedDescriptions, Names({ { "en_US", "" } }) } } },
        { "version 0 keeps its description beside its name",
            setting0 + Param(kSettingDescription, "Gentle") + QStringLiteral("</setting>"), true, "",
            { { kSettingDescription, QStringLiteral("Gentle") },
                { kLocalizedSettingNames, Names({ { "en_US", "Soft" }, { "fr_FR", "Doux" } }) },
                { kLocalizedCategoryNames, Names({ { "en_US", "Portraits" } }) },
                { kLocalizedDescriptions, Names({ { "en_US", "Gentle" } }) } } },
        { "version 1 without <lang> adds no names", VersionOne(Param(kIntKey, "8")), true, "",
            { { kIntKey, 8 } } },
        { "version 1 names the setting by <lang>",
            VersionOne(QStringLiteral("<lang locale=\"de_DE\" name=\"Weich\" category=\"Leute\" desc=\"d\"/>"
                                      "<lang locale=\"it_IT\" name=\"\" category=\"x\"/>")),
            true, "",
            { { kLocalizedSettingNames, Names({ { "de_DE", "Weich" }, { "fr_FR", "Doux" } }) },
                { kLocalizedCategoryNames, Names({ { "de_DE", "Leute" } }) },
                { kLocalizedDescriptions, Names({ { "de_DE", "d" } }) } } },
        { "a key the map lacks is reported and skipped", VersionOne(Param(99, "1") + Param(kIntKey, "9")),
            true, "keyid 99 does not exist in the new settings\n", { { kIntKey, 9 } } },
        { "an empty param stops the import after the values before it",
            VersionOne(
                Param(kIntKey, "7") + QStringLiteral("<param keyid=\"03\"/>") + Param(kStringKey, "late")),
            false, "There were no characters for keyid \"03\" \n", { { kIntKey, 7 } } },
        { "booleans: FALSE", VersionOne(Param(kBoolKey, "FALSE")), true, "", { { kBoolKey, false } } },
        { "booleans: 0", VersionOne(Param(kBoolKey, "0")), true, "", { { kBoolKey, false } } },
        { "booleans: empty text", VersionOne(Param(kBoolKey, "<![CDATA[]]>")), true, "",
            { { kBoolKey, false } } },
        { "booleans: yes", VersionOne(Param(kBoolKey, "0") + Param(kBoolKey, "yes")), true, "",
            { { kBoolKey, true } } },
        { "an int truncates a decimal toward zero", VersionOne(Param(kIntKey, "12.7")), true, "",
            { { kIntKey, 12 } } },
        { "an int from a negative decimal", VersionOne(Param(kIntKey, "-12.7")), true, "",
            { { kIntKey, -12 } } },
        { "letters under an int key", VersionOne(Param(kIntKey, "abc")), false,
            "could not convert \"abc\" to int for key 2\n", {} },
        { "an int beyond 32 bits", VersionOne(Param(kIntKey, "3000000000")), false,
            "could not convert \"3000000000\" to int for key 2\n", {} },
        { "an int that is not finite", VersionOne(Param(kIntKey, "inf")), false,
            "could not convert \"inf\" to int for key 2\n", {} },
        { "a double", VersionOne(Param(kDoubleKey, "2.25")), true, "", { { kDoubleKey, 2.25 } } },
        { "a double that is not a number", VersionOne(Param(kDoubleKey, "nan")), false,
            "could not convert \"nan\" to double for key 3\n", {} },
        { "a double beyond its range", VersionOne(Param(kDoubleKey, "1e400")), false,
            "could not convert \"1e400\" to double for key 3\n", {} },
        { "a placeholder in the text stays text", VersionOne(Param(kDoubleKey, "%2")), false,
            "could not convert \"%2\" to double for key 3\n", {} },
        { "a string as written, entities and CDATA joined",
            VersionOne(Param(kStringKey, "a &amp; b<![CDATA[ <c>]]>")), true, "",
            { { kStringKey, QStringLiteral("a & b <c>") } } },
        { "a name map keeps its value", VersionOne(Param(kLocalizedSettingNames, "x")), true, "", {} },
        { "a bad keyid", VersionOne(Param(kIntKey, "7") + QStringLiteral("<param keyid=\"12a\">1</param>")),
            false, "keyid \"12a\" was not a number\n", { { kIntKey, 7 } } },
        { "a missing keyid", VersionOne(QStringLiteral("<param>1</param>")), false,
            "keyid \"\" was not a number\n", {} },
        { "a document cut short", VersionOne(Param(kIntKey, "7")).left(80), false,
            "Error found while trying to read setting\n", { { kIntKey, 7 } } },
        { "a document with a DTD",
            QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE setting [<!ENTITY e \"x\">]>"
                           "<setting qvxml_version=\"1\">")
                + Param(kStringKey, "&e;") + QStringLiteral("</setting>"),
            false, "Error found while trying to read setting\n", {} },
        { "an empty document", QString(), false, "Error found while trying to read setting\n", {} },
    };

    const TestFilter filter(0, false);
    for (const GenericCase& row : cases) {
        SCOPED_TRACE(row.label);
        // A fresh map for each row, because the import changes it in place even when it fails.
        FilterParameters map = GenericDefaults();
        FilterParameters expected = map;
        for (const auto& change : row.changed)
            expected.insert(change.first, change.second);
        QString error;
        EXPECT_EQ(filter.ImportLegacySetting(row.document, map, error), row.imported);
        EXPECT_EQ(error.toStdString(), row.error);
        // Compares the whole map, so a change to a key that the row does not list also fails.
        EXPECT_EQ(map, expected);
    }
}

TEST(LegacySettingImportTest, ErrorLinesAccumulate)
{
    const TestFilter filter(0, false);
    FilterParameters map = GenericDefaults();
    // The import appends to the text it is given and does not clear it, so a caller can gather the
    // errors of several documents in one string.
    QString error = QStringLiteral("earlier\n");
    // The unknown key 98 only adds a line; the unreadable int after it adds another and makes the
    // call return false.
    EXPECT_FALSE(filter.ImportLegacySetting(VersionOne(Param(98, "1") + Param(kIntKey, "x")), map, error));
    EXPECT_EQ(error.toStdString(),
        "earlier\nkeyid 98 does not exist in the new settings\ncould not convert \"x\" to int for key 2\n");
}

TEST(LegacySettingImportTest, KeyIdsKeepTheirLowThirtyTwoBits)
{
    const TestFilter filter(0, false);
    FilterParameters map = GenericDefaults();
    // Both target keys must exist beforehand, since an import skips keys the map lacks.
    map.insert(-1, 0);
    map.insert(0, 0);
    QString error;
    // 4294967295 is 2^32 - 1 and wraps to key -1, and 4294967296 is 2^32 and wraps to 0. The
    // spaces around the first number are accepted.
    EXPECT_TRUE(filter.ImportLegacySetting(
        VersionOne(
            QStringLiteral("<param keyid=\" 4294967295 \">1</param><param keyid=\"4294967296\">2</param>")),
        map, error));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(map.value(-1), QVariant(1));
    EXPECT_EQ(map.value(0), QVariant(2));
}

// --- The product's translations

struct ProductCase {
    const char* label;
    std::vector<std::pair<int, QString>> stored; // key and text of the document's params
    // Only these keys are compared by value, unlike the generic cases, which compare the whole
    // map.
    std::vector<std::pair<int, QVariant>> expected; // values after the import
    std::vector<int> absent; // keys the import removes
};

// Gives a four-character code as the decimal text a document stores. The parameter is an array of
// five chars, the four letters and the closing null, so a literal of another length does not
// compile.
QString Code(const char (&code)[5])
{
    return QString::number(FourCharCode(code));
}

// Turns the pairs into params in the order given, which matters where a failing param must come
// after a good one. The temporary QByteArray lives until the end of the full statement, so the
// pointer stays valid during the Param call.
QString ProductDocument(const std::vector<std::pair<int, QString>>& stored)
{
    QString body;
    for (const auto& param : stored)
        body += Param(param.first, param.second.toUtf8().constData());
    return VersionOne(body);
}

// Builds the product filter on first use and shares it between the tests. The tests keep their
// values in their own maps, which they pass in.
std::shared_ptr<Filter> ProductFilter()
{
    static const std::shared_ptr<Filter> filter = CreateFilter(0);
    return filter;
}

// Runs documents in the old encodings through the product's import and checks the translated
// values, the keys it removes and the type of every default. Each row starts from the product's
// defaults, so its document needs only the params it is about.
TEST(LegacySettingImportTest, ProductTranslatesThePreviousEncodings)
{
    // Some rows traced: a size of 360 at resolution 300 gives 360 / 72 * 300 = 1500, and 72 gives
    // 300. An amount of 12.7 is cut to 12 and then doubled to 24, not 25. 60 doubles to 120 and is
    // held at 100, and 2147483647, whose double does not fit a 32-bit int, must also end at 100.
    // With no stored amounts the results 50 and 30 are the doubled defaults.
    const std::vector<ProductCase> cases = {
        { "untouched document: amounts doubled, texture and repair reset, mode by the marker", {},
            { { kSharpenAmount, 50 }, { kGrainAmount, 30 }, { kTextureAmount, 50 }, { kJpegRepairAmount, 0 },
                { kRetargetMethod, kCropAndResize }, { kOutputSharpeningMethod, 1 } },
            { kLegacyConstrainProportions } },
        { "'SSom' 'SSml' gives 3", { { kOutputSharpeningMethod, Code("SSml") } },
            { { kOutputSharpeningMethod, 3 } }, {} },
        { "'SSom' 'SScu' gives 5", { { kOutputSharpeningMethod, Code("SScu") } },
            { { kOutputSharpeningMethod, 5 } }, {} },
        { "'SSom' 2 stays 2", { { kOutputSharpeningMethod, QStringLiteral("2") } },
            { { kOutputSharpeningMethod, 2 } }, {} },
        { "'SSoa' codes", { { kOutputSharpeningAmount, Code("SShi") } }, { { kOutputSharpeningAmount, 2 } },
            {} },
        { "'SSoa' medium", { { kOutputSharpeningAmount, Code("SSmd") } }, { { kOutputSharpeningAmount, 1 } },
            {} },
        { "'SSoa' other values stay", { { kOutputSharpeningAmount, QStringLiteral("7") } },
            { { kOutputSharpeningAmount, 7 } }, {} },
        { "'SSru' pixels", { { kResizeUnit, Code("#Pxl") }, { kWidth, QStringLiteral("640") } },
            { { kResizeUnit, 0 }, { kWidth, 640.0 }, { kWidthPercentage, 100.0 } }, {} },
        { "'SSru' percent copies the sizes",
            { { kResizeUnit, Code("#Prc") }, { kWidth, QStringLiteral("150") },
                { kHeight, QStringLiteral("75") } },
            { { kResizeUnit, 1 }, { kWidthPercentage, 150.0 }, { kHeightPercentage, 75.0 },
                { kWidth, 150.0 } },
            {} },
        { "'SSru' inches at the resolution",
            { { kResizeUnit, Code("#Rlt") }, { kWidth, QStringLiteral("360") },
                { kHeight, QStringLiteral("72") }, { kResizedResolution, QStringLiteral("300") } },
            { { kResizeUnit, 2 }, { kWidth, 1500.0 }, { kHeight, 300.0 } }, {} },
        { "'SSru' other values stay",
            { { kResizeUnit, QStringLiteral("1") }, { kWidth, QStringLiteral("10") } },
            { { kResizeUnit, 1 }, { kWidthPercentage, 100.0 } }, {} },
        { "'SSrm' 'SSrt' without 'CnsP'", { { kRetargetMethod, Code("SSrt") } },
            { { kRetargetMethod, kCropAndResize } }, { kLegacyConstrainProportions } },
        { "'SSrm' 'SSrm' with 'CnsP' 1",
            { { kRetargetMethod, Code("SSrm") }, { kLegacyConstrainProportions, QStringLiteral("1") } },
            { { kRetargetMethod, kResize } }, { kLegacyConstrainProportions } },
        { "'SSrs' keeps the marker", { { kRetargetMethod, Code("SSrs") } },
            { { kRetargetMethod, kStretch }, { kLegacyConstrainProportions, kLegacyProportionsMarker } },
            {} },
        { "'SSrs' keeps a stored 'CnsP'",
            { { kRetargetMethod, Code("SSrs") }, { kLegacyConstrainProportions, QStringLiteral("1") } },
            { { kRetargetMethod, kStretch }, { kLegacyConstrainProportions, 1 } }, {} },
        { "'SSha' 12 gives 24", { { kSharpenAmount, QStringLiteral("12") } }, { { kSharpenAmount, 24 } },
            {} },
        { "'SSha' 60 is held at 100", { { kSharpenAmount, QStringLiteral("60") } },
            { { kSharpenAmount, 100 } }, {} },
        { "'SSha' 12.7 is truncated first", { { kSharpenAmount, QStringLiteral("12.7") } },
            { { kSharpenAmount, 24 } }, {} },
        { "'Ssgr' -1 is held at 0", { { kGrainAmount, QStringLiteral("-1") } }, { { kGrainAmount, 0 } }, {} },
        { "'Ssgr' at the int limit", { { kGrainAmount, QStringLiteral("2147483647") } },
            { { kGrainAmount, 100 } }, {} },
        { "stored texture and repair are replaced",
            { { kTextureAmount, QStringLiteral("80") }, { kJpegRepairAmount, QStringLiteral("40") } },
            { { kTextureAmount, 50 }, { kJpegRepairAmount, 0 } }, {} },
    };

    for (const ProductCase& row : cases) {
        SCOPED_TRACE(row.label);
        FilterParameters map;
        ProductFilter()->GetDefaultParameters(map);
        // Kept for the type check at the end of the loop. A default that the import removed would
        // fail there, as a missing key reads as an invalid QVariant, so the keys listed under
        // absent cannot be among the defaults.
        const FilterParameters defaults = map;
        QString error;
        // Leaves the test at the first failed import, since the checks after it would only
        // describe a half-translated map.
        ASSERT_TRUE(ProductFilter()->ImportLegacySetting(ProductDocument(row.stored), map, error));
        // An empty text also shows that every stored key was known to the map, because a skipped
        // one would have left a line.
        EXPECT_EQ(error, QString());
        for (const auto& expected : row.expected) {
            EXPECT_EQ(map.value(expected.first), expected.second)
                << FourCharCodeText(expected.first).toStdString();
            // The equality above may convert between numeric types, so an int 150 could pass for
            // 150.0; the type is therefore compared as well.
            EXPECT_EQ(map.value(expected.first).userType(), expected.second.userType());
        }
        for (int key : row.absent)
            EXPECT_FALSE(map.contains(key)) << FourCharCodeText(key).toStdString();
        // Every value keeps the type of its default.
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            EXPECT_EQ(map.value(it.key()).userType(), it.value().userType())
                << FourCharCodeText(it.key()).toStdString();
    }
}

TEST(LegacySettingImportTest, ProductRefusesSizesThatAreNotFinite)
{
    FilterParameters map;
    ProductFilter()->GetDefaultParameters(map);
    QString error;
    // Each text is a finite double, so the generic conversion accepts both. Scaling the width by
    // the resolution then gives about 1e300 * 1e300 / 72, which is beyond the range of a double,
    // and the import has to refuse the infinity and not store it.
    EXPECT_FALSE(ProductFilter()->ImportLegacySetting(
        ProductDocument({ { kResizeUnit, Code("#Rlt") }, { kWidth, QStringLiteral("1e300") },
            { kResizedResolution, QStringLiteral("1e300") } }),
        map, error));
    // The message has the same form as one from the generic import, with the key in decimal, but
    // shows the computed value and not the stored text.
    EXPECT_EQ(error.toStdString(), "could not convert \"inf\" to double for key 1397977719\n");
}

TEST(LegacySettingImportTest, ProductStopsAfterAFailedGenericImport)
{
    FilterParameters map;
    ProductFilter()->GetDefaultParameters(map);
    QString error;
    // The order of the params matters: the sharpening amount is converted first, then the "x"
    // under an int key ends the generic import before any product translation runs.
    EXPECT_FALSE(ProductFilter()->ImportLegacySetting(
        ProductDocument({ { kSharpenAmount, QStringLiteral("12") }, { kGrainAmount, QStringLiteral("x") } }),
        map, error));
    EXPECT_EQ(map.value(kSharpenAmount), QVariant(12)); // converted, not doubled
    // The marker goes into the map before the generic import, and the translation that would take
    // it out has not run, so a failed import leaves it behind.
    EXPECT_EQ(map.value(kLegacyConstrainProportions), QVariant(kLegacyProportionsMarker));
}

TEST(LegacySettingImportTest, DocumentsAreUtf8UnlessAByteOrderMarkSaysOtherwise)
{
    // The ü is what tells the encodings apart: two bytes in UTF-8 and the single unit 0x00FC in
    // UTF-16. Plain ASCII would not show a wrong choice between UTF-8 and a one-byte encoding.
    const QString text = QStringLiteral("<setting name=\"Grün\"/>");
    // Encodes the text by hand in the wanted byte order, whatever the order of the machine. The ü
    // becomes FC 00 in little-endian and 00 FC in big-endian.
    const auto utf16 = [&text](bool littleEndian) {
        // Building the mark from a literal works because neither byte is zero. The text itself is
        // full of zero bytes, which would end a C string, so it is appended byte by byte.
        QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char low = static_cast<char>(c.unicode() & 0xFF);
            const char high = static_cast<char>(c.unicode() >> 8);
            bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
        }
        return bytes;
    };
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        { "plain UTF-8", text.toUtf8() },
        { "UTF-8 with a mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8() },
        { "UTF-16LE with a mark", utf16(true) },
        { "UTF-16BE with a mark", utf16(false) },
    };
    // The document has no version attribute, so its name is filed under the system locale; the
    // lookup of de_DE below depends on this.
    const LocaleOverride locale(QStringLiteral("de_DE"));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const QString decoded = DecodeLegacySettingDocument(row.bytes);
        // Equality with the text also shows that the byte order mark is not left as a first
        // character.
        EXPECT_EQ(decoded, text);
        FilterParameters map = GenericDefaults();
        QString error;
        // Imports the decoded string through the free function, with no filter involved, so the
        // name has to survive both decoding and XML parsing.
        EXPECT_TRUE(ImportLegacySettingDocument(decoded, map, error));
        EXPECT_EQ(
            map.value(kLocalizedSettingNames).toMap().value(QStringLiteral("de_DE")), QStringLiteral("Grün"));
    }
}

TEST(LegacySettingImportTest, FoldersAndNames)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment belongs to the whole process, so the value is kept and put back after the
    // check.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // A backslash is an ordinary character of a path here and stays as it is.
    const QString dataHome = home.filePath(QStringLiteral("da\\ta"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    // The folder name passed in does not appear in the expected path. An EXPECT lets the test go
    // on after a mismatch, so the variable is still put back.
    EXPECT_EQ(ProductFilter()->LegacySettingsFolder(QStringLiteral("anything")),
        dataHome + QStringLiteral("/Quorvane/Tolvan 2/Vorpel/"));
    qputenv("XDG_DATA_HOME", previous);

    EXPECT_EQ(ProductFilter()->LegacyFilterNames(), QStringList { QStringLiteral("Tolvan") });
    const TestFilter filter(0, false);
    // The expected text is the ShortName of TestFilter and not its FullName, "TestFilterApp".
    EXPECT_EQ(filter.LegacyFilterNames(), QStringList { QStringLiteral("TestFilter") });

    FilterParameters map = GenericDefaults();
    const FilterParameters before = map;
    // The product's step after an import must leave the map exactly as it was, here even for a map
    // made of generic keys.
    ProductFilter()->AfterLegacyImport(map, QStringLiteral("Tolvan"));
    EXPECT_EQ(map, before);
}

} // namespace
