// The preset selection and its reference text over real preset files in temporary factory and
// user folders: reading and writing references, the texts shown for a selection, the selection's
// transitions, where preset files lie, and the presets that ship with the product.
#include "settings/PresetState.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "settings/GeneralFilter.h"
#include "settings/PresetFiles.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

// Follows a preset selection from its reference text to a file and back to the texts the user
// sees. The fixture writes a few preset files below a temporary factory root and user root, and a
// test then reads a reference or builds a PresetState and checks its kind, names and path. The
// kind decides which root is searched, and the display name comes from the file found there, so
// the results depend on the files, the locale and the environment together. The last two tests
// read the presets of the source tree and compare them with the product defaults and with real
// paper sizes.
const QString kGroup = QStringLiteral("Size-Presets");

// A preset file named in English, holding the given values.
bool WritePreset(const QString& path, const QString& name, const QString& filterName,
    const FilterParameters& values = {}, const QString& category = QString())
{
    // Starts from a full set of image parameters, so a preset written without values still holds
    // ordinary ones.
    FilterParameters document = MakeDefaultImageParameters();
    document.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
    document.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
    document.insert(kLocalizedDescriptions, QVariantMap { { QStringLiteral("en_US"), QString() } });
    // Goes last, so a caller's value wins over the default and over the names set above.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        document.insert(it.key(), it.value());
    // Everything before the last slash is the folder. It is made first, and the file is not tried
    // when that fails.
    return QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))))
        && SettingsFile::Write(path, document, filterName);
}

// Each test gets new roots and a new filter object, because home is a member and SetUp runs for
// each test.
class PresetStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ProductFilter();
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        factoryRoot = home.filePath(QStringLiteral("factory"));
        ASSERT_TRUE(QDir().mkpath(factoryRoot));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));
        // No host is passed, as these tests ask the object for its folders and not for an image.
        generalFilter = CreateGeneralFilter(nullptr, 0);
        ASSERT_NE(generalFilter, nullptr);
        // Asked for only after XDG_DATA_HOME points into home, so the user presets land in the
        // temporary directory too.
        userRoot = gGeneralFilter->UserSettingsFolder();
        ASSERT_FALSE(userRoot.isEmpty());

        // The three files cover three cases: a preset whose file name and shown name agree, one
        // whose shown name differs, so that a test can tell which of the two it got, and one that
        // lies in the group's folder but was written for another group.
        ASSERT_TRUE(WritePreset(FactoryPreset("Default"), QStringLiteral("Default"), kGroup));
        ASSERT_TRUE(WritePreset(UserPreset("Two Words"), QStringLiteral("My Two Words"), kGroup));
        ASSERT_TRUE(
            WritePreset(FactoryPreset("Elsewhere"), QStringLiteral("Elsewhere"), QStringLiteral("Other")));
    }

    void TearDown() override
    {
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
    }

    // Uses the same path function as the settings, with the group in place of the filter name and
    // no category.
    QString FactoryPreset(const char* name) const
    {
        return SettingFilePath(QString(), QString::fromUtf8(name), factoryRoot, kGroup);
    }
    QString UserPreset(const char* name) const
    {
        return SettingFilePath(QString(), QString::fromUtf8(name), userRoot, kGroup);
    }

    // Fills the previous values with marks before parsing, so a test can tell whether
    // FromReference left them alone or replaced them.
    static PresetState Read(const QString& reference, int previousKind = PresetState::User)
    {
        PresetState state;
        state.previousKind = previousKind;
        state.previousDisplayName = QStringLiteral("Before");
        state.FromReference(kGroup, reference);
        return state;
    }

    QTemporaryDir home;
    QString factoryRoot;
    QString userRoot;
    IGeneralFilter* generalFilter = nullptr;
    // The presets are written with en_US names, and this makes en_US the locale in which they are
    // looked up.
    ScopedSystemLocale locale { QStringLiteral("en_US") };
};

