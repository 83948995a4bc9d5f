// Whole-image scaling: plain copy, bilinear stretch, one-axis Gaussian shrink and the two-pass path.
#include "imaging/ImageScaling.h"

#include "imaging/QVInterpolate.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Step between neighbouring destination pixels in source pixels; the value for a destination of
// one pixel is never used, since its only pixel has offset 0.
double StepRatio(int sourceExtent, int destinationExtent)
{
    // Subtracting 1 from both extents aligns the first and last pixels of the two images.
    // Shrinking 10 pixels to 4 gives a step of 9 / 3 = 3 and the offsets 0, 3, 6 and 9.
    return destinationExtent >= 2 ? double(sourceExtent - 1) / double(destinationExtent - 1) : 0.5;
}

template <typename T> bool SameLayout(const Image<T>& source, const Image<T>& destination)
{
    // Only the number of channels is compared, not their meaning or order. The upper limit matters
    // to ShrinkImageInOneDimension, whose accumulator has a fixed size of kMaxChannels.
    return source.format.channels == destination.format.channels
        && source.format.channels <= Pixel<T>::kMaxChannels;
}

// The caller must have checked that both images have the same size, since source addresses are not
// tested against its bounds. There is no abort polling on this path.
template <typename T>
QVResult PlainCopy(const Image<T>& source, Image<T>& destination, ProgressUpdateSink* progress,
    double progressStart, double progressEnd)
{
    const IntRect& s = source.Bounds();
    const IntRect& d = destination.Bounds();
    const int channels = destination.format.channels;
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(progress, progressStart, progressEnd); it.Iterating(); it++) {
        // Positions are taken relative to each image's own corner, so the two bounds may have
        // different origins. With s.left = 10 and d.left = 0, column 3 reads source column 13.
        const T* from = source.PixelAddress(s.left + it.X() - d.left, s.top + it.Y() - d.top);
        T* to = it.Samples();
        for (int c = 0; c < channels; ++c)
            to[c] = from[c];
    }
    return QVResult(QVResult::kSuccess);
}

} // namespace

