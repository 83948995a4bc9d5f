// The host adapter of server mode: the host editor's image, parameters and results, reached
// through the filter plug-in over the message channels.
#pragma once

#include "app/IHostAdapter.h"
#include "app/ImagePyramid.h"
#include "app/ProgressAbortDelegate.h"
#include "app/RemoteBlockCache.h"
#include "app/RemoteImageDescription.h"
#include "app/RemoteServingLoop.h"
#include "ipc/ClientProxy.h"
#include "ipc/IPCMemoryBuffer.h"

#include <QMap>
#include <QMutex>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

// Keeps the images and settings the plug-in describes, serves the plug-in's requests from a
// timer on the GUI thread, and turns its commands into the interface's signals (showUI,
// RenderFiles, hideUI, exitApplication). The layer and the selection mask are fetched once per
// image in 500 x 500 blocks and kept; every later read is served from memory, scaled on all
// cores or from the image pyramid (RemoteBlockCache). Finished tiles go back one at a time, each
// acknowledged before the next; colours are converted and corrected by the host. The serving
// loop (RemoteServingLoop) keeps the timer, the detach deadline and the silence; every record
// leaves through the connection's one post path (ProxyBase).
//
// Failures: a malformed or refused record is logged and dropped (a request with an answer is
// answered with a failure status); a record of an unknown selector, or of another length than its
// type's, is logged, and answered with the failure code only when it is a call; a lock time-out
// while receiving is logged and counts as no request (the connection's one rule,
// ProxyBase::receiveAndRouteRequest). Any other exception
// inside one of the adapter's slots stops serving, sets the abort flag, is kept (Failure()) and
// ends the event loop with -1: nothing unwinds through Qt. A description that is refused, or an
// input fetch that fails or is cancelled in the host, marks the input failed: the pixel reads then
// answer -1 and showing the window turns into a cancel, so the plug-in is never left waiting. A
// parameter map that cannot be read is answered with a failure status, and until a map is read
// showing the window turns into a cancel and a render request is answered at once as failed:
// nothing is shown or rendered with settings the host did not give.
//
// The process ends through exitApplication: on the plug-in's quit, when a detach deadline has
// passed, and when the plug-in's process has gone. A gone plug-in is found by the silence rule of
// the serving loop, by a wait for a tile's acknowledgement, by a post waiting for room in its queue
// and by any failure while it is gone;
// nobody is left to answer a box or take a result then, so the adapter shows no box but logs it
// (unless a detach deadline was pending: the user closed the host), stops serving and every
// render, sends nothing more, takes over the plug-in's channel (so that its end removes it too)
// and emits exitApplication, whose quit ends every loop, a box's too, without a choice. GUI thread
// only, except ConvertColor, which may be called from any thread.
class RemoteHostAdapter : public IHostAdapter, public ClientProxy, public ProgressAbortDelegate {
    Q_OBJECT

public:
    // Opens the plug-in's channel and creates this process's (ClientProxy), creates the shared
    // buffers "OutData" (2 MiB), "CCOutBuffer" and "CCInBuffer" (3 MiB each), each + server name +
    // running number, and starts serving. Failures of the channels and buffers propagate as
    // runtime errors; one of a shared file names the file and the system's reason.
    RemoteHostAdapter(const QString& serverName, int clientPid,
        const ConnectionSettings& settings = ConnectionSettings(),
        RemoteHostAdapterTiming timing = RemoteHostAdapterTiming());
    // Stops serving and the pyramid; removes the shared buffers and this process's channel (and
    // the plug-in's after a detach).
    ~RemoteHostAdapter() override;

