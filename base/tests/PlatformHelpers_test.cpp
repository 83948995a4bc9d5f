// UTF conversions, string tables, plain alerts and rectangle helpers.
#include "base/AlertPresenter.h"
#include "base/PlatformHelpers.h"
#include "base/StringTableRegistry.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(StringConversions, ValidTextRoundTripsThroughEveryForm)
{
    // The s suffix keeps the full length of a literal. Built from a plain char pointer, the last
    // sample would end at its inner 0.
    const std::string samples[]
        = { ""s, "abc"s, "Gr\xC3\xBC\xC3\x9F"s, "\xE2\x82\xAC 5"s, "\xF0\x9D\x84\x9E clef"s, "nul\0inside"s };
    for (const std::string& narrow : samples) {
        const QString text = SysNarrowToQString(narrow);
        const std::wstring wide = SysNarrowToWide(narrow);
        EXPECT_EQ(SysQStringToNarrow(text), narrow);
        EXPECT_EQ(SysWideToNarrow(wide), narrow);
        EXPECT_EQ(SysQStringToWide(text), wide);
        EXPECT_EQ(SysWideToQString(wide), text);
    }
    // One code point per wide character, two UTF-16 units for a supplementary-plane character.
    EXPECT_EQ(SysNarrowToWide("\xF0\x9D\x84\x9E"), std::wstring(1, wchar_t(0x1D11E)));
    EXPECT_EQ(SysNarrowToQString("\xF0\x9D\x84\x9E").size(), 2);
    // Three letters, the 0 and six more letters: the conversion goes by length, not by terminator.
    EXPECT_EQ(SysNarrowToQString("nul\0inside"s).size(), 10);
}

TEST(StringConversions, MalformedInputGivesAnEmptyResult)
{
    const std::string badNarrow[] = {
        "\xC0\xAF"s, // overlong '/'
        "a\x80"s, // lone continuation byte
        "\xE2\x82"s, // truncated sequence
        "\xED\xA0\x80"s, // encoded surrogate
        "\xF4\x90\x80\x80"s, // above U+10FFFF
        "\xFF"s,
    };
    // One bad sequence voids the whole text: the valid a before the lone byte is lost too. A
    // caller must compare with the input to tell a failure from an empty string.
    for (const std::string& narrow : badNarrow) {
        EXPECT_TRUE(SysNarrowToQString(narrow).isEmpty()) << narrow;
        EXPECT_TRUE(SysNarrowToWide(narrow).empty()) << narrow;
    }
    // The first value is a surrogate, which is not a character on its own, and the second is one
    // past the last code point, U+10FFFF.
    const std::wstring badWide[]
        = { std::wstring(1, wchar_t(0xD800)), L"ok" + std::wstring(1, wchar_t(0x110000)) };
    for (const std::wstring& wide : badWide) {
        EXPECT_TRUE(SysWideToQString(wide).isEmpty());
        EXPECT_TRUE(SysWideToNarrow(wide).empty());
    }
    // D834 and DD1E are the two halves of U+1D11E. Either half alone is malformed, also when the
    // high one ends the text and there is no next unit to look at.
    const QString loneHigh = QString(QChar(0xD834)) + "x";
    const QString loneLow = "x" + QString(QChar(0xDD1E));
    for (const QString& text : { loneHigh, loneLow, QString(QChar(0xD834)) }) {
        EXPECT_TRUE(SysQStringToNarrow(text).empty());
        EXPECT_TRUE(SysQStringToWide(text).empty());
    }
}

