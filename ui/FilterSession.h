// The state of an editing session over one filter: the current parameters, the batch images'
// parameters and render states, the history of parameter states, the setting loads and the timing
// of the preview's redraw steps. No widgets: the window builds those and forwards what the user does.
#pragma once

#include "app/MonotonicClock.h"
#include "base/FilterParameters.h"
#include "base/Vector2.h"
#include "ui/BatchImageState.h"
#include "ui/FilterSessionPolicy.h"
#include "ui/RedrawReason.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Filter;
class GeneralFilter;
class IHostAdapter;

// Made over the filter object the program start created (not owned; it must outlive the session),
// from which it takes the filter, the host adapter and the current map once, at construction. A
// session without a filter object has no filter and no host, an empty map of its own, and its
// loads and recordings do nothing.
//
// Redraw timing: a repeating 10 ms timer (running from construction) checks two steps against a
// quiet-time clock that restarts when the visible geometry changes or the images are reloaded
// (RestartQuietTime): FilterStep1 once 10 ms have passed since that restart, FilterStep2 once 500 ms
// have; RequestRedraw re-arms both steps without restarting the clock. Once the preview reported
// that it is done, every tick asks for one batch thumbnail (thumbnailRefreshDue). The clock reads
// MonotonicClock (tests install a manual one); never started, it reads 0 ms. GUI thread only.
class FilterSession : public QObject {
    Q_OBJECT

public:
    explicit FilterSession(GeneralFilter* filterObject, QObject* parent = nullptr);
    ~FilterSession() override;

    bool HasFilter() const { return root != nullptr; }
    // The filter object the session was made over (the settings library reads and loads through it).
    GeneralFilter* FilterObject() const { return root; }
    const std::shared_ptr<Filter>& GetFilter() const { return filter; }
    IHostAdapter* Host() const { return host; }
    // The settings the user is editing and renders copy.
    FilterParameters& Parameters() const { return *parameters; }
    // The filter's short name (the folder of its settings); empty without a filter.
    QString FilterShortName() const;
    // The filter's full-resolution preview size for the host's layer and the current map; 0 x 0
    // without a filter object.
    Vector2<int> OutputSizeOfCurrentImage() const;

    // The policy the session asks; the generic one until another is installed (null brings the
    // generic one back).
    void SetPolicy(std::unique_ptr<FilterSessionPolicy> policy);
    FilterSessionPolicy& Policy() const { return *policy; }

    // --- Settings
    // The filter object's setting load into the current map (see GeneralFilter::LoadSetting); -1
    // without a filter object. The second announces the load (settingLoaded).
    int LoadSetting(const FilterParameters& request);
    int LoadSettingAndNotify(const FilterParameters& request);
    // The current map's 'SEmo' mark.
    bool IsModified() const;
    void SetModified(bool modified);
    // Loads the setting stored as the last used of the settings folder ("FilterDialog"/folder/
    // "last used") over the filter's defaults, keeping its modified mark, asks the policy to adjust
    // it and announces lastSettingsLoaded. False (nothing loaded) when none is stored: the neutral
    // setting is due instead.
    bool LoadLastSettings(const QString& folder);
    // Around the neutral setting's load: LoadingNeutral() is true from the first to the end of the
    // second, which asks the policy to adjust the map and announces neutralSettingsLoaded.
    void BeginNeutralLoad();
    void EndNeutralLoad();
    bool LoadingNeutral() const { return loadingNeutral; }
    bool ShouldLoadLastSettings();
    // A scripted run: the host's parameters of its current image become the current map.
    void LoadHostParameters();

    // --- Edits
    // True while the window pushes the current map to its controls: what they answer is no edit.
    bool CopyingToControls() const { return copyingToControls; }
    void SetCopyingToControls(bool copying) { copyingToControls = copying; }
    // The user's edit of key into the current map, and the map to the host for its current image.
    void StoreEdit(int key, const QVariant& value);
    // Re-arms the redraw when the policy says the key needs one.
    void ParameterChanged(int key);
    // OK: the policy prepares the map, then the host takes it for its current image.
    void Accept();

