// The scripted inverting filter of the stage-machine tests.
#include "testing/FakeFilter.h"

#include "render/RenderContext.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"
#include "render/RenderStageTask.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>

// Runs the stages of a pretend filter to a script that the test controls. FakeFilter makes one
// FakeStageScript per stage and two pipelines; a pipeline makes stages, a stage makes tasks, and
// each task records its context, waits while held, then fails or inverts its strip. Scripts and
// counters travel by shared pointer, so fresh pipelines report to the same places. A script's
// mutex guards its hold flag, outcomes and runs, while readsInput and taskCount are plain members
// to be set before rendering starts.
void FakeStageScript::SetOutcomes(std::vector<int> newOutcomes)
{
    std::lock_guard<std::mutex> lock(mutex);
    outcomes = std::move(newOutcomes);
}

void FakeStageScript::Hold()
{
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
}

void FakeStageScript::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
    }
    // Notified after the inner block has freed the mutex, so a woken task can take it straight
    // away.
    released.notify_all();
}

// Hands out a copy made under the lock, so the caller can walk it while tasks add more.
std::vector<FakeStageScript::Run> FakeStageScript::Runs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
}

// The started, finished and aborted counters keep their values.
void FakeStageScript::ClearRuns()
{
    std::lock_guard<std::mutex> lock(mutex);
    runs.clear();
}

int FakeStageScript::OutcomeOf(int task) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return task >= 0 && task < static_cast<int>(outcomes.size()) ? outcomes[task] : 0;
}

void FakeStageScript::Record(const Run& run)
{
    std::lock_guard<std::mutex> lock(mutex);
    runs.push_back(run);
}

// Polls nothing when the script is not held. The tester is called with the mutex locked, so it
// must not call back into this script.
void FakeStageScript::WaitWhileHeld(AbortTester* tester)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (held) {
        if (tester && tester->IsAborted())
            throw RenderAbortException();
        // The wait frees the mutex, which lets Release take it. The timeout brings the loop back
        // to the tester even if nobody notifies, and a spurious wake-up only checks held again.
        released.wait_for(lock, std::chrono::milliseconds(1));
    }
}

