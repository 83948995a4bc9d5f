// The stand-in host: the record, the run protocol, procedures, properties and suites.
#include "testing/hostkit/FakeHost.h"
#include "testing/hostkit/DescriptorSuiteEntries.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

// The colour-space suite offers nothing a filter uses; its table is only acquired and released.
struct ColorSpaceSuite1 {
    int unused;
};

namespace {

// Set by the FakeHost constructor and cleared by its destructor. The C procedures carry no context
// argument, so this pointer is how they find the host object.
FakeHost* gActive = nullptr;

// ---- C entry points of the record's procedures. Each reaches the active host; without one it
// answers as a host error.

HostHandle NewHandleEntry(int32_t size)
{
    return gActive ? gActive->Handles().NewHandle(size) : nullptr;
}

void DisposeHandleEntry(HostHandle handle)
{
    if (gActive)
        gActive->Handles().Dispose(handle);
}

int32_t GetHandleSizeEntry(HostHandle handle)
{
    return gActive ? gActive->Handles().Size(handle) : 0;
}

HostError SetHandleSizeEntry(HostHandle handle, int32_t size)
{
    return gActive ? gActive->Handles().SetSize(handle, size) : kHostErrGeneral;
}

char* LockHandleEntry(HostHandle handle, uint8_t)
{
    return gActive ? gActive->Handles().Lock(handle) : nullptr;
}

void UnlockHandleEntry(HostHandle handle)
{
    if (gActive)
        gActive->Handles().Unlock(handle);
}

HostError AllocateBufferEntry(int32_t size, HostBufferID* buffer)
{
    return gActive ? gActive->Handles().AllocateBuffer(size, buffer) : kHostErrGeneral;
}

char* LockBufferEntry(HostBufferID buffer, uint8_t)
{
    return gActive ? gActive->Handles().LockBuffer(buffer) : nullptr;
}

void UnlockBufferEntry(HostBufferID buffer)
{
    if (gActive)
        gActive->Handles().UnlockBuffer(buffer);
}

void FreeBufferEntry(HostBufferID buffer)
{
    if (gActive)
        gActive->Handles().FreeBuffer(buffer);
}

int32_t BufferSpaceEntry()
{
    return gActive ? gActive->Handles().BufferSpace() : 0;
}

HostError GetPropertyEntry(
    uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, HostHandle* complex)
{
    return gActive ? gActive->GetProperty(signature, key, index, simple, complex) : kHostErrGeneral;
}

HostError SetPropertyEntry(
    uint32_t signature, uint32_t key, int32_t index, intptr_t simple, HostHandle complex)
{
    return gActive ? gActive->SetProperty(signature, key, index, simple, complex) : kHostErrGeneral;
}

uint8_t TestAbortEntry()
{
    return gActive ? gActive->TestAbort() : 0;
}

void ProgressEntry(int32_t done, int32_t total)
{
    if (gActive)
        gActive->UpdateProgress(done, total);
}

HostError AdvanceStateEntry()
{
    return gActive ? gActive->AdvanceState() : kHostErrGeneral;
}

HostError ColorServicesEntry(ColorServicesInfo* info)
{
    return gActive ? gActive->ColorServices().Serve(info) : kHostErrGeneral;
}

HostError DisplayPixelsEntry(
    const PSPixelMap* source, const VRect* sourceRect, int32_t row, int32_t column, void* target)
{
    return gActive ? gActive->DisplayPixels(source, sourceRect, row, column, target) : kHostErrGeneral;
}

HostError ReadPixelsEntry(
    ChannelReadPort, const PSScaling*, const VRect* writeRect, const PixelMemoryDesc*, VRect* wroteRect)
{
    return gActive ? gActive->ReadPortPixels(false, writeRect, wroteRect) : kHostErrGeneral;
}

SuiteError AcquireSuiteEntry(const char* name, int32_t version, const void** suite)
{
    // Cleared before the host is asked, so a refused or unknown suite leaves the caller with a
    // null pointer rather than an old one.
    if (suite != nullptr)
        *suite = nullptr;
    return gActive ? gActive->AcquireSuite(name, version, suite) : kHostErrGeneral;
}

SuiteError ReleaseSuiteEntry(const char* name, int32_t version)
{
    return gActive ? gActive->ReleaseSuite(name, version) : kHostErrGeneral;
}

// ---- ZString and action descriptor suites

HostDescriptors* Store()
{
    // Null without an active host; the address is that of the host's own store, so it must not be
    // kept beyond the host's lifetime.
    return gActive ? &gActive->Descriptors() : nullptr;
}

DescriptorContent* ContentOf(HostDescriptor descriptor, const char* what)
{
    return gActive ? gActive->Descriptors().Content(descriptor, what) : nullptr;
}

// The filter's side: descriptors travel as bytes, and a unit float is not a float.
struct FilterHostDescriptors {
    // The :: is needed: inside this struct a plain Store() would name this member and call itself
    // without end.
    static HostDescriptors* Store() { return ::Store(); }
    static SuiteError BeforeMake() { return kHostNoError; }
    static SuiteError BeforePut(DescriptorKeyID) { return kHostNoError; }
    static constexpr bool kUnitFloatReadsAsFloat = false;

