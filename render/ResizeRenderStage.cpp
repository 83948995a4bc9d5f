// Resize stage: the strips of a tile, the inputs they share, and the source part they need.
#include "render/ResizeRenderStage.h"

#include "base/AbortTester.h"
#include "render/TolvanGeometry.h"
#include "render/RenderPlan.h"
#include "render/ResizeInputRect.h"
#include "render/ResizeRenderStageTask.h"
#include "render/ResizeTaskPlan.h"
#include "render/TolvanRenderPipeline.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

template <class T> const FilterParameters& ParametersOrNone(const RenderContext<T>& context)
{
    static const FilterParameters kNoParameters;
    return context.parameters ? *context.parameters : kNoParameters;
}

int64_t CeilDivide(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// count columns of rect, equally wide but the last, which takes what is left.
IntRectList DivideIntoColumns(const IntRect& rect, int count)
{
    IntRectList columns;
    const int width = rect.Width() / count;
    for (int i = 0; i < count; ++i) {
        const int left = rect.left + i * width;
        columns.emplace_back(left, rect.top, i + 1 < count ? left + width : rect.right, rect.bottom);
    }
    return columns;
}

// The crop, scale factors and reach of a tile's resize: the same for every strip of the render.
struct TileResize {
    IntRect crop;
    double scale = 1; // the larger of the two scale factors
    ResizeReach reach;
};

template <class T>
TileResize ComputeTileResize(const RenderContext<T>& context, const WholeImageAnalysisResult& analysis)
{
    const FilterParameters& parameters = ParametersOrNone(context);
    TileResize resize;
    resize.crop = RenderCropRect(parameters, context, analysis);
    const Vector2<double> factors = ScaleFactors(resize.crop.Size(), context.outputRect.Size());
    resize.scale = std::max(factors.x, factors.y);
    resize.reach = ComputeResizeReach<T>(parameters, factors.x, factors.y,
        context.outputPixelsPerRenderedPixel, context.outputScaleOverRenderScale);
    return resize;
}

// The inputs every strip of tile shares, made from the tile's input.
template <class T>
std::shared_ptr<const ResizeTileInputs<T>> TileInputs(
    const RenderContext<T>& context, const TileResize& resize, const Image<T>& input, const IntRect& tile, int threadCount)
{
    const ResizeTaskPlan plan = PlanResizeTask(*context.parameters, tile, resize.crop, context.outputRect,
        input.Bounds(), context.outputPixelsPerRenderedPixel, PlanOf(context).wholeImageEnlarged,
        context.outputScaleOverRenderScale);
    NeverAbort neverAbort;
    AbortTester& abortTester = context.abortTester ? *context.abortTester : neverAbort;
    // The texture response leaves its pages to the strips, as many as their first working images
    // take: one for each thread, within the tile and its margins.
    const int64_t margin = resize.reach.working;
    const int64_t tileWorking = (int64_t(tile.Width()) + 2 * margin) * (int64_t(tile.Height()) + 2 * margin);
    const int64_t budget = ResizeRenderStage<T>::StripWorkingBudget(resize.scale, threadCount);
    const int64_t firstStrips = std::min(int64_t(std::max(1, threadCount)) * budget, tileWorking);
    const size_t firstStripBytes = static_cast<size_t>(std::max<int64_t>(0, firstStrips))
        * static_cast<size_t>(input.pixelStep) * sizeof(T);
    return ComputeResizeTileInputs(input, plan.path == ResizeTaskPlan::Path::Enlarge, plan.texture,
        plan.textureStrength, threadCount, abortTester, firstStripBytes, context.sourceRows);
}

// The release of the shared planes' rows as the strips finish (SharedPlaneRelease), for strips
// that share the tile's planes; none where the tile has none. Each strip reads the planes within
// its source region, as ResizeRenderStageTask works it out from the same reach.
template <class T>
std::shared_ptr<SharedPlaneRelease> PlaneRelease(const RenderContext<T>& context, const TileResize& resize,
    const std::shared_ptr<const ResizeTileInputs<T>>& shared, const IntRectList& strips)
{
    if (!shared || !shared->luminance || !context.inputImage)
        return nullptr;
    std::vector<const QVImageBuffer*> planes { &shared->luminance->buffer };
    if (shared->textureMask)
        planes.push_back(&shared->textureMask->buffer);
    const IntRect input = context.inputImage->Bounds();
    std::vector<int> firstRows;
    firstRows.reserve(strips.size());
    for (const IntRect& strip : strips) {
        const IntRect working = strip.Expanded(resize.reach.working).Intersection(context.outputRect);
        IntRect region;
        ComputeResizeInputRect(working, context, resize.crop, resize.reach, region);
        region = region.Intersection(input);
        // A strip that reads none of the planes holds none of their rows.
        firstRows.push_back(strip.IsEmpty() || region.IsEmpty() ? input.bottom : region.top);
    }
    return std::make_shared<SharedPlaneRelease>(shared, std::move(planes), firstRows);
}

} // namespace

