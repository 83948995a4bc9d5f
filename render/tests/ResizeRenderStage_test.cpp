// The product pipeline's stages and how the resize stage cuts a tile into strips.
#include "render/ResizeRenderStage.h"

#include "base/RenderException.h"
#include "base/ScratchArena.h"
#include "render/ResizeRenderStageTask.h"
#include "render/TolvanRenderPipeline.h"
#include "render/WholeImageAnalysisRenderStage.h"
#include "testing/AbortAfterPolls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

std::vector<int> StripHeights(int tileRows, int threads)
{
    TolvanRenderPipeline<uint8_t> pipeline(nullptr);
    ResizeRenderStage<uint8_t> stage(&pipeline);
    RenderContext<uint8_t> context;
    context.outputTile
        = Image<uint8_t>::Create(IntRect(10, 20, 50, 20 + tileRows), PixelOrganization::MakeRGB());
    std::vector<int> heights;
    int top = 20;
    for (const auto& task : stage.CreateTasks(threads, context)) {
        auto* strip = dynamic_cast<ResizeRenderStageTask<uint8_t>*>(task.get());
        EXPECT_NE(strip, nullptr);
        const IntRect bounds = strip->image->Bounds();
        EXPECT_EQ(bounds.top, top); // strips run top to bottom, without gaps
        EXPECT_EQ(bounds.left, 10);
        EXPECT_EQ(bounds.right, 50);
        EXPECT_FALSE(strip->image->OwnsData()); // a view of the tile
        EXPECT_EQ(
            strip->image->PixelAddress(10, bounds.top), context.outputTile->PixelAddress(10, bounds.top));
        top = bounds.bottom;
        heights.push_back(bounds.Height());
    }
    EXPECT_EQ(top, 20 + tileRows);
    return heights;
}

} // namespace

TEST(ResizeRenderStage, StripsAreNeverCutUnderFourRows)
{
    EXPECT_EQ(StripHeights(1000, 8), std::vector<int>(8, 125));
    EXPECT_EQ(StripHeights(1000, 6), (std::vector<int> { 166, 166, 166, 166, 166, 170 }));
    EXPECT_EQ(StripHeights(3, 8), (std::vector<int> { 3 }));
    EXPECT_EQ(StripHeights(13, 8), (std::vector<int> { 4, 4, 5 }));
    EXPECT_EQ(StripHeights(100, 1), (std::vector<int> { 100 }));
}

