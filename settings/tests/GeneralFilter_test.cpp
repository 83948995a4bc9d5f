// The process-wide filter object over a fake host, in temporary data folders: loading stored
// settings, the saveable copy, the settings folders, names and sizes, and its life cycle.
#include "settings/GeneralFilter.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "testing/FakeHostAdapter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

// Checks the filter object from outside: a test puts parameters or setting files in place, calls
// the object and compares the map, path or text that comes out. The fixture points the data and
// factory folders into a temporary directory before it creates the object, so each test starts
// with a new object and its own files. The loading tests ask for a file with a Reference map and
// then read CurrentParameters, the object's live map. Colour conversion goes through ColourHost,
// whose count shows whether the host was reached. The last test reads the factory folder of the
// source tree instead.
const QString kFactorySource = QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../factory");

// Records the colours it is asked to convert and answers with every component plus one.
class ColourHost : public FakeHostAdapter {
public:
    // Stays as it was when a conversion does not reach the host, which the life cycle test checks
    // once the object is gone.
    int conversions = 0;
    void ConvertColor(int, const unsigned short in[4], int, unsigned short out[4]) override
    {
        ++conversions;
        // The sum is made in int and then narrowed to 16 bits, so 10 becomes 11 and 65535 + 1
        // comes out as 0.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned short>(in[i] + 1);
    }
};

// With these four keys and the modified flag false, the object takes the map as a reference and
// loads the stored file. One more key is enough to have the map copied in as plain values instead.
FilterParameters Reference(const QString& category, const QString& name, bool userSetting)
{
    FilterParameters request;
    request.insert(kSettingCategory, category);
    request.insert(kSettingName, name);
    request.insert(kIsUserSetting, userSetting);
    request.insert(kSettingModified, false);
    return request;
}

// TearDown destroys the filter object while home and host still exist, because the members go only
// after it has run.
class GeneralFilterTest : public testing::Test {
protected:
    // The environment must be set before the object is created and before a folder is asked for,
    // or the paths would lead outside home. A failed ASSERT leaves only this function; Google Test
    // then skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        factoryRoot = home.filePath(QStringLiteral("factory"));
        ASSERT_TRUE(QDir().mkpath(factoryRoot + QStringLiteral("/Tolvan")));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));

        // The output size test derives its numbers from this layer of 400 by 300.
        host.layerRect = IntRect(0, 0, 400, 300);
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
        // The global and the interface pointer stand for the same object. The tests need the class
        // itself for CurrentParameters, LoadSetting and the signal.
        object = gGeneralFilter;
        ASSERT_NE(object, nullptr);
        // Without a context object the connection lasts as long as the sender. The lambda writes
        // to the fixture, which outlives the sender because TearDown destroys that first.
        QObject::connect(object, &GeneralFilter::newSettingLoaded, [this] { ++loadedSignals; });
    }

    void TearDown() override
    {
        // The pointer is null when SetUp stopped early or the test has destroyed the object
        // itself; DestroyGeneralFilter accepts that.
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
    }

    // Stores a setting under the file name the library gives it.
    void StoreSetting(const QString& root, const QString& category, const QString& name, FilterParameters map)
    {
        // The file name is made from category and name, but the names a load reports come from
        // these two maps, so both must get the same strings.
        map.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
        map.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
        const QString path = SettingFilePath(category, name, root, QStringLiteral("Tolvan"));
        // mkpath also succeeds when the folder is already there, so several settings can be stored
        // side by side.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(SettingsFile::Write(path, map, QStringLiteral("Tolvan")));
    }

    QTemporaryDir home;
    QString factoryRoot;
    ColourHost host;
    IGeneralFilter* generalFilter = nullptr;
    GeneralFilter* object = nullptr;
    int loadedSignals = 0;
    // Built with the fixture, so the locale is fixed before SetUp creates the object. Under C the
    // tests get the en_US names back.
    ScopedSystemLocale locale { QStringLiteral("C") };
};