template <class T> int64_t ResizeRenderStage<T>::StripWorkingBudget(double scale, int threadCount)
{
    const int64_t share = kRenderWorkingPixels / std::max(1, threadCount);
    const int64_t most = std::max(kLeastStripWorkingPixels, std::min(kStripWorkingPixels, share));
    const double budget = double(kStripWorkingPixels) * scale * scale / kSmallScaleDivisor;
    if (!(budget >= double(kLeastStripWorkingPixels)))
        return kLeastStripWorkingPixels;
    return budget >= double(most) ? most : int64_t(budget);
}

StripReach::StripReach(int margin_, const IntRect& output)
    : margin(std::max(0, margin_))
    , outputWidth(output.IsEmpty() ? kNoEdge : output.Width())
    , outputHeight(output.IsEmpty() ? kNoEdge : output.Height())
{
}

namespace {

// The sides of the tile being planned, never negative.
struct TileSides {
    int64_t width;
    int64_t height;
};

// The rows of their own that strips columnWidth wide may have for their working images to cover
// at most limit pixels: all of the tile's when the output's height fits within the limit, and
// never fewer than fewest.
int64_t RowsWithin(const StripReach& reach, int64_t limit, int64_t columnWidth, int64_t tileHeight, int fewest)
{
    const int64_t workingWidth = std::max<int64_t>(1, reach.WorkingWidth(columnWidth));
    if (limit / workingWidth >= reach.outputHeight)
        return tileHeight;
    return std::max<int64_t>(fewest, limit / workingWidth - 2 * reach.margin);
}

// The layout with fewer rows while the output's edges leave each strip's working image as large
// anyway (margins beyond the output): the strips then do the same work each, and fewer of them do
// less in all, in no more time.
StripLayout FewestRowsAlike(const StripReach& reach, const TileSides& tile, StripLayout layout)
{
    const int64_t columnWidth = CeilDivide(tile.width, layout.columns);
    while (layout.rows > 1
        && reach.WorkingPixels(columnWidth, CeilDivide(tile.height, layout.rows - 1))
            == reach.WorkingPixels(columnWidth, CeilDivide(tile.height, layout.rows)))
        --layout.rows;
    return layout;
}

} // namespace

template <class T> int64_t ResizeRenderStage<T>::SquareStripSide(int64_t widest, int margin)
{
    const int64_t m = std::max(0, margin);
    const int64_t side = std::max(widest, 4 * m);
    const auto widestAllowed = int64_t(std::sqrt(double(kWideMarginStripPixels)));
    if (side <= widestAllowed)
        return side;
    return std::max({ widest, widestAllowed, 2 * m + std::max<int64_t>(kMinimumStripRows, m / 2) });
}

template <class T> int64_t ResizeRenderStage<T>::StripShare(int threadCount, int64_t budget)
{
    return std::max(budget, kRenderWorkingPixels / std::max(1, threadCount));
}

