// Two passes over the block grid: across vertical edges along each row, then across
// horizontal edges along each column. Flat block pairs become a linear ramp; other pairs
// are pulled together, strongest at the edge and halving with each step away from it.
#include "render/JpegDeblocking.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kMinimumBlockiness = 1.5f;
// The threshold's levels are of this full scale.
constexpr double kThresholdUnit = 255.0;

int NonNegativeModulo(int64_t value, int modulus)
{
    int64_t remainder = value % modulus;
    return static_cast<int>(remainder < 0 ? remainder + modulus : remainder);
}

// Pulls two neighbouring samples toward each other; a is the one nearer the line's start.
inline void RelaxPair(int& a, int& b, int threshold, double gain, int fixedStep)
{
    if (std::abs(a - b) > threshold) {
        if (a > b) {
            a -= fixedStep;
            b += fixedStep;
        } else {
            a += fixedStep;
            b -= fixedStep;
        }
        return;
    }
    int step = static_cast<int>(std::floor((a - b) * 0.5 * gain + 0.5));
    a -= step;
    b += step;
}

template <class T>
class RunProcessor {
public:
    RunProcessor(Image<T>& image, const JpegDeblockingSettings& settings)
        : m_settings(settings)
        , m_colorChannels(image.format.colorChannels)
        , m_hasAlpha(image.format.hasAlpha)
        , m_colorOffset(image.format.hasAlpha && !image.format.alphaLast ? 1 : 0)
        , m_alphaOffset(image.format.alphaLast ? image.format.colorChannels : 0)
    {
        for (int k = 0; k < 4; ++k)
            m_fixedSteps[k] = static_cast<int>(settings.fixedSteps[k]);
    }

    bool CanProcess() const { return m_colorChannels >= 1; }

    // Processes the run whose pixel before the edge is `edge`; pixels are `stride` elements
    // apart along the line; `before` and `after` count the run pixels that exist on each
    // side of the edge (at most 4 each, P0 and P+1 always exist).
    void Process(T* edge, ptrdiff_t stride, int before, int after)
    {
        T* pixels[8];
        for (int k = 0; k < 8; ++k) {
            int offset = k - 3; // P-3 .. P+4
            bool exists = offset <= 0 ? -offset < before : offset <= after;
            pixels[k] = exists ? edge + offset * stride : nullptr;
        }
        if (m_hasAlpha && (Alpha(pixels[3]) == 0 || Alpha(pixels[4]) == 0))
            return;
        bool whole = before >= 4 && after >= 4;

        for (int channel = 0; channel < m_colorChannels; ++channel) {
            int values[8];
            for (int k = 0; k < 8; ++k)
                values[k] = pixels[k] ? int(pixels[k][m_colorOffset + channel]) : 0;

            if (whole && values[0] == values[1] && values[1] == values[2] && values[2] == values[3]
                && values[4] == values[5] && values[5] == values[6] && values[6] == values[7]) {
                double d = values[4] - values[3];
                static constexpr int kRamp[4] = {1, 3, 5, 7};
                for (int k = 0; k < 4; ++k) {
                    int delta = static_cast<int>(std::floor(kRamp[k] * d / 16.0 + 0.5));
                    values[k] += delta;
                    values[7 - k] -= delta;
                }
                for (int k = 0; k < 8; ++k)
                    pixels[k][m_colorOffset + channel] = SampleTraits<T>::ClampToSample(values[k]);
                continue;
            }

            // (first pixel index, distance from the edge) in the fixed relaxation order.
            static constexpr int kPairs[7][2] = {{3, 0}, {2, 1}, {1, 2}, {0, 3}, {4, 1}, {5, 2}, {6, 3}};
            for (int p = 0; p < 7; ++p) {
                int first = kPairs[p][0];
                int distance = kPairs[p][1];
                if (!pixels[first] || !pixels[first + 1])
                    continue;
                if (p > 0 && m_hasAlpha && (Alpha(pixels[first]) == 0 || Alpha(pixels[first + 1]) == 0))
                    continue;
                RelaxPair(values[first], values[first + 1], m_settings.threshold, m_settings.gains[distance],
                    m_fixedSteps[distance]);
            }
            // The pulls never cross the pair's old values, so the samples stay in range.
            for (int k = 0; k < 8; ++k) {
                if (pixels[k])
                    pixels[k][m_colorOffset + channel] = static_cast<T>(values[k]);
            }
        }
    }

private:
    T Alpha(const T* pixel) const { return pixel[m_alphaOffset]; }

