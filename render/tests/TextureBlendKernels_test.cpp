// The texture blend's row kernel against the plain blend of each sample, on every instruction set.
#include "render/TextureBlendKernels.h"

#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Blends the row with the kernel and each sample with the plain form; the first difference.
template <typename T>
::testing::AssertionResult BlendsAsThePlainForm(
    const std::vector<T>& bottom, const std::vector<T>& top, const std::vector<T>& coverage)
{
    std::vector<T> kernel = bottom;
    texture_blend::BlendRgbRow(kernel.data(), top.data(), coverage.data(), static_cast<int>(coverage.size()));
    for (size_t i = 0; i < bottom.size(); ++i) {
        const T plain = texture_blend::BlendSample(bottom[i], top[i], coverage[i / 3]);
        if (kernel[i] != plain)
            return ::testing::AssertionFailure()
                << "sample " << i << " of " << bottom.size() << ": bottom " << bottom[i] << ", top " << top[i]
                << ", coverage " << coverage[i / 3] << " gives " << kernel[i] << ", not " << plain;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Every 8-bit working sample, source sample and coverage, each colour of a pixel a different pair.
TEST(TextureBlendKernels, EveryEightBitTripleBlendsAsThePlainForm)
{
    testsupport::ForEachInstructionSet([] {
        std::vector<uint8_t> bottom(3 * 256), top(3 * 256), coverage(256);
        for (int t = 0; t < 256; ++t)
            coverage[t] = static_cast<uint8_t>(t);
        for (int b = 0; b < 256; ++b)
            for (int s = 0; s < 256; ++s) {
                for (int x = 0; x < 256; ++x)
                    for (int k = 0; k < 3; ++k) {
                        bottom[3 * x + k] = static_cast<uint8_t>(b + 85 * k);
                        top[3 * x + k] = static_cast<uint8_t>(s + 51 * k);
                    }
                ASSERT_TRUE(BlendsAsThePlainForm(bottom, top, coverage)) << "bottom " << b << ", top " << s;
            }
    });
}

// Rows of every length up to a few vectors, so that the tails run too; 16-bit samples over
// their whole range, beyond full intensity as well, with coverage up to full intensity.
TEST(TextureBlendKernels, RowsOfAnyLengthBlendAsThePlainForm)
{
    testsupport::ForEachInstructionSet([] {
        std::mt19937 random(5);
        const uint16_t extremes[] = { 0, 1, 32767, 32768, 32769, 65535 };
        const uint16_t coverageExtremes[] = { 0, 1, 32767, 32768 };
        for (int count = 0; count <= 70; ++count) {
            std::vector<uint8_t> bottom8(3 * count), top8(3 * count), coverage8(count);
            std::vector<uint16_t> bottom16(3 * count), top16(3 * count), coverage16(count);
            for (int i = 0; i < 3 * count; ++i) {
                bottom8[i] = static_cast<uint8_t>(random());
                top8[i] = static_cast<uint8_t>(random());
                bottom16[i] = random() % 4 == 0 ? extremes[random() % 6] : static_cast<uint16_t>(random());
                top16[i] = random() % 4 == 0 ? extremes[random() % 6] : static_cast<uint16_t>(random() % 32769);
            }
            for (int x = 0; x < count; ++x) {
                coverage8[x] = static_cast<uint8_t>(random());
                coverage16[x] = random() % 4 == 0 ? coverageExtremes[random() % 4]
                                                  : static_cast<uint16_t>(random() % 32769);
            }
            ASSERT_TRUE(BlendsAsThePlainForm(bottom8, top8, coverage8)) << count << " pixels";
            ASSERT_TRUE(BlendsAsThePlainForm(bottom16, top16, coverage16)) << count << " pixels";
        }
    });
}