TEST(ResizeRenderStage, ProductPipelineStagesAndWeights)
{
    TolvanRenderPipeline<uint16_t> pipeline(nullptr);
    ASSERT_EQ(pipeline.Stages().size(), 2u);
    EXPECT_NE(dynamic_cast<WholeImageAnalysisRenderStage<uint16_t>*>(pipeline.Stages()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<ResizeRenderStage<uint16_t>*>(pipeline.Stages()[1].get()), nullptr);
    RenderContext<uint16_t> context;
    EXPECT_EQ(pipeline.Stages()[1]->GetProgressWeight(context), 1.0);
}

// Margins near half the budget's side (a 9x enlargement strongly sharpened, say) no longer cut
// a tile into strips of a few rows, each paying its margins in full: the strips are square, and
// their margins at most double the work on each side.
TEST(ResizeRenderStage, WideMarginsGiveSquareStripsNotThinOnes)
{
    using Stage = ResizeRenderStage<uint16_t>;
    struct Case {
        IntRect tile;
        int threads;
        int margin;
    };
    const Case cases[] = { { IntRect(0, 0, 2160, 1620), 1, 311 }, { IntRect(0, 0, 16000, 12000), 8, 164 },
        { IntRect(0, 0, 16000, 12000), 2, 300 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.tile.Width() << " x " << c.tile.Height() << ", margin " << c.margin);
        const StripLayout layout = Stage::PlanStrips(c.tile, c.threads, c.margin, Stage::kStripWorkingPixels);
        const int64_t stripWidth = (c.tile.Width() + layout.columns - 1) / layout.columns;
        const int64_t stripHeight = (c.tile.Height() + layout.rows - 1) / layout.rows;
        EXPECT_GE(stripWidth, c.margin);
        EXPECT_GE(stripHeight, c.margin);
        const int64_t side
            = std::max<int64_t>(4 * c.margin, int64_t(std::sqrt(double(Stage::kStripWorkingPixels))));
        EXPECT_LE((stripWidth + 2 * c.margin) * (stripHeight + 2 * c.margin), side * side);
    }
    // A tile whose one strip per thread stays within that bound is not cut at all.
    const StripLayout whole = Stage::PlanStrips(IntRect(0, 0, 600, 500), 1, 300, Stage::kStripWorkingPixels);
    EXPECT_EQ(whole.rows * whole.columns, 1);
}

// However wide the margins (those of a 300x enlargement reach over 2000 pixels), a strip's
// working images stay within a bound of their own, never the tile's width or height: four
// margins a side, or past kWideMarginStripPixels, as much as that holds while the strip keeps
// half a margin of its own a side. The full-width bands of a render saved as it goes (40000 x 258
// at 80x across) are cut into columns, and a band lower than two margins keeps its last row whole.
struct WideMarginCase {
    IntRect tile;
    int threads;
    int margin;
};

template <class T> void CheckStripsStayBounded(const WideMarginCase& c)
{
    using Stage = ResizeRenderStage<T>;
    SCOPED_TRACE(::testing::Message()
        << sizeof(T) * 8 << "-bit, " << c.tile.Width() << " x " << c.tile.Height() << ", margin " << c.margin
        << ", " << c.threads << " threads");
    const int64_t m = c.margin;
    const int64_t budget = Stage::StripWorkingBudget(300.0, c.threads);
    const StripLayout layout = Stage::PlanStrips(c.tile, c.threads, c.margin, budget);
    const IntRectList rows = Stage::StripRows(c.tile, layout, c.threads, c.margin);
    const int64_t stripWidth = (c.tile.Width() + layout.columns - 1) / layout.columns;
    int64_t stripHeight = 0;
    for (const IntRect& row : rows)
        stripHeight = std::max<int64_t>(stripHeight, row.Height());
    const int64_t working = (stripWidth + 2 * m) * (stripHeight + 2 * m);
    const auto capSide = int64_t(std::sqrt(double(Stage::kWideMarginStripPixels)));
    const int64_t side = std::max(std::min(4 * m, capSide), 2 * m + std::max<int64_t>(4, m / 2));
    EXPECT_LE(working, std::max(budget, side * side));
    EXPECT_LT(stripWidth, c.tile.Width() / 2);
    // Their own part keeps about half a margin a side, or the whole band's height.
    EXPECT_GE(stripWidth, m / 3);
    EXPECT_GE(stripHeight, std::min<int64_t>(m / 3, c.tile.Height()));
    if (c.tile.Height() <= 2 * m) {
        EXPECT_EQ(rows.size(), size_t(layout.rows));
    }
}

TEST(ResizeRenderStage, StripsStayBoundedWhateverTheMargins)
{
    const WideMarginCase cases[] = {
        { IntRect(0, 0, 4000, 4000), 8, 600 },
        { IntRect(0, 0, 40000, 258), 15, 652 },
        { IntRect(0, 0, 40000, 258), 1, 652 },
        { IntRect(0, 0, 16000, 3000), 8, 1300 },
        { IntRect(0, 0, 300000, 34), 8, 2261 },
        { IntRect(0, 0, 12000, 12000), 4, 2261 },
        { IntRect(0, 0, 12000, 12000), 2, 6000 },
    };
    for (const WideMarginCase& c : cases) {
        CheckStripsStayBounded<uint8_t>(c);
        CheckStripsStayBounded<uint16_t>(c);
    }
}

// Past the working budget a tile is cut into more, narrower strips than threads, so that no
// strip's working images cover more than the budget, and no strip falls under four rows or
// columns; within it, strips stay one per thread.
TEST(ResizeRenderStage, LargeTilesAreCutIntoStripsWithinTheWorkingBudget)
{
    using Stage = ResizeRenderStage<uint16_t>;
    struct Case {
        IntRect tile;
        int threads;
        int margin;
        int64_t budget;
    };
    const Case cases[] = {
        { IntRect(0, 0, 10240, 10240), 8, 20, Stage::kStripWorkingPixels },
        { IntRect(0, 0, 16000, 12000), 8, 37, Stage::kStripWorkingPixels },
        { IntRect(0, 0, 8000, 6000), 8, 16, Stage::StripWorkingBudget(2.0, 8) },
        { IntRect(100, 200, 3000, 900), 2, 12, Stage::StripWorkingBudget(1.3, 2) },
        { IntRect(0, 0, 1100, 12000), 8, 0, Stage::kStripWorkingPixels },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.tile.Width() << " x " << c.tile.Height() << ", margin " << c.margin);
        const StripLayout layout = Stage::PlanStrips(c.tile, c.threads, c.margin, c.budget);
        EXPECT_GT(layout.rows * layout.columns, c.threads);
        const int64_t stripWidth = (c.tile.Width() + layout.columns - 1) / layout.columns;
        const int64_t stripHeight = (c.tile.Height() + layout.rows - 1) / layout.rows;
        EXPECT_LE((stripWidth + 2 * c.margin) * (stripHeight + 2 * c.margin), c.budget);
        EXPECT_GE(c.tile.Width() / layout.columns, Stage::kMinimumStripRows);
        EXPECT_GE(c.tile.Height() / layout.rows, Stage::kMinimumStripRows);
        // The strips queue, so the last row is cut into two halves; the rows still cover the
        // tile top to bottom.
        const IntRectList rows = Stage::StripRows(c.tile, layout, c.threads);
        ASSERT_EQ(rows.size(), size_t(layout.rows) + 1);
        int top = c.tile.top;
        for (const IntRect& row : rows) {
            EXPECT_EQ(row.top, top);
            EXPECT_EQ(row.left, c.tile.left);
            EXPECT_EQ(row.right, c.tile.right);
            top = row.bottom;
        }
        EXPECT_EQ(top, c.tile.bottom);
        const IntRect& upperHalf = rows[rows.size() - 2];
        EXPECT_LE(upperHalf.Height(), rows.back().Height());
        EXPECT_LE(rows.back().Height(), upperHalf.Height() + 1);
        EXPECT_LT(rows.back().Height(), rows.front().Height());
    }

    // Within the budget: one per thread.
    const StripLayout small
        = Stage::PlanStrips(IntRect(0, 0, 40, 1000), 8, 30, Stage::kLeastStripWorkingPixels);
    EXPECT_EQ(small.rows, 8);
    EXPECT_EQ(small.columns, 1);
    EXPECT_EQ(Stage::StripWorkingBudget(8.0, 8), Stage::kStripWorkingPixels);
    EXPECT_EQ(Stage::StripWorkingBudget(2.0, 8), Stage::kStripWorkingPixels * 2 / 3);
    EXPECT_EQ(Stage::StripWorkingBudget(2.5, 8), Stage::kStripWorkingPixels);
    EXPECT_EQ(ResizeRenderStage<uint8_t>::StripWorkingBudget(2.0, 8),
        ResizeRenderStage<uint8_t>::kStripWorkingPixels * 4 / 5);
    EXPECT_EQ(Stage::StripWorkingBudget(3.0, 1), Stage::kStripWorkingPixels);
    EXPECT_EQ(Stage::StripWorkingBudget(1.0, 8), Stage::kLeastStripWorkingPixels);
    // The budget is one of bytes: 8-bit strips cover twice the pixels of 16-bit ones.
    EXPECT_EQ(ResizeRenderStage<uint8_t>::kStripWorkingPixels, 2 * Stage::kStripWorkingPixels);
    // Past the budget, a wide tile whose columns already feed the threads is not also cut into
    // a row of strips per thread: a few strips per thread, each with as little margin as that
    // allows. One thread takes the fewest strips the budget allows.
    const IntRect wideTile(0, 0, 10352, 1648);
    const int64_t megapixel = int64_t(1) << 20;
    const StripLayout wide = Stage::PlanStrips(wideTile, 8, 60, megapixel);
    EXPECT_EQ(wide.columns, 11);
    EXPECT_EQ(wide.rows, 3);
    const StripLayout wideAlone = Stage::PlanStrips(wideTile, 1, 60, megapixel);
    EXPECT_EQ(wideAlone.columns, 11);
    EXPECT_EQ(wideAlone.rows, 2);
    // Never under four rows, even when the budget would ask for fewer.
    const StripLayout thin
        = Stage::PlanStrips(IntRect(0, 0, 4000, 12), 1, 200, Stage::kLeastStripWorkingPixels);
    EXPECT_GE(12 / thin.rows, Stage::kMinimumStripRows);
    // Rows too thin to halve stay whole.
    EXPECT_EQ(Stage::StripRows(IntRect(0, 0, 4000, 12), StripLayout { 3, 4 }, 2).size(), 3u);
}

