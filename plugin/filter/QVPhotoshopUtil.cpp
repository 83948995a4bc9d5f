// Filter-record utilities: rectangles, requests, planes, filter cases, handles and host facts.
#include "plugin/filter/QVPhotoshopUtil.h"

#include "plugin/filter/BigDocument.h"
#include "plugin/filter/HostGlobals.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// The rates are 16.16 fixed point, so 0x10000 is 1.0: one sample for each image pixel.
constexpr HostFixed kRateOne = 0x10000;
constexpr const char* kNewLayerAutomationEntry = "13EA872F-9089-4cda-B2A0-C3E62A4EF52B";

// Reads gFilterRecord anew on each call, so the functions here keep no record from one selector
// call to the next. A call outside a selector ends in an exception instead of a null dereference.
// The reference is good only as long as the host's record is.
FilterRecord& Current()
{
    if (gFilterRecord == nullptr)
        throw std::runtime_error("No filter record is current");
    return *gFilterRecord;
}

// The counterpart of Current() for functions that are handed a record: they throw on null too, but
// do not need gFilterRecord to be set.
const FilterRecord* CheckedRecord(const FilterRecord* record)
{
    if (record == nullptr)
        throw std::runtime_error("No filter record");
    return record;
}

// Colour planes of an image mode when the host reports no plane counts: the guess, and the
// planes the mode itself has (0 for 8-bit multichannel, whose count is the record's planes).
int ModeColourGuess(const FilterRecord& record)
{
    switch (record.imageMode) {
    case kImageModeGrayScale:
    case kImageModeDuotone:
        return 1;
    case kImageModeCMYKColor:
        return 4;
    case kImageModeMultichannel:
        // Multichannel has no fixed number of colours, so the record's own plane count has to
        // serve.
        return record.planes;
    default:
        return 3;
    }
}

int ModeColourPlanes(int imageMode)
{
    switch (imageMode) {
    case kImageModeGrayScale:
    case kImageModeDuotone:
        return 1;
    case kImageModeCMYKColor:
        return 4;
    case kImageModeMultichannel:
        return 0;
    default:
        return 3;
    }
}

// Layer-mask planes are left out; the WithLayerMask functions add them. For example 3 layer
// planes, 1 transparency plane and 0 others give 4. A sum of 0 means the host gave no breakdown,
// and InputChannels then falls back to planes.
int InputPlaneSum(const FilterRecord& r)
{
    return r.inLayerPlanes + r.inTransparencyMask + r.inNonLayerPlanes;
}

int OutputPlaneSum(const FilterRecord& r)
{
    return r.outLayerPlanes + r.outTransparencyMask + r.outNonLayerPlanes;
}

Vector2<int> ToVector(const VPoint& p)
{
    // The host's points name the vertical part v and the horizontal part h, so x has to come from
    // h.
    return Vector2<int>(p.h, p.v);
}

bool RecordHasProperties(const FilterRecord& record)
{
    return record.propertyProcs != nullptr;
}

} // namespace

// ---- Result codes

QVResult QVPhotoshopUtil::HostResultToQVResult(int hostResult)
{
    // The first four codes are already QVResult values and pass through unchanged, so mapping a
    // result twice does no harm: -128 becomes 1 and stays 1, -12100 becomes -108 and stays -108.
    switch (hostResult) {
    case 0:
    case 1:
    case -1:
    case -108:
        return QVResult(hostResult);
    case kHostErrOutOfScratch:
        return QVResult(QVResult::kOutOfMemory);
    case kHostErrUserCanceled:
        return QVResult(QVResult::kAborted);
    default:
        return QVResult(QVResult::kFailed);
    }
}

// ---- Rectangles and points

IntRect QVPhotoshopUtil::RectToIntRect(const Rect& rect)
{
    return IntRect(rect.left, rect.top, rect.right, rect.bottom);
}

void QVPhotoshopUtil::RectToIntRect(const Rect& rect, IntRect& out)
{
    out = RectToIntRect(rect);
}