template <class T>
int64_t ResizeRenderStage<T>::MostStripsTogether(int64_t stripPixels, int threadCount, int64_t budget)
{
    const int64_t threads = std::max(1, threadCount);
    if (stripPixels <= StripShare(threadCount, budget))
        return threads;
    return std::clamp<int64_t>(kWideMarginWorkingPixels / std::max<int64_t>(1, stripPixels), 1, threads);
}

template <class T>
std::shared_ptr<StripWorkingGate> ResizeRenderStage<T>::MakeStripGate(int threadCount, int64_t budget)
{
    return std::make_shared<StripWorkingGate>(kWideMarginWorkingPixels, StripShare(threadCount, budget));
}

template <class T>
StripLayout ResizeRenderStage<T>::PlanStrips(
    const IntRect& tile, int threadCount, int margin, int64_t budget, const IntRect& output)
{
    const StripReach reach(margin, output);
    const int64_t m = reach.margin;
    const TileSides sides { std::max(0, tile.Width()), std::max(0, tile.Height()) };
    const int mostRows = std::max(1, int(sides.height / kMinimumStripRows));
    const int mostColumns = std::max(1, int(sides.width / kMinimumStripRows));

    // One row of strips per thread, when their working images stay within the budget.
    StripLayout layout;
    layout.rows = std::max(1, std::min(threadCount, mostRows));
    const int64_t rowStrip = reach.WorkingPixels(sides.width, CeilDivide(sides.height, layout.rows));
    if (rowStrip <= budget)
        return FewestRowsAlike(reach, sides, layout);

    // Else columns about as wide as the budget's square root (near-square strips waste the least
    // work on margins), and as many rows as the budget asks.
    const int64_t widest
        = std::max<int64_t>(kMinimumStripRows, int64_t(std::sqrt(double(std::max<int64_t>(budget, 0)))));
    layout.columns = int(std::min<int64_t>(mostColumns, CeilDivide(sides.width, widest)));
    int64_t rowsInBudget
        = RowsWithin(reach, budget, CeilDivide(sides.width, layout.columns), sides.height, kMinimumStripRows);
    int64_t together = threadCount;
    if (rowsInBudget < 2 * m && rowsInBudget < sides.height) {
        // Columns that wide leave strips fewer rows of their own than of margin, and a budget
        // held to below four margins a side would cut them down to a few rows each, every one
        // paying its margins in full. Such strips are made square instead (SquareStripSide), so
        // that a strip does at most about four times the work of its own pixels (the more work
        // per pixel of strips held to kWideMarginStripPixels is the price of a bounded working
        // set). Strips too large for all threads to run at once only need a few for each of those
        // that do.
        const int64_t side = SquareStripSide(widest, margin);
        const int64_t squareBudget = std::max(budget, side * side);
        if (rowStrip <= squareBudget) {
            // Strips that run fewer at a time than there are rows of them are made fewer, as
            // long as each stays within a square strip's bound (fewer, taller strips would grow
            // with the tile).
            layout.columns = 1;
            const int64_t rowsInSquare = CeilDivide(
                sides.height, RowsWithin(reach, squareBudget, sides.width, sides.height, kMinimumStripRows));
            layout.rows = int(std::min<int64_t>(
                layout.rows, std::max(MostStripsTogether(rowStrip, threadCount, budget), rowsInSquare)));
            return FewestRowsAlike(reach, sides, layout);
        }
        // A tile lower than a square strip's own side gives strips its whole height, and as wide
        // as the bound then allows.
        const int64_t workingRows
            = std::max<int64_t>(1, reach.WorkingHeight(std::min(sides.height, side - 2 * m)));
        const int64_t ownColumns = std::max<int64_t>(kMinimumStripRows, squareBudget / workingRows - 2 * m);
        layout.columns = int(std::min<int64_t>(mostColumns, CeilDivide(sides.width, ownColumns)));
        const int64_t columnWidth = CeilDivide(sides.width, layout.columns);
        rowsInBudget = RowsWithin(reach, squareBudget, columnWidth, sides.height, kMinimumStripRows);
        together = MostStripsTogether(
            reach.WorkingPixels(columnWidth, std::min(sides.height, rowsInBudget)), threadCount, budget);
    }
    // The strips queue on the pool: a few per thread keep every thread busy until near the
    // tile's end, whatever the strips' own times, and more would only add their margins' work
    // (so rows are not cut for that under two margins high).
    const int64_t fewestStrips = threadCount > 1 ? together * kStripsPerThread : 1;
    const int64_t rowsForThreads = std::min(CeilDivide(fewestStrips, layout.columns),
        std::max<int64_t>(1, sides.height / std::max<int64_t>(1, 2 * m)));
    const int64_t rows = std::max(CeilDivide(sides.height, rowsInBudget), rowsForThreads);
    layout.rows = int(std::clamp<int64_t>(rows, 1, mostRows));
    return FewestRowsAlike(reach, sides, layout);
}