// Strips keep their working blocks in their threads' scratch arenas from tile to tile; the
// render's last tile, a tile whose strip failed, or a render without a tile count hands every
// cached block back once the tile's tasks are gone.
// Past eight threads the strips share one budget for all threads, so the working sets kept per
// thread add up to about the same whatever the thread count; up to eight the budget is a strip's.
TEST(ResizeRenderStage, PastEightThreadsTheStripsShareOneWorkingBudget)
{
    using Stage = ResizeRenderStage<uint8_t>;
    struct Case {
        double scale;
        int threads;
        int64_t budget;
    };
    const Case cases[] = {
        { 4.0, 1, Stage::kStripWorkingPixels },
        { 4.0, 8, Stage::kStripWorkingPixels },
        { 4.0, 9, Stage::kRenderWorkingPixels / 9 },
        { 4.0, 15, Stage::kRenderWorkingPixels / 15 },
        { 4.0, 16, Stage::kStripWorkingPixels / 2 },
        { 4.0, 64, Stage::kLeastStripWorkingPixels },
        { 4.0, 0, Stage::kStripWorkingPixels },
        // A smaller scale's own budget holds while the share is larger.
        { 2.0, 8, Stage::kStripWorkingPixels * 4 / 5 },
        { 2.0, 12, Stage::kRenderWorkingPixels / 12 },
        { 1.5, 8, Stage::kStripWorkingPixels * 9 / 20 },
        { 1.5, 15, Stage::kStripWorkingPixels * 9 / 20 },
        { 1.5, 24, Stage::kRenderWorkingPixels / 24 },
        { 1.0, 15, Stage::kLeastStripWorkingPixels },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stage::StripWorkingBudget(c.scale, c.threads), c.budget)
            << c.scale << "x, " << c.threads << " threads";
    EXPECT_EQ(ResizeRenderStage<uint16_t>::StripWorkingBudget(4.0, 16),
        ResizeRenderStage<uint16_t>::kStripWorkingPixels / 2);
}