    // --- Batch images
    // Which images an edit reaches besides the current one (the batch strip's selection, queued
    // for new thumbnails). None until the window installs a source.
    using SelectionSource = std::function<std::vector<int>()>;
    void SetSelectionSource(SelectionSource source) { selection = std::move(source); }
    // Stores the map for every selected image, merged by the policy into what the image has.
    void ApplyParametersToSelectedImages(const FilterParameters& parameters);
    // Pastes a map onto the selected images and reloads the current image's map from the host.
    void PasteOntoSelectedImages(const FilterParameters& parameters);
    // An image arrived: its render state starts empty, and it gets the policy's new-image
    // parameters when the host has none for it.
    void AddImage(int imageId);
    // An image loaded anew: the policy's step before it is shown.
    void ImageLoadedAnew(int imageId);
    // Makes newId the host's current image and loads its parameters; when the host refuses, oldId
    // becomes current again and the answer is false.
    bool MakeImageCurrent(int oldId, int newId);
    // The filter's pipelines start again from the current map. A failure (out of memory among
    // them) is recorded and false returned; the next redraw step tries once more and, failing
    // again, reports the recorded failure (previewFailed) instead of starting the preview.
    bool RestartPipelines();
    // The failure of the last restart: its result code (-108 out of memory, -1 any other) and the
    // text for the user (out of memory names the preview size that could not be prepared); code
    // 0 and no text when the pipelines are ready.
    struct PipelineFailure {
        int code = 0;
        QString message;
    };
    const PipelineFailure& RecordedPipelineFailure() const { return pipelineFailure; }
    // The stored render state of a batch image (the policy hears of it first; an id never added
    // stores nothing) and its read (a default state for an unknown id).
    void SetImageState(int imageId, const BatchImageState& state);
    BatchImageState GetImageState(int imageId) const;
    bool HasAnyImageState() const { return !imageStates.isEmpty(); }

    // --- History
    // The most states the history keeps: past it the oldest go, so a long session's history
    // stays the same size.
    static constexpr int kUndoLimit = 300;
    // The recorded parameter states, oldest first (at most kUndoLimit), and how many steps back
    // from the newest the session shows (-1 before the first recording).
    const QList<FilterParameters>& UndoStates() const { return undoStates; }
    int UndoIndex() const { return undoIndex; }
    // True while a history step loads its state.
    bool Undoing() const { return undoing; }
    // Records the current map unless it is the state shown, a history step is loading or the
    // controls are being filled; the states newer than the one shown are dropped. True when
    // something was recorded.
    bool RecordState();
    // One step back or forward: loads that state with its modified mark and announces
    // historyStateLoaded while still undoing. False (nothing done) when there is no such step.
    bool Undo();
    bool Redo();

    // --- Redraw
    // The content must be rendered again: both steps re-armed, the timer running.
    void RequestRedraw();
    // The visible geometry changed or the images were reloaded: the quiet-time clock restarts
    // (the running render is told to stop when it has run 11 ms or more).
    void RestartQuietTime();
    void TriggerRedraw(RedrawReason reason);
    void PreviewProcessingDone() { previewDone = true; }
    bool IsPreviewDone() const { return previewDone; }
    // The timer, for the window to stop when it closes and for tests that run the steps by hand.
    QTimer& RedrawTimer() { return redrawTimer; }

signals:
    // The filter object loaded a setting into the current map.
    void settingLoaded();
    void FilterStep1();
    void FilterStep2();
    // The running render should stop: new work is coming.
    void rerunFilterComingSoon();
    // A tick after the preview finished: one batch thumbnail may be rendered.
    void thumbnailRefreshDue();
    void lastSettingsLoaded();
    // A history step loaded its state into the current map, with its modified mark.
    void historyStateLoaded();
    void neutralSettingsLoaded();
    // A redraw step found the pipelines not ready: the recorded failure, for the preview to show.
    void previewFailed(int code, QString message);

private:
    void LoadUndoState();

    GeneralFilter* root = nullptr;
    std::shared_ptr<Filter> filter;
    IHostAdapter* host = nullptr;
    FilterParameters* parameters = nullptr;
    FilterParameters ownParameters;
    std::unique_ptr<FilterSessionPolicy> policy;
    SelectionSource selection;

    // Whether the pipelines are ready for the redraw steps; at a step that finds them not ready
    // they are restarted once more.
    bool ReadyForStep();

    PipelineFailure pipelineFailure;
    QMap<int, BatchImageState> imageStates;
    bool loadingNeutral = false;
    bool copyingToControls = false;

    QList<FilterParameters> undoStates;
    int undoIndex = -1;
    bool undoing = false;

    QTimer redrawTimer;
    ElapsedClock quietClock;
    int step1Delay = 10;
    int step2Delay = 500;
    bool step1Done = true;
    bool step2Done = true;
    bool previewDone = false;
};
