// A gray set into a pixel of each colour model and sample type, with and without the host's
// Gray to CMYK conversion, and the once-per-type probe of that conversion.
#include "base/Pixel.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/tests/CurrentRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Checks how one gray value is spread over the colour samples of a pixel at 8 bits, 16 bits and
// float. Gray builds the pixel, runs GrayFramebuffer and returns the colour samples alone, so the
// same expected values hold with and without a leading alpha. CMYK has two routes: the host's
// conversion, or fixed formulas when the host has no such service or refuses. A probe picks the
// route once per sample type, and its answer outlives a single pixel, so the fixture resets it
// around every test.
template <typename T> std::vector<T> ColorSamples(const Pixel<T>& pixel)
{
    std::vector<T> samples;
    for (int k = 0; k < pixel.format.colorChannels; ++k)
        samples.push_back(pixel.Color(k));
    return samples;
}

template <typename T> std::vector<T> Gray(ColorSpace space, int colors, T gray, bool alphaFirst = false)
{
    PixelOrganization format(space, colors, alphaFirst);
    format.alphaLast = alphaFirst ? 0 : 1;
    Pixel<T> pixel(format);
    // The value 9 appears in no expected result, so a colour sample left unwritten shows up, and
    // so does an alpha that was overwritten.
    for (int k = 0; k < format.channels; ++k)
        pixel[k] = 9;
    QVPhotoshopUtil::GrayFramebuffer(pixel, gray);
    if (alphaFirst) {
        EXPECT_EQ(pixel[0], T(9)) << "alpha is not a colour sample";
    }
    return ColorSamples(pixel);
}

// Resetting before a test drops answers left by earlier ones; resetting after it keeps a refusal
// recorded here from reaching tests outside the fixture.
class GrayFramebuffer : public ::testing::Test {
protected:
    void SetUp() override { QVPhotoshopUtil::ResetColorProbesForTests(); }
    void TearDown() override { QVPhotoshopUtil::ResetColorProbesForTests(); }
};

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;
using Floats = std::vector<float>;

TEST_F(GrayFramebuffer, WithoutTheHostCmykIsARichBlackTowardsWhite)
{
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Interactive, {},
        [](FilterRecord& record) { record.colorServices = nullptr; });
    // The values fit gray + 0.4 * (full - gray) for cyan, the same with 0.5 for magenta and
    // yellow, and plain gray for black, with the fraction cut off. For 128: 128 + 0.4 * 127 =
    // 178.8 gives 178, and 128 + 0.5 * 127 = 191.5 gives 191.
    const struct {
        uint8_t gray;
        Bytes cmyk;
    } bytes[] = {
        { 0, { 102, 127, 127, 0 } },
        { 128, { 178, 191, 191, 128 } },
        { 254, { 254, 254, 254, 254 } },
        { 255, { 255, 255, 255, 255 } },
    };
    for (const auto& c : bytes) {
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, c.gray), c.cmyk) << int(c.gray);
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, c.gray, true), c.cmyk) << int(c.gray);
    }
    // The same formulas with 32768 as full scale: 16384 + 0.4 * 16384 = 22937.6 gives 22937.
    const struct {
        uint16_t gray;
        Words cmyk;
    } words[] = {
        { 0, { 13107, 16384, 16384, 0 } },
        { 16384, { 22937, 24576, 24576, 16384 } },
        { 32767, { 32767, 32767, 32767, 32767 } },
        { 32768, { 32768, 32768, 32768, 32768 } },
    };
    for (const auto& c : words) {
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::CMYK, 4, c.gray), c.cmyk) << c.gray;
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::CMYK, 4, c.gray, true), c.cmyk) << c.gray;
    }
    EXPECT_EQ(Gray<float>(ColorSpace::CMYK, 4, 0.0f), (Floats { 0.4f, 0.5f, 0.5f, 0.0f }));
    EXPECT_EQ(Gray<float>(ColorSpace::CMYK, 4, 1.0f), (Floats { 1.0f, 1.0f, 1.0f, 1.0f }));
    // Floats are not held to full scale.
    const Floats bright = Gray<float>(ColorSpace::CMYK, 4, 2.0f);
    // Above full scale the distance to white turns negative: 2 + 0.4 * (1 - 2) = 1.6.
    EXPECT_FLOAT_EQ(bright[0], 1.6f);
    EXPECT_FLOAT_EQ(bright[1], 1.5f);
    EXPECT_FLOAT_EQ(bright[3], 2.0f);
}