TEST(ResizeRenderStage, ScratchCachesAreReleasedWhenTheRenderEnds)
{
    const struct {
        int tileIndex, tileCount;
        bool stripFails;
        bool released;
    } cases[] = {
        { 0, 2, false, false },
        { 1, 2, false, true },
        { 0, 2, true, true },
        { 0, 0, false, true },
    };
    for (const auto& c : cases) {
        ScratchArena::ReleaseCached();
        {
            ScratchArena::Scope scope;
            ScratchArena::Release(ScratchArena::Allocate(ScratchArena::kSmallestBlock, false).data);
        }
        ASSERT_GT(ScratchArena::TotalCachedBytes(), 0u);
        {
            TolvanRenderPipeline<uint8_t> pipeline(nullptr);
            ResizeRenderStage<uint8_t> stage(&pipeline);
            RenderContext<uint8_t> context;
            context.tileIndex = c.tileIndex;
            context.tileCount = c.tileCount;
            context.outputTile = Image<uint8_t>::Create(IntRect(0, 0, 40, 40), PixelOrganization::MakeRGB());
            RenderStageTaskList<uint8_t> tasks = stage.CreateTasks(2, context);
            ASSERT_FALSE(tasks.empty());
            // Without an input image a strip cannot be made.
            if (c.stripFails) {
                EXPECT_THROW(tasks.front()->Run(), RenderException);
            }
            EXPECT_GT(ScratchArena::TotalCachedBytes(), 0u);
        }
        EXPECT_EQ(ScratchArena::TotalCachedBytes() == 0, c.released) << c.tileIndex << " of " << c.tileCount;
    }
    ScratchArena::ReleaseCached();
}