    // --- IHostAdapter: the current image (the one of the current id)
    int GetBytesPerChannel() override;
    IntRect GetDocumentRect() override;
    QString GetDocumentName() override;
    IntRect GetLayerRect() override;
    IntRect GetSelectionRect() override;
    bool HasMask() override;
    int ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst) override;
    int ReadInputPixels(QVImageBuffer& dst) override;
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override;
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid) override;
    int ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size) override;
    // After an abort: 0 and nothing sent (the render is then reported as cancelled, never as
    // done); after a tile the host refused, -1 (1 when the user cancelled in the host) and nothing
    // sent. Waits for the previous tile's acknowledgement
    // (serving requests meanwhile) and fails (-1) when it stays missing past the limit or the send
    // fails; a send that found the plug-in gone while it waited for room ends the adapter as for a
    // gone plug-in.
    int WriteOutputPixels(const QVImageBuffer& src) override;
    // The current record's colour model, colour channels and alpha; without one colour model
    // 666 (unspecified) and no channels.
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer> hint) override;
    // Equal spaces copy; other pairs ask the host. Messaging failures propagate.
    void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4]) override;
    // The environment's colours; nothing written before the environment arrived.
    void GetBackgroundColor(int* status, unsigned short out[4]) override;
    void GetForegroundColor(int* status, unsigned short out[4]) override;
    bool IsOutputOnNewLayerAvailable() override;
    bool IsMaskFromTransparency() override;
    // The host corrects the block: position places it on the display (negative edges count as 0).
    // Messaging failures propagate.
    void ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out) override;

    // --- IHostAdapter: the image list
    bool HasMultipleImages() override { return parameterMaps.size() > 1; }
    int GetImageCount() override { return parameterMaps.size(); }
    int GetCurrentImageID() override { return currentId; }
    bool SetCurrentImage(int id, bool load) override;
    void SetImageParameters(int id, const FilterParameters& parameters) override;
    FilterParameters GetImageParameters(int id) override;
    // A map the plug-in sets lies over the filter's defaults, and the new-layer request is
    // answered with the filter's names; both from the filter object that hands over its link
    // (without one: the default image map, and a zeroed answer).
    void SetFilterObjectLink(FilterObjectLink link) override { filterObject = std::move(link); }
    QString GetImagePath(int id) override;
    int GetImageSeed(int id) override;
    bool IsStandaloneHost() override;
    bool HasScriptedParameters() override;
    void PrepareOutputBuffer(const Vector2<int>&) override { }
    bool HasSelection() override;
    std::shared_ptr<QVImageBuffer> LoadImage(int, PixelOrganization&) override { return nullptr; }
    QList<int> GetImageIDs() override { return images.keys(); }
    // Only when the host lets images be removed (environment byte 10).
    void RemoveImages(const QList<int>& ids) override;
    void AddImageFiles(const QStringList&) override { }

    // --- Progress and abort of a render, as one-way messages posted or dropped (postOrDrop): a full
    // queue drops them. Both throw "Coms are broken" on a broken connection (unless already aborted).
    virtual bool ShouldAbort() override;
    virtual void SetProgress(double fraction) override;
    virtual void SetOverallProgress(double) override { }

    // The exception that stopped serving, or null: a runtime error (one that was none carries its
    // text in one) or a lack of memory.
    std::exception_ptr Failure() const { return failure; }
    bool AbortRequested() const { return abortFlag; }
    // True once the plug-in's process has been found gone.
    bool ClientGone() const { return clientGoneFound; }
    bool InputFailed() const { return blocks.InputFailed(); }
    // The detach deadline (clock microseconds), if one is pending.
    std::optional<std::uint64_t> DetachDeadline() const { return serving.DetachDeadline(); }
    const ImagePyramid& Pyramid() const { return blocks.Pyramid(); }
    const QTimer& PollTimer() const { return serving.Timer(); }

public slots:
    // Tell the plug-in the dialog was accepted or cancelled, and the result of a final render.
    void onOK() override;
    void onCancel() override;
    // The result sent is the render's, unless a tile did not reach the host: the last tile's
    // acknowledgement is waited for first, and a render that the host's refusal stopped (or whose
    // last tile stayed unacknowledged) is reported as failed, or as cancelled for a cancel in the
    // host, and one with a tile left unsent after a stop as cancelled; never as done.
    void onFinishedRendering(int ImageID, int result) override;
    // Rebuilds the pyramid from the current 8-bit input (and mask); failures leave it clear.
    virtual void BuildImagePyramid();
    // Stops a running build (processing events other than user input) and clears the pyramid.
    virtual void DestroyImagePyramid();
    void PyramidCompleted();
    // Serves at most one waiting request and applies the detach and liveness rules; the poll
    // timer's slot.
    void processClientMessage();
    // After a cancel in the host or a failed input: the pyramid goes and the plug-in is told.
    void requestCancel();