// The table fixes three outcomes. A first word that is a known prefix sets the kind and leaves the
// previous values alone. Any other first word gives a custom selection with Factory and an empty
// name as its previous values. An empty text gives a factory selection without a name.
TEST_F(PresetStateTest, ReferencesReadAsTheirKindNameAndDisplayName)
{
    struct Case {
        const char* reference;
        int kind;
        const char* presetName;
        const char* displayName;
        int previousKind; // User and "Before" are kept unless the first word is not a prefix
        const char* previousDisplayName;
    };
    // In "User:   Two   Words" each run of blanks between words shrinks to one, which gives the
    // name "Two Words" and through its file the display name "My Two Words". "Factory:Default" has
    // no blank after the colon, so the whole text is the first word and matches no prefix.
    const Case cases[] = {
        { "Factory: Default", PresetState::Factory, "Default", "Default", PresetState::User, "Before" },
        { "  Factory:\tDefault", PresetState::Factory, "Default", "Default", PresetState::User, "Before" },
        { "User:   Two   Words", PresetState::User, "Two Words", "My Two Words", PresetState::User,
            "Before" },
        // Whitespace after the last word leaves one blank in the name (file names are trimmed).
        { "User:   Two   Words ", PresetState::User, "Two Words ", "My Two Words", PresetState::User,
            "Before" },
        { "User: Two Words   ", PresetState::User, "Two Words ", "My Two Words", PresetState::User,
            "Before" },
        { "Custom: Default", PresetState::Custom, "Default", "Custom", PresetState::User, "Before" },
        { "Custom_Factory: Default", PresetState::Custom_Factory, "Default", "Default", PresetState::User,
            "Before" },
        { "Factory: Missing", PresetState::Factory, "Missing", "Custom", PresetState::User, "Before" },
        // A file of another group is found but names nothing.
        { "Factory: Elsewhere", PresetState::Factory, "Elsewhere", "", PresetState::User, "Before" },
        { "Factory:Default", PresetState::Custom, "Custom", "Custom", PresetState::Factory, "" },
        { "factory: Default", PresetState::Custom, "Custom", "Custom", PresetState::Factory, "" },
        { "Preset: Default", PresetState::Custom, "Custom", "Custom", PresetState::Factory, "" },
        { "   ", PresetState::Custom, "Custom", "Custom", PresetState::Factory, "" },
        { "", PresetState::Factory, "", "", PresetState::User, "Before" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        PresetState state = Read(QString::fromUtf8(c.reference));
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.presetName, QString::fromUtf8(c.presetName));
        EXPECT_EQ(state.displayName, QString::fromUtf8(c.displayName));
        EXPECT_EQ(state.previousKind, c.previousKind);
        EXPECT_EQ(state.previousDisplayName, QString::fromUtf8(c.previousDisplayName));
        EXPECT_EQ(state.group, kGroup);
    }

    // A reference that reads as a preset writes back as it was read.
    EXPECT_EQ(Read(QStringLiteral("Factory: Default")).ToReference(), QStringLiteral("Factory: Default"));
    EXPECT_EQ(Read(QStringLiteral("Custom_Factory: Default")).ToReference(),
        QStringLiteral("Custom_Factory: Default"));
    // The runs of blanks are not restored, so the text that comes back can be shorter than the one
    // read.
    EXPECT_EQ(Read(QStringLiteral("User:  Two  Words")).ToReference(), QStringLiteral("User: Two Words"));
}

// An empty name leads to a file called just ".f1s". It is written here so that the lookup finds
// something, which shows that the empty name gets no special treatment.
TEST_F(PresetStateTest, EmptyReferenceLooksItsNameUpLikeAnyOther)
{
    ASSERT_TRUE(
        WritePreset(factoryRoot + QStringLiteral("/Size-Presets/.f1s"), QStringLiteral("Unnamed"), kGroup));
    PresetState state = Read(QString());
    // Reading the reference leaves the display name empty; FilledDisplayName does the lookup when
    // it is asked.
    EXPECT_TRUE(state.displayName.isEmpty());
    EXPECT_EQ(state.FilledDisplayName(), QStringLiteral("Unnamed"));
    EXPECT_FALSE(state.IsCustom());
}

