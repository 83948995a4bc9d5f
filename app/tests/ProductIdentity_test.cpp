// Product identity texts and the identifier rule.
#include "app/ProductIdentity.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductIdentityTest, NamesAndIdentifier)
{
    EXPECT_EQ(GetProductName(), "Tolvan");
    EXPECT_EQ(GetTranslatedProductName(false), "Tolvan");
    EXPECT_EQ(GetTranslatedProductName(true), "Unknown");
    EXPECT_EQ(GetProductFolderName(), "Tolvan 3");
    EXPECT_EQ(GetCompanyName(), "Quorvane");
    EXPECT_EQ(GetApplicationIdentifier(), "tolvan3");
    EXPECT_EQ(MakeIdentifier(QString::fromUtf8("Ä-b_C 9.x²")), "bc9x");
    EXPECT_EQ(GetFactoryDefaultSettingName(), "Factory Default");
    EXPECT_TRUE(GetFactoryDefaultCategory().isEmpty());
}

} // namespace
