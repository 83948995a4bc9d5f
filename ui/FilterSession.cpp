// The editing session: parameters, batch images, history, setting loads and redraw timing.
#include "ui/FilterSession.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/QVResult.h"
#include "filter/Filter.h"
#include "render/RenderPipeline.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsFile.h"

#include <QSettings>

#include <exception>
#include <new>

namespace {

// Runs an editing session around one current map, which belongs to the filter object or, without
// one, to the session itself. Edits, loaded settings, history states and host parameters end up in
// that map, and the pipelines are prepared from it. Changes only re-arm flags; a repeating timer
// turns those into the two preview steps once enough quiet time has passed. FilterSessionPolicy
// makes the decisions that can differ between filters, with generic answers here. The flags
// undoing and copyingToControls mark changes the program makes itself, which RecordState must not
// take for edits.
const QString kLastUsed = QStringLiteral("last used");

// Two maps are the same state when they share their data or hold equal keys with equal values.
bool SameState(const FilterParameters& a, const FilterParameters& b)
{
    // A recorded copy goes on sharing its data with the current map until one of them is written
    // to, so the usual unchanged case ends here without comparing values.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // Entries are paired by position, which relies on both maps iterating in the same key order.
    // The size test above lets one end check serve for both iterators.
    for (auto left = a.constBegin(), right = b.constBegin(); left != a.constEnd(); ++left, ++right) {
        if (left.key() != right.key() || left.value() != right.value())
            return false;
    }
    return true;
}

} // namespace

// --- The generic policy

FilterSessionPolicy::~FilterSessionPolicy() = default;

bool FilterSessionPolicy::ParameterNeedsRedraw(int)
{
    return true;
}

void FilterSessionPolicy::MergeParametersIntoImage(
    FilterSession&, const FilterParameters& source, FilterParameters& imageParameters, int)
{
    // The generic merge replaces the whole map, so nothing the image had of its own survives. A
    // policy that must keep some values per image has to override this.
    imageParameters = source;
}

void FilterSessionPolicy::ParametersForNewImage(FilterSession& session, FilterParameters& out)
{
    if (session.HasFilter())
        out = session.Parameters();
}

void FilterSessionPolicy::ImageStateStoring(FilterSession&, int, const BatchImageState&) { }
void FilterSessionPolicy::ImageLoadedAnew(FilterSession&, int) { }

bool FilterSessionPolicy::ShouldLoadLastSettings(FilterSession& session)
{
    IHostAdapter* const host = session.Host();
    // Without a host the last settings are loaded; only a host with scripted parameters prevents
    // it.
    return !(host && host->HasScriptedParameters());
}

void FilterSessionPolicy::PrepareToAccept(FilterSession&) { }
void FilterSessionPolicy::AdjustLastSettings(FilterSession&) { }
void FilterSessionPolicy::AdjustNeutralSettings(FilterSession&) { }

// --- Construction

FilterSession::FilterSession(GeneralFilter* filterObject, QObject* parent)
    : QObject(parent)
    , root(filterObject)
    , policy(std::make_unique<FilterSessionPolicy>())
{
    // parameters points into the filter object's own map, so writes through it change that object
    // directly. With no filter object it points to ownParameters, and so it is never null and its
    // users need no test.
    if (root) {
        filter = root->GetFilter();
        host = root->GetHost();
        parameters = &root->CurrentParameters();
        connect(root, &GeneralFilter::newSettingLoaded, this, &FilterSession::settingLoaded);
    } else {
        parameters = &ownParameters;
    }
    connect(&redrawTimer, &QTimer::timeout, this, [this] { TriggerRedraw(kRedrawTimerTick); });
    redrawTimer.setSingleShot(false);
    redrawTimer.start(10);
}

FilterSession::~FilterSession()
{
    redrawTimer.stop();
}

QString FilterSession::FilterShortName() const
{
    return filter ? filter->ShortName() : QString();
}