// As strips finish, the shared planes' rows above the first row of every strip left go back to
// the system (they read as zero), never a row that a strip not yet finished reads.
TEST(ResizeRenderStage, SharedPlaneRowsGoBackAboveTheStripsLeft)
{
    // Planes large enough to be mappings of their own (ScratchArena::kHugePageBlockBytes).
    const IntRect bounds(0, 100, 4096, 2148);
    auto luminance = std::make_shared<SingleChannelImage<uint8_t>>(bounds);
    auto mask = std::make_shared<SingleChannelImage<uint8_t>>(bounds);
    luminance->Fill(9);
    mask->Fill(9);
    auto inputs = std::make_shared<ResizeTileInputs<uint8_t>>();
    inputs->luminance = luminance;
    inputs->textureMask = mask;
    // Four strips reading from rows 100, 612, 1124 and 1636 on.
    SharedPlaneRelease release(inputs, { &luminance->buffer, &mask->buffer }, { 100, 612, 1124, 1636 });
    // The rows of a plane that read as zero, and the first row from firstKept on that lost samples
    // (none: bounds.bottom).
    struct Rows {
        int zeros = 0;
        int firstLost;
    };
    const auto look = [&](const SingleChannelImage<uint8_t>& plane, int firstKept) {
        Rows rows { 0, bounds.bottom };
        for (int y = bounds.bottom - 1; y >= bounds.top; --y) {
            const uint8_t* row = plane.PixelAddress(0, y);
            if (y >= firstKept && !std::all_of(row, row + bounds.Width(), [](uint8_t v) { return v == 9; }))
                rows.firstLost = y;
            rows.zeros += row[0] == 0;
        }
        return rows;
    };
    const struct {
        size_t finished;
        int firstKept;
        bool released;
    } steps[] = {
        { 1, 100, false }, // the first strip still reads from the top
        { 0, 1124, true }, // four megabytes of rows above the third strip's
        { 3, 1124, true },
        { 2, 1124, true }, // the last strip: the planes go with the tile's inputs
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.finished);
        release.Finished(step.finished);
        for (const SingleChannelImage<uint8_t>* plane : { luminance.get(), mask.get() }) {
            const Rows rows = look(*plane, step.firstKept);
            EXPECT_EQ(rows.firstLost, bounds.bottom);
            EXPECT_EQ(rows.zeros > 0, step.released);
        }
    }
}

