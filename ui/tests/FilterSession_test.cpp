// The editing session on its own, without a window: the history of parameter states, edits merged
// into the selected batch images through the policy, the setting loads and the redraw steps on a
// hand-driven clock.
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "filter/ParameterRegistry.h"
#include "render/RenderPipeline.h"
#include "settings/SettingsFile.h"
#include "testing/ManualClock.h"
#include "ui/FilterSession.h"
#include "ui/tests/FilterWindowFixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <new>
#include <stdexcept>

using namespace filterwindowtest;
using namespace ParameterKeys;

namespace {

constexpr int kKeyA = 0x41414141;
constexpr int kKeyQuiet = 0x51515151;

// A policy that writes down what it was asked and merges by adding the source's kKeyA to the
// image's own.
class RecordingPolicy : public FilterSessionPolicy {
public:
    std::vector<std::pair<int, int>> merges; // (image, kKeyA of the source)
    std::vector<int> statesStored;
    int lastAdjusted = 0;
    int neutralAdjusted = 0;
    bool neutralWhileAdjusting = false;

    bool ParameterNeedsRedraw(int key) override { return key != kKeyQuiet; }
    void MergeParametersIntoImage(FilterSession&, const FilterParameters& source, FilterParameters& image,
        int imageId) override
    {
        merges.emplace_back(imageId, GetIntParameter(source, kKeyA));
        SetParameter(image, kKeyA, GetIntParameter(image, kKeyA) + GetIntParameter(source, kKeyA));
    }
    void ParametersForNewImage(FilterSession&, FilterParameters& out) override { SetParameter(out, kKeyA, 7); }
    void ImageStateStoring(FilterSession&, int imageId, const BatchImageState&) override
    {
        statesStored.push_back(imageId);
    }
    void AdjustLastSettings(FilterSession& session) override
    {
        ++lastAdjusted;
        SetParameter(session.Parameters(), kSettingName, QStringLiteral("Adjusted"));
    }
    void AdjustNeutralSettings(FilterSession& session) override
    {
        ++neutralAdjusted;
        neutralWhileAdjusting = session.LoadingNeutral();
    }
};

class FilterSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        general = std::make_unique<GeneralFilter>(&host, filter);
        session = std::make_unique<FilterSession>(general.get());
        auto owned = std::make_unique<RecordingPolicy>();
        policy = owned.get();
        session->SetPolicy(std::move(owned));
        // The tests run the redraw steps themselves.
        session->RedrawTimer().stop();
    }

    void TearDown() override
    {
        session.reset();
        general.reset();
    }

    FilterParameters& Current() { return general->CurrentParameters(); }
    void SetA(int value) { SetParameter(Current(), kKeyA, value); }
    int ShownA() const { return GetIntParameter(general->CurrentParameters(), kKeyA); }

    QCoreApplication application { argc, argv };
    BatchHost host { 3, true };
    std::shared_ptr<ToolFilter> filter = std::make_shared<ToolFilter>();
    std::unique_ptr<GeneralFilter> general;
    std::unique_ptr<FilterSession> session;
    RecordingPolicy* policy = nullptr;
};

TEST_F(FilterSessionTest, TakesItsPartsFromTheFilterObjectItIsGiven)
{
    EXPECT_TRUE(session->HasFilter());
    EXPECT_EQ(session->GetFilter(), filter);
    EXPECT_EQ(session->Host(), &host);
    EXPECT_EQ(&session->Parameters(), &general->CurrentParameters());
    EXPECT_EQ(session->FilterShortName(), QStringLiteral("Fake"));

    // Without a filter object: no filter, no host, a map of its own, and nothing is recorded.
    FilterSession alone(nullptr);
    EXPECT_FALSE(alone.HasFilter());
    EXPECT_EQ(alone.Host(), nullptr);
    SetParameter(alone.Parameters(), kKeyA, 1);
    EXPECT_FALSE(alone.RecordState());
    EXPECT_FALSE(alone.Undo());
    EXPECT_EQ(alone.LoadSetting(FilterParameters()), -1);
}