IntRect QVPhotoshopUtil::PS_Rect_to_QV_Rect(Rect rect)
{
    return RectToIntRect(rect);
}

// Both pointers are dereferenced without a test, so neither may be null.
void QVPhotoshopUtil::PS_Rect_to_QV_Rect(const Rect* rect, IntRect* out)
{
    *out = RectToIntRect(*rect);
}

void QVPhotoshopUtil::PS_Rect_to_QV_Rect(const Rect& rect, IntRect& out)
{
    out = RectToIntRect(rect);
}

void QVPhotoshopUtil::IntRectToRect(const IntRect& rect, Rect& out)
{
    // PS_Set_Rect takes top before left and bottom before right, unlike IntRect's constructor. The
    // casts drop the high bits without any report: an edge of 40000 arrives as -25536. Coordinates
    // beyond 32767 have to travel as a VRect.
    PS_Set_Rect(&out, static_cast<int16_t>(rect.top), static_cast<int16_t>(rect.left),
        static_cast<int16_t>(rect.bottom), static_cast<int16_t>(rect.right));
}

void QVPhotoshopUtil::QV_Rect_to_PS_Rect(const IntRect* rect, Rect* out)
{
    IntRectToRect(*rect, *out);
}

void QVPhotoshopUtil::QV_Rect_to_PS_Rect(const IntRect& rect, Rect& out)
{
    IntRectToRect(rect, out);
}

VRect QVPhotoshopUtil::IntRectToVRect(const IntRect& rect)
{
    // The fields are filled by position, so the order top, left, bottom, right must follow VRect's
    // declaration; swapping two of them would still compile.
    return VRect { rect.top, rect.left, rect.bottom, rect.right };
}

IntRect QVPhotoshopUtil::VRectToIntRect(const VRect& rect)
{
    return IntRect(rect.left, rect.top, rect.right, rect.bottom);
}

VPoint QVPhotoshopUtil::IntVector2ToVPoint(const Vector2<int>& point)
{
    // Filled by position as well, the vertical part first.
    return VPoint { point.y, point.x };
}

Vector2<int> QVPhotoshopUtil::VPointToIntVector2(const VPoint& point)
{
    return ToVector(point);
}

void QVPhotoshopUtil::PS_Set_Rect(Rect* rect, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
}

// ---- The record's sizes and rectangles

Vector2<int> QVPhotoshopUtil::GetImageSize()
{
    return ToVector(BigDocument::GetImageSize(&Current()));
}

Vector2<int> QVPhotoshopUtil::GetFloatCoord()
{
    return ToVector(BigDocument::GetFloatCoord(&Current()));
}

Vector2<int> QVPhotoshopUtil::GetWholeSize()
{
    return ToVector(BigDocument::GetWholeSize(&Current()));
}

IntRect QVPhotoshopUtil::GetFilterRect()
{
    return VRectToIntRect(BigDocument::GetFilterRect(&Current()));
}

IntRect QVPhotoshopUtil::GetInRect()
{
    return VRectToIntRect(BigDocument::GetInRect(&Current()));
}

IntRect QVPhotoshopUtil::GetOutRect()
{
    return VRectToIntRect(BigDocument::GetOutRect(&Current()));
}

IntRect QVPhotoshopUtil::GetMaskRect()
{
    return VRectToIntRect(BigDocument::GetMaskRect(&Current()));
}

void QVPhotoshopUtil::SetInRect(const IntRect& rect)
{
    BigDocument::SetInRect(&Current(), IntRectToVRect(rect));
}

void QVPhotoshopUtil::SetOutRect(const IntRect& rect)
{
    BigDocument::SetOutRect(&Current(), IntRectToVRect(rect));
}

void QVPhotoshopUtil::SetMaskRect(const IntRect& rect)
{
    BigDocument::SetMaskRect(&Current(), IntRectToVRect(rect));
}