// Lab takes the gray as lightness and puts the other two samples at the middle: 127 at 8 bits
// (127.5 cut off), 16384 at 16 bits and 0.5 as float. The probe runs for these models too,
// although none of them uses the host's conversion.
TEST_F(GrayFramebuffer, OtherModelsAtBothDepths)
{
    CurrentRecord current(FakeDocument(4, 4));
    for (uint8_t gray : { 0, 254, 255 }) {
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::Lab, 3, gray), (Bytes { gray, 127, 127 }));
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::Lab, 3, gray, true), (Bytes { gray, 127, 127 }));
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::RGB, 3, gray, true), (Bytes { gray, gray, gray }));
        EXPECT_EQ(Gray<uint8_t>(ColorSpace::Gray, 1, gray), (Bytes { gray }));
    }
    for (uint16_t gray : { 0, 32767, 32768 }) {
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::Lab, 3, gray), (Words { gray, 16384, 16384 }));
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::RGB, 3, gray), (Words { gray, gray, gray }));
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::Gray, 1, gray, true), (Words { gray }));
    }
    EXPECT_EQ(Gray<float>(ColorSpace::Lab, 3, 0.25f), (Floats { 0.25f, 0.5f, 0.5f }));
    EXPECT_EQ(Gray<float>(ColorSpace::RGB, 3, 0.25f, true), (Floats { 0.25f, 0.25f, 0.25f }));
    // Only the probe of each type reached the host.
    EXPECT_EQ(current.host.ColorServices().Calls().size(), 3u);
}

TEST_F(GrayFramebuffer, TheHostConvertsCmykAndIsAskedOncePerType)
{
    // The stand-in host makes gray g the CMYK (g, g, g, 255).
    CurrentRecord current(FakeDocument(4, 4));
    // A reference to the host's growing log, so the later size and back() checks see each new
    // call.
    const auto& calls = current.host.ColorServices().Calls();
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 0), (Bytes { 0, 0, 0, 255 }));
    ASSERT_EQ(calls.size(), 2u);
    // The probe: a zero gray to CMYK; then the colour itself.
    EXPECT_EQ(calls[0].selector, kColorServicesConvertColor);
    EXPECT_EQ(calls[0].sourceSpace, kColorServicesGray);
    EXPECT_EQ(calls[0].resultSpace, kColorServicesCMYK);
    EXPECT_EQ(calls[0].components, (std::array<int16_t, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ(calls[1].components[0], 0);
    // One call for each of these two pixels brings the log from 2 to 4.
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 254), (Bytes { 254, 254, 254, 255 }));
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 255, true), (Bytes { 255, 255, 255, 255 }));
    EXPECT_EQ(calls.size(), 4u) << "8-bit is probed once";

    // The host works with 8-bit components, so 16-bit grays lose precision on the way. 16384 * 255
    // / 32768 = 127.5 is sent as 128 and comes back as 128 * 32768 / 255 = 16448.
    const struct {
        uint16_t gray;
        int16_t sent;
        Words cmyk;
    } words[] = {
        { 0, 0, { 0, 0, 0, 32768 } },
        { 16384, 128, { 16448, 16448, 16448, 32768 } },
        { 32767, 255, { 32768, 32768, 32768, 32768 } },
        { 32768, 255, { 32768, 32768, 32768, 32768 } },
    };
    for (const auto& c : words) {
        EXPECT_EQ(Gray<uint16_t>(ColorSpace::CMYK, 4, c.gray), c.cmyk) << c.gray;
        EXPECT_EQ(calls.back().components[0], c.sent) << c.gray;
    }
    // Four calls from the 8-bit part, one 16-bit probe and one call for each of the four table
    // rows.
    EXPECT_EQ(calls.size(), 4u + 1 + 4) << "16-bit has a probe of its own";
    // Unclamped, 65535 would scale to about 510; it is held to 255 before it is sent.
    Gray<uint16_t>(ColorSpace::CMYK, 4, 65535);
    EXPECT_EQ(calls.back().components[0], 255) << "beyond full scale";

    // 0.5 * 255 = 127.5 is sent as 128, so the float comes back as 128 / 255, a little above one
    // half.
    const Floats half = Gray<float>(ColorSpace::CMYK, 4, 0.5f);
    EXPECT_EQ(calls.back().components[0], 128);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(half[k], 128 / 255.0f) << k;
    EXPECT_FLOAT_EQ(half[3], 1.0f);
    // On the host route floats are held to 0..255, whereas the formulas let them pass full scale.
    Gray<float>(ColorSpace::CMYK, 4, -1.0f);
    EXPECT_EQ(calls.back().components[0], 0);
    Gray<float>(ColorSpace::CMYK, 4, 7.0f);
    EXPECT_EQ(calls.back().components[0], 255);
}