TEST_F(FilterSessionTest, HistoryRecordsDistinctStatesAndBranchesFromTheOneShown)
{
    EXPECT_FALSE(session->Undo());
    EXPECT_FALSE(session->Redo());
    EXPECT_EQ(session->UndoIndex(), -1);

    SetA(1);
    EXPECT_TRUE(session->RecordState());
    EXPECT_FALSE(session->RecordState()); // the state shown already
    SetA(2);
    SetParameter(Current(), kSettingModified, true);
    EXPECT_TRUE(session->RecordState());
    SetA(3);
    SetParameter(Current(), kSettingModified, false);
    EXPECT_TRUE(session->RecordState());
    ASSERT_EQ(session->UndoStates().size(), 3);

    QSignalSpy loaded(session.get(), &FilterSession::settingLoaded);
    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(ShownA(), 2);
    EXPECT_TRUE(session->IsModified()); // the state's own mark, not the load's
    EXPECT_FALSE(session->Undoing());
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(ShownA(), 1);
    EXPECT_FALSE(session->Undo());
    ASSERT_TRUE(session->Redo());
    EXPECT_EQ(ShownA(), 2);
    EXPECT_EQ(session->UndoIndex(), 1);

    // A new state drops the one ahead of the state shown.
    SetA(9);
    EXPECT_TRUE(session->RecordState());
    ASSERT_EQ(session->UndoStates().size(), 3);
    EXPECT_EQ(GetIntParameter(session->UndoStates().at(1), kKeyA), 2);
    EXPECT_EQ(GetIntParameter(session->UndoStates().at(2), kKeyA), 9);
    EXPECT_EQ(session->UndoIndex(), 0);
    EXPECT_FALSE(session->Redo());

    // What the controls answer while being filled is no new state.
    SetA(10);
    session->SetCopyingToControls(true);
    EXPECT_FALSE(session->RecordState());
    session->SetCopyingToControls(false);
    EXPECT_TRUE(session->RecordState());
}

TEST_F(FilterSessionTest, AHistoryStepLoadingItsStateRecordsNothing)
{
    SetA(1);
    session->RecordState();
    SetA(2);
    session->RecordState();
    // A listener that asks for a step while the state loads, as a tree reloading its setting does.
    bool undoingSeen = false;
    QObject::connect(session.get(), &FilterSession::settingLoaded, [&] {
        undoingSeen = session->Undoing();
        session->RecordState();
    });
    // The state is announced with its own mark, still inside the step.
    bool undoingAtAnnouncement = false;
    QObject::connect(session.get(), &FilterSession::historyStateLoaded,
        [&] { undoingAtAnnouncement = session->Undoing() && ShownA() == 1; });
    ASSERT_TRUE(session->Undo());
    EXPECT_TRUE(undoingSeen);
    EXPECT_TRUE(undoingAtAnnouncement);
    EXPECT_EQ(session->UndoStates().size(), 2);
    EXPECT_EQ(session->UndoIndex(), 1);
}

TEST_F(FilterSessionTest, AnEditReachesTheCurrentImageAndIsMergedIntoEachSelectedOne)
{
    std::vector<int> selected { 11, 12 };
    session->SetSelectionSource([&selected] { return selected; });
    for (const int id : { 10, 11, 12 })
        session->AddImage(id);
    // Images without parameters got the policy's; the host saw each.
    for (const int id : { 10, 11, 12 })
        EXPECT_EQ(GetIntParameter(host.GetImageParameters(id), kKeyA), 7) << id;

    host.handedOver.clear();
    session->StoreEdit(kKeyA, 5);
    EXPECT_EQ(ShownA(), 5);
    ASSERT_EQ(host.HandedOverIds(), std::vector<int>({ 10 }));
    session->ApplyParametersToSelectedImages(Current());
    EXPECT_EQ(host.HandedOverIds(), std::vector<int>({ 10, 11, 12 }));
    EXPECT_EQ(policy->merges, (std::vector<std::pair<int, int>> { { 11, 5 }, { 12, 5 } }));
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(11), kKeyA), 12);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(10), kKeyA), 5);

    // A paste merges into the selection, then the current image's map is shown again.
    selected = { 10, 12 };
    FilterParameters pasted;
    SetParameter(pasted, kKeyA, 100);
    session->PasteOntoSelectedImages(pasted);
    EXPECT_EQ(ShownA(), 105);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(12), kKeyA), 112);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(11), kKeyA), 12);

    // Without a selection source no other image is touched.
    session->SetSelectionSource(nullptr);
    host.handedOver.clear();
    session->ApplyParametersToSelectedImages(Current());
    EXPECT_TRUE(host.handedOver.empty());
}

TEST_F(FilterSessionTest, ImageStatesAreKeptForAddedImagesOnlyAndThePolicyHearsOfEach)
{
    EXPECT_FALSE(session->HasAnyImageState());
    session->AddImage(10);
    BatchImageState state;
    state.layerRect = IntRect(0, 0, 40, 30);
    session->SetImageState(10, state);
    session->SetImageState(99, state);
    EXPECT_EQ(policy->statesStored, std::vector<int>({ 10, 99 }));
    EXPECT_EQ(session->GetImageState(10).layerRect, IntRect(0, 0, 40, 30));
    EXPECT_TRUE(session->GetImageState(99).layerRect.IsEmpty());
    EXPECT_TRUE(session->HasAnyImageState());
}

