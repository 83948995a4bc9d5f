// Grid phase from histograms of outstanding steps, sampled on about 25 lines per axis;
// blockiness from the steps across the grid lines found.
#include "render/JpegBlockGridAnalyzer.h"

#include "base/AbortTester.h"
#include "base/ProgressRange.h"
#include "base/ProgressUpdateSink.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>

// Finds the column and row remainders, modulo the block size, at which luminance steps stand out,
// then measures how much they do. Analyze takes each axis through a histogram of steps, a marking
// of the peak in each window and a vote on the peaks' remainders; MeasureBlockiness needs both
// winning phases, so it runs last. Its result is kept for GetBlockiness. The images and the abort
// tester are held by pointer and must outlive the analyzer.
template <class T>
JpegBlockGridAnalyzer<T>::JpegBlockGridAnalyzer(
    const Image<T>* image, const SingleChannelImage<T>* luminance, AbortTester* abortTester)
    : image(image)
    , luminance(luminance)
    , abortTester(abortTester)
{
}

template <class T>
double JpegBlockGridAnalyzer<T>::Luminance(int x, int y) const
{
    const IntRect& bounds = luminance->buffer.bounds;
    const T* data = reinterpret_cast<const T*>(luminance->buffer.data);
    // There is no range check, so callers keep x and y inside the bounds. Widening to ptrdiff_t
    // before the multiplication keeps large images from overflowing int.
    return double(data[ptrdiff_t(y - bounds.top) * luminance->rowStep + (x - bounds.left)]);
}

template <class T>
bool JpegBlockGridAnalyzer<T>::IsTransparent(int x, int y) const
{
    if (!image || !image->format.hasAlpha)
        return false;
    const IntRect& bounds = image->buffer.bounds;
    // A position outside the image counts as opaque, which also keeps the read below within the
    // buffer.
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
        return false;
    const T* data = reinterpret_cast<const T*>(image->buffer.data);
    int alphaIndex = image->format.alphaLast ? image->format.colorChannels : 0;
    // Only an alpha of exactly zero counts; partly transparent pixels are still measured.
    return data[ptrdiff_t(y - bounds.top) * image->rowStep + ptrdiff_t(x - bounds.left) * image->pixelStep + alphaIndex]
        == 0;
}

template <class T>
void JpegBlockGridAnalyzer<T>::PollAbort() const
{
    if (abortTester)
        abortTester->ThrowIfAborted();
}

template <class T>
JpegGridPhase JpegBlockGridAnalyzer<T>::Analyze(ProgressUpdateSink& progress)
{
    ProgressRange range(&progress, 0.25, 0.3);
    std::vector<uint32_t> histogram;
    std::vector<bool> marks;
    JpegGridPhase phase;

    // Each call resizes and clears the vector, so the second axis can reuse it without counts left
    // from the first.
    BuildDiscontinuityHistogram(histogram, 0, range);
    MarkWindowMaxima(marks, histogram, blockSize);
    phase.x = FindGridPhase(marks, blockSize);

    BuildDiscontinuityHistogram(histogram, 1, range);
    MarkWindowMaxima(marks, histogram, blockSize);
    phase.y = FindGridPhase(marks, blockSize);

    blockiness = MeasureBlockiness(phase);
    hasResult = true;
    return phase;
}

template <class T>
void JpegBlockGridAnalyzer<T>::BuildDiscontinuityHistogram(
    std::vector<uint32_t>& histogram, int axis, ProgressUpdateSink& progress)
{
    const IntRect& r = luminance->buffer.bounds;
    // Pass 0 steps along x over rows; pass 1 steps along y over columns.
    const int positionStart = axis == 0 ? r.left : r.top;
    const int positionEnd = axis == 0 ? r.right : r.bottom;
    const int lineStart = axis == 0 ? r.top : r.left;
    const int lineEnd = axis == 0 ? r.bottom : r.right;
    const int lineExtent = lineEnd - lineStart;

    histogram.assign(size_t(std::max(0, positionEnd - positionStart)), 0);
    // The loop below leaves out two lines at the start and three at the end, so it needs at least
    // six. With fewer, the histogram stays all zero, nothing gets marked and the phase comes out
    // as 0.
    if (lineExtent <= 5)
        return;
    const int every = std::max(1, lineExtent / 25);

    auto lum = [&](int line, int position) {
        return axis == 0 ? Luminance(position, line) : Luminance(line, position);
    };
    auto transparent = [&](int line, int position) {
        return axis == 0 ? IsTransparent(position, line) : IsTransparent(line, position);
    };

    bool previousMetTransparent = false;
    int k = 0;
    for (int line = lineStart + 2; line <= lineEnd - 4; ++line, ++k) {
        if (k % every != 0 && !previousMetTransparent)
            continue;
        bool metTransparent = false;
        PollAbort();
        progress.UpdateProgress(double(k + 1) / double(lineExtent - 1));
        // The limits keep p - 2 and p + 3 inside the line. They also leave the first two and last
        // three histogram entries at zero.
        for (int p = positionStart + 2; p <= positionEnd - 4; ++p) {
            if (transparent(line, p) || transparent(line, p + 1)) {
                metTransparent = true;
                continue;
            }
            if (transparent(line, p - 2) || transparent(line, p - 1) || transparent(line, p + 2)
                || transparent(line, p + 3)) {
                metTransparent = true;
                continue;
            }
            // The activity around the candidate: two steps before it and two after, leaving out
            // the step from p to p + 1 itself.
            double sum = std::fabs(lum(line, p - 1) - lum(line, p - 2)) + std::fabs(lum(line, p) - lum(line, p - 1))
                + std::fabs(lum(line, p + 2) - lum(line, p + 1)) + std::fabs(lum(line, p + 3) - lum(line, p + 2));
            // Entirely flat surroundings would mean dividing by zero, so they add nothing.
            if (sum != 0) {
                // Compares the change around p with the mean neighbouring step. Samples 10, 11,
                // 12, 20, 21, 22 from p - 2 on give sum = 4 and |20 - 11| / 1 = 9. Rounding up
                // makes even a slight change count as one.
                double ratio = std::ceil(std::fabs(lum(line, p + 1) - lum(line, p - 1)) / (0.25 * sum));
                histogram[size_t(p - positionStart)] += static_cast<uint32_t>(std::max(0.0, ratio));
            }
        }
        previousMetTransparent = metTransparent;
    }
}