// Loads one setting from the user folder and one from the factory folder; the flag in the
// reference picks the root. The amounts 60 and 61 differ, so the second load cannot pass on what
// the first one left behind.
TEST_F(GeneralFilterTest, LoadsTheReferencedSettingFromItsFolder)
{
    FilterParameters stored = ProductDefaults();
    stored.insert(kSharpenAmount, 60);
    StoreSetting(object->UserSettingsFolder(), QStringLiteral("Portrait"), QStringLiteral("Soft"), stored);
    ASSERT_TRUE(
        QFileInfo::exists(object->UserSettingsFolder() + QStringLiteral("/Tolvan/Portrait__Soft.f1s")));

    EXPECT_EQ(generalFilter->LoadSettingAndNotify(Reference("Portrait", "Soft", true)), 0);
    EXPECT_EQ(loadedSignals, 1);
    const FilterParameters& current = object->CurrentParameters();
    EXPECT_EQ(current.value(kSharpenAmount), QVariant(60));
    EXPECT_EQ(current.value(kIsUserSetting), QVariant(true)); // the file itself does not hold it
    EXPECT_EQ(current.value(kSettingName), QVariant(QStringLiteral("Soft")));
    EXPECT_EQ(current.value(kSettingCategory), QVariant(QStringLiteral("Portrait")));

    // A name that needs escapes is found under the name it was stored with.
    stored.insert(kSharpenAmount, 61);
    StoreSetting(factoryRoot, QString(), QStringLiteral("a/b  c?"), stored);
    // The slash becomes -5-, the two blanks together one underscore and the question mark -9-. An
    // empty category adds no prefix, unlike Portrait__Soft above.
    ASSERT_TRUE(QFileInfo::exists(factoryRoot + QStringLiteral("/Tolvan/a-5-b_c-9-.f1s")));
    EXPECT_EQ(generalFilter->LoadSettingAndNotify(Reference("", "a/b  c?", false)), 0);
    EXPECT_EQ(GetIntParameter(object->CurrentParameters(), kSharpenAmount), 61);
    EXPECT_EQ(object->CurrentParameters().value(kIsUserSetting), QVariant(false));
    EXPECT_EQ(loadedSignals, 2);
}

TEST_F(GeneralFilterTest, MissingSettingChangesNothing)
{
    object->CurrentParameters().insert(kSharpenAmount, 44);
    // A copy of the whole map, so the comparisons below notice a change to any key and not just to
    // the one set above.
    const FilterParameters before = object->CurrentParameters();
    EXPECT_EQ(generalFilter->LoadSettingAndNotify(Reference("Portrait", "Gone", true)), -1);
    EXPECT_EQ(generalFilter->LoadSettingAndNotify(Reference("Portrait", "Gone", false)), -1);
    EXPECT_EQ(loadedSignals, 0);
    EXPECT_EQ(object->CurrentParameters(), before);

    // A stored file that cannot be read counts as missing.
    QDir().mkpath(object->UserSettingsFolder() + QStringLiteral("/Tolvan"));
    // The text ends inside its opening tag, so it is not well-formed XML. It lies at the path the
    // reference leads to, so the -1 comes from reading the file and not from a failed search.
    WriteBytes(SettingFilePath("Portrait", "Broken", object->UserSettingsFolder(), "Tolvan"), "<setting");
    EXPECT_EQ(generalFilter->LoadSettingAndNotify(Reference("Portrait", "Broken", true)), -1);
    EXPECT_EQ(object->CurrentParameters(), before);
}

// No setting is stored for Portrait and Soft here, so taking the request for a reference would
// answer -1. The fifth key is what makes the call succeed.
TEST_F(GeneralFilterTest, RequestThatIsNoReferenceIsCopiedIn)
{
    FilterParameters request = Reference("Portrait", "Soft", true);
    request.insert(kSharpenAmount, 70);
    EXPECT_EQ(generalFilter->LoadSettingAndNotify(request), 0);
    EXPECT_EQ(loadedSignals, 1);
    for (auto it = request.constBegin(); it != request.constEnd(); ++it)
        EXPECT_EQ(object->CurrentParameters().value(it.key()), it.value())
            << FourCharCodeText(it.key()).toStdString();
    EXPECT_EQ(object->CurrentParameters().value(kGrainAmount), QVariant(15)); // others stay
}