class StringResources : public testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is shared by the whole process and picks the table, so it is fixed
        // here to keep the results independent of the machine's language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString data = QStringLiteral(TOLVAN_TEST_DATA_DIR "/strings/");
        StringTableRegistry::Register("test.app", data + "app");
        StringTableRegistry::Register("test.empty", data + "empty");
        StringTableRegistry::Register("test.broken", data + "broken");
    }
    void TearDown() override
    {
        // test.german is registered by one test alone but removed here, so it goes away even if
        // that test stops early. Unregistering an id that was not registered must therefore do
        // nothing.
        for (const char* id : { "test.app", "test.empty", "test.broken", "test.german" })
            StringTableRegistry::Unregister(id);
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(StringResources, AnswersTextOrOneOfTheTwoFallbacks)
{
    // The fallback tells which step failed. An unknown or null bundle id gives "string not found";
    // a registered bundle whose table or key yields no text gives "can't find".
    const struct {
        int id;
        const char* bundle;
        std::string expected;
    } cases[] = {
        { 1, "test.app", "Enlarging layer" },
        { 2, "test.app", "Gr\xC3\xB6\xC3\x9F\x65 \xC3\xA4ndern" },
        { 3, "test.app", "can't find" }, // key missing
        { 7, "test.app", "can't find" }, // value is not text
        { 1, "test.empty", "can't find" }, // no table in the folder
        { 1, "test.broken", "can't find" }, // malformed table
        { 1, "test.unknown", "string not found" },
        { 1, nullptr, "string not found" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStringResource(c.id, c.bundle), c.expected)
            << c.id << " " << (c.bundle ? c.bundle : "null");

    // Removing the id also ends access to its table, although the loop above has already read it.
    StringTableRegistry::Unregister("test.app");
    EXPECT_EQ(GetStringResource(1, "test.app"), "string not found");
}

// A table of 4 MiB is read; one byte more is not read at all.
TEST_F(StringResources, ATableOfTheLargestSizeIsReadAndOneByteMoreIsNot)
{
    for (const qint64 size : { qint64(4) << 20, (qint64(4) << 20) + 1 }) {
        SCOPED_TRACE(size);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QByteArray table = "{\"string_1\": \"Enlarging layer\", \"padding\": \"";
        // The padding fills the file to the exact size, less 2 for the closing quote and brace.
        // Both files are well-formed JSON, so the size alone decides the outcome.
        table.append(QByteArray(static_cast<int>(size - table.size() - 2), 'p'));
        table.append("\"}");
        ASSERT_EQ(table.size(), size);
        QFile file(folder.filePath(QStringLiteral("Localizable.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(table), size);
        // Closing flushes the buffered bytes; otherwise the lookup could find a shorter file.
        file.close();
        StringTableRegistry::Register("test.large", folder.path());
        const std::optional<QString> text = StringTableRegistry::Lookup(
            "test.large", QStringLiteral("Localizable"), QStringLiteral("string_1"));
        // The word none stands for an empty optional, so a failed lookup cannot pass as an empty
        // text.
        EXPECT_EQ(text.value_or(QStringLiteral("none")).toStdString(),
            size == (qint64(4) << 20) ? "Enlarging layer" : "none");
        // TearDown does not know this id, and the next round must register it anew to avoid the
        // cached table.
        StringTableRegistry::Unregister("test.large");
    }
}

TEST_F(StringResources, PrefersTheTableOfTheCurrentLanguage)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Tables are cached per registration: register afresh after the locale change.
    StringTableRegistry::Register("test.german", QStringLiteral(TOLVAN_TEST_DATA_DIR "/strings/app"));
    // The letter e is written as \x65 because a hex escape takes all the hex digits that follow,
    // and a plain e would be read as part of \x9F.
    EXPECT_EQ(GetStringResource(1, "test.german"), "Ebene wird vergr\xC3\xB6\xC3\x9F\x65rt");
    // A key that the language table lacks is missing, as a table is one file.
    EXPECT_EQ(GetStringResource(2, "test.german"), "can't find");
}

namespace {

// Keeps a copy of each request and answers 0 at once, so no dialog opens and the test does not
// wait for a user.
class RecordingPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        shown.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> shown;
};

} // namespace

TEST(DisplayAlert, ShowsTitleAsHeadlineAndMessageAsBody)
{
    // The test keeps its own shared pointer, so the recorded requests outlive the detaching of the
    // presenter below.
    auto presenter = std::make_shared<RecordingPresenter>();
    SetAlertPresenter(presenter);
    DisplayAlert("Error", "The file could not be read.", 7);
    DisplayAlert("", "Body only", 0);
    // The presenter is global state; clearing it keeps later tests from reporting to this one.
    SetAlertPresenter(nullptr);

    // Stops before the indexing below if an alert was not recorded.
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].messageText, "Error");
    EXPECT_EQ(presenter->shown[0].informativeText, "The file could not be read.");
    EXPECT_TRUE(presenter->shown[0].buttons.isEmpty());
    EXPECT_TRUE(presenter->shown[1].messageText.isEmpty());
    EXPECT_EQ(presenter->shown[1].informativeText, "Body only");
}

TEST(RectHelpers, QRectTakesTheEdgesUnchanged)
{
    // QRect counts its right and bottom as inclusive, so edges taken over unchanged make it one
    // larger each way: 10 by 20 becomes 11 by 21. Code that uses width() or height() of the result
    // must allow for that.
    const QRect rect = IntRectToQRect(IntRect(0, 0, 10, 20));
    EXPECT_EQ(rect.right(), 10);
    EXPECT_EQ(rect.bottom(), 20);
    EXPECT_EQ(rect.width(), 11);
    EXPECT_EQ(rect.height(), 21);

    IntRect destination(1, 1, 1, 1);
    // Comparing addresses shows that the call returns the destination itself and not a copy, so
    // calls can be chained.
    EXPECT_EQ(&CopyRect(destination, IntRect(-3, 4, 5, 6)), &destination);
    EXPECT_EQ(destination, IntRect(-3, 4, 5, 6));
}