TEST_F(PresetStateTest, TextsShownForASelection)
{
    struct Case {
        const char* reference; // null: a new selection
        bool custom;
        const char* menuText;
        const char* comboText;
    };
    // The two default rows differ by root: Custom looks among the user presets and finds no
    // Default, while Custom_Factory looks in the factory folder and finds it. That is why only the
    // second shows the preset's name with a star.
    const Case cases[] = {
        { "Factory: Default", false, "Default", "Default" },
        { nullptr, true, "Custom (*modified)", "Custom" },
        // No user preset "Default": the display name is "Custom" and takes no star.
        { "Custom: Default", true, "Custom (*modified)", "Custom" },
        { "Custom_Factory: Default", true, "Default (*modified)", "Default*" },
        // A preset whose file is gone counts as custom.
        { "User: Gone", true, "Custom (*modified)", "Custom" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference ? c.reference : "new");
        PresetState state;
        // Set by hand because a new selection skips FromReference, which would otherwise set the
        // group.
        state.group = kGroup;
        // A null text would turn into an empty QString, and that reads as a factory selection
        // instead of a new one.
        if (c.reference)
            state.FromReference(kGroup, QString::fromUtf8(c.reference));
        EXPECT_EQ(state.IsCustom(), c.custom);
        EXPECT_EQ(state.DisplayText(), QString::fromUtf8(c.menuText));
        EXPECT_EQ(state.ShortDisplayText(), QString::fromUtf8(c.comboText));
    }
}