    // Parses the handle's bytes into a new descriptor in the host's store. The handle is read but
    // not disposed of here, so it stays with the caller. On a dead handle or bytes that do not
    // parse, the output is null and the call fails.
    static SuiteError HandleToDescriptor(HostHandle handle, HostDescriptor* descriptor)
    {
        if (gActive == nullptr || descriptor == nullptr)
            return kHostErrGeneral;
        *descriptor = nullptr;
        if (!gActive->Handles().IsLive(handle))
            return kHostErrGeneral;
        DescriptorContent content;
        if (!ParseDescriptor(gActive->Handles().Bytes(handle), content))
            return kHostErrGeneral;
        *descriptor = gActive->Descriptors().Make(content);
        return kHostNoError;
    }

    static SuiteError AsHandle(HostDescriptor descriptor, HostHandle* handle)
    {
        // ContentOf gives null when no host is active, so the check below also covers the later
        // use of gActive.
        const DescriptorContent* content = ContentOf(descriptor, "as handle");
        if (content == nullptr || handle == nullptr)
            return kHostErrGeneral;
        *handle = gActive->Handles().NewHandleWithBytes(SerializeDescriptor(*content));
        return *handle != nullptr ? kHostNoError : kHostErrOutOfMemory;
    }
};

using DescriptorEntries = hostkit::DescriptorSuiteEntries<FilterHostDescriptors>;
const ZStringSuite1& kZStringSuite = DescriptorEntries::kZStringSuite;
const ActionDescriptorSuite2& kActionDescriptorSuite = DescriptorEntries::kActionDescriptorSuite;

// ---- Descriptor registry suite

SuiteError RRegister(const char* key, HostDescriptor descriptor, uint8_t)
{
    // A null result covers a missing host too, which is why gActive can be used below without its
    // own check. The unnamed last argument is ignored.
    const DescriptorContent* content = ContentOf(descriptor, "register");
    if (content == nullptr || key == nullptr)
        return kHostErrGeneral;
    gActive->Descriptors().Register(key, *content);
    return kHostNoError;
}

SuiteError RErase(const char* key)
{
    if (gActive == nullptr || key == nullptr)
        return kHostErrGeneral;
    gActive->Descriptors().Erase(key);
    return kHostNoError;
}

SuiteError RGet(const char* key, HostDescriptor* descriptor)
{
    // Cleared here as well as in RegistryGet, because without an active host RegistryGet is not
    // reached.
    if (descriptor != nullptr)
        *descriptor = nullptr;
    return gActive ? gActive->RegistryGet(key, descriptor) : kHostErrGeneral;
}

const DescriptorRegistrySuite1 kRegistrySuite = { RRegister, RErase, RGet };

const HandleSuite2 kHandleSuite = { NewHandleEntry, DisposeHandleEntry, GetHandleSizeEntry,
    SetHandleSizeEntry, LockHandleEntry, UnlockHandleEntry };

// Reaches the same recorder as ReadPixelsEntry but passes true, so PortReads() can tell a read
// through the suite from one through the record's procedure. There is no wrote-rectangle to report
// back here.
SuiteError PortsReadScaledPixels(
    ChannelReadPort, const VRect* writeRect, const PSScaling*, const PixelMemoryDesc*)
{
    return gActive ? gActive->ReadPortPixels(true, writeRect, nullptr) : kHostErrGeneral;
}

const ChannelPortsSuite kChannelPortsSuite = { PortsReadScaledPixels };

const ColorSpaceSuite1 kColorSpaceSuite = { 0 };

// Keeps the low 16 bits, so values above 32767 wrap: 40000 becomes -25536. The record's 16-bit
// fields are therefore exact only up to 32767; larger documents need the 32-bit fields that
// BuildRecord fills when bigDocument is set.
int16_t Narrow(int32_t value)
{
    return static_cast<int16_t>(value);
}

Rect NarrowRect(const IntRect& r)
{
    return Rect { Narrow(r.top), Narrow(r.left), Narrow(r.bottom), Narrow(r.right) };
}

// VRect takes its fields in the order top, left, bottom, right, while IntRect is built as left,
// top, right, bottom; going through this helper and NarrowRect keeps the two orders from being
// mixed up.
VRect WideRect(const IntRect& r)
{
    return VRect { r.top, r.left, r.bottom, r.right };
}

} // namespace

