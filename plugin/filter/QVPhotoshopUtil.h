// The filter plug-in's functions over the host's filter record: rectangles, requests, planes,
// filter cases, handles, host facts and the pixel readers.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/Pixel.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"
#include "base/QVResult.h"
#include "base/Vector2.h"
#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <memory>

class Filter;

// Every function works on gFilterRecord (HostGlobals.h), the record of the selector call being
// handled, unless it takes a record; a call without a current record throws std::runtime_error.
// Rectangles and sizes of the record pass through the 32-bit aware accessors (BigDocument.h)
// except where a function says it reads the 16-bit fields. A host procedure the record lacks is
// never called: the function answers as for a host error (-1), or none, or does nothing.
class QVPhotoshopUtil {
public:
    QVPhotoshopUtil() = delete;

    // ---- Result codes
    // A host result as a QVResult: 0, 1, -1 and -108 stay, -12100 gives -108, -128 (the user
    // cancelled in the host) gives 1, any other code -1.
    static QVResult HostResultToQVResult(int hostResult);

    // ---- Rectangles and points: reorder the edges, never change a value. Conversions to the
    // 16-bit Rect keep the low 16 bits of each edge.
    static IntRect RectToIntRect(const Rect& rect);
    static void RectToIntRect(const Rect& rect, IntRect& out);
    static IntRect PS_Rect_to_QV_Rect(Rect rect);
    static void PS_Rect_to_QV_Rect(const Rect* rect, IntRect* out);
    static void PS_Rect_to_QV_Rect(const Rect& rect, IntRect& out);
    static void IntRectToRect(const IntRect& rect, Rect& out);
    static void QV_Rect_to_PS_Rect(const IntRect* rect, Rect* out);
    static void QV_Rect_to_PS_Rect(const IntRect& rect, Rect& out);
    static VRect IntRectToVRect(const IntRect& rect);
    static IntRect VRectToIntRect(const VRect& rect);
    // x is the host's horizontal component, y its vertical one.
    static VPoint IntVector2ToVPoint(const Vector2<int>& point);
    static Vector2<int> VPointToIntVector2(const VPoint& point);
    static void PS_Set_Rect(Rect* rect, int16_t top, int16_t left, int16_t bottom, int16_t right);

    // ---- The record's sizes and rectangles
    static Vector2<int> GetImageSize();
    static Vector2<int> GetFloatCoord();
    static Vector2<int> GetWholeSize();
    static IntRect GetFilterRect();
    static IntRect GetInRect();
    static IntRect GetOutRect();
    static IntRect GetMaskRect();
    static void SetInRect(const IntRect& rect);
    static void SetOutRect(const IntRect& rect);
    static void SetMaskRect(const IntRect& rect);
    // The mask rectangle becomes empty at the top-left corner of the 16-bit filterRect.
    static void SetMaskRectEmpty();
    // Asks for 32-bit coordinates when the host offers them (bigDocumentData present).
    static void Enable32BitCoordinates();
    // (0, 0) to the image size, resp. to the whole size.
    static IntRect LayerArea();
    static IntRect DocumentArea();
    // The bounds of the run's whole-image mask when there is one, else the filter rectangle.
    static IntRect SelectionBoundingBox(const QVImageBuffer* mask);
    // From the 16-bit fields: (0, 0) to wholeSize for a floating selection, else to imageSize.
    static void Actual_Image_Size(const FilterRecord* record, IntRect* out);
    // From the 16-bit fields: a floating selection's rectangle (floatCoord plus imageSize), else
    // filterRect.
    static void Actual_Filter_Rect(const FilterRecord* record, IntRect* out);
    // Does nothing.
    static void Previewable_Area(const FilterRecord* record, IntRect* out, Filter* filter);

    // ---- Requests
    // Empty in and out rectangles, the mask rectangle empty at the filter rectangle's corner
    // (SetMaskRectEmpty), both rates 1.0: the next advanceState hands out nothing.
    static void ClearImageRequests();
    // ClearImageRequests, then plane 0 of the pixel (0, 0) requested, so that a host seeing a
    // request goes on to continue.
    static void StillWorking();
    // The record's advanceState and its raw result; -1 when the host has none.
    static int16_t SafeAdvanceState();