// The steps depend on what an earlier change saved: leaving a preset stores its kind and display
// name as the previous ones, and MakeNotCustom brings them back.
TEST_F(PresetStateTest, TransitionsOfTheSelection)
{
    // A new selection made not custom becomes a user selection.
    PresetState fresh;
    EXPECT_EQ(fresh.kind, PresetState::Custom);
    EXPECT_EQ(fresh.previousKind, PresetState::Custom);
    EXPECT_EQ(fresh.presetName, QStringLiteral("Custom"));
    // The previous kind is Custom as well, so restoring it would change nothing; the selection
    // becomes User instead.
    fresh.MakeNotCustom();
    EXPECT_EQ(fresh.kind, PresetState::User);

    // A changed control keeps the names, so the selection says which preset it started from.
    PresetState modified = Read(QStringLiteral("Factory: Default"));
    // Saves Factory and Default as the previous values and changes just the kind. The names stay,
    // which gives the starred texts below.
    modified.MarkModified();
    EXPECT_EQ(modified.kind, PresetState::Custom);
    EXPECT_EQ(modified.previousKind, PresetState::Factory);
    EXPECT_EQ(modified.previousDisplayName, QStringLiteral("Default"));
    EXPECT_EQ(modified.displayName, QStringLiteral("Default"));
    EXPECT_EQ(modified.ToReference(), QStringLiteral("Custom: Default"));
    EXPECT_EQ(modified.DisplayText(), QStringLiteral("Default (*modified)"));
    EXPECT_EQ(modified.ShortDisplayText(), QStringLiteral("Default*"));
    modified.MakeNotCustom();
    EXPECT_EQ(modified.kind, PresetState::Factory);
    EXPECT_EQ(modified.displayName, QStringLiteral("Default"));

    // A second MakeCustom keeps what the first saved.
    PresetState custom = Read(QStringLiteral("Factory: Default"));
    custom.MakeCustom();
    // The selection is already custom here. Saving again would store Custom as the previous kind
    // and lose the way back to the factory preset.
    custom.MakeCustomWithName(QStringLiteral("1200 px"));
    EXPECT_EQ(custom.kind, PresetState::Custom);
    EXPECT_EQ(custom.displayName, QStringLiteral("1200 px"));
    EXPECT_EQ(custom.previousKind, PresetState::Factory);
    EXPECT_EQ(custom.previousDisplayName, QStringLiteral("Default"));
    EXPECT_EQ(custom.presetName, QStringLiteral("Default"));
    // The kind comes from the saved value, but the given name takes the place of the saved display
    // name Default.
    custom.MakeNotCustomWithName(QStringLiteral("Original Size"));
    EXPECT_EQ(custom.kind, PresetState::Factory);
    EXPECT_EQ(custom.displayName, QStringLiteral("Original Size"));

    // Without a previous display name, MakeNotCustom keeps the current one.
    PresetState unnamed(PresetState::Custom, kGroup, QStringLiteral("Custom"));
    // Set by hand without a previous display name, a state the steps above do not produce.
    unnamed.previousKind = PresetState::Factory;
    unnamed.displayName = QStringLiteral("800 px");
    unnamed.MakeNotCustom();
    EXPECT_EQ(unnamed.kind, PresetState::Factory);
    EXPECT_EQ(unnamed.displayName, QStringLiteral("800 px"));

    // A deleted preset leaves a selection named "Custom" that remembers it.
    PresetState deleted = Read(QStringLiteral("User: Two Words"));
    // Unlike MarkModified this replaces the preset name too, so the selection no longer leads to
    // the deleted file. The previous values still name it.
    deleted.MarkDeleted();
    EXPECT_EQ(deleted.kind, PresetState::Custom);
    EXPECT_EQ(deleted.displayName, QStringLiteral("Custom"));
    EXPECT_EQ(deleted.presetName, QStringLiteral("Custom"));
    EXPECT_EQ(deleted.previousKind, PresetState::User);
    EXPECT_EQ(deleted.previousDisplayName, QStringLiteral("My Two Words"));
}

TEST_F(PresetStateTest, PresetFilesLieInTheFolderOfTheirKind)
{
    // The colon is escaped as -2- and the single blank stays, so the file is "A4-2- portrait.f1s".
    // Each custom kind uses the same root as the kind it belongs to.
    const QString name = QStringLiteral("A4: portrait");
    EXPECT_EQ(GetPresetFilePath(PresetState(PresetState::Factory, kGroup, name)),
        factoryRoot + QStringLiteral("/Size-Presets/A4-2- portrait.f1s"));
    EXPECT_EQ(GetPresetFilePath(PresetState(PresetState::Custom_Factory, kGroup, name)),
        factoryRoot + QStringLiteral("/Size-Presets/A4-2- portrait.f1s"));
    EXPECT_EQ(GetPresetFilePath(PresetState(PresetState::User, kGroup, name)),
        userRoot + QStringLiteral("/Size-Presets/A4-2- portrait.f1s"));
    EXPECT_EQ(GetPresetFilePath(PresetState(PresetState::Custom, kGroup, name)),
        userRoot + QStringLiteral("/Size-Presets/A4-2- portrait.f1s"));
    // A kind outside the known ones gives an empty path and not a path in one of the two roots.
    EXPECT_TRUE(GetPresetFilePath(PresetState(7, kGroup, name)).isEmpty());
    // A name cannot leave the group's folder.
    EXPECT_EQ(GetPresetFilePath(PresetState(PresetState::User, kGroup, QStringLiteral("../../x"))),
        userRoot + QStringLiteral("/Size-Presets/..-5-..-5-x.f1s"));

    // Without a factory folder there is no factory preset, and nothing is looked up.
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(home.filePath(QStringLiteral("missing"))));
    // The path is empty rather than one that starts at the root of the file system, and the
    // display name falls back to Custom as for a preset whose file is gone.
    EXPECT_TRUE(GetPresetFilePath(PresetState(PresetState::Factory, kGroup, name)).isEmpty());
    EXPECT_EQ(GetPresetDisplayName(PresetState(PresetState::Factory, kGroup, QStringLiteral("Default"))),
        QStringLiteral("Custom"));
    // Neither the path nor the name lookup may create the factory folder.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("missing"))));
}