private:
    // The plug-in's requests.
    void ProcessSendEnvironment(msgBase* record);
    void ProcessShowUI(msgBase* record);
    void ProcessHideUI(msgBase* record);
    void ProcessBringToFront(msgBase* record);
    void ProcessQuit(msgBase* record);
    void ProcessDetaching(msgBase* record);
    void ProcessSendOneImage(msgBase* record);
    void ProcessRenderAll(msgBase* record);
    void ProcessSetParameters(msgBase* record);
    void ProcessGetParameters(msgBase* record);
    void ProcessGetParametersSize(msgBase* record);
    void ProcessGetNewLayerParameters(msgBase* record);
    void ProcessWriteOutputPixelsResponse(msgBase* record);
    void ProcessProgressAndAbort(msgBase* record);
    void RegisterHandler(int selector, void (RemoteHostAdapter::*handler)(msgBase*));
    // Serving's notes go to the application's log.
    void logServing(const std::string& line) override;

    // Keeps an exception that reached one of the slots and ends serving and the event loop; with
    // the plug-in gone, ends as a gone plug-in does instead.
    void RecordFailure(std::exception_ptr exception);
    // The end of a gone plug-in (see the class comment); told: whether to log it.
    void EndForGoneClient(bool told);
    // When the plug-in's process no longer runs, ends serving as a gone plug-in does (once) and
    // answers true; for a running one changes nothing and answers false.
    bool EndIfClientGone();
    // Runs a slot's body; exceptions go to RecordFailure.
    template <typename Body> void Guarded(Body&& body);

    const RemoteImageDescription* CurrentImage() const;
    // The parameters the plug-in reads back: the image's map with 'NLnl' from the preference.
    FilterParameters ParametersForPlugin();
    // Drops the cached pixels (input, its 8-bit copy, optionally the mask) and the pyramid.
    void DropCaches(bool mask);
    void QueueCancel();

    // Copies rows of a block into rows of rowBytes bytes at target, and back.
    static void PackRows(const QVImageBuffer& source, uint8_t* target, int64_t rowBytes);
    static void UnpackRows(const uint8_t* source, int64_t rowBytes, QVImageBuffer& target);
    // Serves requests until the last tile is acknowledged: -1 when that takes longer than the
    // acknowledgement limit, when the plug-in's process has gone, or when the loop's clock stood
    // still across a serve that found nothing (a test's clock that nothing moves would never
    // reach the limit). Serving failures propagate.
    int WaitForAcknowledgement();
    // 0 while every tile was taken; else the result a render stopped by the refusal ends with.
    int RefusedWriteResult() const;
    // What a write after a stop or a refusal answers; the tile is not sent.
    int UnsentTileResult();
    // The render's result once its last tile is settled (see onFinishedRendering).
    int SettleLastTile(int result);
    // Posts a progress or abort record or drops it (postOrDrop): a full queue, or another post on
    // it under way, drops it.
    void PostProgressRecord(int32_t done);

    QMap<int, RemoteImageDescription> images;
    QMap<int, FilterParameters> parameterMaps;
    QMap<int, int> seeds;
    int currentId = 0;
    FilterObjectLink filterObject;
    std::optional<msgSendEnvironment> environment;
    QString server;
    int clientProcessId = 0;
    RemoteServingLoop serving;

    std::unique_ptr<IPCMemoryBuffer> outputBuffer;
    std::unique_ptr<IPCMemoryBuffer> correctSourceBuffer;
    std::unique_ptr<IPCMemoryBuffer> correctResultBuffer;

    RemoteBlockCache blocks;
    QMutex colorMutex;

    bool abortFlag = false;
    bool awaitingAcknowledgement = false;
    // The host's first non-zero answer to a tile, 0 while every tile was taken.
    int32_t refusedWrite = 0;
    // A tile was written after the render had been stopped, and so never sent.
    bool tileUnsent = false;
    bool cancelQueued = false;
    // The last map the plug-in sent could not be read: the dialog is cancelled and a render is
    // answered as failed, until a map is read.
    bool parametersUnread = false;
    bool clientGoneFound = false;
    std::exception_ptr failure;
};