namespace QVImageUtils {

// Each destination pixel is mapped back to a fractional source point and interpolated there. An
// abort returns kAborted and leaves the rows already written in place.
template <typename T>
QVResult StretchImage(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd)
{
    if (!SameLayout(source, destination))
        return QVResult(QVResult::kFailed);
    const IntRect& s = source.Bounds();
    const IntRect& d = destination.Bounds();
    const double ratioX = StepRatio(s.Width(), d.Width());
    const double ratioY = StepRatio(s.Height(), d.Height());
    typename Image<T>::LeftToRightTopToBottomIterator it(destination);
    for (it.Start(progress, progressStart, progressEnd); it.Iterating(); it++) {
        // Polling only at row starts keeps the cost per pixel low, so an abort takes effect after
        // at most one more row.
        if (it.AtRowStart() && abortTester && abortTester->IsAborted())
            return QVResult(QVResult::kAborted);
        // Going from 4 to 7 pixels gives a ratio of 3 / 6 = 0.5 and the offsets 0, 0.5, 1 and so
        // on up to 3, the last source pixel.
        const Vector2<double> point(s.left + (it.X() - d.left) * ratioX, s.top + (it.Y() - d.top) * ratioY);
        QVInterpolate::Interpolate(source, point, it.GetPixel());
    }
    return QVResult(QVResult::kSuccess);
}

// Each destination pixel becomes the Gaussian-weighted mean of a short run of source samples along
// the shrink axis. Across that axis a single source line is read, so the extents there should
// agree, as they do in both passes of ScaleImage.
template <typename T>
QVResult ShrinkImageInOneDimension(const Image<T>& source, Image<T>& destination, bool horizontal,
    AbortTester* abortTester, ProgressUpdateSink* progress, double progressStart, double progressEnd)
{
    if (!SameLayout(source, destination))
        return QVResult(QVResult::kFailed);
    const IntRect& s = source.Bounds();
    const IntRect& d = destination.Bounds();
    if (d.IsEmpty())
        return QVResult(QVResult::kSuccess);
    const int channels = destination.format.channels;
    const double ratioX = StepRatio(s.Width(), d.Width());
    const double ratioY = StepRatio(s.Height(), d.Height());
    const double ratio = horizontal ? ratioX : ratioY;
    // Sigma is a quarter of the step and the window reaches half a step to each side, which is two
    // sigmas, where the weight has dropped to exp(-2), about 0.14. A destination one pixel long
    // has ratio 0.5, so its window holds just the first source sample.
    const double sigma = 0.25 * ratio;
    const double coefficient = -0.5 / (sigma * sigma);
    const double halfWidth = 0.5 * ratio;

    // Source extent along the shrink axis and across it.
    const int alongLow = horizontal ? s.left : s.top;
    // The high limits are exclusive, so the last valid position is one less; the clamps below
    // subtract 1 for that reason.
    const int alongHigh = horizontal ? s.right : s.bottom;
    const int acrossLow = horizontal ? s.top : s.left;
    const int acrossHigh = horizontal ? s.bottom : s.right;
    const bool sourceEmpty = source.IsEmpty();

    // A line is a row when shrinking horizontally and a column when shrinking vertically. Progress
    // and abort are handled once per line.
    const int lines = horizontal ? d.Height() : d.Width();
    const int lineLength = horizontal ? d.Width() : d.Height();
    for (int line = 0; line < lines; ++line) {
        if (progress)
            progress->UpdateProgress(progressStart + (progressEnd - progressStart) * line / lines);
        if (abortTester && abortTester->IsAborted())
            return QVResult(QVResult::kAborted);
        for (int j = 0; j < lineLength; ++j) {
            const int x = horizontal ? d.left + j : d.left + line;
            const int y = horizontal ? d.top + line : d.top + j;
            T* out = destination.PixelAddress(x, y);
            // With no source pixels there is nothing to address, and the clamps below would get a
            // low limit above their high limit. The output is set to zero instead.
            if (sourceEmpty) {
                std::fill(out, out + channels, T(0));
                continue;
            }
            const double cx = s.left + (x - d.left) * ratioX;
            const double cy = s.top + (y - d.top) * ratioY;
            const double along = horizontal ? cx : cy;
            const double across = horizontal ? cy : cx;
            // Whole when the extents across the axis agree; otherwise the nearest source line.
            const int acrossLine
                = std::clamp(static_cast<int>(std::floor(across + 0.5)), acrossLow, acrossHigh - 1);
            // This distance is the same for the whole window, so it scales all weights alike and
            // cancels in the division by weightSum. It is 0 when the extents across the axis
            // agree.
            const double acrossDistance = acrossLine - across;

            // The window includes its low end and excludes its high end, and is cut to the source.
            // Shrinking 9 pixels to 3 gives ratio 4; for the middle pixel, along = 4 and the half
            // width is 2, so positions 2 to 5 are read.
            const int windowLow = std::max(static_cast<int>(std::floor(along - halfWidth)), alongLow);
            const int windowHigh = std::min(static_cast<int>(std::ceil(along + halfWidth)), alongHigh);
            double accumulator[Pixel<T>::kMaxChannels] = {};
            double weightSum = 0;
            for (int position = windowLow; position < windowHigh; ++position) {
                const double distance = position - along;
                // In that example sigma is 1, and positions 2 to 5 get the weights 0.135, 0.607, 1
                // and 0.607.
                const double weight
                    = std::exp(coefficient * (distance * distance + acrossDistance * acrossDistance));
                const T* sample = horizontal ? source.PixelAddress(position, acrossLine)
                                             : source.PixelAddress(acrossLine, position);
                for (int c = 0; c < channels; ++c)
                    accumulator[c] += weight * sample[c];
                weightSum += weight;
            }
            // Dividing by the weights actually used keeps the brightness steady near the image
            // ends, where part of the window is cut off.
            if (weightSum > 0) {
                for (int c = 0; c < channels; ++c)
                    out[c] = SampleTraits<T>::RoundToSample(accumulator[c] / weightSum);
            } else {
                // Only when the destination is not shorter than the source: the nearest sample.
                const int position
                    = std::clamp(static_cast<int>(std::floor(along + 0.5)), alongLow, alongHigh - 1);
                const T* sample = horizontal ? source.PixelAddress(position, acrossLine)
                                             : source.PixelAddress(acrossLine, position);
                std::copy(sample, sample + channels, out);
            }
        }
    }
    // Lines report before they start; close the range once the last one is done.
    if (progress)
        progress->UpdateProgress(progressEnd);
    return QVResult(QVResult::kSuccess);
}

// The heights alone decide between shrinking and stretching; the widths matter only when the
// heights are equal. The caller is expected to pass images of the same width.
template <typename T>
QVResult ScaleImageVertical(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd)
{
    if (!SameLayout(source, destination))
        return QVResult(QVResult::kFailed);
    const int sourceHeight = source.Height(), destinationHeight = destination.Height();
    if (destinationHeight < sourceHeight)
        return ShrinkImageInOneDimension(
            source, destination, false, abortTester, progress, progressStart, progressEnd);
    if (destinationHeight > sourceHeight)
        return StretchImage(source, destination, abortTester, progress, progressStart, progressEnd);
    // PlainCopy would read beyond a narrower source, while StretchImage maps each column into the
    // source's range.
    if (source.Width() != destination.Width()) // widths must agree; sample rather than read past the source
        return StretchImage(source, destination, abortTester, progress, progressStart, progressEnd);
    return PlainCopy(source, destination, progress, progressStart, progressEnd);
}

// This is the counterpart of ScaleImageVertical with the axes exchanged: the widths decide, and
// the heights are compared only when the widths match.
template <typename T>
QVResult ScaleImageHorizontal(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd)
{
    if (!SameLayout(source, destination))
        return QVResult(QVResult::kFailed);
    const int sourceWidth = source.Width(), destinationWidth = destination.Width();
    if (destinationWidth < sourceWidth)
        return ShrinkImageInOneDimension(
            source, destination, true, abortTester, progress, progressStart, progressEnd);
    if (destinationWidth > sourceWidth)
        return StretchImage(source, destination, abortTester, progress, progressStart, progressEnd);
    if (source.Height()
        != destination.Height()) // heights must agree; sample rather than read past the source
        return StretchImage(source, destination, abortTester, progress, progressStart, progressEnd);
    return PlainCopy(source, destination, progress, progressStart, progressEnd);
}

// The cheapest method that fits is chosen: copy, one bilinear stretch, one pass along a single
// axis, or two passes through an intermediate image. An empty destination succeeds without any
// work.
template <typename T>
QVResult ScaleImage(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd)
{
    if (!SameLayout(source, destination))
        return QVResult(QVResult::kFailed);
    const IntRect& s = source.Bounds();
    const IntRect& d = destination.Bounds();
    const int sourceWidth = s.Width(), sourceHeight = s.Height();
    const int destinationWidth = d.Width(), destinationHeight = d.Height();
    if (d.IsEmpty())
        return QVResult(QVResult::kSuccess);

    // This test must come before the next one, whose >= would also accept equal sizes and
    // interpolate where a copy is enough.
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight)
        return PlainCopy(source, destination, progress, progressStart, progressEnd);
    // Bilinear stretching is used only when neither axis shrinks, because it would skip source
    // pixels on a shrinking axis.
    if (destinationWidth >= sourceWidth && destinationHeight >= sourceHeight)
        return StretchImage(source, destination, abortTester, progress, progressStart, progressEnd);
    // With equal widths and the previous test failed, the height must be shrinking, so this leads
    // to the vertical Gaussian pass.
    if (sourceWidth == destinationWidth)
        return ScaleImageVertical(source, destination, abortTester, progress, progressStart, progressEnd);
    // Likewise, the width must be shrinking here. Beyond this point both sizes differ and at least
    // one axis shrinks.
    if (sourceHeight == destinationHeight)
        return ScaleImageHorizontal(source, destination, abortTester, progress, progressStart, progressEnd);