// ---- Construction and the plug-in

FakeHost::FakeHost(FakeDocument initial)
    : document(std::move(initial))
{
    // Checked before gActive is touched. If this throws, the destructor does not run for the
    // half-built object, so the first host stays active.
    if (gActive != nullptr)
        throw std::logic_error("Only one stand-in host may be active at a time");
    gActive = this;
    // The record points at these tables inside the host object instead of holding copies, which is
    // one reason a FakeHost cannot be copied.
    handleProcs = HandleProcs { NewHandleEntry, DisposeHandleEntry, GetHandleSizeEntry, SetHandleSizeEntry,
        LockHandleEntry, UnlockHandleEntry };
    bufferProcs = BufferProcs { AllocateBufferEntry, LockBufferEntry, UnlockBufferEntry, FreeBufferEntry,
        BufferSpaceEntry };
    propertyProcs = PropertyProcs { GetPropertyEntry, SetPropertyEntry };
    channelPortProcs = ChannelPortProcs { ReadPixelsEntry };
    basicSuite = HostBasicSuite { AcquireSuiteEntry, ReleaseSuiteEntry };
    // Gives Record() a filled record before the first run. The test has had no chance to set
    // adjustRecord yet, so this build goes without it.
    BuildRecord(RunMode::Interactive, {});
}

FakeHost::~FakeHost()
{
    // Either handle may already have been disposed of by the plug-in, so each is checked for being
    // live before it is released.
    if (descriptorParameters.descriptor != nullptr && handles.IsLive(descriptorParameters.descriptor))
        handles.Dispose(descriptorParameters.descriptor);
    if (keptParameters != nullptr && handles.IsLive(keptParameters))
        handles.Dispose(keptParameters);
    gActive = nullptr;
}

FakeHost* FakeHost::Active()
{
    return gActive;
}

void FakeHost::LoadPackage(const std::string& packagePath)
{
    loader = std::make_unique<PluginLoader>(PluginLoader::FromPackage(packagePath));
    entry = loader->Entry();
}

void FakeHost::LoadLibrary(const std::string& libraryPath, const std::string& symbol)
{
    loader = std::make_unique<PluginLoader>(PluginLoader::FromLibrary(libraryPath, symbol));
    entry = loader->Entry();
}

void FakeHost::UseEntry(FilterEntryProc entryPoint)
{
    entry = entryPoint;
}

// Rebuilds the record at once, so Record() describes the new document before the next run. The
// kept parameter block is put into the new record again. A switch during a run is noted as a
// violation but still carried out.
void FakeHost::SwitchDocument(FakeDocument next)
{
    if (inRun)
        Violation("the document was switched during a run");
    document = std::move(next);
    BuildRecord(RunMode::Interactive, {});
}

// ---- The record

void FakeHost::BuildChannelLists()
{
    // Destroys the nodes of the previous lists, so channel pointers a plug-in took from an earlier
    // record are dead after any rebuild.
    channelDescs.clear();
    channelNames.clear();
    const int colourPlanes = document.ColourPlanes();
    // All names must be in place before makeList runs: the nodes hold c_str() pointers into these
    // strings, and a later push that moved the strings could leave those pointers dangling.
    channelNames.reserve(size_t(colourPlanes) + 1);
    for (int i = 0; i < colourPlanes; ++i)
        channelNames.push_back("Channel " + std::to_string(i + 1));
    channelNames.push_back("Transparency");
    // The bounds are relative to the filter's image and start at 0,0, so BuildRecord must have set
    // imageRect before calling this.
    const VRect bounds = WideRect(IntRect(0, 0, imageRect.Width(), imageRect.Height()));
    // Builds a singly linked list of count planes from first, in order, and returns its head, or
    // null for a count of 0. The nodes are owned by channelDescs through unique_ptr, so their
    // addresses hold while that vector grows.
    auto makeList = [&](int first, int count) -> ReadChannelDesc* {
        ReadChannelDesc* head = nullptr;
        ReadChannelDesc** link = &head;
        for (int i = 0; i < count; ++i) {
            auto desc = std::make_unique<ReadChannelDesc>();
            // The port is the plane index plus one, so plane 0 does not become a null port. In an
            // RGB document the colour planes get ports 1 to 3 and transparency gets 4.
            desc->port = reinterpret_cast<ChannelReadPort>(static_cast<intptr_t>(first + i + 1));
            desc->bounds = bounds;
            desc->depth = document.Depth();
            // The index is capped at colourPlanes, where "Transparency" is stored: with three
            // colour planes, plane 0 reads "Channel 1" and plane 3 reads "Transparency".
            desc->name = channelNames[size_t(std::min(first + i, colourPlanes))].c_str();
            *link = desc.get();
            // link now points at the new node's next field, so the following node is appended at
            // the tail without a special case for the first one.
            link = &desc->next;
            channelDescs.push_back(std::move(desc));
        }
        return head;
    };
    documentInfo = ReadImageDocumentDesc {};
    documentInfo.depth = document.Depth();
    documentInfo.bounds = bounds;
    documentInfo.imageMode = document.ImageMode();
    // Target and merged lists describe the same planes, since the document has a single layer, but
    // each gets nodes of its own.
    documentInfo.targetCompositeChannels = makeList(0, colourPlanes);
    documentInfo.mergedCompositeChannels = makeList(0, colourPlanes);
    if (document.TransparencyPlane() >= 0) {
        documentInfo.targetTransparency = makeList(colourPlanes, 1);
        documentInfo.mergedTransparency = makeList(colourPlanes, 1);
    }
}

