// Construction, weight steps and mirrored padding shared by the bilateral filters.
#include "imaging/BilateralFilterBase.h"

#include "base/QVMath.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Far above the rounding error of a window of doubles (about 1e-10 at full 16-bit scale), far
// below one sample step.
constexpr double kTruncationTolerance = 1e-6;

} // namespace

// The order matters: size comes before radius and windowArea, and rangeCoefficient before
// BuildRangeTable, which reads it. A windowSize of 6 becomes size 5, radius 2 and 25 taps; the odd
// size gives the window a centre pixel.
template <typename T>
BilateralFilterBase<T>::BilateralFilterBase(int windowSize, double spatialSigma, double rangeSigma)
    : sigmaSpatial(spatialSigma)
    , sigmaRange(rangeSigma)
{
    // Written as !(sigma > 0) so that NaN is rejected too. Infinity passes that test and needs the
    // isfinite check.
    if (windowSize < 1 || !(spatialSigma > 0) || !(rangeSigma > 0) || !std::isfinite(spatialSigma)
        || !std::isfinite(rangeSigma))
        throw std::invalid_argument("bilateral filter needs a size of at least 1 and positive sigmas");
    size = windowSize % 2 == 0 ? windowSize - 1 : windowSize;
    radius = size / 2;
    windowArea = size * size;
    rangeCoefficient = 1.0 / (2.0 * sigmaRange * sigmaRange);
    spatialCoefficient = 1.0 / (2.0 * sigmaSpatial * sigmaSpatial);
    // Float differences cannot serve as table indexes, so no table is built and the weight is
    // computed for each tap instead.
    if constexpr (SampleTraits<T>::isInteger)
        BuildRangeTable();
}

template <typename T> void BilateralFilterBase<T>::BuildRangeTable()
{
    // Allocated first, so a failure keeps the old table.
    constexpr int entries = static_cast<int>(SampleTraits<T>::unitDouble) + 1;
    auto table = std::make_shared<std::vector<double>>(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        (*table)[static_cast<size_t>(i)]
            = std::exp(-static_cast<double>(static_cast<int64_t>(i) * i) * rangeCoefficient);
    // Only this object's pointer changes; copies of the filter that shared the former table keep
    // it. Changing sigmaRange later has no effect until rangeCoefficient is recomputed and the
    // table rebuilt.
    rangeTable = std::move(table);
}

// The weights depend only on the window and sigma, so one call serves a whole Filter run. With
// radius 1 and sigma 1 the centre gets 1, a side tap exp(-0.5) = 0.607 and a corner exp(-1) =
// 0.368. They are not normalised here, because the range weights still have to be multiplied in.
template <typename T> void BilateralFilterBase<T>::ComputeSpatialWeights(std::vector<double>& weights) const
{
    weights.resize(static_cast<size_t>(windowArea));
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const int squared = (radius - i) * (radius - i) + (radius - j) * (radius - j);
            weights[static_cast<size_t>(j * size + i)]
                = std::exp(-static_cast<double>(squared) * spatialCoefficient);
        }
    }
}

// Both inputs must already hold windowArea entries, since they are indexed without a check.
template <typename T>
void BilateralFilterBase<T>::MultiplyWeights(
    std::vector<double>& combined, const std::vector<double>& spatial, const std::vector<double>& range) const
{
    combined.resize(static_cast<size_t>(windowArea));
    for (size_t k = 0; k < combined.size(); ++k)
        combined[k] = spatial[k] * range[k];
}

template <typename T> void BilateralFilterBase<T>::NormalizeWeights(std::vector<double>& weights) const
{
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    // The sum must not be zero. In Filter the centre tap ensures that: its distance and difference
    // are both 0, so it weighs 1 x 1 = 1, and Scan has already skipped pixels whose own alpha
    // would zero it.
    const double inverse = 1.0 / sum;
    for (double& w : weights)
        w *= inverse;
}

