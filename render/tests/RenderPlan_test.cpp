// The per-render plan: amounts held to their controls' ranges, preferences read once.
#include "render/RenderPlan.h"

#include "base/TolvanParameterKeys.h"
#include "render/CropModePreference.h"
#include "render/TileSize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace TolvanParameterKeys;

TEST(RenderPlan, AmountsAreHeldToTheirRanges)
{
    struct Case {
        QVariant value;
        int held;
    };
    const Case cases[] = {
        { 100000, 100 }, { 100, 100 }, { 60, 60 }, { 0, 0 }, { -3, 0 }, { 250.7, 100 },
        { std::numeric_limits<double>::quiet_NaN(), 0 }, { std::numeric_limits<double>::infinity(), 0 },
    };
    for (const ParameterKey key : { kSharpenAmount, kGrainAmount, kTextureAmount, kJpegRepairAmount }) {
        for (const Case& c : cases) {
            FilterParameters parameters;
            SetParameter(parameters, key, c.value);
            SetParameter(parameters, kOutputSharpeningAmount, 7);
            const FilterParameters held = ClampRenderAmounts(parameters);
            EXPECT_EQ(GetIntParameter(held, key), c.held) << FourCharCodeText(key).toStdString() << " "
                                                          << c.value.toString().toStdString();
            // Other keys pass unchanged.
            EXPECT_EQ(GetIntParameter(held, kOutputSharpeningAmount), 7);
        }
    }
    // An absent amount stays absent.
    EXPECT_FALSE(ClampRenderAmounts(FilterParameters()).contains(kSharpenAmount));
}

TEST(RenderPlan, PreferencesAreReadOnceWhenThePlanIsMade)
{
    std::atomic<int> cropReads { 0 }, speedReads { 0 };
    const CropModeReader previousCrop = SetCropModeReader([&] {
        ++cropReads;
        return kCentreCropMode;
    });
    const FavorSpeedFactorReader previousSpeed = SetFavorSpeedFactorReader([&] {
        ++speedReads;
        return 80;
    });
    const RenderPlan plan = MakeRenderPlan(FilterParameters(), nullptr);
    SetCropModeReader(previousCrop);
    SetFavorSpeedFactorReader(previousSpeed);
    EXPECT_EQ(plan.cropMode, kCentreCropMode);
    EXPECT_EQ(plan.favorSpeedFactor, 80);
    EXPECT_EQ(cropReads.load(), 1);
    EXPECT_EQ(speedReads.load(), 1);
}
