// The dispatched row-weighting loops against the plain per-sample sum, rounding and clamping.
#include "imaging/ResampleKernels.h"

#include "base/SampleTraits.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

template <typename T> T PlainSample(float v)
{
    if constexpr (SampleTraits<T>::isInteger) {
        constexpr float unit = static_cast<float>(SampleTraits<T>::unit);
        return static_cast<T>(static_cast<int>(std::min(std::max(0.0f, v + 0.5f), unit)));
    } else {
        return std::min(std::max(T(0), v), T(1));
    }
}

template <int Taps, typename T> void WeightRows(const float* const* rows, const float* w, T* out, size_t n)
{
    if constexpr (Taps == 4)
        ResampleKernels::WeightRows4(rows, w, out, n);
    else
        ResampleKernels::WeightRows8(rows, w, out, n);
}

// Rows of every length up to several vectors (past the widest group of vectors narrowed at
// once, with every tail), with values below and above the sample range, halves that round up
// exactly, huge values and NaN and infinities, weighted by uneven weights.
template <typename T, int Taps> void CheckAgainstPlainSum()
{
    const float unit = static_cast<float>(SampleTraits<T>::unitDouble);
    std::mt19937 random(Taps * 7 + sizeof(T));
    std::uniform_real_distribution<float> spread(-0.3f * unit, 1.3f * unit);
    const float weights[8] = { -0.0625f, 0.5625f, 0.5625f, -0.0625f, 0.03f, -0.11f, 0.47f, 0.11f };
    for (size_t n = 0; n <= 140; ++n) {
        std::vector<std::vector<float>> rows(Taps, std::vector<float>(n));
        for (auto& row : rows)
            for (size_t e = 0; e < n; ++e)
                row[e] = spread(random);
        // Every third sample comes from the first row alone (the others hold 0 there): -24
        // weighs to 1.5 exactly, a half that rounds up; the rest test the clamps and NaN.
        const float special[12] = { -1.0f, 0.0f, -24.0f, std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -16.5f, 2.0f * unit,
            3.0e9f, -3.0e9f, -8.0f, -16.0f * unit };
        for (size_t e = 0; e < n; e += 3) {
            for (int k = 0; k < Taps; ++k)
                rows[k][e] = 0.0f;
            rows[0][e] = special[e / 3 % 12];
        }
        const float* pointers[Taps];
        for (int k = 0; k < Taps; ++k)
            pointers[k] = rows[k].data();
        std::vector<T> out(n + 1, T(7));
        WeightRows<Taps>(pointers, weights, out.data(), n);
        for (size_t e = 0; e < n; ++e) {
            float sum = weights[0] * rows[0][e];
            for (int k = 1; k < Taps; ++k)
                sum = sum + weights[k] * rows[k][e];
            const T expected = PlainSample<T>(sum);
            if constexpr (std::is_same<T, float>::value) {
                EXPECT_EQ(std::signbit(out[e]), std::signbit(expected)) << "n " << n << " e " << e;
            }
            ASSERT_EQ(out[e], expected) << "taps " << Taps << " n " << n << " e " << e;
        }
        EXPECT_EQ(out[n], T(7)) << "wrote past the row, n " << n;
    }
}

} // namespace

TEST(ResampleKernels, WeightRowsGiveThePlainSumRoundedAndClamped)
{
    testsupport::ForEachInstructionSet([] {
        CheckAgainstPlainSum<uint8_t, 4>();
        CheckAgainstPlainSum<uint16_t, 4>();
        CheckAgainstPlainSum<float, 4>();
        CheckAgainstPlainSum<uint8_t, 8>();
        CheckAgainstPlainSum<uint16_t, 8>();
        CheckAgainstPlainSum<float, 8>();
    });
}