template <typename T>
T BilateralFilterBase<T>::WeightedSum(
    const Image<T>& padded, int channel, const Vector2<int>& centre, const std::vector<double>& weights) const
{
    double sum = 0.0;
    const double* w = weights.data();
    for (int j = 0; j < size; ++j) {
        // Addresses the window's first tap in this row. The image must cover radius pixels around
        // centre, which holds for any centre inside the rectangle given to MakePaddedCopy.
        const T* sample = padded.PixelAddress(centre.x - radius, centre.y - radius + j) + channel;
        for (int i = 0; i < size; ++i, sample += padded.pixelStep)
            sum += *w++ * static_cast<double>(*sample);
    }
    // Normalised weights sum to 1 only up to rounding, so a flat area would come out a hair
    // below its value and truncate one step down; the tolerance keeps it flat.
    if constexpr (SampleTraits<T>::isInteger)
        sum += kTruncationTolerance;
    return SampleTraits<T>::ClampToSample(sum);
}

// For [0, 4) the period is 7 and the coordinates 0 to 6 read 0, 1, 2, 3, 2, 1, 0. So 4 reads 2,
// skipping the edge pixel 3, while -1 wraps to 6 and reads 0 again. Working with the remainder
// lets the padding reach further than the image is wide.
template <typename T> int BilateralFilterBase<T>::MirroredCoordinate(int v, int lo, int hi)
{
    const int64_t width = static_cast<int64_t>(hi) - lo;
    // A single pixel has nothing to mirror, and for an empty range the period would come out as
    // -1.
    if (width <= 1)
        return lo;
    const int64_t period = 2 * width - 1;
    int64_t m = (static_cast<int64_t>(v) - lo) % period;
    // The remainder takes the sign of the dividend in C++, so coordinates below lo come out
    // negative and are moved up by one period.
    if (m < 0)
        m += period;
    const int64_t position = lo + m;
    return static_cast<int>(position < hi ? position : 2 * static_cast<int64_t>(hi) - 2 - position);
}

template <typename T> bool BilateralFilterBase<T>::IsTransparent(T alpha)
{
    if constexpr (SampleTraits<T>::isInteger)
        return alpha == 0;
    else
        return alpha < T(1e-7);
}

template <typename T>
Image<T> BilateralFilterBase<T>::MakePaddedCopy(const Image<T>& source, const IntRect& rect) const
{
    // Growing by radius on each side keeps every window centred in rect inside the copy, so the
    // weight and sum loops need no border checks.
    const IntRect grown = rect.Expanded(radius);
    Image<T> padded(grown, source.format);
    const IntRect bounds = source.Bounds();
    // The source column for each padded column is worked out once and reused for every row.
    std::vector<int> columns(static_cast<size_t>(grown.Width()));
    for (int x = grown.left; x < grown.right; ++x)
        columns[static_cast<size_t>(x - grown.left)] = MirroredCoordinate(x, bounds.left, bounds.right);
    // Copies all samples of a pixel, alpha included, because the transparency tests read alpha
    // from the padded copy.
    const ptrdiff_t samples = source.pixelStep;
    for (int y = grown.top; y < grown.bottom; ++y) {
        const int sourceY = MirroredCoordinate(y, bounds.top, bounds.bottom);
        T* out = padded.PixelAddress(grown.left, y);
        for (size_t x = 0; x < columns.size(); ++x, out += padded.pixelStep)
            std::copy_n(source.PixelAddress(columns[x], sourceY), samples, out);
    }
    return padded;
}

template <typename T>
IntRect BilateralFilterBase<T>::PrepareFilter(
    const Image<T>& destination, const Image<T>& source, const IntRect& rect)
{
    useAlpha = source.format.hasAlpha;
    if (rect.IsEmpty())
        return IntRect();
    // Only the destination's own pixels are written.
    const IntRect region = rect.Intersection(destination.Bounds());
    // With nothing to write, this returns before the source is checked, so an empty source throws
    // only when there are pixels to produce.
    if (region.IsEmpty() || destination.Data() == nullptr)
        return IntRect();
    if (source.IsEmpty())
        throw std::invalid_argument("bilateral filter of an empty image");
    // Scan writes to the destination at channel offsets taken from the padded copy of source, so a
    // different layout would put samples in the wrong channels.
    if (source.format.channels != destination.format.channels || source.pixelStep != destination.pixelStep
        || source.format.AlphaOffset() != destination.format.AlphaOffset())
        throw std::invalid_argument("bilateral filter needs source and destination of one pixel format");
    return region;
}

template class BilateralFilterBase<uint8_t>;
template class BilateralFilterBase<uint16_t>;
// Explicit instantiation compiles every ordinary member for float too, including the table and sum
// steps, so their bodies must stay valid for a non-integer type.
template class BilateralFilterBase<float>;