// The document and the group's key list each hold something the other lacks or repeats: the
// resolution is only in the document, and the width is listed twice.
TEST_F(PresetStateTest, ValuesAPresetSendsToItsGroup)
{
    FilterParameters document = MakeDefaultImageParameters();
    document.insert(kWidth, 800.0);
    document.insert(kHeight, 600.0);
    document.insert(kResizedResolution, 240.0);
    // Text under a map-typed key is read from its triplets: two, one or none.
    document.insert(kLocalizedSettingNames, QStringLiteral("a -=- int -=- 5 -=- b -=- QString -=- x y"));
    document.insert(kLocalizedCategoryNames, QStringLiteral("a -=- int -=- 5 -=- b"));
    document.insert(kLocalizedDescriptions, QStringLiteral("a -=- int"));

    const QList<int> keys { kWidth, kLocalizedSettingNames, kLocalizedCategoryNames, kLocalizedDescriptions,
        kWidth, kHeight };
    // The result follows the numeric order of the key codes, as the document map does, and not the
    // order of the list. The width therefore comes last, twice in a row, although it is listed
    // first.
    const PresetValues values = PresetValuesOf(document, keys);
    // Ascending keys, each once per occurrence in the group; the resolution is not the group's.
    const PresetValues expected {
        { kLocalizedCategoryNames, QVariantMap { { QStringLiteral("a"), 5 } } },
        { kLocalizedDescriptions, QVariantMap() },
        { kLocalizedSettingNames,
            QVariantMap { { QStringLiteral("a"), 5 }, { QStringLiteral("b"), QStringLiteral("x y") } } },
        { kHeight, 600.0 },
        { kWidth, 800.0 },
        { kWidth, 800.0 },
    };
    // Must stop the test when the sizes differ, because the loop below uses one index for both.
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i].first, expected[i].first);
        EXPECT_EQ(values[i].second, expected[i].second);
        EXPECT_EQ(values[i].second.userType(), expected[i].second.userType());
    }
}

TEST_F(PresetStateTest, ShippedSizePresetsHoldTheSizeKeysOnly)
{
    const QString folder = QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../factory/Size-Presets");
    const QStringList files = QDir(folder).entryList({ QStringLiteral("*.f1s") }, QDir::Files);
    // Also guards the loop below, which would check nothing and pass if the folder were wrong or
    // empty.
    ASSERT_TRUE(files.contains(QStringLiteral("Default.f1s")));
    // Applying a size preset should touch these keys and no others. A shipped file that holds
    // another parameter fails below.
    const QList<int> sizeKeys { kWidth, kHeight, kResizedResolution, kResizeUnit, kWidthLastTouched,
        kAutoRotate, kHeightPercentage, kWidthPercentage };
    const FilterParameters defaults = ProductDefaults();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QString name;
        QString category;
        QString description;
        EXPECT_TRUE(
            SettingsFile::ReadHeader(folder + QLatin1Char('/') + file, kGroup, name, category, description));
        // Holds as long as a shipped name needs no escapes; a colon, for example, would appear as
        // -2- in the file name but not in the name.
        EXPECT_EQ(name + QStringLiteral(".f1s"), file);

        // Starts empty, so it holds nothing but what Read put there.
        FilterParameters document;
        ASSERT_TRUE(SettingsFile::Read(folder + QLatin1Char('/') + file, document));
        for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
            // Names, category and description belong to every settings document, so they are left
            // out of the comparison with the size keys.
            if (ParameterRegistry::TypeOf(it.key()) == QMetaType::QVariantMap || it.key() == kSettingName
                || it.key() == kSettingCategory || it.key() == kSettingDescription)
                continue;
            EXPECT_TRUE(sizeKeys.contains(it.key())) << FourCharCodeText(it.key()).toStdString();
        }
    }

    // The default preset is the size the product starts with.
    FilterParameters defaultPreset;
    ASSERT_TRUE(SettingsFile::Read(folder + QStringLiteral("/Default.f1s"), defaultPreset));
    for (const int key : sizeKeys) {
        SCOPED_TRACE(FourCharCodeText(key).toStdString());
        // A key missing from the file reads as an invalid QVariant, which does not equal a valid
        // default.
        EXPECT_EQ(defaultPreset.value(key), defaults.value(key));
    }
    // The product starts with this reference, so its default values and the file it names have to
    // agree. Changing one means changing the other.
    EXPECT_EQ(GetStringParameter(defaults, kDocumentSizePreset), QStringLiteral("Factory: Default"));
}