void FakeHost::BuildRecord(RunMode mode, const DescriptorContent& descriptor)
{
    // Starts from an empty record, so nothing a plug-in or adjustRecord changed in the last run
    // carries over. What must survive, such as the kept parameter block, is put back below from
    // the host's own members.
    record = FilterRecord {};
    imageRect = document.floating ? document.floating->Intersection(document.Bounds()) : document.Bounds();
    const int32_t width = imageRect.Width();
    const int32_t height = imageRect.Height();
    const bool transparency = document.TransparencyPlane() >= 0;
    const bool selection = document.HasSelection();

    // The filter rectangle is in image coordinates, the selection in document coordinates. With a
    // floating rectangle at left 10, top 20 and selected pixels starting at left 15, top 30, the
    // filter rectangle starts at left 5, top 10. An empty intersection is left unshifted.
    IntRect filterRect(0, 0, width, height);
    if (selection) {
        filterRect = document.SelectionBounds().Intersection(imageRect);
        if (!filterRect.IsEmpty())
            filterRect.Offset(Vector2<int>(-imageRect.left, -imageRect.top));
    }

    record.imageSize = Point { Narrow(height), Narrow(width) };
    record.planes = static_cast<int16_t>(document.ColourPlanes() + (transparency ? 1 : 0));
    record.filterRect = NarrowRect(filterRect);
    record.imageMode = static_cast<int16_t>(document.ImageMode());
    record.depth = document.Depth();
    // 16.16 fixed point: 72 pixels per inch becomes 72 × 65536 = 4718592. The clamp to 32767 keeps
    // the product within 32 bits.
    record.imageHRes
        = static_cast<HostFixed>(std::lround(std::clamp(document.resolution, 0.0, 32767.0) * 65536.0));
    record.isFloating = document.floating ? 1 : 0;
    record.floatCoord = Point { Narrow(imageRect.top), Narrow(imageRect.left) };
    record.wholeSize = Point { Narrow(document.Height()), Narrow(document.Width()) };
    record.haveMask = selection ? 1 : 0;
    // A floating selection takes precedence over the transparency and selection cases. Otherwise
    // the case follows from three facts: whether there is a transparency plane, whether it is
    // locked, and whether there is a selection.
    if (document.floating)
        record.filterCase = kFilterCaseFloatingSelection;
    else if (!transparency)
        record.filterCase = selection ? kFilterCaseFlatImageWithSelection : kFilterCaseFlatImageNoSelection;
    else if (!document.transparencyLocked)
        record.filterCase = selection ? kFilterCaseEditableTransparencyWithSelection
                                      : kFilterCaseEditableTransparencyNoSelection;
    else
        record.filterCase = selection ? kFilterCaseProtectedTransparencyWithSelection
                                      : kFilterCaseProtectedTransparencyNoSelection;
    record.background = document.background;
    record.foreground = document.foreground;

    record.inLayerPlanes = static_cast<int16_t>(document.ColourPlanes());
    record.inTransparencyMask = transparency ? 1 : 0;
    record.inLayerMasks = document.HasUserMask() ? 1 : 0;
    record.outLayerPlanes = record.inLayerPlanes;
    // A locked transparency plane is still offered for reading through inTransparencyMask and
    // still counted in planes; it is left out of the output planes alone.
    record.outTransparencyMask = transparency && !document.transparencyLocked ? 1 : 0;
    record.outLayerMasks = record.inLayerMasks;

    record.inputRate = 0x10000;
    record.maskRate = 0x10000;
    record.autoMask = 1;
    record.maxSpace = maxSpace;
    // The block kept by the last FinishRun is offered in every mode, not just RepeatLast. A dead
    // handle is replaced by null.
    record.parameters
        = keptParameters != nullptr && handles.IsLive(keptParameters) ? keptParameters : nullptr;

    // FinishRun releases the descriptor of a completed run, so a live one here comes from a record
    // that was built without being finished. It has to go before the struct is reset, or its
    // handle would be lost.
    if (descriptorParameters.descriptor != nullptr && handles.IsLive(descriptorParameters.descriptor))
        handles.Dispose(descriptorParameters.descriptor);
    descriptorParameters = DescriptorParameters {};
    const bool played = mode == RunMode::Played || mode == RunMode::PlayedWithDialogs;
    // Interactive and PlayedWithDialogs ask for dialogs; Played and RepeatLast run silently.
    // Whether a descriptor is attached is decided separately by played, so PlayedWithDialogs gets
    // both.
    descriptorParameters.playInfo = mode == RunMode::Interactive || mode == RunMode::PlayedWithDialogs
        ? kPlayInfoDisplayDialogs
        : kPlayInfoSilent;
    if (played)
        descriptorParameters.descriptor = handles.NewHandleWithBytes(SerializeDescriptor(descriptor));
    playingAction = played;
    record.descriptorParameters = &descriptorParameters;

    // Resetting the struct also clears PluginUsing32BitCoordinates, so the plug-in has to opt in
    // again after each build. Without bigDocument the record's pointer stays null.
    if (document.bigDocument) {
        bigDocument = BigDocumentInfo {};
        bigDocument.imageSize32 = VPoint { height, width };
        bigDocument.filterRect32 = WideRect(filterRect);
        bigDocument.floatCoord32 = VPoint { imageRect.top, imageRect.left };
        bigDocument.wholeSize32 = VPoint { document.Height(), document.Width() };
        record.bigDocumentData = &bigDocument;
    }
    BuildChannelLists();
    record.documentInfo = &documentInfo;

    record.abortProc = TestAbortEntry;
    record.progressProc = ProgressEntry;
    record.advanceState = AdvanceStateEntry;
    record.handleProcs = &handleProcs;
    record.bufferProcs = &bufferProcs;
    record.propertyProcs = &propertyProcs;
    record.colorServices = ColorServicesEntry;
    record.displayPixels = DisplayPixelsEntry;
    record.channelPortProcs = &channelPortProcs;
    record.sSPBasic = &basicSuite;

    // Runs last, so the test sees the finished record and nothing here overwrites its changes. It
    // applies to the rebuild in SwitchDocument as well as to runs.
    if (adjustRecord)
        adjustRecord(record);
}