    // ---- Planes and pixel organisation
    // depth / 8 (1 when depth is 0), resp. depth (8 when 0).
    static int BytesPerChannel();
    static int BitsPerChannel();
    // inLayerPlanes + inTransparencyMask + inNonLayerPlanes, or planes when that is 0.
    static int InputChannels();
    static int InputChannels(const FilterRecord* record);
    static int OutputChannels();
    static int OutputChannels(const FilterRecord* record);
    // The same plus the layer-mask planes.
    static int InputChannelsWithLayerMask();
    static int OutputChannelsWithLayerMask();
    // inLayerPlanes + inNonLayerPlanes, or the guess by image mode when that is 0.
    static int ColorChannels();
    static int ColorChannelsWithLayerMask();
    static int Color_Channels_Guess();
    // Whether the input (output) has a transparency plane.
    static bool In_Alpha(const FilterRecord* record);
    static bool Out_Alpha(const FilterRecord* record);
    static bool InOpacity();
    static bool HasOpacity();
    static bool HasLayerMask();
    static bool IsLayerMask();
    static ColorSpace Space();
    static ColorSpace ImageModeToPixelOrgSpace(int imageMode);
    // The host's pixels as the system's format: colour model of the image mode, the colour
    // planes, alpha (from the output side) last.
    static PixelOrganization InputOrganization();
    static PixelOrganization InputOrganizationWithLayerMask();

    // ---- Filter cases
    static bool FilteringEntireImage();
    static bool BackgroundNoSelection();
    static bool BackgroundLayer();
    static bool SelectionExists();
    static bool LayerWithoutSelection();

    // ---- Handles and buffer memory (the record's handleProcs and bufferProcs)
    static HostHandle HostNewHandle(int32_t size);
    static char* HostLockHandle(HostHandle handle, bool moveHigh);
    static void HostUnlockHandle(HostHandle handle);
    static void HostDisposeHandle(HostHandle handle);
    static int32_t HostGetHandleSize(HostHandle handle);
    // A new handle holding text and its terminating zero; none when the host makes none. When
    // the handle cannot be locked it comes back unfilled.
    static HostHandle HostCString2Handle(const char* text);
    static bool HostHandleProcsAvailable(const HandleProcs* procs);

    struct HostMemory {
        int32_t size = 0;
        HostBufferID bufferID = nullptr;
        void* data = nullptr;
    };
    // Allocates size bytes and locks them into data; the host's code on failure, else 0.
    static int16_t SafeHostAllocateMemory(HostMemory* memory);
    // Unlocks, then frees.
    static void SafeHostFreeMemory(HostBufferID buffer);