TEST_F(FilterSessionTest, SwitchingImagesLoadsTheNewImagesMapOrGoesBackWhenRefused)
{
    FilterParameters second;
    SetParameter(second, kKeyA, 42);
    host.SetImageParameters(11, second);
    EXPECT_TRUE(session->MakeImageCurrent(10, 11));
    EXPECT_EQ(host.current, 11);
    EXPECT_EQ(ShownA(), 42);
    EXPECT_FALSE(session->MakeImageCurrent(11, 77));
    EXPECT_EQ(host.current, 11);
    EXPECT_EQ(ShownA(), 42);
}

TEST_F(FilterSessionTest, TheLastUsedSettingLoadsWithItsMarkAndThePolicysAdjustment)
{
    QSignalSpy last(session.get(), &FilterSession::lastSettingsLoaded);
    EXPECT_FALSE(session->LoadLastSettings(QStringLiteral("Fake")));
    EXPECT_EQ(last.count(), 0);
    EXPECT_EQ(policy->lastAdjusted, 0);

    // The reader takes the keys whose type it knows.
    ParameterRegistry::DefineParameter(kFakeFilterOffset, QVariant::Int, 0, QStringLiteral("Offset"));
    FilterParameters stored;
    SetParameter(stored, kFakeFilterOffset, 31);
    QString text;
    ASSERT_TRUE(SettingsFile::WriteString(text, stored, QStringLiteral("Fake")));
    QSettings().setValue(QStringLiteral("FilterDialog/Fake/last used"), text);
    ASSERT_TRUE(session->LoadLastSettings(QStringLiteral("Fake")));
    EXPECT_EQ(GetIntParameter(Current(), kFakeFilterOffset), 31);
    EXPECT_FALSE(session->IsModified()); // a record without a mark counts as unmodified
    EXPECT_EQ(GetStringParameter(Current(), kSettingName), QStringLiteral("Adjusted"));
    EXPECT_EQ(last.count(), 1);

    QSignalSpy neutral(session.get(), &FilterSession::neutralSettingsLoaded);
    session->BeginNeutralLoad();
    EXPECT_TRUE(session->LoadingNeutral());
    session->EndNeutralLoad();
    EXPECT_FALSE(session->LoadingNeutral());
    EXPECT_EQ(policy->neutralAdjusted, 1);
    EXPECT_TRUE(policy->neutralWhileAdjusting);
    EXPECT_EQ(neutral.count(), 1);
}

TEST_F(FilterSessionTest, RedrawStepsFollowTheQuietTimeAndEditsReArmThem)
{
    ManualClock clock;
    QSignalSpy step1(session.get(), &FilterSession::FilterStep1);
    QSignalSpy step2(session.get(), &FilterSession::FilterStep2);
    QSignalSpy stop(session.get(), &FilterSession::rerunFilterComingSoon);
    QSignalSpy thumbnail(session.get(), &FilterSession::thumbnailRefreshDue);
    const auto tickAfter = [&](int milliseconds) {
        clock.Advance(milliseconds);
        session->TriggerRedraw(kRedrawTimerTick);
    };

    session->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(stop.count(), 0); // the clock had never run
    tickAfter(9);
    EXPECT_EQ(step1.count(), 0);
    tickAfter(1);
    EXPECT_EQ(step1.count(), 1);
    tickAfter(489);
    EXPECT_EQ(step2.count(), 0);
    tickAfter(1);
    EXPECT_EQ(step2.count(), 1);
    tickAfter(1000);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 1);

    // An edit of a quiet key re-arms nothing; another re-arms both without restarting the clock,
    // so both run at the next tick, and the timer runs again.
    session->ParameterChanged(kKeyQuiet);
    tickAfter(1);
    EXPECT_EQ(step1.count(), 1);
    session->ParameterChanged(kKeyA);
    EXPECT_TRUE(session->RedrawTimer().isActive());
    session->RedrawTimer().stop();
    tickAfter(1);
    EXPECT_EQ(step1.count(), 2);
    EXPECT_EQ(step2.count(), 2);

    // Thumbnails are due at every tick once the preview is done, until the next request.
    EXPECT_EQ(thumbnail.count(), 0);
    session->PreviewProcessingDone();
    tickAfter(1);
    tickAfter(1);
    EXPECT_EQ(thumbnail.count(), 2);
    session->TriggerRedraw(kRedrawContentChanged);
    session->RedrawTimer().stop();
    EXPECT_FALSE(session->IsPreviewDone());
    tickAfter(1);
    EXPECT_EQ(thumbnail.count(), 2);

    // A view change 11 ms or more after the last restart stops the running render first.
    session->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(stop.count(), 1);
    tickAfter(10);
    session->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(stop.count(), 1);
}