// The host offers the wide fields and the plug-in accepts them by setting the flag. Both are
// needed before the 32-bit values count.
bool FakeHost::Using32Bit() const
{
    return record.bigDocumentData != nullptr && record.bigDocumentData->PluginUsing32BitCoordinates != 0;
}

VRect FakeHost::ReadRect(const Rect& narrow, const VRect& wide) const
{
    if (Using32Bit())
        return wide;
    return VRect { narrow.top, narrow.left, narrow.bottom, narrow.right };
}

// ---- Runs

FilterRecord* FakeHost::PrepareRecord(RunMode mode, const DescriptorContent& descriptor)
{
    // The order matters: pixels from an earlier call are settled first, then the document is
    // copied as the state to return to, and the record is built afterwards. Replacing the record
    // before taking the buffers back would lose what it says about them.
    TakeBackBuffers();
    snapshot = document;
    inRun = true;
    calls.clear();
    BuildRecord(mode, descriptor);
    return &record;
}

// Makes one call into the plug-in. The record and pluginData are passed by address, so whatever
// the plug-in stores in pluginData is there at the next call and in later runs. A plug-in that
// does not write its result leaves initialResult standing.
int16_t FakeHost::CallSelector(int16_t selector, int16_t initialResult)
{
    if (entry == nullptr)
        throw std::logic_error("No plug-in is loaded");
    // Runs before inCall is set, so work the test does here does not count as happening inside the
    // plug-in.
    if (beforeSelector)
        beforeSelector(selector);
    int16_t result = initialResult;
    inCall = true;
    entry(selector, &record, &pluginData, &result);
    inCall = false;
    calls.push_back(SelectorCall { selector, result });
    return result;
}

FakeHost::RunOutcome FakeHost::Run(RunMode mode, const DescriptorContent& descriptor)
{
    PrepareRecord(mode, descriptor);
    int16_t result = CallSelector(kFilterSelectorPrepare);
    // A failure in Prepare or Start ends the run without a Finish call. Once Start has succeeded,
    // every way out of the loop below leads to Finish.
    if (result != 0)
        return FinishRun(result);
    result = CallSelector(kFilterSelectorStart);
    if (result != 0)
        return FinishRun(result);
    // Each round settles the last call's buffers, looks for a new request in the record, serves it
    // and calls Continue. A plug-in that asks for two tiles in turn gets Start, Continue,
    // Continue, Finish; one that leaves no request after Start goes straight to Finish.
    for (;;) {
        // Pixels written during the last call are taken back when it returns.
        TakeBackBuffers();
        if (!AnyRequest())
            break;
        const HostError served = Serve();
        // A request that could not be served becomes the run's result, and Continue is skipped
        // because there is nothing for the plug-in to work on.
        if (served != kHostNoError) {
            result = served;
            break;
        }
        result = CallSelector(kFilterSelectorContinue);
        if (result != 0) {
            TakeBackBuffers();
            break;
        }
    }
    const int16_t finished = CallSelector(kFilterSelectorFinish);
    // The earlier error wins; Finish's own result counts only when the loop ended without one.
    return FinishRun(result != 0 ? result : finished);
}