    const JpegDeblockingSettings& m_settings;
    int m_fixedSteps[4];
    int m_colorChannels;
    bool m_hasAlpha;
    int m_colorOffset;
    int m_alphaOffset;
};

} // namespace

bool JpegDeblockingSettings::Compute(
    float strength, float blockiness, double unit, JpegDeblockingSettings& settings)
{
    if (!(blockiness >= kMinimumBlockiness))
        return false;
    double u = std::min((double(blockiness) - 1.5) / 4.5, 1.0);
    const int levels = static_cast<int>(std::floor(u * 79.0 + 1.0 + 0.5));
    settings.threshold = static_cast<int>(std::floor(levels * unit / kThresholdUnit + 0.5));
    double gain = double(strength) * 0.5 + 0.25;
    for (int k = 0; k < 4; ++k) {
        settings.gains[k] = gain;
        settings.fixedSteps[k] = std::floor(gain * (settings.threshold * 0.5) + 0.5);
        gain *= 0.5;
    }
    return true;
}

template <class T>
void RemoveJpegBlocking(const IntRect& origin, Image<T>& image, const int32_t phase[2], int32_t blockSize,
    float strength, float blockiness, AbortTester& abortTester, ProgressUpdateSink& progress)
{
    JpegDeblockingSettings settings;
    if (blockSize < 1
        || !JpegDeblockingSettings::Compute(strength, blockiness, SampleTraits<T>::unitDouble, settings))
        return;
    // A phase outside the block never matches the grid test.
    if (phase[0] < 0 || phase[0] >= blockSize || phase[1] < 0 || phase[1] >= blockSize)
        return;
    RunProcessor<T> processor(image, settings);
    if (!processor.CanProcess())
        return;

    const IntRect bounds = image.buffer.bounds;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0)
        return;
    T* const data = reinterpret_cast<T*>(image.buffer.data);
    const ptrdiff_t pixelStep = image.pixelStep;
    const ptrdiff_t rowStep = image.rowStep;

    // Pass 1: vertical block edges, along each row.
    int firstColumn = bounds.left + NonNegativeModulo(int64_t(phase[0]) - (int64_t(bounds.left) - origin.left), blockSize);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        progress.UpdateProgress(0.5 * (y - bounds.top) / height);
        T* row = data + (y - bounds.top) * rowStep;
        for (int x = firstColumn; x <= bounds.right - 2; x += blockSize) {
            int before = std::min(4, x - bounds.left + 1);
            int after = std::min(4, bounds.right - 1 - x);
            processor.Process(row + (x - bounds.left) * pixelStep, pixelStep, before, after);
        }
    }

    // Pass 2: horizontal block edges, along each column; sees the results of pass 1.
    int firstRow = bounds.top + NonNegativeModulo(int64_t(phase[1]) - (int64_t(bounds.top) - origin.top), blockSize);
    for (int x = bounds.left; x < bounds.right; ++x) {
        abortTester.ThrowIfAborted();
        progress.UpdateProgress(0.5 + 0.5 * (x - bounds.left) / width);
        T* column = data + (x - bounds.left) * pixelStep;
        for (int y = firstRow; y <= bounds.bottom - 2; y += blockSize) {
            int before = std::min(4, y - bounds.top + 1);
            int after = std::min(4, bounds.bottom - 1 - y);
            processor.Process(column + (y - bounds.top) * rowStep, rowStep, before, after);
        }
    }
}

template void RemoveJpegBlocking<uint8_t>(const IntRect&, Image<uint8_t>&, const int32_t[2], int32_t, float, float,
    AbortTester&, ProgressUpdateSink&);
template void RemoveJpegBlocking<uint16_t>(const IntRect&, Image<uint16_t>&, const int32_t[2], int32_t, float,
    float, AbortTester&, ProgressUpdateSink&);