// A filter whose 8-bit pipeline fails to get ready for as long as a test says so.
class PreparingFilter : public ToolFilter {
public:
    class Pipeline : public RenderPipeline<unsigned char> {
    public:
        std::function<void()> failure;
        void Prepare(const FilterParameters&) override
        {
            if (failure)
                failure();
        }
    };
    std::shared_ptr<Pipeline> pipeline = std::make_shared<Pipeline>();
    std::shared_ptr<RenderPipeline<unsigned char>> Pipeline8() override { return pipeline; }
};

// A restart that fails is recorded; the next redraw step tries once more and, failing, reports
// the recorded reason instead of starting the preview; once the pipelines can be made ready an
// edit's steps run again. Out of memory names the preview size that could not be prepared.
TEST_F(FilterSessionTest, APipelineThatCannotBeMadeReadyIsReportedByTheNextStep)
{
    struct Case {
        const char* what;
        std::function<void()> failure;
        int code;
        QString message;
    };
    const Case cases[] = {
        { "out of memory", [] { throw std::bad_alloc(); }, -108,
            "There is not enough memory to prepare the preview of 1600 x 1200 pixels." },
        { "a failure with a reason", [] { throw std::runtime_error("no such stage"); }, -1,
            "The preview could not be prepared: no such stage" },
        { "a failure without one", [] { throw 7; }, -1, "The preview could not be prepared." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, 1600, 1200);
        auto preparing = std::make_shared<PreparingFilter>();
        GeneralFilter object(&host, preparing);
        FilterSession failing(&object);
        failing.RedrawTimer().stop();
        ASSERT_EQ(failing.OutputSizeOfCurrentImage(), Vector2<int>(1600, 1200));
        ManualClock clock;
        QSignalSpy step1(&failing, &FilterSession::FilterStep1);
        QSignalSpy step2(&failing, &FilterSession::FilterStep2);
        QSignalSpy failed(&failing, &FilterSession::previewFailed);

        preparing->pipeline->failure = c.failure;
        EXPECT_FALSE(failing.RestartPipelines());
        EXPECT_EQ(failing.RecordedPipelineFailure().code, c.code);
        EXPECT_EQ(failing.RecordedPipelineFailure().message, c.message);
        EXPECT_EQ(failed.count(), 0) << "the next step reports it";

        failing.RestartQuietTime();
        for (const int milliseconds : { 10, 500, 1000 }) {
            clock.Advance(milliseconds);
            failing.TriggerRedraw(kRedrawTimerTick);
        }
        EXPECT_EQ(step1.count(), 0);
        EXPECT_EQ(step2.count(), 0);
        ASSERT_EQ(failed.count(), 1) << "once for the request";
        EXPECT_EQ(failed[0][0].toInt(), c.code);
        EXPECT_EQ(failed[0][1].toString(), c.message);

        // Ready again: the next edit's steps run.
        preparing->pipeline->failure = nullptr;
        failing.ParameterChanged(kKeyA);
        failing.RedrawTimer().stop();
        failing.TriggerRedraw(kRedrawTimerTick);
        EXPECT_EQ(step1.count(), 1);
        EXPECT_EQ(step2.count(), 1);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(failing.RecordedPipelineFailure().code, 0);
    }
}

// The history keeps its last kUndoLimit states: a long session's stays that size, and undo walks
// back to the oldest kept.
TEST_F(FilterSessionTest, HistoryKeepsItsNewestStatesUpToItsLimit)
{
    EXPECT_EQ(FilterSession::kUndoLimit, 300);
    const int recorded = FilterSession::kUndoLimit + 50;
    for (int value = 1; value <= recorded; ++value) {
        SetA(value);
        ASSERT_TRUE(session->RecordState());
    }
    EXPECT_EQ(session->UndoStates().size(), FilterSession::kUndoLimit);
    EXPECT_EQ(GetIntParameter(session->UndoStates().first(), kKeyA), recorded - FilterSession::kUndoLimit + 1);
    int steps = 0;
    while (session->Undo())
        ++steps;
    EXPECT_EQ(steps, FilterSession::kUndoLimit - 1);
    EXPECT_EQ(ShownA(), recorded - FilterSession::kUndoLimit + 1);
    ASSERT_TRUE(session->Redo());
    EXPECT_EQ(ShownA(), recorded - FilterSession::kUndoLimit + 2);
}

} // namespace