TEST_F(PresetStateTest, ShippedPrintSizesAreTheirNamedSizesAtThreeHundredPixelsPerInch)
{
    const QString folder = QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../factory/Size-Presets");
    struct PrintSize {
        const char* name;
        int unit; // the size fields' unit code: 2 inches, 3 centimetres, 4 millimetres
        double width;
        double height;
    };
    const PrintSize sizes[] = {
        { "10 x 15 cm", 3, 10.0, 15.0 },
        { "13 x 18 cm", 3, 13.0, 18.0 },
        { "20 x 30 cm", 3, 20.0, 30.0 },
        { "A4", 4, 210.0, 297.0 },
        { "8 x 10 in", 2, 8.0, 10.0 },
    };
    for (const PrintSize& size : sizes) {
        SCOPED_TRACE(size.name);
        FilterParameters preset;
        ASSERT_TRUE(SettingsFile::Read(folder + QLatin1Char('/') + size.name + QStringLiteral(".f1s"), preset));
        // Units in one inch, which turns pixels back into the named size: at 300 pixels per inch,
        // 10 cm is 10 / 2.54 * 300, about 1181.1 pixels.
        const double perInch = size.unit == 2 ? 1.0 : size.unit == 3 ? 2.54 : 25.4;
        EXPECT_EQ(GetIntParameter(preset, kResizeUnit), size.unit);
        EXPECT_EQ(GetDoubleParameter(preset, kResizedResolution), 300.0);
        // The tolerance is too small for rounded pixels: 1181 whole pixels would give about 9.9991
        // cm, which is off by almost 0.0009. The files therefore have to hold fractional widths
        // and heights.
        EXPECT_NEAR(GetDoubleParameter(preset, kWidth) / 300.0 * perInch, size.width, 1e-4);
        EXPECT_NEAR(GetDoubleParameter(preset, kHeight) / 300.0 * perInch, size.height, 1e-4);
        // Turned to each photograph's orientation; percentages follow from the pixels.
        EXPECT_TRUE(GetBoolParameter(preset, kAutoRotate));
        EXPECT_FALSE(preset.contains(kWidthPercentage));
    }

    // All of them are offered, from a product data folder laid out as the build installs it.
    std::vector<QString> names;
    // The parent of the preset folder serves as the factory root, and the group name leads back
    // down into the same folder.
    for (const PresetEntry& entry : ListPresets(folder + QStringLiteral("/.."), kGroup, PresetState::Factory))
        names.push_back(entry.name);
    // The names are in character order and not by size, so "8 x 10 in" follows "20 x 30 cm". The
    // list is complete, and a newly shipped preset has to be added here.
    EXPECT_EQ(names,
        (std::vector<QString> { "10 x 15 cm", "13 x 18 cm", "20 x 30 cm", "8 x 10 in", "A4", "Default" }));
}

} // namespace
