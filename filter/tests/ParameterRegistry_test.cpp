// The process-wide parameter registry: definitions, redefinition and the saved-in-mode rule.
#include "filter/ParameterRegistry.h"

#include "base/FilterParameters.h"
#include "base/ParameterKeys.h"

#include <gtest/gtest.h>

#include <algorithm>

// The registry is process-wide: every test below uses keys of its own.
namespace {

// Exercises the process-wide registry through its static calls. DefineParameter stores a type,
// default and name under a four-character key, AddAttribute appends to a separate list for that
// key, and IsSavedInMode answers from that list. The rule the tests pin down is that a key is
// unsaved when its list holds kDoNotSave, or when it holds the very mode asked about.
constexpr int kDoNotSave = ParameterKeys::kDoNotSave;

TEST(ParameterRegistryTest, UndefinedKeyHasNoTypeAndNoName)
{
    EXPECT_EQ(ParameterRegistry::TypeOf(FourCharCode("Nvr1")), 0);
    EXPECT_TRUE(ParameterRegistry::NameOf(FourCharCode("Nvr1")).isEmpty());
    // Asked after the two lookups, so a lookup that inserted an empty definition for the key would
    // fail here.
    EXPECT_FALSE(ParameterRegistry::Definitions().contains(FourCharCode("Nvr1")));
}

TEST(ParameterRegistryTest, RedefinitionOverwritesDefinitionAndKeepsAttributes)
{
    const int key = FourCharCode("Rdf1");
    ParameterRegistry::DefineParameter(key, QMetaType::Int, 25, "Sharpen Amount");
    ParameterRegistry::AddAttribute(key, FourCharCode("Mod1"));
    // Type, default and name all change at once, so a field left over from the first definition
    // would show. The attribute was added in between and has to survive.
    ParameterRegistry::DefineParameter(key, QMetaType::Double, 40.0, "Renamed");

    EXPECT_EQ(ParameterRegistry::TypeOf(key), QMetaType::Double);
    EXPECT_EQ(ParameterRegistry::NameOf(key), "Renamed");
    const ParameterDefinition definition = ParameterRegistry::Definitions().value(key);
    EXPECT_EQ(definition.defaultValue, QVariant(40.0));
    EXPECT_EQ(ParameterRegistry::AttributesOf(key), QList<int> { FourCharCode("Mod1") });
    EXPECT_FALSE(ParameterRegistry::IsSavedInMode(key, FourCharCode("Mod1")));
}

TEST(ParameterRegistryTest, NeverSavedKeyIsUnsavedInEveryModeEvenWhenMarkedTwice)
{
    const int key = FourCharCode("Rnd1");
    // Defines and marks the same key twice, as creating two filters would. The attributes form a
    // list, not a set, so the mark appears twice.
    for (int filterCreated = 0; filterCreated < 2; ++filterCreated) {
        ParameterRegistry::DefineParameter(key, QMetaType::Bool, false, "Render Run");
        ParameterRegistry::AddAttribute(key, kDoNotSave);
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ParameterRegistry::AttributesOf(key), (QList<int> { kDoNotSave, kDoNotSave }));
    for (int mode : { 0, kDoNotSave, FourCharCode("Mod2"), -1 })
        EXPECT_FALSE(ParameterRegistry::IsSavedInMode(key, mode)) << mode;
}

TEST(ParameterRegistryTest, ModeAttributeHidesKeyOnlyInThatMode)
{
    const int plain = FourCharCode("Pln3");
    const int moded = FourCharCode("Mdd3");
    const int mode = FourCharCode("Mod3");
    ParameterRegistry::DefineParameter(plain, QMetaType::Int, 1, "Plain");
    ParameterRegistry::DefineParameter(moded, QMetaType::Int, 1, "Moded");
    ParameterRegistry::AddAttribute(moded, mode);

    for (int m : { 0, kDoNotSave, mode, FourCharCode("Oth3") })
        EXPECT_TRUE(ParameterRegistry::IsSavedInMode(plain, m)) << m;
    EXPECT_FALSE(ParameterRegistry::IsSavedInMode(moded, mode));
    // kDoNotSave passed as the mode is no wildcard: a key marked only for Mod3 still counts as
    // saved.
    EXPECT_TRUE(ParameterRegistry::IsSavedInMode(moded, kDoNotSave));
    EXPECT_TRUE(ParameterRegistry::IsSavedInMode(moded, FourCharCode("Oth3")));
}

TEST(ParameterRegistryTest, DefinitionsIterateInAscendingKeyOrder)
{
    // Defined in descending order, so a registry that kept insertion order would fail. Keys from
    // other tests may be present too, hence the check of relative positions.
    ParameterRegistry::DefineParameter(FourCharCode("zzz4"), QMetaType::Int, 1, "z");
    ParameterRegistry::DefineParameter(FourCharCode("AAA4"), QMetaType::Int, 1, "A");
    const QList<int> keys = ParameterRegistry::Definitions().keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_LT(keys.indexOf(FourCharCode("AAA4")), keys.indexOf(FourCharCode("zzz4")));
}

} // namespace