    // Two passes; the pass that enlarges runs first, and vertical first when both shrink.
    const bool verticalFirst = destinationWidth < sourceWidth;
    // The intermediate has the destination's extent on the axis scaled first and the source's on
    // the other, so each pass changes one axis only. From 100 x 80 to 50 x 120 it is 100 x 120;
    // from 100 x 80 to 200 x 40 it is 200 x 80.
    const IntRect intermediateBounds = verticalFirst ? IntRect(s.left, d.top, s.right, d.bottom)
                                                     : IntRect(d.left, s.top, d.right, s.bottom);
    // Each pass gets half of the progress range, so the reported value continues from the first
    // pass into the second.
    const double middle = progressStart + 0.5 * (progressEnd - progressStart);
    try {
        // The allocation happens before the destination is touched, so running out of memory here
        // leaves it unchanged.
        Image<T> intermediate(intermediateBounds, source.format);
        QVResult result = verticalFirst
            ? ScaleImageVertical(source, intermediate, abortTester, progress, progressStart, middle)
            : ScaleImageHorizontal(source, intermediate, abortTester, progress, progressStart, middle);
        // A first pass that was aborted or failed has written only to the intermediate, so the
        // destination still holds its old pixels. An abort in the second pass can leave it partly
        // written.
        if (result.code != QVResult::kSuccess)
            return result;
        return verticalFirst
            ? ScaleImageHorizontal(intermediate, destination, abortTester, progress, middle, progressEnd)
            : ScaleImageVertical(intermediate, destination, abortTester, progress, middle, progressEnd);
    } catch (const std::bad_alloc&) {
        // Only running out of memory becomes a result code; other exceptions pass through to the
        // caller.
        return QVResult(QVResult::kOutOfMemory);
    }
}

// The template bodies live in this source file, so each sample type needs explicit instantiations
// for other files to link against. A new public scaling template has to be added to this list as
// well.
#define TOLVAN_INSTANTIATE_SCALING(T)                                                                        \
    template QVResult ScaleImage(                                                                            \
        const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double);                      \
    template QVResult StretchImage(                                                                          \
        const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double);                      \
    template QVResult ScaleImageVertical(                                                                    \
        const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double);                      \
    template QVResult ScaleImageHorizontal(                                                                  \
        const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double);                      \
    template QVResult ShrinkImageInOneDimension(                                                             \
        const Image<T>&, Image<T>&, bool, AbortTester*, ProgressUpdateSink*, double, double);

TOLVAN_INSTANTIATE_SCALING(uint8_t)
TOLVAN_INSTANTIATE_SCALING(uint16_t)
TOLVAN_INSTANTIATE_SCALING(float)

} // namespace QVImageUtils