TEST_F(GeneralFilterTest, TextUnderANameMapKeyIsDecodedFromTriplets)
{
    const struct {
        const char* text;
        QVariantMap expected;
    } rows[] = {
        { "a -=- int -=- 5", { { "a", 5 } } },
        { "a -=- int -=- 5 -=- b -=- QString -=- x y", { { "a", 5 }, { "b", QStringLiteral("x y") } } },
        { "a -=- bool -=- true -=- b", { { "a", true } } },
        { "de_DE -=- QString -=- ", { { "de_DE", QString() } } },
        { "a -=- int", {} },
        { "", {} },
    };
    // The third row splits into four items: a, bool and true make an entry, while b starts a
    // triplet that stays incomplete. The fourth row ends with a separator, so its third item is
    // empty but present and the entry counts.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FilterParameters request;
        request.insert(kLocalizedSettingNames, QString::fromLatin1(row.text));
        request.insert(kSettingDescription, QStringLiteral("x -=- int -=- 1")); // a string key keeps its text
        ASSERT_EQ(object->LoadSetting(request), 0);
        const QVariant names = object->CurrentParameters().value(kLocalizedSettingNames);
        // An undecoded string would also give an empty map from toMap, and the rows that expect an
        // empty map would then pass. The type check rules that out.
        EXPECT_EQ(names.userType(), QMetaType::QVariantMap);
        const QVariantMap map = names.toMap();
        EXPECT_EQ(map, row.expected);
        // QVariant values of different types can compare equal, so the type of each entry is
        // checked on its own.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            EXPECT_EQ(it.value().userType(), row.expected.value(it.key()).userType())
                << it.key().toStdString();
        EXPECT_EQ(object->CurrentParameters().value(kSettingDescription),
            QVariant(QStringLiteral("x -=- int -=- 1")));
    }
}

// The same output map is passed to every call without being cleared. The tests for absent keys
// therefore also show that GetSaveableParameters replaces the contents instead of adding to them.
TEST_F(GeneralFilterTest, SaveableCopyLacksTheNeverSavedKeys)
{
    const QList<int> neverSaved = { kRenderRun, kScripted, kValidHostParameters, kDuplicateImage, kMarker,
        kOriginalWidth, kOriginalHeight, kOriginalResolution, kSmartCropCenterX, kSmartCropCenterY,
        kCreateNewLayer, kSuppressFinalRendering };
    FilterParameters saveable;
    generalFilter->GetSaveableParameters(saveable);
    EXPECT_EQ(saveable.size(), 30);
    for (int key : neverSaved)
        EXPECT_FALSE(saveable.contains(key)) << FourCharCodeText(key).toStdString();
    for (auto it = saveable.constBegin(); it != saveable.constEnd(); ++it)
        EXPECT_EQ(it.value(), object->CurrentParameters().value(it.key()));

    // A filter mode leaves out the keys that carry it instead.
    const int mode = FourCharCode("TsMo");
    // Marks the grain amount as a key that carries this mode, so it drops out as soon as the
    // current map names the mode.
    ParameterRegistry::AddAttribute(kGrainAmount, mode);
    object->CurrentParameters().insert(kFilterMode, mode);
    generalFilter->GetSaveableParameters(saveable);
    EXPECT_FALSE(saveable.contains(kGrainAmount));
    EXPECT_FALSE(saveable.contains(kRenderRun));
    EXPECT_TRUE(saveable.contains(kFilterMode));
    // The count stays at 30 because the mode key has come in and the grain amount has gone out.
    EXPECT_EQ(saveable.size(), 30);

    // No key checked here carries this other mode, so the grain amount returns and makes 31.
    object->CurrentParameters().insert(kFilterMode, FourCharCode("Othr"));
    generalFilter->GetSaveableParameters(saveable);
    EXPECT_TRUE(saveable.contains(kGrainAmount));
    EXPECT_EQ(saveable.size(), 31);
}