    // ---- Host facts
    // The record has every procedure a run needs. The argument is not used.
    static bool Verify_Host_Capabilities(bool quiet);
    // No descriptor parameters, or a play that shows dialogs.
    static bool ShowUserInterface();
    // Output on a new layer is possible: the host plays no action ('plip' is 0 or unreadable)
    // and the new-layer automation registered its entry. The registry answer is kept for the
    // life of the process.
    static bool OutputOnNewLayerAvailable();
    // Test seam: forgets the kept registry answer. The entry point cannot reach it.
    static void ResetOutputOnNewLayerCacheForTests();
    // Sets the host's 'wtch' property to 1 when active is false and to 0 when it is true.
    static void Watch_Cursor_Active(FilterRecord* record, bool active);
    static long GetHostWindowID();
    // imageHRes in pixels per inch; 72 when it is below 0.01.
    static double GetInputImageResolutionDPI();
    static bool CurrentThreadIsMainThread();
    // The high byte of each 16-bit component.
    static void GetForegroundColor(uint8_t& red, uint8_t& green, uint8_t& blue);
    static void GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue);

    // ---- Colour services (the record's colorServices procedure)
    // Colour-services spaces 0 to 4 are ColorSpace's; any other gives 666 (unknown).
    static int ColorServicesSpaceToPixelOrgSpace(int space);
    // RGB, HSB, CMYK and Lab keep their numbers; Gray and duotone give Gray; anything else RGB.
    static int16_t PixelOrgSpaceToColorServicesSpace(ColorSpace space);
    static int Color_Space_Channels(int space);
    // The host converts the probe colour (50, 100, 150, 200) from RGB to CMYK. Asked once per
    // process.
    static bool Host_Can_Convert_Colors();
    // The host converts from one of RGB, Gray and CMYK to one of them; probed once per process
    // for all nine pairs. Other spaces: false.
    static bool Host_Can_Convert_Colors(short from, short to);
    // The host's code from colorServices; -1 when the record has none.
    static int16_t SafeColorServices(ColorServicesInfo* info);
    // from = to: unchanged. A pair the host converts: the host's answer (the input when it
    // fails). Otherwise the fallbacks on 0..255 components, where CMYK holds the three inks and
    // black with 255 meaning no ink:
    //   CMYK→Gray k; RGB→Gray (r + g + b + 1) / 3; Gray→CMYK (255, 255, 255, g);
    //   RGB→CMYK (r + 255 − m, g + 255 − m, b + 255 − m, m) with m = max(r, g, b);
    //   Gray→RGB (g, g, g); CMYK→RGB round(c × k / 255) per ink; any other pair unchanged.
    // A fallback writes only the components of its result space.
    static void Convert_Color(short from, const short in[4], short to, short out[4]);
    // Sets pixel to the gray in the pixel's own colour model; T is uint8_t (0..255), uint16_t
    // (0..32768) or float (0..1).
    //   CMYK: the host's Gray to CMYK conversion of the gray as an 8-bit value, scaled back to
    //     T, when the host converted a zero gray for this T (asked once per T per process) and
    //     converts this one; else (0.6 g + 0.4, (g + 1) / 2, (g + 1) / 2, g) with g in 0..1,
    //     the first three at most full scale for the integer types and truncated. Rich black
    //     rather than black ink alone, with full scale meaning no ink.
    //   Lab: (gray, mid-scale, mid-scale) with mid-scale 127, 16384 or 0.5.
    //   Any other model: every colour sample the gray.
    // Only colour samples are written (after a leading alpha); alpha is left alone.
    template <typename T> static void GrayFramebuffer(Pixel<T>& pixel, T gray);
    // Test seam: forgets the probes' answers, those of GrayFramebuffer included.
    static void ResetColorProbesForTests();

    // ---- Pixel reading. Views (owns-data false) show the host's buffer and are valid until
    // the next advanceState; owned images are the caller's.
    // The 16.16 rate of a sampling scale: floor(max(1, scale) × 65536 + 0.5); a scale that is
    // not finite reads at 1 and one beyond 32767 at 32767.
    static HostFixed RateFromScale(double scale);
    // A view of all input planes of rect at scale. Throws as QVResult::ThrowIfNotSucceeded for
    // a host refusal.
    static void Read_Layer(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect, double scale);
    // A one-channel view of the transparency plane (the last input plane) of rect.
    static QVResult RequestInputOpacityChannel(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect);
    // A one-channel 8-bit view of the host's selection mask over rect.
    static QVResult RequestMask(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect);
    // 1: the host's mask is always 8-bit.
    static int MaskBytesPerChannel();
    // Entries of a channel list.
    static int CountChannels(const ReadChannelDesc* list);
    // An owned copy of the whole layer at scale 1, resp. of rect at scale; none when the host
    // refuses, memory runs out, or T is not the host's sample type.
    template <typename T> static std::unique_ptr<Image<T>> ReadCurrentLayer();
    template <typename T>
    static std::unique_ptr<Image<T>> ReadCurrentLayer(const IntRect& rect, double scale);
    // The whole layer at scale (its rectangle zoomed out by the scale's whole part) into image.
    template <typename T>
    static QVResult ReadEntireCurrentLayer(std::shared_ptr<Image<T>>& image, double scale);
    // rect at scale into a new image that replaces image; the record's inputRate is put back.
    template <typename T>
    static QVResult ReadCurrentLayer(const IntRect& rect, std::shared_ptr<Image<T>>& image, double scale);
    static bool ChannelPortsSuiteAvailable();
    static bool ChannelPortsAvailable();
    // One read through the record's channel-port procedure, resp. the channel-ports suite; the
    // host's code, -1 when it offers no such read.
    static int16_t SafeReadPixels(ReadPixelsParameters* parameters);
    static int16_t SafeReadPixels2(ReadPixelsParameters* parameters);
};