void QVPhotoshopUtil::SetMaskRectEmpty()
{
    // Left and right are the same value, and so are top and bottom, so the area is zero while the
    // position stays that of the filter rectangle: a corner at left 10, top 20 gives (10, 20, 10,
    // 20).
    const Rect& filter = Current().filterRect;
    SetMaskRect(IntRect(filter.left, filter.top, filter.left, filter.top));
}

void QVPhotoshopUtil::Enable32BitCoordinates()
{
    FilterRecord& record = Current();
    // The flag is only ever set here, so repeated calls are harmless; without bigDocumentData the
    // record is left as it was.
    if (record.bigDocumentData != nullptr)
        record.bigDocumentData->PluginUsing32BitCoordinates = 1;
}

IntRect QVPhotoshopUtil::LayerArea()
{
    const Vector2<int> size = GetImageSize();
    return IntRect(0, 0, size.x, size.y);
}

IntRect QVPhotoshopUtil::DocumentArea()
{
    const Vector2<int> size = GetWholeSize();
    return IntRect(0, 0, size.x, size.y);
}

IntRect QVPhotoshopUtil::SelectionBoundingBox(const QVImageBuffer* mask)
{
    // Both answers are in the host's image coordinates. QVCopyMask also leaves no mask when it
    // fails, so a caller must look at its result code before taking a null mask to mean that there
    // is no selection.
    return mask != nullptr ? mask->bounds : GetFilterRect();
}

void QVPhotoshopUtil::Actual_Image_Size(const FilterRecord* record, IntRect* out)
{
    const FilterRecord& r = *CheckedRecord(record);
    // For a floating selection imageSize is the size of the floating piece, so the size of the
    // image around it has to come from wholeSize.
    const Point& size = r.isFloating ? r.wholeSize : r.imageSize;
    out->Set(0, 0, size.h, size.v);
}

void QVPhotoshopUtil::Actual_Filter_Rect(const FilterRecord* record, IntRect* out)
{
    const FilterRecord& r = *CheckedRecord(record);
    if (r.isFloating) {
        // floatCoord is the top-left corner and imageSize the extent: a corner at h 30, v 40 with
        // a size of 100 by 50 gives (30, 40, 130, 90). The sums are made in 32 bits, so 32000 +
        // 1000 stays 33000 and does not wrap.
        const int32_t left = r.floatCoord.h;
        const int32_t top = r.floatCoord.v;
        out->Set(left, top, left + r.imageSize.h, top + r.imageSize.v);
    } else {
        *out = RectToIntRect(r.filterRect);
    }
}

// The output rectangle is not written, so a caller must have given it a value beforehand.
void QVPhotoshopUtil::Previewable_Area(const FilterRecord*, IntRect*, Filter*) { }

// ---- Requests

void QVPhotoshopUtil::ClearImageRequests()
{
    FilterRecord& record = Current();
    // Through the 32-bit aware setters: a host reading the 32-bit rectangles would otherwise
    // go on serving the last request.
    SetInRect(IntRect());
    // A rate left over from a scaled read would also apply to the next request. StillWorking
    // relies on this reset, because it sets a rectangle but no rate.
    record.inputRate = kRateOne;
    SetOutRect(IntRect());
    SetMaskRectEmpty();
    record.maskRate = kRateOne;
}

void QVPhotoshopUtil::StillWorking()
{
    // The clearing has to come first: it empties the input rectangle, and run last it would wipe
    // out the one-pixel request below. This function only fills in the record; the host acts on it
    // at the next advanceState.
    ClearImageRequests();
    FilterRecord& record = Current();
    // The plane range is inclusive, so low 0 and high 0 ask for exactly one plane.
    record.inLoPlane = 0;
    record.inHiPlane = 0;
    SetInRect(IntRect(0, 0, 1, 1));
}

int16_t QVPhotoshopUtil::SafeAdvanceState()
{
    FilterRecord& record = Current();
    // The code goes back unmapped, so a caller that works with QVResult has to pass it through
    // HostResultToQVResult.
    if (record.advanceState == nullptr)
        return kHostErrGeneral;
    return record.advanceState();
}

// ---- Planes and pixel organisation

