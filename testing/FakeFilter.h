// A filter for tests of code that drives a render pipeline stage by stage: its stages invert the
// picture, and a test decides when their tasks may run, which of them fail, and how.
#pragma once

#include "base/AbortTester.h"
#include "base/IntRect.h"
#include "base/ParameterKeys.h"
#include "filter/Filter.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Each stage writes out = 255 - in + offset (held to 0..255) into its task's strip of the output
// tile, colour channels only (alpha is copied), where offset is the int parameter
// kFakeFilterOffset of the render's map. A stage that reads its input takes `in` from the
// context's input image (nearest pixel when the filter changes the image size); one that does not
// inverts the output tile in place.
constexpr ParameterKey kFakeFilterOffset = FourCharCode("FKof");

// What the tasks of one stage do; shared by the test and the pool threads.
class FakeStageScript {
public:
    // Per task, by index: 0 inverts, -1 throws RenderException, -108 throws std::bad_alloc, -2
    // throws std::runtime_error("the fake stage broke").
    // Tasks beyond the list invert.
    void SetOutcomes(std::vector<int> outcomes);
    // While held, started tasks wait (polling the render's abort tester every millisecond).
    void Hold();
    void Release();

    // One record per task run.
    struct Run {
        int renderMode = 0;
        bool previewRender = false;
        IntRect outputRect; // the context's
        IntRect sourceRect; // the context's scaled layer rectangle
        IntRect tile; // the output tile's bounds
        int pipelineSerial = 0;
        int offset = 0;
    };
    std::vector<Run> Runs() const;
    int Started() const { return started.load(); }
    int Finished() const { return finished.load(); }
    int Aborted() const { return aborted.load(); }
    void ClearRuns();

    bool readsInput = true;
    int taskCount = 2;

    // Called by the tasks.
    int OutcomeOf(int task) const;
    void Record(const Run& run);
    // Waits while held, polling tester (may be null) every millisecond; throws
    // RenderAbortException when it fires.
    void WaitWhileHeld(AbortTester* tester);

    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<int> aborted { 0 };

private:
    mutable std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    std::vector<int> outcomes;
    std::vector<Run> runs;
};

// Stages as many as scripts; every pipeline it makes (its own two and every fresh copy) has a
// serial number from 1, recorded in the runs.
class FakeFilter : public Filter {
public:
    explicit FakeFilter(int stageCount = 1);
    ~FakeFilter() override;

    std::vector<std::shared_ptr<FakeStageScript>> scripts;
    // When set, the output is the input times outputScale (each side rounded, at least 1).
    void SetChangesImageSize(bool changes, double scale = 2.0);
    double outputScale = 2.0;
    int initialZoomMode = 3;
    // Pipelines made so far (the first two are the filter's own).
    int PipelinesMade() const { return pipelinesMade->load(); }
    // Prepare and Reset(true) calls over all pipelines.
    int Prepares() const { return prepares->load(); }
    int Resets() const { return resets->load(); }

    int InitialZoomMode() const override { return initialZoomMode; }
    bool ChangesImageSize() const override { return changesImageSize->load(); }
    void OutputSize(int renderMode, const FilterParameters& parameters, const Vector2<int>& inputSize,
        Vector2<int>& outputSize) const override;
    const char* FullName() const override { return "Fake Filter"; }
    void DefineParameters() override { }
    QString ShortName() const override { return QStringLiteral("Fake"); }
    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override { return pipeline8; }
    std::shared_ptr<RenderPipeline<unsigned short>> Pipeline16() override { return pipeline16; }
    QString LegacySettingsFolder(const QString&) const override { return QString(); }

private:
    std::shared_ptr<std::atomic<bool>> changesImageSize;
    std::shared_ptr<std::atomic<int>> pipelinesMade;
    std::shared_ptr<std::atomic<int>> prepares;
    std::shared_ptr<std::atomic<int>> resets;
    std::shared_ptr<RenderPipeline<unsigned char>> pipeline8;
    std::shared_ptr<RenderPipeline<unsigned short>> pipeline16;
};
