// Resize stage: the strips of a tile, the inputs they share, and the source part they need.
#include "render/ResizeRenderStage.h"

#include "base/AbortTester.h"
#include "render/TolvanGeometry.h"
#include "render/RenderPlan.h"
#include "render/ResizeInputRect.h"
#include "render/ResizeRenderStageTask.h"
#include "render/ResizeTaskPlan.h"
#include "render/TolvanRenderPipeline.h"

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
    resize.reach = ComputeResizeReach<T>(parameters, factors.x, factors.y, context.outputPixelsPerRenderedPixel);
    return resize;
}

// The inputs every strip of tile shares, made from the tile's input.
template <class T>
std::shared_ptr<const ResizeTileInputs<T>> TileInputs(
    const RenderContext<T>& context, const TileResize& resize, const Image<T>& input, const IntRect& tile, int threadCount)
{
    const ResizeTaskPlan plan = PlanResizeTask(*context.parameters, tile, resize.crop, context.outputRect,
        input.Bounds(), context.outputPixelsPerRenderedPixel, PlanOf(context).wholeImageEnlarged);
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
        plan.textureStrength, threadCount, abortTester, firstStripBytes);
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

template <class T>
StripLayout ResizeRenderStage<T>::PlanStrips(const IntRect& tile, int threadCount, int margin, int64_t budget)
{
    StripLayout layout;
    const int64_t width = std::max(0, tile.Width());
    const int64_t height = std::max(0, tile.Height());
    const int mostRows = std::max(1, int(height / kMinimumStripRows));
    layout.rows = std::max(1, std::min(threadCount, mostRows));
    const int64_t m = std::max(0, margin);
    const auto workingPixels = [m](int64_t w, int64_t h) { return (w + 2 * m) * (h + 2 * m); };
    // Near-square strips waste the least work on margins.
    const int64_t widest = std::max<int64_t>(kMinimumStripRows, int64_t(std::sqrt(double(std::max<int64_t>(budget, 0)))));
    // Within the budget, or margins so wide that cutting finer would only add work.
    if (workingPixels(width, CeilDivide(height, layout.rows)) <= budget || 2 * m >= widest)
        return layout;
    const int mostColumns = std::max(1, int(width / kMinimumStripRows));
    layout.columns = int(std::min<int64_t>(mostColumns, CeilDivide(width, widest)));
    int64_t columnWidth = CeilDivide(width, layout.columns);
    int64_t rowsInBudget = std::max<int64_t>(kMinimumStripRows, budget / (columnWidth + 2 * m) - 2 * m);
    if (rowsInBudget < 2 * m) {
        // Columns that wide leave strips fewer rows of their own than of margin, and a budget
        // held to below four margins a side would cut them down to a few rows each, every one
        // paying its margins in full. Such strips are made square instead, of at least four
        // margins a side, so that at most half of each side is margin and a strip does at most
        // four times the work of its own pixels.
        const int64_t side = std::max(widest, 4 * m);
        const int64_t squareBudget = std::max(budget, side * side);
        if (workingPixels(width, CeilDivide(height, layout.rows)) <= squareBudget) {
            layout.columns = 1;
            return layout;
        }
        layout.columns = int(std::min<int64_t>(mostColumns, CeilDivide(width, side - 2 * m)));
        columnWidth = CeilDivide(width, layout.columns);
        rowsInBudget = std::max<int64_t>(kMinimumStripRows, squareBudget / (columnWidth + 2 * m) - 2 * m);
    }
    // The strips queue on the pool: a few per thread keep every thread busy until near the
    // tile's end, whatever the strips' own times, and more would only add their margins' work.
    const int64_t fewestStrips = threadCount > 1 ? int64_t(threadCount) * kStripsPerThread : 1;
    const int64_t rows = std::max(CeilDivide(height, rowsInBudget), CeilDivide(fewestStrips, layout.columns));
    layout.rows = int(std::clamp<int64_t>(rows, 1, mostRows));
    return layout;
}

template <class T>
IntRectList ResizeRenderStage<T>::StripRows(const IntRect& tile, const StripLayout& layout, int threadCount)
{
    IntRectList rows = tile.DivideIntoHorizontalStrips(unsigned(std::max(1, layout.rows)));
    const bool queued = int64_t(layout.rows) * layout.columns > threadCount;
    if (queued && rows.back().Height() >= 2 * kMinimumStripRows) {
        const IntRect last = rows.back();
        rows.pop_back();
        for (const IntRect& half : last.DivideIntoHorizontalStrips(2u))
            rows.push_back(half);
    }
    return rows;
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
    if (context.inputImage && !context.inputImage->IsEmpty() && context.parameters && !bounds.IsEmpty()) {
        const TileResize resize = ComputeTileResize(context, pipeline->analysisResult);
        margin = resize.reach.working;
        budget = StripWorkingBudget(resize.scale, threadCount);
        const PreparedTile& prepared = context.prepared;
        if (prepared.data && prepared.tile == bounds && prepared.input == context.inputImage->Bounds())
            shared = std::static_pointer_cast<const ResizeTileInputs<T>>(prepared.data);
        else
            shared = TileInputs(context, resize, *context.inputImage, bounds, threadCount);
    }

    const StripLayout layout = PlanStrips(bounds, threadCount, margin, budget);
    // Tiles are rendered in order, so the last one ends the render (a context without a tile
    // count is a render of its own).
    const auto scratch = std::make_shared<ResizeScratchRelease>(context.tileIndex + 1 >= context.tileCount);
    for (const IntRect& row : StripRows(bounds, layout, threadCount)) {
        for (const IntRect& strip : DivideIntoColumns(row, layout.columns)) {
            std::shared_ptr<Image<T>> view
                = strip.IsEmpty() ? std::make_shared<Image<T>>() : tile.SharedSubImage(strip);
            tasks.push_back(std::make_shared<ResizeRenderStageTask<T>>(this, &context, std::move(view), shared, scratch));
        }
    }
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

template class ResizeRenderStage<uint8_t>;
template class ResizeRenderStage<uint16_t>;