int QVPhotoshopUtil::BytesPerChannel()
{
    const int32_t depth = Current().depth;
    // Depth 0 is taken as 8 bits per channel, in step with BitsPerChannel; a depth of 16 gives 2
    // bytes and 32 gives 4.
    return depth == 0 ? 1 : depth / 8;
}

int QVPhotoshopUtil::BitsPerChannel()
{
    const int32_t depth = Current().depth;
    return depth == 0 ? 8 : depth;
}

int QVPhotoshopUtil::InputChannels()
{
    return InputChannels(&Current());
}

int QVPhotoshopUtil::InputChannels(const FilterRecord* record)
{
    const FilterRecord& r = *CheckedRecord(record);
    const int sum = InputPlaneSum(r);
    return sum != 0 ? sum : r.planes;
}

int QVPhotoshopUtil::OutputChannels()
{
    return OutputChannels(&Current());
}

int QVPhotoshopUtil::OutputChannels(const FilterRecord* record)
{
    const FilterRecord& r = *CheckedRecord(record);
    const int sum = OutputPlaneSum(r);
    return sum != 0 ? sum : r.planes;
}

int QVPhotoshopUtil::InputChannelsWithLayerMask()
{
    const FilterRecord& r = Current();
    const int sum = InputPlaneSum(r);
    // The mask planes are added after the fallback, so they count on top of planes too: a sum of 4
    // with one layer mask gives 5.
    return (sum != 0 ? sum : r.planes) + r.inLayerMasks + r.inInvertedLayerMasks;
}

int QVPhotoshopUtil::OutputChannelsWithLayerMask()
{
    const FilterRecord& r = Current();
    const int sum = OutputPlaneSum(r);
    return (sum != 0 ? sum : r.planes) + r.outLayerMasks + r.outInvertedLayerMasks;
}

int QVPhotoshopUtil::ColorChannels()
{
    const FilterRecord& r = Current();
    // Transparency is left out on purpose of the count, because InputOrganization passes alpha
    // separately; including it would count that plane twice.
    const int sum = r.inLayerPlanes + r.inNonLayerPlanes;
    return sum != 0 ? sum : ModeColourGuess(r);
}

int QVPhotoshopUtil::ColorChannelsWithLayerMask()
{
    const FilterRecord& r = Current();
    // Here the masks are part of the sum that is tested, so the guess by image mode is used only
    // when the mask counts are 0 as well, and nothing is added to it.
    const int sum = r.inLayerPlanes + r.inLayerMasks + r.inInvertedLayerMasks + r.inNonLayerPlanes;
    return sum != 0 ? sum : ModeColourGuess(r);
}

int QVPhotoshopUtil::Color_Channels_Guess()
{
    return ModeColourGuess(Current());
}

bool QVPhotoshopUtil::In_Alpha(const FilterRecord* record)
{
    const FilterRecord& r = *CheckedRecord(record);
    // As soon as the host reports any planes, the transparency count alone decides, and it has to
    // be exactly 1.
    if (InputPlaneSum(r) != 0 || r.planes != 0)
        return r.inTransparencyMask == 1;
    return InputChannels(&r) - ModeColourPlanes(r.imageMode) == 1;
}

bool QVPhotoshopUtil::Out_Alpha(const FilterRecord* record)
{
    const FilterRecord& r = *CheckedRecord(record);
    if (OutputPlaneSum(r) != 0 || r.planes != 0)
        return r.outTransparencyMask == 1;
    return OutputChannels(&r) - ModeColourPlanes(r.imageMode) == 1;
}

bool QVPhotoshopUtil::InOpacity()
{
    return In_Alpha(&Current());
}

bool QVPhotoshopUtil::HasOpacity()
{
    // Looks at the output planes, where InOpacity looks at the input planes. The two can differ,
    // and both organisation functions below take their alpha from this one.
    return Out_Alpha(&Current());
}

bool QVPhotoshopUtil::HasLayerMask()
{
    const FilterRecord& r = Current();
    return r.inLayerMasks == 1 || r.inInvertedLayerMasks == 1;
}

