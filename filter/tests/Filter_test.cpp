// The filter base class: shared definitions, defaults, display name and base geometry.
#include "filter/Filter.h"

#include "FilterTestFilter.h"
#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using namespace ParameterKeys;

// Checks what the Filter base class supplies by itself, using TestFilter as the smallest concrete
// subclass. Definitions go into the process-wide ParameterRegistry, so the tests that read them
// call DefineParameters first, and they use the same mode and intensity so that the set of keys
// stays the same. The display name is read from a replaceable source of current parameters, which
// its test swaps for each case and then puts back.
struct BaseKey {
    int key;
    int type;
    QVariant defaultValue;
    const char* name;
    bool neverSaved;
};

TEST(FilterTest, NewLayerFilterDefinesTheSharedKeys)
{
    TestFilter filter(4, false);
    filter.DefineParameters();

    const BaseKey expected[] = {
        { kCreateNewLayer, QMetaType::Bool, true, "Create New Layer", true },
        { kSuppressFinalRendering, QMetaType::Bool, false, "Suppress final rendering", true },
        { kSettingName, QMetaType::QString, QString(), "Setting Name", false },
        { kSettingCategory, QMetaType::QString, QString(), "Setting Category", false },
        { kSettingDescription, QMetaType::QString, QString(), "Setting Description", false },
        { kIsUserSetting, QMetaType::Bool, false, "Is a User Setting", false },
        { kSettingModified, QMetaType::Bool, false, "Setting has been modified", false },
        { kLocalizedSettingNames, QMetaType::QVariantMap, QVariantMap(), "Multi-language Setting Name", false },
        { kLocalizedCategoryNames, QMetaType::QVariantMap, QVariantMap(), "Multi-language Category Name", false },
        { kLocalizedDescriptions, QMetaType::QVariantMap, QVariantMap(), "Multi-language Description", false },
        { kCropLeft, QMetaType::Double, 0.0, "Crop Left", false },
        { kCropTop, QMetaType::Double, 0.0, "Crop Top", false },
        { kCropRight, QMetaType::Double, 1.0, "Crop Right", false },
        { kCropBottom, QMetaType::Double, 1.0, "Crop Bottom", false },
    };
    const QMap<int, ParameterDefinition> definitions = ParameterRegistry::Definitions();
    // The equal size, together with the contains check on each row, shows that the registry holds
    // these keys and no others.
    EXPECT_EQ(definitions.size(), static_cast<int>(std::size(expected)));
    EXPECT_FALSE(definitions.contains(kOutputIntensity));
    for (const BaseKey& row : expected) {
        const std::string label = FourCharCodeText(row.key).toStdString();
        // Stops here on a missing key, because a const QMap would answer with a default-built
        // definition and the checks below would add misleading failures.
        ASSERT_TRUE(definitions.contains(row.key)) << label;
        const ParameterDefinition& definition = definitions[row.key];
        EXPECT_EQ(definition.type, row.type) << label;
        EXPECT_EQ(definition.defaultValue, row.defaultValue) << label;
        // Checked apart from the value, since QVariant equality can convert between numeric types
        // and would let an int 0 pass for 0.0.
        EXPECT_EQ(definition.defaultValue.userType(), row.type) << label;
        EXPECT_EQ(definition.name, row.name) << label;
        EXPECT_EQ(ParameterRegistry::IsSavedInMode(row.key, kDoNotSave), !row.neverSaved) << label;
    }

    // Creating the filter again redefines the same values and marks the never-saved keys once more.
    TestFilter second(4, false);
    second.DefineParameters();
    EXPECT_EQ(ParameterRegistry::Definitions().keys(), definitions.keys());
    // The list gains one mark for each DefineParameters call, so two calls give two. An earlier
    // definition of this key in the same process would make the list longer.
    EXPECT_EQ(ParameterRegistry::AttributesOf(kCreateNewLayer), (QList<int> { kDoNotSave, kDoNotSave }));
}

TEST(FilterTest, DefaultsOverwriteDefinedKeysAndKeepOthers)
{
    TestFilter filter(4, false);
    filter.DefineParameters();
    FilterParameters parameters;
    parameters.insert(kSettingName, QString("Poster"));
    parameters.insert(kCropRight, 0.5);
    // A key the registry does not define, to show that filling in defaults leaves foreign entries
    // alone.
    parameters.insert(12345, 7);
    filter.GetDefaultParameters(parameters);

    EXPECT_EQ(parameters.value(12345), QVariant(7));
    EXPECT_EQ(parameters.value(kSettingName), QVariant(QString()));
    EXPECT_EQ(parameters.value(kCropRight), QVariant(1.0));
    EXPECT_EQ(parameters.value(kCreateNewLayer), QVariant(true));
    // The setting name and the crop edge were already defined keys, so of the three inserted
    // entries only 12345 adds to the count.
    EXPECT_EQ(parameters.size(), ParameterRegistry::Definitions().size() + 1);
}

TEST(FilterTest, NewFilterStartsWithTheDefaultImageParameters)
{
    TestFilter filter(0, false);
    EXPECT_EQ(filter.GetParameters(), MakeDefaultImageParameters());
    EXPECT_EQ(filter.GetProductIndex(), 0);
}

TEST(FilterTest, DisplayNameJoinsLayerAndSettingNamesOfTheCurrentMap)
{
    struct Case {
        FilterParameters current;
        const char* expected;
    };
    const Case cases[] = {
        { {}, " - " },
        { { { kSettingName, QString("Poster") } }, " - Poster" },
        { { { kNewLayerFilterName, QString("Layer 1") }, { kSettingName, QString("Poster") } }, "Layer 1 - Poster" },
        // Placeholders inside the names stay text.
        { { { kNewLayerFilterName, QString("%2") }, { kSettingName, QString("%1") } }, "%2 - %1" },
    };
    TestFilter filter(4, false);
    // Without a source installed by this test, the name is the bare separator, the same as for an
    // empty map.
    EXPECT_EQ(filter.DisplayName(), " - ");
    for (const Case& c : cases) {
        const FilterParameters current = c.current;
        // The lambda holds its own copy of the map, and the call hands back the source it
        // replaced.
        const auto previous = Filter::SetCurrentParametersSource([current] { return current; });
        // An EXPECT rather than an ASSERT, so that a failure still reaches the line that restores
        // the source.
        EXPECT_EQ(filter.DisplayName(), c.expected);
        Filter::SetCurrentParametersSource(previous);
    }
}

TEST(FilterTest, BaseGeometryKeepsSizeAndRectangle)
{
    TestFilter filter(0, false);
    // A crop that would halve the width if the base class applied it; the expected size and
    // rectangle show that it does not.
    const FilterParameters parameters { { kCropRight, 0.5 } };
    for (int mode : { 0, 1, 2, 4 }) {
        // Starts at -1 so that an OutputSize that wrote nothing would fail the checks.
        Vector2<int> output(-1, -1);
        filter.OutputSize(mode, parameters, Vector2<int>(640, 480), output);
        EXPECT_EQ(output.x, 640);
        EXPECT_EQ(output.y, 480);
    }
    IntRect input;
    // The negative left edge shows that the rectangle is passed on without being clipped to the
    // image.
    filter.InputRectForOutputRect(IntRect(-5, 10, 300, 20), parameters, input);
    EXPECT_EQ(input, IntRect(-5, 10, 300, 20));
    EXPECT_FALSE(filter.ChangesImageSize());
}

} // namespace