namespace {

template <class T> class FakePipeline;

template <class T> class FakeInvertTask : public RenderStageTask<T> {
public:
    FakeInvertTask(RenderStage<T>* stage, RenderContext<T>* context,
        std::shared_ptr<FakeStageScript> stageScript, int taskIndex, IntRect taskStrip, int serial,
        bool sizeChanges)
        : RenderStageTask<T>(stage, context)
        , script(std::move(stageScript))
        , index(taskIndex)
        , strip(taskStrip)
        , pipelineSerial(serial)
        , changesSize(sizeChanges)
    {
    }

    // Counts started first and finished last, so a scripted failure shows in neither finished nor
    // aborted: outcomes {0, -1} with two tasks and no abort end at started 2, finished 1, aborted
    // 0.
    void Run() override
    {
        RenderContext<T>& context = *this->context;
        ++script->started;
        FakeStageScript::Run run;
        run.renderMode = context.renderMode;
        run.previewRender = context.previewRender;
        run.outputRect = context.outputRect;
        run.sourceRect = context.scaledLayerRect;
        run.tile = context.outputTile ? context.outputTile->Bounds() : IntRect();
        run.pipelineSerial = pipelineSerial;
        run.offset = context.parameters ? GetIntParameter(*context.parameters, kFakeFilterOffset) : 0;
        // Recorded before the wait, so a test can see a held task in Runs().
        script->Record(run);
        try {
            script->WaitWhileHeld(context.abortTester);
        } catch (...) {
            // Counted here, then rethrown so that the caller of Run still sees the abort.
            ++script->aborted;
            throw;
        }
        // Looked up after the wait, so outcomes set during a hold still apply to the waiting
        // tasks.
        const int outcome = script->OutcomeOf(index);
        if (outcome == -1)
            throw RenderException();
        if (outcome == -108)
            throw std::bad_alloc();
        if (outcome == -2)
            throw std::runtime_error("the fake stage broke");
        if (context.outputTile)
            Invert(context, run.offset);
        if (this->progressSink)
            this->progressSink->UpdateProgress(1.0);
        ++script->finished;
    }

private:
    void Invert(RenderContext<T>& context, int offset)
    {
        Image<T>& out = *context.outputTile;
        const Image<T>* in = script->readsInput ? context.inputImage.get() : nullptr;
        // Writing only inside its own strip is what lets tasks share one output tile without a
        // lock.
        const IntRect area = strip.Intersection(out.Bounds());
        const int colours = out.format.colorChannels;
        const int alpha = out.format.AlphaOffset();
        // Source pixels per output pixel: a source 50 wide and an output 100 wide give 0.5, so x =
        // 7 reads column 3. An empty output keeps 1.0 and avoids dividing by zero.
        const double sx = changesSize && context.outputRect.Width() > 0
            ? static_cast<double>(context.scaledLayerRect.Width()) / context.outputRect.Width()
            : 1.0;
        const double sy = changesSize && context.outputRect.Height() > 0
            ? static_cast<double>(context.scaledLayerRect.Height()) / context.outputRect.Height()
            : 1.0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                T* target = out.PixelAddress(x, y);
                const T* source = target;
                if (in) {
                    // Rounds down for negative positions too: -0.5 becomes -1, where a plain cast
                    // would give 0 and read the wrong column.
                    const int ix = static_cast<int>(std::floor(x * sx));
                    const int iy = static_cast<int>(std::floor(y * sy));
                    // Where the input does not reach, source stays at the target, so the pixel
                    // inverts what the tile already holds.
                    if (in->Bounds().Contains(ix, iy))
                        source = in->PixelAddress(ix, iy);
                }
                T values[8];
                // Takes the whole pixel first, so channels that are not colours pass through
                // unchanged.
                for (int k = 0; k < out.Channels() && k < 8; ++k)
                    values[k] = source[k];
                for (int k = 0; k < colours; ++k) {
                    const int c = out.format.ColorOffset() + k;
                    // With offset 20, a sample of 100 becomes 175, and 10 gives 265, held to 255.
                    // The same range applies to 16-bit samples, so 1000 becomes 0.
                    values[c]
                        = static_cast<T>(std::clamp(255 - static_cast<int>(values[c]) + offset, 0, 255));
                }
                for (int k = 0; k < out.Channels() && k < 8; ++k)
                    target[k] = values[k];
                (void)alpha;
            }
        }
    }

    std::shared_ptr<FakeStageScript> script;
    int index;
    IntRect strip;
    int pipelineSerial;
    bool changesSize;
};

template <class T> class FakeInvertStage : public RenderStage<T> {
public:
    FakeInvertStage(std::shared_ptr<FakeStageScript> stageScript, int serial,
        std::shared_ptr<std::atomic<bool>> sizeChanges)
        : script(std::move(stageScript))
        , pipelineSerial(serial)
        , changesSize(std::move(sizeChanges))
    {
    }

    RenderStageTaskList<T> CreateTasks(int, RenderContext<T>& context) override
    {
        RenderStageTaskList<T> tasks;
        const IntRect tile = context.outputTile ? context.outputTile->Bounds() : IntRect();
        const int count = std::max(1, script->taskCount);
        IntRectList strips = tile.DivideIntoHorizontalStrips(static_cast<unsigned>(count));
        // Makes the list exactly count long, padding with default rectangles if the division gave
        // fewer strips, so task indices match the script's outcomes at any tile height.
        strips.resize(static_cast<size_t>(count));
        // Tasks keep a pointer to the context, which must outlive them, but take the size switch
        // as it is now.
        for (int i = 0; i < count; ++i)
            tasks.push_back(std::make_shared<FakeInvertTask<T>>(this, &context, script, i,
                strips[static_cast<size_t>(i)], pipelineSerial, changesSize->load()));
        return tasks;
    }

    void GetInputRect(const IntRect& tile, const IntRect&, const RenderContext<T>&, Vector2<int>& inputSize,
        IntRect& inputRect) override
    {
        if (!script->readsInput)
            return;
        // When sizes differ, tile coordinates do not match the input's, so the whole input is
        // requested.
        inputRect = changesSize->load() ? IntRect(0, 0, inputSize.x, inputSize.y) : tile;
    }

    double GetProgressWeight(const RenderContext<T>&) override { return 1.0; }

private:
    std::shared_ptr<FakeStageScript> script;
    int pipelineSerial;
    std::shared_ptr<std::atomic<bool>> changesSize;
};