TEST_F(GeneralFilterTest, SettingsFolders)
{
    EXPECT_EQ(generalFilter->FactorySettingsFolder(), factoryRoot);

    // The variable changes after the object was created, and the answer changes with it: the
    // factory folder is worked out at the call and not remembered.
    const QString missing = home.filePath(QStringLiteral("not-installed"));
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(missing));
    EXPECT_EQ(generalFilter->FactorySettingsFolder(), QString());
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Without a factory folder a factory reference finds nothing, and nothing is read at the root.
    EXPECT_EQ(object->LoadSetting(Reference("", "Factory Default", false)), -1);

    const QString user = home.filePath(QStringLiteral("data/Quorvane/Tolvan 3"));
    // Must come before the call below, because asking for the user settings folder creates it. The
    // factory folder, in contrast, is never created by asking.
    EXPECT_FALSE(QFileInfo::exists(user));
    EXPECT_EQ(generalFilter->UserSettingsFolder(), user);
    EXPECT_TRUE(QFileInfo(user).isDir());
    EXPECT_EQ(GeneralFilter::SettingsSubfolder(), QStringLiteral("Quorvane/Tolvan 3"));
}

TEST_F(GeneralFilterTest, NamesCapabilitiesAndOutputSize)
{
    EXPECT_EQ(generalFilter->ProductName(), QStringLiteral("Tolvan"));
    EXPECT_EQ(generalFilter->FullName(), QStringLiteral("TolvanApp"));
    EXPECT_EQ(generalFilter->NewLayerMode(), 4);
    EXPECT_TRUE(generalFilter->CapabilityFlag2());
    EXPECT_FALSE(generalFilter->CapabilityFlag3());
    EXPECT_FALSE(generalFilter->CapabilityFlag4());
    EXPECT_FALSE(generalFilter->CapabilityFlag5());
    EXPECT_TRUE(generalFilter->CapabilityFlag6());
    EXPECT_TRUE(generalFilter->CapabilityFlag7());
    EXPECT_FALSE(generalFilter->CapabilityFlag15());

    FilterParameters& current = object->CurrentParameters();
    current.insert(kNewLayerFilterName, QStringLiteral("Layer 1"));
    current.insert(kSettingName, QStringLiteral("Soft"));
    EXPECT_EQ(generalFilter->DisplayName(), QStringLiteral("Layer 1 - Soft"));

    // Resize: the target itself. Crop and resize previews keep the layer's aspect ratio.
    current.insert(kRetargetMethod, kResize);
    current.insert(kWidth, 800.0);
    current.insert(kHeight, 500.0);
    EXPECT_EQ(object->OutputSizeOfCurrentImage(), Vector2<int>(800, 500));
    current.insert(kRetargetMethod, kCropAndResize);
    // The width asks for a factor of 800 / 400 = 2, and the height follows as 300 * 2 = 600
    // instead of the 500 that was set.
    EXPECT_EQ(object->OutputSizeOfCurrentImage(), Vector2<int>(800, 600));
    // Unset target sides take the layer's.
    current.insert(kRetargetMethod, kResize);
    current.insert(kWidth, -1.0);
    current.insert(kHeight, -1.0);
    EXPECT_EQ(object->OutputSizeOfCurrentImage(), Vector2<int>(400, 300));
}

TEST_F(GeneralFilterTest, LifeCycleInstallsAndRemovesTheProcessWideHooks)
{
    // The cast starts from a QObject and gives null unless the class declares the interface to
    // Qt's meta-object system.
    EXPECT_EQ(qobject_cast<IGeneralFilter*>(static_cast<QObject*>(object)), generalFilter);
    // Both names are still empty, and the separator between them stays.
    EXPECT_EQ(object->GetFilter()->DisplayName(), QStringLiteral(" - "));
    object->CurrentParameters().insert(kSettingName, QStringLiteral("Soft"));
    EXPECT_EQ(object->GetFilter()->DisplayName(), QStringLiteral(" - Soft"));

    // The text form of the current map names the object's filter.
    QString text;
    SettingsFile::WriteString(text, object->CurrentParameters(), object->GetFilter()->ShortName());
    EXPECT_TRUE(text.contains(QStringLiteral("filter=\"Tolvan\"")));

    // As an unsigned 16-bit value the last component is 65535, so the host's plus one wraps it to
    // 0. The first goes from 10 to 11.
    const int16_t colour[4] = { 10, 20, 30, -1 };
    int16_t converted[4];
    ConvertColorThroughHook(ColorSpace::RGB, colour, ColorSpace::Lab, converted);
    EXPECT_EQ(host.conversions, 1);
    EXPECT_EQ(converted[0], 11);
    EXPECT_EQ(converted[3], 0);

    // This shared pointer keeps the filter alive after the object is destroyed, so its display
    // name can still be asked for below.
    const std::shared_ptr<Filter> keptFilter = object->GetFilter();
    DestroyGeneralFilter(generalFilter);
    // Cleared so that TearDown does not destroy the object a second time. The fixture's object
    // pointer dangles from here on and must not be used.
    generalFilter = nullptr;
    EXPECT_EQ(gGeneralFilter, nullptr);
    DestroyGeneralFilter(nullptr);

    // Without the object: colours come back unchanged, names read an empty map, and with no filter
    // to name the text form names none.
    ConvertColorThroughHook(ColorSpace::RGB, colour, ColorSpace::Lab, converted);
    EXPECT_EQ(host.conversions, 1);
    EXPECT_EQ(std::vector<int16_t>(converted, converted + 4), std::vector<int16_t>(colour, colour + 4));
    // The name Soft was set in the destroyed object's map, so its absence shows that the filter
    // kept no copy of it.
    EXPECT_EQ(keptFilter->DisplayName(), QStringLiteral(" - "));
    SettingsFile::WriteString(text, FilterParameters(), QString());
    EXPECT_TRUE(text.contains(QStringLiteral("filter=\"\"")));
}