FakeHost::RunOutcome FakeHost::FinishRun(int16_t result)
{
    RunOutcome outcome;
    outcome.result = result;
    // Counted before TakeBackBuffers, which drops the buffers and would make this 0.
    outcome.buffersLeft = OutstandingBuffers();
    TakeBackBuffers();

    // A dead handle must not become keptParameters, since the next BuildRecord and ParameterBlock
    // rely on it.
    if (record.parameters != nullptr && !handles.IsLive(record.parameters)) {
        Violation("the record's parameter block was disposed of but left in the record");
        record.parameters = nullptr;
    }
    // BuildRecord put the kept block into the record, so an unchanged pointer is fine, and so is a
    // new one if the old block was disposed of. What is reported is an old block still live after
    // the record stopped pointing to it.
    if (keptParameters != nullptr && keptParameters != record.parameters && handles.IsLive(keptParameters))
        Violation("the old parameter block was replaced without being disposed of");
    // Kept whatever the result, so a failed or cancelled run can also change the block the next
    // run sees.
    keptParameters = record.parameters;

    recorded.reset();
    if (HostHandle descriptor = descriptorParameters.descriptor) {
        DescriptorContent content;
        // Liveness is tested before the bytes are read. The two branches below then tell a
        // disposed handle from a live one whose bytes do not parse.
        if (handles.IsLive(descriptor) && ParseDescriptor(handles.Bytes(descriptor), content))
            recorded = std::move(content);
        else if (!handles.IsLive(descriptor))
            Violation("the descriptor handle was disposed of but left in the record");
        else
            Violation("the descriptor handle holds no descriptor");
        // After the run the descriptor handle belongs to the host, which has its content in
        // recorded. Releasing it and clearing the field keeps Audit from counting it and the next
        // build from touching it.
        if (handles.IsLive(descriptor))
            handles.Dispose(descriptor);
        descriptorParameters.descriptor = nullptr;
    }

    // Pixels written during the run were taken back above, so restoring the snapshot undoes them
    // as well. Without a snapshot, as when PrepareRecord was not called, the document stays as it
    // is.
    if (result != 0 && snapshot)
        document = std::move(*snapshot);
    snapshot.reset();
    inRun = false;
    playingAction = false;
    outcome.calls = calls;
    return outcome;
}

// Empty when no block is kept.
std::vector<uint8_t> FakeHost::ParameterBlock() const
{
    return keptParameters != nullptr ? handles.Bytes(keptParameters) : std::vector<uint8_t>();
}

void FakeHost::RegisterEntry(const std::string& key, DescriptorContent content)
{
    descriptors.Register(key, std::move(content));
}

void FakeHost::DropEntry(const std::string& key)
{
    descriptors.Erase(key);
}

// ---- Procedures

uint8_t FakeHost::TestAbort()
{
    // Counted before the comparison, so polls are numbered from 1. After 4 polls, CancelAtPoll(2)
    // sets cancelPoll to 6: the fifth poll answers 0, the sixth and later ones 1.
    ++abortPolls;
    // Moving cancelPoll to the current poll makes the stop lasting: later polls still answer 1
    // even if the test turns false again. A cancelPoll of 0 means no stop is planned.
    if (cancelTest && cancelTest())
        cancelPoll = abortPolls;
    return cancelPoll > 0 && abortPolls >= cancelPoll ? 1 : 0;
}

void FakeHost::UpdateProgress(int32_t done, int32_t total)
{
    progress.push_back(ProgressCall { done, total });
}