TEST_F(GrayFramebuffer, ARefusedProbeIsKeptPerType)
{
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Interactive, {}, {},
        [](FakeHost& host) { host.ColorServices().Refuse(kColorServicesGray, kColorServicesCMYK); });
    HostColorServices& colors = current.host.ColorServices();
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 0), (Bytes { 102, 127, 127, 0 }));
    // The refused probe is the only call; the colour itself is never sent.
    EXPECT_EQ(colors.Calls().size(), 1u);
    // Once refused, 8-bit pixels never ask again; 16-bit ones still ask once.
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 255), (Bytes { 255, 255, 255, 255 }));
    EXPECT_EQ(Gray<uint16_t>(ColorSpace::CMYK, 4, 0), (Words { 13107, 16384, 16384, 0 }));
    EXPECT_EQ(colors.Calls().size(), 2u);
}

TEST_F(GrayFramebuffer, AColourTheHostRefusesAfterItsProbeTakesTheFormulas)
{
    // The host's untouched components are no answer.
    CurrentRecord current(FakeDocument(4, 4));
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 0), (Bytes { 0, 0, 0, 255 }));
    // The refusal starts after a successful probe, so the host stays the chosen route and each
    // colour falls back on its own.
    current.host.ColorServices().Refuse(kColorServicesGray, kColorServicesCMYK);
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 0), (Bytes { 102, 127, 127, 0 }));
    EXPECT_EQ(Gray<uint8_t>(ColorSpace::CMYK, 4, 128, true), (Bytes { 178, 191, 191, 128 }));
    // Two calls for the first pixel, then one refused call for each of the other two: such a
    // refusal is not remembered.
    EXPECT_EQ(current.host.ColorServices().Calls().size(), 4u);
}

TEST_F(GrayFramebuffer, WritesOnlyTheColourSamplesAFormatHas)
{
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Interactive, {},
        [](FilterRecord& record) { record.colorServices = nullptr; });
    // A CMYK format of three colour samples (as some image modes give) keeps its alpha.
    PixelOrganization format(ColorSpace::CMYK, 3, true);
    Pixel<uint8_t> pixel(format);
    // 200 differs from all the values written, so a fourth colour sample spilling into alpha would
    // be noticed.
    pixel.Alpha() = 200;
    QVPhotoshopUtil::GrayFramebuffer<uint8_t>(pixel, 0);
    EXPECT_EQ(ColorSamples(pixel), (Bytes { 102, 127, 127 }));
    EXPECT_EQ(pixel.Alpha(), 200);
}

} // namespace