bool QVPhotoshopUtil::IsLayerMask()
{
    return false;
}

ColorSpace QVPhotoshopUtil::Space()
{
    return ImageModeToPixelOrgSpace(Current().imageMode);
}

ColorSpace QVPhotoshopUtil::ImageModeToPixelOrgSpace(int imageMode)
{
    // The deeper variants of a mode share the space of the 8-bit one, since sample depth is
    // reported by BytesPerChannel. A mode without a case, multichannel among them, is treated as
    // RGB.
    switch (imageMode) {
    case kImageModeGrayScale:
    case kImageModeGray16:
    case kImageModeGray32:
        return ColorSpace::Gray;
    case kImageModeCMYKColor:
    case kImageModeCMYK64:
        return ColorSpace::CMYK;
    case kImageModeDuotone:
    case kImageModeDuotone16:
        return ColorSpace::Duotone;
    case kImageModeLabColor:
    case kImageModeLab48:
        return ColorSpace::Lab;
    default:
        return ColorSpace::RGB;
    }
}

PixelOrganization QVPhotoshopUtil::InputOrganization()
{
    // Three colour planes in RGB mode with an output transparency plane give RGB, 3, true: the
    // channel count excludes alpha.
    return PixelOrganization(Space(), ColorChannels(), HasOpacity());
}

PixelOrganization QVPhotoshopUtil::InputOrganizationWithLayerMask()
{
    return PixelOrganization(Space(), ColorChannelsWithLayerMask(), HasOpacity());
}

// ---- Filter cases

bool QVPhotoshopUtil::FilteringEntireImage()
{
    const FilterRecord& r = Current();
    switch (r.filterCase) {
    case kFilterCaseFlatImageNoSelection:
    case kFilterCaseEditableTransparencyNoSelection:
    case kFilterCaseProtectedTransparencyNoSelection:
        return true;
    case kFilterCaseFlatImageWithSelection:
    case kFilterCaseEditableTransparencyWithSelection:
    case kFilterCaseProtectedTransparencyWithSelection:
        // The filter case promises a selection, but without a mask from the host there is nothing
        // to limit the filter, so the whole image counts.
        return !r.haveMask;
    default:
        return false;
    }
}

bool QVPhotoshopUtil::BackgroundNoSelection()
{
    return Current().filterCase == kFilterCaseFlatImageNoSelection;
}

bool QVPhotoshopUtil::BackgroundLayer()
{
    const int16_t c = Current().filterCase;
    return c == kFilterCaseFlatImageNoSelection || c == kFilterCaseFlatImageWithSelection;
}

bool QVPhotoshopUtil::SelectionExists()
{
    const int16_t c = Current().filterCase;
    // Goes by the filter case alone and ignores haveMask. With a selection case and no mask, both
    // this and FilteringEntireImage are true.
    return c == kFilterCaseFlatImageWithSelection || c == kFilterCaseEditableTransparencyWithSelection
        || c == kFilterCaseProtectedTransparencyWithSelection;
}

bool QVPhotoshopUtil::LayerWithoutSelection()
{
    const int16_t c = Current().filterCase;
    // A flat image without a selection is not included; BackgroundNoSelection answers for that.
    return c == kFilterCaseEditableTransparencyNoSelection
        || c == kFilterCaseProtectedTransparencyNoSelection;
}

// ---- Handles and buffer memory

HostHandle QVPhotoshopUtil::HostNewHandle(int32_t size)
{
    const HandleProcs* procs = Current().handleProcs;
    // Null stands both for a missing procedure and for a host that made no handle. A handle that
    // does come back belongs to the caller, who releases it with HostDisposeHandle.
    if (procs == nullptr || procs->newProc == nullptr)
        return nullptr;
    return procs->newProc(size);
}

char* QVPhotoshopUtil::HostLockHandle(HostHandle handle, bool moveHigh)
{
    const HandleProcs* procs = Current().handleProcs;
    if (procs == nullptr || procs->lockProc == nullptr)
        return nullptr;
    // Each successful lock needs a HostUnlockHandle, and the pointer should not be used after
    // that.
    return procs->lockProc(handle, moveHigh ? 1 : 0);
}

