// The render job as the render tool sets it up (a local destination rendered in place, its rows
// taken as they are finished): once the save beside it is known to have failed, no further tile
// starts, and the render fails rather than ending as cancelled or done.
#include "app/FinalRenderJob.h"
#include "base/FilterParameters.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// The save fails at the moment the first tile is reported finished, on the thread that runs the
// render, just before the next tile would start: only the tile loop's own look at the failure can
// stop it there, since no stage of the next tile has run yet to poll it.
TEST(RenderStop, NoTileStartsOnceTheSavesFailureIsKnown)
{
    using namespace TolvanParameterKeys;
    const IntRect sourceRect(0, 0, 50, 40);
    auto source = std::make_shared<QVImageBuffer>(sourceRect, 3, 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            for (int s = 0; s < 3; ++s)
                source->PixelAddress(x, y)[s] = uint8_t((x * 7919 + y * 104729 + s * 31) % 251);
    std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters parameters;
    filter->GetDefaultParameters(parameters);
    SetParameter(parameters, kOriginalWidth, 50.0);
    SetParameter(parameters, kOriginalHeight, 40.0);
    // Tall and narrow: full-width bands of a tile's area, many of them.
    SetParameter(parameters, kWidth, 600.0);
    SetParameter(parameters, kHeight, 24000.0);
    SetParameter(parameters, kRetargetMethod, int(kStretch));
    Vector2<int> outputSize;
    filter->OutputSize(0, parameters, sourceRect.Size(), outputSize);
    ASSERT_EQ(outputSize, Vector2<int>(600, 24000));
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, outputSize.x, outputSize.y), 3, 1);

    FinalRenderJob job(nullptr, nullptr, filter, 1.0, true, parameters, true, false,
        PixelOrganization(ColorSpace::RGB, 3, false), sourceRect, sourceRect, sourceRect, 0, 0, source, destination,
        nullptr, nullptr);
    job.SetRendersIntoDestination(true);
    job.SetThreadCount(2);
    const std::thread::id renderThread = std::this_thread::get_id();
    std::atomic<bool> failed { false };
    int tilesReported = 0;
    int stageWaitsAfterFailure = 0;
    // A tile is reported on the render's own thread once it is whole; its tasks' parts come from
    // the pool's threads.
    job.SetRegionFinishedCallback([&](const IntRect& region) {
        if (std::this_thread::get_id() != renderThread || region.Width() != outputSize.x)
            return;
        if (++tilesReported == 1)
            failed = true;
    });
    job.SetWriteFailedTest([&] { return failed.load(); });
    // Turned while any stage's tasks run: after the failure, a tile started.
    job.SetEventProcessor([&] {
        if (failed)
            ++stageWaitsAfterFailure;
    });
    const QVResult result = job.Render();
    ASSERT_EQ(tilesReported, 1) << "the render has more than one tile and reports the first";
    EXPECT_EQ(result.code, QVResult::kFailed) << "a failed save fails the render";
    EXPECT_EQ(stageWaitsAfterFailure, 0) << "a tile started after the save's failure was known";
}

// A part that its taker cannot take (the save beside the render failed to write it) stops the
// part's siblings at once: besides those already running on the other threads, no further part is
// finished, and the render fails. A 10x Stretch to 4000 x 3000 pixels on four threads hands its
// result over in a few dozen strips.
TEST(RenderStop, APartThatCannotBeTakenStopsItsSiblings)
{
    using namespace TolvanParameterKeys;
    const IntRect sourceRect(0, 0, 400, 300);
    auto source = std::make_shared<QVImageBuffer>(sourceRect, 3, 1);
    std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters parameters;
    filter->GetDefaultParameters(parameters);
    SetParameter(parameters, kOriginalWidth, 400.0);
    SetParameter(parameters, kOriginalHeight, 300.0);
    SetParameter(parameters, kWidth, 4000.0);
    SetParameter(parameters, kHeight, 3000.0);
    SetParameter(parameters, kRetargetMethod, int(kStretch));
    auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, 4000, 3000), 3, 1);

    constexpr int kThreads = 4;
    FinalRenderJob job(nullptr, nullptr, filter, 1.0, true, parameters, true, false,
        PixelOrganization(ColorSpace::RGB, 3, false), sourceRect, sourceRect, sourceRect, 0, 0, source, destination,
        nullptr, nullptr);
    job.SetRendersIntoDestination(true);
    job.SetThreadCount(kThreads);
    job.SetEventProcessor([] {});
    std::atomic<int> parts { 0 };
    std::atomic<bool> refused { false };
    std::atomic<int> takenAfterRefusal { 0 };
    job.SetRegionFinishedCallback([](const IntRect&) {});
    job.SetRegionPixelsCallback([&](const IntRect&, const QVImageBuffer&) {
        if (refused) {
            ++takenAfterRefusal;
            return;
        }
        // The third part cannot be taken.
        if (++parts == 3) {
            refused = true;
            throw std::runtime_error("File too large");
        }
    });
    const QVResult result = job.Render();
    ASSERT_TRUE(refused.load()) << "the render has more than three parts";
    EXPECT_EQ(result.code, QVResult::kFailed);
    // Those running on the other threads may finish (and, in the moment before the stop is set,
    // one more each); the rest of the strips, 21 here, never start.
    EXPECT_LT(takenAfterRefusal.load(), 2 * kThreads) << "parts went on being finished after one could not be taken";
}

} // namespace
