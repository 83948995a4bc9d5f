// Test comparisons of images with an explicit tolerance.
#include "testing/ImageCompare.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace testimages {

namespace {

    // Compares pictures sample by sample in double precision and reports the outcome as a gtest
    // AssertionResult. The tolerance checks first reject mismatched shapes or missing
    // expectations, then hand Judge a reader lambda that fetches one expected and one actual
    // value, so the scan, the NaN rule and the failure text exist once. The maximum-difference
    // query runs its own loop and returns a plain number. The templates are defined here, not in
    // the header, so other code can link only the sample types instantiated at the end.
    std::string Describe(const IntRect& r)
    {
        std::ostringstream s;
        s << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
        return s.str();
    }

    // Running result of one scan. The -1 start lies below any absolute difference, so the first
    // sample over tolerance is recorded whatever its size.
    struct Worst {
        double difference = -1;
        int x = 0, y = 0, k = 0;
        double expected = 0, actual = 0;
        int64_t count = 0;
    };

    // Read is called as read(x, y, k, e, a) and must set both e and a, which arrive uninitialised.
    // An empty rect passes, because nothing is counted.
    template <typename Read>
    ::testing::AssertionResult Judge(const IntRect& rect, int channels, double tolerance, Read read)
    {
        Worst worst;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                for (int k = 0; k < channels; ++k) {
                    double e, a;
                    read(x, y, k, e, a);
                    // NaN never compares as near.
                    const double d = std::isnan(e) || std::isnan(a) ? INFINITY : std::abs(e - a);
                    // A difference equal to the tolerance passes: with tolerance 1, 100 against
                    // 101 is near and 100 against 102 is counted.
                    if (d > tolerance) {
                        ++worst.count;
                        // The strict comparison keeps the first of equal differences in row order.
                        // The count is copied into the new value, since assigning a whole Worst
                        // would otherwise reset it.
                        if (d > worst.difference)
                            worst = Worst { d, x, y, k, e, a, worst.count };
                    }
                }
            }
        }
        if (worst.count == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << worst.count << " sample(s) differ by more than " << tolerance << "; worst at (" << worst.x
            << ", " << worst.y << ") channel " << worst.k << ": expected " << worst.expected << ", actual "
            << worst.actual;
    }

} // namespace

template <typename T>
::testing::AssertionResult ImagesNear(
    const Image<T>& expected, const Image<T>& actual, const IntRect& rect, double tolerance)
{
    // Settled before Judge runs, because its loop uses expected's channel count to index both
    // images.
    if (expected.Channels() != actual.Channels())
        return ::testing::AssertionFailure()
            << "channel counts differ: " << expected.Channels() << " and " << actual.Channels();
    if (!rect.EnclosedBy(expected.Bounds()) || !rect.EnclosedBy(actual.Bounds()))
        return ::testing::AssertionFailure()
            << "rectangle " << Describe(rect) << " is not inside both images";
    return Judge(rect, expected.Channels(), tolerance, [&](int x, int y, int k, double& e, double& a) {
        e = expected.At(x, y, k);
        a = actual.At(x, y, k);
    });
}

template <typename T>
::testing::AssertionResult ImagesNear(const Image<T>& expected, const Image<T>& actual, double tolerance)
{
    // Equal bounds let expected's rectangle stand for both images; the channel check is left to
    // the rectangle overload.
    if (expected.Bounds() != actual.Bounds())
        return ::testing::AssertionFailure()
            << "bounds differ: " << Describe(expected.Bounds()) << " and " << Describe(actual.Bounds());
    return ImagesNear(expected, actual, expected.Bounds(), tolerance);
}

template <typename T>
::testing::AssertionResult PlanesNear(
    const SingleChannelImage<T>& expected, const SingleChannelImage<T>& actual, double tolerance)
{
    if (expected.Bounds() != actual.Bounds())
        return ::testing::AssertionFailure()
            << "bounds differ: " << Describe(expected.Bounds()) << " and " << Describe(actual.Bounds());
    return Judge(expected.Bounds(), 1, tolerance, [&](int x, int y, int, double& e, double& a) {
        e = static_cast<double>(expected.At(x, y));
        a = static_cast<double>(actual.At(x, y));
    });
}

template <typename T>
::testing::AssertionResult ImageIsConstant(
    const Image<T>& image, const std::vector<double>& samples, double tolerance)
{
    // For an empty list, size() - 1 below would wrap round to a huge index.
    if (samples.empty())
        return ::testing::AssertionFailure() << "no expected samples given";
    return Judge(image.Bounds(), image.Channels(), tolerance, [&](int x, int y, int k, double& e, double& a) {
        // Channels past the end of the list reuse its last value: samples {10, 20} on four
        // channels expect 10, 20, 20, 20.
        e = samples[std::min<size_t>(k, samples.size() - 1)];
        a = image.At(x, y, k);
    });
}

template <typename T> double MaxAbsDifference(const Image<T>& a, const Image<T>& b)
{
    const IntRect common = a.Bounds().Intersection(b.Bounds());
    // Extra channels in either image are left out, so 3 and 4 channels are compared on the first
    // 3.
    const int channels = std::min(a.Channels(), b.Channels());
    double worst = 0;
    for (int y = common.top; y < common.bottom; ++y)
        for (int x = common.left; x < common.right; ++x)
            for (int k = 0; k < channels; ++k)
                worst = std::max(worst, std::abs(static_cast<double>(a.At(x, y, k)) - b.At(x, y, k)));
    return worst;
}

#define TOLVAN_INSTANTIATE_COMPARE(T)                                                                        \
    template ::testing::AssertionResult ImagesNear<T>(const Image<T>&, const Image<T>&, double);             \
    template ::testing::AssertionResult ImagesNear<T>(                                                       \
        const Image<T>&, const Image<T>&, const IntRect&, double);                                           \
    template ::testing::AssertionResult PlanesNear<T>(                                                       \
        const SingleChannelImage<T>&, const SingleChannelImage<T>&, double);                                 \
    template ::testing::AssertionResult ImageIsConstant<T>(                                                  \
        const Image<T>&, const std::vector<double>&, double);                                                \
    template double MaxAbsDifference<T>(const Image<T>&, const Image<T>&);

TOLVAN_INSTANTIATE_COMPARE(uint8_t)
TOLVAN_INSTANTIATE_COMPARE(uint16_t)
TOLVAN_INSTANTIATE_COMPARE(float)

#undef TOLVAN_INSTANTIATE_COMPARE

template ::testing::AssertionResult PlanesNear<double>(
    const SingleChannelImage<double>&, const SingleChannelImage<double>&, double);

} // namespace testimages
