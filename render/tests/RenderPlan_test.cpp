// The per-render plan: amounts held to their controls' ranges, preferences read once.
#include "render/RenderPlan.h"

#include "app/ProgressAbortDelegate.h"
#include "base/TolvanParameterKeys.h"
#include "render/CropModePreference.h"
#include "render/TileSize.h"
#include "testing/RenderHarness.h"
#include "testing/TemporaryHomes.h"

#include <QRunnable>
#include <QSettings>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace TolvanParameterKeys;

namespace {
const TemporaryHomes* const homes = TemporaryHomes::Install();
}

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

// With no reader installed, as in every render the program makes, the plan takes both preferences
// from the settings store: smart crop and a factor of 50 while nothing is stored, a stored choice
// otherwise, and smart crop for a crop mode that names no choice.
TEST(RenderPlan, AsShippedThePreferencesComeFromTheSettingsStore)
{
    QSettings settings;
    settings.clear();
    RenderPlan plan = MakeRenderPlan(FilterParameters(), nullptr);
    EXPECT_EQ(plan.cropMode, kSmartCropMode);
    EXPECT_EQ(plan.favorSpeedFactor, 50);

    settings.setValue("FilterDialog/Crop Mode", 1);
    settings.setValue("Favor Speed Factor", 20);
    settings.sync();
    plan = MakeRenderPlan(FilterParameters(), nullptr);
    EXPECT_EQ(plan.cropMode, kCentreCropMode);
    EXPECT_EQ(plan.favorSpeedFactor, 20);

    for (const QVariant& stored : { QVariant(2), QVariant(-1), QVariant("centre") }) {
        settings.setValue("FilterDialog/Crop Mode", stored);
        settings.sync();
        EXPECT_EQ(MakeRenderPlan(FilterParameters(), nullptr).cropMode, kSmartCropMode)
            << stored.toString().toStdString();
    }
    settings.clear();
}

namespace {

// Holds the pool's only thread until released, so a render's first tasks are still queued when
// its delegate is first asked whether to abort.
class PoolBlocker : public QRunnable {
public:
    explicit PoolBlocker(std::atomic<bool>& releaseFlag)
        : release(releaseFlag)
    {
    }
    void run() override
    {
        // The deadline only keeps a broken render from hanging the test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool>& release;
};

// At the render's first abort poll (its first stage still waiting on the blocked pool), changes
// the crop-mode preference and lets the render go on.
class CropModeSwitcher : public ProgressAbortDelegate {
public:
    CropModeSwitcher(std::atomic<int>& preference, int switchTo, std::atomic<bool>& releaseFlag)
        : mode(preference)
        , to(switchTo)
        , release(releaseFlag)
    {
    }
    bool ShouldAbort() override
    {
        if (!switched) {
            mode.store(to);
            switched = true;
            release.store(true);
        }
        return false;
    }
    void SetProgress(double) override { }
    void SetOverallProgress(double) override { }
    bool switched = false;

private:
    std::atomic<int>& mode;
    int to;
    std::atomic<bool>& release;
};

// A scripted crop-and-resize of a wide scene to a square, over several tiles and strips: where
// the crop lies is the one thing the crop mode decides.
std::vector<uint8_t> RenderScriptedCrop(const Image<uint8_t>& scene, ProgressAbortDelegate* delegate)
{
    testrender::RenderSpec spec;
    spec.outputWidth = spec.outputHeight = 96;
    spec.tileSide = 32;
    spec.threadCount = 2;
    spec.delegate = delegate;
    spec.editParameters = [](FilterParameters& parameters) {
        SetParameter(parameters, kRetargetMethod, kCropAndResize);
        SetParameter(parameters, kScripted, true);
    };
    const auto outcome = testrender::RenderImage(scene, spec);
    EXPECT_EQ(outcome.result, QVResult(QVResult::kSuccess));
    std::vector<uint8_t> samples;
    const IntRect bounds = outcome.image->Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const uint8_t* row = outcome.image->PixelAddress(bounds.left, y);
        samples.insert(samples.end(), row, row + bounds.Width() * outcome.image->format.channels);
    }
    return samples;
}

} // namespace

// The render keeps the crop mode it started with: changing the preference while it runs
// changes nothing in its output.
TEST(RenderPlan, CropModeChangedDuringARenderDoesNotChangeItsOutput)
{
    std::atomic<int> preference { kSmartCropMode };
    const CropModeReader previous = SetCropModeReader([&preference] { return preference.load(); });
    const auto scene = testrender::MakeScene<uint8_t>(144, 64, false);

    const std::vector<uint8_t> smart = RenderScriptedCrop(*scene, nullptr);
    preference = kCentreCropMode;
    const std::vector<uint8_t> centred = RenderScriptedCrop(*scene, nullptr);
    // The scene's detail lies off centre, so the two modes crop it apart.
    ASSERT_NE(smart, centred);

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (const int from : { kSmartCropMode, kCentreCropMode }) {
        const int to = from == kSmartCropMode ? kCentreCropMode : kSmartCropMode;
        preference = from;
        pool->setMaxThreadCount(1);
        std::atomic<bool> release { false };
        pool->start(new PoolBlocker(release));
        CropModeSwitcher switcher(preference, to, release);
        const std::vector<uint8_t> switched = RenderScriptedCrop(*scene, &switcher);
        release = true;
        pool->waitForDone();
        pool->setMaxThreadCount(threads);

        EXPECT_TRUE(switcher.switched) << from;
        EXPECT_EQ(preference.load(), to);
        EXPECT_TRUE(switched == (from == kSmartCropMode ? smart : centred)) << "started in mode " << from;
    }
    SetCropModeReader(previous);
}