template <class T>
int64_t ResizeRenderStage<T>::MostWorkingPixels(int margin, const Vector2<int>& outputSize, int threadCount)
{
    if (outputSize.x <= 0 || outputSize.y <= 0)
        return 0;
    // The largest strip PlanStrips makes for these margins: a square one, or one as large in a
    // band lower than the square (SquareStripSide), or one of the budget's at its most; never
    // more than the output.
    const StripReach reach(margin, IntRect(0, 0, outputSize.x, outputSize.y));
    const int64_t side = SquareStripSide(int64_t(std::sqrt(double(kStripWorkingPixels))), margin);
    const int64_t largest = std::min(std::max(kStripWorkingPixels, side * side), reach.OutputPixels());
    const int64_t most = kRenderWorkingPixels + std::max(kWideMarginWorkingPixels, largest);
    // Strips running at once overlap where their margins reach over each other's parts, so each
    // may cover nearly the whole of a small output: one at most per thread.
    return std::min(most, int64_t(std::max(1, threadCount)) * largest);
}

template <class T>
IntRectList ResizeRenderStage<T>::StripRows(const IntRect& tile, const StripLayout& layout, int threadCount, int margin)
{
    IntRectList rows = tile.DivideIntoHorizontalStrips(unsigned(std::max(1, layout.rows)));
    const bool queued = int64_t(layout.rows) * layout.columns > threadCount;
    if (queued && rows.back().Height() >= 2 * kMinimumStripRows && rows.back().Height() > 2 * int64_t(margin)) {
        const IntRect last = rows.back();
        rows.pop_back();
        for (const IntRect& half : last.DivideIntoHorizontalStrips(2u))
            rows.push_back(half);
    }
    return rows;
}

template <class T>
IntRectList ResizeRenderStage<T>::Strips(
    const IntRect& tile, const StripLayout& layout, int threadCount, int margin)
{
    IntRectList strips;
    for (const IntRect& row : StripRows(tile, layout, threadCount, margin))
        for (const IntRect& strip : DivideIntoColumns(row, std::max(1, layout.columns)))
            strips.push_back(strip);
    return strips;
}

template <class T>
std::shared_ptr<const void> ResizeRenderStage<T>::PrepareTile(
    int threadCount, const RenderContext<T>& context, const Image<T>& input, const IntRect& tile)
{
    if (input.IsEmpty() || !context.parameters || tile.IsEmpty())
        return nullptr;
    const TileResize resize = ComputeTileResize(context, pipeline->analysisResult);
    return TileInputs(context, resize, input, tile, threadCount);
}