TEST_F(GeneralFilterTest, InstalledFactoryDefaultHoldsTheProductDefaults)
{
    // From here on the factory folder is the one in the source tree, for the path below and for
    // the later LoadSetting alike.
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(kFactorySource));
    const QString path = SettingFilePath(
        QString(), QStringLiteral("Factory Default"), object->FactorySettingsFolder(), "Tolvan");
    const QByteArray installed = FileBytes(path);
    ASSERT_FALSE(installed.isEmpty()) << path.toStdString();

    // The file is what the writer makes of the defaults under the English name.
    const QVariantMap english = { { QStringLiteral("en_US"), QStringLiteral("Factory Default") } };
    const QVariantMap empty = { { QStringLiteral("en_US"), QString() } };
    FilterParameters expected = ProductDefaults();
    expected.insert(kLocalizedSettingNames, english);
    expected.insert(kLocalizedCategoryNames, empty);
    expected.insert(kLocalizedDescriptions, empty);
    const QString written = home.filePath(QStringLiteral("written.f1s"));
    ASSERT_TRUE(SettingsFile::Write(written, expected, QStringLiteral("Tolvan")));
    // A byte comparison: a change to a default value or to the writer's layout fails here until
    // the factory file is written anew.
    EXPECT_EQ(FileBytes(written).toStdString(), installed.toStdString());

    // Every saved key it holds reads back as its default, over a map where each one differs.
    FilterParameters read = ProductDefaults();
    FilterParameters saveable;
    generalFilter->GetSaveableParameters(saveable);
    for (auto it = saveable.constBegin(); it != saveable.constEnd(); ++it) {
        switch (it.value().userType()) {
        case QMetaType::Bool:
            read.insert(it.key(), !it.value().toBool());
            break;
        case QMetaType::Int:
            read.insert(it.key(), it.value().toInt() + 3);
            break;
        case QMetaType::Double:
            read.insert(it.key(), it.value().toDouble() + 0.25);
            break;
        case QMetaType::QString:
            read.insert(it.key(), it.value().toString() + QStringLiteral("?"));
            break;
        // Map-typed values and other types keep their value; only the four types above are
        // altered.
        default:
            break;
        }
    }
    read.remove(kIsUserSetting); // not in the file: the loader supplies it
    read.remove(kSettingModified);

    EXPECT_EQ(object->LoadSetting(Reference("", "Factory Default", false)), 0);
    FilterParameters loaded = object->CurrentParameters();
    // The stored document gives its name as a localized entry, and loading fills in the plain
    // setting name from it.
    expected.insert(kSettingName, QStringLiteral("Factory Default"));
    EXPECT_EQ(loaded, expected);

    // Reads over the altered map, so a saved key missing from the file would keep its altered
    // value and fail the comparison. A load through the object could hide that.
    ASSERT_TRUE(SettingsFile::Read(path, read));
    expected.remove(kIsUserSetting);
    expected.remove(kSettingModified);
    EXPECT_EQ(read, expected);
}

} // namespace