HostError FakeHost::GetProperty(
    uint32_t signature, uint32_t key, int32_t, intptr_t* simple, HostHandle* complex)
{
    // A property the test refused answers just like an unknown one, so a plug-in cannot tell the
    // two apart. The index argument is ignored.
    if (signature != kHostPropertySignature
        || std::find(refusedProperties.begin(), refusedProperties.end(), key) != refusedProperties.end())
        return kHostErrGeneral;
    switch (key) {
    case kPropPlayingAction:
        if (simple == nullptr)
            return kHostErrGeneral;
        *simple = playingAction ? 1 : 0;
        return kHostNoError;
    case kPropHostVersion:
        if (simple == nullptr)
            return kHostErrGeneral;
        *simple = hostVersion;
        return kHostNoError;
    case kPropUnicodeDocumentName: {
        if (complex == nullptr)
            return kHostErrGeneral;
        // Two bytes per UTF-16 unit in the machine's byte order, with no terminator: "Untitled-1"
        // gives 20 bytes, and the handle's size is what tells the length. The plug-in must dispose
        // of the handle, or Audit lists it as left.
        std::vector<uint8_t> bytes(document.name.size() * 2);
        std::memcpy(bytes.data(), document.name.data(), bytes.size());
        *complex = handles.NewHandleWithBytes(bytes);
        return *complex != nullptr ? kHostNoError : kHostErrOutOfMemory;
    }
    case kPropHostIdentity: {
        if (complex == nullptr)
            return kHostErrGeneral;
        *complex = handles.NewHandleWithBytes(std::vector<uint8_t>(hostIdentity.begin(), hostIdentity.end()));
        return *complex != nullptr ? kHostNoError : kHostErrOutOfMemory;
    }
    default:
        return kHostErrGeneral;
    }
}

HostError FakeHost::SetProperty(uint32_t signature, uint32_t key, int32_t, intptr_t simple, HostHandle)
{
    // The watch cursor is the one property that can be set. Each value is appended, so a test can
    // check that the cursor was switched on and off in order.
    if (signature != kHostPropertySignature || key != kPropWatchCursor
        || std::find(refusedProperties.begin(), refusedProperties.end(), key) != refusedProperties.end())
        return kHostErrGeneral;
    watchCursor.push_back(static_cast<int>(simple));
    return kHostNoError;
}

HostError FakeHost::DisplayPixels(
    const PSPixelMap* source, const VRect* sourceRect, int32_t row, int32_t column, void* target)
{
    // Recorded before the error and argument checks, so DisplayCalls() also shows calls that were
    // then refused.
    if (sourceRect != nullptr)
        displayCalls.push_back(DisplayCall { *sourceRect, row, column });
    if (displayError != kHostNoError)
        return displayError;
    auto* to = static_cast<DisplayPixelsTarget*>(target);
    if (source == nullptr || sourceRect == nullptr || to == nullptr || source->baseAddr == nullptr
        || to->pixels == nullptr)
        return kHostErrGeneral;
    const VRect& b = source->bounds;
    const VRect& r = *sourceRect;
    // Widths and offsets are computed in 64 bits, so extreme 32-bit bounds cannot overflow the
    // checks.
    const int64_t width = int64_t(b.right) - b.left;
    // Accepts 8-bit samples whose rows hold the full width, a source rectangle inside the pixel
    // map, and a target with at least 4 bytes per pixel. A map 100 wide with colBytes 3 thus needs
    // rowBytes of 300 or more.
    if (source->planeBytes != 1 || source->colBytes < 1 || width < 0
        || source->rowBytes < width * source->colBytes || r.left < b.left || r.top < b.top
        || r.right > b.right || r.bottom > b.bottom || to->width < 0 || to->height < 0
        || to->rowBytes < int64_t(to->width) * 4)
        return kHostErrGeneral;
    // With fewer than three bytes per pixel there is no green or blue to read, so the first sample
    // serves for all three whatever the image mode says.
    const bool gray = source->imageMode == kImageModeGrayScale || source->colBytes < 3;
    const auto* base = static_cast<const uint8_t*>(source->baseAddr);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int64_t pictureRow = int64_t(row) + (y - r.top);
        // Rows and columns that fall outside the target are skipped, not refused, so a preview may
        // hang over any edge, including at negative positions.
        if (pictureRow < 0 || pictureRow >= to->height)
            continue;
        uint8_t* line = to->pixels + (int64_t(to->height) - 1 - pictureRow) * to->rowBytes;
        for (int32_t x = r.left; x < r.right; ++x) {
            const int64_t pictureColumn = int64_t(column) + (x - r.left);
            if (pictureColumn < 0 || pictureColumn >= to->width)
                continue;
            const uint8_t* p
                = base + int64_t(y - b.top) * source->rowBytes + int64_t(x - b.left) * source->colBytes;
            const uint8_t red = p[0];
            const uint8_t green = gray ? p[0] : p[1];
            const uint8_t blue = gray ? p[0] : p[2];
            uint8_t* d = line + pictureColumn * 4;
            // Opaque, with red and blue swapped: the stand-in's "display correction".
            d[0] = 255;
            d[1] = blue;
            d[2] = green;
            d[3] = red;
        }
    }
    return kHostNoError;
}

// Moves no pixels. It notes the request and reports the whole rectangle as written, so the caller
// sees success while its destination stays untouched.
HostError FakeHost::ReadPortPixels(bool throughSuite, const VRect* writeRect, VRect* wroteRect)
{
    portReads.push_back(PortRead { throughSuite, writeRect ? *writeRect : VRect {} });
    if (wroteRect != nullptr && writeRect != nullptr)
        *wroteRect = *writeRect;
    return kHostNoError;
}