template <class T>
RenderStageTaskList<T> ResizeRenderStage<T>::CreateStripTasks(int threadCount, RenderContext<T>& context)
{
    RenderStageTaskList<T> tasks;
    if (!context.outputTile)
        return tasks;
    Image<T>& tile = *context.outputTile;
    const IntRect bounds = tile.Bounds();

    int margin = 0;
    int64_t budget = kStripWorkingPixels;
    std::shared_ptr<const ResizeTileInputs<T>> shared;
    TileResize resize;
    if (context.inputImage && !context.inputImage->IsEmpty() && context.parameters && !bounds.IsEmpty()) {
        resize = ComputeTileResize(context, pipeline->analysisResult);
        margin = resize.reach.working;
        budget = StripWorkingBudget(resize.scale, threadCount);
        const PreparedTile& prepared = context.prepared;
        if (prepared.data && prepared.tile == bounds && prepared.input == context.inputImage->Bounds())
            shared = std::static_pointer_cast<const ResizeTileInputs<T>>(prepared.data);
        else
            shared = TileInputs(context, resize, *context.inputImage, bounds, threadCount);
    }

    const StripLayout layout = PlanStrips(bounds, threadCount, margin, budget, context.outputRect);
    // Tiles are rendered in order, so the last one ends the render (a context without a tile
    // count is a render of its own).
    const auto scratch = std::make_shared<ResizeScratchRelease>(context.tileIndex + 1 >= context.tileCount);
    const std::shared_ptr<StripWorkingGate> gate = MakeStripGate(threadCount, budget);
    const IntRectList strips = Strips(bounds, layout, threadCount, margin);
    const std::shared_ptr<SharedPlaneRelease> planes = PlaneRelease(context, resize, shared, strips);
    for (size_t i = 0; i < strips.size(); ++i) {
        const IntRect& strip = strips[i];
        std::shared_ptr<Image<T>> view
            = strip.IsEmpty() ? std::make_shared<Image<T>>() : tile.SharedSubImage(strip);
        tasks.push_back(std::make_shared<ResizeRenderStageTask<T>>(
            this, &context, std::move(view), shared, scratch, gate, planes, i));
    }
    scratch->unstarted.store(int(tasks.size()));
    return tasks;
}

template <class T>
void ResizeRenderStage<T>::GetInputRect(
    const IntRect& tile, const IntRect&, const RenderContext<T>& context, Vector2<int>&, IntRect& inputRect)
{
    // Every strip renders a working image that reaches beyond the strip (and so beyond the tile)
    // by the working margin; the input must serve all of it, or a tile's edge would show. The
    // strips use the same reach (ResizeRenderStageTask::Run).
    const TileResize resize = ComputeTileResize(context, pipeline->analysisResult);
    const IntRect working = tile.Expanded(resize.reach.working).Intersection(context.outputRect);
    ComputeResizeInputRect(working.IsEmpty() ? tile : working, context, resize.crop, resize.reach, inputRect);
}

int RenderThreadCount(int requested)
{
    return requested > 0 ? requested : std::max(1, QThread::idealThreadCount());
}

int64_t ResizeWorkingMemoryBytes(const FilterParameters& parameters, const Vector2<int>& sourceSize,
    const Vector2<int>& outputSize, int channels, int bytesPerSample, int threadCount)
{
    if (sourceSize.x <= 0 || sourceSize.y <= 0 || outputSize.x <= 0 || outputSize.y <= 0)
        return 0;
    const double scaleX = double(outputSize.x) / sourceSize.x;
    const double scaleY = double(outputSize.y) / sourceSize.y;
    const double scale = std::max(scaleX, scaleY);
    const int margin = ResizeWorkingMargin(parameters, scaleX, scaleY, 1.0);
    const int threads = RenderThreadCount(threadCount);
    const int64_t pixels = bytesPerSample >= 2
        ? ResizeRenderStage<uint16_t>::MostWorkingPixels(margin, outputSize, threads)
        : ResizeRenderStage<uint8_t>::MostWorkingPixels(margin, outputSize, threads);
    // At the most, two colour images and three planes a working pixel, and an enlargement's mesh
    // (about 46 bytes a source pixel); the luminance and texture mask the strips share cover at
    // most the source.
    const double sampleBytes = double(std::max(1, bytesPerSample));
    const double perPixel = (2.0 * std::max(1, channels) + 3.0) * sampleBytes + (scale > 1 ? 46.0 / (scale * scale) : 0.0);
    const double sharedPlanes = scale > 1 ? 2.0 * sampleBytes * double(sourceSize.x) * double(sourceSize.y) : 0.0;
    return int64_t(std::ceil(double(pixels) * perPixel + sharedPlanes));
}

template class ResizeRenderStage<uint8_t>;
template class ResizeRenderStage<uint16_t>;
