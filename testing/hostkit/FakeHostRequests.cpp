// The stand-in host's request protocol: checking and serving in, out and mask requests, and
// taking written pixels back.
#include "testing/hostkit/FakeHost.h"

#include <cstring>

namespace {

// 1.0 in 16.16 form. At this rate CellOrigin returns the position unchanged, so out requests map
// one to one onto the image.
constexpr HostFixed kRateOne = 0x10000;
// The limit applies to the in, out and mask buffers of one call added together, not to each alone.
// A total of exactly this size is still served.
constexpr uint64_t kLargestBuffer = uint64_t(1) << 30;
// Buffers are filled with this byte before samples are copied in, so whatever it still covers at
// the end of a row is padding.
constexpr uint8_t kPaddingMark = 0xCD;

IntRect ToIntRect(const VRect& r)
{
    return IntRect(r.left, r.top, r.right, r.bottom);
}

// The image position whose sample stands for grid position `position` at a 16.16 rate: the
// top-left sample of its cell.
int64_t CellOrigin(int64_t position, HostFixed rate)
{
    // Widened to 64 bits before multiplying, since a large position times a 16.16 rate does not
    // fit in 32.
    const int64_t scaled = position * int64_t(rate);
    // Rounds down for negative positions too. Position 3 at 0x18000 (1.5) gives 4. Position -1 at
    // 0x8000 (0.5) gives -1 and not 0, so a rectangle starting just left of the image is still
    // seen as outside it.
    return scaled >= 0 ? scaled >> 16 : -((-scaled + 0xFFFF) >> 16);
}

// Every position of rect at rate lands inside area.
bool InsideAtRate(const IntRect& rect, HostFixed rate, const IntRect& area)
{
    // Only the corners need testing, because CellOrigin never decreases as the position grows.
    // That holds for positive rates only, so callers reject the others first. Right and bottom are
    // exclusive, hence the last position is one less.
    return CellOrigin(rect.left, rate) >= area.left && CellOrigin(rect.top, rate) >= area.top
        && CellOrigin(int64_t(rect.right) - 1, rate) < area.right
        && CellOrigin(int64_t(rect.bottom) - 1, rate) < area.bottom;
}

std::string Describe(const IntRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", "
        + std::to_string(r.bottom) + ")";
}

// Row bytes the host hands out: the samples rounded up to whole words, and one word of padding
// that a plug-in stepping by its own idea of a row would read.
uint64_t HostRowBytes(int64_t width, int64_t samples, int64_t sampleBytes)
{
    // Five pixels of three one-byte samples take 15 bytes, rounded up to 16, plus 4 makes 20. A
    // row thus ends in 4 to 7 bytes of padding. Serve lays rows out by this formula and
    // TakeBackBuffers repeats it, so both must change together.
    return (uint64_t(width * samples * sampleBytes) + 3) / 4 * 4 + 4;
}

double ReadRaw(const uint8_t* at, int sampleBytes)
{
    // Sizes other than 1 and 2 are read as a 4-byte float. The copy through memcpy avoids reading
    // a wider type through a byte pointer that may not be aligned for it.
    switch (sampleBytes) {
    case 1:
        return *at;
    case 2: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

void WriteRaw(uint8_t* at, int sampleBytes, double value)
{
    // Mirrors ReadRaw size for size. The integer casts drop any fraction, so the value has to
    // arrive already rounded and in range, as Blend delivers it.
    switch (sampleBytes) {
    case 1:
        *at = static_cast<uint8_t>(value);
        break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default: {
        const float v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    }
}

// old + (new - old) × s / 255; integers rounded to the nearest.
double Blend(double old, double written, int selection, int sampleBytes)
{
    if (sampleBytes == 4)
        return static_cast<float>(old + (written - old) * selection / 255.0);
    // Adding 127, half of 255, before the division rounds to the nearest. Old 100, written 200 and
    // selection 128 give (12700 + 25600 + 127) / 255 = 150. Selection 0 gives back the old value.
    const int64_t a = static_cast<int64_t>(old);
    const int64_t b = static_cast<int64_t>(written);
    return static_cast<double>((a * (255 - selection) + b * selection + 127) / 255);
}

} // namespace

// A position in this list equals the document's own plane number. That is not so for OutputPlanes,
// so the same index can mean different planes in an in and an out request.
std::vector<int> FakeHost::InputPlanes() const
{
    std::vector<int> planes;
    for (int p = 0; p < document.PlaneCount(); ++p)
        planes.push_back(p);
    return planes;
}

std::vector<int> FakeHost::OutputPlanes() const
{
    std::vector<int> planes;
    for (int p = 0; p < document.ColourPlanes(); ++p)
        planes.push_back(p);
    // A locked transparency plane is left out entirely, which moves the user mask down by one.
    // With three colour planes, output index 3 is then the user mask instead of the transparency.
    if (document.TransparencyPlane() >= 0 && !document.transparencyLocked)
        planes.push_back(document.TransparencyPlane());
    if (document.UserMaskPlane() >= 0)
        planes.push_back(document.UserMaskPlane());
    return planes;
}

// One rectangle that is not empty is enough. Without big document data an empty VRect stands in
// for the 32-bit rectangle.
bool FakeHost::AnyRequest() const
{
    const BigDocumentInfo* big = record.bigDocumentData;
    return !ToIntRect(ReadRect(record.inRect, big ? big->inRect32 : VRect {})).IsEmpty()
        || !ToIntRect(ReadRect(record.outRect, big ? big->outRect32 : VRect {})).IsEmpty()
        || !ToIntRect(ReadRect(record.maskRect, big ? big->maskRect32 : VRect {})).IsEmpty();
}

// Serve raises the live flags and TakeBackBuffers lowers them, so the count is 0 to 3 and falls to
// 0 after each take-back.
int FakeHost::OutstandingBuffers() const
{
    return (in.live ? 1 : 0) + (out.live ? 1 : 0) + (mask.live ? 1 : 0);
}

HostError FakeHost::AdvanceState()
{
    // Raised before the lookup, so an entry in advanceFailures is keyed by the count that includes
    // the current call.
    ++advanceCalls;
    // Must come before Serve, which refills the same buffers and would overwrite pixels not yet
    // stored. It also precedes the planned failure, so a failing call still keeps what was written
    // and leaves the record's data pointers null.
    TakeBackBuffers();
    const auto failure = advanceFailures.find(advanceCalls);
    if (failure != advanceFailures.end())
        return failure->second;
    return Serve();
}

// Checks all three requests before filling any buffer, so a call is served whole or not at all.
// Every request that is not empty is logged in requests either way. With three empty rectangles it
// succeeds and no buffer goes live.
HostError FakeHost::Serve()
{
    const BigDocumentInfo* big = record.bigDocumentData;
    // Request rectangles count from the image's own top-left corner. The offset of imageRect
    // within the document is added only when samples are fetched.
    const IntRect image(0, 0, imageRect.Width(), imageRect.Height());
    const IntRect inRect = ToIntRect(ReadRect(record.inRect, big ? big->inRect32 : VRect {}));
    const IntRect outRect = ToIntRect(ReadRect(record.outRect, big ? big->outRect32 : VRect {}));
    const IntRect maskRect = ToIntRect(ReadRect(record.maskRect, big ? big->maskRect32 : VRect {}));
    const IntRect filterRect
        = ToIntRect(ReadRect(record.filterRect, big ? big->filterRect32 : VRect {})).Intersection(image);
    const std::vector<int> inPlanes = InputPlanes();
    const std::vector<int> outPlanes = OutputPlanes();
    const int sampleBytes = document.BytesPerSample();

    // Refusals are gathered rather than returned one at a time, so a single call reports every
    // broken rule.
    std::vector<std::string> refusals;
    std::vector<Request> asked;
    uint64_t total = 0;
    if (!inRect.IsEmpty()) {
        asked.push_back(Request { 'i', inRect, record.inLoPlane, record.inHiPlane, record.inputRate, false });
        if (record.inLoPlane < 0 || record.inHiPlane < record.inLoPlane
            || record.inHiPlane >= int(inPlanes.size()))
            refusals.push_back("in planes " + std::to_string(record.inLoPlane) + ".."
                + std::to_string(record.inHiPlane) + " outside the " + std::to_string(inPlanes.size())
                + " input planes");
        // The sign is tested first because InsideAtRate relies on a positive rate.
        if (record.inputRate <= 0)
            refusals.push_back("in rate " + std::to_string(record.inputRate) + " is not positive");
        else if (!InsideAtRate(inRect, record.inputRate, image))
            refusals.push_back("in rectangle " + Describe(inRect) + " at rate "
                + std::to_string(record.inputRate) + "/65536 lies outside the image " + Describe(image));
        // A bad plane range makes this sum meaningless, but the refusals return before total is
        // compared with the limit.
        total += HostRowBytes(inRect.Width(), record.inHiPlane - record.inLoPlane + 1, sampleBytes)
            * uint64_t(inRect.Height());
    }
    if (!outRect.IsEmpty()) {
        asked.push_back(Request { 'o', outRect, record.outLoPlane, record.outHiPlane, kRateOne, false });
        if (record.outLoPlane < 0 || record.outHiPlane < record.outLoPlane
            || record.outHiPlane >= int(outPlanes.size()))
            refusals.push_back("out planes " + std::to_string(record.outLoPlane) + ".."
                + std::to_string(record.outHiPlane) + " outside the " + std::to_string(outPlanes.size())
                + " output planes");
        if (!InsideAtRate(outRect, kRateOne, image))
            refusals.push_back(
                "out rectangle " + Describe(outRect) + " lies outside the image " + Describe(image));
        total += HostRowBytes(outRect.Width(), record.outHiPlane - record.outLoPlane + 1, sampleBytes)
            * uint64_t(outRect.Height());
    }
    if (!maskRect.IsEmpty()) {
        asked.push_back(Request { 'm', maskRect, 0, 0, record.maskRate, false });
        if (!document.HasSelection())
            refusals.push_back("a mask was requested without a selection");
        // Unlike in and out requests, the mask is held to the filter rectangle, already clipped to
        // the image.
        if (record.maskRate <= 0)
            refusals.push_back("mask rate " + std::to_string(record.maskRate) + " is not positive");
        else if (!InsideAtRate(maskRect, record.maskRate, filterRect))
            refusals.push_back("mask rectangle " + Describe(maskRect) + " at rate "
                + std::to_string(record.maskRate) + "/65536 lies outside the filter rectangle "
                + Describe(filterRect));
        total += HostRowBytes(maskRect.Width(), 1, 1) * uint64_t(maskRect.Height());
    }
    if (!refusals.empty()) {
        requests.insert(requests.end(), asked.begin(), asked.end());
        for (std::string& refusal : refusals)
            Violation(std::move(refusal));
        return kHostErrGeneral;
    }
    // Too large a request is answered with an error but is not recorded as a violation, unlike the
    // refusals above.
    if (total > kLargestBuffer) {
        requests.insert(requests.end(), asked.begin(), asked.end());
        return kHostErrOutOfMemory;
    }
    // Set before the insert, because requests receives copies.
    for (Request& request : asked)
        request.served = true;
    requests.insert(requests.end(), asked.begin(), asked.end());

    // Fills a buffer of the document's samples of planes at rate over rect.
    auto fill = [&](Served& served, const IntRect& rect, const std::vector<int>& planes, HostFixed rate) {
        const uint64_t rowBytes = HostRowBytes(rect.Width(), int64_t(planes.size()), sampleBytes);
        // Covers the whole buffer, so the padding keeps the mark once the samples are written over
        // the rest.
        served.bytes.assign(rowBytes * uint64_t(rect.Height()), kPaddingMark);
        served.rect = rect;
        served.planes = planes;
        served.live = true;
        for (int y = rect.top; y < rect.bottom; ++y) {
            // Row 3 at rate 2.0 with imageRect.top at 10 reads document row 10 + 6 = 16.
            const int docY = imageRect.top + int(CellOrigin(y, rate));
            uint8_t* to = served.bytes.data() + uint64_t(y - rect.top) * rowBytes;
            for (int x = rect.left; x < rect.right; ++x) {
                const int docX = imageRect.left + int(CellOrigin(x, rate));
                const uint64_t pixel
                    = (uint64_t(docY) * uint64_t(document.Width()) + uint64_t(docX)) * sampleBytes;
                // Samples are interleaved in the buffer, all requested planes of one pixel side by
                // side, while the document keeps each plane apart. The same byte offset therefore
                // serves every plane.
                for (int plane : planes) {
                    std::memcpy(to, document.PlaneData(plane) + pixel, size_t(sampleBytes));
                    to += sampleBytes;
                }
            }
        }
        // The cast cannot overflow: a row is no larger than total, which was held to
        // kLargestBuffer.
        return static_cast<int32_t>(rowBytes);
    };
    if (!inRect.IsEmpty()) {
        // The high plane is inclusive, hence the + 1: planes 1 to 2 give two entries. The range
        // check above keeps both iterators inside the list.
        const std::vector<int> planes(
            inPlanes.begin() + record.inLoPlane, inPlanes.begin() + record.inHiPlane + 1);
        record.inRowBytes = fill(in, inRect, planes, record.inputRate);
        // The pointer refers to storage owned by in and holds until TakeBackBuffers frees it.
        record.inData = in.bytes.data();
    }
    if (!outRect.IsEmpty()) {
        const std::vector<int> planes(
            outPlanes.begin() + record.outLoPlane, outPlanes.begin() + record.outHiPlane + 1);
        // The out buffer starts with the document's current samples, so pixels the plug-in leaves
        // alone are put back unchanged.
        record.outRowBytes = fill(out, outRect, planes, kRateOne);
        record.outData = out.bytes.data();
    }
    if (!maskRect.IsEmpty()) {
        const uint64_t rowBytes = HostRowBytes(maskRect.Width(), 1, 1);
        // Mask samples are one byte each at every document depth.
        mask.bytes.assign(rowBytes * uint64_t(maskRect.Height()), kPaddingMark);
        mask.rect = maskRect;
        mask.live = true;
        for (int y = maskRect.top; y < maskRect.bottom; ++y) {
            uint8_t* to = mask.bytes.data() + uint64_t(y - maskRect.top) * rowBytes;
            const int docY = imageRect.top + int(CellOrigin(y, record.maskRate));
            for (int x = maskRect.left; x < maskRect.right; ++x)
                *to++ = document.SelectionValue(imageRect.left + int(CellOrigin(x, record.maskRate)), docY);
        }
        record.maskRowBytes = static_cast<int32_t>(rowBytes);
        record.maskData = mask.bytes.data();
    }
    return kHostNoError;
}

void FakeHost::TakeBackBuffers()
{
    if (out.live) {
        const int sampleBytes = document.BytesPerSample();
        // Rectangle and planes come from out and not from the record, which may already describe
        // the next request when AdvanceState calls this.
        const uint64_t rowBytes = HostRowBytes(out.rect.Width(), int64_t(out.planes.size()), sampleBytes);
        const bool blend = record.autoMask != 0 && document.HasSelection();
        for (int y = out.rect.top; y < out.rect.bottom; ++y) {
            const uint8_t* from = out.bytes.data() + uint64_t(y - out.rect.top) * rowBytes;
            const int docY = imageRect.top + y;
            for (int x = out.rect.left; x < out.rect.right; ++x) {
                const int docX = imageRect.left + x;
                const uint64_t pixel
                    = (uint64_t(docY) * uint64_t(document.Width()) + uint64_t(docX)) * sampleBytes;
                // Without blending each pixel counts as fully selected.
                const int selection = blend ? document.SelectionValue(docX, docY) : 255;
                for (int plane : out.planes) {
                    uint8_t* to = document.PlaneData(plane) + pixel;
                    // Full selection copies the bytes as they are, with no conversion or
                    // arithmetic.
                    if (selection == 255)
                        std::memcpy(to, from, size_t(sampleBytes));
                    else
                        WriteRaw(to, sampleBytes,
                            Blend(ReadRaw(to, sampleBytes), ReadRaw(from, sampleBytes), selection,
                                sampleBytes));
                    from += sampleBytes;
                }
            }
        }
    }
    for (Served* served : { &in, &out, &mask }) {
        served->live = false;
        // Swapping with an empty vector gives the memory back, where clear would keep the
        // capacity.
        std::vector<uint8_t>().swap(served->bytes);
        served->planes.clear();
    }
    // The storage is gone, so the record must not go on pointing at it.
    record.inData = nullptr;
    record.outData = nullptr;
    record.maskData = nullptr;
    record.inRowBytes = 0;
    record.outRowBytes = 0;
    record.maskRowBytes = 0;
}