namespace {

// Every sum at, just below and just above each half-way point of the sample range and a little
// past its ends, as the first row alone weighted by 1 (the other rows weigh 0), on every
// instruction set: the rounding and the holds at both ends against the plain form.
template <typename T, int Taps> void CheckEveryRoundingBoundary()
{
    const int unit = static_cast<int>(SampleTraits<T>::unit);
    std::vector<float> values;
    for (int i = -3; i <= unit + 3; ++i) {
        const float half = static_cast<float>(i) - 0.5f;
        values.push_back(std::nextafter(half, -1.0e9f));
        values.push_back(half);
        values.push_back(std::nextafter(half, 1.0e9f));
        values.push_back(static_cast<float>(i));
    }
    std::vector<std::vector<float>> rows(Taps, std::vector<float>(values.size(), 0.0f));
    rows[0] = values;
    const float* pointers[Taps];
    float weights[Taps] = {};
    weights[0] = 1.0f;
    for (int k = 0; k < Taps; ++k)
        pointers[k] = rows[k].data();
    std::vector<T> out(values.size());
    WeightRows<Taps>(pointers, weights, out.data(), values.size());
    for (size_t e = 0; e < values.size(); ++e)
        ASSERT_EQ(out[e], PlainSample<T>(values[e] + 0.0f)) << "taps " << Taps << " value " << values[e];
}

} // namespace

TEST(ResampleKernels, WeightRowsRoundEveryHalfWayPointAsThePlainForm)
{
    testsupport::ForEachInstructionSet([] {
        CheckEveryRoundingBoundary<uint8_t, 4>();
        CheckEveryRoundingBoundary<uint16_t, 4>();
        CheckEveryRoundingBoundary<uint8_t, 8>();
        CheckEveryRoundingBoundary<uint16_t, 8>();
    });
}