Vector2<int> FilterSession::OutputSizeOfCurrentImage() const
{
    return root ? root->OutputSizeOfCurrentImage() : Vector2<int>(0, 0);
}

void FilterSession::SetPolicy(std::unique_ptr<FilterSessionPolicy> replacement)
{
    // A null replacement becomes the generic policy, which keeps the policy pointer valid for the
    // calls that use it untested.
    policy = replacement ? std::move(replacement) : std::make_unique<FilterSessionPolicy>();
}

// --- Settings

int FilterSession::LoadSetting(const FilterParameters& request)
{
    return root ? root->LoadSetting(request) : QVResult::kFailed;
}

int FilterSession::LoadSettingAndNotify(const FilterParameters& request)
{
    return root ? root->LoadSettingAndNotify(request) : QVResult::kFailed;
}

bool FilterSession::IsModified() const
{
    return GetBoolParameter(*parameters, ParameterKeys::kSettingModified);
}

void FilterSession::SetModified(bool modified)
{
    SetParameter(*parameters, ParameterKeys::kSettingModified, modified);
}

bool FilterSession::LoadLastSettings(const QString& folder)
{
    if (!filter)
        return false;
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    FilterParameters loaded;
    filter->GetDefaultParameters(loaded);
    settings.beginGroup(folder);
    const QString text = settings.value(kLastUsed).toString();
    settings.endGroup();
    settings.endGroup();
    if (text.isEmpty())
        return false;

    // Keys the record lacks, or could not be read, keep their defaults.
    SettingsFile::ReadString(text, loaded);
    // The mark is read before the load and set again after it, so a change the load or its
    // listeners make to it does not last. When neither the defaults nor the record carry the mark,
    // it is entered as false.
    bool modified = false;
    if (loaded.contains(ParameterKeys::kSettingModified))
        modified = GetBoolParameter(loaded, ParameterKeys::kSettingModified);
    else
        SetParameter(loaded, ParameterKeys::kSettingModified, false);
    LoadSettingAndNotify(loaded);
    SetModified(modified);
    // The policy adjusts the map after the mark is restored and before the signal, so the
    // listeners see the final state.
    policy->AdjustLastSettings(*this);
    emit lastSettingsLoaded();
    return true;
}

void FilterSession::BeginNeutralLoad()
{
    loadingNeutral = true;
}

void FilterSession::EndNeutralLoad()
{
    policy->AdjustNeutralSettings(*this);
    emit neutralSettingsLoaded();
    loadingNeutral = false;
}

bool FilterSession::ShouldLoadLastSettings()
{
    return policy->ShouldLoadLastSettings(*this);
}

void FilterSession::LoadHostParameters()
{
    if (host)
        LoadSetting(host->GetImageParameters(host->GetCurrentImageID()));
}

// --- Edits

void FilterSession::StoreEdit(int key, const QVariant& value)
{
    SetParameter(*parameters, key, value);
    if (host)
        host->SetImageParameters(host->GetCurrentImageID(), *parameters);
}

void FilterSession::ParameterChanged(int key)
{
    if (policy->ParameterNeedsRedraw(key))
        RequestRedraw();
}

void FilterSession::Accept()
{
    policy->PrepareToAccept(*this);
    if (host)
        host->SetImageParameters(host->GetCurrentImageID(), *parameters);
}

// --- Batch images

void FilterSession::ApplyParametersToSelectedImages(const FilterParameters& source)
{
    if (!selection || !host)
        return;
    for (const int id : selection()) {
        // The merge starts from what the host holds for this image, which lets a policy change
        // some keys and leave the others.
        FilterParameters imageParameters = host->GetImageParameters(id);
        policy->MergeParametersIntoImage(*this, source, imageParameters, id);
        host->SetImageParameters(id, imageParameters);
    }
}