// ---- Suites

SuiteError FakeHost::AcquireSuite(const char* name, int32_t version, const void** suite)
{
    if (name == nullptr || suite == nullptr)
        return kHostErrGeneral;
    const std::pair<std::string, int32_t> key(name, version);
    // Refusals are matched on name and version together, so a test can take away one version and
    // leave another.
    if (refusedSuites.count(key))
        return kHostErrGeneral;
    const std::string n(name);
    const void* table = nullptr;
    // Versions 2 and 3 share one table, but the counts below are kept per version, so a plug-in
    // must release the version it acquired.
    if (n == kChannelPortsSuiteName && (version == 2 || version == 3))
        table = &kChannelPortsSuite;
    else if (n == kDescriptorRegistrySuiteName && version == 1)
        table = &kRegistrySuite;
    else if (n == kActionDescriptorSuiteName && version == 2)
        table = &kActionDescriptorSuite;
    else if (n == kHandleSuiteName && version == 2)
        table = &kHandleSuite;
    else if (n == kColorSpaceSuiteName && version == 1)
        table = &kColorSpaceSuite;
    else if (n == kZStringSuiteName && version == 1)
        table = &kZStringSuite;
    if (table == nullptr)
        return kHostErrGeneral;
    // Counted only on success; a refused suite needs no release.
    ++acquired[key];
    *suite = table;
    return kHostNoError;
}

SuiteError FakeHost::ReleaseSuite(const char* name, int32_t version)
{
    if (name == nullptr)
        return kHostErrGeneral;
    const std::pair<std::string, int32_t> key(name, version);
    // Refusing the surplus release keeps the released count from passing the acquired one, so the
    // difference Audit computes stays at zero or above.
    if (Acquisitions(name, version) - Releases(name, version) <= 0) {
        Violation(std::string("released the suite \"") + name + "\" version " + std::to_string(version)
            + " more often than it was acquired");
        return kHostErrGeneral;
    }
    ++released[key];
    return kHostNoError;
}

SuiteError FakeHost::RegistryGet(const char* key, HostDescriptor* descriptor)
{
    if (key == nullptr || descriptor == nullptr)
        return kHostErrGeneral;
    *descriptor = nullptr;
    // Set through SetRegistryGetError; the descriptor has already been cleared, so the caller gets
    // the error and null.
    if (registryGetError != 0)
        return registryGetError;
    // A key that is not registered is no error: the call succeeds and the descriptor stays null,
    // so a caller has to check the pointer too. A found entry yields a new descriptor, which Audit
    // counts until it is released.
    if (const DescriptorContent* content = descriptors.Registered(key))
        *descriptor = descriptors.Make(*content);
    return kHostNoError;
}

int FakeHost::Acquisitions(const std::string& name, int32_t version) const
{
    // Uses find because operator[] would add an entry and is not available on a const map.
    const auto found = acquired.find({ name, version });
    return found != acquired.end() ? found->second : 0;
}

int FakeHost::Releases(const std::string& name, int32_t version) const
{
    const auto found = released.find({ name, version });
    return found != released.end() ? found->second : 0;
}

// ---- What happened

void FakeHost::Violation(std::string text)
{
    violations.push_back(std::move(text));
}

std::string FakeHost::Audit() const
{
    std::ostringstream report;
    for (HostHandle handle : handles.LiveHandles()) {
        // These handles belong to the record or the host between runs and are released later, so
        // they are not leaks of the plug-in.
        if (handle == record.parameters || handle == keptParameters
            || handle == descriptorParameters.descriptor)
            continue;
        report << "a handle of " << handles.Bytes(handle).size() << " bytes was left\n";
    }
    if (const size_t buffers = handles.LiveBufferCount())
        report << buffers << " buffer(s) were left\n";
    if (const size_t live = descriptors.LiveDescriptors())
        report << live << " descriptor(s) were left\n";
    if (const size_t live = descriptors.LiveZStrings())
        report << live << " ZString(s) were left\n";
    for (const auto& entry : acquired) {
        // Two acquisitions and one release leave 1 held. Walking acquired is enough, as
        // ReleaseSuite refuses a release that has no acquisition.
        const int held = entry.second - Releases(entry.first.first, entry.first.second);
        if (held > 0)
            report << "the suite \"" << entry.first.first << "\" version " << entry.first.second
                   << " is held " << held << " time(s)\n";
    }
    for (const std::string& problem : handles.Problems())
        report << problem << "\n";
    for (const std::string& problem : descriptors.Problems())
        report << problem << "\n";
    return report.str();
}