// Each pipeline holds its own copy, but the pointers inside lead to the same scripts and counters.
struct FakePipelineShared {
    std::vector<std::shared_ptr<FakeStageScript>> scripts;
    std::shared_ptr<std::atomic<bool>> changesImageSize;
    std::shared_ptr<std::atomic<int>> made;
    std::shared_ptr<std::atomic<int>> prepares;
    std::shared_ptr<std::atomic<int>> resets;
};

template <class T> class FakePipeline : public RenderPipeline<T> {
public:
    explicit FakePipeline(FakePipelineShared sharedState)
        : shared(std::move(sharedState))
        , serial(++*shared.made)
    {
        for (const auto& script : shared.scripts)
            this->AppendStage(std::make_shared<FakeInvertStage<T>>(script, serial, shared.changesImageSize));
    }

    void Prepare(const FilterParameters&) override { ++*shared.prepares; }
    void Reset(bool forget) override
    {
        if (forget)
            ++*shared.resets;
    }
    // The copy gets the same scripts but raises the shared count, and so takes a new serial.
    std::shared_ptr<RenderPipeline<T>> CreateFresh() const override
    {
        return std::make_shared<FakePipeline<T>>(shared);
    }

private:
    // Must stay declared before serial, whose initialiser reads shared.made.
    FakePipelineShared shared;
    int serial;
};

} // namespace

FakeFilter::FakeFilter(int stageCount)
    : changesImageSize(std::make_shared<std::atomic<bool>>(false))
    , pipelinesMade(std::make_shared<std::atomic<int>>(0))
    , prepares(std::make_shared<std::atomic<int>>(0))
    , resets(std::make_shared<std::atomic<int>>(0))
{
    for (int i = 0; i < stageCount; ++i)
        scripts.push_back(std::make_shared<FakeStageScript>());
    // Later stages invert what the first one wrote.
    for (size_t i = 1; i < scripts.size(); ++i)
        scripts[i]->readsInput = false;
    // Copies the script list, so it must come after the loops; scripts added to the filter later
    // reach no pipeline.
    FakePipelineShared shared { scripts, changesImageSize, pipelinesMade, prepares, resets };
    // Built first, so the 8-bit pipeline has serial 1 and the 16-bit one serial 2.
    pipeline8 = std::make_shared<FakePipeline<unsigned char>>(shared);
    pipeline16 = std::make_shared<FakePipeline<unsigned short>>(shared);
}

FakeFilter::~FakeFilter() = default;

void FakeFilter::SetChangesImageSize(bool changes, double scale)
{
    changesImageSize->store(changes);
    outputScale = scale;
}

void FakeFilter::OutputSize(
    int, const FilterParameters&, const Vector2<int>& inputSize, Vector2<int>& outputSize) const
{
    if (!changesImageSize->load()) {
        outputSize = inputSize;
        return;
    }
    // Halves round away from zero: 3 at scale 0.5 gives 2, while 1 at scale 0.2 rounds to 0 and is
    // raised to 1.
    outputSize = Vector2<int>(std::max(1, static_cast<int>(std::lround(inputSize.x * outputScale))),
        std::max(1, static_cast<int>(std::lround(inputSize.y * outputScale))));
}