void QVPhotoshopUtil::HostUnlockHandle(HostHandle handle)
{
    const HandleProcs* procs = Current().handleProcs;
    if (procs != nullptr && procs->unlockProc != nullptr)
        procs->unlockProc(handle);
}

void QVPhotoshopUtil::HostDisposeHandle(HostHandle handle)
{
    const HandleProcs* procs = Current().handleProcs;
    if (procs != nullptr && procs->disposeProc != nullptr)
        procs->disposeProc(handle);
}

int32_t QVPhotoshopUtil::HostGetHandleSize(HostHandle handle)
{
    const HandleProcs* procs = Current().handleProcs;
    // This 0 cannot be told apart from the size of an empty handle.
    if (procs == nullptr || procs->getSizeProc == nullptr)
        return 0;
    return procs->getSizeProc(handle);
}

HostHandle QVPhotoshopUtil::HostCString2Handle(const char* text)
{
    // The terminating zero is counted, so "abc" needs 4 bytes. The text must not be null, as
    // strlen reads it at once.
    const size_t length = std::strlen(text) + 1;
    // Handle sizes are signed 32-bit, so this test must precede the cast below; a longer text
    // would otherwise turn into a wrong or negative size.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return nullptr;
    HostHandle handle = HostNewHandle(static_cast<int32_t>(length));
    if (handle == nullptr)
        return nullptr;
    char* bytes = HostLockHandle(handle, false);
    if (bytes == nullptr)
        return handle;
    std::memcpy(bytes, text, length);
    HostUnlockHandle(handle);
    return handle;
}

bool QVPhotoshopUtil::HostHandleProcsAvailable(const HandleProcs* procs)
{
    // setSizeProc is required as well, although none of the handle functions above calls it.
    return procs != nullptr && procs->newProc != nullptr && procs->disposeProc != nullptr
        && procs->getSizeProc != nullptr && procs->setSizeProc != nullptr && procs->lockProc != nullptr
        && procs->unlockProc != nullptr;
}

int16_t QVPhotoshopUtil::SafeHostAllocateMemory(HostMemory* memory)
{
    const BufferProcs* procs = Current().bufferProcs;
    // The lock procedure is checked before anything is allocated, so no buffer is created that
    // could not then be locked and would be left without an owner.
    if (procs == nullptr || procs->allocateProc == nullptr || procs->lockProc == nullptr)
        return kHostErrGeneral;
    // The caller sets size beforehand; bufferID and data are filled in here. On an error data
    // keeps its earlier value.
    const HostError error = procs->allocateProc(memory->size, &memory->bufferID);
    if (error != kHostNoError)
        return error;
    memory->data = procs->lockProc(memory->bufferID, 0);
    return kHostNoError;
}

void QVPhotoshopUtil::SafeHostFreeMemory(HostBufferID buffer)
{
    const BufferProcs* procs = Current().bufferProcs;
    if (procs == nullptr)
        return;
    // The lock taken by SafeHostAllocateMemory is still held, so it is released before the buffer
    // is freed. The argument is that call's bufferID, not its data pointer.
    if (procs->unlockProc != nullptr)
        procs->unlockProc(buffer);
    if (procs->freeProc != nullptr)
        procs->freeProc(buffer);
}

// ---- Host facts

bool QVPhotoshopUtil::Verify_Host_Capabilities(bool)
{
    const FilterRecord& r = Current();
    // Only the presence of the procedure tables is tested, not the entries inside them, which is
    // why the handle and buffer functions still check each procedure. propertyProcs and
    // descriptorParameters are not required here; the functions that use them cope without.
    return r.handleProcs != nullptr && r.abortProc != nullptr && r.progressProc != nullptr
        && r.bufferProcs != nullptr && r.displayPixels != nullptr && r.advanceState != nullptr
        && r.colorServices != nullptr;
}

