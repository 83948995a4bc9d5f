// Reviewed checksums of whole renders of a small scene over scales, texture, repair, grain and
// every output sharpening method, at both depths. A changed checksum means changed pixels:
// look at the new output (TOLVAN_GOLDEN_DUMP=<folder> writes each as PNG) before recording it.
#include "base/SampleTraits.h"
#include "testing/RenderHarness.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using testrender::ImageChecksum;
using testrender::MakeScene;
using testrender::RenderImage;
using testrender::RenderSpec;

namespace {

struct GoldenCase {
    const char* name;
    double scale;
    int texture;
    int repair;
    int grain;
    int method;
    uint64_t checksum8;
    uint64_t checksum16;
};

template <typename T> void Dump(const Image<T>& image, const char* name)
{
    const char* folder = std::getenv("TOLVAN_GOLDEN_DUMP");
    if (!folder)
        return;
    QImage picture(image.Width(), image.Height(), QImage::Format_RGB888);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                picture.scanLine(y)[3 * x + k] = uint8_t(
                    std::lround(255.0 * image.At(x, y, k) / SampleTraits<T>::unitDouble));
    picture.save(QDir(folder).filePath(QString("%1-%2.png").arg(name).arg(8 * sizeof(T))));
}

template <typename T> uint64_t Render(const GoldenCase& c)
{
    const auto scene = MakeScene<T>(80, 60, false);
    RenderSpec spec;
    spec.outputWidth = int(std::lround(80 * c.scale));
    spec.outputHeight = int(std::lround(60 * c.scale));
    spec.textureAmount = c.texture;
    spec.jpegRepairAmount = c.repair;
    spec.grainAmount = c.grain;
    spec.outputSharpeningMethod = c.method;
    spec.outputSharpeningAmount = 2;
    spec.imageSeed = 77;
    spec.threadCount = 3;
    const auto out = RenderImage(*scene, spec);
    EXPECT_EQ(out.result, QVResult::kSuccess) << c.name;
    Dump(*out.image, c.name);
    return ImageChecksum(*out.image);
}

// clang-format off
const GoldenCase kCases[] = {
    // name          scale tex rep grain method 8-bit checksum       16-bit checksum
    {"reduce-half",      0.5,  0,  0,  0,    1, 0xe34e376631aead12ull, 0x781fddf62135e1e3ull},
    {"one-to-one",       1.0,  0,  0,  0,    1, 0xdabe922c3dcdc9fcull, 0x7a4eb2233b259fefull},
    {"enlarge-1.3",      1.3,  0,  0,  0,    1, 0x9a550f4d4cd333f2ull, 0x649885c7a6eb55dfull},
    {"enlarge-3",        3.0,  0,  0,  0,    1, 0x1ae54f75fc322e26ull, 0xc5f8799a1130f6ccull},
    {"texture-1.3",      1.3,  50, 0,  0,    1, 0xd27b061d93071431ull, 0x5ea91f2f21a00836ull},
    {"texture-3",        3.0,  50, 0,  0,    1, 0x17cec025faf12762ull, 0x9ac0ce8245dda9acull},
    {"repair-3",         3.0,  0,  50, 0,    1, 0xc6464bb2e91cffb6ull, 0x5a454defdff328e5ull},
    {"repair-half",      0.5,  0,  50, 0,    1, 0xe34e376631aead12ull, 0x781fddf62135e1e3ull},
    {"grain-3",          3.0,  0,  0,  15,   1, 0x2750173f02b431e6ull, 0x8c0181fca9e1fe9cull},
    {"all-3",            3.0,  50, 50, 15,   1, 0xace31fa99d8427b3ull, 0x2e6786eace583cafull},
    {"method0-1.3",      1.3,  0,  0,  0,    0, 0xffd153f62be1c2abull, 0x41696c031821ca8aull},
    {"method2-1.3",      1.3,  0,  0,  0,    2, 0xf6bf563bcc2984deull, 0x3dc628e2d6043f8bull},
    {"method3-1.3",      1.3,  0,  0,  0,    3, 0xc7da64308380f2e0ull, 0x358144905eb19444ull},
    {"method4-1.3",      1.3,  0,  0,  0,    4, 0x4aa019aed45896d2ull, 0x062981f5da760f43ull},
    {"method5-1.3",      1.3,  0,  0,  0,    5, 0xa3cadd42258d15a5ull, 0x611b300313413d0aull},
    {"method0-half",     0.5,  0,  0,  0,    0, 0xddab8575bf5dc362ull, 0xfff1dfb3712d7ef0ull},
    {"method3-half",     0.5,  0,  0,  0,    3, 0x34b0121feade16b7ull, 0xa3586638eaa344dbull},
};
// clang-format on

} // namespace

TEST(RenderGolden, ChecksumsMatchTheReviewedOutputs)
{
    for (const GoldenCase& c : kCases) {
        const uint64_t sum8 = Render<uint8_t>(c);
        const uint64_t sum16 = Render<uint16_t>(c);
        EXPECT_EQ(sum8, c.checksum8) << c.name << " 8-bit: 0x" << std::hex << sum8;
        EXPECT_EQ(sum16, c.checksum16) << c.name << " 16-bit: 0x" << std::hex << sum16;
    }
}