// The gate lets strips within a thread's share through at once; a larger strip waits until the
// strips inside leave room for it, is let in alone even when it is larger than the whole
// capacity, and stops waiting with RenderAbortException when the render is aborted.
TEST(ResizeRenderStage, LargeStripsWaitForRoomAtTheWorkingGate)
{
    StripWorkingGate gate(100, 25);
    EXPECT_FALSE(gate.Holds(25));
    EXPECT_TRUE(gate.Holds(26));
    NeverAbort never;
    gate.Enter(60, never);
    gate.Enter(40, never); // fits beside it exactly

    std::atomic<bool> entered { false };
    std::thread third([&] {
        NeverAbort alsoNever;
        gate.Enter(30, alsoNever);
        entered = true;
        gate.Leave(30);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "a strip that does not fit went in";
    gate.Leave(40);
    const auto start = std::chrono::steady_clock::now();
    while (!entered && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(entered.load()) << "waited 5 s for the strip to go in once there was room";
    third.join();

    AbortAfterPolls abort(3);
    EXPECT_THROW(gate.Enter(50, abort), RenderAbortException);
    EXPECT_TRUE(abort.Fired());
    gate.Leave(60);
    // Alone, a strip larger than the whole capacity goes in.
    gate.Enter(500, never);
    gate.Leave(500);
}

namespace {

// A tile as the stage plans it for a render: the bits a sample, the larger scale factor (which
// sets the strips' budget), the strips' working margin, the threads, the tile, and the output when
// the working images reach its edges; then what the plan gives: rows and columns of strips, the
// largest strip's own sides, and how many strips of the largest working image run at once.
struct PlanCase {
    const char* name;
    int bits;
    double scale;
    int margin;
    int threads;
    IntRect tile;
    IntRect output;
    int rows, columns;
    int stripWidth, stripHeight;
    int together;
};

struct PlanOutcome {
    StripLayout layout;
    int strips = 0;
    int stripWidth = 0;
    int stripHeight = 0;
    int64_t working = 0; // the largest strip's working pixels, within the output
    int64_t bound = 0; // what a strip may cover: the budget, or a square strip's
    int64_t share = 0; // what a strip may cover without waiting at the gate
    int together = 0;
};

// Throws at its first poll: a strip that would wait at the gate is refused instead.
class RefuseToWait : public AbortTester {
public:
    bool IsAborted() override { return true; }
};

template <class T> PlanOutcome Plan(const PlanCase& c)
{
    using Stage = ResizeRenderStage<T>;
    PlanOutcome outcome;
    const int64_t budget = Stage::StripWorkingBudget(c.scale, c.threads);
    outcome.layout = Stage::PlanStrips(c.tile, c.threads, c.margin, budget, c.output);
    const StripReach reach(c.margin, c.output);
    for (const IntRect& strip : Stage::Strips(c.tile, outcome.layout, c.threads, c.margin)) {
        ++outcome.strips;
        outcome.stripWidth = std::max(outcome.stripWidth, strip.Width());
        outcome.stripHeight = std::max(outcome.stripHeight, strip.Height());
        outcome.working = std::max(outcome.working, reach.WorkingPixels(strip.Width(), strip.Height()));
    }
    const int64_t side
        = Stage::SquareStripSide(std::max<int64_t>(4, int64_t(std::sqrt(double(budget)))), c.margin);
    outcome.bound = std::max(budget, side * side);
    outcome.share = Stage::StripShare(c.threads, budget);
    // As many strips of the largest as the tile's own gate lets in before one would wait.
    const std::shared_ptr<StripWorkingGate> gate = Stage::MakeStripGate(c.threads, budget);
    const int most = std::min(c.threads, outcome.strips);
    if (!gate->Holds(outcome.working)) {
        outcome.together = most;
        return outcome;
    }
    RefuseToWait refuse;
    try {
        while (outcome.together < most) {
            gate->Enter(outcome.working, refuse);
            ++outcome.together;
        }
    } catch (const RenderAbortException&) {
    }
    return outcome;
}

} // namespace

// The layout of a tile follows from the factor, the margins and the threads: one row of strips
// per thread while they fit the budget; past it, near-square strips about the budget's side, a few
// per thread; where margins are wide for the budget, square strips of four margins a side; past
// kWideMarginStripPixels, as large as that holds; where the output's edges leave the working
// images alike, fewer strips. Strips within their thread's share of the working pixels run on
// every thread; larger ones together within kWideMarginWorkingPixels, or one alone.
TEST(ResizeRenderStage, FactorsMarginsAndThreadsGiveTheLayoutAndTheStripsThatRunTogether)
{
    const IntRect none;
    const PlanCase cases[] = {
        { "2x 8-bit 8 threads", 8, 2.0, 42, 8, IntRect(0, 0, 3000, 2000), none, 6, 4, 750, 333, 8 },
        { "2x 8-bit 1 thread", 8, 2.0, 42, 1, IntRect(0, 0, 3000, 2000), none, 3, 4, 750, 666, 1 },
        { "2x 8-bit 15 threads", 8, 2.0, 42, 15, IntRect(0, 0, 3000, 2000), none, 9, 5, 600, 222, 15 },
        { "2x 16-bit 8 threads", 16, 2.0, 42, 8, IntRect(0, 0, 3000, 2000), none, 4, 6, 500, 500, 8 },
        { "4x 16-bit 8 threads", 16, 4.0, 60, 8, IntRect(0, 0, 4000, 3000), none, 6, 6, 670, 500, 8 },
        { "4x 8-bit 15 threads", 8, 4.0, 60, 15, IntRect(0, 0, 4000, 3000), none, 8, 6, 670, 375, 15 },
        { "a small tile", 8, 4.0, 60, 8, IntRect(0, 0, 200, 150), none, 8, 1, 200, 24, 8 },
        { "50x 8-bit 8 threads", 8, 50.0, 426, 8, IntRect(0, 0, 6000, 4500), none, 5, 8, 750, 900, 8 },
        { "50x 16-bit 1 thread", 16, 50.0, 426, 1, IntRect(0, 0, 6000, 4500), none, 5, 8, 750, 900, 1 },
        { "150x 16-bit 8 threads", 16, 150.0, 1170, 8, IntRect(0, 0, 6000, 4500), IntRect(0, 0, 6000, 4500),
            3, 4, 1500, 1500, 1 },
        { "300x 8-bit 8 threads", 8, 300.0, 2261, 8, IntRect(0, 0, 12000, 9000), IntRect(0, 0, 12000, 9000),
            7, 10, 1200, 1290, 1 },
        { "300x 16-bit 8 threads", 16, 300.0, 2261, 8, IntRect(0, 0, 12000, 9000), IntRect(0, 0, 12000, 9000),
            8, 11, 1100, 1125, 1 },
        { "300x 16-bit 15 threads", 16, 300.0, 2261, 15, IntRect(0, 0, 12000, 9000),
            IntRect(0, 0, 12000, 9000), 8, 11, 1100, 1125, 1 },
        { "300x, the output no larger than a strip", 8, 300.0, 2261, 8, IntRect(0, 0, 2400, 1800),
            IntRect(0, 0, 2400, 1800), 1, 1, 2400, 1800, 1 },
        { "80x across, a band, 15 threads", 8, 80.0, 652, 15, IntRect(0, 0, 40000, 258),
            IntRect(0, 0, 40000, 504), 1, 4, 10000, 258, 4 },
        { "150x, a tile's last column 800 wide", 8, 150.0, 1000, 8, IntRect(10352, 0, 11152, 20000),
            IntRect(0, 0, 11152, 20000), 6, 1, 800, 3335, 2 },
        { "300x down an output 40 wide, 8 threads", 8, 300.0, 2261, 8, IntRect(0, 0, 40, 10352),
            IntRect(0, 0, 40, 30000), 8, 1, 40, 1294, 8 },
        { "margins of 6000, 2 threads", 16, 300.0, 6000, 2, IntRect(0, 0, 12000, 12000), none, 4, 4, 3000,
            3000, 1 },
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanOutcome o = c.bits == 8 ? Plan<uint8_t>(c) : Plan<uint16_t>(c);
        EXPECT_EQ(o.layout.rows, c.rows);
        EXPECT_EQ(o.layout.columns, c.columns);
        EXPECT_EQ(o.stripWidth, c.stripWidth);
        EXPECT_EQ(o.stripHeight, c.stripHeight);
        EXPECT_EQ(o.together, c.together);
        // What the rules say of every plan: no strip covers more than the budget or a square
        // strip, and those that run at once beyond their share cover at most the wide margins'
        // working pixels together, or one alone.
        const int64_t wideTogether = c.bits == 8 ? ResizeRenderStage<uint8_t>::kWideMarginWorkingPixels
                                                 : ResizeRenderStage<uint16_t>::kWideMarginWorkingPixels;
        EXPECT_LE(o.working, o.bound);
        if (o.working > o.share && o.together > 1) {
            EXPECT_LE(o.together * o.working, wideTogether);
        }
        // The strips running at once stay within what the memory judgement counts for the
        // output, however much their working images overlap.
        if (!c.output.IsEmpty()) {
            const Vector2<int> output = c.output.Size();
            EXPECT_LE(o.together * o.working,
                c.bits == 8 ? ResizeRenderStage<uint8_t>::MostWorkingPixels(c.margin, output, c.threads)
                            : ResizeRenderStage<uint16_t>::MostWorkingPixels(c.margin, output, c.threads));
        }
    }
}