bool QVPhotoshopUtil::ShowUserInterface()
{
    const DescriptorParameters* parameters = Current().descriptorParameters;
    return parameters == nullptr || parameters->playInfo == kPlayInfoDisplayDialogs;
}

namespace {

// The registry's answer, asked once per process.
bool gRegistryAsked = false;
bool gAutomationPlugInLoaded = false;

} // namespace

bool QVPhotoshopUtil::OutputOnNewLayerAvailable()
{
    const FilterRecord& record = Current();
    // This question comes before the kept answer because it can change from run to run, while the
    // registry answer does not. Placed after the cache, it would be skipped from the second call
    // on. A property that cannot be read counts as no action playing.
    if (RecordHasProperties(record) && record.propertyProcs->getPropertyProc != nullptr) {
        intptr_t playing = 0;
        const HostError error = record.propertyProcs->getPropertyProc(
            kHostPropertySignature, kPropPlayingAction, 0, &playing, nullptr);
        if (error == kHostNoError && playing != 0)
            return false;
    }
    if (gRegistryAsked)
        return gAutomationPlugInLoaded;
    // Set before the lookup, so every way out below counts as an answer: if the suites are absent,
    // false is kept for later calls too.
    gRegistryAsked = true;
    if (s_SPRegistry == nullptr || s_PSActionDescriptor == nullptr || s_SPRegistry->Get == nullptr)
        return false;
    HostDescriptor descriptor = nullptr;
    const SuiteError error = s_SPRegistry->Get(kNewLayerAutomationEntry, &descriptor);
    // The descriptor's content is not needed, only the fact that one came back. It is released
    // here whatever the error code, and the test below merely compares the pointer with null.
    if (descriptor != nullptr && s_PSActionDescriptor->Free != nullptr)
        s_PSActionDescriptor->Free(descriptor);
    if (error == 0 && descriptor != nullptr)
        gAutomationPlugInLoaded = true;
    return gAutomationPlugInLoaded;
}

void QVPhotoshopUtil::ResetOutputOnNewLayerCacheForTests()
{
    // Both flags go back together, so the next call asks the registry again and starts from false.
    gRegistryAsked = false;
    gAutomationPlugInLoaded = false;
}

void QVPhotoshopUtil::Watch_Cursor_Active(FilterRecord* record, bool active)
{
    const FilterRecord& r = *CheckedRecord(record);
    // The property goes to the record passed in, so this works without a current record. A host
    // that cannot set properties is left alone.
    if (r.propertyProcs == nullptr || r.propertyProcs->setPropertyProc == nullptr)
        return;
    r.propertyProcs->setPropertyProc(kHostPropertySignature, kPropWatchCursor, 0, active ? 0 : 1, nullptr);
}

long QVPhotoshopUtil::GetHostWindowID()
{
    return 0;
}

double QVPhotoshopUtil::GetInputImageResolutionDPI()
{
    // The resolution is 16.16 fixed point: a stored 19660800 divided by 65536 is 300.
    const double resolution = Current().imageHRes / 65536.0;
    // Zero and negative values also end up as 72, so the result is always positive and can be used
    // as a divisor.
    return resolution < 0.01 ? 72.0 : resolution;
}

bool QVPhotoshopUtil::CurrentThreadIsMainThread()
{
    // A fixed answer: no thread is looked up, so it cannot serve as a guard.
    return true;
}

void QVPhotoshopUtil::GetForegroundColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const HostRGBColor& c = Current().foreground;
    // The shift truncates and does not round: 0xFFFF gives 255, and both 0x8000 and 0x80FF give
    // 128.
    red = static_cast<uint8_t>(c.red >> 8);
    green = static_cast<uint8_t>(c.green >> 8);
    blue = static_cast<uint8_t>(c.blue >> 8);
}

void QVPhotoshopUtil::GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const HostRGBColor& c = Current().background;
    red = static_cast<uint8_t>(c.red >> 8);
    green = static_cast<uint8_t>(c.green >> 8);
    blue = static_cast<uint8_t>(c.blue >> 8);
}
