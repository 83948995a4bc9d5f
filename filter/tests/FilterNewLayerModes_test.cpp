// Which new-layer keys a filter defines, by its new-layer mode and output-intensity support.
// Its own executable: the registry is process-wide and never forgets a key.
#include "filter/Filter.h"

#include "FilterTestFilter.h"
#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace ParameterKeys;

TEST(FilterNewLayerModesTest, NewLayerKeysFollowModeAndIntensity)
{
    TestFilter(0, true).DefineParameters();
    EXPECT_EQ(ParameterRegistry::TypeOf(kCreateNewLayer), 0);
    EXPECT_EQ(ParameterRegistry::TypeOf(kOutputIntensity), 0);
    EXPECT_EQ(ParameterRegistry::TypeOf(kSuppressFinalRendering), QMetaType::Bool);

    TestFilter(3, true).DefineParameters();
    EXPECT_EQ(ParameterRegistry::TypeOf(kCreateNewLayer), QMetaType::Bool);
    EXPECT_EQ(ParameterRegistry::TypeOf(kOutputIntensity), QMetaType::Int);
    EXPECT_EQ(ParameterRegistry::NameOf(kOutputIntensity), "Output Intensity");
    EXPECT_EQ(ParameterRegistry::Definitions().value(kOutputIntensity).defaultValue, QVariant(100));
    EXPECT_TRUE(ParameterRegistry::IsSavedInMode(kOutputIntensity, kDoNotSave));
    EXPECT_FALSE(ParameterRegistry::IsSavedInMode(kCreateNewLayer, 0));
}

} // namespace