namespace {

// The plain sum of every pixel against the kernel's, and nothing written past the pixels.
template <typename T, int Taps>
void ExpectOneChannelPlainSums(const std::vector<T>& row, const std::vector<int32_t>& offsets,
    const std::vector<float>& weights, size_t count, const char* what)
{
    std::vector<float> out(count + 1, 7.0f);
    const ResampleKernels::OneChannelTaps laidOut
        = ResampleKernels::LayOutOneChannelTaps<T>(Taps, offsets.data(), weights.data(), count);
    ResampleKernels::FilterOneChannel(row.data(), out.data(), laidOut);
    for (size_t x = 0; x < count; ++x) {
        float sum = 0.0f;
        for (int k = 0; k < Taps; ++k)
            sum += weights[x * Taps + k] * static_cast<float>(row[offsets[x * Taps + k]]);
        ASSERT_EQ(out[x], sum) << what << ": taps " << Taps << " count " << count << " x " << x;
    }
    EXPECT_EQ(out[count], 7.0f) << what << ": wrote past the pixels, count " << count;
}

// Pixels of every count up to a few vectors, each with taps anywhere in the row (out of order
// and repeated, as mirrored taps are), and with taps close together pixel after pixel as an
// enlargement or a mild reduction lays them, from the row's first sample to its last (where a
// vector's taps are close enough they are read from one load, else gathered); samples over the
// whole range so that a wrong mask, word or pick shows, and uneven weights of both signs. The
// row is exactly as long as its taps may read.
template <typename T, int Taps> void CheckOneChannelAgainstPlainSum()
{
    std::mt19937 random(Taps * 11 + sizeof(T));
    std::uniform_real_distribution<float> weight(-0.4f, 1.1f);
    const double unit = SampleTraits<T>::unitDouble;
    auto rowOf = [&](int length) {
        std::vector<T> row(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            row[i] = static_cast<T>(i % 3 == 0 ? unit : std::fmod(i * 0.37 * unit, unit));
        return row;
    };
    // The last taps may sit where a 32-bit word from them still ends inside the row.
    auto lastTapOf = [](int length) {
        return std::is_floating_point<T>::value ? length - 1 : length - static_cast<int>(4 / sizeof(T));
    };
    const std::vector<T> row = rowOf(37);
    std::uniform_int_distribution<int32_t> tap(0, lastTapOf(37));
    for (size_t count = 0; count <= 41; ++count) {
        std::vector<int32_t> offsets(count * Taps);
        std::vector<float> weights(count * Taps);
        for (size_t i = 0; i < offsets.size(); ++i) {
            offsets[i] = tap(random);
            weights[i] = weight(random);
        }
        ExpectOneChannelPlainSums<T, Taps>(row, offsets, weights, count, "taps anywhere");
    }
    for (const double step : { 0.25, 0.5, 0.77, 1.0, 1.6 }) {
        for (size_t count = 1; count <= 70; count += 3) {
            const int readPast = std::is_floating_point<T>::value ? 0 : 4 / static_cast<int>(sizeof(T)) - 1;
            const int length = static_cast<int>((count - 1) * step) + Taps + readPast;
            const std::vector<T> close = rowOf(length);
            std::vector<int32_t> offsets(count * Taps);
            std::vector<float> weights(count * Taps);
            for (size_t x = 0; x < count; ++x)
                for (int k = 0; k < Taps; ++k) {
                    offsets[x * Taps + k] = static_cast<int32_t>(x * step) + k;
                    weights[x * Taps + k] = weight(random);
                }
            ExpectOneChannelPlainSums<T, Taps>(close, offsets, weights, count, "taps close together");
        }
    }
}

} // namespace

TEST(ResampleKernels, OneChannelFilteringGivesThePlainSum)
{
    testsupport::ForEachInstructionSet([] {
        CheckOneChannelAgainstPlainSum<uint8_t, 4>();
        CheckOneChannelAgainstPlainSum<uint16_t, 4>();
        CheckOneChannelAgainstPlainSum<float, 4>();
        CheckOneChannelAgainstPlainSum<uint8_t, 8>();
        CheckOneChannelAgainstPlainSum<uint16_t, 8>();
        CheckOneChannelAgainstPlainSum<float, 8>();
    });
}

namespace {

// Three channels of integer samples whose pixels' four taps lie on consecutive source pixels, as
// everywhere but at a mirrored edge: every count up to a few pairs of pixels (both ends of the
// pairs), first taps anywhere in the row up to 16 samples before its end (enlargements' close
// or repeated windows and reductions' spread ones), samples over the whole range and uneven
// weights of both signs, against the plain sum in tap order.
template <typename T> void CheckAdjacentThreeChannelsAgainstPlainSum()
{
    std::mt19937 random(43 + sizeof(T));
    std::uniform_real_distribution<float> weight(-0.4f, 1.1f);
    const uint32_t top = std::numeric_limits<T>::max();
    std::vector<T> row(3 * 40);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<T>(i % 5 == 0 ? top : i % 7 == 0 ? 0 : random() % (top + 1));
    const ptrdiff_t lastFirst = static_cast<ptrdiff_t>(row.size()) - 16;
    for (const int spread : { 0, 1, 2, 3 }) {
        for (size_t count = 0; count <= 23; ++count) {
            std::vector<ptrdiff_t> offsets(count * 4);
            std::vector<float> weights(count * 4);
            for (size_t x = 0; x < count; ++x) {
                // Spread 0: taps anywhere (not only on pixel starts); else pixel after pixel.
                const ptrdiff_t first = spread == 0
                    ? static_cast<ptrdiff_t>(random() % static_cast<unsigned>(lastFirst + 1))
                    : std::min<ptrdiff_t>(static_cast<ptrdiff_t>(x * spread / 2) * 3, lastFirst);
                for (int k = 0; k < 4; ++k) {
                    offsets[x * 4 + k] = first + 3 * k;
                    weights[x * 4 + k] = weight(random);
                }
            }
            std::vector<float> out(count * 3 + 1, 7.0f);
            ResampleKernels::FilterThreeChannelsAdjacent4(
                row.data(), out.data(), count, offsets.data(), weights.data());
            for (size_t x = 0; x < count; ++x) {
                for (int s = 0; s < 3; ++s) {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += weights[x * 4 + k] * static_cast<float>(row[offsets[x * 4 + k] + s]);
                    ASSERT_EQ(out[x * 3 + s], sum) << sizeof(T) * 8 << "-bit, spread " << spread << " count "
                                                   << count << " x " << x;
                }
            }
        }
    }
}

} // namespace

TEST(ResampleKernels, AdjacentThreeChannelFilteringGivesThePlainSum)
{
    testsupport::ForEachInstructionSet([] {
        CheckAdjacentThreeChannelsAgainstPlainSum<uint8_t>();
        CheckAdjacentThreeChannelsAgainstPlainSum<uint16_t>();
    });
}