template <class T>
void JpegBlockGridAnalyzer<T>::MarkWindowMaxima(
    std::vector<bool>& marks, const std::vector<uint32_t>& histogram, int blockSize)
{
    marks.assign(histogram.size(), false);
    if (blockSize < 1)
        return;
    // Windows end at each multiple of the block size: entry 0 alone, then 1..8, 9..16, ...
    for (size_t end = size_t(blockSize); end < histogram.size(); end += size_t(blockSize)) {
        size_t begin = end - size_t(blockSize) + 1;
        bool hasZero = false;
        size_t best = begin;
        for (size_t i = begin; i <= end; ++i) {
            if (histogram[i] == 0)
                hasZero = true;
            // The strict comparison keeps the earliest entry on a tie.
            if (histogram[i] > histogram[best])
                best = i;
        }
        // A zero anywhere rules the window out, as some position there gathered no evidence.
        // Histograms built above leave entry 1 at zero, so their first window never gets a mark.
        if (!hasZero)
            marks[best] = true;
    }
}

template <class T>
int JpegBlockGridAnalyzer<T>::FindGridPhase(const std::vector<bool>& marks, int blockSize)
{
    if (blockSize < 2)
        return 0;
    std::vector<int> counts(size_t(blockSize), 0);
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i])
            ++counts[i % size_t(blockSize)];
    }
    // Marks at 15, 23 and 30 with a block size of 8 give remainders 7, 7 and 6, so the phase is 7.
    // Ties go to the smaller remainder, and no marks at all give 0.
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

template <class T>
float JpegBlockGridAnalyzer<T>::MeasureBlockiness(JpegGridPhase phase)
{
    const IntRect& r = luminance->buffer.bounds;
    auto onGrid = [&](int position, int wanted) { return position % blockSize == wanted; };
    float sum = 0;
    int64_t count = 0;
    // The step before the grid line counts as at least a level of 255: at 8 bits a step of none
    // divides by one, and at 16 bits detail finer than a level, which 8 bits round away, does
    // not make the blocks stand out more. A photograph measures the same at either depth.
    const float level = float(SampleTraits<T>::unitDouble / 255.0);
    auto add = [&](float a, float b) {
        // A step of 12 after one of 3 adds 4; at 8 bits, a step of 12 after none adds 12.
        sum += a / std::max(b, level);
        ++count;
    };
    for (int y = r.top; y <= r.bottom - 2; ++y) {
        PollAbort();
        // Starting one block in skips the image's own edge and leaves room to read x - 1; the
        // upper limit does the same for x + 1.
        for (int x = r.left + blockSize; x <= r.right - 2; ++x) {
            if (!onGrid(x, phase.x))
                continue;
            if (IsTransparent(x, y) || IsTransparent(x + 1, y) || IsTransparent(x - 1, y))
                continue;
            float a = std::fabs(float(Luminance(x + 1, y)) - float(Luminance(x, y)));
            float b = std::fabs(float(Luminance(x, y)) - float(Luminance(x - 1, y)));
            add(a, b);
        }
    }
    // Steps between rows go into the same sum and count, so the result is one mean over both
    // directions, weighted by how many places each contributed.
    for (int y = r.top + blockSize; y <= r.bottom - 2; ++y) {
        PollAbort();
        if (!onGrid(y, phase.y))
            continue;
        for (int x = r.left; x <= r.right - 2; ++x) {
            if (IsTransparent(x, y) || IsTransparent(x, y + 1) || IsTransparent(x, y - 1))
                continue;
            float a = std::fabs(float(Luminance(x, y + 1)) - float(Luminance(x, y)));
            float b = std::fabs(float(Luminance(x, y)) - float(Luminance(x, y - 1)));
            add(a, b);
        }
    }
    // With nothing measured the result is 0, which JpegDeblockingSettings::Compute turns down as
    // below its limit.
    return count == 0 ? 0.0f : sum / float(count);
}

template class JpegBlockGridAnalyzer<uint8_t>;
template class JpegBlockGridAnalyzer<uint16_t>;