void FilterSession::PasteOntoSelectedImages(const FilterParameters& pasted)
{
    ApplyParametersToSelectedImages(pasted);
    if (!host || !root)
        return;
    // The host's map is loaded rather than the pasted one, because the policy may have merged the
    // two. When the current image is not among the selected ones, it simply gets its own
    // parameters again.
    LoadSetting(host->GetImageParameters(host->GetCurrentImageID()));
}

void FilterSession::AddImage(int imageId)
{
    // Adding an id a second time resets its render state, while parameters the host already has
    // for it are left alone.
    imageStates[imageId] = BatchImageState();
    if (host && host->GetImageParameters(imageId).isEmpty()) {
        FilterParameters fresh;
        policy->ParametersForNewImage(*this, fresh);
        host->SetImageParameters(imageId, fresh);
    }
}

void FilterSession::ImageLoadedAnew(int imageId)
{
    policy->ImageLoadedAnew(*this, imageId);
}

bool FilterSession::MakeImageCurrent(int oldId, int newId)
{
    if (!host)
        return false;
    if (host->SetCurrentImage(newId, true)) {
        LoadSetting(host->GetImageParameters(newId));
        return true;
    }
    host->SetCurrentImage(oldId, true);
    return false;
}

bool FilterSession::RestartPipelines()
{
    // The record is cleared first, so a restart that succeeds leaves no earlier failure behind for
    // ReadyForStep to find.
    pipelineFailure = PipelineFailure();
    if (!filter)
        return true;
    // Called from the window's slots: nothing may unwind into the event loop.
    try {
        const std::shared_ptr<RenderPipeline<unsigned char>> pipeline8 = filter->Pipeline8();
        const std::shared_ptr<RenderPipeline<unsigned short>> pipeline16 = filter->Pipeline16();
        if (pipeline8)
            pipeline8->Reset(true);
        if (pipeline16)
            pipeline16->Reset(true);
        if (pipeline8)
            pipeline8->Prepare(*parameters);
        if (pipeline16)
            pipeline16->Prepare(*parameters);
        return true;
    } catch (const std::bad_alloc&) {
        pipelineFailure.code = QVResult::kOutOfMemory;
        const Vector2<int> size = OutputSizeOfCurrentImage();
        pipelineFailure.message
            = tr("There is not enough memory to prepare the preview of %1 x %2 pixels.").arg(size.x).arg(size.y);
    } catch (const std::exception& error) {
        pipelineFailure.code = QVResult::kFailed;
        pipelineFailure.message = tr("The preview could not be prepared: %1").arg(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        pipelineFailure.code = QVResult::kFailed;
        pipelineFailure.message = tr("The preview could not be prepared.");
    }
    return false;
}

bool FilterSession::ReadyForStep()
{
    // With no failure recorded the test ends at its first half, so the pipelines are not restarted
    // at each step. After a failure they are restarted once here, and success clears the record
    // for the steps that follow.
    if (pipelineFailure.code == QVResult::kSuccess || RestartPipelines())
        return true;
    // Both steps are over for this request: the next edit or view change tries again.
    step1Done = true;
    step2Done = true;
    // Emitted after both flags are set, so a slot that requests a redraw in answer re-arms the
    // steps without being overwritten.
    emit previewFailed(pipelineFailure.code, pipelineFailure.message);
    return false;
}

void FilterSession::SetImageState(int imageId, const BatchImageState& state)
{
    policy->ImageStateStoring(*this, imageId, state);
    const auto it = imageStates.find(imageId);
    if (it != imageStates.end())
        *it = state;
}

BatchImageState FilterSession::GetImageState(int imageId) const
{
    return imageStates.value(imageId, BatchImageState());
}

// --- History

bool FilterSession::RecordState()
{
    if (undoing || copyingToControls || !root)
        return false;
    const FilterParameters& current = *parameters;
    const int count = undoStates.size();
    // The list runs from oldest to newest while undoIndex counts back from the newest. With 5
    // states and undoIndex 2, the state shown is at position 5 - 1 - 2 = 2.
    if (undoIndex >= 0 && undoIndex < count && SameState(undoStates.at(count - 1 - undoIndex), current))
        return false;
    // States newer than the one shown are dropped: the new state branches off here.
    while (undoIndex > 0 && undoStates.size() > 1) {
        // With 5 states and undoIndex 2 this runs twice, leaving 3 states with the shown one as
        // the newest; the append below makes 4.
        undoStates.removeLast();
        --undoIndex;
    }
    // Since the index counts from the newest end, 0 stays right when old states are removed from
    // the front. A 301st state pushes out the first.
    undoIndex = 0;
    undoStates.append(current);
    // The oldest states go first; the one shown is the newest.
    while (undoStates.size() > kUndoLimit)
        undoStates.removeFirst();
    return true;
}

bool FilterSession::Undo()
{
    // With 3 states, undoIndex 2 shows the oldest and 3 <= 3 stops here. Before the first
    // recording, the size 0 and the index -1 give 0 <= 0 and stop as well.
    if (undoStates.size() <= undoIndex + 1 || !root)
        return false;
    ++undoIndex;
    LoadUndoState();
    return true;
}

bool FilterSession::Redo()
{
    // Index 0 is the newest state and -1 means nothing is recorded; neither has a later state to
    // go to.
    if (undoIndex <= 0 || !root)
        return false;
    --undoIndex;
    LoadUndoState();
    return true;
}

void FilterSession::LoadUndoState()
{
    // undoing stays set through the load and the signal. Otherwise a RecordState call from one of
    // their slots could append a state and drop the newer ones, leaving nothing to redo.
    undoing = true;
    const FilterParameters state = undoStates.at(undoStates.size() - 1 - undoIndex);
    const bool modified = GetBoolParameter(state, ParameterKeys::kSettingModified);
    LoadSettingAndNotify(state);
    // The mark goes back to the recorded one after the load, as in LoadLastSettings.
    SetModified(modified);
    emit historyStateLoaded();
    undoing = false;
}

// --- Redraw

void FilterSession::RequestRedraw()
{
    step1Done = false;
    step2Done = false;
    previewDone = false;
    if (!redrawTimer.isActive())
        redrawTimer.start(10);
}

void FilterSession::RestartQuietTime()
{
    // Must be read before the clock restarts. Changes that follow each other 5 ms apart keep the
    // clock under 11, so the signal is not repeated for each of them.
    if (quietClock.Elapsed() >= 11)
        emit rerunFilterComingSoon();
    step1Done = false;
    step2Done = false;
    previewDone = false;
    quietClock.Restart();
}

void FilterSession::TriggerRedraw(RedrawReason reason)
{
    switch (reason) {
    case kRedrawContentChanged:
        RequestRedraw();
        break;
    case kRedrawViewGeometryChanged:
        RestartQuietTime();
        break;
    case kRedrawTimerTick: {
        // Read once, so both steps are judged by the same time even if a slot of the first
        // restarts the clock. After an edit with 600 ms on the clock, a single tick emits both
        // steps, FilterStep1 first; after a restart they come from 10 ms and from 500 ms.
        const std::int64_t elapsed = quietClock.Elapsed();
        const bool due = (!step1Done && elapsed >= step1Delay) || (!step2Done && elapsed >= step2Delay);
        // The pipelines are checked only when a step is due. If they fail, the tick ends here
        // without a step or a thumbnail.
        if (due && !ReadyForStep())
            break;
        if (!step1Done && elapsed >= step1Delay) {
            // The flag is set before the signal, so a slot that calls RequestRedraw re-arms the
            // step for a later tick instead of losing the request.
            step1Done = true;
            emit FilterStep1();
        }
        if (!step2Done && elapsed >= step2Delay) {
            step2Done = true;
            emit FilterStep2();
        }
        // Repeats at each tick until RequestRedraw or RestartQuietTime clears previewDone, so
        // thumbnails give way as soon as the preview has new work.
        if (previewDone)
            emit thumbnailRefreshDue();
        break;
    }
    default:
        break;
    }
}
